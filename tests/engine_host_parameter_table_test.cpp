// The host-parameter table: the families expand into exactly one entry per index, the rule puts
// the row order fastest, and the flags, fixed layers, pages and links sit where they belong.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/host_parameter_names.h"
#include "engine/host_parameter_table.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"

namespace {

using enum ModuleClass_e;

TEST(HostParameterTable, HoldsOneEntryPerIndexZeroTo1029)
{
    const auto entries = GetHostParameterEntries();
    ASSERT_EQ(entries.size(), 1030u);
    for (int32_t i = 0; i < 1030; ++i) {
        // The look-up must return the entry that carries the same index; a row in the wrong place
        // would make a host's saved automation drive another parameter.
        ASSERT_NE(FindHostParameterEntry(i), nullptr);
        EXPECT_EQ(FindHostParameterEntry(i)->index, i);
    }
    EXPECT_EQ(FindHostParameterEntry(-1), nullptr);
    EXPECT_EQ(FindHostParameterEntry(1030), nullptr);
    // 1280 is the size of one layer's block of host indices, larger than the table, so the look-up
    // has to refuse it and not wrap around to entry 0.
    EXPECT_EQ(FindHostParameterEntry(1280), nullptr);
}

TEST(HostParameterTable, FamiliesTileTheIndexSpaceInOrder)
{
    const auto families = GetHostParameterFamilies();
    // The count is fixed so that splitting or merging families shows up even when the index space
    // stays covered.
    ASSERT_EQ(families.size(), 92u);
    int32_t next = 0;
    for (const HostParameterFamily_s& f : families) {
        // next is the first index not yet claimed. Each family must begin exactly there, so a gap,
        // an overlap and a wrong order all fail at the family that causes them.
        EXPECT_EQ(f.first, next) << "family starting at " << f.first;
        EXPECT_LE(f.first, f.last);
        next = f.last + 1;
    }
    EXPECT_EQ(next, 1030);
}

TEST(HostParameterTable, EachFamilyStartsWithTheNameItLists)
{
    // Names live in a table of their own, apart from the families. Comparing the first name of
    // each family shows when the two tables have shifted against each other.
    for (const HostParameterFamily_s& f : GetHostParameterFamilies())
        EXPECT_STREQ(GetHostParameterName(f.first), f.firstName) << "entry " << f.first;
}

// A layer of -1 means that the entry has no fixed layer, and a parameter of -1 goes with kNone, an
// entry without a module.
struct ExpectedEntry {
    int32_t index;
    ModuleClass_e module;
    int32_t order;
    int32_t layer;
    int32_t parameter;
};

// Rows the table spells out, across every layout of the rule.
TEST(HostParameterTable, RuleGivesTheListedRows)
{
    // The rows cover the different ways an index is split up. With orders fastest, 0 to 3 are
    // parameter 2 of orders 0 to 3, and 4 starts parameter 3. With layers fastest, 498 to 501 are
    // parameter 1 of layers 0 to 3, and 502 starts parameter 2. In the layer panel the fields run
    // fastest: 994 to 1000 belong to layer 0, and 1001 starts layer 1.
    const ExpectedEntry rows[] = {
        {0, kOscAnalog3, 0, -1, 2},      {1, kOscAnalog3, 1, -1, 2},     {3, kOscAnalog3, 3, -1, 2},
        {4, kOscAnalog3, 0, -1, 3},      {8, kOscAnalog3, 0, -1, 14},    {27, kOscAnalog3, 3, -1, 7},
        {28, kWaveROM3C, 0, -1, 1},      {32, kWaveROM3C, 0, -1, 3},     {47, kWaveROM3C, 3, -1, 5},
        {64, kQuendrixGlo, 0, -1, 165},  {68, kQuendrixGlo, 0, -1, 109}, {71, kQuendrixGlo, 0, -1, 110},
        {72, kFilterMoog, 0, -1, 3},     {73, kFilterMoog, 1, -1, 3},    {79, kFilterMoog, 1, -1, 6},
        {84, kQuendrixGlo, 0, -1, 128},  {89, kFilterSV3, 1, -1, 6},     {105, kFilterCM, 1, -1, 4},
        {106, kEnv5s, 0, -1, 1},         {113, kEnv5s, 7, -1, 1},        {114, kEnv5s, 0, -1, 2},
        {201, kEnv5s, 7, -1, 12},        {202, kEnvADSFR, 0, -1, 1},     {257, kEnvADSFR, 7, -1, 7},
        {258, kAdvLFO, 0, -1, 6},        {262, kAdvLFO, 0, -1, 7},       {289, kAdvLFO, 3, -1, 5},
        {382, kFlanger1, 0, -1, 2},      {421, kFlanger1, 3, -1, 11},    {454, kQuendrixGlo, 0, -1, 85},
        {457, kQuendrixGlo, 0, -1, 88},  {458, kPan, 0, -1, 2},          {459, kQuendrixGlo, 0, -1, 89},
        {471, kQuendrixGlo, 0, -1, 99},  {473, kPan, 3, -1, 2},          {480, kQuendrixGlo, 0, -1, 142},
        {497, kSynGloIns, 0, 0, 30},     {498, kGloVolPan, 0, 0, 1},     {501, kGloVolPan, 0, 3, 1},
        {502, kGloVolPan, 0, 0, 2},      {505, kGloVolPan, 0, 3, 2},     {509, kRampGlide, 0, -1, 4},
        {546, kDelayStereo, 0, -1, 9},   {585, kDelayStereo, 3, -1, 11}, {586, kFilterSaturator, 0, -1, 2},
        {589, kFilterSaturator, 1, -1, 3}, {605, kEnv5s, 7, -1, 15},     {613, kEnvADSFR, 7, -1, 14},
        {615, kQuendrixGlo, 0, -1, 140}, {618, kQuendrixGlo, 0, -1, 141}, {711, kSynGloIns, 0, 0, 4},
        {714, kSynGloIns, 0, 3, 4},      {715, kSynGlo, 0, 0, 5},        {716, kNone, 0, -1, -1},
        {717, kSynGloIns, 0, 0, 18},     {720, kSynGloIns, 0, 3, 18},    {721, kSynGloIns, 0, 0, 1},
        {724, kSynGloIns, 0, 3, 1},      {726, kSynGlo, 0, 0, 26},       {727, kQuendrixGlo, 0, 0, 157},
        {732, kQuendrixGlo, 0, -1, 169}, {742, kQuendrixGlo, 0, -1, 164}, {744, kOscIn, 0, -1, 2},
        {747, kECS2, 0, 0, 2},           {748, kECS2, 0, 0, 1},          {754, kStepSeq, 0, -1, 10},
        {762, kStepSeq, 0, -1, 13},      {767, kNone, 0, -1, -1},        {774, kOscAnalog3, 3, -1, 13},
        {811, kEnvADSFR, 0, -1, 15},     {842, kEnvADSFR, 7, -1, 18},    {843, kEnv5s, 0, -1, 16},
        {882, kEnv5s, 7, -1, 20},        {919, kQuendrixGlo, 0, -1, 1},  {920, kSynGloIns, 0, 0, 14},
        {927, kSynGloIns, 0, 3, 15},     {928, kNone, 0, 0, -1},         {935, kNone, 0, 3, -1},
        {939, kNone, 0, 0, -1},          {941, kNone, 0, -1, -1},        {948, kNoteFreqTable, 0, 0, 3},
        {952, kSynGloIns, 0, 0, 6},      {955, kSynGloIns, 0, 3, 6},     {956, kReverb2, 0, -1, 3},
        {959, kReverb2, 3, -1, 3},       {960, kGator, 0, -1, 1},        {964, kGator, 0, -1, 2},
        {975, kGator, 3, -1, 5},         {987, kOscNoiseWPB, 3, -1, 2},  {994, kSynGloIns, 0, 0, 19},
        {1000, kSynGloIns, 0, 0, 29},    {1001, kSynGloIns, 0, 1, 19},   {1021, kSynGloIns, 0, 3, 29},
        {1022, kQuendrixGlo, 0, 0, 78},  {1025, kQuendrixGlo, 0, 3, 78}, {1029, kSynGloIns, 0, 3, 23},
    };
    for (const ExpectedEntry& r : rows) {
        const HostParameterEntry_s* e = FindHostParameterEntry(r.index);
        // A missing entry ends the test here, since the comparisons below read through the
        // pointer.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->module, r.module) << "entry " << r.index;
        EXPECT_EQ(e->order, r.order) << "entry " << r.index;
        EXPECT_EQ(e->layer, r.layer) << "entry " << r.index;
        EXPECT_EQ(e->parameter, r.parameter) << "entry " << r.index;
    }
}

// The name carries the row order: "1" becomes the slot's number, or the envelope slot's word.
std::string NameForOrder(std::string base, int32_t order, int32_t orders)
{
    // Indexed by order, so the sequence must match the eight envelope rows: four oscillators, the
    // modulation envelope, two filters and the amplifier.
    static const char* const kEnvelopeSlots[] = {"O 1", "O 2", "O 3", "O 4", "Mod", "F 1", "F 2", "Amp"};
    // Eight orders occur only for envelopes, whose names hold a word and not a plain number: order
    // 7 turns "5s-Env O 1 Velocity Scale" into "5s-Env Amp Velocity Scale". A name without "O 1"
    // comes back unchanged.
    if (orders == 8) {
        const size_t at = base.find("O 1");
        return at == std::string::npos ? base : base.replace(at, 3, kEnvelopeSlots[order]);
    }
    // Only the first "1" is replaced, and order 0 maps to 1: "Ana Osc1 Wave" with order 2 becomes
    // "Ana Osc3 Wave". Blank names and dashes have no digit and stay as they are, so hidden
    // families pass too.
    const size_t at = base.find('1');
    return at == std::string::npos ? base : base.replace(at, 1, std::to_string(order + 1));
}

TEST(HostParameterTable, NamesFollowTheRowOrderOfEveryEntry)
{
    for (const HostParameterFamily_s& f : GetHostParameterFamilies()) {
        // In other layouts neighbouring entries differ by layer or field, and with a single order
        // there is nothing to count, so the step back to the start of a run below would not apply.
        if (f.layout != FamilyLayout_e::kOrdersFastest || f.orders == 1)
            continue;
        for (int32_t i = f.first; i <= f.last; ++i) {
            const HostParameterEntry_s* e = FindHostParameterEntry(i);
            // With orders fastest, an entry lies exactly its order behind the start of its run:
            // entry 113 has order 7, so its run starts at 106, whose name serves as the pattern.
            const int32_t runStart = i - e->order;
            EXPECT_EQ(GetHostParameterName(i), NameForOrder(GetHostParameterName(runStart), e->order, f.orders))
                << "entry " << i;
        }
    }
}

TEST(HostParameterTable, EveryModuleEntryAddressesAnExistingParameter)
{
    for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
        // Entries without a module address nothing, so they must carry -1, and there is no class
        // whose parameter count could be checked.
        if (e.module == kNone) {
            EXPECT_EQ(e.parameter, -1) << "entry " << e.index;
            continue;
        }
        const ModuleClassInfo_s& info = GetModuleClassInfo(e.module);
        // Parameter 0 is every module's "Version", never a host parameter.
        EXPECT_GE(e.parameter, 1) << "entry " << e.index;
        // An entry with selector 1 reaches a second parameter when the matrix page changes, so the
        // larger of the two has to stay inside the set: entry 893 is checked with 39, not with 31.
        int32_t highest = e.parameter;
        if (e.selector == 1)
            highest += kMatrixPageStep;  // the second matrix page
        EXPECT_LT(highest, info.parametersPerSet) << "entry " << e.index << " on " << info.className;
    }
}

TEST(HostParameterTable, OrdersStayWithinTheSlotsOfTheirClass)
{
    // Lists the classes that have several rows, with their number of slots. A class absent from
    // the map counts as having one, so its entries must all use order 0; a new class with several
    // slots has to be added here.
    const std::map<ModuleClass_e, int32_t> slots = {
        {kOscAnalog3, 4}, {kOscDigital3, 4}, {kOscNoiseWPB, 4}, {kWaveROM3C, 4}, {kPan, 4},
        {kFilterMoog, 2}, {kFilterSV3, 2},   {kFilterXM, 2},    {kFilterCM, 2},  {kFilterSaturator, 2},
        {kEnv5s, 8},      {kEnvADSFR, 8},    {kAdvLFO, 4},      {kDelay2, 4},    {kChorus1, 4},
        {kChorus2, 4},    {kPhaser1, 4},     {kFlanger1, 4},    {kGloFil, 4},    {kReverb2, 4},
        {kDelayStereo, 4}, {kGator, 4},      {kWahWah, 4},      {kCompressor, 4}, {kCrushX, 4},
    };
    for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
        const auto it = slots.find(e.module);
        // An order equal to the slot count would ask for a row that does not exist, so the limit
        // is exclusive.
        EXPECT_LT(e.order, it == slots.end() ? 1 : it->second) << "entry " << e.index;
        EXPECT_GE(e.order, 0);
    }
}

// Takes a plain function pointer, so only lambdas without captures can be passed. The result is a
// set, which compares directly with Ranges whatever order the table has.
std::set<int32_t> IndicesWhere(bool (*predicate)(const HostParameterEntry_s&))
{
    std::set<int32_t> out;
    for (const HostParameterEntry_s& e : GetHostParameterEntries())
        if (predicate(e))
            out.insert(e.index);
    return out;
}

// Both ends of a range are included, so {528, 531} stands for four indices and a single index is
// written twice. Overlapping ranges would merge silently.
std::set<int32_t> Ranges(std::initializer_list<std::pair<int32_t, int32_t>> ranges)
{
    std::set<int32_t> out;
    for (const auto& [a, b] : ranges)
        for (int32_t i = a; i <= b; ++i)
            out.insert(i);
    return out;
}

TEST(HostParameterTable, DisplayFlagSitsOnExactly68Entries)
{
    const auto flagged = IndicesWhere([](const HostParameterEntry_s& e) { return e.displayFlag; });
    // The total agrees with the ranges below: 4 + 56 + 8 = 68.
    EXPECT_EQ(flagged.size(), 68u);
    EXPECT_EQ(flagged, Ranges({{528, 531}, {631, 686}, {695, 702}}));
}

TEST(HostParameterTable, OnlyFourEntriesRefuseAutomation)
{
    // One of them is 727, which sets how many layers are used; an addition to this list takes an
    // entry away from the automation of existing projects.
    EXPECT_EQ(IndicesWhere([](const HostParameterEntry_s& e) { return e.notAutomatable; }),
              (std::set<int32_t>{727, 744, 945, 948}));
}

TEST(HostParameterTable, MatrixEntriesAloneMoveWithThePage)
{
    // These are 24 entries in three runs of eight: amounts from 890, sources from 898 and
    // destinations from 906.
    EXPECT_EQ(IndicesWhere([](const HostParameterEntry_s& e) { return e.selector != 0; }), Ranges({{890, 913}}));
    // A page adds 8 to the parameter. Entry 893 is the fourth amount, so it addresses 28 + 3 = 31
    // on page 0 and 39 on page 1; entry 901 is the fourth source, 4 + 3 = 7 and then 15.
    EXPECT_EQ(HostParameterOnPage(893, 1), 39);
    EXPECT_EQ(HostParameterOnPage(901, 1), 15);
    EXPECT_EQ(HostParameterOnPage(893, 0), 31);
    EXPECT_EQ(HostParameterOnPage(901, 0), 7);
    // On the second page the three runs start at 36, 12 and 60, each eight above its first page.
    // Together the two pages reach 16 of the 24 matrix rows.
    for (int32_t r = 0; r < 8; ++r) {
        EXPECT_EQ(HostParameterOnPage(890 + r, 1), 36 + r);
        EXPECT_EQ(HostParameterOnPage(898 + r, 1), 12 + r);
        EXPECT_EQ(HostParameterOnPage(906 + r, 1), 60 + r);
    }
    // The page entry itself and everything else stay put.
    EXPECT_EQ(HostParameterOnPage(kMatrixPageEntry, 1), 169);
    // An entry whose selector is 0 ignores the page argument, so entry 0 keeps parameter 2 on page
    // 1.
    EXPECT_EQ(HostParameterOnPage(0, 1), 2);
    // An index past the table gives -1, which callers can tell apart from every real parameter
    // number.
    EXPECT_EQ(HostParameterOnPage(1030, 0), -1);
}

TEST(HostParameterTable, EveryEntrySelectsItsLayerOnEditAndHasNoGroup)
{
    for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
        EXPECT_TRUE(e.selectLayerOnEdit) << "entry " << e.index;
        // -1 stands for no group.
        EXPECT_EQ(e.group, -1) << "entry " << e.index;
    }
}

TEST(HostParameterTable, FixedLayersSitOnTheLayerAndSettingsEntries)
{
    const auto fixed = IndicesWhere([](const HostParameterEntry_s& e) { return e.layer != kFollowLayer; });
    // The gaps matter as much as the ranges: 716, for instance, has no fixed layer although both
    // of its neighbours do. Moving an entry in or out of this list changes which layer a host's
    // saved value reaches.
    EXPECT_EQ(fixed, Ranges({{497, 505}, {711, 715}, {717, 727}, {730, 731}, {733, 734}, {746, 750},
                             {920, 940}, {944, 945}, {948, 949}, {952, 955}, {994, 1029}}));
    // Settings modules with one set are addressed as layer 0.
    for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
        if (e.module == kSynGlo || e.module == kSysGlo || e.module == kECS2 || e.module == kNoteFreqTable) {
            EXPECT_EQ(e.layer, 0) << "entry " << e.index;
        }
    }
    // The layer blocks of 1280 host indices reach these through their fixed layer, never the block.
    for (int32_t l = 0; l < 4; ++l) {
        // Four adjacent entries, one per layer: 713 belongs to layer 2 regardless of the layer
        // being edited.
        EXPECT_EQ(FindHostParameterEntry(711 + l)->layer, l);
        EXPECT_EQ(FindHostParameterEntry(1026 + l)->layer, l);
        for (int32_t k = 0; k < 7; ++k)
            EXPECT_EQ(FindHostParameterEntry(994 + 7 * l + k)->layer, l);
    }
}

TEST(HostParameterTable, TwinEntriesAddressTheSameParameter)
{
    // Each pair is two host entries with one target. The first five entries of the last row, for
    // example, pair "OnLight" entries of the generators and effects with the ordinary switches.
    // Both indices have to survive, because a project may have stored either of them.
    const std::pair<int32_t, int32_t> twins[] = {
        {615, 617}, {616, 618}, {914, 915}, {956, 516}, {957, 517}, {958, 518}, {959, 519},
        {735, 455}, {736, 460}, {737, 465}, {738, 470}, {739, 493}, {740, 494}, {741, 495}, {742, 496},
    };
    for (const auto& [a, b] : twins) {
        const HostParameterEntry_s* x = FindHostParameterEntry(a);
        const HostParameterEntry_s* y = FindHostParameterEntry(b);
        // Module, order, parameter and layer together form the full address; if one of the four
        // differed, the two entries would show different values for what should be one control.
        EXPECT_EQ(x->module, y->module) << a << " and " << b;
        EXPECT_EQ(x->order, y->order) << a << " and " << b;
        EXPECT_EQ(x->parameter, y->parameter) << a << " and " << b;
        EXPECT_EQ(x->layer, y->layer) << a << " and " << b;
    }
}

TEST(HostParameterTable, ThirtyTwoLinksInRegistrationOrder)
{
    // Links are tested by position as well as content, since their order of registration is part
    // of what is fixed here. The asserted size keeps the access to links[31] valid.
    const auto links = GetHostParameterLinks();
    ASSERT_EQ(links.size(), 32u);
    EXPECT_EQ(links[0].source, 748);
    EXPECT_EQ(links[0].target, 747);
    EXPECT_EQ(links[4].source, 757);
    EXPECT_EQ(links[4].target, 754);
    EXPECT_EQ(links[21].source, 949);
    EXPECT_EQ(links[21].target, 948);
    EXPECT_EQ(links[31].source, 915);
    EXPECT_EQ(links[31].target, 914);
    // Collects the targets of each source in table order, so the later comparison of entry 972
    // also demands that 960 comes before 964.
    std::map<int32_t, std::vector<int32_t>> bySource;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const HostParameterLink_s& l : links) {
        EXPECT_GE(l.source, 0);
        EXPECT_LT(l.source, 1030);
        EXPECT_GE(l.target, 0);
        EXPECT_LT(l.target, 1030);
        // An entry linked to itself would have itself refreshed in turn, and a repeated pair would
        // refresh its target twice; both are ruled out here.
        EXPECT_NE(l.source, l.target);
        EXPECT_TRUE(seen.insert({l.source, l.target}).second) << l.source << " -> " << l.target;
        bySource[l.source].push_back(l.target);
    }
    for (const auto& [source, targets] : bySource)
        EXPECT_LE(targets.size(), 2u) << "entry " << source;
    // A refresh of 972 reaches its two step rows; 974 (gator of slot 2) has no link.
    EXPECT_EQ(bySource[972], (std::vector<int32_t>{960, 964}));
    // Uses count because the index operator of a map would insert an empty list for a source that
    // has none.
    EXPECT_EQ(bySource.count(974), 0u);
    EXPECT_EQ(bySource.count(754), 0u);  // the step grid does not link back to the length
    EXPECT_EQ(bySource.count(948), 0u);
    // Entries that share a parameter are not automatically linked: these six are never a source,
    // while 915 does link to its twin 914.
    for (int32_t unlinked : {615, 617, 616, 618, 956, 516})
        EXPECT_EQ(bySource.count(unlinked), 0u) << "entry " << unlinked;
}

TEST(HostParameterTable, SpecialEntriesAddressWhatTheEngineExpects)
{
    // The engine uses these entries by constant, so a table that shifts has to fail here before a
    // constant silently points at another module.
    EXPECT_EQ(FindHostParameterEntry(kPresetActivityEntry)->module, kSynGlo);
    EXPECT_EQ(FindHostParameterEntry(kMatrixPageEntry)->parameter, 169);
    EXPECT_EQ(FindHostParameterEntry(kStepGridEntry)->module, kStepSeq);
    // The voice count entries are reached by adding the layer to the first one, so the four must
    // stay adjacent and in layer order.
    for (int32_t l = 0; l < 4; ++l)
        EXPECT_EQ(FindHostParameterEntry(kFirstVoiceCountEntry + l)->layer, l);
    for (int32_t e : kLearnSwitchEntries)
        EXPECT_EQ(FindHostParameterEntry(e)->module, kECS2);
}

}  // namespace

namespace {

// Superseded and reserved parameters of the global part stay out of the host's reach: their values
// only move into their successors when programs load.
TEST(HostParameterTable, NoEntryAddressesASupersededGlobalParameter)
{
    for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
        if (e.module != ModuleClass_e::kQuendrixGlo)
            continue;
        // Both pages are tried because the matrix entries add 8 on the second one and might land
        // on a forbidden index only there.
        for (int32_t page = 0; page < 2; ++page) {
            const int32_t p = HostParameterOnPage(e.index, page);
            EXPECT_NE(p, 0) << "entry " << e.index;    // "Version"
            EXPECT_NE(p, 79) << "entry " << e.index;   // "Unused"
            EXPECT_NE(p, 80) << "entry " << e.index;
            // A value written to 107, 139 or 153 would not stay: the migration would move it into
            // the successor and replace the user's setting. Hosts are given the successors
            // instead, such as 142 behind entry 480.
            EXPECT_NE(p, 107) << "entry " << e.index;  // old filter balance
            EXPECT_NE(p, 139) << "entry " << e.index;  // old common spread
            EXPECT_NE(p, 153) << "entry " << e.index;  // old effect route
        }
    }
}

}  // namespace

namespace {

// Stands in for the engine's module rows: one distinct object per class and order.
struct FakeRows {
    // The map owns the parts through unique_ptr, so the addresses handed out stay valid while it
    // grows and end with the FakeRows object.
    std::map<std::pair<ModuleClass_e, int32_t>, std::unique_ptr<Part_c>> rows;
    // Static because the filling function takes a plain function pointer plus a context; the
    // context must point at a FakeRows, as the cast cannot check it.
    static Part_c* Resolve(void* context, ModuleClass_e module, int32_t order)
    {
        // The index operator creates an empty slot on first use, and the part is made only then.
        // Later calls with the same class and order get the same address, which is what the
        // comparison of twins relies on.
        auto& slot = static_cast<FakeRows*>(context)->rows[{module, order}];
        if (!slot)
            slot = std::make_unique<Part_c>();
        return slot.get();
    }
};

TEST(HostParameterMap, FillsEveryEntryWithItsNameLayerAndModule)
{
    // The caller provides the storage, one element per host index; the filling function is told
    // the count separately.
    std::vector<EPAS_c> map(1030);
    FakeRows rows;
    FillHostParameterMap(map.data(), 1030, &FakeRows::Resolve, &rows);
    for (int32_t i = 0; i < 1030; ++i) {
        const EPAS_c& m = map[static_cast<size_t>(i)];
        const HostParameterEntry_s& e = *FindHostParameterEntry(i);
        // Checked first and fatally, because the remaining fields mean nothing if the element was
        // not defined for its own index.
        ASSERT_TRUE(m.IsDefinedAt(i)) << "entry " << i;
        EXPECT_STREQ(m.GetName(), GetHostParameterName(i));
        EXPECT_EQ(m.layer, e.layer);
        EXPECT_TRUE(m.selectsEditLayer);
        EXPECT_EQ(m.parameter, e.parameter);
        // The comparison works in both directions: entries of kNone must stay without a module,
        // and all others must have been resolved.
        EXPECT_EQ(m.module == nullptr, e.module == ModuleClass_e::kNone) << "entry " << i;
        EXPECT_EQ(m.group, -1);
        EXPECT_EQ(m.callback, nullptr);
    }
    // Twins share their module object; different orders do not.
    EXPECT_EQ(map[615].module, map[617].module);
    // 956 and 516 lie in different families but name the same class and order, so the resolver
    // returns one shared object.
    EXPECT_EQ(map[956].module, map[516].module);
    // Entries 0 and 1 address the same parameter of the same class; only the order separates them,
    // so the order has to reach the resolver.
    EXPECT_NE(map[0].module, map[1].module);
    EXPECT_EQ(map[631].name, "Gator 1 Wet ");
    EXPECT_TRUE(map[528].displayLink);
    EXPECT_TRUE(map[744].notAutomatable);
    // The selector is carried over so that the matrix entries can still follow the page once the
    // map is in use.
    EXPECT_EQ(map[893].selector, 1);
}

TEST(HostParameterMap, AShortMapOrMissingRowsFillWhatTheyCan)
{
    // Ten elements are far fewer than the table has entries. The count must limit the filling, or
    // it would write past the end of the vector; element 9 shows that the last one is still
    // reached.
    std::vector<EPAS_c> map(10);
    FillHostParameterMap(map.data(), 10, nullptr, nullptr);
    EXPECT_TRUE(map[9].IsDefinedAt(9));
    EXPECT_EQ(map[0].module, nullptr);  // nothing resolves: the entry resolves to nothing
    // The address is filled in even without a resolver: only the module pointer depends on it,
    // while parameter 2 comes straight from the table.
    EXPECT_EQ(map[0].parameter, 2);
    // A null map must be left alone even though the count claims 1030 elements; reaching the end
    // of the test is the proof.
    FillHostParameterMap(nullptr, 1030, nullptr, nullptr);
}

}  // namespace
