// The modulation views: the four LFOs, the matrix and the arpeggiator in frames 118 to 123, as page tables.
//
// The four LFO panels are one table placed for LFO k in frame 118 + k (entries step by one per
// LFO); the matrix's eight rows are one table placed for rows 0 to 7, 13 pixels apart.
#include "editor/pages/page_table.h"

namespace qx::pages {
namespace {

using K = RowKind;
using C = CaptionPlace;

constexpr int kLfos = 4;
constexpr int kMatrixRows = 8;

// An LFO knob: 39 x 39 at (left, 50), its value label above at y 38.
constexpr PageRow LfoKnob(int tag, int left, const char* caption, const char* name)
{
    PageRow row;
    row.kind = K::LabelledKnob;
    row.tag = static_cast<int16_t>(tag);
    row.tagStep = 1;
    row.bitmap = 130;
    row.rect = Ltrb(left, 50, left + 39, 89);
    row.label = Point16{static_cast<int16_t>(left + 20), 38};
    row.caption = caption;
    row.captionAt = C::Below;
    row.name = name;
    return row;
}

// ---- LFO k (frame 118 + k) --------------------------------------------------------------------

constexpr PageRow kLfoRows[] = {
    LfoKnob(258, 22, "Delay", "LFO 1 Delay"),
    LfoKnob(262, 66, "Attack", "LFO 1 Atack"),
    LfoKnob(266, 110, "Decay", "LFO 1 Decay"),
    LfoKnob(274, 186, "Rate", "LFO 1 Frequency"),
    LfoKnob(278, 230, "Symmetry", "LFO 1 Symmetry"),
    LfoKnob(282, 274, "Phase", "LFO 1 Phase"),
    {.kind = K::RadioButtons, .tag = 270, .bitmap = 194, .rect = At(5, 118), .columns = 6, .rows = 1, .tagStep = 1,
     .caption = "Wave", .captionAt = C::Picture, .name = "LFO 1 Wave"},
    {.kind = K::Menu, .tag = 286, .bitmap = 204, .rect = At(190, 112), .tagStep = 1, .caption = "Sync",
     .captionAt = C::Left, .name = "LFO 1 Sync"},
    {.kind = K::OnOffButton, .tag = 290, .bitmap = 291, .rect = At(266, 105), .tagStep = 1, .caption = "Mono",
     .captionAt = C::Left, .name = "LFO 1 Mono"},
    {.kind = K::OnOffButton, .tag = 883, .bitmap = 291, .rect = At(294, 105), .tagStep = 1, .caption = "Retrig",
     .captionAt = C::Right, .name = "LFO 1 Mono Ret"},
};

// The four LFO panels share one picture: each names itself.
constexpr PageRow LfoTitle(const char* title)
{
    return {.kind = K::Title, .tag = -1, .rect = Box(4, 2, 40, 11), .caption = title, .captionAt = C::Inside};
}
constexpr PageRow kLfoTitles[][1] = {{LfoTitle("LFO 1")}, {LfoTitle("LFO 2")}, {LfoTitle("LFO 3")}, {LfoTitle("LFO 4")}};

// ---- Matrix (frame 122) -----------------------------------------------------------------------

constexpr PageRow kMatrixPageRows[] = {
    {.kind = K::RadioButtons, .tag = 732, .bitmap = 190, .rect = At(370, 24), .columns = 1, .rows = 2,
     .caption = "Rows", .captionAt = C::Above, .name = "MatrixSel"},
};

// Row r of the page: its entries are those of the row on the page "MatrixSel" chooses.
constexpr PageRow kMatrixRowRows[] = {
    {.kind = K::Menu, .tag = 898, .bitmap = 219, .rect = At(10, 28), .tagStep = 1, .yStep = 13,
     .flags = kCaptionOnce, .caption = "Source", .name = "Mod.Source"},
    // Four pixels wider than at first, so "-1.0000" keeps clear of the well's edge; a pixel higher,
    // as the factory sets a depth display a pixel below its place: its well lines up with the menus.
    {.kind = K::DepthDisplay, .tag = 890, .rect = Box(164, 27, 44, 12), .tagStep = 1, .yStep = 13,
     .flags = kCaptionOnce, .caption = "Depth", .name = "Mod-Amount 1"},
    {.kind = K::Menu, .tag = 906, .bitmap = 219, .rect = At(221, 28), .tagStep = 1, .yStep = 13,
     .flags = kCaptionOnce, .caption = "Destination", .name = "Mod.Dest."},
};

// ---- Arpeggiator (frame 123) ------------------------------------------------------------------

// The lower knobs sit 12 pixels below their given place, so the upper pair's captions fit between.
constexpr PageRow kArpeggiatorRows[] = {
    {.kind = K::Menu, .tag = 751, .rect = Box(3, 3, 95, 16), .flags = kNoText, .caption = "File",
     .captionAt = C::Inside, .name = "File IO"},
    {.kind = K::StepGrid, .tag = 754, .bitmap = 200, .rect = Ltrb(10, 28, 318, 132), .columns = 4, .rows = 8,
     .caption = "Steps", .captionAt = C::Above, .captionDx = -40, .name = "StepData"},
    {.kind = K::Menu, .tag = 755, .bitmap = 160, .rect = At(188, 8), .caption = "Mode", .captionAt = C::Left,
     .name = "Op.Mode"},
    // A well of 13 rows in place of the original field of 9, which has no room for the text's capitals.
    {.kind = K::Menu, .tag = 756, .rect = Box(287, 7, 32, 13), .caption = "Res.", .captionAt = C::Left,
     .name = "Resolution"},
    {.kind = K::OnOffButton, .tag = 762, .bitmap = 155, .rect = At(350, 4), .caption = "Arp",
     .captionAt = C::Picture, .name = "On/Off"},
    {.kind = K::Knob, .tag = 758, .bitmap = 131, .rect = Ltrb(331, 20, 361, 57), .caption = "Gate",
     .captionAt = C::Below, .name = "Note Length"},
    {.kind = K::Knob, .tag = 760, .bitmap = 131, .rect = Ltrb(368, 20, 398, 57), .caption = "Swing",
     .captionAt = C::Below, .name = "Swing"},
    {.kind = K::Knob, .tag = 761, .bitmap = 131, .rect = Ltrb(368, 70, 398, 107), .caption = "Velocity",
     .captionAt = C::Below, .name = "Played Veloc"},
    {.kind = K::Knob, .tag = 757, .bitmap = 131, .rect = Ltrb(331, 70, 361, 107), .caption = "Length",
     .captionAt = C::Below, .name = "Length"},
    {.kind = K::RadioButtons, .tag = 759, .bitmap = 195, .rect = At(329, 119), .columns = 4, .rows = 1,
     .caption = "Octaves", .captionAt = C::Picture, .name = "Octaves"},
};

constexpr Placement kModulationPlacements[] = {
    {118, kLfoRows, 0, 0, Section::Modulation},
    {118, kLfoTitles[0], 0, 0, Section::Modulation},
    {119, kLfoRows, 1, 0, Section::Modulation},
    {119, kLfoTitles[1], 0, 0, Section::Modulation},
    {120, kLfoRows, 2, 0, Section::Modulation},
    {120, kLfoTitles[2], 0, 0, Section::Modulation},
    {121, kLfoRows, 3, 0, Section::Modulation},
    {121, kLfoTitles[3], 0, 0, Section::Modulation},
    {122, kMatrixPageRows, 0, 0, Section::Modulation},
    {122, kMatrixRowRows, 0, 0, Section::Modulation, kMatrixRows},
    {123, kArpeggiatorRows, 0, 0, Section::Modulation},
};
static_assert(std::size(kModulationPlacements) == 2 * kLfos + 3);

} // namespace

std::span<const Placement> ModulationPlacements()
{
    return kModulationPlacements;
}

} // namespace qx::pages
