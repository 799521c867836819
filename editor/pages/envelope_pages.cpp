// The envelope section as page tables: the type menu of each slot, the five-stage panel with its
// time and note-value rows, the ADSFR panel with its time and note-value groups. Slot i (0..7: the
// generators' envelopes, the modulation, the two filters', the amplitude envelope) is the member;
// entries of one kind are consecutive over the slots, so every row steps its entry by 1.
#include <iterator>

#include "editor/pages/page_table.h"

namespace qx::pages {
namespace {

using K = RowKind;
using C = CaptionPlace;

constexpr int kSlots = 8;
constexpr int kStages = 5;

// A stage knob of a five-stage row: 30 x 37 of strip 131 with its value above. A row's first knob
// carries the heading the panel paints for the row; the others share it.
constexpr PageRow StageKnob(int tag, int x, int y, int stage, const char* heading, CaptionPlace at, const char* name)
{
    PageRow row = PlacedKnob(tag, x, y, 131, -24, 30, 37, 1);
    row.tagStep = 1;
    row.caption = stage == 0 ? heading : "";
    row.captionAt = at;
    row.flags = stage == 0 ? 0 : kCaptionShared;
    row.name = name;
    return row;
}

// A pair knob of an ADSFR group: 39 x 39 with its value above and its caption below.
constexpr PageRow PairKnob(int tag, int x, int strip, const char* caption, const char* name)
{
    PageRow row = PlacedKnob(tag, x, 43, strip, -31, 39, 39, 0);
    row.tagStep = 1;
    row.caption = caption;
    row.captionAt = C::Below;
    row.name = name;
    return row;
}

// Pitch and velocity scaling sit in the same place on both panels.
constexpr PageRow Scaling(int tag, int left, const char* caption, const char* name)
{
    return {.kind = K::LabelledKnob, .tag = static_cast<int16_t>(tag), .bitmap = 263,
            .rect = Ltrb(left, 26, left + 30, 63), .label = {static_cast<int16_t>(left + 13), 17}, .tagStep = 1,
            .caption = caption, .captionAt = C::Below, .name = name};
}

constexpr PageRow Switch(int tag, int y, const char* caption, const char* name)
{
    return {.kind = K::OnOffButton, .tag = static_cast<int16_t>(tag), .bitmap = 291, .rect = At(261, y),
            .tagStep = 1, .caption = caption, .captionAt = C::Right, .name = name};
}

// ---- Type menus (frames 46..53): named on their right, clear of the section's title ----------------

constexpr PageRow kTypeRows[] = {
    {.kind = K::Menu, .tag = 481, .bitmap = 227, .rect = At(50, 7), .tagStep = 1, .caption = "Type",
     .captionAt = C::Right, .name = "Envelope 1 Type"},
};

// ---- Five stages (frames 54..61) and their time and note-value rows (62..69, 70..77) -------------

// The host table holds times and levels in alternating blocks of eight slots: a slot's stage k
// entries step by 16; the note-value entries follow in blocks of eight.
constexpr int kLevelTags[kStages] = {114, 130, 146, 162, 178};
constexpr int kTimeTags[kStages] = {106, 122, 138, 154, 170};
constexpr int kSyncTags[kStages] = {843, 851, 859, 867, 875};

// The levels' heading sits left of the first level; the times' heading is painted on the panel
// left of the time row (the row's own frame has no room beside its knobs).
constexpr PageRow kFiveStageRows[] = {
    StageKnob(kLevelTags[0], 48, 93, 0, "Level", C::Left, "5s-Env O 1 Level 1"),
    StageKnob(kLevelTags[1], 93, 93, 1, "", C::Auto, "5s-Env O 1 Level 2"),
    StageKnob(kLevelTags[2], 138, 93, 2, "", C::Auto, "5s-Env O 1 Level 3"),
    StageKnob(kLevelTags[3], 183, 93, 3, "", C::Auto, "5s-Env O 1 Level 4"),
    StageKnob(kLevelTags[4], 228, 93, 4, "", C::Auto, "5s-Env O 1 Release Level"),
    Scaling(186, 326, "Pitch", "5s-Env O 1 Pitch Scale"),
    Scaling(194, 365, "Velocity", "5s-Env O 1 Velocity Scale"),
    Switch(598, 7, "Sync", "5s-Env O 1 Sync"),
    Switch(590, 40, "Loop", "5s-Env O 1 Loop"),
};

constexpr PageRow kFiveStageTimeRows[] = {
    StageKnob(kTimeTags[0], 24, 36, 0, "Time", C::Inside, "5s-Env O 1 Time 1"),
    StageKnob(kTimeTags[1], 69, 36, 1, "", C::Auto, "5s-Env O 1 Time 2"),
    StageKnob(kTimeTags[2], 114, 36, 2, "", C::Auto, "5s-Env O 1 Time 3"),
    StageKnob(kTimeTags[3], 159, 36, 3, "", C::Auto, "5s-Env O 1 Time 4"),
    StageKnob(kTimeTags[4], 204, 36, 4, "", C::Auto, "5s-Env O 1 Release Time"),
};

// Hosts see every note-value entry of a slot under the name of its first.
constexpr PageRow kFiveStageSyncRows[] = {
    StageKnob(kSyncTags[0], 24, 36, 0, "Time", C::Inside, "5s-Env O 1 Sync 1"),
    StageKnob(kSyncTags[1], 69, 36, 1, "", C::Auto, "5s-Env O 1 Sync 1"),
    StageKnob(kSyncTags[2], 114, 36, 2, "", C::Auto, "5s-Env O 1 Sync 1"),
    StageKnob(kSyncTags[3], 159, 36, 3, "", C::Auto, "5s-Env O 1 Sync 1"),
    StageKnob(kSyncTags[4], 204, 36, 4, "", C::Auto, "5s-Env O 1 Sync 1"),
};

// ---- ADSFR (frames 78..85) and its time and note-value groups (86..101, 102..117) ---------------

// Six pixels above the given centre, right under the stage groups, so the caption fits below.
constexpr PageRow SmallCurve(int tag, int x, int strip, const char* name)
{
    PageRow row = PlacedSmallKnob(tag, x, 91, strip);
    row.tagStep = 1;
    row.caption = "Curve";
    row.captionAt = C::Below;
    row.name = name;
    return row;
}

// The curve knobs sit under the stages they bend, each named under it.
constexpr PageRow kAdsfrRows[] = {
    {.kind = K::LabelledKnob, .tag = 218, .bitmap = 130, .rect = Ltrb(117, 29, 156, 68), .label = {137, 17},
     .tagStep = 1, .caption = "Sustain", .captionAt = C::Below, .name = "ADSFR O 1 Sustain"},
    Scaling(242, 326, "Pitch", "ADSFR O 1 Pitch Scale"),
    Scaling(250, 365, "Velocity", "ADSFR O 1 Velocity Scale"),
    SmallCurve(779, 48, 153, "ADSFR O 1 AttackCurve"),
    SmallCurve(787, 92, 154, "ADSFR O 1 DecayCurve"),
    SmallCurve(795, 180, 154, "ADSFR O 1 FadeCurve"),
    SmallCurve(803, 224, 154, "ADSFR O 1 ReleaseCurve"),
    Switch(606, 7, "Sync", "ADSFR O 1 Sync"),
};

// The note-value entries carry the host names of the times they stand in for.
constexpr PageRow kAdsfrLeftTimeRows[] = {
    PairKnob(202, 24, 130, "Attack", "ADSFR O 1 Attack"),
    PairKnob(210, 68, 130, "Decay", "ADSFR O 1 Decay"),
};
constexpr PageRow kAdsfrRightTimeRows[] = {
    PairKnob(226, 24, 260, "Fade", "ADSFR O 1 Fade"),
    PairKnob(234, 68, 130, "Release", "ADSFR O 1 Release"),
};
constexpr PageRow kAdsfrLeftSyncRows[] = {
    PairKnob(811, 24, 130, "Attack", "ADSFR O 1 Attack"),
    PairKnob(819, 68, 130, "Decay", "ADSFR O 1 Decay"),
};
constexpr PageRow kAdsfrRightSyncRows[] = {
    PairKnob(827, 24, 260, "Fade", "ADSFR O 1 Fade"),
    PairKnob(835, 68, 130, "Release", "ADSFR O 1 Release"),
};

// One placement per slot and frame family, slot by slot as the editor builds them.
struct Family {
    int16_t firstFrame;
    std::span<const PageRow> rows;
};
constexpr Family kFamilies[] = {
    {46, kTypeRows},           {54, kFiveStageRows},      {62, kFiveStageTimeRows},
    {70, kFiveStageSyncRows},  {78, kAdsfrRows},          {86, kAdsfrLeftTimeRows},
    {94, kAdsfrRightTimeRows}, {102, kAdsfrLeftSyncRows}, {110, kAdsfrRightSyncRows},
};
constexpr int kPlacementCount = static_cast<int>(std::size(kFamilies)) * kSlots;

struct PlacementList {
    Placement rows[kPlacementCount];
};

constexpr PlacementList MakePlacements()
{
    PlacementList out{};
    int n = 0;
    for (const Family& f : kFamilies)
        for (int i = 0; i < kSlots; ++i)
            out.rows[n++] = Placement{static_cast<int16_t>(f.firstFrame + i), f.rows, static_cast<int8_t>(i), 0,
                                      Section::Envelopes};
    return out;
}

constexpr PlacementList kEnvelopePlacements = MakePlacements();

} // namespace

std::span<const Placement> EnvelopePlacements()
{
    return kEnvelopePlacements.rows;
}

} // namespace qx::pages
