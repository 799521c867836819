// The editor's skin: every picture id with its size and frame layout, and the areas of the page
// and panel backgrounds that no control draws (hot spots, wells, captions). The skin generator
// draws from these tables and the editor places its controls from them, so art and geometry agree.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gui/colour.h"

namespace qx::skin {

enum class SkinKind : uint8_t {
    Page,        // window background
    Panel,       // background of a frame inside a page
    KnobStrip,   // vertical film strip, one knob position per frame
    StateStrip,  // vertical strip, one picture per state (off above, on below)
    RadioGrid,   // two control-sized pictures: all cells off (top), all cells on (bottom)
    MenuField,   // quiet well under a menu's text
    Handle,      // small picture placed by a control (slider handle)
};

struct SkinImage {
    int id;
    int width;
    int height;
    SkinKind kind;
    int frames;       // pictures stacked vertically (1 for single pictures)
    int columns;      // radio grids: cells across and down
    int rows;
    int cellWidth;
    int cellHeight;
    int sweep;        // knob strips: degrees the pointer turns over the strip
    bool bipolar;     // knob strips: a centre mark
    const char* caption;  // panels: title; radio grids and state strips: '|'-separated per cell or state
    int frameHeight() const { return height / frames; }
};

// Every listed picture, 399 included (a byte copy of 128, never loaded).
std::span<const SkinImage> SkinImages();
const SkinImage* FindSkinImage(int id);
inline constexpr int kSkinCopyId = 399;
inline constexpr int kSkinCopyOf = 128;

enum class SkinAreaKind : uint8_t {
    Well,       // recessed field where a control draws text
    Button,     // raised hot spot with a caption
    PlusMinus,  // text well followed by "-" and "+" squares
    Caption,    // text only
    Grid,       // columns x rows of cells (step grid)
    Title,      // a panel's title, in the section's accent
};

enum class SkinAlign : uint8_t { Centre, Left, Right };

struct SkinArea {
    int imageId;  // the background it is painted into
    int left;
    int top;
    int width;
    int height;
    SkinAreaKind kind;
    const char* caption;
    int columns = 1;  // grids
    int rows = 1;
    SkinAlign align = SkinAlign::Centre;  // captions: where the text sits in the area
};

// Height of a caption's area and the gap between it and its control.
inline constexpr int kCaptionHeight = 11;
inline constexpr int kCaptionGap = 1;
inline constexpr int kCaptionWidth = 100;
// Type sizes of captions and panel titles, and the height of a title's line.
inline constexpr int kCaptionSize = 9;
inline constexpr int kTitleSize = 10;
inline constexpr int kTitleHeight = 11;

// The areas painted into backgrounds; families (rows of a panel) are expanded from their rule.
// Includes PageAreas().
std::vector<SkinArea> SkinAreas();
// The areas the page tables ask of the backgrounds (editor/pages): a caption by each control,
// wells under value displays, labels and value labels, raised faces under touch areas and file
// buttons. A picture several frames share gets the first frame's areas once.
std::vector<SkinArea> PageAreas();
// The section whose accent a picture takes (-1: none, the pages and the shared pictures).
int SectionOfImage(int id);
// The accent of a section (pages::Section order) and of the section a picture belongs to; each
// reads at 4.5:1 or more on a panel.
gui::CColor SectionAccent(int section);
gui::CColor AccentOfImage(int id);

} // namespace qx::skin
