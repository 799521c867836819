// The voice base and its modulation routing, and the control-rate modulator base.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // the counting operators below pair malloc and free themselves
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "framework/engine_services.h"
#include "framework/linear_segment.h"
#include "framework/modulator_base.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/voice_base.h"
#include "tests/support/fake_engine.h"

// --- Allocation counter -------------------------------------------------------------------------
// The one replacement of the global allocation functions in this test program: counts allocations
// while a test has switched counting on, so audio-path code can be shown to allocate nothing.
namespace {
// Off by default, so that the allocations of the test framework and of the other tests are not
// counted.
std::atomic<bool> gCountAllocations{false};
std::atomic<int> gAllocations{0};
} // namespace

// Replaces the allocator for the whole program, so it must not allocate anything itself. The
// counters are atomic because any thread may allocate, and relaxed order is enough since they
// guard no other data.
void* operator new(std::size_t size)
{
    if (gCountAllocations.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // give a valid pointer for size 0 too. Hence at least one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array is counted once and not
// twice.
void* operator new[](std::size_t size)
{
    return operator new(size);
}
// Reports failure by returning null. It does its own counting because the throwing form above
// would leave a noexcept function by an exception, which ends the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (gCountAllocations.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
// Each form of new takes its memory from malloc, so each form of delete has to be replaced to
// match it with free. Releases are not counted.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The size is not needed, because free knows the extent of the block.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// --- The routing table's holder: source slots in 4..27, destination slots in 30..53 ---------------
constexpr int32_t kFirstSource = 4;
// Row r keeps its source slot in parameter 4 + r and its destination slot in parameter 30 + r.
// With 24 rows that makes 4..27 and 30..53.
constexpr int32_t kFirstDestination = 30;
// A few parameters remain after the last destination at 53. The row-count test starts near this
// end to make rows run off the set.
constexpr int32_t kHolderParameters = 60;
// This is a destination slot number, not a parameter index, although 24 also lies among the source
// parameters.
constexpr int32_t kFirstDepth = 24;  // destinations 24..27 are the amounts of rows 0..3
constexpr int32_t kDepthCount = 4;

// The voice reads its routing from such a holder: for the layer of its note, each row is one
// source parameter and one destination parameter.
class RoutingHolder_c : public Part_c {
public:
    RoutingHolder_c()
    {
        // The parameters are defined only when the declaration succeeds, and FinishDeclaration
        // comes after the last definition.
        if (DeclareParameters(&set, 4, kHolderParameters)) {
            DefineVersionParameter();
            // Starts at 1 because the version parameter defined just above takes the first place.
            // The range -1..159 spans off (-1) and the destination slots 0..159.
            for (int32_t i = 1; i < kHolderParameters; ++i)
                GetParameter(0, i)->DefineNumeric("Route", "", 0.0f, -1, 159, 0, -1, 0);
            FinishDeclaration();
        }
    }
    int32_t GetModuleCode() const override { return 0x54455354; }  // 'TEST'

    // The values are clamped to -1..159, so a test that needs a slot outside that range has to
    // write it with SetRawValue afterwards.
    void SetRow(int32_t layer, int32_t row, int32_t source, int32_t destination)
    {
        GetParameter(layer, kFirstSource + row)->SetValueClamped(source);
        GetParameter(layer, kFirstDestination + row)->SetValueClamped(destination);
    }

private:
    ParaSet_c* set = nullptr;
};

// A module of the voice that records its note-on.
class RecordingModule_c : public Part_c {
public:
    RecordingModule_c()
    {
        DeclareParameters(&set, 4, 1);
    }
    // The legato flag arrives only here, since OnNoteOn has no argument for it; that is why both
    // methods are overridden. The base call then carries on with the usual note-on.
    void NoteOn(int32_t layer, Note_c n, bool stolen, bool legato) override
    {
        heardLegato = legato;
        Part_c::NoteOn(layer, n, stolen, legato);
    }
    void OnNoteOn(int32_t layer, Note_c n, bool stolen) override
    {
        ++noteOns;
        heard = n;
        heardStolen = stolen;
        Part_c::OnNoteOn(layer, n, stolen);
    }

    int noteOns = 0;
    Note_c heard;
    bool heardStolen = false;
    bool heardLegato = false;

private:
    ParaSet_c* set = nullptr;
};

// Slots of the test voice.
enum : int32_t {
    kSrcBlock = 5,        // block-rate, unipolar
    kSrcControl = 7,      // control-rate, unipolar
    kSrcBipolarBlock = 9, // block-rate, bipolar
    kSrcBipolarControl = 11,
    // A legal source slot (0..47) to which the voice registers no cell. The destination slot 100
    // further down is its counterpart within 0..159.
    kSrcUnregistered = 47,
    kDstMul = 40,         // live[0]
    kDstAdd = 41,         // live[1], additive
    kDstDeferred = 42,    // live[2], deferred
    kDstMul2 = 43,        // live[3]
    kDstUnregistered = 100,
};

// A voice laid out as the engine's: a live destination area with its base copy, and the amounts of
// rows 0..3 as additive destinations 24..27.
class TestVoice_c : public Tone_c {
public:
    static constexpr int32_t kLive = 8;

    // For a source the two flags are block-rate and bipolar; for a destination they are additive
    // and deferred. The tables keep the addresses of the cells, so a test changes a source by
    // writing to the member, without registering it again.
    explicit TestVoice_c(bool bipolar = false) : Tone_c(bipolar)
    {
        RegisterModSource(kSrcBlock, &blockSource, true, false);
        RegisterModSource(kSrcControl, &controlSource, false, false);
        RegisterModSource(kSrcBipolarBlock, &bipolarBlockSource, true, true);
        RegisterModSource(kSrcBipolarControl, &bipolarControlSource, false, true);
        RegisterModSource(0, &sources.keyBipolar, true, true);
        RegisterModDestination(kDstMul, &live[0], false, false);
        RegisterModDestination(kDstAdd, &live[1], true, false);
        RegisterModDestination(kDstDeferred, &live[2], false, true);
        RegisterModDestination(kDstMul2, &live[3], false, false);
        for (int32_t i = 0; i < kDepthCount; ++i)
            RegisterModDestination(kFirstDepth + i, GetModAmount(i), true, false);
    }

    void SetupFor(FakeEngine& engine, Part_c& holder)
    {
        // The sizes are in bytes. Only the first four amounts, 16 bytes, take part in the copying,
        // because those are the only amounts that rows can change here.
        Setup(&engine, &holder, 3, base, live, sizeof(live), kDepthCount * sizeof(float));
    }
    void Build(Part_c& holder, int32_t rows = 16)
    {
        BuildModulationLists(&holder, kFirstSource, kFirstDestination, kFirstDepth, rows, kDepthCount);
    }
    // The engine's block start: amounts and base values, then the block-rate rows.
    void BeginBlock(std::initializer_list<float> amounts, std::initializer_list<float> baseValues)
    {
        // Cells that are not listed keep their old content, so a test has to list each amount and
        // value it relies on.
        int32_t i = 0;
        for (float a : amounts)
            rowAmounts[i++] = a;
        i = 0;
        for (float v : baseValues)
            live[i++] = v;
        // Must come after both loops: it applies the block-rate rows to these values, and the
        // result is what each control tick starts from again.
        ApplyBlockModulation();
    }
    float* Amount(int32_t row) { return GetModAmount(row); }

    float blockSource = 0.0f;
    float controlSource = 0.0f;
    float bipolarBlockSource = 0.0f;
    float bipolarControlSource = 0.0f;
    float live[kLive] = {};
    float base[kLive] = {};
};

class VoiceRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setup goes first, because a note started without engine and holder binds no layer. The
        // note is on layer 1, which is why the tests write their rows to layer 1.
        voice.SetupFor(engine, holder);
        voice.StartNote(1, NoteC_c(60, 100, 0), false, false);
    }
    // Entry i of a list as (amount row, destination).
    void ExpectEntry(Tone_c::RoutingList_e list, int32_t i, const float* source, int32_t row, const float* destination)
    {
        // Compares addresses, not values: an entry must refer to exactly the registered cells and
        // to the amount of the row it came from.
        const Tone_c::RoutingList_s& l = voice.GetRoutingList(list);
        EXPECT_EQ(l.source[i], source) << "list " << list << " entry " << i;
        EXPECT_EQ(l.amount[i], voice.Amount(row)) << "list " << list << " entry " << i;
        EXPECT_EQ(l.destination[i], destination) << "list " << list << " entry " << i;
    }
    int32_t Length(Tone_c::RoutingList_e list) { return voice.GetRoutingListLength(list); }
    int32_t TotalEntries()
    {
        int32_t n = 0;
        // Runs over the deferred lists too, so a total of 0 or 1 rules out a stray entry anywhere.
        for (int32_t l = 0; l < Tone_c::kRoutingListCount; ++l)
            n += Length(static_cast<Tone_c::RoutingList_e>(l));
        return n;
    }

    FakeEngine engine;
    RoutingHolder_c holder;
    // Declared last and so destroyed first, while the engine and the holder it points to still
    // exist.
    TestVoice_c voice;
};

// --- Sources and destinations ----------------------------------------------------------------------

TEST_F(VoiceRoutingTest, UnregisteredSlotsReadOneAndWriteTheScratchCell)
{
    // The six registrations must all be refused: slots just outside 0..47 and 0..159, and null
    // cells inside the range. This cell must therefore not turn up in any list.
    float cell = 0.5f;
    voice.RegisterModSource(-1, &cell, true, false);
    voice.RegisterModSource(48, &cell, true, false);
    voice.RegisterModSource(20, nullptr, true, false);
    voice.RegisterModDestination(160, &cell, true, false);
    voice.RegisterModDestination(-1, &cell, true, false);
    voice.RegisterModDestination(60, nullptr, true, false);

    // A legal slot without a cell gives the scratch cell, so a row can write there without harm. A
    // slot outside the range gives null, and so does an amount outside rows 0..23.
    EXPECT_EQ(voice.GetModDestination(0, 60), voice.GetScratchDestination());
    EXPECT_EQ(voice.GetModDestination(7, kDstMul), &voice.live[0]);  // the row does not matter
    EXPECT_EQ(voice.GetModDestination(0, 160), nullptr);
    EXPECT_EQ(voice.GetModDestination(0, -1), nullptr);
    EXPECT_NE(voice.GetModAmount(23), nullptr);
    EXPECT_EQ(voice.GetModAmount(24), nullptr);
    EXPECT_EQ(voice.GetModAmount(-1), nullptr);

    holder.SetRow(1, 0, 20, kDstMul);                  // unregistered source: reads 1.0, not block-rate
    holder.SetRow(1, 1, kSrcBlock, kDstUnregistered);  // unregistered destination: the scratch cell
    voice.Build(holder);
    ExpectEntry(Tone_c::kControlMultiplicative, 0, voice.GetConstantSource(), 0, &voice.live[0]);
    ExpectEntry(Tone_c::kBlockMultiplicative, 0, &voice.blockSource, 1, voice.GetScratchDestination());
    EXPECT_FLOAT_EQ(*voice.GetConstantSource(), 1.0f);

    voice.blockSource = 1.0f;
    voice.BeginBlock({0.5f, 0.5f}, {2.0f, 3.0f, 4.0f, 5.0f});
    // Still the start value: the constant source does not count as block-rate, so row 0 waits for
    // the control tick.
    EXPECT_FLOAT_EQ(voice.live[0], 2.0f);
    voice.ApplyControlModulation();
    EXPECT_FLOAT_EQ(voice.live[0], 3.0f);  // 2 × (1 × 0.5 + 1)
    EXPECT_FLOAT_EQ(voice.live[1], 3.0f);  // the row into the scratch cell changed nothing audible
    EXPECT_FLOAT_EQ(voice.live[2], 4.0f);
    EXPECT_FLOAT_EQ(voice.live[3], 5.0f);
}

TEST_F(VoiceRoutingTest, OffAndOutOfRangeRowsAreNotFiled)
{
    // Of all the rows set here only row 3 may be filed. A row needs both a legal source and a
    // legal destination, and it must belong to the layer of the note.
    holder.SetRow(1, 0, -1, kDstMul);
    holder.SetRow(1, 1, kSrcBlock, -1);
    holder.SetRow(1, 2, 48, kDstMul);           // source slot outside 0..47
    holder.SetRow(1, 3, kSrcBlock, 159);        // a registered-range slot stays filed
    holder.SetRow(0, 4, kSrcBlock, kDstMul);    // another layer's row
    holder.SetRow(1, 5, kSrcBlock, kDstMul);
    // SetRow would have clamped this to 159, which is a legal slot, so the value is written raw.
    // The source of row 6 is treated the same way.
    holder.GetParameter(1, kFirstDestination + 5)->SetRawValue(160);  // beyond the destination slots
    holder.SetRow(1, 6, kSrcBlock, kDstMul);
    holder.GetParameter(1, kFirstSource + 6)->SetRawValue(-7);
    voice.Build(holder);
    // The rows not touched here count as well: left at their defaults, they must read as off.
    EXPECT_EQ(TotalEntries(), 1);
    ExpectEntry(Tone_c::kBlockMultiplicative, 0, &voice.blockSource, 3, voice.GetScratchDestination());
}

// Which list a single row lands in, by the flags of its source and destination and the voice's mode.
TEST(VoiceRouting, SingleRowGoesToTheListOfItsGroupAndKind)
{
    struct Case {
        bool bipolarMode;
        int32_t source;
        int32_t destination;
        Tone_c::RoutingList_e list;
    };
    // The table shows the order of the decisions. A deferred destination goes to a deferred list
    // whatever the rate of its source; next, an additive one to an additive list; a bipolar list
    // is used only when the source is bipolar and the voice is in bipolar mode; the rest are
    // multiplicative.
    const Case cases[] = {
        {false, kSrcBlock, kDstAdd, Tone_c::kBlockAdditive},
        {false, kSrcBlock, kDstMul, Tone_c::kBlockMultiplicative},
        {false, kSrcBipolarBlock, kDstMul, Tone_c::kBlockMultiplicative},  // bipolar source, mode off
        {true, kSrcBipolarBlock, kDstMul, Tone_c::kBlockBipolar},
        {true, kSrcBipolarBlock, kDstAdd, Tone_c::kBlockAdditive},  // additive wins over bipolar
        {true, kSrcBlock, kDstMul, Tone_c::kBlockMultiplicative},
        {false, kSrcControl, kDstAdd, Tone_c::kControlAdditive},
        {false, kSrcControl, kDstMul, Tone_c::kControlMultiplicative},
        {false, kSrcBipolarControl, kDstMul, Tone_c::kControlMultiplicative},
        {true, kSrcBipolarControl, kDstMul, Tone_c::kControlBipolar},
        {false, kSrcUnregistered, kDstMul, Tone_c::kControlMultiplicative},  // unregistered: not block-rate
        {false, kSrcBlock, kDstDeferred, Tone_c::kDeferredMultiplicative},
        {false, kSrcControl, kDstDeferred, Tone_c::kDeferredMultiplicative},
        {true, kSrcBipolarBlock, kDstDeferred, Tone_c::kDeferredBipolar},
        {false, kSrcBlock, kFirstDepth + 1, Tone_c::kBlockAdditive},
    };
    // Each case gets new objects, because the mode is fixed in the constructor and no row of an
    // earlier case may linger.
    for (const Case& c : cases) {
        FakeEngine engine;
        RoutingHolder_c holder;
        TestVoice_c voice(c.bipolarMode);
        voice.SetupFor(engine, holder);
        voice.StartNote(2, NoteC_c(60, 100, 0), false, false);
        // Row 5 has no depth slot of its own, so no other row can influence its rate. Its number
        // is checked below through the address of its amount.
        holder.SetRow(2, 5, c.source, c.destination);
        voice.Build(holder);
        for (int32_t l = 0; l < Tone_c::kRoutingListCount; ++l) {
            const auto list = static_cast<Tone_c::RoutingList_e>(l);
            EXPECT_EQ(voice.GetRoutingListLength(list), list == c.list ? 1 : 0)
                << "mode " << c.bipolarMode << " source " << c.source << " destination " << c.destination
                << " list " << l;
        }
        EXPECT_EQ(voice.GetRoutingList(c.list).amount[0], voice.Amount(5));
    }
}

// --- Order of the rows ------------------------------------------------------------------------------

TEST_F(VoiceRoutingTest, ControlRateDepthRowMakesItsTargetControlRateAndIsFiledFirst)
{
    holder.SetRow(1, 0, kSrcBlock, kDstMul);             // a block-rate source...
    holder.SetRow(1, 1, kSrcControl, kFirstDepth + 0);   // ...whose depth a control-rate row changes
    voice.Build(holder);
    // Row 0 reads a block-rate source, but its effect changes whenever its amount does, and that
    // now happens at each tick. Both rows have to leave the block lists.
    EXPECT_EQ(Length(Tone_c::kBlockAdditive) + Length(Tone_c::kBlockMultiplicative), 0);
    ExpectEntry(Tone_c::kControlAdditive, 0, &voice.controlSource, 1, voice.Amount(0));
    ExpectEntry(Tone_c::kControlMultiplicative, 0, &voice.blockSource, 0, &voice.live[0]);
    // The last but one argument is the nesting level, which is 0 for a question asked from
    // outside.
    EXPECT_FALSE(voice.IsBlockRateRow(&holder, 0, kFirstSource, kFirstDestination, 16, kFirstDepth, 0, kDepthCount));
    EXPECT_FALSE(voice.IsBlockRateRow(&holder, 1, kFirstSource, kFirstDestination, 16, kFirstDepth, 0, kDepthCount));

    // With a block-rate depth row both stay block-rate.
    holder.SetRow(1, 1, kSrcBlock, kFirstDepth + 0);
    // The lists are made from the parameters at the time of the call, so a changed row has no
    // effect until they are built again.
    voice.Build(holder);
    ExpectEntry(Tone_c::kBlockAdditive, 0, &voice.blockSource, 1, voice.Amount(0));
    ExpectEntry(Tone_c::kBlockMultiplicative, 0, &voice.blockSource, 0, &voice.live[0]);
    EXPECT_EQ(Length(Tone_c::kControlAdditive) + Length(Tone_c::kControlMultiplicative), 0);
}

TEST_F(VoiceRoutingTest, RowsAreFiledFromTheHighestLevelDownThenInRowOrder)
{
    // Row 3 changes row 0's depth, row 0 changes row 2's, row 2 drives a value: levels 2, 1, 0.
    // Rows 1 and 5 are plain rows of level 0.
    holder.SetRow(1, 1, kSrcControl, kDstAdd);
    holder.SetRow(1, 2, kSrcControl, kDstAdd);
    holder.SetRow(1, 0, kSrcControl, kFirstDepth + 2);
    holder.SetRow(1, 3, kSrcControl, kFirstDepth + 0);
    holder.SetRow(1, 5, kSrcControl, kDstAdd);
    // The rows were set in the order 1, 2, 0, 3, 5 and must be filed as 3, 0, 1, 2, 5. An amount
    // has to be finished before the row that reads it is applied, hence the higher levels first.
    voice.Build(holder);
    ASSERT_EQ(Length(Tone_c::kControlAdditive), 5);
    ExpectEntry(Tone_c::kControlAdditive, 0, &voice.controlSource, 3, voice.Amount(0));
    ExpectEntry(Tone_c::kControlAdditive, 1, &voice.controlSource, 0, voice.Amount(2));
    ExpectEntry(Tone_c::kControlAdditive, 2, &voice.controlSource, 1, &voice.live[1]);
    ExpectEntry(Tone_c::kControlAdditive, 3, &voice.controlSource, 2, &voice.live[1]);
    ExpectEntry(Tone_c::kControlAdditive, 4, &voice.controlSource, 5, &voice.live[1]);
}

TEST_F(VoiceRoutingTest, RowsChangingEachOthersDepthStopAtTheLevelCap)
{
    // Rows 0 and 1 change each other's amount, so following the chain would go round without end.
    // Row 2 is an ordinary row for comparison.
    holder.SetRow(1, 0, kSrcBlock, kFirstDepth + 1);
    holder.SetRow(1, 1, kSrcBlock, kFirstDepth + 0);
    holder.SetRow(1, 2, kSrcBlock, kDstAdd);
    voice.Build(holder);
    // Both loop rows sit at the cap (depth count + 1), so they come first, in row order.
    ASSERT_EQ(Length(Tone_c::kBlockAdditive), 3);
    ExpectEntry(Tone_c::kBlockAdditive, 0, &voice.blockSource, 0, voice.Amount(1));
    ExpectEntry(Tone_c::kBlockAdditive, 1, &voice.blockSource, 1, voice.Amount(0));
    ExpectEntry(Tone_c::kBlockAdditive, 2, &voice.blockSource, 2, &voice.live[1]);
    // The block-rate test bottoms out at its nesting limit instead of looping.
    EXPECT_TRUE(voice.IsBlockRateRow(&holder, 0, kFirstSource, kFirstDestination, 16, kFirstDepth, 0, kDepthCount));
    // A start at nesting level 7, already above the depth count of 4, must also give an answer at
    // once.
    EXPECT_TRUE(voice.IsBlockRateRow(&holder, 1, kFirstSource, kFirstDestination, 16, kFirstDepth, 7, kDepthCount));

    // One control-rate member makes the whole loop control-rate.
    holder.SetRow(1, 1, kSrcControl, kFirstDepth + 0);
    voice.Build(holder);
    // Row 0 still has a block-rate source, but its amount now comes from row 1. The plain row 2 is
    // the one that stays in the block list.
    EXPECT_EQ(Length(Tone_c::kControlAdditive), 2);
    EXPECT_EQ(Length(Tone_c::kBlockAdditive), 1);
}

TEST_F(VoiceRoutingTest, EveryDepthRowOfTheFourMayChangeEveryOtherWithoutBlowingUp)
{
    // 24 rows, all aimed at the depth slots: the worst case for the nested block-rate test.
    for (int32_t j = 0; j < 24; ++j)
        holder.SetRow(1, j, kSrcBlock, kFirstDepth + j % kDepthCount);
    // Row j aims at depth slot 24 + j % 4, so six rows change each of the four amounts, and rows 0
    // to 3 even change their own.
    voice.Build(holder, 24);
    EXPECT_EQ(Length(Tone_c::kBlockAdditive), 24);
    // A null source marks the end of a list. With all 24 rows in one list the mark sits at index
    // 24, so a list needs room for 25 entries.
    EXPECT_EQ(voice.GetRoutingList(Tone_c::kBlockAdditive).source[24], nullptr);
}

TEST_F(VoiceRoutingTest, RowCountIsCappedAtTheRowAmounts)
{
    // 26 rows are the most that fit: row 25 has its source in parameter 29, and the next one would
    // run into the destinations at 30.
    for (int32_t j = 0; j < 26; ++j)
        holder.SetRow(1, j, kSrcControl, kDstAdd);
    voice.Build(holder, 40);  // more rows than the voice has amounts
    EXPECT_EQ(Length(Tone_c::kControlAdditive), 24);
    EXPECT_EQ(voice.GetRoutingList(Tone_c::kControlAdditive).source[24], nullptr);
    EXPECT_EQ(voice.GetRoutingList(Tone_c::kControlAdditive).amount[23], voice.Amount(23));

    // Routing parameters beyond the holder's set read as off rows.
    RoutingHolder_c small;
    // The sources start at parameter 58, so from row 2 on they lie past the end of the set. The
    // total of 0 also shows that this call replaced the 24 entries built before.
    voice.BuildModulationLists(&small, kHolderParameters - 2, kFirstDestination, kFirstDepth, 24, kDepthCount);
    EXPECT_EQ(TotalEntries(), 0);
}

TEST_F(VoiceRoutingTest, RebuildingReplacesTheListsAndAMissingRowKeepsThem)
{
    holder.SetRow(1, 0, kSrcControl, kDstAdd);
    holder.SetRow(1, 1, kSrcControl, kDstAdd);
    voice.Build(holder);
    ASSERT_EQ(Length(Tone_c::kControlAdditive), 2);

    holder.SetRow(1, 1, -1, kDstAdd);
    voice.Build(holder);
    EXPECT_EQ(Length(Tone_c::kControlAdditive), 1);
    // The end mark has moved up, so the second entry of the earlier build is out of reach.
    EXPECT_EQ(voice.GetRoutingList(Tone_c::kControlAdditive).source[1], nullptr);

    // Without a usable holder the call returns before it touches the lists, so the voice keeps its
    // last valid routing, here the one entry.
    voice.BuildModulationLists(nullptr, kFirstSource, kFirstDestination, kFirstDepth, 16, kDepthCount);
    EXPECT_EQ(Length(Tone_c::kControlAdditive), 1);
    Part_c noSet;  // a holder without a parameter set has no row for the layer
    voice.BuildModulationLists(&noSet, kFirstSource, kFirstDestination, kFirstDepth, 16, kDepthCount);
    EXPECT_EQ(Length(Tone_c::kControlAdditive), 1);
}

// --- Applying -------------------------------------------------------------------------------------

TEST(VoiceRouting, RowKindsScaleOrOffsetTheirDestination)
{
    struct Case {
        int32_t source;      // which registered source
        int32_t destination;
        float sourceValue;
        float amount;
        float expected;      // from a base value of 2
    };
    // The bipolar mode is on for all cases, yet a unipolar source keeps the plain rule. The second
    // case adds -0.5 × 2 to the base of 2 and gives 1. For a bipolar source the sign of the amount
    // picks the formula.
    const Case cases[] = {
        {kSrcBlock, kDstAdd, 1.0f, 0.5f, 2.5f},
        {kSrcBlock, kDstAdd, -0.5f, 2.0f, 1.0f},
        {kSrcBlock, kDstMul, 1.0f, 0.5f, 3.0f},             // × 1.5
        {kSrcBlock, kDstMul, 1.0f, -1.0f, 0.0f},            // × 0
        {kSrcBipolarBlock, kDstMul, 0.0f, 0.5f, 1.0f},      // bipolar: × (1 − (1 − 0) × 0.5)
        {kSrcBipolarBlock, kDstMul, 1.0f, 0.5f, 2.0f},      // a source at 1 leaves it
        {kSrcBipolarBlock, kDstMul, 1.0f, -0.5f, 1.0f},     // negative amount: × (1 × −0.5 + 1)
        {kSrcBipolarBlock, kDstMul, 0.0f, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        FakeEngine engine;
        RoutingHolder_c holder;
        TestVoice_c voice(true);
        voice.SetupFor(engine, holder);
        voice.StartNote(0, NoteC_c(60, 100, 0), false, false);
        holder.SetRow(0, 0, c.source, c.destination);
        voice.Build(holder);
        // Both cells get the value, so the source slot of the case alone decides which one is
        // read.
        voice.blockSource = c.sourceValue;
        voice.bipolarBlockSource = c.sourceValue;
        // The additive slot is tied to live[1] and the multiplicative one to live[0]. Only the
        // cell under test starts at 2.
        const int32_t slot = c.destination == kDstAdd ? 1 : 0;
        float baseValues[2] = {0.0f, 0.0f};
        baseValues[slot] = 2.0f;
        voice.BeginBlock({c.amount}, {baseValues[0], baseValues[1]});
        EXPECT_FLOAT_EQ(voice.live[slot], c.expected)
            << "source " << c.source << " value " << c.sourceValue << " amount " << c.amount;
    }
}

TEST_F(VoiceRoutingTest, BipolarListStaysIdleWithTheModeOff)
{
    // Mode off: the bipolar source is filed as a plain multiplicative row.
    holder.SetRow(1, 0, kSrcBipolarBlock, kDstMul);
    voice.Build(holder);
    // At 0 the two formulas differ clearly: the plain rule leaves the 2 alone, while the bipolar
    // one would halve it to 1.
    voice.bipolarBlockSource = 0.0f;
    voice.BeginBlock({0.5f}, {2.0f});
    EXPECT_FLOAT_EQ(voice.live[0], 2.0f);  // × (0 × 0.5 + 1), not × 0.5
}

TEST_F(VoiceRoutingTest, ControlRowsActOnTheBlockResultAtEveryTickWithoutAccumulating)
{
    holder.SetRow(1, 0, kSrcBlock, kDstMul);     // block: × (s × a + 1)
    holder.SetRow(1, 1, kSrcControl, kDstAdd);   // control: + s × a
    holder.SetRow(1, 2, kSrcBlock, kDstAdd);     // block: + s × a
    voice.Build(holder);
    voice.blockSource = 1.0f;
    voice.controlSource = 0.25f;
    // At block rate live[0] becomes 3 × (1 × 1 + 1) = 6 and live[1] becomes 10 + 1 × 1 = 11. The
    // control row with its amount of 2 has to wait for the ticks.
    voice.BeginBlock({1.0f, 2.0f, 1.0f}, {3.0f, 10.0f});
    EXPECT_FLOAT_EQ(voice.live[0], 6.0f);
    EXPECT_FLOAT_EQ(voice.live[1], 11.0f);  // block rows only

    // The value 0.5 comes twice on purpose: both ticks must give 12. If a tick built on the one
    // before it, the second would give 13.
    for (float s : {0.25f, 0.5f, 0.5f, -1.0f}) {
        voice.controlSource = s;
        voice.blockSource = 100.0f;  // a block-rate source is not read again until the next block
        voice.ApplyControlModulation();
        EXPECT_FLOAT_EQ(voice.live[0], 6.0f);
        EXPECT_FLOAT_EQ(voice.live[1], 11.0f + 2.0f * s) << "source " << s;
    }
}

TEST_F(VoiceRoutingTest, ControlDepthRowsChangeTheAmountAnewAtEveryTick)
{
    holder.SetRow(1, 0, kSrcBlock, kDstAdd);              // made control-rate by row 1
    holder.SetRow(1, 1, kSrcControl, kFirstDepth + 0);    // + s × a on row 0's amount
    voice.Build(holder);
    voice.blockSource = 1.0f;
    // Row 0 has the amount 1, and row 1 adds to it with an amount of 0.5. Both are control-rate,
    // so the block step leaves live[1] at 0.
    voice.BeginBlock({1.0f, 0.5f}, {0.0f, 0.0f});
    EXPECT_FLOAT_EQ(voice.live[1], 0.0f);  // nothing at block rate

    // Each tick begins from the stored amount of 1: a source of 2 makes it 1 + 0.5 × 2 = 2, a
    // repeated 1 gives 1.5 both times, and 0 brings back 1.
    for (float s : {1.0f, 1.0f, 2.0f, 0.0f}) {
        voice.controlSource = s;
        voice.ApplyControlModulation();
        EXPECT_FLOAT_EQ(*voice.Amount(0), 1.0f + 0.5f * s);
        EXPECT_FLOAT_EQ(voice.live[1], 1.0f + 0.5f * s) << "source " << s;
    }
}

TEST_F(VoiceRoutingTest, DeferredRowsAreAppliedByNeitherStep)
{
    holder.SetRow(1, 0, kSrcBlock, kDstDeferred);
    holder.SetRow(1, 1, kSrcControl, kDstDeferred);
    voice.Build(holder);
    // Both rows are filed, whatever their rate, but in a list of their own that the two steps pass
    // over. Applied, each would have doubled the 5 in live[2].
    EXPECT_EQ(Length(Tone_c::kDeferredMultiplicative), 2);
    voice.blockSource = 1.0f;
    voice.controlSource = 1.0f;
    voice.BeginBlock({1.0f, 1.0f}, {0.0f, 0.0f, 5.0f});
    voice.ApplyControlModulation();
    EXPECT_FLOAT_EQ(voice.live[2], 5.0f);
}

// --- Setup --------------------------------------------------------------------------------------

TEST(VoiceSetup, IncompleteOrNegativeSetupsAreIgnored)
{
    FakeEngine engine;
    RoutingHolder_c holder;
    float areas[2][4] = {};
    struct Case {
        bool engine;
        bool holder;
        float* base;
        float* live;
        int32_t liveBytes;
        int32_t amountBytes;
        bool taken;
    };
    // A live area needs both pointers or neither, and with neither the size is 0. A missing engine
    // or holder, half an area or a negative size makes the whole call void.
    const Case cases[] = {
        {true, true, areas[0], areas[1], 16, 16, true},
        {true, true, nullptr, nullptr, 0, 16, true},  // no live area at all is fine
        {false, true, areas[0], areas[1], 16, 16, false},
        {true, false, areas[0], areas[1], 16, 16, false},
        {true, true, nullptr, areas[1], 16, 16, false},
        {true, true, areas[0], nullptr, 16, 16, false},
        {true, true, areas[0], areas[1], -4, 16, false},
        {true, true, areas[0], areas[1], 16, -4, false},
    };
    for (const Case& c : cases) {
        TestVoice_c voice;
        voice.Setup(c.engine ? &engine : nullptr, c.holder ? &holder : nullptr, 9, c.base, c.live,
                    c.liveBytes, c.amountBytes);
        // A refused setup leaves the voice as it was built: no owner, no holder and the index -1.
        EXPECT_EQ(voice.GetOwner() != nullptr, c.taken);
        EXPECT_EQ(voice.GetVoiceIndex(), c.taken ? 9 : -1);
        EXPECT_EQ(voice.GetHolder(), c.taken ? &holder : nullptr);
        voice.ApplyBlockModulation();  // never touches a missing area
        voice.ApplyControlModulation();
    }
}

TEST(VoiceSetup, AmountCopiesStayInsideTheRowAmounts)
{
    FakeEngine engine;
    RoutingHolder_c holder;
    TestVoice_c voice;
    // The amount size of 4096 bytes is far more than the 24 floats (96 bytes) that exist, so it
    // has to be cut down to them.
    voice.Setup(&engine, &holder, 0, voice.base, voice.live, sizeof(voice.live), 4096);
    for (int32_t i = 0; i < 24; ++i)
        *voice.GetModAmount(i) = static_cast<float>(i);
    // The block step saves the amounts and the control step brings them back, so the -1 written in
    // between must disappear. All 24 rows are checked, because the large size covers them all.
    voice.ApplyBlockModulation();
    for (int32_t i = 0; i < 24; ++i)
        *voice.GetModAmount(i) = -1.0f;
    voice.ApplyControlModulation();
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ(*voice.GetModAmount(i), static_cast<float>(i));
}

// --- Note start --------------------------------------------------------------------------------------

class VoiceNoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        voice.AddChild(0, &module);
        voice.AddChild(1, &disabledModule);
        // The second module stays a child but is disabled; it shows that a note start reaches only
        // the enabled ones.
        disabledModule.Disable();
        voice.SetupFor(engine, holder);
    }
    FakeEngine engine;
    RoutingHolder_c holder;
    TestVoice_c voice;
    RecordingModule_c module;
    RecordingModule_c disabledModule;
};

TEST_F(VoiceNoteTest, KeySourcesFollowTheKey)
{
    struct Case {
        int32_t key;
        float bipolar;
        float signedSquare;
        float follow;
    };
    // The numbers fit b = 2 × key / 127 - 1, the square 2 × b × |b| held to -1..1, and the follow
    // value (key - 60) / 48. Key 72 gives b = 0.1339, 2 × 0.01792 = 0.0358 and 12 / 48 = 0.25.
    const Case cases[] = {
        {127, 1.0f, 1.0f, 1.3958334f},
        {0, -1.0f, -1.0f, -1.25f},
        {60, -0.05511811f, -0.006076012f, 0.0f},
        {72, 0.13385827f, 0.035836072f, 0.25f},
        {96, 0.51181102f, 0.52390105f, 0.75f},
        {140, 1.2047244f, 1.0f, 1.6666667f},  // an out-of-range key clamps only the square
    };
    for (const Case& c : cases) {
        voice.StartNote(0, NoteC_c(c.key, 100, 0), false, false);
        const Tone_c::VoiceSources_s& s = voice.GetSources();
        EXPECT_NEAR(s.keyBipolar, c.bipolar, 1e-6) << "key " << c.key;
        EXPECT_NEAR(s.keySignedSquare, c.signedSquare, 1e-6) << "key " << c.key;
        EXPECT_NEAR(s.keyFollow, c.follow, 1e-6) << "key " << c.key;
    }
}

TEST_F(VoiceNoteTest, VelocitySourcesFollowTheCurveSetting)
{
    struct Case {
        float curve;
        int32_t velocity;
        float unipolar;
    };
    // Curve 0 is velocity / 127, curve 1 is e^(-(127 - velocity) × 0.05), and values between them
    // mix the two. The last case is 0.5 × 0.3679 + 0.5 × 0.8425 = 0.6052. With curve 1 a velocity
    // of 0 stays slightly above 0.
    const Case cases[] = {
        {0.0f, 127, 1.0f},
        {0.0f, 0, 0.0f},
        {0.0f, 64, 64.0f / 127.0f},
        {1.0f, 127, 1.0f},
        {1.0f, 107, 0.36787944f},          // e^(−20 × 0.05)
        {1.0f, 0, 0.0017467471f},          // e^(−6.35)
        {0.5f, 107, 0.5f * 0.36787944f + 0.5f * 107.0f / 127.0f},
    };
    for (const Case& c : cases) {
        engine.velocityCurve = c.curve;
        voice.StartNote(0, NoteC_c(60, c.velocity, 0), false, false);
        EXPECT_NEAR(voice.GetSources().velocityUnipolar, c.unipolar, 1e-6) << c.curve << " " << c.velocity;
        // The bipolar value doubles the unipolar one and any error in it, hence the doubled
        // tolerance.
        EXPECT_NEAR(voice.GetSources().velocityBipolar, 2.0f * c.unipolar - 1.0f, 2e-6);
    }
}

TEST_F(VoiceNoteTest, StartBindsTheLayerAndStartsTheEnabledModulesWithAClampedNote)
{
    engine.layers[2].channelPressure = 0.4f;
    engine.layers[2].notePolarity = -1.0f;
    // Left over from before the note: the start must clear it, so the total below is the channel's
    // 0.4 alone.
    voice.SetPolyPressure(0.9f);
    voice.StartNote(2, NoteC_c(130, 200, 5), true, true);

    EXPECT_EQ(voice.GetLayerIndex(), 2);
    EXPECT_EQ(voice.GetLayer(), engine.GetLayerObject(2));
    EXPECT_EQ(voice.GetHolderRow(), holder.GetParameterRow(2));
    EXPECT_EQ(voice.GetNote().key, 130);  // the voice keeps the note as given
    EXPECT_EQ(voice.GetNote().velocity, 200);
    EXPECT_EQ(voice.GetNote().channel, 5);
    EXPECT_EQ(voice.GetTickCounter(), 0);
    EXPECT_FLOAT_EQ(voice.GetNotePolarity(), -1.0f);

    const Tone_c::VoiceSources_s& s = voice.GetSources();
    EXPECT_FLOAT_EQ(s.channelPressure, 0.4f);
    EXPECT_FLOAT_EQ(s.polyPressure, 0.0f);
    EXPECT_FLOAT_EQ(s.totalPressure, 0.4f);
    // The smoothed pressure begins at the total instead of gliding up from an old value.
    EXPECT_FLOAT_EQ(s.smoothedPressure, 0.4f);

    EXPECT_EQ(module.noteOns, 1);
    // Key 130 and velocity 200 lie beyond 127. The voice keeps them unchanged, as checked above,
    // but its modules receive both clamped to 127.
    EXPECT_EQ(module.heard.key, 127);
    EXPECT_EQ(module.heard.velocity, 127);
    EXPECT_TRUE(module.heardStolen);
    EXPECT_TRUE(module.heardLegato);
    EXPECT_EQ(module.GetCurrentSetIndex(), 2);
    EXPECT_EQ(disabledModule.noteOns, 0);
}

TEST_F(VoiceNoteTest, PitchBendRangesComeFromTheLayerSettingsAndTheTuning)
{
    struct Case {
        float up;
        float down;
        float semitonesPerStep;
        float expectUp;
        float expectDown;
    };
    // 0.02083333 is 1/48, and the range is steps × semitones per step / 48. A range of 24 steps at
    // 0.5 semitones gives 12 / 48. A down value of -1 copies the up range, while 0 really means no
    // bend down.
    const Case cases[] = {
        {2.0f, -1.0f, 1.0f, 2.0f * 0.02083333f, 2.0f * 0.02083333f},  // "link": down = up
        {2.0f, 0.0f, 1.0f, 2.0f * 0.02083333f, 0.0f},
        {12.0f, 5.0f, 1.0f, 12.0f * 0.02083333f, 5.0f * 0.02083333f},
        {24.0f, -1.0f, 0.5f, 12.0f * 0.02083333f, 12.0f * 0.02083333f},
        {0.0f, 7.0f, 2.0f, 0.0f, 14.0f * 0.02083333f},
    };
    for (const Case& c : cases) {
        // The settings are written before StartNote, because the voice takes its ranges over at
        // the note start.
        engine.pitchBendUp[3] = c.up;
        engine.pitchBendDown[3] = c.down;
        engine.semitonesPerStep = c.semitonesPerStep;
        voice.StartNote(3, NoteC_c(60, 100, 0), false, false);
        EXPECT_FLOAT_EQ(voice.GetPitchBendUp(), c.expectUp);
        EXPECT_FLOAT_EQ(voice.GetPitchBendDown(), c.expectDown);
    }
}

TEST(VoiceNote, WithoutAnEngineOnlyTheNoteIsKept)
{
    RecordingModule_c module;
    TestVoice_c voice;
    voice.AddChild(0, &module);
    EXPECT_FLOAT_EQ(voice.GetVoiceLevel(), 1.0f);
    EXPECT_FLOAT_EQ(voice.GetPitchBendUp(), -1.0f);
    // No Setup came before, so the start keeps the layer index and the note and goes no further.
    // The sources stay at their initial values: key 72 would otherwise give 0.134 instead of -1.
    voice.StartNote(1, NoteC_c(72, 90, 2), false, false);
    EXPECT_EQ(voice.GetLayerIndex(), 1);
    EXPECT_EQ(voice.GetNote().key, 72);
    EXPECT_EQ(voice.GetLayer(), nullptr);
    EXPECT_EQ(module.noteOns, 0);
    EXPECT_FLOAT_EQ(voice.GetSources().keyBipolar, -1.0f);
    EXPECT_FLOAT_EQ(voice.GetSources().velocityUnipolar, 0.0f);
    EXPECT_FLOAT_EQ(voice.GetPitchBendUp(), -1.0f);
    EXPECT_TRUE(voice.Render(64));
    voice.ControlTick();  // no layer to step
    EXPECT_EQ(voice.GetTickCounter(), 8);
}

// --- Pressure and the control tick ---------------------------------------------------------------

TEST(VoicePressure, SmoothingCoefficientFollowsTheSampleRate)
{
    struct Case {
        float rate;
        float coefficient;
    };
    // The coefficient is 1400 / rate, held to 0.0025..0.25. A rate of 1000 gives 1.4 and is cut to
    // 0.25; 1000000 gives 0.0014 and is raised to 0.0025. The odd rates must end up inside the
    // same limits.
    const Case cases[] = {
        {44100.0f, 1400.0f / 44100.0f}, {1000.0f, 0.25f}, {1000000.0f, 0.0025f},
        {0.0f, 0.25f}, {-48000.0f, 0.0025f}, {NAN, 0.25f},
    };
    for (const Case& c : cases) {
        TestVoice_c voice;
        EXPECT_FLOAT_EQ(voice.GetPressureSmoothing(), 0.0025f);
        voice.SetSampleRate(c.rate);
        EXPECT_FLOAT_EQ(voice.GetPressureSmoothing(), c.coefficient) << c.rate;
    }
    TestVoice_c voice;
    voice.SetSampleRate(44100.0f);
    EXPECT_NEAR(voice.GetPressureSmoothing(), 0.0317, 1e-4);
    EXPECT_FLOAT_EQ(voice.GetSampleRate(), 44100.0f);
}

TEST(VoicePressure, TotalIsPolyPlusChannel)
{
    TestVoice_c voice;
    voice.SetPolyPressure(0.25f);
    voice.SetChannelPressure(0.5f);
    // The setters bring the total up to date at once, without an engine or a note: 0.25 + 0.5.
    EXPECT_FLOAT_EQ(voice.GetSources().totalPressure, 0.75f);
    voice.SetPolyPressure(0.0f);
    EXPECT_FLOAT_EQ(voice.GetSources().totalPressure, 0.5f);
    EXPECT_FLOAT_EQ(voice.GetSources().smoothedPressure, 0.0f);  // moves only at the ticks
}

TEST_F(VoiceRoutingTest, SmoothedPressureAndControllerStepsMoveEvery64Samples)
{
    voice.SetSampleRate(44100.0f);
    engine.layers[1].channelPressure = 0.5f;
    // The note is started again, because the one from SetUp began before the layer had its
    // pressure of 0.5.
    voice.StartNote(1, NoteC_c(60, 100, 0), false, false);
    voice.SetPolyPressure(0.3f);
    const float k = voice.GetPressureSmoothing();
    float expected = 0.5f;
    FakeLayer_s& layer = engine.layers[1];
    // Set to 0 only after the note start, so that just the steps made by the ticks below are
    // counted.
    layer.controllerSteps = 0;
    for (int32_t tick = 0; tick < 24; ++tick) {
        // A tick is 8 samples, so each eighth one starts a new stretch of 64. The first moves the
        // value from 0.5 towards the total of 0.8: 0.9683 × 0.5 + 0.0317 × 0.8 = 0.5095. The
        // layer's controllers step at the end of the stretch instead, after ticks 7, 15 and 23.
        if (tick % 8 == 0)
            expected = (1.0f - k) * expected + k * 0.8f;
        voice.ApplyControlModulation();
        EXPECT_FLOAT_EQ(voice.GetSources().smoothedPressure, expected) << "tick " << tick;
        EXPECT_EQ(voice.GetTickCounter(), (tick + 1) * 8);
        EXPECT_EQ(layer.controllerSteps, (tick + 1) / 8) << "tick " << tick;
    }
}

// Ticks start at samples 0, 8, 16 ... of every block, whatever the length of the block before.
TEST_F(VoiceRoutingTest, EveryBlockStartsANewTickAtItsFirstSample)
{
    holder.SetRow(1, 0, kSrcControl, kDstAdd);
    voice.Build(holder);
    FakeLayer_s& layer = engine.layers[1];
    layer.controllerSteps = 0;
    int32_t counter = 0;
    // The lengths include a whole block, single ticks, broken ends and an empty block. 13 frames
    // make two ticks, of 8 and 5 samples; 0 frames make none.
    for (int32_t frames : {13, 3, 256, 1, 0, 64, 100, 7}) {
        std::vector<int32_t> firsts, lengths;
        std::vector<float> values;
        voice.BeginBlock({1.0f}, {0.0f, 0.0f});
        voice.controlSource = 0.0f;
        const int32_t ticks = voice.RunControlTicks(frames, nullptr, 0, [&](int32_t t, int32_t first, int32_t n) {
            EXPECT_EQ(t, static_cast<int32_t>(firsts.size()));
            firsts.push_back(first);
            lengths.push_back(n);
            // The control rows have been applied before the callback runs, so live[1] already
            // belongs to this tick. Tick t sees the source after t increments, which is the value
            // t expected below.
            values.push_back(voice.live[1]);
            voice.controlSource += 1.0f;  // the next tick reads a new source value
        });
        // An assertion and not an expectation, because the loop below uses this count to index the
        // vectors.
        ASSERT_EQ(ticks, (frames + 7) / 8) << frames;
        int32_t covered = 0;
        for (int32_t t = 0; t < ticks; ++t) {
            EXPECT_EQ(firsts[t], 8 * t) << "block of " << frames;
            EXPECT_EQ(lengths[t], std::min(8, frames - 8 * t)) << "block of " << frames;
            EXPECT_FLOAT_EQ(values[t], static_cast<float>(t)) << "block of " << frames;
            covered += lengths[t];
        }
        EXPECT_EQ(covered, frames);
        // A short last tick counts as a full 8 samples, so 13 frames move the counter by 16. The
        // controller steps follow this counter and not the frames played: 58 ticks make 464, hence
        // 7 steps.
        counter += 8 * ticks;
        EXPECT_EQ(voice.GetTickCounter(), counter);
    }
    EXPECT_EQ(layer.controllerSteps, counter / 64);
    EXPECT_EQ(Tone_c::GetControlTickCount(-5), 0);
}

// --- Modulators and their segments ----------------------------------------------------------------

// A modulator that hands over a scripted run of segments: the first at note-on, the rest whenever
// the voice reports the current one used up.
class ScriptedModulator_c : public Modulator_c {
public:
    ScriptedModulator_c()
    {
        DeclareParameters(&set, 4, 1);
    }
    void OnNoteOn(int32_t layer, Note_c n, bool stolen) override
    {
        Part_c::OnNoteOn(layer, n, stolen);
        // Each note plays the script from its beginning, and its first segment is in the cells
        // before the first tick.
        next = 0;
        NextSegment();
    }
    void NextSegment() override
    {
        // Counted before the check, so a test also sees the calls that found nothing to hand over.
        ++handOvers;
        // The three pointers may be used only once they are bound. When the script has run out,
        // the cells keep their last content.
        if (!segmentBound || next >= static_cast<int32_t>(script.size()))
            return;
        *segmentValue = script[next].value;
        *segmentStep = script[next].step;
        *segmentTicks = script[next].ticksLeft;
        ++next;
    }
    std::vector<LinearSegment_s> script;
    int32_t next = 0;
    int handOvers = 0;

private:
    ParaSet_c* set = nullptr;
};

TEST(VoiceModulator, RunsAtAnEighthOfTheSampleRateAndBindsOnlyCompleteCells)
{
    ScriptedModulator_c m;
    EXPECT_TRUE(m.IsEnded());
    EXPECT_EQ(m.GetStage(), 0);
    EXPECT_FLOAT_EQ(m.GetKeyFactor(), 1.0f);
    EXPECT_FLOAT_EQ(m.GetVelocityScale(), 1.0f);
    EXPECT_FLOAT_EQ(m.GetRateModulation(), 0.0f);
    m.SetSampleRate(44100.0f);
    // The modulator works in ticks of 8 samples, so it stores 44100 / 8.
    EXPECT_FLOAT_EQ(m.GetSampleRate(), 5512.5f);

    // The start values are not zero, so the refused binding, which lacks the step cell, can be
    // told from the complete one, which resets the cells.
    LinearSegment_s cells{0.7f, 0.1f, 5};
    m.BindSegmentOutput(&cells.value, nullptr, &cells.ticksLeft);
    EXPECT_FALSE(m.IsSegmentBound());
    EXPECT_FLOAT_EQ(cells.value, 0.7f);
    m.FadeOut();  // unbound: nothing to fade
    EXPECT_EQ(m.GetStage(), 0);

    m.BindSegmentOutput(&cells.value, &cells.step, &cells.ticksLeft);
    EXPECT_TRUE(m.IsSegmentBound());
    EXPECT_FLOAT_EQ(cells.value, 0.0f);
    EXPECT_FLOAT_EQ(cells.step, 0.0f);
    // A newly bound segment is on hold, so it is not counted down until the modulator supplies a
    // real one.
    EXPECT_EQ(cells.ticksLeft, kSegmentHold);
    EXPECT_EQ(kSegmentHold, 0x7ffffbff);
}

TEST(VoiceModulator, FadeOutFallsToZeroInFiveMilliseconds)
{
    struct Case {
        float sampleRate;
        int32_t ticks;
    };
    // The length is 0.005 s × rate / 8: at 44100 that is 27.56, taken as 28 ticks, and at 48000
    // exactly 30. There is at least one tick, which also keeps the division for the step away from
    // 0.
    const Case cases[] = {
        {44100.0f, 28},   // 5512.5 ticks per second
        {48000.0f, 30},
        {96000.0f, 60},
        {800.0f, 1},      // 100 Hz control rate: half a tick, at least one
        {0.0f, 1},
        {-1.0f, 1},       // never set
    };
    for (const Case& c : cases) {
        ScriptedModulator_c m;
        LinearSegment_s cells;
        m.BindSegmentOutput(&cells.value, &cells.step, &cells.ticksLeft);
        // The rate has to be known before FadeOut, which works out the number of ticks from it.
        m.SetSampleRate(c.sampleRate);
        // The fade starts at the current value, so the step is -0.8 / 28 in the first case.
        // Written after the binding, which sets the value to 0.
        cells.value = 0.8f;
        m.FadeOut();
        EXPECT_EQ(m.GetStage(), Modulator_c::kFadeOutStage);
        EXPECT_FLOAT_EQ(m.GetTarget(), 0.0f);
        EXPECT_EQ(cells.ticksLeft, c.ticks) << c.sampleRate;
        EXPECT_FLOAT_EQ(cells.step, -0.8f / static_cast<float>(c.ticks)) << c.sampleRate;
        for (int32_t t = 0; t < c.ticks; ++t)
            AdvanceSegment(cells);
        // The steps are rounded floats added one by one, so the sum may miss 0 by a little.
        EXPECT_NEAR(cells.value, 0.0f, 1e-6) << c.sampleRate;
    }
}

TEST_F(VoiceRoutingTest, SegmentsAreHandedOverWhenTheirTicksRunOut)
{
    ScriptedModulator_c m;
    LinearSegment_s segment;
    // Bound before the note starts, since an unbound modulator would skip the first segment of its
    // script.
    m.BindSegmentOutput(&segment.value, &segment.step, &segment.ticksLeft);
    // The first segment climbs 8 × 0.125 to 1, the second falls for 3 ticks, and the third stays
    // at 0.5.
    m.script = {{0.0f, 0.125f, 8}, {1.0f, -0.0625f, 3}, {0.5f, 0.0f, kSegmentHold}};
    voice.AddChild(0, &m);
    voice.StartNote(1, NoteC_c(60, 100, 0), false, false);
    EXPECT_EQ(m.handOvers, 1);
    EXPECT_EQ(segment.ticksLeft, 8);

    // A control row carries the segment's value into a destination at every tick.
    float envelope = 0.0f;
    voice.RegisterModSource(12, &segment.value, false, false);
    holder.SetRow(1, 0, 12, kDstAdd);
    voice.Build(holder);

    // Plays one block in the order the voice needs: the block step, then the ticks, which advance
    // the segment, and last EndStretch with the number of ticks played, where a used-up segment is
    // replaced.
    auto block = [&](int32_t frames) {
        std::vector<float> seen;
        voice.BeginBlock({1.0f}, {0.0f, 0.0f});
        const int32_t ticks = voice.RunControlTicks(frames, &segment, 1, [&](int32_t, int32_t, int32_t) {
            seen.push_back(voice.live[1]);
        });
        m.EndStretch(ticks);
        envelope = segment.value;
        return seen;
    };

    // The first value seen is 0.125 and not 0, because the segment advances before the rows of its
    // tick are applied.
    std::vector<float> seen = block(32);  // 4 ticks: value climbs by the step at every tick
    EXPECT_EQ(seen, (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f}));
    EXPECT_EQ(segment.ticksLeft, 4);
    EXPECT_EQ(m.handOvers, 1);

    // 29 samples are three full ticks and one of 5 samples. Together with the 4 ticks before, they
    // use up the segment's 8 exactly.
    seen = block(29);  // 4 more ticks end the segment: the next one is handed over
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(m.handOvers, 2);
    EXPECT_FLOAT_EQ(segment.value, 1.0f);
    EXPECT_FLOAT_EQ(segment.step, -0.0625f);
    EXPECT_EQ(segment.ticksLeft, 3);

    seen = block(16);  // 2 ticks, one left
    EXPECT_EQ(seen, (std::vector<float>{0.9375f, 0.875f}));
    EXPECT_EQ(segment.ticksLeft, 1);
    // 3 ticks are played but only one was left. The segment runs on past its end within the block,
    // and the next one then sets its own value of 0.5, so the overrun does not carry over.
    seen = block(24);  // overruns by two ticks, then holds
    EXPECT_EQ(m.handOvers, 3);
    EXPECT_FLOAT_EQ(segment.value, 0.5f);
    EXPECT_EQ(segment.ticksLeft, kSegmentHold);

    for (int32_t i = 0; i < 100; ++i)  // a held segment is never counted down nor replaced
        block(256);
    EXPECT_EQ(m.handOvers, 3);
    EXPECT_EQ(segment.ticksLeft, kSegmentHold);
    EXPECT_FLOAT_EQ(envelope, 0.5f);

    // Taking the voice for another note fades its modulators out.
    voice.FadeOut();
    EXPECT_EQ(m.GetStage(), Modulator_c::kFadeOutStage);
    // The fade starts from the held 0.5, so its step must be negative.
    EXPECT_LT(segment.step, 0.0f);
}

// --- The audio path --------------------------------------------------------------------------------

TEST_F(VoiceRoutingTest, NoteStartListsAndTicksAllocateNothing)
{
    ScriptedModulator_c m;
    LinearSegment_s segment;
    m.BindSegmentOutput(&segment.value, &segment.step, &segment.ticksLeft);
    // Everything that may allocate, such as the script and the added child, is done before
    // counting begins.
    m.script.reserve(4);
    m.script = {{0.0f, 0.01f, 10}, {0.1f, 0.0f, kSegmentHold}};
    voice.AddChild(0, &m);
    voice.SetSampleRate(44100.0f);
    holder.SetRow(1, 0, kSrcBlock, kDstMul);
    holder.SetRow(1, 1, kSrcControl, kFirstDepth);
    holder.SetRow(1, 2, kSrcControl, kDstAdd);

    float sum = 0.0f;
    // The counter is cleared before the switch goes on, so the count covers just the loop below.
    gAllocations = 0;
    gCountAllocations = true;
    for (int32_t note = 0; note < 4; ++note) {
        // From the second note on, the voice is started as stolen, right after the fade-out that
        // ends each round. The lists are built inside the counted part because that belongs to a
        // note start too.
        voice.StartNote(1, NoteC_c(40 + note, 100, 0), note > 0, false);
        voice.Build(holder);
        for (int32_t b = 0; b < 20; ++b) {
            voice.BeginBlock({0.5f, 0.5f, 0.5f}, {1.0f, 0.0f});
            // The lengths run from 256 down to 237, so most blocks end in a short tick. The first
            // segment lasts 10 ticks, so its replacement is counted as well.
            const int32_t ticks = voice.RunControlTicks(256 - b, &segment, 1, [&](int32_t, int32_t, int32_t) {
                // Using the results keeps the work from being dropped as unused, and the sum is
                // checked to be finite at the end.
                sum += voice.live[0] + voice.live[1];
            });
            m.EndStretch(ticks);
        }
        voice.FadeOut();
    }
    // Switched off before the checks, because the test framework may allocate when it reports.
    gCountAllocations = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
