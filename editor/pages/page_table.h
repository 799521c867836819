// The editor's pages as data: PageRow, one control of a page (its kind, the host-map entry it
// shows, its picture, where it sits and the caption a musician reads by it), FrameRow, one numbered
// frame, SwitchGroupRow, one switch group, and Placement, a table of rows filled into one frame for
// one member of a family (generator g, envelope slot i, effect slot s, layer i).
//
// Nothing here knows the engine or the GUI kit: the editor's page builders walk these tables and
// call the framework's factories, and the skin generator paints each panel's captions, wells and
// knob rings from the same rows, so the art and the controls cannot drift apart.
//
// Families are written once: a row names the first member's entry and place, and its steps say how
// the next member's differ (generator g's entry is the first plus g times the step; the lower slot
// of a generator pair sits 120 pixels lower). Instantiate applies the rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qx::pages {

// Frame numbers of the pages: the main page is registered as numbered sub-frame 176; the back page
// has no number in the editor, the tables call it 0.
inline constexpr int16_t kBackPage = 0;
inline constexpr int16_t kMainPage = 176;
inline constexpr int16_t kLayerPanel = 1;
inline constexpr int16_t kCompactStrip = 2;
// The largest frame number the product uses.
inline constexpr int16_t kLastFrame = 175;

// The page backgrounds: the main page without and with the layer panel, the back page.
inline constexpr int16_t kMainCompactBitmap = 128;
inline constexpr int16_t kMainExpandedBitmap = 129;
inline constexpr int16_t kBackBitmap = 255;

// Sections of the instrument; each has its accent colour in the skin.
enum class Section : uint8_t {
    Generators,
    Filters,
    Envelopes,
    Modulation,  // LFOs, matrix, arpeggiator
    Effects,
    Layers,      // layer panel, selectors, master area
    Settings,    // the back page
};

enum class RowKind : uint8_t {
    Knob,          // plain knob of a film strip (the tag's primary control)
    LabelledKnob,  // knob bound through the tag's listener, with a 36 x 10 value label centred on `label`
    SmallKnob,     // 25 x 25 miniature knob of 27 frames, always dragged linearly
    NoiseKnob,     // plain knob whose linear drag crosses the range in 80 pixels
    Dial,          // plain registration of a knob turning 330 degrees from 0 (the reverb's room dial)
    Slider,        // handle `bitmap` over `travel`; the control's area is `rect`
    Menu,          // the parameter's list; sized to `bitmap`, or to `rect` without one
    GroupedMenu,   // a list of "group$item" entries in sub-menus, in `rect` over `bitmap`
    FileListMenu,  // a program or bank list (flags kBankList, kMultiList); empty text `text`
    OnOffButton,   // one picture per state of `bitmap`
    OnOffBar,      // `cells` cells of `bitmap` (both pictures of the bar)
    RadioButtons,  // `columns` x `rows` cells, counted row by row
    PlusMinus,     // text area, then a minus and a plus area of 13 pixels, in `rect`
    ValueDisplay,  // the parameter's value as a number in `rect`
    DepthDisplay,  // a modulation depth in `rect`
    WaveDisplay,   // the wave of digital generator (tag - 767) over `bitmap`
    TouchArea,     // sends `command` (argA, argB) when pressed
    PageFlip,      // flips between the main and the back page
    FileButton,    // opens the file dialog `dialog`; the chosen path becomes the parameter's text
    TriggerPad,    // plays the layer's preview note
    StepGrid,      // the arpeggiator's 4 x 8 step cells of `bitmap`, velocities only
    Label,         // the parameter's text in the editor's text colour
    TextField,     // the parameter's text in a read-only field (grey)
    Title,         // the caption as the panel's title in the section's accent (no entry): for
                   // panels that share one picture and so cannot have the title painted
};

// Where the skin paints a row's caption relative to the control.
enum class CaptionPlace : uint8_t {
    Auto,     // the kind's usual place (CaptionPlaceOf)
    Above,
    Below,
    Left,
    Right,
    Inside,   // on the control's own area (buttons painted into the background)
    Picture,  // the control's picture carries its captions (radio cells, named states)
};

enum RowFlags : uint16_t {
    kNoText = 1u << 0,          // a menu that draws no value text
    kPopupStyle = 1u << 1,      // a menu whose popup checks the chosen entry
    kPrefixSkip = 1u << 2,      // a grouped menu leaves the group's name out of its items
    kBankList = 1u << 3,        // a file list of banks (else of programs)
    kMultiList = 1u << 4,       // a file list of the multi (else of the row's layer)
    kIndexArgument = 1u << 5,   // a touch area's first argument is the family member (the layer)
    kAutoRepeat = 1u << 7,      // a touch area repeats while held
    kCaptionOnce = 1u << 8,     // a family's caption is a column heading, painted by the first member only
    kReadOnly = 1u << 9,        // the control takes no mouse (a text shown, not edited)
    kCaptionShared = 1u << 10,  // named by the caption of the row before it (a pair under one heading)
};

struct Rect16 {
    int16_t x = 0;
    int16_t y = 0;
    int16_t w = 0;  // 0: the width of the bitmap (of one picture)
    int16_t h = 0;  // 0: the height of one picture of the bitmap
    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
    constexpr bool operator==(const Rect16&) const = default;
};

struct Point16 {
    int16_t x = 0;
    int16_t y = 0;
    constexpr bool operator==(const Point16&) const = default;
};

// (left, top, right, bottom) as the tables of the design give most rectangles.
constexpr Rect16 Ltrb(int left, int top, int right, int bottom)
{
    return Rect16{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right - left),
                  static_cast<int16_t>(bottom - top)};
}
// A control sized by its bitmap, placed at (x, y).
constexpr Rect16 At(int x, int y)
{
    return Rect16{static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0};
}
constexpr Rect16 Box(int x, int y, int w, int h)
{
    return Rect16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

// A file dialog: title, filter description, which of the editor's extension lists, the settings
// value that remembers the last folder, open or save.
struct FileDialogSpec {
    const char* title;
    const char* description;
    bool tuningFiles;  // "*.tun" (else "*.fxp")
    const char* registryValue;
    bool save;
};

struct PageRow {
    RowKind kind = RowKind::Knob;
    int16_t tag = -1;       // host-map entry of the family's first member
    int16_t bitmap = -1;    // strip, picture or field id; -1 none
    Rect16 rect{};          // in the holding frame, for the family's first place
    Point16 label{};        // LabelledKnob: centre of the value label
    Rect16 travel{};        // Slider: the handle's travel
    int16_t columns = 0;    // RadioButtons: cells across; OnOffBar: cells
    int16_t rows = 0;       // RadioButtons: cells down
    int16_t command = 0;    // TouchArea: engine command and its two arguments
    int16_t argA = 0;
    int16_t argB = 0;
    // Family rule: member k has entry tag + k * tagStep and place + k * (xStep, yStep) (the place
    // index may differ from the member: a generator pair's lower slot is place 1).
    int16_t tagStep = 0;
    int16_t xStep = 0;
    int16_t yStep = 0;
    uint8_t members = 0xff;  // bit k: the row exists for member k
    uint16_t flags = 0;
    // What a musician reads by the control (generic where frames share a panel: "Wave", not
    // "Gen 1 Wave"), and where the skin paints it (nudged by captionDx/Dy pixels).
    const char* caption = "";
    CaptionPlace captionAt = CaptionPlace::Auto;
    int8_t captionDx = 0;
    int8_t captionDy = 0;
    // The engine's name of the first member's entry: its host name, or, for entries hosts do not
    // name ("-"), the name of the parameter it reaches. Empty for entries that reach no parameter.
    const char* name = "";
    const char* text = nullptr;  // Label/LabelledKnob: display format ("%s:1"); FileListMenu: empty text
    const FileDialogSpec* dialog = nullptr;
};

// One table filled into one frame for one family member (member: the entry rule's index; place:
// the position rule's index).
struct Placement {
    int16_t frame;
    std::span<const PageRow> rows;
    int8_t member = 0;
    int8_t place = 0;
    // The section whose colours the rows take on a page (numbered frames have their own).
    Section section = Section::Layers;
    // Each row is built for members member .. member + repeat - 1 (at places place .. place +
    // repeat - 1) before the next row: a column of a family, as the layer panel's mutes.
    int8_t repeat = 1;
};
// The section whose colours a placement's rows take.
Section SectionOf(const Placement& placement);

// A numbered frame: its parent's number, its corner in the parent, its background picture and the
// name the editor gives it.
struct FrameRow {
    int16_t number;
    int16_t parent;
    int16_t x;
    int16_t y;
    int16_t bitmap;
    const char* name;
    Section section;
};

// Shows frames[value - minimum] of the list in the parent (the list ends at its first 0).
struct SwitchGroupRow {
    static constexpr int kMaxFrames = 12;
    int16_t selector;
    int16_t parent;
    int16_t frames[kMaxFrames];
    int count() const;
};

// The background picture a frame or page is drawn on: the main page's with the layer panel (129;
// its compact form 128 carries the same areas above the strip), the back page's, a frame's own.
int BitmapOfFrame(int frame);

// A titled field of a page background under a group of controls (a section of the main page).
struct PagePanel {
    int16_t frame;  // the page or frame it is painted on
    Rect16 rect;
    Section section;
    const char* title;
};

// ---- The tables -------------------------------------------------------------------------------

// Frames 3..175 in the order the editor creates them, then frames 1 and 2.
std::span<const FrameRow> Frames();
const FrameRow* FindFrame(int frame);
// The 54 switch groups in the order the editor registers them.
std::span<const SwitchGroupRow> SwitchGroups();
// Titled fields painted on the pages.
std::span<const PagePanel> PagePanels();

// The placements of each builder, in build order. The main page's own controls come first, then
// the sections; frames 1 and 2 and the back page after them.
std::span<const Placement> SelectorPlacements();      // main page: selectors, lights, multi programs, globals
std::span<const Placement> MasterAreaPlacements();    // main page: glide
std::span<const Placement> LayerPanelPlacements();    // frame 1
std::span<const Placement> CompactStripPlacements();  // frame 2
std::span<const Placement> BackPagePlacements();      // the back page
std::span<const Placement> GeneratorPlacements();     // frames 3..37
std::span<const Placement> FilterPlacements();        // main page filter row, frames 38..45
std::span<const Placement> EnvelopePlacements();      // frames 46..117
std::span<const Placement> ModulationPlacements();    // frames 118..123
std::span<const Placement> EffectPlacements();        // frames 124..175
// Every placement of every builder.
std::span<const std::span<const Placement>> AllPlacementLists();

// ---- Rules ------------------------------------------------------------------------------------

// The row as built for a family member at a place; nothing when the row does not exist for it.
std::optional<PageRow> Instantiate(const PageRow& row, int member, int place);
// The kind's usual caption place (row captionAt when not Auto).
CaptionPlace CaptionPlaceOf(const PageRow& row);
// The row's area as the editor's factories make it; sizes of 0 come from the picture's size
// (bitmapWidth, pictureHeight: one picture of the bitmap). Labels are not included.
Rect16 ControlArea(const PageRow& row, int bitmapWidth, int pictureHeight);
// The value label of a labelled knob: 36 x 10 centred on its point.
Rect16 ValueLabelArea(const PageRow& row);
// The product's PlaceKnob: a knob of width x height centred on (x, y); with a label offset a
// labelled knob whose label centre is (x + (width - 36) / 2 + shift, y + offset).
constexpr PageRow PlacedKnob(int tag, int x, int y, int strip, int labelOffset, int width, int height, int shift)
{
    PageRow row;
    row.kind = labelOffset != 0 ? RowKind::LabelledKnob : RowKind::Knob;
    row.tag = static_cast<int16_t>(tag);
    row.bitmap = static_cast<int16_t>(strip);
    row.rect = Box(x - width / 2, y - height / 2, width, height);
    if (labelOffset != 0)
        row.label = Point16{static_cast<int16_t>(x + (width - 36) / 2 + shift), static_cast<int16_t>(y + labelOffset)};
    return row;
}
// The product's PlaceSmallKnob: 25 x 25 centred on (x, y) as (x - 12, y - 12, x + 13, y + 13).
constexpr PageRow PlacedSmallKnob(int tag, int x, int y, int strip)
{
    PageRow row;
    row.kind = RowKind::SmallKnob;
    row.tag = static_cast<int16_t>(tag);
    row.bitmap = static_cast<int16_t>(strip);
    row.rect = Ltrb(x - 12, y - 12, x + 13, y + 13);
    return row;
}

// A step grid cell's marker and velocity start this far into the cell; the field before them
// carries the step's number, painted into the background.
inline constexpr int kStepTextOffset = 17;

// Width of a value label and of the plus/minus areas.
inline constexpr int kValueLabelWidth = 36;
inline constexpr int kValueLabelHeight = 10;
inline constexpr int kPlusMinusButton = 13;

} // namespace qx::pages
