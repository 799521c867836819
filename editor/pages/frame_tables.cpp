// The numbered frames of the pages and the switch groups that choose which of them each parent
// shows, as tables: frames in the order the editor creates them, groups in the order it registers
// them. Families (generator slots, envelope slots, effect slots and types) are expanded from their
// rule here, at compile time.
#include <array>

#include "editor/pages/page_table.h"

namespace qx::pages {
namespace {

using S = Section;

constexpr int kFrameCount = 175;
constexpr int kGroupCount = 54;
constexpr int kEffectTypes = 12;
constexpr int kEnvelopeSlots = 8;

// Effect panel pictures in effect-type order.
constexpr int16_t kEffectPanel[kEffectTypes] = {250, 249, 248, 246, 244, 243, 253, 242, 247, 245, 251, 252};

struct FrameList {
    std::array<FrameRow, kFrameCount> rows{};
    int count = 0;
    constexpr void Add(int number, int parent, int x, int y, int bitmap, const char* name, Section section)
    {
        rows[static_cast<size_t>(count++)] = FrameRow{static_cast<int16_t>(number), static_cast<int16_t>(parent),
                                                      static_cast<int16_t>(x), static_cast<int16_t>(y),
                                                      static_cast<int16_t>(bitmap), name, section};
    }
};

constexpr FrameList MakeFrames()
{
    FrameList f;
    // Generator pairs and their upper slots (generators 1 and 3).
    f.Add(3, kMainPage, 55, 7, 209, "osc 01", S::Generators);
    f.Add(4, kMainPage, 55, 7, 210, "osc 23", S::Generators);
    f.Add(5, 3, 2, 38, 135, "osc analog 0", S::Generators);
    f.Add(7, 4, 2, 38, 135, "osc analog 2", S::Generators);
    f.Add(17, 3, 2, 38, 134, "osc digital 0", S::Generators);
    f.Add(19, 4, 2, 38, 134, "osc digital 2", S::Generators);
    f.Add(25, 3, 2, 38, 133, "osc noise 0", S::Generators);
    f.Add(27, 4, 2, 38, 133, "osc noise 2", S::Generators);
    f.Add(29, 3, 2, 38, 264, "osc input", S::Generators);
    f.Add(9, 3, 156, 7, 295, "empty TF 0", S::Generators);
    f.Add(11, 4, 156, 7, 295, "empty TF 2", S::Generators);
    f.Add(13, 3, 156, 7, 297, "osc analog TF 0", S::Generators);
    f.Add(15, 4, 156, 7, 297, "osc analog TF 2", S::Generators);
    f.Add(21, 3, 156, 7, 297, "osc digital TF 0", S::Generators);
    f.Add(23, 4, 156, 7, 297, "osc digital TF 2", S::Generators);
    f.Add(30, 3, 364, 76, 270, "osc RF 0", S::Generators);
    f.Add(32, 4, 364, 76, 270, "osc RF 2", S::Generators);
    f.Add(34, 3, 364, 76, 272, "empty RF 0", S::Generators);
    f.Add(36, 4, 364, 76, 272, "empty RF 2", S::Generators);
    // Lower slots (generators 2 and 4).
    f.Add(6, 3, 2, 158, 140, "osc analog 1", S::Generators);
    f.Add(8, 4, 2, 158, 140, "osc analog 3", S::Generators);
    f.Add(18, 3, 2, 158, 142, "osc digital 1", S::Generators);
    f.Add(20, 4, 2, 158, 142, "osc digital 3", S::Generators);
    f.Add(26, 3, 2, 158, 141, "osc noise 1", S::Generators);
    f.Add(28, 4, 2, 158, 141, "osc noise 3", S::Generators);
    f.Add(10, 3, 156, 127, 294, "", S::Generators);
    f.Add(12, 4, 156, 127, 294, "", S::Generators);
    f.Add(14, 3, 156, 127, 296, "", S::Generators);
    f.Add(16, 4, 156, 127, 296, "", S::Generators);
    f.Add(22, 3, 156, 127, 296, "", S::Generators);
    f.Add(24, 4, 156, 127, 296, "", S::Generators);
    f.Add(31, 3, 364, 196, 271, "", S::Generators);
    f.Add(33, 4, 364, 196, 271, "", S::Generators);
    f.Add(35, 3, 364, 196, 273, "", S::Generators);
    f.Add(37, 4, 364, 196, 273, "", S::Generators);
    // Filter model panels: filter 1 on the even frames, filter 2 on the odd ones.
    constexpr int16_t kFilter1[] = {138, 137, 139, 136};
    constexpr int16_t kFilter2[] = {146, 145, 143, 144};
    for (int m = 0; m < 4; ++m)
        f.Add(38 + 2 * m, kMainPage, 505, 46, kFilter1[m], "", S::Filters);
    for (int m = 0; m < 4; ++m)
        f.Add(39 + 2 * m, kMainPage, 505, 166, kFilter2[m], "", S::Filters);
    // Envelope slots, their two kinds and the kinds' time and sync rows: slot i's frames are the
    // family's first number plus i, in the first parent number plus i (the main page for slots).
    struct EnvelopeFamily {
        int first, firstParent, x, y, bitmap;
    };
    constexpr EnvelopeFamily kEnvelopeFrames[] = {
        {46, kMainPage, 56, 248, 211}, {54, 46, 1, 23, 148},  {62, 54, 24, 5, 286},   {70, 54, 24, 5, 286},
        {78, 46, 1, 23, 147},          {86, 78, 24, 5, 284},  {102, 78, 24, 5, 284}, {94, 78, 158, 5, 285},
        {110, 78, 158, 5, 285},
    };
    for (const EnvelopeFamily& e : kEnvelopeFrames)
        for (int i = 0; i < kEnvelopeSlots; ++i)
            f.Add(e.first + i, e.firstParent == kMainPage ? kMainPage : e.firstParent + i, e.x, e.y, e.bitmap, "",
                  S::Envelopes);
    // Modulation views: four LFOs, the matrix, the arpeggiator.
    for (int k = 0; k < 4; ++k)
        f.Add(118 + k, kMainPage, 465, 251, 150, "", S::Modulation);
    f.Add(122, kMainPage, 465, 251, 149, "", S::Modulation);
    f.Add(123, kMainPage, 465, 251, 151, "", S::Modulation);
    // Effect slots, then the type panels, type by type for each slot.
    for (int s = 0; s < 4; ++s)
        f.Add(124 + s, kMainPage, 55, 393, s < 3 ? 220 : 208, "", S::Effects);
    for (int s = 0; s < 4; ++s)
        for (int t = 0; t < kEffectTypes; ++t)
            f.Add(128 + 4 * t + s, 124 + s, 1, 25, kEffectPanel[t], "", S::Effects);
    // The layer panel and the compact strip that stands in for it.
    f.Add(kLayerPanel, kMainPage, 0, 505, 282, "", S::Layers);
    f.Add(kCompactStrip, kMainPage, 0, 505, 283, "", S::Layers);
    return f;
}

constexpr FrameList kFrames = MakeFrames();
static_assert(kFrames.count == kFrameCount, "frames 1..175, each once");

struct GroupList {
    std::array<SwitchGroupRow, kGroupCount> rows{};
    int count = 0;
    template <size_t N>
    constexpr void Add(int selector, int parent, const int (&frames)[N])
    {
        SwitchGroupRow& g = rows[static_cast<size_t>(count++)];
        g.selector = static_cast<int16_t>(selector);
        g.parent = static_cast<int16_t>(parent);
        for (size_t k = 0; k < N; ++k)
            g.frames[k] = static_cast<int16_t>(frames[k]);
    }
};

constexpr GroupList MakeGroups()
{
    GroupList g;
    g.Add(914, kMainPage, {3, 4});
    // Generator types: the panel, the option strip and the spread frame of each slot.
    g.Add(454, 3, {5, 17, 25, 29});
    g.Add(454, 3, {13, 21, 9, 9});
    g.Add(454, 3, {30, 34, 34});
    g.Add(459, 3, {6, 18, 26});
    g.Add(459, 3, {14, 22, 10});
    g.Add(459, 3, {31, 35});
    g.Add(464, 4, {7, 19, 27});
    g.Add(464, 4, {15, 23, 11});
    g.Add(464, 4, {32, 36});
    g.Add(469, 4, {8, 20, 28});
    g.Add(469, 4, {16, 24, 12});
    g.Add(469, 4, {33, 37});
    g.Add(474, kMainPage, {38, 40, 42, 44});
    g.Add(477, kMainPage, {39, 41, 43, 45});
    g.Add(916, kMainPage, {46, 47, 48, 49, 50, 51, 52, 53});
    for (int i = 0; i < kEnvelopeSlots; ++i)
        g.Add(481 + i, 46 + i, {78 + i, 54 + i});
    for (int i = 0; i < kEnvelopeSlots; ++i) {
        g.Add(606 + i, 78 + i, {86 + i, 102 + i});
        g.Add(606 + i, 78 + i, {94 + i, 110 + i});
        g.Add(598 + i, 54 + i, {62 + i, 70 + i});
    }
    g.Add(917, kMainPage, {118, 119, 120, 121, 122, 123});
    g.Add(918, kMainPage, {124, 125, 126, 127});
    for (int s = 0; s < 4; ++s) {
        int panels[kEffectTypes] = {};
        for (int t = 0; t < kEffectTypes; ++t)
            panels[t] = 128 + 4 * t + s;
        g.Add(489 + s, 124 + s, panels);
    }
    return g;
}

constexpr GroupList kGroups = MakeGroups();
static_assert(kGroups.count == kGroupCount, "the editor registers 54 groups");

} // namespace

int SwitchGroupRow::count() const
{
    int n = 0;
    while (n < kMaxFrames && frames[n] > 0)
        ++n;
    return n;
}

std::span<const FrameRow> Frames()
{
    return kFrames.rows;
}

const FrameRow* FindFrame(int frame)
{
    for (const FrameRow& row : kFrames.rows)
        if (row.number == frame)
            return &row;
    return nullptr;
}

std::span<const SwitchGroupRow> SwitchGroups()
{
    return kGroups.rows;
}

int BitmapOfFrame(int frame)
{
    if (frame == kMainPage)
        return kMainExpandedBitmap;
    if (frame == kBackPage)
        return kBackBitmap;
    const FrameRow* row = FindFrame(frame);
    return row ? row->bitmap : -1;
}

Section SectionOf(const Placement& placement)
{
    if (const FrameRow* row = FindFrame(placement.frame))
        return row->section;
    return placement.section;
}

} // namespace qx::pages
