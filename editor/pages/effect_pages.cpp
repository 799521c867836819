// The effect section: the slot strips in frames 124 to 127 and the twelve type panels of each slot, as page tables.
//
// Every panel is one table for all four slots: its rows name slot 1's entry and step by one entry
// per slot, and the panel of slot s is the same table placed in frame 128 + 4t + s for member s.
#include <array>

#include "editor/pages/page_table.h"

namespace qx::pages {
namespace {

using K = RowKind;
using C = CaptionPlace;

constexpr int kSlots = 4;
constexpr int kTypes = 12;

// The three knob sizes of the panels: large (39 x 39 from y 28), small (30 x 32 from y 30) and
// medium (30 x 37 from y 25); the value label sits above at y 16.
enum class Size : uint8_t { Large, Small, Medium };

constexpr PageRow Knob(int tag, Size size, int left, const char* caption, const char* name, bool labelled = true)
{
    PageRow row;
    row.kind = labelled ? K::LabelledKnob : K::Knob;
    row.tag = static_cast<int16_t>(tag);
    row.tagStep = 1;
    switch (size) {
    case Size::Large:
        row.bitmap = 130;
        row.rect = Ltrb(left, 28, left + 39, 67);
        row.label = Point16{static_cast<int16_t>(left + 20), 16};
        break;
    case Size::Small:
        row.bitmap = 132;
        row.rect = Ltrb(left, 30, left + 30, 62);
        row.label = Point16{static_cast<int16_t>(left + 13), 16};
        break;
    case Size::Medium:
        row.bitmap = 131;
        row.rect = Ltrb(left, 25, left + 30, 62);
        row.label = Point16{static_cast<int16_t>(left + 13), 16};
        break;
    }
    if (!labelled)
        row.label = Point16{};
    row.caption = caption;
    row.captionAt = C::Below;
    row.name = name;
    return row;
}

// A knob at its own height (the stereo delay's times and feedback, the filter's level).
constexpr PageRow KnobAt(PageRow row, int top, int bottom)
{
    row.rect.y = static_cast<int16_t>(top);
    row.rect.h = static_cast<int16_t>(bottom - top);
    return row;
}

// A menu of bitmap 204 (note values, modes) at (x, 9).
constexpr PageRow Menu(int tag, int x, const char* caption, const char* name)
{
    PageRow row;
    row.kind = K::Menu;
    row.tag = static_cast<int16_t>(tag);
    row.tagStep = 1;
    row.bitmap = 204;
    row.rect = At(x, 9);
    row.caption = caption;
    row.captionAt = C::Below;
    row.name = name;
    return row;
}

constexpr PageRow Switch(int tag, int x, int y, const char* caption, const char* name, CaptionPlace at = C::Below)
{
    PageRow row;
    row.kind = K::OnOffButton;
    row.tag = static_cast<int16_t>(tag);
    row.tagStep = 1;
    row.bitmap = 291;
    row.rect = At(x, y);
    row.caption = caption;
    row.captionAt = at;
    row.name = name;
    return row;
}

// ---- Slot strip (frame 124 + s) -------------------------------------------------------------

constexpr PageRow kStripRows[] = {
    {.kind = K::Menu, .tag = 489, .bitmap = 290, .rect = At(12, 8), .tagStep = 1, .caption = "Effect",
     .captionAt = C::Right, .name = "Effect 1 Type1"},
    // Every slot's switch sits where slot 4's does; slots 1 to 3 route their sound by a menu at the
    // right of the strip, where its caption has room (between the type menu and the switch it had none).
    {.kind = K::Menu, .tag = 991, .bitmap = 288, .rect = At(252, 8), .tagStep = 1, .members = 0x07,
     .caption = "Route", .captionAt = C::Left, .name = "Fx 0 Route"},
    {.kind = K::OnOffButton, .tag = 493, .bitmap = 233, .rect = At(122, 6), .tagStep = 1, .caption = "On",
     .captionAt = C::Right, .name = "Effect 1 On/Off"},
};

// ---- Type panels (frame 128 + 4t + s) -------------------------------------------------------

constexpr PageRow kDelayRows[] = {
    Knob(294, Size::Large, 4, "Mix", "Delay 1 Wet"),
    Knob(298, Size::Large, 43, "Time", "Delay 1 Time"),
    Knob(302, Size::Large, 164, "Feedback", "Delay 1 Feedback"),
    Knob(314, Size::Large, 203, "Depth", "Delay 1 Mod-Depth"),
    Knob(310, Size::Large, 242, "Rate", "Delay 1 Mod-Rate"),
    [] {
        PageRow row = Knob(306, Size::Large, 323, "Filter", "Delay 1 Filter", false);
        row.bitmap = 260;
        return row;
    }(),
    Menu(318, 89, "Sync", "Delay 1 Sync"),
};

constexpr PageRow kChorusRows[] = {
    Knob(322, Size::Large, 43, "Mix", "Chorus 1 Wet"),
    Knob(326, Size::Large, 82, "Time", "Chorus 1 Time"),
    Knob(334, Size::Large, 121, "Rate", "Chorus 1 Rate"),
    Switch(346, 172, 9, "Invert", "Chorus 1 Inverse"),
    // The two captions are nearly as wide as the knobs' pitch: each moves a little outwards.
    [] {
        PageRow row = Knob(330, Size::Small, 210, "Time spr.", "Chorus 1 Time Spread");
        row.captionDx = -3;
        return row;
    }(),
    [] {
        PageRow row = Knob(338, Size::Small, 250, "Rate spr.", "Chorus 1 Rate Spread");
        row.captionDx = 3;
        return row;
    }(),
    Switch(342, 292, 9, "Spread", "Chorus 1 Spread On/Off"),
};

constexpr PageRow kChorus2Rows[] = {
    Knob(619, Size::Large, 43, "Mix", "Chorus 2-1 Wet"),
    Knob(623, Size::Large, 82, "Time", "Chorus 2-1 Time"),
    Knob(627, Size::Large, 121, "Rate", "Chorus 2-1 Rate"),
};

constexpr PageRow kPhaserRows[] = {
    Knob(350, Size::Large, 2, "Mix", "Phaser 1 Wet"),
    Knob(354, Size::Large, 43, "Rate", "Phaser 1 Rate"),
    Knob(358, Size::Large, 82, "Depth", "Phaser 1 Depth"),
    Knob(362, Size::Large, 121, "Centre", "Phaser 1 Center"),
    Knob(366, Size::Small, 170, "Feedb.", "Phaser 1 Feedback"),
    Switch(370, 212, 9, "Invert", "Phaser 1 Inverse"),
    Knob(374, Size::Large, 244, "Stages", "Phaser 1 Stages"),
    Knob(378, Size::Medium, 330, "Stereo", "Phaser 1 Stereo", false),
};

constexpr PageRow kFlangerRows[] = {
    Knob(382, Size::Large, 5, "Mix", "Flanger 1 Wet"),
    Switch(386, 52, 34, "Inv. wet", "Flanger 1 Inv.Wet"),
    Knob(390, Size::Large, 84, "Time", "Flanger 1 Time"),
    Knob(394, Size::Small, 130, "Feedb.", "Flanger 1 Feedback"),
    Switch(398, 172, 33, "Inv. fb", "Flanger 1 Inv.Feed"),
    Knob(402, Size::Medium, 209, "Stereo", "Flanger 1 Stereo", false),
    Knob(414, Size::Small, 250, "Depth", "Flanger 1 TimeDepth", false),
    Knob(406, Size::Small, 290, "Rate", "Flanger 1 Rate"),
    Menu(410, 330, "Ratio", "Flanger 1 Fract"),
    Knob(418, Size::Small, 367, "Pan", "Flanger 1 Pan Depth", false),
};

constexpr PageRow kFilterRows[] = {
    Knob(422, Size::Large, 4, "Mix", "Dist/Fil 1 Wet"),
    Knob(426, Size::Medium, 50, "Drive", "Dist/Fil 1 Sat"),
    {.kind = K::RadioButtons, .tag = 430, .bitmap = 257, .rect = At(89, 22), .columns = 1, .rows = 4, .tagStep = 1,
     .caption = "Type", .captionAt = C::Above, .name = "Dist/Fil 1 Type"},
    Knob(434, Size::Large, 127, "Cutoff", "Dist/Fil 1 Cutoff"),
    Knob(438, Size::Medium, 170, "Reso", "Dist/Fil 1 Resonance"),
    Menu(976, 238, "Sync", "Dist/Fil 1 Sync"),
    Knob(442, Size::Small, 285, "Rate", "Dist/Fil 1 Rate"),
    Knob(446, Size::Small, 324, "Depth", "Dist/Fil 1 Depth"),
    KnobAt(Knob(450, Size::Medium, 370, "Level", "Dist/Fil 1 Level", false), 31, 68),
};

constexpr PageRow kReverbRows[] = {
    Knob(512, Size::Large, 4, "Mix", "Reverb 1 Wet"),
    Knob(524, Size::Small, 50, "Pre-dl.", "Reverb 1 Pre-Delay"),
    Menu(528, 90, "Sync", "Reverb 1 Sync"),
    Knob(516, Size::Large, 205, "Room", "Reverb 1 Room"),
    Knob(520, Size::Large, 244, "Damp", "Reverb 1 Damp"),
    Knob(536, Size::Large, 283, "Diffuse", "Reverb 1 Dif"),
    Knob(540, Size::Small, 330, "Tone", "Reverb 1 Frq"),
    Switch(532, 368, 33, "HQ", "Reverb 1 HQ"),
    // The dial turns the same parameter as the room knob (the engine calls it "RevTime"); the
    // editor keeps the two in step.
    {.kind = K::Dial, .tag = 956, .bitmap = 258, .rect = Ltrb(135, 10, 197, 66), .tagStep = 1, .caption = "Time",
     .captionAt = C::Below, .name = "RevTime"},
};

constexpr PageRow kStereoDelayRows[] = {
    Knob(546, Size::Large, 4, "Mix", "StDelay 1 Wet"),
    Knob(550, Size::Medium, 48, "Stereo", "StDelay 1 Stereo"),
    Menu(574, 89, "Sync L", "StDelay 1 Sync L"),
    KnobAt(Knob(554, Size::Small, 135, "Left", "StDelay 1 Time Left"), 31, 63),
    KnobAt(Knob(558, Size::Small, 175, "Right", "StDelay 1 Time Right"), 31, 63),
    Menu(578, 214, "Sync R", "StDelay 1 Sync R"),
    KnobAt(Knob(562, Size::Small, 260, "Feedb.", "StDelay 1 Feedback"), 31, 63),
    Knob(566, Size::Medium, 329, "Low p.", "StDelay 1 Filter LP"),
    Knob(570, Size::Medium, 368, "High p.", "StDelay 1 Filter HP"),
    {.kind = K::RadioButtons, .tag = 582, .bitmap = 287, .rect = At(293, 13), .columns = 1, .rows = 2, .tagStep = 1,
     .caption = "Link", .captionAt = C::Above, .name = "StDelay 1 Link"},
};

constexpr PageRow kGatorRows[] = {
    Knob(631, Size::Large, 44, "Mix", "Gator 1 Wet "),
    Knob(635, Size::Large, 83, "Smooth", "Gator 1 Smooth"),
    // Two step patterns, one under the other, named once under the pair.
    {.kind = K::OnOffBar, .tag = 960, .bitmap = 262, .rect = At(142, 10), .columns = 16, .tagStep = 1,
     .caption = "Steps", .captionAt = C::Below, .captionDy = 14, .name = "Step On/Off"},
    {.kind = K::OnOffBar, .tag = 964, .bitmap = 262, .rect = At(142, 24), .columns = 16, .tagStep = 1,
     .flags = kCaptionShared, .name = "Step On/Off"},
    Menu(972, 299, "Link", "Link"),
    Menu(968, 351, "Rate", "Frequency"),
};

constexpr PageRow kWahWahRows[] = {
    Knob(659, Size::Large, 45, "Cutoff", "Wah 1 Cutoff"),
    Knob(663, Size::Medium, 90, "Reso", "Wah 1 Reso"),
    Knob(667, Size::Large, 167, "Sens", "Wah 1 Sensiv"),
    Knob(671, Size::Medium, 210, "Attack", "Wah 1 Attack"),
    Knob(675, Size::Medium, 249, "Release", "Wah 1 Release"),
};

constexpr PageRow kCompressorRows[] = {
    [] {
        PageRow row = Knob(639, Size::Large, 44, "Ratio", "Compr 1 Ratio");
        row.text = "%s:1";
        return row;
    }(),
    Knob(643, Size::Large, 83, "Thresh.", "Compr 1 Thres"),
    Knob(647, Size::Large, 122, "Attack", "Compr 1 Attack"),
    Knob(651, Size::Large, 161, "Release", "Compr 1 Release"),
    Knob(655, Size::Large, 200, "Output", "Compr 1 OutVol"),
};

constexpr PageRow kLoFiRows[] = {
    Knob(679, Size::Large, 44, "Bits", "LoFi 1 Bits"),
    Knob(695, Size::Large, 83, "Cutoff", "LoFi 1 Cutoff"),
    Menu(691, 130, "Filter", "LoFi 1 Filter"),
    Knob(699, Size::Large, 166, "Reso", "LoFi 1 Reso"),
    // A pixel right of its original place: the resonance knob to its left ends at 205.
    Knob(683, Size::Large, 205, "Divider", "LoFi 1 Divider"),
    Menu(687, 254, "Mode", "LoFi 1 Mode"),
    Switch(703, 332, 9, "Post", "LoFi 1 Fil.Post", C::Right),
    Switch(707, 332, 41, "Auto", "LoFi 1 Fil.Auto", C::Right),
};

// The panels in effect-type order.
constexpr std::span<const PageRow> kPanels[kTypes] = {
    kDelayRows,   kChorusRows, kChorus2Rows, kPhaserRows,  kFlangerRows,    kFilterRows,
    kReverbRows,  kStereoDelayRows, kGatorRows, kWahWahRows, kCompressorRows, kLoFiRows,
};

// For each slot in turn: its strip, then its twelve panels in effect-type order.
constexpr std::array<Placement, kSlots * (1 + kTypes)> MakePlacements()
{
    std::array<Placement, kSlots * (1 + kTypes)> out{};
    size_t n = 0;
    for (int s = 0; s < kSlots; ++s) {
        out[n++] = Placement{static_cast<int16_t>(124 + s), kStripRows, static_cast<int8_t>(s), 0, Section::Effects};
        for (int t = 0; t < kTypes; ++t)
            out[n++] = Placement{static_cast<int16_t>(128 + 4 * t + s), kPanels[t], static_cast<int8_t>(s), 0,
                                 Section::Effects};
    }
    return out;
}

constexpr auto kEffectPlacements = MakePlacements();

} // namespace

std::span<const Placement> EffectPlacements()
{
    return kEffectPlacements;
}

} // namespace qx::pages
