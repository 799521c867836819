// The controls that belong to no synthesis section, as page tables: the main page's selectors,
// on-lights, multi program and global controls, the master area's glide, the layer panel (frame 1),
// the compact strip (frame 2) and the back page.
#include "editor/pages/page_table.h"

namespace qx::pages {
namespace {

using K = RowKind;
using C = CaptionPlace;

// Engine commands the touch areas send.
constexpr int16_t kNextProgram = 15;
// Previous has the higher number, 16, and next the lower, 15, so the pair cannot be derived from a
// direction sign. Both serve the multi arrows and the layer arrows; only the arguments in the rows
// tell the engine which list is meant.
constexpr int16_t kPreviousProgram = 16;
constexpr int16_t kRandomise = 50;
// Show and hide sit on opposite frames: the compact strip sends 63 and the layer panel sends 64.
// No switch group in the frame tables lists either frame, so these commands, not a selector entry,
// ask for the swap.
constexpr int16_t kShowLayerPanel = 63;
constexpr int16_t kHideLayerPanel = 64;

// The rows below keep the address of a dialog spec, not a copy. The specs must therefore stay at
// namespace scope, where they live as long as the program, and stand above the first table that
// points to them.
constexpr FileDialogSpec kImportMulti{"Import Multi Program", "VSTi Standard FXP format", false, "ZarkelPresets", false};
// Import and export of the same kind differ in title and in the last flag, which is true for the
// two specs that write a file. Format and folder name have to stay equal within a pair, so that
// what was exported is found again on import.
constexpr FileDialogSpec kExportMulti{"Export Multi Program", "VSTi Standard FXP format", false, "ZarkelPresets", true};
constexpr FileDialogSpec kImportLayer{"Import Sound Program", "VSTi Standard FXP format", false, "ZarkelLayers", false};
constexpr FileDialogSpec kExportLayer{"Export Sound Program", "VSTi Standard FXP format", false, "ZarkelLayers", true};
// The one spec here with the first flag set and with another format than FXP.
constexpr FileDialogSpec kLoadTuning{"Load Microtuning Definition", "TUN format", true, "NoteFreqTables", false};

// A plus/minus display at (left, top), 14 pixels tall: text, then minus and plus of 13 pixels.
constexpr PageRow PlusMinus(int tag, int left, int top, const char* caption, CaptionPlace at, const char* name,
                            int width = 57)
{
    // Starts from the defaults of PageRow and sets just what a single display needs. No tag step
    // or vertical step is given, unlike the tuning rows of the generators, so the helper suits
    // controls that exist once and not a family with a member per layer.
    PageRow row;
    row.kind = K::PlusMinus;
    row.tag = static_cast<int16_t>(tag);
    // The two 13 pixel areas come out of the width, so the text gets the rest: 31 pixels at the
    // default 57, and 35 at the back page's 61. For example, tag 510 at (624, 408) covers 624 to
    // 681 and 408 to 422.
    row.rect = Ltrb(left, top, left + width, top + 14);
    row.caption = caption;
    row.captionAt = at;
    row.name = name;
    return row;
}

// Adds the wording to a row that another helper has already built, so that the knob helpers need
// no caption parameters. The row comes in by value, which leaves the caller's own copy alone and
// lets the result be used directly inside a constexpr table.
constexpr PageRow Labelled(PageRow row, const char* caption, CaptionPlace at, const char* name, uint16_t flags = 0)
{
    row.caption = caption;
    row.captionAt = at;
    row.name = name;
    // Combined with the flags already in the row, because a plain assignment would drop those set
    // by the helper that built it. The OR is computed as int, hence the cast back to 16 bits.
    row.flags = static_cast<uint16_t>(row.flags | flags);
    return row;
}

// ---- Main page: selectors, lights, multi programs, globals ------------------------------------

constexpr PageRow kSelectorRows[] = {
    // Seven pixels wider than its original area: its caption keeps clear of the face's edge.
    {.kind = K::TouchArea, .tag = 941, .rect = Box(824, 406, 40, 16), .command = kRandomise, .argA = -1,
     .caption = "Random", .captionAt = C::Inside},
    // The mode menus start a pixel right of their original place, so they do not cover their on button.
    {.kind = K::Menu, .tag = 747, .rect = Box(727, 405, 33, 19), .flags = kNoText, .caption = "Mode",
     .captionAt = C::Inside, .name = "Mode"},
    {.kind = K::OnOffButton, .tag = 748, .bitmap = 205, .rect = At(713, 406), .caption = "Learn",
     .captionAt = C::Above, .captionDx = 10, .name = "On/Off"},
    {.kind = K::Menu, .tag = 752, .rect = Box(777, 405, 33, 19), .flags = kNoText, .caption = "Mode",
     .captionAt = C::Inside, .name = "Op.Mode"},
    {.kind = K::OnOffButton, .tag = 753, .bitmap = 205, .rect = At(763, 406), .caption = "Chord",
     .captionAt = C::Above, .captionDx = 10, .name = "On/Off"},
    {.kind = K::RadioButtons, .tag = 914, .bitmap = 225, .rect = At(21, 52), .columns = 1, .rows = 2,
     .caption = "Gen", .captionAt = C::Above, .captionDx = -3, .name = "Gen Sel"},
    {.kind = K::RadioButtons, .tag = 915, .bitmap = 226, .rect = At(21, 172), .columns = 1, .rows = 2,
     .caption = "Gen", .captionAt = C::Above, .captionDx = -3, .name = "Gen Sel"},
    // A short heading over each view's buttons says what they choose.
    {.kind = K::RadioButtons, .tag = 916, .bitmap = 240, .rect = At(27, 275), .columns = 1, .rows = 8,
     .caption = "Env", .captionAt = C::Above, .name = "Env Sel"},
    {.kind = K::RadioButtons, .tag = 917, .bitmap = 191, .rect = At(873, 275), .columns = 1, .rows = 6,
     .caption = "Mod", .captionAt = C::Above, .name = "Mod Sel"},
    {.kind = K::RadioButtons, .tag = 918, .bitmap = 238, .rect = At(21, 429), .columns = 1, .rows = 4,
     .caption = "Fx", .captionAt = C::Above, .name = "Fx Sel"},
    // Generator lights: 1 and 3 beside the upper pair buttons, 2 and 4 beside the lower ones.
    {.kind = K::OnOffButton, .tag = 735, .bitmap = 231, .rect = At(39, 52), .caption = "On",
     .name = "Gen 1 OnLight"},
    {.kind = K::OnOffButton, .tag = 737, .bitmap = 231, .rect = At(39, 66), .flags = kCaptionShared,
     .name = "Gen 3 OnLight"},
    {.kind = K::OnOffButton, .tag = 736, .bitmap = 231, .rect = At(39, 172), .caption = "On",
     .name = "Gen 2 OnLight"},
    {.kind = K::OnOffButton, .tag = 738, .bitmap = 231, .rect = At(39, 186), .flags = kCaptionShared,
     .name = "Gen 4 OnLight"},
    {.kind = K::FileListMenu, .tag = 725, .bitmap = 214, .rect = At(477, 439), .flags = kBankList | kMultiList,
     .caption = "Multi: bank / program", .captionAt = C::Above, .name = "Bank", .text = "- - -"},
    {.kind = K::FileListMenu, .tag = 726, .bitmap = 214, .rect = At(477, 456), .flags = kMultiList | kCaptionShared,
     .name = "Program", .text = "- - -"},
    {.kind = K::OnOffButton, .tag = 727, .bitmap = 261, .rect = At(507, 479), .caption = "Layers",
     .captionAt = C::Left, .name = "Layers used"},
};

// The effect slots' lights beside the slot buttons, one per slot.
constexpr PageRow kEffectLightRows[] = {
    {.kind = K::OnOffButton, .tag = 739, .bitmap = 239, .rect = At(39, 429), .tagStep = 1, .yStep = 14,
     .members = 0x0f, .flags = kCaptionOnce, .caption = "On", .name = "Fx 1 OnLight"},
};

// Four boxes, each 15 pixels wide, lie edge to edge at 552, 567, 582 and 597 and end at 612, so
// widening one means moving those to its right. The arrows pass the fixed arguments -1 and 1,
// where the layer arrows use kIndexArgument.
constexpr PageRow kMultiFileRows[] = {
    {.kind = K::TouchArea, .tag = 938, .rect = Box(552, 474, 15, 16), .command = kPreviousProgram, .argA = -1,
     .argB = 1, .caption = "<", .captionAt = C::Inside},
    {.kind = K::TouchArea, .tag = 939, .rect = Box(567, 474, 15, 16), .command = kNextProgram, .argA = -1,
     .argB = 1, .caption = ">", .captionAt = C::Inside},
    {.kind = K::FileButton, .tag = 936, .rect = Box(582, 474, 15, 16), .caption = "Ld", .captionAt = C::Inside,
     .name = "Multi Load", .dialog = &kImportMulti},
    {.kind = K::FileButton, .tag = 937, .rect = Box(597, 474, 15, 16), .caption = "Sv", .captionAt = C::Inside,
     .name = "Multi Save", .dialog = &kExportMulti},
};

// These controls exist once, so their tags are the final entry numbers and no member is added to
// them.
constexpr PageRow kMainGlobalRows[] = {
    PlusMinus(510, 624, 408, "Precision", C::Above, "Precision"),
    PlusMinus(511, 750, 476, "Voices", C::Above, "Voices"),
    {.kind = K::OnOffButton, .tag = 614, .bitmap = 291, .rect = At(790, 431), .caption = "Legato",
     .captionAt = C::Left, .name = "Envelope Legato Mode"},
    Labelled(PlacedKnob(497, 839, 472, 130, -31, 39, 39, 0), "Master", C::Below, "Master Level"),
};

// The initialisers are positional: frame, rows, member, place, section, count. The effect lights
// want the count of 4 and must therefore spell out everything before it. Their single row then
// yields tags 739 to 742 at y = 429, 443, 457 and 471.
constexpr Placement kSelectorPlacements[] = {
    {kMainPage, kSelectorRows},
    {kMainPage, kEffectLightRows, 0, 0, Section::Layers, 4},
    {kMainPage, kMultiFileRows},
    {kMainPage, kMainGlobalRows},
};

// ---- Master area ------------------------------------------------------------------------------

constexpr PageRow kMasterRows[] = {
    {.kind = K::Knob, .tag = 506, .bitmap = 131, .rect = Ltrb(698, 437, 728, 474), .caption = "Glide",
     .name = "Glide Time"},
    {.kind = K::Menu, .tag = 507, .bitmap = 204, .rect = At(637, 459), .caption = "Mode", .name = "Glide Mode"},
    PlusMinus(508, 630, 476, "Bend", C::Below, "Glide Bend"),
    // A pixel below its original place: the glide knob above ends at 474.
    {.kind = K::OnOffButton, .tag = 509, .bitmap = 298, .rect = At(690, 474), .caption = "Time / Rate",
     .captionAt = C::Picture, .name = "Glide Time/Rate"},
};

// Kept apart from the selector placements although both lie on the main page, so the master area
// can be fetched by itself. Its coordinates are main page pixels and must keep clear of the other
// tables placed there.
constexpr Placement kMasterPlacements[] = {
    {kMainPage, kMasterRows},
};

// ---- Layer panel (frame 1): rows at y = 28 + 15i ---------------------------------------------

constexpr PageRow kLayerHeaderRows[] = {
    {.kind = K::OnOffButton, .tag = 730, .bitmap = 241, .rect = At(754, 8), .caption = "Note names",
     .captionAt = C::Right, .name = "NoteDisplayType"},
    {.kind = K::RadioButtons, .tag = 749, .bitmap = 201, .rect = At(39, 27), .columns = 1, .rows = 4,
     .caption = "Edit", .name = "Edit Ins"},
};

// Each built for layers 0..3 in turn (a column).
constexpr PageRow kLayerMuteRows[] = {
    {.kind = K::OnOffButton, .tag = 711, .bitmap = 212, .rect = At(57, 28), .tagStep = 1, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Mute", .captionDx = -5, .name = "Layer 1 Mute"},
};

// One pad per layer, each with its own picture.
constexpr PageRow PadRow(int layer)
{
    // Builds the pad row of one layer, 0 to 3. A picture per layer is what prevents a single
    // stepped row: tag and height follow from steps, but the bitmap is fixed in the row.
    PageRow row;
    row.kind = K::TriggerPad;
    // The same first tag goes into all four rows, since the member adds the layer through the tag
    // step. Layer 2 gets 952 + 2 = 954; adding the layer here as well would count it twice.
    row.tag = 952;
    row.tagStep = 1;
    row.bitmap = static_cast<int16_t>(215 + layer);
    // 16 x 15: the rows are 15 pixels apart, a pad of 16 would cover the next one's top row.
    row.rect = Box(73, 27, 16, 15);
    // The top stays 27 in each row for the same reason: the place supplies the offset. Layer 2
    // starts at 27 + 2 * 15 = 57 and ends at 72, just where layer 3 begins.
    row.yStep = 15;
    // One bit per member, so the row is built for its own layer and passed over for the other
    // three. Layer 2 gives 0b0100. Without the mask each layer would get four pads on top of one
    // another.
    row.members = static_cast<uint8_t>(1u << layer);
    // The first pad carries the heading for the column. kCaptionOnce, which the other columns use,
    // works within one stepped row, whereas here each layer has a row of its own, so the later
    // ones are marked as sharing a caption.
    row.flags = layer == 0 ? 0 : kCaptionShared;
    row.caption = layer == 0 ? "Play" : "";
    row.captionDx = 2;
    row.name = "NotesOn";
    return row;
}
// The placement runs these four rows for four layers, and the member masks leave 4 of the 16
// combinations: tags 952 to 955 with pictures 215 to 218.
constexpr PageRow kLayerPadRows[] = {PadRow(0), PadRow(1), PadRow(2), PadRow(3)};

// One layer's line, placed once for each layer. The tag families are packed without gaps: banks
// take 717 to 720 and programs start at 721, so a fifth layer would run into the next family.
// Captions over the lists appear once, while those inside the small buttons repeat on each line.
// The button boxes are 15 pixels high, exactly the line spacing, and so touch without overlapping.
constexpr PageRow kLayerRow[] = {
    {.kind = K::FileListMenu, .tag = 717, .bitmap = 214, .rect = At(91, 28), .tagStep = 1, .yStep = 15,
     .flags = kBankList | kCaptionOnce, .caption = "Bank", .name = "Bank", .text = "Layer %d"},
    {.kind = K::FileListMenu, .tag = 721, .bitmap = 214, .rect = At(229, 28), .tagStep = 1, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Program", .name = "Program", .text = "Layer %d"},
    {.kind = K::TouchArea, .tag = 928, .rect = Box(366, 28, 15, 15), .command = kPreviousProgram, .tagStep = 1,
     .yStep = 15, .flags = kIndexArgument, .caption = "<", .captionAt = C::Inside},
    {.kind = K::TouchArea, .tag = 932, .rect = Box(381, 28, 15, 15), .command = kNextProgram, .tagStep = 1,
     .yStep = 15, .flags = kIndexArgument, .caption = ">", .captionAt = C::Inside},
    {.kind = K::FileButton, .tag = 920, .rect = Box(396, 28, 15, 15), .tagStep = 1, .yStep = 15, .caption = "Ld",
     .captionAt = C::Inside, .name = "Preset Load Path", .dialog = &kImportLayer},
    {.kind = K::FileButton, .tag = 924, .rect = Box(411, 28, 15, 15), .tagStep = 1, .yStep = 15, .caption = "Sv",
     .captionAt = C::Inside, .name = "Preset Save Path", .dialog = &kExportLayer},
};

// Columns of the layer panel. The key and velocity zones sit 29 to 31 pixels apart: their displays
// are as wide as that spacing, so neighbours do not overlap.
constexpr PageRow kLayerColumnRows[] = {
    {.kind = K::ValueDisplay, .tag = 498, .rect = Box(451, 28, 40, 14), .tagStep = 1, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Level", .name = "Lay1 Level"},
    {.kind = K::ValueDisplay, .tag = 502, .rect = Box(491, 28, 40, 14), .tagStep = 1, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Pan", .name = "Lay1 Pan"},
    {.kind = K::ValueDisplay, .tag = 1026, .rect = Box(561, 28, 40, 14), .tagStep = 1, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Transpose", .name = "Note Fade"},
    {.kind = K::ValueDisplay, .tag = 994, .rect = Box(751, 28, 29, 14), .tagStep = 7, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Key lo", .captionAt = C::Below, .captionDx = -1, .captionDy = 45,
     .name = "ceI0NL"},
    {.kind = K::ValueDisplay, .tag = 995, .rect = Box(780, 28, 29, 14), .tagStep = 7, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Key hi", .captionAt = C::Below, .captionDx = 1, .captionDy = 45,
     .name = "ceI0NH"},
    {.kind = K::ValueDisplay, .tag = 996, .rect = Box(811, 28, 29, 14), .tagStep = 7, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Vel lo", .captionAt = C::Below, .captionDy = 45, .name = "ceI0VL"},
    {.kind = K::ValueDisplay, .tag = 997, .rect = Box(840, 28, 29, 14), .tagStep = 7, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Vel hi", .captionAt = C::Below, .captionDy = 45, .name = "ceI0VH"},
    {.kind = K::OnOffButton, .tag = 1022, .bitmap = 212, .rect = At(657, 28), .tagStep = 1, .yStep = 15,
     .flags = kCaptionOnce, .caption = "PB", .name = "DMWh "},
    {.kind = K::OnOffButton, .tag = 998, .bitmap = 212, .rect = At(678, 28), .tagStep = 7, .yStep = 15,
     .flags = kCaptionOnce, .caption = "MW", .name = "ceI0MW"},
    {.kind = K::OnOffButton, .tag = 999, .bitmap = 212, .rect = At(699, 28), .tagStep = 7, .yStep = 15,
     .flags = kCaptionOnce, .caption = "AT", .name = "ceI0AT"},
    {.kind = K::OnOffButton, .tag = 1000, .bitmap = 212, .rect = At(720, 28), .tagStep = 7, .yStep = 15,
     .flags = kCaptionOnce, .caption = "Sus", .name = "ceI0SP"},
};

// The layer lines end at 28 + 3 * 15 + 15 = 88, and both areas start below that, at 121 and 105. A
// taller line spacing has to leave this room free.
constexpr PageRow kLayerFooterRows[] = {
    {.kind = K::TouchArea, .tag = 943, .rect = Box(415, 121, 80, 35), .command = kHideLayerPanel, .argA = -1,
     .caption = "Hide layers", .captionAt = C::Inside},
    {.kind = K::PageFlip, .tag = 728, .rect = Box(685, 105, 160, 50), .caption = "Settings", .captionAt = C::Inside},
};

// Two ways of repeating a row are mixed here. With a count of 4, each row is run through all
// layers before the next row; kLayerRow is instead placed four times, so a layer's lists and
// buttons stay together. Member and place are both the layer: the member picks the tag and the
// place the height, so layer 2's bank list is tag 719 at y = 58. SectionOf takes the section from
// this frame's own row, ahead of the one given here.
constexpr Placement kLayerPanelPlacements[] = {
    {kLayerPanel, kLayerHeaderRows},
    {kLayerPanel, kLayerMuteRows, 0, 0, Section::Layers, 4},
    {kLayerPanel, kLayerPadRows, 0, 0, Section::Layers, 4},
    {kLayerPanel, kLayerRow, 0, 0},
    {kLayerPanel, kLayerRow, 1, 1},
    {kLayerPanel, kLayerRow, 2, 2},
    {kLayerPanel, kLayerRow, 3, 3},
    {kLayerPanel, kLayerColumnRows, 0, 0, Section::Layers, 4},
    {kLayerPanel, kLayerFooterRows},
};

// ---- Compact strip (frame 2) --------------------------------------------------------------------

constexpr PageRow kCompactRows[] = {
    {.kind = K::TouchArea, .tag = 942, .rect = Box(415, 27, 80, 35), .command = kShowLayerPanel, .argA = -1,
     .caption = "Layers", .captionAt = C::Inside},
    {.kind = K::PageFlip, .tag = 729, .rect = Box(685, 10, 160, 50), .caption = "Settings", .captionAt = C::Inside},
};

// The strip and the layer panel share the origin (0, 505) on the main page, and rectangles count
// from their frame. The "Layers" area therefore starts at 532 on the main page and "Hide layers"
// at 626, in the same columns.
constexpr Placement kCompactPlacements[] = {
    {kCompactStrip, kCompactRows},
};

// ---- Back page ---------------------------------------------------------------------------------

constexpr int kWidePlusMinus = 61;

// The four displays start at 754, are 61 wide and so end at 815, at a spacing of 24 pixels. The
// two return areas meet at y = 294 and act as one field down to 296, which is why the second has
// no caption of its own and the version text starts lower, at 304.
constexpr PageRow kBackRows[] = {
    {.kind = K::PageFlip, .tag = 950, .rect = Box(317, 230, 262, 64), .caption = "Back to the main page",
     .captionAt = C::Inside},
    {.kind = K::PageFlip, .tag = 951, .rect = Box(317, 294, 262, 2), .flags = kCaptionShared},
    // Four pixels wider than at first, so "440.0" keeps clear of its well's edge; the right edges
    // line up with the menu and the button below.
    PlusMinus(750, 754, 70, "Master tune", C::Left, "Glo Tune", kWidePlusMinus),
    PlusMinus(940, 754, 94, "Random range", C::Left, "Generation Range", kWidePlusMinus),
    PlusMinus(733, 754, 118, "Bend up", C::Left, "Pitch Bend Up Amount", kWidePlusMinus),
    PlusMinus(734, 754, 142, "Bend down", C::Left, "Pitch Bend Down Amount", kWidePlusMinus),
    Labelled(PlacedSmallKnob(746, 799, 177, 153), "Velocity curve", C::Left, "VelCurve"),
    {.kind = K::Menu, .tag = 944, .bitmap = 224, .rect = At(752, 199), .caption = "Knob mode",
     .captionAt = C::Left, .name = "Cir/Lin Knob Movement"},
    {.kind = K::OnOffButton, .tag = 731, .bitmap = 161, .rect = At(780, 219), .caption = "Text colour",
     .captionAt = C::Left, .name = "Font Color"},
    {.kind = K::Label, .tag = 948, .rect = Box(629, 423, 148, 12), .caption = "Tuning file",
     .captionAt = C::Above, .name = "TUN-File Path"},
    {.kind = K::FileButton, .tag = 949, .rect = Box(780, 423, 30, 12), .caption = "Load", .captionAt = C::Inside,
     .name = "Load Command ", .dialog = &kLoadTuning},
    // The version sits under the return area (its original place straddles its lower edge) and takes
    // no mouse.
    {.kind = K::TextField, .tag = 945, .rect = Box(372, 304, 120, 14), .flags = kReadOnly, .caption = "Version",
     .captionAt = C::Left, .name = "Version string to display"},
};

// The section matters here: the frame tables add no row for the back page, so SectionOf finds none
// and falls back to this value.
constexpr Placement kBackPlacements[] = {
    {kBackPage, kBackRows, 0, 0, Section::Settings},
};

} // namespace

// Like the functions below, this hands out a view of a constant table, not a copy. The table has
// static storage, so the span stays valid after the call, and its length follows the array when a
// placement is added.
std::span<const Placement> SelectorPlacements()
{
    return kSelectorPlacements;
}

std::span<const Placement> MasterAreaPlacements()
{
    return kMasterPlacements;
}

// Covers frame 1 only; the strip that stands in for it has its own list, so a caller that builds
// both must ask for both.
std::span<const Placement> LayerPanelPlacements()
{
    return kLayerPanelPlacements;
}

std::span<const Placement> CompactStripPlacements()
{
    return kCompactPlacements;
}

std::span<const Placement> BackPagePlacements()
{
    return kBackPlacements;
}

std::span<const PagePanel> PagePanels()
{
    // An empty span: a loop over it does nothing, but reading its first element would be
    // undefined.
    return {};
}

} // namespace qx::pages
