// The module graph as data: the rows in stored-block order, the buses and their input assignments,
// and the patch connections that route every module of a layer by the global part's parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_buses.h"
#include "engine/global_part_parameters.h"
#include "engine/host_parameter_table.h"
#include "engine/module_rows.h"
#include "engine/patch_connections.h"

namespace {

using enum ModuleClass_e;
using enum EngineBus_e;

// Names the classes that host parameters may refer to although they are not expected among the
// engine's module rows. The host parameter test uses it to leave them out of the row lookup.
bool IsShellSettings(ModuleClass_e m)
{
    return m == kSynGloIns || m == kSynGlo || m == kSysGlo || m == kECS2 || m == kNoteFreqTable;
}

// Row numbers start at 1 while positions start at 0, so rows[22] is row 23. Fixed positions are
// spot-checked because the order of rows is the order of stored blocks; inserting a row in the
// middle moves everything after it.
TEST(EngineModuleRows, HundredFiftyRowsWithTheGlobalPartFirst)
{
    const auto rows = GetEngineModuleRows();
    ASSERT_EQ(rows.size(), 150u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].number, static_cast<int32_t>(i) + 1);
    EXPECT_EQ(rows.front().module, kQuendrixGlo);
    EXPECT_EQ(rows.front().objects, 1);
    EXPECT_EQ(rows[1].module, kWaveROM3C);
    EXPECT_EQ(rows[22].module, kStepSeq);
    EXPECT_EQ(rows[72].module, kGloVolPan);
    EXPECT_EQ(rows[73].module, kOscAnalog3);
    EXPECT_EQ(rows[103].module, kOscIn);
    // The effects' simple LFOs come last.
    for (size_t i = 114; i < rows.size(); ++i) {
        // Positions 114 to 149 hold 36 of the 42 simple LFO rows; the other six stand earlier.
        EXPECT_EQ(rows[i].module, kLFOSimp);
        EXPECT_EQ(rows[i].objects, 4);
    }
}

TEST(EngineModuleRows, EachClassAndOrderHasOneRow)
{
    std::set<std::pair<ModuleClass_e, int32_t>> seen;
    std::map<ModuleClass_e, int32_t> rowsPerClass;
    for (const EngineModuleRow_s& row : GetEngineModuleRows()) {
        // Class and order together form the key that FindEngineModuleRow takes, so a repeated pair
        // would make that lookup ambiguous.
        EXPECT_TRUE(seen.insert({row.module, row.order}).second) << "row " << row.number;
        ++rowsPerClass[row.module];
        EXPECT_TRUE(row.objects == 1 || row.objects == 4 || row.objects == 32) << "row " << row.number;
    }
    // The counts add up to the 150 rows. Since whole maps are compared, a class missing from this
    // table fails just as a wrong count does.
    const std::map<ModuleClass_e, int32_t> expected = {
        {kQuendrixGlo, 1}, {kWaveROM3C, 4}, {kEnv5s, 8},       {kEnvADSFR, 8},  {kRampGlide, 1},
        {kStepSeq, 1},     {kChordMem, 1},  {kDelay2, 4},      {kChorus1, 4},   {kPhaser1, 4},
        {kGloFil, 4},      {kReverb2, 4},   {kDelayStereo, 4}, {kChorus2, 4},   {kFlanger1, 4},
        {kGator, 4},       {kWahWah, 4},    {kCompressor, 4},  {kCrushX, 4},    {kGloVolPan, 1},
        {kOscAnalog3, 4},  {kFilterMoog, 2}, {kFilterSV3, 2},  {kPan, 4},       {kOscDigital3, 4},
        {kOscNoiseWPB, 4}, {kFilterSaturator, 2}, {kEnvDAD, 4}, {kFilterXM, 2}, {kFilterCM, 2},
        {kOscIn, 1},       {kAdvLFO, 4},    {kLFOSimp, 42},
    };
    EXPECT_EQ(rowsPerClass, expected);
}

TEST(EngineModuleRows, SimpleLfoOrdersRunFrom4To45)
{
    std::set<int32_t> orders;
    for (const EngineModuleRow_s& row : GetEngineModuleRows())
        if (row.module == kLFOSimp)
            orders.insert(row.order);
    // With 42 distinct orders, a smallest of 4 and a largest of 45 leave no room for a gap, as 45
    // - 4 + 1 = 42.
    ASSERT_EQ(orders.size(), 42u);
    EXPECT_EQ(*orders.begin(), 4);
    EXPECT_EQ(*orders.rbegin(), 45);
}

TEST(EngineModuleRows, EffectLfoRowsFollowTheLfoTable)
{
    // Per group: the effect, its slot, the order of its first LFO and how many it holds.
    struct Group {
        ModuleClass_e effect;
        int32_t slot;
        // Further LFOs of the group take the orders that follow directly, one per member.
        int32_t firstOrder;
        int32_t members;
    };
    // Groups stand in row order. Their orders jump from 15 to 20 and from 25 to 28: orders 16 to
    // 19, 26 and 27 are the simple LFOs that lie before position 114.
    const Group groups[] = {
        {kChorus1, 0, 4, 4},  {kChorus1, 1, 8, 4},  {kPhaser1, 0, 12, 1}, {kPhaser1, 1, 13, 1},
        {kGloFil, 0, 14, 1},  {kGloFil, 1, 15, 1},  {kChorus2, 0, 20, 3}, {kChorus2, 1, 23, 3},
        {kChorus1, 2, 28, 4}, {kChorus1, 3, 32, 4}, {kPhaser1, 2, 36, 1}, {kPhaser1, 3, 37, 1},
        {kGloFil, 2, 38, 1},  {kGloFil, 3, 39, 1},  {kChorus2, 2, 40, 3}, {kChorus2, 3, 43, 3},
    };
    const auto rows = GetEngineModuleRows();
    // Runs on across all groups without being reset, so each group has to begin right where the
    // previous one ends. The second kChorus2 group, for instance, starts after 15 LFOs, at
    // position 129, and covers rows 130 to 132 with orders 23 to 25.
    size_t i = 114;
    for (const Group& g : groups) {
        for (int32_t m = 0; m < g.members; ++m, ++i) {
            // Stops before reading past the end if the groups list more LFOs than there are rows.
            ASSERT_LT(i, rows.size());
            const EngineModuleRow_s& row = rows[i];
            EXPECT_EQ(row.number, static_cast<int32_t>(i) + 1);
            EXPECT_EQ(row.module, kLFOSimp) << row.number;
            EXPECT_EQ(row.order, g.firstOrder + m) << row.number;
            EXPECT_EQ(row.inside, g.effect) << row.number;
            EXPECT_EQ(row.insideOrder, g.slot) << row.number;
            EXPECT_EQ(row.member, m) << row.number;
            EXPECT_EQ(row.objects, 4) << row.number;
        }
    }
    // The group sizes add up to 36, so the position must finish at 114 + 36 = 150. Trailing rows
    // that no group covers would show here.
    EXPECT_EQ(i, rows.size());
}

TEST(EngineModuleRows, MembersBelongToRowsOfTheirHolders)
{
    for (const EngineModuleRow_s& row : GetEngineModuleRows()) {
        if (row.inside == kNone)
            continue;
        // A member names its holder by class and order. That holder needs a row of its own, with
        // as many objects as the member has, so that the two can be matched one to one.
        const EngineModuleRow_s* holder = FindEngineModuleRow(row.inside, row.insideOrder);
        ASSERT_NE(holder, nullptr) << "row " << row.number;
        EXPECT_EQ(holder->objects, row.objects) << "row " << row.number;
    }
    // Chorus 1 holds four LFOs, Chorus 2 three, phaser and sweep filter one each.
    std::map<ModuleClass_e, int32_t> members;
    for (const EngineModuleRow_s& row : GetEngineModuleRows())
        if (row.inside != kNone && row.insideOrder == 2)
            ++members[row.inside];
    EXPECT_EQ(members, (std::map<ModuleClass_e, int32_t>{
                           {kChorus1, 4}, {kChorus2, 3}, {kPhaser1, 1}, {kGloFil, 1}, {kAdvLFO, 2}}));
}

TEST(EngineModuleRows, EveryHostParameterReachesARegisteredRow)
{
    for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
        // Entries without a module and those on shell settings have no row to reach; the remaining
        // ones must find theirs by class and order.
        if (e.module == kNone || IsShellSettings(e.module))
            continue;
        EXPECT_NE(FindEngineModuleRow(e.module, e.order), nullptr)
            << "entry " << e.index << " on " << GetModuleClassInfo(e.module).className << " " << int(e.order);
    }
}

TEST(EngineBuses, SeventeenBusesWithTheirWidthsAndFills)
{
    const auto buses = GetEngineBusDefs();
    ASSERT_EQ(buses.size(), 17u);
    for (size_t i = 0; i < buses.size(); ++i)
        EXPECT_EQ(static_cast<size_t>(buses[i].bus), i);
    EXPECT_EQ(FindEngineBusDef(kFilBuf1)->channels, 2);
    EXPECT_EQ(FindEngineBusDef(kFilBuf0)->channels, 1);
    EXPECT_EQ(FindEngineBusDef(kXModBuf0)->clearsTo, BusFill_e::kUnity);
    EXPECT_EQ(FindEngineBusDef(kXModBufF0)->clearsTo, BusFill_e::kGuard);
    EXPECT_EQ(FindEngineBusDef(kOutBuf)->clearsTo, BusFill_e::kExternal);
    for (const EngineBusDef_s& b : buses) {
        // The range tests here and for voiceBus depend on how EngineBus_e is ordered. A bus added
        // to the enum between kEffBuf0 and kPreOutBuf is expected to be shared and to have two
        // channels.
        const bool layerBus = b.bus >= kEffBuf0 && b.bus <= kPreOutBuf;
        EXPECT_EQ(b.sharedBus, layerBus) << b.name;
        EXPECT_EQ(b.voiceBus, b.bus < kEffBuf0) << b.name;
        // The conditional applies to the whole chain of alternatives: a layer bus, kOutBuf or
        // kFilBuf1 has two channels, any other bus one.
        EXPECT_EQ(b.channels, layerBus || b.bus == kOutBuf || b.bus == kFilBuf1 ? 2 : 1) << b.name;
    }
    EXPECT_EQ(FindEngineBusDef(kNoBus), nullptr);
}

TEST(EngineBuses, AssignmentsListSixteenBusesInTheShellsOrder)
{
    std::vector<EngineBus_e> listed;
    for (const InputBusAssignment_s& a : GetInputBusAssignments()) {
        // Keeps the first appearance of each bus and ignores repeats. A vector is used because the
        // order of first appearance is what gets compared; a std::set would lose it.
        if (std::find(listed.begin(), listed.end(), a.bus) == listed.end())
            listed.push_back(a.bus);
        // Assignments whose module is kNone have no row to look up.
        if (a.module != kNone) {
            EXPECT_NE(FindEngineModuleRow(a.module, a.order), nullptr);
        }
    }
    const std::vector<EngineBus_e> expected = {kXModBuf0, kXModBuf1, kXModBufF0, kXModBufF1, kPanBuf0,  kPanBuf1,
                                               kPanBuf2,  kPanBuf3,  kFilBuf0,   kFilBuf1,   kEffBuf0,  kEffBuf1,
                                               kEffBuf2,  kEffBuf3,  kPreOutBuf, kEffBufS};
    // Sixteen of the seventeen buses are listed; kOutBuf is the one without an input assignment.
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(GetInputBusAssignments().size(), 72u);
    // Only the state-variable filters take a second input: the audio-rate modulation of their lane.
    for (const InputBusAssignment_s& a : GetInputBusAssignments())
        EXPECT_EQ(a.secondInput, a.bus == kXModBufF0 || a.bus == kXModBufF1);
}

TEST(PatchConnections, CountConditionalAndUnconditional)
{
    const auto connections = GetPatchConnections();
    ASSERT_EQ(connections.size(), 194u);
    int32_t conditional = 0;
    // A negative condition marks a connection that applies whatever the parameters say. With 175
    // conditional ones, 19 of the 194 are of that kind.
    for (const PatchConnection_s& c : connections)
        conditional += c.condition >= 0 ? 1 : 0;
    EXPECT_EQ(conditional, 175);
    // Names are compared with their padding, here three trailing spaces.
    EXPECT_STREQ(connections.back().name, "VolPan   ");
    EXPECT_EQ(connections.back().firstOutput, kOutBuf);
}

TEST(PatchConnections, ConditionsAreRouteParametersWithinTheirRanges)
{
    // The parameters that choose a route: 87, 91, 95 and 99 for generator slots 0 to 3, 103 and
    // 106 for the two filter slots, 154 to 156 for effect slots 0 to 2.
    const std::set<int32_t> routes = {87, 91, 95, 99, 103, 106, 154, 155, 156};
    for (const PatchConnection_s& c : GetPatchConnections()) {
        EXPECT_NE(FindEngineModuleRow(c.module, c.order), nullptr) << c.name;
        EXPECT_NE(c.firstOutput, kNoBus) << c.name;
        // Without a condition there is no parameter whose range the value could be held against.
        if (c.condition < 0)
            continue;
        EXPECT_EQ(routes.count(c.condition), 1u) << c.name;
        const GlobalParameterDef_s* d = FindGlobalParameterDef(c.condition);
        // Both limits are included. A connection for a value outside them could never be chosen,
        // because the parameter can't take it.
        EXPECT_GE(c.value, d->minimum) << c.name;
        EXPECT_LE(c.value, d->maximum) << c.name;
    }
}

// For a module row, a route value and the connections in order: the outputs a note-on would take.
const PatchConnection_s* FirstMatch(ModuleClass_e module, int32_t order, int32_t condition, int32_t value)
{
    // The earliest record in list order wins, and nullptr means no connection matches. The value
    // is compared for unconditional connections as well, so these are asked for with condition -1
    // and value 0.
    for (const PatchConnection_s& c : GetPatchConnections())
        if (c.module == module && c.order == order && c.condition == condition && c.value == value)
            return &c;
    return nullptr;
}

TEST(PatchConnections, EveryRouteValueOfEveryGeneratorAndFilterLeadsSomewhere)
{
    // Indexed by generator slot. Route values are taken from the parameter's own range, so
    // widening that range without adding connections fails here.
    const int32_t generatorRoutes[] = {87, 91, 95, 99};
    for (ModuleClass_e m : {kOscAnalog3, kOscDigital3, kOscNoiseWPB})
        for (int32_t g = 0; g < 4; ++g) {
            const GlobalParameterDef_s* d = FindGlobalParameterDef(generatorRoutes[g]);
            for (int32_t v = d->minimum; v <= d->maximum; ++v)
                EXPECT_NE(FirstMatch(m, g, generatorRoutes[g], v), nullptr) << int(m) << " slot " << g << " route " << v;
        }
    for (ModuleClass_e m : {kFilterMoog, kFilterSV3, kFilterXM, kFilterCM}) {
        // Filter slot 0 must have a connection for all six route values. Slot 1 must have none for
        // value 0 but one for each of 1 to 5.
        for (int32_t v = 0; v <= 5; ++v)
            EXPECT_NE(FirstMatch(m, 0, 103, v), nullptr);
        EXPECT_EQ(FirstMatch(m, 1, 106, 0), nullptr);  // filter 2 never feeds filter 1's lane
        for (int32_t v = 1; v <= 5; ++v)
            EXPECT_NE(FirstMatch(m, 1, 106, v), nullptr);
    }
    // The loops above show only that a connection exists; these samples pin where it leads. The
    // same route value can mean different buses by slot: 3 sends generator slot 0 to kXModBuf0 but
    // slot 3 to kXModBufF1.
    EXPECT_EQ(FirstMatch(kOscAnalog3, 0, 87, 3)->firstOutput, kXModBuf0);
    EXPECT_EQ(FirstMatch(kOscAnalog3, 0, 87, 0)->firstOutput, kFilBuf0);
    EXPECT_EQ(FirstMatch(kOscIn, 0, 87, 2)->firstOutput, kPanBuf0);
    EXPECT_EQ(FirstMatch(kOscDigital3, 3, 99, 3)->firstOutput, kXModBufF1);
    EXPECT_EQ(FirstMatch(kFilterSV3, 0, 103, 0)->firstOutput, kFilBuf1);
    EXPECT_EQ(FirstMatch(kFilterCM, 1, 106, 5)->firstOutput, kEffBufS);
}

TEST(PatchConnections, EffectSlotsChainOrLeaveAndSlotThreeAlwaysLeaves)
{
    for (const PatchConnection_s& c : GetPatchConnections()) {
        // Effects are recognised by their place in ModuleClass_e, so all effect classes must stay
        // between kDelay2 and kCrushX, with nothing else among them.
        const bool effect = c.module >= kDelay2 && c.module <= kCrushX;
        if (!effect)
            continue;
        // The last slot has no next effect bus to chain to, so it takes no route parameter and
        // goes straight to kPreOutBuf.
        if (c.order == 3) {
            EXPECT_EQ(c.condition, -1) << c.name;
            EXPECT_EQ(c.firstOutput, kPreOutBuf) << c.name;
            continue;
        }
        EXPECT_EQ(c.condition, 154 + c.order) << c.name;
        // Relies on the effect buses being consecutive in the enum: slot 0 chains to kEffBuf1 and
        // slot 2 to kEffBuf3. Route value 0 picks this bus; a connection for any other value must
        // leave to kPreOutBuf.
        const EngineBus_e next = static_cast<EngineBus_e>(static_cast<int32_t>(kEffBuf1) + c.order);
        EXPECT_EQ(c.firstOutput, c.value == 0 ? next : kPreOutBuf) << c.name;
    }
    EXPECT_NE(FirstMatch(kCompressor, 3, -1, 0), nullptr);
    // Nine characters with the slot as the last one. The wording differs between slots of one
    // class, "Comp" in slot 3 and "Compr" in slot 2, so a name can't be built from the class
    // alone. "Chorus 21" is Chorus 2 in slot 1.
    EXPECT_STREQ(FirstMatch(kCompressor, 3, -1, 0)->name, "Comp    3");
    EXPECT_STREQ(FirstMatch(kCompressor, 2, 156, 1)->name, "Compr   2");
    EXPECT_STREQ(FirstMatch(kChorus2, 1, 155, 0)->name, "Chorus 21");
}

TEST(PatchConnections, PanStagesSplitBetweenBothLanes)
{
    for (int32_t g = 0; g < 4; ++g) {
        // Pan stages are unconditional and feed both filter lanes at once.
        const PatchConnection_s* c = FirstMatch(kPan, g, -1, 0);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->firstOutput, kFilBuf0);
        EXPECT_EQ(c->secondOutput, kFilBuf1);
    }
    int32_t twoOutputs = 0;
    for (const PatchConnection_s& c : GetPatchConnections())
        twoOutputs += c.secondOutput != kNoBus ? 1 : 0;
    // Each of the four pan connections above has a second output, so a total of four shows that no
    // other connection in the list has one.
    EXPECT_EQ(twoOutputs, 4);
}

}  // namespace
