// The audio patch bay: unconditional and conditional connections, their application to the
// objects of a module row, and the refusals (full lists, duplicates, rows outside the table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/audio_patch_bay.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "tests/support/fake_engine.h"

namespace {

// The defaulted comparison covers all four fields, with buses compared by address, so a whole log
// can be checked against an expected vector, order included.
struct Delivery {
    std::string who;
    int32_t set;  // -1: fixed for all sets
    InBuffer2_c* a;
    InBuffer2_c* b;
    bool operator==(const Delivery&) const = default;
};

// A module that records the buses it receives, in one log shared by the row.
class Receiver_c : public Part_c {
public:
    // Holds the log by reference, so the vector has to outlive the receiver. In the initializer
    // list, name inside std::move is the parameter, not the member.
    Receiver_c(std::vector<Delivery>& log, std::string name) : log(log), name(std::move(name)) {}
    // Records the call and then passes it on. Without the call to Part_c, AreOutputsFixed and
    // GetOutput would not reflect the connection.
    void SetOutputBuses(InBuffer2_c* a, InBuffer2_c* b) override
    {
        log.push_back({name, -1, a, b});
        Part_c::SetOutputBuses(a, b);
    }
    // The per-layer counterpart; the set index goes into the log, which tells these deliveries
    // from the fixed ones marked -1.
    void SetOutputBusesForSet(int32_t set, InBuffer2_c* a, InBuffer2_c* b) override
    {
        log.push_back({name, set, a, b});
        Part_c::SetOutputBusesForSet(set, a, b);
    }
    std::vector<Delivery>& log;
    std::string name;
};

// A module whose parameter 1 ("Route") decides the routing in each layer.
class Router_c : public Part_c {
public:
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        // False means that this object has nothing to define, as when the set has been declared
        // already, so the steps below are skipped.
        if (!DeclareParameters(holder, sets, 2))
            return;
        DefineVersionParameter();
        // Defined in the row of set 0, before FinishDeclaration. The range 0 to 3 covers the
        // values the tests route by, and the default 0 is a value most of their connections do not
        // ask for.
        GetParameterRow(0)[1].DefineNumeric("Route", "", 0.0f, 0, 3, 0, 0, 0);
        FinishDeclaration();
    }
};

// Sets up two module rows for routing, one with three receivers and one with a single receiver,
// plus a row for the router whose parameter the conditions read. Members are destroyed in reverse
// order of declaration, so the bay goes before the receivers, and the receivers before the log
// they refer to.
struct Bay : ::testing::Test {
    Bay()
    {
        r0 = std::make_unique<Receiver_c>(log, "r0");
        r1 = std::make_unique<Receiver_c>(log, "r1");
        r2 = std::make_unique<Receiver_c>(log, "r2");
        // AddRow is all the setup the router gets here; Routes relies on its parameter set
        // existing afterwards.
        routerRow = engine.AddRow({&router});
        receivers = engine.AddRow({r0.get(), r1.get(), r2.get()});
        other = std::make_unique<Receiver_c>(log, "other");
        otherRow = engine.AddRow({other.get()});
    }
    // Route values of the four layers.
    void Routes(int32_t l0, int32_t l1, int32_t l2, int32_t l3)
    {
        const int32_t values[4] = {l0, l1, l2, l3};
        // Routes(0, 1, 1, 2) gives layers 1 and 2 the value 1 and layer 3 the value 2.
        for (int32_t s = 0; s < 4; ++s)
            router.GetParaSet()->SetValue(s, 1, values[s]);
    }

    FakeEngine engine;
    Router_c router;
    std::vector<Delivery> log;
    std::unique_ptr<Receiver_c> r0, r1, r2, other;
    int32_t routerRow = -1, receivers = -1, otherRow = -1;
    // Takes the address of the row table before the constructor body adds any rows. The bay sees
    // those rows because the table stays where it is, so engine has to be declared above it and
    // its storage must not move.
    AudioPatchBay_c bay{kPatchBayCapacity, kPatchBayCapacity, engine.rows.data(), kModuleRowCapacity};
    InBuffer2_c a, b, c, d;
};

// A null module, parameter -1 and no set range make the connection unconditional, so Connect
// applies it while filing it. The row is walked from its last object to its first: r2, r1, r0.
TEST_F(Bay, AnUnconditionalConnectionFixesEveryObjectOfTheRowAtOnceLastFirst)
{
    bay.ConnectUnranged("always", receivers, &a, &b, nullptr, -1, 0);
    EXPECT_EQ(bay.GetUnconditionalCount(), 1);
    EXPECT_EQ(bay.GetConditionalCount(), 0);
    EXPECT_EQ(log, (std::vector<Delivery>{{"r2", -1, &a, &b}, {"r1", -1, &a, &b}, {"r0", -1, &a, &b}}));
    EXPECT_TRUE(r0->AreOutputsFixed());
    EXPECT_EQ(r1->GetOutput(true), &a);
    EXPECT_EQ(r1->GetOutput(false), &b);
}

// Naming a module puts the entry in the conditional list, and connecting delivers nothing,
// whatever the parameter's value is at that moment.
TEST_F(Bay, AConditionalConnectionWaitsForBroadcastOrDispatch)
{
    bay.ConnectUnranged("route 1", receivers, &a, &b, &router, 1, 1);
    EXPECT_EQ(bay.GetConditionalCount(), 1);
    EXPECT_EQ(bay.GetUnconditionalCount(), 0);
    EXPECT_TRUE(log.empty());
}

// Layer 2 has route 1, so the first and third entries match, and each goes to r2, r1 and r0: six
// deliveries, grouped by entry. Layer 3 has route 2, which matches one entry and gives three.
// Layer 0 has route 0 and gets nothing.
TEST_F(Bay, BroadcastAppliesEveryMatchingEntryForTheSetInListOrder)
{
    Routes(0, 1, 1, 2);
    bay.ConnectUnranged("route 1 to a", receivers, &a, nullptr, &router, 1, 1);
    bay.ConnectUnranged("route 2 to c", receivers, &c, nullptr, &router, 1, 2);
    bay.ConnectUnranged("route 1 to b", receivers, &b, nullptr, &router, 1, 1);
    bay.Broadcast(2);
    EXPECT_EQ(log, (std::vector<Delivery>{{"r2", 2, &a, nullptr}, {"r1", 2, &a, nullptr}, {"r0", 2, &a, nullptr},
                                          {"r2", 2, &b, nullptr}, {"r1", 2, &b, nullptr}, {"r0", 2, &b, nullptr}}));
    log.clear();
    bay.Broadcast(3);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (Delivery{"r2", 3, &c, nullptr}));
    log.clear();
    bay.Broadcast(0);
    EXPECT_TRUE(log.empty());
}

// Broadcast serves whole rows, Dispatch one object. For r1 in layer 2 all three conditions hold.
// The first entry is passed over because r1 is not in its row, the second delivers &a, and the
// search ends before the third could deliver &b.
TEST_F(Bay, DispatchAppliesOnlyTheFirstMatchingEntryWhoseRowHoldsThePart)
{
    Routes(0, 0, 1, 0);
    bay.ConnectUnranged("other row", otherRow, &d, nullptr, &router, 1, 1);
    bay.ConnectUnranged("first", receivers, &a, nullptr, &router, 1, 1);
    bay.ConnectUnranged("second", receivers, &b, nullptr, &router, 1, 1);
    bay.Dispatch(r1.get(), 2);
    EXPECT_EQ(log, (std::vector<Delivery>{{"r1", 2, &a, nullptr}}));
    log.clear();
    bay.Dispatch(r1.get(), 1);  // the condition does not hold in layer 1
    bay.Dispatch(nullptr, 2);
    Receiver_c stranger(log, "stranger");  // in no row
    bay.Dispatch(&stranger, 2);
    EXPECT_TRUE(log.empty());
}

// Both entries name the same row and parameter and differ in the value they ask for, so the
// layer's own setting decides which bus r0 gets. Layer 3 has the value 0, which neither asks for,
// hence the null expectation.
TEST_F(Bay, EachLayerIsRoutedByItsOwnSetting)
{
    Routes(1, 2, 1, 0);
    bay.ConnectUnranged("route 1", receivers, &a, nullptr, &router, 1, 1);
    bay.ConnectUnranged("route 2", receivers, &b, nullptr, &router, 1, 2);
    struct Case { int32_t set; InBuffer2_c* expected; };
    const Case cases[] = {{0, &a}, {1, &b}, {2, &a}, {3, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.set);
        log.clear();
        bay.Dispatch(r0.get(), k.set);
        if (k.expected) {
            // Has to be an ASSERT, since the next line reads log[0].
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].a, k.expected);
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

// A set range alone makes an entry conditional, even without a module. Both ends belong to the
// range: 1..2 matches layers 1 and 2, but not 0 or 3.
TEST_F(Bay, SetRangesLimitWhereAnEntryMatches)
{
    bay.Connect("layers 1..2", receivers, 1, 2, &a, nullptr, nullptr, -1, 0);
    EXPECT_EQ(bay.GetConditionalCount(), 1);
    const PatchBayEntry_s& entry = bay.GetConditionalList()[0];
    EXPECT_FALSE(bay.Matches(entry, 0));
    EXPECT_TRUE(bay.Matches(entry, 1));
    EXPECT_TRUE(bay.Matches(entry, 2));
    EXPECT_FALSE(bay.Matches(entry, 3));
    // An overlapping range is a duplicate; a separate one is not.
    bay.Connect("layers 2..3", receivers, 2, 3, &a, nullptr, nullptr, -1, 0);
    // 2..3 shares layer 2 with the filed 1..2, so it is refused as a whole and layer 3 stays
    // uncovered until the next call.
    EXPECT_EQ(bay.GetConditionalCount(), 1);
    bay.Connect("layer 3", receivers, 3, 3, &a, nullptr, nullptr, -1, 0);
    EXPECT_EQ(bay.GetConditionalCount(), 2);
}

// An entry counts as a duplicate when row, first bus and condition agree; the name and the second
// bus play no part. So "y" is dropped although its second bus is &c, while a different value,
// first bus or row each adds an entry, which makes four.
TEST_F(Bay, DuplicatesAreNotFiledEvenWithAnotherSecondBus)
{
    bay.ConnectUnranged("x", receivers, &a, &b, &router, 1, 1);
    bay.ConnectUnranged("y", receivers, &a, &c, &router, 1, 1);
    EXPECT_EQ(bay.GetConditionalCount(), 1);
    bay.ConnectUnranged("other value", receivers, &a, &b, &router, 1, 2);
    bay.ConnectUnranged("other bus", receivers, &b, &b, &router, 1, 1);
    bay.ConnectUnranged("other row", otherRow, &a, &b, &router, 1, 1);
    EXPECT_EQ(bay.GetConditionalCount(), 4);
}

// The repeat is not filed, but the apply step still runs, on the last entry of the list. That is
// "other", so its receiver gets &b again, and the receivers row gets neither &a nor &c.
TEST_F(Bay, AnUnconditionalDuplicateAppliesTheLastEntryOnceMore)
{
    bay.ConnectUnranged("receivers", receivers, &a, nullptr, nullptr, -1, 0);
    bay.ConnectUnranged("other", otherRow, &b, nullptr, nullptr, -1, 0);
    log.clear();
    bay.ConnectUnranged("receivers again", receivers, &a, &c, nullptr, -1, 0);
    EXPECT_EQ(bay.GetUnconditionalCount(), 2);
    EXPECT_EQ(log, (std::vector<Delivery>{{"other", -1, &b, nullptr}}));
}

TEST(PatchBay, AFullListDropsFurtherConnections)
{
    FakeEngine engine;
    std::vector<std::unique_ptr<Part_c>> parts;
    for (int32_t i = 0; i < 702; ++i) {
        // The rows are given raw pointers. Each part has its own allocation, so those pointers
        // stay valid when the vector grows.
        parts.push_back(std::make_unique<Part_c>());
        engine.AddRow({parts.back().get()});
    }
    AudioPatchBay_c bay(kPatchBayCapacity, kPatchBayCapacity, engine.rows.data(), kModuleRowCapacity);
    InBuffer2_c a;
    // 701 attempts on each list, one more than the 700 it takes. Each uses another row, so none is
    // refused as a duplicate.
    for (int32_t row = 0; row < 701; ++row) {
        bay.ConnectUnranged("u", row, &a, nullptr, nullptr, -1, 0);
        bay.ConnectUnranged("c", row, &a, nullptr, parts[0].get(), 1, 0);
    }
    EXPECT_EQ(bay.GetUnconditionalCount(), 700);
    EXPECT_EQ(bay.GetConditionalCount(), 700);
    // A connection that is not filed is not applied either: row 700 holds the 701st attempt and
    // stays unfixed, while row 699 holds the last one taken.
    EXPECT_FALSE(parts[700]->AreOutputsFixed());  // the 701st was not applied
    EXPECT_TRUE(parts[699]->AreOutputsFixed());
}

TEST(PatchBay, RefusesWhatItCannotRoute)
{
    FakeEngine engine;
    Part_c part;
    const int32_t row = engine.AddRow({&part});
    InBuffer2_c a;

    // Without a row table the bay reports that it is not usable, files nothing, and its Broadcast
    // and Dispatch calls return without doing anything.
    AudioPatchBay_c noTable(10, 10, nullptr, kModuleRowCapacity);
    EXPECT_FALSE(noTable.IsOk());
    noTable.ConnectUnranged("x", row, &a, nullptr, nullptr, -1, 0);
    EXPECT_EQ(noTable.GetUnconditionalCount(), 0);
    noTable.Broadcast(0);
    noTable.Dispatch(&part, 0);

    AudioPatchBay_c bay(10, 10, engine.rows.data(), kModuleRowCapacity);
    EXPECT_TRUE(bay.IsOk());
    bay.ConnectUnranged("row -1", -1, &a, nullptr, nullptr, -1, 0);
    // The capacity itself is the first index past the table, just as -1 is the last one before it.
    bay.ConnectUnranged("row 1024", kModuleRowCapacity, &a, nullptr, nullptr, -1, 0);
    // An entry keeps its condition value in 16 bits, where the largest value is 32767, so 40000 is
    // refused instead of being cut to another number.
    bay.ConnectUnranged("value beyond int16", row, &a, nullptr, &part, 1, 40000);
    EXPECT_EQ(bay.GetUnconditionalCount(), 0);
    EXPECT_EQ(bay.GetConditionalCount(), 0);
    // A row registered later, an empty place and a foreign list are walked safely.
    bay.ConnectUnranged("empty row", 5, &a, nullptr, nullptr, -1, 0);
    EXPECT_EQ(bay.GetUnconditionalCount(), 1);
    // Index -1 lies before the list, and 7 lies past the one filed entry though within the
    // capacity of 10.
    bay.NotifyGroup(bay.GetUnconditionalList(), -1, -1);
    bay.NotifyGroup(bay.GetUnconditionalList(), -1, 7);
    // The entry names a real row, but the array is not one of the bay's own lists, so NotifyGroup
    // leaves the part alone.
    PatchBayEntry_s foreign[1];
    foreign[0].row = static_cast<int16_t>(row);
    bay.NotifyGroup(foreign, -1, 0);
    EXPECT_FALSE(part.AreOutputsFixed());
    // A condition without a module never matches.
    PatchBayEntry_s entry;
    // A parameter index of 0 or more sets a condition, and with no module to read it from the
    // entry cannot match. Back at -1 there is no condition, and with the default set range the
    // entry matches.
    entry.conditionParameter = 1;
    entry.conditionValue = 0;
    EXPECT_FALSE(bay.Matches(entry, 0));
    entry.conditionParameter = -1;
    EXPECT_TRUE(bay.Matches(entry, 0));
}

// Index fields start at -1 because 0 is a valid row, layer and parameter; a zeroed entry would
// point at real ones.
TEST(PatchBay, AFreshEntryIsEmpty)
{
    PatchBayEntry_s entry;
    EXPECT_EQ(entry.name, nullptr);
    EXPECT_EQ(entry.row, -1);
    EXPECT_EQ(entry.busA, nullptr);
    EXPECT_EQ(entry.busB, nullptr);
    EXPECT_EQ(entry.setLow, -1);
    EXPECT_EQ(entry.setHigh, -1);
    EXPECT_EQ(entry.conditionModule, nullptr);
    EXPECT_EQ(entry.conditionParameter, -1);
    EXPECT_EQ(entry.conditionValue, -1);
}

} // namespace
