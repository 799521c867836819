// The engine after open: the host sees the named engine parameters from the table, host writes
// reach the module parameters they name (never the activity entry), the step and voice-count
// displays name their entries, and open is repeatable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/host_parameter_names.h"
#include "engine/host_parameter_table.h"
#include "framework/host_param_entry.h"
#include "plugin/controller_assignments.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;

namespace {

std::string Name(Quendrix_c& e, int32_t index)
{
    char text[64];
    // The buffer starts full of 'x' instead of zeros, so the string ends where getParameterName
    // itself put a terminator, not at a zero that happened to be there.
    std::memset(text, 'x', sizeof(text));
    e.getParameterName(index, text);
    return text;
}

std::string Display(Quendrix_c& e, int32_t index)
{
    char text[64] = {};
    e.getParameterDisplay(index, text);
    return text;
}

}  // namespace

TEST(EngineOpen, AnnouncesTheProductsCounts)
{
    EngineRig rig(false);
    AEffect* effect = rig.Engine().getAeffect();
    // Five blocks of 1280 entries would make 6400; the count is one less, so the last valid index
    // is 6398 and the fifth block lacks its final entry.
    EXPECT_EQ(effect->numParams, 6399);
    EXPECT_EQ(effect->numPrograms, 208);
    EXPECT_EQ(rig.Engine().getVendorVersion(), 3210);
}

TEST(EngineOpen, HostSeesTheTableNamesInEveryLayerBlock)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    ASSERT_TRUE(e.IsOpen());
    for (int32_t block = 0; block < 5; ++block)
        for (int32_t entry = 0; entry < kVisibleHostParameters; ++entry) {
            // Block 2, entry 10 is index 2 * 1280 + 10 = 2570. The bound below can matter in block
            // 4 alone, where entry 1279 would give 6399, one past the end.
            const int32_t index = block * 1280 + entry;
            if (index >= 6399)
                break;
            std::string expected = GetHostParameterName(entry);
            // The engine hands out at most 23 characters of a name, so longer table names are cut
            // the same way before comparing.
            if (expected.size() > 23)
                expected.resize(23);
            ASSERT_EQ(Name(e, index), expected) << "index " << index;
        }
    EXPECT_EQ(Name(e, 716), "hidden");
    EXPECT_EQ(Name(e, 1029 + 1280), "hidden");
    EXPECT_EQ(Name(e, 1030), "reserved");
    EXPECT_EQ(Name(e, 6398), "reserved");
}

TEST(EngineOpen, EveryEntryIsRegisteredAtItsOwnPositionWithItsModule)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    // Entries without a module are tolerated in the loop, so this count is what keeps the test
    // from passing when no module was bound at all.
    int32_t withModule = 0;
    for (const HostParameterEntry_s& row : GetHostParameterEntries()) {
        const EPAS_c* entry = e.GetHostMapEntry(row.index);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->IsDefinedAt(row.index)) << row.index;
        EXPECT_STREQ(entry->GetName(), GetHostParameterName(row.index)) << row.index;
        EXPECT_EQ(entry->notAutomatable, row.notAutomatable);
        EXPECT_EQ(entry->selector, row.selector);
        if (entry->module) {
            ++withModule;
            EXPECT_EQ(entry->module->GetModuleCode(), GetModuleClassInfo(row.module).code) << row.index;
        }
    }
    // Every layer-effect, output-stage, wave and global-part entry finds its module.
    EXPECT_GT(withModule, 300);
}

TEST(EngineOpen, HostWritesReachTheLayerOfTheirBlock)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    // 489: "Effect 1 Type1", the first slot's effect type in the global part.
    const int32_t entry = 489;
    for (int32_t layer = 0; layer < 4; ++layer) {
        const float value = 0.1f * static_cast<float>(layer + 1);
        e.setParameter(layer * 1280 + entry, value);
        // The entry is compared with the module's own normalized value, not with the number
        // written, so rounding to a whole effect type does not matter.
        EXPECT_NEAR(e.getParameter(layer * 1280 + entry), e.GetGlobalPart().GetNormalized(layer, 123), 1e-6f);
    }
    // The highest block acts on the last layer.
    e.setParameter(5120 + entry, 1.0f);
    // Index 5120 + 489 = 5609 falls in block 4, but layers end at 3, so the write replaces the 0.4
    // that the loop left on layer 3. Full scale selects type 11, and the layer's first slot must
    // already run that effect.
    EXPECT_EQ(e.GetGlobalPart().GetValue(3, 123), 11);
    EXPECT_EQ(e.GetLayer(3).GetActiveEffect(0), e.GetLayer(3).GetEffect(11, 0));
    EXPECT_FALSE(Display(e, entry).empty());
}

TEST(EngineOpen, WritesToHiddenReservedAndActivityEntriesChangeNothing)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const int32_t before = e.GetGlobalPart().GetValue(0, 157);
    e.setParameter(727, 0.0f);  // hidden "Layers used"
    EXPECT_EQ(e.GetGlobalPart().GetValue(0, 157), before);
    e.setParameter(1100, 0.5f);
    EXPECT_EQ(e.getParameter(1100), 0.0f);
    // The activity entry is the engine's to nudge, never the host's to write, in any layer block.
    EXPECT_EQ(e.GetActivityEntry(), kPresetActivityEntry);
    // The three values written below differ from each other, so at least two differ from the one
    // kept here and a write that got through would be noticed.
    const float activity = e.getParameter(kPresetActivityEntry);
    for (const float value : {1.0f, 0.0f, 0.5f}) {
        e.setParameter(kPresetActivityEntry, value);
        e.setParameter(1280 * 2 + kPresetActivityEntry, value);
        EXPECT_EQ(e.getParameter(kPresetActivityEntry), activity);
    }
}

TEST(EngineOpen, StepAndVoiceCountDisplaysTellTheEditorTheirEntries)
{
    // An editor that only records what it is told, without redrawing.
    class Watched : public enginetest::DataFolderEngine {
    public:
        using DataFolderEngine::DataFolderEngine;
        bool HasEditor() const override { return true; }
        void NotifyEditorParameter(int32_t entry, bool updateNow) override
        {
            told.push_back(entry);
            // Latched: a single request for an immediate redraw keeps the flag true, because it is
            // not cleared between the cases.
            redrawNow = redrawNow || updateNow;
        }
        std::vector<int32_t> told;
        bool redrawNow = false;
    };
    EngineRig rig(false, false);
    auto watched = std::make_unique<Watched>(nullptr);
    // The reference is taken before the pointer moves into the rig. Moving a unique_ptr leaves the
    // object where it is, so e stays valid while the rig owns the engine.
    Watched& e = *watched;
    e.UseDataFolder(enginetest::EmptyDataFolder());
    rig.engine = std::move(watched);
    e.open();
    ASSERT_TRUE(e.IsOpen());

    // Every layer's arpeggiator sits at sequencer position 0: only that position has a display.
    struct {
        int32_t position;
        std::vector<int32_t> told;
    } steps[] = {{0, {kStepGridEntry}}, {1, {}}, {2, {}}, {3, {}}, {-4, {kStepGridEntry}}, {9, {}}};
    // Positions out of range are covered too: -4 is expected to act like position 0 and tell the
    // grid entry, 9 like position 3 and tell nothing.
    for (const auto& c : steps) {
        SCOPED_TRACE(c.position);
        e.told.clear();
        e.RefreshStepDisplay(c.position);
        EXPECT_EQ(e.told, c.told);
    }
    for (int32_t layer = 0; layer < 4; ++layer) {
        e.told.clear();
        e.RefreshVoiceCountDisplay(layer);
        EXPECT_EQ(e.told, std::vector<int32_t>{kFirstVoiceCountEntry + layer}) << layer;
    }
    EXPECT_FALSE(e.redrawNow);  // both are told from the audio thread

    // A played note updates its layer's voice count.
    e.setSampleRate(44100.0f);
    e.setBlockSize(256);
    e.resume();
    e.told.clear();
    rig.Midi(0x90, 60, 100);
    rig.Render(256);
    // Searched for rather than compared with the whole list, so that other entries told during the
    // render do not matter.
    EXPECT_NE(std::find(e.told.begin(), e.told.end(), kFirstVoiceCountEntry), e.told.end());
}

TEST(EngineOpen, TheLearnSwitchesAreNeverControllerTargets)
{
    EngineRig rig(true, false);  // not resumed: the registry is left alone
    Quendrix_c& e = rig.Engine();
    ECS2_c& assignments = e.GetControllerAssignments();
    // In learn mode a click names the target and the controller that follows takes it. Both steps
    // are repeated for each switch, so a switch accepted as a target would raise the active count.
    assignments.SetValue(0, ECS2_c::kMode, ECS2_c::kModeLearn);
    for (int32_t entry : kLearnSwitchEntries) {
        e.OnControlClicked(entry);
        assignments.LearnController(0, 20, 0);
    }
    EXPECT_EQ(assignments.GetActiveCount(), 0);
    // The counterproof: the same two calls with an ordinary entry do make one assignment, so the
    // zero above is not caused by learning being off.
    e.OnControlClicked(5);
    assignments.LearnController(0, 20, 0);
    EXPECT_EQ(assignments.GetActiveCount(), 1);
}

TEST(EngineOpen, MatrixPageSelectsTheAmountsOfItsPage)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    Part_c* module = nullptr;
    int32_t parameter = -1, layer = -1;
    ASSERT_TRUE(e.LookUpHostParameter(890, &module, &parameter, &layer));
    EXPECT_EQ(parameter, 28);
    // Page 1 moves the same host entry eight parameters on, 28 + 8 = 36. The lookup has to follow
    // the page as it is now; a target fixed at open would still give 28.
    e.GetGlobalPart().SetValue(0, 169, 1);
    ASSERT_TRUE(e.LookUpHostParameter(890, &module, &parameter, &layer));
    EXPECT_EQ(parameter, 36);
}

TEST(EngineOpen, OpenTwiceChangesNothingAndReopenRegistersAgain)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const int32_t rows = e.GetModuleRowCount();
    e.open();
    EXPECT_EQ(e.GetModuleRowCount(), rows);
    e.suspend();
    e.close();
    EXPECT_FALSE(e.IsOpen());
    EXPECT_EQ(Name(e, 0), GetHostParameterName(0));  // a name query opens again
    EXPECT_TRUE(e.IsOpen());
    // Closing must have dropped the old rows: had they stayed, this opening would end with more
    // rows than the first.
    EXPECT_EQ(e.GetModuleRowCount(), rows);
    EXPECT_EQ(e.GetPatchBay().GetConditionalCount() + e.GetPatchBay().GetUnconditionalCount() > 0, true);
}

TEST(EngineOpen, EndsSuspendedWithEveryLayerInItsSlotAndEffectsSelected)
{
    EngineRig rig(true, false);
    Quendrix_c& e = rig.Engine();
    EXPECT_FALSE(e.IsResumed());
    for (int32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(e.GetInstrument(l), &e.GetLayer(l));
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_NE(e.GetLayer(l).GetActiveEffect(k), nullptr);
    }
    // Layers 1..3 start muted, layer 0 never.
    EXPECT_EQ(e.GetMute(0, false), 0);
    for (int32_t l = 1; l < 4; ++l)
        EXPECT_EQ(e.GetMute(l, false), 1);
}

TEST(EngineOpen, HostileValuesOnEveryIndexStayInRange)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -3.0f, 7.0f};
    // The value loop is the outer one, so all indices have taken one hostile value before the next
    // arrives and the modules also meet each other's extremes.
    for (float v : hostile)
        for (int32_t i = 0; i < 6399; ++i)
            e.setParameter(i, v);
    for (int32_t i = 0; i < 6399; ++i) {
        const float v = e.getParameter(i);
        // Written as two comparisons that must hold, because NaN fails both; asking whether the
        // value lies outside the range would let NaN through.
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << i;
    }
    const auto out = rig.Render(2048);
    for (float x : out.left)
        ASSERT_TRUE(std::isfinite(x));
}

namespace {

// An engine whose per-open arrays never all arrive, as after a failed allocation.
class StarvedEngine : public Quendrix_c {
public:
    using Quendrix_c::Quendrix_c;
    // Overriding the answer sends open() down its failure path without having to exhaust memory.
    bool IsAllocated() const override { return false; }
};

VstIntPtr VSTCALLBACK QuietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

}  // namespace

TEST(EngineOpen, StaysClosedAndSilentWhenItsArraysAreMissing)
{
    // The engine carries its voices by value: far too large for a thread's stack.
    auto engine = std::make_unique<StarvedEngine>(&QuietHost);
    StarvedEngine& e = *engine;
    e.open();
    EXPECT_FALSE(e.IsOpen());
    EXPECT_EQ(e.GetModuleRowCount(), 2);  // only the shell's settings rows
    EXPECT_EQ(e.GetOpeningCount(), 0);
    // Asking for a name opens a closed engine, so this is a second attempt to open; it must fail
    // too and leave the placeholder name.
    EXPECT_EQ(Name(e, 0), "uninitialized");
    e.setParameter(0, 0.5f);
    EXPECT_EQ(e.getParameter(0), 0.0f);
    // The host passes as many buffers as the instance record names.
    const int32_t channels = e.getAeffect()->numOutputs;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(256, 0.0f));
    std::vector<float*> outputs;
    for (auto& b : buffers)
        outputs.push_back(b.data());
    e.processReplacing(nullptr, outputs.data(), 256);
    for (auto& b : buffers)
        for (float x : b)
            ASSERT_TRUE(std::isfinite(x));
}

TEST(EngineOpen, ArpeggiatorAndChordMemoryEntriesReachEachLayersModules)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    // Relies on the arpeggiator entries having consecutive numbers from the file entry to the
    // restart entry, both included.
    for (int32_t entry = kArpeggiatorFileEntry; entry <= kArpeggiatorRestartEntry; ++entry) {
        const EPAS_c* map = e.GetHostMapEntry(entry);
        ASSERT_NE(map, nullptr);
        EXPECT_NE(map->module, nullptr) << entry;
    }
    EXPECT_EQ(e.GetHostMapEntry(kArpeggiatorFileEntry)->module, e.GetLayer(0).GetSequencer(0));
    EXPECT_EQ(e.GetHostMapEntry(kChordModeEntry)->module, &e.GetLayer(0).GetChordMemory());
    // The host map was checked with layer 0's objects; a row number of 0 or more shows that the
    // last layer's arpeggiator is registered as well.
    EXPECT_GE(e.GetRowOfModule(e.GetLayer(3).GetSequencer(0)), 0);
}
