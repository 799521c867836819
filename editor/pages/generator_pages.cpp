// The generator section as page tables: the pair headers of frames 3 and 4 (type, on/off, routing,
// balance, volume of both slots), the analog, digital, noise and audio-input panels, the option
// strips and the spread knobs. Generator g (0..3) is the family member throughout.
#include "editor/pages/page_table.h"

namespace qx::pages {
namespace {

using K = RowKind;
using C = CaptionPlace;

// Members of the family: generators 1 and 3 sit in the upper slot of their pair, 2 and 4 below.
constexpr uint8_t kUpperGenerators = 0b0101;
constexpr uint8_t kSecondGenerator = 0b0010;
constexpr uint8_t kFourthGenerator = 0b1000;
// The lower slot of a pair sits this far below the upper one.
constexpr int16_t kSlotPitch = 120;

// A plus/minus row of a tuning column: text, then minus and plus areas of 13 pixels.
constexpr PageRow Tuning(int tag, int top, const char* caption, const char* name)
{
    PageRow row;
    row.kind = K::PlusMinus;
    row.tag = static_cast<int16_t>(tag);
    row.rect = Ltrb(251, top, 308, top + 14);
    row.tagStep = 1;
    row.caption = caption;
    row.name = name;
    return row;
}

// ---- Pair header: generator g's entry is the first plus 5g; the lower slot is place 1 ---------
// Type and on/off are named under them: the pair's title sits beside them.

constexpr PageRow kHeaderRows[] = {
    {.kind = K::Menu, .tag = 454, .bitmap = 227, .rect = At(51, 8), .tagStep = 5, .yStep = kSlotPitch,
     .caption = "Type", .captionAt = C::Below, .name = "Gen 1 Type"},
    {.kind = K::OnOffButton, .tag = 455, .bitmap = 232, .rect = At(122, 6), .tagStep = 5, .yStep = kSlotPitch,
     .caption = "On", .captionAt = C::Below, .name = "Gen 1 On/Off"},
    // Generators 1 and 3 route to five places, 2 and 4 to four, each with its own picture.
    {.kind = K::RadioButtons, .tag = 456, .bitmap = 181, .rect = At(369, 8), .columns = 1, .rows = 5,
     .tagStep = 5, .yStep = kSlotPitch, .members = kUpperGenerators, .caption = "Route", .name = "Gen 1 Routing"},
    {.kind = K::RadioButtons, .tag = 461, .bitmap = 182, .rect = At(369, 8), .columns = 1, .rows = 4,
     .yStep = kSlotPitch, .members = kSecondGenerator, .caption = "Route", .name = "Gen 2 Routing"},
    {.kind = K::RadioButtons, .tag = 471, .bitmap = 183, .rect = At(369, 8), .columns = 1, .rows = 4,
     .yStep = kSlotPitch, .members = kFourthGenerator, .caption = "Route", .name = "Gen 4 Routing"},
    {.kind = K::Knob, .tag = 458, .bitmap = 259, .rect = Ltrb(323, 16, 362, 55), .tagStep = 5, .yStep = kSlotPitch,
     .caption = "Balance", .name = "Gen 1 Balance"},
    {.kind = K::Knob, .tag = 457, .bitmap = 152, .rect = Ltrb(323, 66, 362, 105), .tagStep = 5,
     .yStep = kSlotPitch, .caption = "Volume", .captionAt = C::Below, .name = "Gen 1 Volume"},
};

// ---- Analog panel (frames 5..8) ----------------------------------------------------------------

constexpr PageRow kAnalogRows[] = {
    {.kind = K::Knob, .tag = 0, .bitmap = 130, .rect = Ltrb(72, 22, 111, 61), .tagStep = 1, .caption = "Wave",
     .name = "Ana Osc1 Wave"},
    {.kind = K::Knob, .tag = 4, .bitmap = 130, .rect = Ltrb(149, 22, 188, 61), .tagStep = 1,
     .caption = "Symmetry", .name = "Ana Osc1 Symmetry"},
    // Below the knob: the lower slots' sync switch sits above it.
    {.kind = K::Knob, .tag = 8, .bitmap = 131, .rect = Ltrb(20, 31, 50, 68), .tagStep = 1, .caption = "Sub",
     .captionAt = C::Below, .name = "Ana Osc1 Sub Osc"},
    Tuning(20, 10, "Cent", "Ana Osc1 Cent"),
    Tuning(16, 34, "Semi", "Ana Osc1 Semitone"),
    Tuning(12, 58, "Octave", "Ana Osc1 Octave"),
    // Generators 2 and 4 synchronise to the generator above them; 1 and 3 have no sync.
    {.kind = K::OnOffButton, .tag = 617, .bitmap = 291, .rect = At(23, 4), .members = kSecondGenerator,
     .caption = "Sync", .captionAt = C::Right, .name = "Ana Osc2 Sync"},
    {.kind = K::OnOffButton, .tag = 618, .bitmap = 291, .rect = At(23, 4), .members = kFourthGenerator,
     .caption = "Sync", .captionAt = C::Right, .name = "Ana Osc4 Sync"},
};

// ---- Option strips (frames 13..16 analog, 21..24 digital) --------------------------------------

constexpr PageRow kAnalogOptionRows[] = {
    {.kind = K::OnOffButton, .tag = 24, .bitmap = 291, .rect = At(67, 0), .tagStep = 1, .caption = "Track",
     .captionAt = C::Left, .name = "Ana Osc1 Track"},
    {.kind = K::OnOffButton, .tag = 771, .bitmap = 291, .rect = At(107, 0), .tagStep = 1, .caption = "Free",
     .captionAt = C::Right, .name = "A-Osc 1 Freerun"},
};

constexpr PageRow kDigitalOptionRows[] = {
    {.kind = K::OnOffButton, .tag = 60, .bitmap = 291, .rect = At(67, 0), .tagStep = 1, .caption = "Track",
     .captionAt = C::Left, .name = "Dig Osc1 Track"},
    {.kind = K::OnOffButton, .tag = 775, .bitmap = 291, .rect = At(107, 0), .tagStep = 1, .caption = "Free",
     .captionAt = C::Right, .name = "D-Osc 1 Freerun"},
};

// ---- Digital panel (frames 17..20) -------------------------------------------------------------

constexpr PageRow kDigitalRows[] = {
    // The wave's own name, without its group's, fits the field. Captions go under the fields: the
    // panel's title sits above the first ones.
    {.kind = K::GroupedMenu, .tag = 28, .bitmap = 221, .rect = Box(8, 11, 63, 13), .tagStep = 1,
     .flags = kPrefixSkip, .caption = "Wave 1", .captionAt = C::Below, .name = "Dig Osc1 Wave 1"},
    {.kind = K::GroupedMenu, .tag = 32, .bitmap = 222, .rect = Box(149, 11, 63, 13), .tagStep = 1,
     .flags = kPrefixSkip, .caption = "Wave 2", .captionAt = C::Below, .name = "Dig Osc1 Wave 2"},
    {.kind = K::Menu, .tag = 36, .bitmap = 223, .rect = At(8, 39), .tagStep = 1, .caption = "Range 1",
     .captionAt = C::Below, .name = "Dig Osc1 Range 1"},
    {.kind = K::Menu, .tag = 40, .bitmap = 224, .rect = At(149, 39), .tagStep = 1, .caption = "Range 2",
     .captionAt = C::Below, .name = "Dig Osc1 Range 2"},
    // The handle (8 x 6) rides a two-pixel track 66 pixels long under the wave picture.
    {.kind = K::Slider, .tag = 44, .bitmap = 199, .rect = Box(72, 64, 76, 10), .travel = Box(77, 68, 66, 2),
     .tagStep = 1, .caption = "Mix", .captionAt = C::Left, .name = "Dig Osc1 WaveMix"},
    Tuning(56, 10, "Cent", "Dig Osc1 Cent"),
    Tuning(52, 34, "Semi", "Dig Osc1 Semitone"),
    Tuning(48, 58, "Octave", "Dig Osc1 Octave"),
    {.kind = K::WaveDisplay, .tag = 767, .bitmap = 289, .rect = Box(74, 10, 73, 52), .tagStep = 1,
     .caption = "Shape"},
};

// ---- Spread, noise and audio input ---------------------------------------------------------------

// The spread frame is only as large as its knob: the pair's picture carries its caption.
constexpr PageRow kSpreadRows[] = {
    {.kind = K::Knob, .tag = 64, .bitmap = 132, .rect = Ltrb(6, 0, 36, 32), .tagStep = 1, .caption = "Spread",
     .captionAt = C::Inside, .name = "Osc 1 Spread"},
};

constexpr PageRow kNoiseRows[] = {
    {.kind = K::NoiseKnob, .tag = 984, .bitmap = 130, .rect = Ltrb(73, 22, 112, 61), .tagStep = 1,
     .caption = "Colour", .name = "Mode"},
};

constexpr PageRow kAudioInputRows[] = {
    {.kind = K::Knob, .tag = 745, .bitmap = 130, .rect = Ltrb(73, 18, 112, 57), .caption = "Boost",
     .name = "Manual Boost"},
    {.kind = K::OnOffButton, .tag = 743, .bitmap = 291, .rect = At(23, 3), .caption = "Auto level",
     .captionAt = C::Below, .name = "Auto Volume compensation"},
};

constexpr Section S = Section::Generators;

constexpr Placement kGeneratorPlacements[] = {
    {3, kHeaderRows, 0, 0, S},        {3, kHeaderRows, 1, 1, S},        {4, kHeaderRows, 2, 0, S},
    {4, kHeaderRows, 3, 1, S},        {5, kAnalogRows, 0, 0, S},        {6, kAnalogRows, 1, 0, S},
    {7, kAnalogRows, 2, 0, S},        {8, kAnalogRows, 3, 0, S},        {13, kAnalogOptionRows, 0, 0, S},
    {14, kAnalogOptionRows, 1, 0, S}, {15, kAnalogOptionRows, 2, 0, S}, {16, kAnalogOptionRows, 3, 0, S},
    {17, kDigitalRows, 0, 0, S},      {18, kDigitalRows, 1, 0, S},      {19, kDigitalRows, 2, 0, S},
    {20, kDigitalRows, 3, 0, S},      {21, kDigitalOptionRows, 0, 0, S}, {22, kDigitalOptionRows, 1, 0, S},
    {23, kDigitalOptionRows, 2, 0, S}, {24, kDigitalOptionRows, 3, 0, S}, {30, kSpreadRows, 0, 0, S},
    {31, kSpreadRows, 1, 0, S},       {32, kSpreadRows, 2, 0, S},       {33, kSpreadRows, 3, 0, S},
    {25, kNoiseRows, 0, 0, S},        {26, kNoiseRows, 1, 0, S},        {27, kNoiseRows, 2, 0, S},
    {28, kNoiseRows, 3, 0, S},        {29, kAudioInputRows, 0, 0, S},
};

} // namespace

std::span<const Placement> GeneratorPlacements()
{
    return kGeneratorPlacements;
}

} // namespace qx::pages
