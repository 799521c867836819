// Host parameters through the dispatcher: index arithmetic over the layer blocks, names, labels and
// display texts, ignored writes, the selector page, links, followers and the randomiser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/runtime_random.h"
#include "tests/support/shell_state_fixture.h"

using namespace qx::test;

namespace {

// Opens the engine before each test and reads names, labels and display texts through the
// dispatcher, as a host would. Values go through getParameter directly.
class HostParameterTest : public ::testing::Test {
protected:
    void SetUp() override { engine.open(); }
    float Get(int32_t index) { return engine.getParameter(index); }
    std::string Name(int32_t index)
    {
        char text[64];
        // The filler makes a missing terminator visible as trailing x characters, and the zero in
        // the last byte keeps the string inside the buffer even then.
        std::memset(text, 'x', sizeof(text));
        text[63] = 0;
        engine.dispatcher(effGetParamName, index, 0, text, 0.0f);
        return text;
    }
    std::string Display(int32_t index)
    {
        char text[64] = {};
        engine.dispatcher(effGetParamDisplay, index, 0, text, 0.0f);
        return text;
    }
    std::string Label(int32_t index)
    {
        char text[64] = {};
        engine.dispatcher(effGetParamLabel, index, 0, text, 0.0f);
        return text;
    }
    FakeHost host;
    StateEngine engine{FakeHost::Callback()};
};

} // namespace

TEST_F(HostParameterTest, IndexArithmeticCoversTheFiveLayerBlocks)
{
    struct Case {
        int32_t index;
        // A block is 1280 entries long, so 3840 is block 3 and 5120 is block 4. Block 4 has no
        // layer of its own and lands on layer 3 as well.
        int32_t layer;
    } cases[] = {{0, 0}, {1280, 1}, {2560, 2}, {3840, 3}, {5120, 3}};
    for (const Case& c : cases) {
        engine.setParameter(c.index + kEntryCutoff, 0.25f);
        EXPECT_FLOAT_EQ(engine.probe.GetNormalized(c.layer, 1), 0.25f) << c.index;
        EXPECT_FLOAT_EQ(Get(c.index + kEntryCutoff), 0.25f) << c.index;
        // A second value proves the read follows the write. It also leaves 0.75 on layer 3 after
        // the 3840 case, so the 5120 case must really overwrite it with 0.25.
        engine.setParameter(c.index + kEntryCutoff, 0.75f);
        EXPECT_FLOAT_EQ(Get(c.index + kEntryCutoff), 0.75f) << c.index;
    }
    // Layer 1's value is its own.
    engine.setParameter(1280, 0.5f);
    EXPECT_FLOAT_EQ(Get(1280), 0.5f);
    // Layer 0 must keep the 0.75 the loop last gave it, although index 1280 has just been set to
    // 0.5.
    EXPECT_FLOAT_EQ(Get(0), 0.75f);
}

TEST_F(HostParameterTest, ReservedHiddenAndNegativeIndicesChangeNothing)
{
    const float before = engine.probe.GetNormalized(0, 2);
    engine.setParameter(kEntryHiddenMix, 0.9f);
    engine.setParameter(kEntryHiddenMix + 1280, 0.9f);
    // 6398 is 4 x 1280 + 1278, an entry near the end of the last block, beyond those in use.
    engine.setParameter(6398, 0.9f);
    engine.setParameter(-5, 0.9f);
    EXPECT_FLOAT_EQ(engine.probe.GetNormalized(0, 2), before);
    // Compared with layer 0's starting value, so this relies on both layers starting with the same
    // one.
    EXPECT_FLOAT_EQ(engine.probe.GetNormalized(1, 2), before);
    for (int32_t k : {1030, 1100, 1279, 6398, -1})
        EXPECT_EQ(Get(k), 0.0f) << k;
}

TEST_F(HostParameterTest, ActivityAndLockedEntriesIgnoreHostWrites)
{
    const float activity = engine.global.GetNormalized(0, 5);
    engine.setParameter(kEntryActivity, 1.0f);
    // Compared exactly, not within a tolerance: an ignored write must leave the very same value.
    EXPECT_EQ(engine.global.GetNormalized(0, 5), activity);
    const float locked = engine.probe.GetNormalized(0, 5);
    engine.setParameter(kEntryLocked, 1.0f);
    EXPECT_EQ(engine.probe.GetNormalized(0, 5), locked);
}

TEST_F(HostParameterTest, EditorWritesOfHiddenEntriesBypassTheHost)
{
    host.ClearCalls();
    // The same entry ignored setParameter in the test above; the automated call, which the editor
    // uses, does write it, but without telling the host.
    engine.setParameterAutomated(kEntryHiddenMix, 0.3f);
    EXPECT_NEAR(engine.probe.GetNormalized(0, 2), 0.3f, 0.01f);
    EXPECT_EQ(host.Count(audioMasterAutomate), 0);
    engine.setParameterAutomated(kEntryCutoff, 0.4f);
    EXPECT_EQ(host.Count(audioMasterAutomate), 1);
    engine.setParameterAutomated(kEntryMute, 1.0f);
    // The count runs on since ClearCalls, so staying at 1 means the mute write sent no automation.
    EXPECT_EQ(host.Count(audioMasterAutomate), 1);
}

TEST_F(HostParameterTest, FixedLayerEntryWritesItsLayerAndSelectsIt)
{
    engine.setParameter(kEntryMixLayer2 + 1280, 0.8f);  // host layer is ignored for a fixed entry
    EXPECT_NEAR(engine.probe.GetNormalized(2, 2), 0.8f, 0.01f);
    // The index alone would point to layer 1, which must not have taken the value.
    EXPECT_NE(engine.probe.GetNormalized(1, 2), engine.probe.GetNormalized(2, 2));
    engine.setParameterAutomated(kEntryMixLayer2, 0.2f);
    EXPECT_EQ(engine.GetEditInstrument(), 2);
}

TEST_F(HostParameterTest, NamesLabelsAndDisplayTexts)
{
    EXPECT_EQ(Name(kEntryCutoff), "Cutoff");
    // 2560 is two blocks on, and the name is the same in every block tried.
    EXPECT_EQ(Name(kEntryCutoff + 2560), "Cutoff");
    EXPECT_EQ(Name(800), "hidden");
    EXPECT_EQ(Name(1100), "reserved");
    EXPECT_EQ(Label(kEntryCutoff), "Hz");
    EXPECT_EQ(Label(500), "-");
    engine.setParameter(kEntryCutoff, 0.0f);
    // Normalised 0 is the cutoff's minimum of 20, so its text starts with "20".
    EXPECT_EQ(Display(kEntryCutoff).find("20"), 0u) << Display(kEntryCutoff);
    EXPECT_EQ(Display(1100), "-");
    // A long name is cut to a bounded length.
    engine.Fill(30, "A name that is far longer than any host would show", -1, 0, &engine.probe, 2);
    EXPECT_EQ(Name(30).size(), static_cast<size_t>(Synth::kParameterNameChars));
}

// The host shows a text beside the value it reads: both come from the layer of the index's block,
// while the editor's own view stays on the edit layer.
TEST_F(HostParameterTest, HostTextsFollowTheLayerOfTheIndexAndTheEditorTheEditLayer)
{
    // The edit layer stays at 0 while the blocks are read, so a text wrongly taken from it would
    // differ from that of the index's layer.
    engine.SelectEditInstrument(0);
    const float cutoffs[4] = {0.0f, 0.3f, 0.6f, 1.0f};
    for (int32_t layer = 0; layer < 4; ++layer) {
        engine.setParameter(kEntryCutoff + 1280 * layer, cutoffs[layer]);
        // Muting layer 1 alone makes its text differ from layer 0's, which the comparison after
        // the loop needs.
        engine.setParameter(kEntryMute + 1280 * layer, layer == 1 ? 1.0f : 0.0f);
    }
    struct Case {
        int32_t block;
        int32_t layer;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const int32_t cutoff = kEntryCutoff + 1280 * c.block;
        const int32_t mute = kEntryMute + 1280 * c.block;
        EXPECT_EQ(Display(cutoff), engine.probe.GetDisplayText(c.layer, 1));
        EXPECT_EQ(Label(cutoff), engine.probe.GetUnit(c.layer, 1));
        EXPECT_EQ(Display(mute), engine.synGloIns.GetDisplayText(c.layer, SynGloIns_c::kMute));
    }
    // Without a difference between layers, the loop above would pass even if every index showed
    // layer 0.
    EXPECT_NE(Display(kEntryCutoff + 1280), Display(kEntryCutoff));
    EXPECT_NE(Display(kEntryMute + 1280), Display(kEntryMute));
    for (int32_t edit : {0, 2}) {
        SCOPED_TRACE(edit);
        engine.SelectEditInstrument(edit);
        std::string shown;
        ASSERT_TRUE(engine.GetParameterDisplayText(kEntryCutoff, shown));
        // The index is the same both times, so the text must change with the edit layer: after
        // selecting layer 2 it shows the cutoff set from 0.6, not layer 0's from 0.0.
        EXPECT_EQ(shown, engine.probe.GetDisplayText(edit, 1));
    }
}

// A plain TEST, because the fixture's SetUp would already have opened the engine.
TEST(HostParameterBeforeOpen, OpensFirstOrAnswersUninitialized)
{
    FakeHost host;
    StateEngine engine{FakeHost::Callback()};
    char text[32] = {};
    engine.getParameterName(800, text);
    EXPECT_TRUE(engine.IsOpen());
    EXPECT_STREQ(text, "hidden");
}

TEST_F(HostParameterTest, BeginAndEndEditOnlyForRealEntries)
{
    host.ClearCalls();
    engine.beginEdit(kEntryCutoff);
    // An index in another layer's block is a real entry too, so its end of edit must reach the
    // host.
    engine.endEdit(kEntryCutoff + 1280);
    // Refused edits answer false and stay out of the counts below, which remain at 1 each.
    EXPECT_FALSE(engine.beginEdit(kEntryHiddenMix));
    EXPECT_FALSE(engine.endEdit(-1));
    EXPECT_EQ(host.Count(audioMasterBeginEdit), 1);
    EXPECT_EQ(host.Count(audioMasterEndEdit), 1);
}

TEST_F(HostParameterTest, SelectorPageOffsetsTheParameterNumber)
{
    engine.global.SetValue(0, 4, 2);  // page 2
    engine.setParameter(kEntryPaged, 1.0f);
    // Page 2 moves the target 16 numbers on: the write to parameter 4 lands on 20, where full
    // scale reads 100, while 4 keeps its value of 4.
    EXPECT_EQ(engine.probe.GetValue(0, 4 + 16), 100);
    EXPECT_EQ(engine.probe.GetValue(0, 4), 4);
}

TEST_F(HostParameterTest, LinksRefreshLinkedEntriesAndMinusOneRefreshesAll)
{
    engine.editorPresent = true;
    engine.LinkParameterPair(kEntryCutoff, kEntryMixLayer2);
    engine.AddParameterLink(kEntryMixLayer2, -1);
    engine.refreshed.clear();
    engine.RefreshEditorParameter(kEntryCutoff, true);
    // The refreshed entry comes first, then the one linked to it.
    EXPECT_EQ(engine.refreshed, (std::vector<int32_t>{kEntryCutoff, kEntryMixLayer2}));
    engine.RefreshEditorParameter(kEntryMixLayer2, true);
    // A total of one also shows that the first refresh stopped at the linked entry and did not
    // follow that entry's own -1 link.
    EXPECT_EQ(engine.fullRefreshes, 1);
    for (int i = 0; i < 20; ++i)
        engine.AddParameterLink(40, i);
    EXPECT_EQ(engine.GetParameterLink(40, 15), 15);
    // Twenty links are offered but an entry keeps 16, in slots 0 to 15; a slot past them reads
    // -9999.
    EXPECT_EQ(engine.GetParameterLink(40, 16), -9999);
}

TEST_F(HostParameterTest, FollowersTakeTheLeadersValue)
{
    engine.AddParameterFollower(kEntryCutoff, kEntryGlobalMix, false);
    engine.setParameter(kEntryCutoff, 0.6f);
    EXPECT_NEAR(engine.global.GetNormalized(0, 2), 0.6f, 0.01f);
}

TEST_F(HostParameterTest, RandomiserKeepsValuesAtRangeZeroAndVariesThemAtFullRange)
{
    // A fixed seed makes the random draws repeatable from run to run.
    SeedRuntimeRandom(1234);
    // The list has no length: -1 ends it.
    const int32_t list[] = {kEntryCutoff, kEntryPaged, -1};
    engine.synGlo.SetValue(0, SynGlo_c::kGenerationRange, 0);
    const float cutoff = engine.probe.GetNormalized(0, 1);
    engine.RandomizeParameters(0, list);
    EXPECT_FLOAT_EQ(engine.probe.GetNormalized(0, 1), cutoff);
    engine.synGlo.SetValue(0, SynGlo_c::kGenerationRange, 100);
    bool changed = false;
    // One draw may happen to give the old value, so up to eight are tried and the loop stops at
    // the first change.
    for (int i = 0; i < 8 && !changed; ++i) {
        engine.RandomizeParameters(0, list);
        changed = engine.probe.GetNormalized(0, 1) != cutoff;
    }
    EXPECT_TRUE(changed);
}

TEST_F(HostParameterTest, RandomiserChangesNothingWhenAnEntryBelongsToAnotherLayer)
{
    engine.synGlo.SetValue(0, SynGlo_c::kGenerationRange, 100);
    // The second entry is fixed to layer 2 while layer 0 is randomised. The cutoff before it must
    // stay untouched too, so the whole list has to be checked before anything is written.
    const int32_t list[] = {kEntryCutoff, kEntryMixLayer2, -1};
    const float cutoff = engine.probe.GetNormalized(0, 1);
    engine.reactions.clear();
    engine.RandomizeParameters(0, list);
    EXPECT_FLOAT_EQ(engine.probe.GetNormalized(0, 1), cutoff);
    // No reaction means no write took place, not even one that was undone afterwards.
    EXPECT_TRUE(engine.reactions.empty());
}

TEST_F(HostParameterTest, EveryWriteReachesTheReactionHook)
{
    engine.reactions.clear();
    engine.setParameter(kEntryCutoff + 1280, 0.5f);
    // Asserted, because the next line reads the first element.
    ASSERT_EQ(engine.reactions.size(), 1u);
    // The pair is layer and parameter number: index 1280 + kEntryCutoff is layer 1, parameter 1.
    EXPECT_EQ(engine.reactions[0], (std::pair<int32_t, int32_t>{1, 1}));
}

TEST_F(HostParameterTest, DisplayLinkShowsNameValueAndUnitOfTheWrittenParameter)
{
    engine.AddDisplayLink(kEntryGlobalMix, 0, 4, 0, 3);
    engine.setParameterAutomated(kEntryMixLayer2, 0.5f);
    const std::string shown = engine.synGloIns.GetText(2, SynGloIns_c::kGlobalDisplay);
    // The text lands on layer 2, the layer of the written parameter, and starts with its name;
    // layer 0's display stays empty.
    EXPECT_EQ(shown.find("Mix L3 "), 0u) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    EXPECT_TRUE(engine.synGloIns.GetText(0, SynGloIns_c::kGlobalDisplay).empty());
}

TEST_F(HostParameterTest, TextWritesReachTheModuleAndItsReactions)
{
    engine.Fill(40, "Name", -1, 0, &engine.probe, 3);
    engine.reactions.clear();
    engine.SetParameterText(40, "warm pad");
    EXPECT_EQ(engine.probe.GetText(0, 3), "warm pad");
    EXPECT_EQ(engine.GetParameterText(40), "warm pad");
    // A text write counts as one change, just like a value write.
    ASSERT_EQ(engine.reactions.size(), 1u);
    EXPECT_EQ(engine.GetParameterMax(kEntryCutoff), 20000);
    EXPECT_EQ(engine.GetParameterMin(kEntryCutoff), 20);
    EXPECT_EQ(engine.GetParameterObject(1100), nullptr);
}
