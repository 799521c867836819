// The filter section as page tables: the fixed row of each filter slot on the main page (drive,
// model, on/off, routing, envelope polarity and depth, velocity to cutoff, pan), the controls both
// slots share, and the Silk, Cream, Scream and Comb model panels. Filter f (0, 1) is the member.
#include "editor/pages/page_table.h"

namespace qx::pages {
namespace {

using K = RowKind;
using C = CaptionPlace;

constexpr uint8_t kFirstFilter = 0b01;
constexpr uint8_t kSecondFilter = 0b10;
// Filter 2's row sits this far below filter 1's.
constexpr int16_t kRowPitch = 120;

// ---- Main page: one row per filter ---------------------------------------------------------------

constexpr PageRow kFilterRows[] = {
    {.kind = K::Knob, .tag = 586, .bitmap = 132, .rect = Ltrb(473, 83, 503, 115), .tagStep = 1, .yStep = kRowPitch,
     .caption = "Drive", .captionAt = C::Below, .name = "Saturation 1"},
    // Its cells are initials ("H", "S", "M", "-"): the caption above says what they choose, a
    // little higher than usual, clear of the model panel.
    {.kind = K::RadioButtons, .tag = 588, .bitmap = 184, .rect = At(472, 50), .columns = 2, .rows = 2,
     .tagStep = 1, .yStep = kRowPitch, .caption = "Drive type", .captionAt = C::Above, .captionDy = -2,
     .name = "Sat Type 1"},
    {.kind = K::Menu, .tag = 474, .bitmap = 227, .rect = At(525, 15), .tagStep = 3, .yStep = kRowPitch,
     .caption = "Model", .name = "Filter 1 Type"},
    {.kind = K::OnOffButton, .tag = 475, .bitmap = 232, .rect = At(596, 13), .tagStep = 3, .yStep = kRowPitch,
     .caption = "On", .captionAt = C::Right, .name = "Filter 1 On/Off"},
    // Filter 1 routes to six places (0..5), filter 2 to five (1..5), each with its own picture;
    // filter 2's buttons sit lower than the row pitch.
    {.kind = K::RadioButtons, .tag = 476, .bitmap = 188, .rect = At(835, 20), .columns = 1, .rows = 6,
     .members = kFirstFilter, .caption = "Route", .captionAt = C::Above, .name = "Filter 1 Route"},
    {.kind = K::RadioButtons, .tag = 479, .bitmap = 189, .rect = At(835, 174), .columns = 1, .rows = 5,
     .members = kSecondFilter, .caption = "Route", .captionAt = C::Above, .name = "Filter 2 Route"},
    // Two pixels above their first place: there the buttons reached under the model panel.
    {.kind = K::RadioButtons, .tag = 68, .bitmap = 203, .rect = At(676, 29), .columns = 2, .rows = 1,
     .members = kFirstFilter, .caption = "Envelope", .captionAt = C::Above, .name = "Filter 1 Env-Inv"},
    {.kind = K::RadioButtons, .tag = 69, .bitmap = 213, .rect = At(676, 149), .columns = 2, .rows = 1,
     .members = kSecondFilter, .caption = "Envelope", .captionAt = C::Above, .name = "Filter 2 Env-Inv"},
    // The value three pixels right of its first place, where it reached under the model panel.
    {.kind = K::LabelledKnob, .tag = 70, .bitmap = 132, .rect = Ltrb(704, 73, 734, 105), .label = {720, 59},
     .tagStep = 1, .yStep = kRowPitch, .caption = "Depth", .captionAt = C::Below, .name = "Filter 1 Env-Depth"},
    {.kind = K::LabelledKnob, .tag = 989, .bitmap = 131, .rect = Ltrb(743, 68, 773, 105), .label = {756, 59},
     .tagStep = 1, .yStep = kRowPitch, .caption = "Velocity", .captionAt = C::Below, .name = "Vel->F1Cut"},
    // Filter 2's pan sits lower than the row pitch.
    {.kind = K::Knob, .tag = 544, .bitmap = 263, .rect = Ltrb(798, 32, 828, 69), .tagStep = 1, .yStep = 146,
     .caption = "Pan", .name = "Filter 1 Pan"},
};

// Both filters' balance and the velocity to volume.
constexpr PageRow kSharedRows[] = {
    {.kind = K::Knob, .tag = 480, .bitmap = 259, .rect = Ltrb(793, 107, 832, 146), .caption = "Balance",
     .captionAt = C::Below, .name = "Filter Balance"},
    {.kind = K::Knob, .tag = 988, .bitmap = 131, .rect = Ltrb(849, 107, 879, 144), .caption = "Vel > vol",
     .captionAt = C::Below, .name = "Vel->Vol"},
};

// ---- Model panels: the same place for the same role in every panel ------------------------------

constexpr PageRow Cutoff(int tag, const char* name)
{
    return {.kind = K::LabelledKnob, .tag = static_cast<int16_t>(tag), .bitmap = 130, .rect = Ltrb(73, 25, 112, 64),
            .label = {93, 13}, .tagStep = 1, .caption = "Cutoff", .captionAt = C::Below, .name = name};
}
constexpr PageRow Resonance(int tag, const char* name)
{
    return {.kind = K::LabelledKnob, .tag = static_cast<int16_t>(tag), .bitmap = 131, .rect = Ltrb(123, 22, 153, 59),
            .label = {136, 13}, .tagStep = 1, .caption = "Reso", .captionAt = C::Below, .name = name};
}
constexpr PageRow Tracking(int tag, const char* name)
{
    return {.kind = K::LabelledKnob, .tag = static_cast<int16_t>(tag), .bitmap = 131, .rect = Ltrb(161, 22, 191, 59),
            .label = {174, 13}, .tagStep = 1, .caption = "Track", .captionAt = C::Below, .name = name};
}

constexpr PageRow kSilkRows[] = {
    Cutoff(72, "Si Fil 1 Cutoff"),
    Resonance(74, "Si Fil 1 Resonance"),
    Tracking(78, "Si Fil 1 Track"),
    {.kind = K::RadioButtons, .tag = 76, .bitmap = 185, .rect = At(3, 47), .columns = 2, .rows = 2, .tagStep = 1,
     .caption = "Type", .name = "Si Fil 1 Type"},
};

constexpr PageRow kCreamRows[] = {
    Cutoff(80, "Cr Fil 1 Cutoff"),
    Resonance(82, "Cr Fil 1 Resonance"),
    Tracking(88, "Cr Fil 1 Track"),
    {.kind = K::RadioButtons, .tag = 86, .bitmap = 186, .rect = At(3, 15), .columns = 2, .rows = 1, .tagStep = 1,
     .caption = "Slope", .name = "Cr Fil 1 Mode"},
    {.kind = K::RadioButtons, .tag = 84, .bitmap = 187, .rect = At(3, 47), .columns = 2, .rows = 2, .tagStep = 1,
     .caption = "Response", .name = "Cr Fil 1 Type"},
};

constexpr PageRow kScreamRows[] = {
    {.kind = K::LabelledKnob, .tag = 94, .bitmap = 131, .rect = Ltrb(18, 22, 48, 59), .label = {31, 13},
     .tagStep = 1, .caption = "Type", .captionAt = C::Below, .name = "Sc Fil 1 Type"},
    Cutoff(90, "Sc Fil 1 Cutoff"),
    Resonance(92, "Sc Fil 1 Resonance"),
    Tracking(96, "Sc Fil 1 Track"),
};

constexpr PageRow kCombRows[] = {
    {.kind = K::LabelledKnob, .tag = 104, .bitmap = 131, .rect = Ltrb(35, 22, 65, 59), .label = {48, 13},
     .tagStep = 1, .caption = "Stereo", .captionAt = C::Below, .name = "Cm Fil 1 Stereo"},
    Cutoff(98, "Cm Fil 1 Cutoff"),
    Resonance(100, "Cm Fil 1 Resonance"),
    Tracking(102, "Cm Fil 1 Track"),
};

constexpr Section S = Section::Filters;

// Model m of filter f is frame 38 + 2m + f.
constexpr Placement kFilterPlacements[] = {
    {kMainPage, kFilterRows, 0, 0, S}, {kMainPage, kFilterRows, 1, 1, S}, {kMainPage, kSharedRows, 0, 0, S},
    {38, kSilkRows, 0, 0, S},          {39, kSilkRows, 1, 0, S},          {40, kCreamRows, 0, 0, S},
    {41, kCreamRows, 1, 0, S},         {42, kScreamRows, 0, 0, S},        {43, kScreamRows, 1, 0, S},
    {44, kCombRows, 0, 0, S},          {45, kCombRows, 1, 0, S},
};

} // namespace

std::span<const Placement> FilterPlacements()
{
    return kFilterPlacements;
}

} // namespace qx::pages
