// MIDI controllers driving host parameters: the value mappings, learning, absolute and relative
// control, NRPN program and bank steps, feedback to the host, the registry and the stored block,
// clearing, groups, channels, and hostile MIDI (bad bytes, status-less data, floods).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/parameter_set.h"
#include "framework/settings_registry.h"
#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "platform/os/registry.h"
#include "plugin/controller_assignments.h"
#include "plugin/midi_layer.h"
#include "plugin/nrpn_decoder.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/shell_state_fixture.h"
#include "tests/support/test_support.h"

using namespace qx::test;

namespace {

// Runs a complete StateEngine against a fake host, except in the mapping and NRPN decoder tests,
// which call those functions directly. A fixture test first creates assignments, by learning or by
// WriteAssignment, then sends MIDI as host events followed by one rendered block. It then reads
// the probe module's values, the idle queue or the MIDI handed back to the host. Time is this
// millisecond counter, which tests move by hand, so step acceleration and the NRPN time limit do
// not depend on the machine's speed. SetUp puts it back to 100000 before an engine exists.
uint32_t gNow = 100000;
uint32_t FakeNow()
{
    return gNow;
}

// A minimum above its maximum is allowed and reverses the direction, for controller values and
// parameter values alike. Controller, channel, instrument and parameter keep their defaults, so
// callers fill in what they need. Tests that leave the channel unset send on channel 0.
EcsAssignment_s Range(int32_t minCc, int32_t maxCc, float minPar = 0.0f, float maxPar = 1.0f)
{
    EcsAssignment_s a;
    a.mode = ECS2_c::kNormal;
    a.minController = minCc;
    a.maxController = maxCc;
    a.minimum = minPar;
    a.maximum = maxPar;
    return a;
}

// The registry lives in fresh folders per test; the value the engine uses is removed afterwards.
class ControllerAssignments : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefix = registry.Name();
        // A value left under this name would be loaded by the new engine and give a test
        // assignments it did not make, so it goes before the engine is built.
        registry.Forget(ValueName());
        qx::os::SetHeadlessMessagesForTesting(true);
        // Scripted answers outlive a single test, so the list is emptied here and a leftover yes
        // cannot confirm a later question.
        qx::os::ScriptYesNoAnswers({});
        gNow = 100000;
        engine = std::make_unique<StateEngine>(FakeHost::Callback());
        Start(*engine);
    }
    void TearDown() override { engine.reset(); }
    std::string ValueName() const { return prefix + "ECS2"; }
    void Start(StateEngine& e)
    {
        // The name has to be set before Start: stored assignments are already loaded when this
        // helper returns, and the registry value is found through this prefix.
        e.GetControllerAssignments().SetRegistryName(prefix);
        e.Start();
        e.GetControllerAssignments().SetClock(&FakeNow);
        e.RenderStarted();
    }

    ECS2_c& Ecs() { return engine->GetControllerAssignments(); }
    void SetMode(int32_t mode) { Ecs().SetValue(0, ECS2_c::kMode, mode); }

    // Host events at the given offsets, then one block.
    void Send(const std::vector<std::vector<uint8_t>>& messages, int32_t frames = 64)
    {
        // Sized once and never grown, because the pointers collected below refer to its elements.
        // It also lives until Render has returned, so the events stay valid through the block that
        // handles them.
        std::vector<VstMidiEvent> midi(messages.size());
        std::vector<VstEvent*> pointers;
        for (size_t i = 0; i < messages.size(); ++i) {
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            // Offsets wrap at the block length to stay inside the block: with 64 frames, message
            // 64 gets offset 0 again.
            midi[i].deltaFrames = static_cast<VstInt32>(i % static_cast<size_t>(frames));
            // A short message leaves its missing bytes at zero, since the vector value-initialises
            // its events. A lone 0xB0 therefore arrives as controller 0 with value 0.
            for (size_t b = 0; b < 3 && b < messages[i].size(); ++b)
                midi[i].midiData[b] = static_cast<char>(messages[i][b]);
            pointers.push_back(reinterpret_cast<VstEvent*>(&midi[i]));
        }
        // VstEvents ends in a short fixed array of pointers, so a longer list needs storage behind
        // it. One more pointer per message is reserved, slightly more than needed, and an empty
        // list still has room for the header.
        std::vector<uint8_t> storage(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = static_cast<VstInt32>(pointers.size());
        for (size_t i = 0; i < pointers.size(); ++i)
            events->events[i] = pointers[i];
        engine->processEvents(events);
        Render(frames);
    }
    // Channels count from 0 here: channel 3 gives status 0xB3.
    void Cc(int32_t channel, int32_t controller, int32_t value)
    {
        Send({{uint8_t(0xB0 + channel), uint8_t(controller), uint8_t(value)}});
    }
    void Render(int32_t frames = 64)
    {
        std::vector<std::vector<float>> buffers(8, std::vector<float>(static_cast<size_t>(frames)));
        std::vector<float*> outputs;
        for (auto& b : buffers)
            outputs.push_back(b.data());
        engine->processReplacing(nullptr, outputs.data(), frames);
    }
    // The editor's click on the entry while `layer` is the edit layer; the edit layer is restored.
    void Click(int32_t layer, int32_t entry)
    {
        // The selection matters for entries that follow the edit layer, such as kEntryCutoff.
        // kEntryMixLayer2 resolves to layer 2 whatever is selected.
        const int32_t edit = engine->GetEditInstrument();
        engine->SelectEditInstrument(layer);
        engine->OnControlClicked(entry);
        engine->SelectEditInstrument(edit);
    }
    // Learns controller `cc` on `channel` for the entry of `layer`.
    void Learn(int32_t layer, int32_t entry, int32_t channel, int32_t cc, int32_t value = 0)
    {
        // The order is fixed: a click made outside learn mode names no target, and the controller
        // message then completes the pair. Returning to Off also saves the assignments to the
        // registry. For a data increment (96), the value argument becomes the learned controller
        // number unless an NRPN is selected.
        SetMode(ECS2_c::kModeLearn);
        Click(layer, entry);
        Cc(channel, cc, value);
        SetMode(ECS2_c::kModeOff);
    }
    // The probe's parameter 2 runs from 0 to 100 and starts at 50, so both ends of a controller's
    // travel are visible as a change.
    int32_t Mix(int32_t layer) { return engine->probe.GetValue(layer, 2); }
    // Reading empties the queue, so the same call also serves to discard earlier commands before a
    // step under test. Records are appended to what the caller's vector already holds.
    std::vector<char> IdleCodes(std::vector<Command_s>* records = nullptr)
    {
        std::vector<char> codes;
        Command_s c;
        while (engine->GetIdleQueue().Pop(&c)) {
            codes.push_back(c.code);
            if (records)
                records->push_back(c);
        }
        return codes;
    }

    // Members are destroyed in reverse order, so the engine goes before the host and the registry
    // sandbox it works with. TearDown already releases it earlier.
    RegistrySandbox registry{"EcsTest"};
    FakeHost host;
    std::string prefix;
    std::unique_ptr<StateEngine> engine;
};

} // namespace

// ---- Mappings -------------------------------------------------------------------------------------

TEST(ControllerMapping, IncomingValuesSplitTheDefaultRangeAtItsCentre)
{
    struct Case {
        EcsAssignment_s a;
        int32_t e;
        float expected;
    };
    // The centre of 0..127 is 64, with 64 steps below it and 63 above, so the two halves have
    // different slopes: 32 gives 32 / 64 * 0.5 = 0.25, and 127 still reaches exactly 1. Values
    // outside the range are held at its ends. Equal ends such as 10..10 have no width to divide by
    // and give 0.5 for whatever arrives.
    const Case cases[] = {
        {Range(0, 127), 0, 0.0f},         {Range(0, 127), 64, 0.5f},       {Range(0, 127), 127, 1.0f},
        {Range(0, 127), 32, 0.25f},       {Range(0, 127), 200, 1.0f},      {Range(0, 127), -5, 0.0f},
        {Range(0, 126), 63, 0.5f},        {Range(10, 10), 99, 0.5f},       {Range(64, 127), 64, 0.0f},
        {Range(64, 127), 96, 0.5f},       {Range(64, 127), 127, 1.0f},     {Range(1, 2), 1, 0.0f},
        {Range(1, 2), 2, 1.0f},           {Range(0, 1), 1, 1.0f},          {Range(127, 0), 127, 0.0f},
        {Range(127, 0), 0, 1.0f},         {Range(127, 0), 64, 0.5f},
    };
    for (const Case& c : cases) {
        const float f = ECS2_c::ControllerToValue(c.a, c.e);
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_FLOAT_EQ(f, c.expected) << c.a.minController << ".." << c.a.maxController << " e " << c.e;
    }
}

TEST(ControllerMapping, ParameterRangeScalesAndFeedbackInvertsTheIncomingMapping)
{
    // The result is minimum + value * (maximum - minimum): 0.2 + 0.5 * 0.4 = 0.4. With the ends
    // swapped the width is negative, so 0.6 - 0.4 = 0.2 at full travel. A NaN ends as 0 and does
    // not reach the parameter.
    EXPECT_FLOAT_EQ(ECS2_c::ScaleToRange(Range(0, 127, 0.2f, 0.6f), 0.5f), 0.4f);
    EXPECT_FLOAT_EQ(ECS2_c::ScaleToRange(Range(0, 127, 0.6f, 0.2f), 1.0f), 0.2f);
    EXPECT_FLOAT_EQ(ECS2_c::ScaleToRange(Range(0, 127), NAN), 0.0f);
    struct Case {
        EcsAssignment_s a;
        float x;
        int32_t expected;
    };
    // Feedback undoes the parameter range first and the controller split second: 0.4 within
    // 0.2..0.6 is half way, which is controller value 64. Input above the range stops at 127, and
    // NaN gives 0, because the result has to fit a MIDI data byte.
    const Case cases[] = {
        {Range(0, 127), 0.0f, 0},   {Range(0, 127), 0.5f, 64},  {Range(0, 127), 1.0f, 127}, {Range(0, 127), 0.25f, 32},
        {Range(0, 127), 2.0f, 127}, {Range(0, 127), NAN, 0},    {Range(127, 0), 1.0f, 0},   {Range(127, 0), 0.0f, 127},
        {Range(0, 127, 0.2f, 0.6f), 0.6f, 127},
        {Range(0, 127, 0.2f, 0.6f), 0.4f, 64},
        {Range(0, 127, 0.2f, 0.6f), 0.2f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ECS2_c::ValueToController(c.a, c.x), c.expected) << c.x;
    // Every incoming value of the default range comes back within one step.
    for (int32_t e = 0; e <= 127; ++e)
        EXPECT_NEAR(ECS2_c::ValueToController(Range(0, 127), ECS2_c::ControllerToValue(Range(0, 127), e)), e, 1) << e;
}

// ---- NRPN decoding --------------------------------------------------------------------------------

TEST(NrpnDecoder, DataEntriesWithinASecondOfTheSelectGiveTheNumberAndCoarseOrFineValue)
{
    // Decode takes controller and value by reference and overwrites both when it returns true,
    // which is why they are set again before the following calls. The select messages themselves
    // return false.
    NrpnState_s s;
    int32_t cc = 99, v = 8;
    EXPECT_FALSE(s.Decode(0, cc, v, 1000));
    cc = 98, v = 3;
    EXPECT_FALSE(s.Decode(0, cc, v, 1100));
    cc = 6, v = 1;
    // The data entry comes 800 ms after the fine select, inside the one-second limit. The number
    // is 8 * 128 + 3 = 1027, and the coarse value alone is passed on as 1.
    ASSERT_TRUE(s.Decode(0, cc, v, 1900));
    EXPECT_EQ(cc, 8 * 128 + 3);
    EXPECT_EQ(v, 1);
    cc = 38, v = 5;  // the fine part joins the coarse one: 14 bits
    // The value becomes 1 * 128 + 5 = 133. This message arrives 48.1 seconds after the coarse part
    // and is still accepted, so the limit on the first data entry does not apply here.
    ASSERT_TRUE(s.Decode(0, cc, v, 50000));
    EXPECT_EQ(cc, 1027);
    EXPECT_EQ(v, 133);

    NrpnState_s late;
    cc = 99, v = 8;
    late.Decode(0, cc, v, 1000);
    cc = 98, v = 0;
    late.Decode(0, cc, v, 1000);
    cc = 6, v = 100;
    // 1500 ms after the select is too late. A refused message keeps its own controller number, so
    // the caller can still treat it as an ordinary controller 6.
    EXPECT_FALSE(late.Decode(0, cc, v, 2500));
    EXPECT_EQ(cc, 6);
    cc = 6, v = 100;
    // Channels run from 0 to 15, so 16 has no selection to look up and is refused, although the
    // time is early enough.
    EXPECT_FALSE(late.Decode(16, cc, v, 1000));
}

TEST(NrpnDecoder, RegisteredSelectsAndTheNullNumberEndTheSelection)
{
    // 100 and 101 are the registered selects. -1 marks the third way out, the null number, which
    // needs two messages: 99 and 98, both with value 127.
    for (const int32_t ender : {100, 101, -1}) {
        NrpnState_s s;
        int32_t cc = 99, v = 8;
        s.Decode(0, cc, v, 0);
        cc = 98, v = 1;
        s.Decode(0, cc, v, 0);
        cc = 6, v = 64;
        // Shows that the selection is live before it is ended. The refusal at 30 ms then comes
        // from the ending message and not from a time-out.
        ASSERT_TRUE(s.Decode(0, cc, v, 10));
        if (ender < 0) {
            cc = 99, v = 127;
            s.Decode(0, cc, v, 20);
            cc = 98, v = 127;
            s.Decode(0, cc, v, 20);
        } else {
            cc = ender, v = 0;
            EXPECT_FALSE(s.Decode(0, cc, v, 20));
        }
        cc = 6, v = 64;
        EXPECT_FALSE(s.Decode(0, cc, v, 30)) << ender;
        EXPECT_EQ(cc, 6);
    }
}

// ---- Parameters -----------------------------------------------------------------------------------

TEST_F(ControllerAssignments, TheModuleHoldsSevenGlobalsAndElevenParametersPerAssignment)
{
    ParaSet_c* set = Ecs().GetParaSet();
    ASSERT_NE(set, nullptr);
    // 7 globals + 128 assignments * 11 parameters = 1415. A changed count also moves the indices
    // that ParameterIndex gives.
    EXPECT_EQ(set->GetParameterCount(), 1415);
    EXPECT_EQ(Ecs().GetModuleCode(), MakeFourCharCode("ECS2"));
    // The registry value is named by the prefix followed by ECS2, and the object can be built
    // without an engine.
    EXPECT_EQ(ECS2_c(nullptr, "Zarkel3").GetValueName(), "Zarkel3ECS2");
    EXPECT_EQ(Ecs().GetName(0, ECS2_c::kMode), "Mode");
    // List entries are columns of nine characters. "Clear All" fills its column completely, so
    // "Load" follows without a space.
    EXPECT_STREQ(set->GetParameter(0, ECS2_c::kMode)->GetListText(),
                 "Off      Learn    Clear    Clear AllLoad     Save     Rest.Fact");
    EXPECT_EQ(Ecs().GetValue(0, ECS2_c::kActiveGroup), 1);
    // Index of the last assignment's first parameter; its eleven parameters lie one after another
    // from there, in the order of the names below.
    const int32_t last = ECS2_c::ParameterIndex(127, 0);
    const char* names[] = {"CCIdx", "EditIdx", "Min Par", "Max Par", "Ins Idx", "MIDI Ch",
                           "Curve", "Mode",    "Min CC",  "Max CC",  "Group"};
    for (int32_t j = 0; j < 11; ++j)
        EXPECT_EQ(Ecs().GetName(0, last + j), names[j]);
    // Parameter limits are stored in thousandths: 1000 here is read back as 1.0 by ReadAssignment
    // further down.
    EXPECT_EQ(Ecs().GetValue(0, last + ECS2_c::kMaxPar), 1000);
    EcsAssignment_s a;
    ASSERT_TRUE(Ecs().ReadAssignment(127, a));
    EXPECT_FALSE(a.IsActive());
    EXPECT_EQ(a.maxController, 127);
    EXPECT_FLOAT_EQ(a.maximum, 1.0f);
    // Valid places are 0 to 127; the first one past the end is refused, not wrapped round.
    EXPECT_FALSE(Ecs().ReadAssignment(128, a));
}

// ---- Learning and control ------------------------------------------------------------------------

TEST_F(ControllerAssignments, LearnsOneControllerPerTouchAndThenSetsTheParameterAbsolutely)
{
    SetMode(ECS2_c::kModeLearn);
    EXPECT_TRUE(Ecs().IsLearning());
    Click(1, kEntryCutoff);
    // The first controller after the click uses the touch up, so controller 8 finds no target
    // waiting.
    Cc(1, 7, 10);
    Cc(1, 8, 10);  // no new touch: not learned
    SetMode(ECS2_c::kModeOff);
    EXPECT_FALSE(Ecs().IsLearning());
    EcsAssignment_s a;
    ASSERT_TRUE(Ecs().ReadAssignment(0, a));
    EXPECT_EQ(a.controller, 7);
    EXPECT_EQ(a.channel, 1);
    EXPECT_EQ(a.parameter, kEntryCutoff);
    EXPECT_EQ(a.instrument, 1);
    EXPECT_EQ(a.mode, ECS2_c::kNormal);
    EXPECT_EQ(a.group, 0);
    EXPECT_EQ(Ecs().GetActiveCount(), 1);

    // 64 maps to 0.5, and 20 + 0.5 * 19980 = 10010.
    Cc(1, 7, 64);
    EXPECT_FLOAT_EQ(engine->probe.GetNormalized(1, 1), 0.5f);
    EXPECT_EQ(engine->probe.GetValue(1, 1), 10010);  // the middle of 20..20000
    Cc(1, 7, 127);
    EXPECT_EQ(engine->probe.GetValue(1, 1), 20000);
    EXPECT_EQ(engine->probe.GetValue(0, 1), 1000);  // another layer is left alone
    Cc(2, 7, 0);  // another channel
    EXPECT_EQ(engine->probe.GetValue(1, 1), 20000);
}

TEST_F(ControllerAssignments, AClickedControlIsLearnedAndThenFollowsTheController)
{
    // The cutoff follows the edit layer: clicked while layer 3 is edited, it is layer 3's cutoff.
    engine->SelectEditInstrument(3);
    SetMode(ECS2_c::kModeLearn);
    engine->OnControlClicked(kEntryCutoff);
    Cc(0, 7, 30);
    SetMode(ECS2_c::kModeOff);
    // The edit layer moves away before the controller is used, so the result depends on the layer
    // remembered at the click and not on the one being edited now.
    engine->SelectEditInstrument(0);
    Cc(0, 7, 127);
    EXPECT_EQ(engine->probe.GetValue(3, 1), 20000);
    Cc(0, 7, 0);
    EXPECT_EQ(engine->probe.GetValue(3, 1), 20);
    EXPECT_EQ(engine->probe.GetValue(0, 1), 1000);  // the edit layer now is another one
}

TEST_F(ControllerAssignments, AClickNamesItsTargetOnlyWhileLearningAndNeverForExcludedEntries)
{
    // Both entries are refused as learn targets even in learn mode; the fourth and fifth table
    // rows name them.
    engine->SetLearnExcludedEntries(kEntryMute, kEntryPaged);
    const struct {
        const char* what;
        int32_t mode;
        int32_t entry;
        int32_t instrument;  // -1: nothing learned
    } cases[] = {
        {"fixed layer, whatever layer is edited", ECS2_c::kModeLearn, kEntryMixLayer2, 2},
        {"follows the edit layer", ECS2_c::kModeLearn, kEntryCutoff, 1},
        {"global module at its fixed layer", ECS2_c::kModeLearn, kEntryGlobalMix, 0},
        {"hidden entry", ECS2_c::kModeLearn, kEntryHiddenMix, 1},
        {"first excluded entry", ECS2_c::kModeLearn, kEntryMute, -1},
        {"second excluded entry", ECS2_c::kModeLearn, kEntryPaged, -1},
        {"not learning", ECS2_c::kModeOff, kEntryCutoff, -1},
        {"negative entry", ECS2_c::kModeLearn, -1, -1},
        {"past the map", ECS2_c::kModeLearn, 1030, -1},
    };
    for (const auto& c : cases) {
        // Starting empty puts a newly learned assignment in place 0, where it is read back. An
        // empty place can be read as well, so the count tells whether something was learned.
        Ecs().ClearAll();
        // Layer 1 differs from the fixed layers 2 and 0 in the table, so a target that wrongly
        // followed the edit layer would show.
        engine->SelectEditInstrument(1);
        SetMode(c.mode);
        engine->OnControlClicked(c.entry);
        Cc(0, 40, 0);
        SetMode(ECS2_c::kModeOff);
        EcsAssignment_s a;
        ASSERT_TRUE(Ecs().ReadAssignment(0, a));
        EXPECT_EQ(Ecs().GetActiveCount(), c.instrument < 0 ? 0 : 1) << c.what;
        if (c.instrument >= 0) {
            EXPECT_EQ(a.instrument, c.instrument) << c.what;
            EXPECT_EQ(a.parameter, c.entry) << c.what;
            EXPECT_EQ(a.controller, 40) << c.what;
        }
    }
}

TEST_F(ControllerAssignments, DataIncrementAndDecrementStepTheParameterWithAcceleration)
{
    Learn(2, kEntryMixLayer2, 0, 96, 5);
    EcsAssignment_s a;
    ASSERT_TRUE(Ecs().ReadAssignment(0, a));
    EXPECT_EQ(a.controller, 5);  // the data increment's value names it
    // Set after learning, so the steps below start from a known value.
    engine->probe.SetValue(2, 2, 50);

    // Slow steps move one step of the range (0..100 here).
    const struct {
        uint32_t gapMs;
        int32_t controller;
        int32_t expected;
    } steps[] = {
        {600, 96, 51}, {600, 96, 52}, {500, 97, 51},
        {25, 97, 46},  // fast: a twentieth of the range
        {25, 96, 51},  {1000, 97, 50},
    };
    for (const auto& s : steps) {
        // The clock moves before the message is sent, because the block reads the time once when
        // it starts.
        gNow += s.gapMs;
        Cc(0, s.controller, 5);
        EXPECT_EQ(Mix(2), s.expected) << s.gapMs << " " << s.controller;
    }
    // At the ends the value stays inside the range.
    engine->probe.SetValue(2, 2, 100);
    gNow += 600;
    Cc(0, 96, 5);
    EXPECT_EQ(Mix(2), 100);
    // Another data-increment value is another assignment.
    gNow += 600;
    Cc(0, 97, 6);
    EXPECT_EQ(Mix(2), 100);
}

TEST_F(ControllerAssignments, ARenderBlocksStepsShareOneClockReadingTakenAtItsStart)
{
    EcsAssignment_s a = Range(0, 127);
    a.instrument = 2;
    a.parameter = kEntryMixLayer2;
    a.controller = 5;
    Ecs().WriteAssignment(0, a);
    // Each call is a fresh search from position -1. The acceleration starts at -1, a value no step
    // gives, so a result that was not written would be noticed.
    auto step = [&] {
        int32_t position = -1, instrument = -1, parameter = -1;
        EcsKind_e kind = kEcsNone;
        float acceleration = -1.0f;
        EXPECT_TRUE(Ecs().FindNextAssignment(0, 96, 5, &position, &instrument, &parameter, &kind, &acceleration));
        return acceleration;
    };
    EXPECT_EQ(step(), 0.0f);  // the first step of a target
    gNow += 600;
    EXPECT_EQ(step(), 0.0f);  // slow
    // Inside a block the clock is read once: steps in it count as immediate, whatever the clock says.
    Ecs().BeginBlock();
    gNow += 600;
    EXPECT_EQ(step(), 1.0f);
    Ecs().EndBlock();
    // Outside again every step reads the clock: 600 ms since the block's start.
    EXPECT_EQ(step(), 0.0f);
    gNow += 10;
    EXPECT_GT(step(), 0.0f);
}

TEST_F(ControllerAssignments, RelativeStepsStartFromTheAssignedLayersOwnValue)
{
    // The entry follows the edit layer (0); the assignment drives layer 3.
    Learn(3, kEntryCutoff, 0, 96, 9);
    // The two layers are set to opposite ends of the range. A step that started from layer 0's
    // value would leave layer 3 near 20.
    engine->probe.SetValue(0, 1, 20);
    engine->probe.SetValue(3, 1, 20000);
    // Keeps the step slow: a fast one would take 19980 / 20 = 999 off and fall below the lower
    // bound checked here.
    gNow += 600;
    Cc(0, 97, 9);
    EXPECT_LT(engine->probe.GetValue(3, 1), 20000);
    EXPECT_GT(engine->probe.GetValue(3, 1), 19900);  // one small step down, not a jump from layer 0
    EXPECT_EQ(engine->probe.GetValue(0, 1), 20);
}

TEST_F(ControllerAssignments, AnNrpnSelectIsNotLearnedButTheFollowingIncrementIsLearnedUnderIt)
{
    SetMode(ECS2_c::kModeLearn);
    Click(2, kEntryMixLayer2);
    // The two selects leave the touch unused, so the increment takes it. It is filed under 3 * 128
    // + 7 = 391, not under its own value 0.
    Send({{0xB0, 99, 3}, {0xB0, 98, 7}, {0xB0, 96, 0}});
    SetMode(ECS2_c::kModeOff);
    EcsAssignment_s a;
    ASSERT_TRUE(Ecs().ReadAssignment(0, a));
    EXPECT_EQ(a.controller, 3 * 128 + 7);
    EXPECT_EQ(Ecs().GetActiveCount(), 1);
}

TEST_F(ControllerAssignments, ControllersNobodyListensToStillShapeTheNrpnNumberUntilAClear)
{
    EcsAssignment_s a = Range(0, 127);
    a.instrument = 2;
    a.parameter = kEntryMixLayer2;
    a.controller = 3 * 128 + 30;  // the fine part comes from the unassigned controller 30
    Ecs().WriteAssignment(0, a);
    // Searches from the beginning on channel 0 and tells whether at least one assignment matches.
    auto finds = [&](int32_t controller, int32_t value) {
        int32_t position = -1, instrument = -1, parameter = -1;
        EcsKind_e kind = kEcsNone;
        float acceleration = 0.0f;
        return Ecs().FindNextAssignment(0, controller, value, &position, &instrument, &parameter, &kind,
                                        &acceleration);
    };
    // The order builds the number: 98 sets the fine part to 7, controller 30 replaces it with 30,
    // and 99 sets the coarse part to 3. The increment is then looked up as 3 * 128 + 30 = 414 and
    // matches; with the fine part still 7 it would be 391 and match nothing.
    EXPECT_FALSE(finds(98, 7));
    EXPECT_FALSE(finds(30, 64));
    EXPECT_FALSE(finds(99, 3));
    EXPECT_TRUE(finds(96, 1));
    EXPECT_FALSE(finds(21, 1));  // no assignment on 21

    // After a clear the selection starts over: a data increment is named by its value again.
    Ecs().ClearAll();
    a.controller = 5;
    Ecs().WriteAssignment(0, a);
    EXPECT_TRUE(finds(96, 5));
    EXPECT_FALSE(finds(96, 6));
}

TEST_F(ControllerAssignments, GroupsActOnlyWhileTheirGroupIsActive)
{
    Learn(2, kEntryMixLayer2, 0, 20);
    EcsAssignment_s a;
    Ecs().ReadAssignment(0, a);
    // Learning files an assignment under group 0, so it is moved to group 2 by writing it back.
    // The active group starts at 1, and the first message is therefore ignored.
    a.group = 2;
    Ecs().WriteAssignment(0, a);
    engine->probe.SetValue(2, 2, 50);
    Cc(0, 20, 127);
    EXPECT_EQ(Mix(2), 50);
    Ecs().SetValue(0, ECS2_c::kActiveGroup, 2);
    Cc(0, 20, 127);
    EXPECT_EQ(Mix(2), 100);
    // Position carries the search: -1 starts it, a match leaves its place there, and the next call
    // continues behind it. With one assignment the second call returns false, which is how a
    // caller's loop ends.
    int32_t position = -1, instrument = -1, parameter = -1;
    EcsKind_e kind = kEcsNone;
    float acceleration = 1.0f;
    ASSERT_TRUE(Ecs().FindNextAssignment(0, 20, 5, &position, &instrument, &parameter, &kind, &acceleration));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(instrument, 2);
    EXPECT_EQ(parameter, kEntryMixLayer2);
    EXPECT_EQ(kind, kEcsAbsolute);
    EXPECT_EQ(acceleration, 0.0f);
    EXPECT_FALSE(Ecs().FindNextAssignment(0, 20, 5, &position, &instrument, &parameter, &kind, &acceleration));
}

TEST_F(ControllerAssignments, OneControllerDrivesEveryParameterAssignedToIt)
{
    // Both targets are learned with the same controller and channel. The second does not take the
    // controller away from the first, so one message reaches both.
    Learn(2, kEntryMixLayer2, 0, 21);
    Learn(0, kEntryGlobalMix, 0, 21);
    Cc(0, 21, 0);
    EXPECT_EQ(Mix(2), 0);
    EXPECT_EQ(engine->global.GetValue(0, 2), 0);
}

TEST_F(ControllerAssignments, OnlyTheFirstLayerHandsControllersOn)
{
    engine->GetSynGloIns().SetValue(0, SynGloIns_c::kChannel, 0);
    engine->GetSynGloIns().SetValue(1, SynGloIns_c::kChannel, 1);
    EcsAssignment_s a = Range(0, 127);
    a.controller = 22;
    a.channel = 1;
    a.instrument = 2;
    a.parameter = kEntryMixLayer2;
    Ecs().WriteAssignment(0, a);
    // Layer 0 listens to channel 0 here. The assignment itself matches channel 1, yet nothing
    // moves, because layer 0 is the one that passes controllers on.
    Cc(1, 22, 0);  // only layer 1 receives channel 1
    EXPECT_EQ(Mix(2), 50);
    // With 16, layer 0 accepts messages on channel 1 as well, and the same controller now reaches
    // the assignment.
    engine->GetSynGloIns().SetValue(0, SynGloIns_c::kChannel, 16);
    Cc(1, 22, 0);
    EXPECT_EQ(Mix(2), 0);
}

// ---- NRPN navigation ------------------------------------------------------------------------------

TEST_F(ControllerAssignments, NrpnNumbers1024To1027StepProgramsAndBanksOfTheEditLayer)
{
    engine->GetSynGloIns().SetValue(0, SynGloIns_c::kProgram, 5);
    // For program steps the argument is the program to go to, one below or above 5; for bank steps
    // it is the direction. The commands are taken from the queue without being carried out, so the
    // program stays at 5 for the next row.
    const struct {
        int32_t msb, lsb, value;
        char code;
        int32_t argument;
    } cases[] = {
        {8, 0, 100, kCmdMidiProgramChange, 4},
        {8, 1, 64, kCmdMidiProgramChange, 6},
        {8, 2, 127, kCmdMidiBankSelect, -1},
        {8, 3, 64, kCmdMidiBankSelect, 1},
        {8, 0, 63, 0, 0},  // below 64: nothing
        {8, 4, 100, 0, 0},  // another number: nothing
    };
    for (const auto& c : cases) {
        // Discards whatever was queued before, so the records read after Send belong to this row.
        IdleCodes();
        Send({{0xB0, 99, uint8_t(c.msb)}, {0xB0, 98, uint8_t(c.lsb)}, {0xB0, 6, uint8_t(c.value)}});
        std::vector<Command_s> records;
        const std::vector<char> codes = IdleCodes(&records);
        if (c.code == 0) {
            // Rows that must do nothing are checked for the two navigation codes alone; other idle
            // commands would not fail them.
            EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdMidiProgramChange) +
                          std::count(codes.begin(), codes.end(), kCmdMidiBankSelect),
                      0)
                << c.lsb;
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << c.lsb;
        EXPECT_EQ(records[0].code, c.code);
        EXPECT_EQ(records[0].a, 0);
        EXPECT_EQ(records[0].b, c.argument);
    }
}

TEST_F(ControllerAssignments, ALateDataEntryOrOneAfterARegisteredSelectStepsNothing)
{
    IdleCodes();
    Send({{0xB0, 99, 8}, {0xB0, 98, 0}});
    // 1500 ms is past the one-second limit for the first data entry, so the selection of 1024 no
    // longer counts.
    gNow += 1500;
    Cc(0, 6, 100);
    EXPECT_TRUE(IdleCodes().empty());

    // The same three messages without a delay do give a step. This also leaves an NRPN selected,
    // which the registered select that follows has to end.
    Send({{0xB0, 99, 8}, {0xB0, 98, 0}, {0xB0, 6, 100}});
    EXPECT_EQ(IdleCodes().size(), 1u);
    // RPN 0 (pitch-bend range) chosen: its data entry is not a program step.
    Send({{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 100}});
    EXPECT_TRUE(IdleCodes().empty());
}

// ---- Feedback -------------------------------------------------------------------------------------

TEST_F(ControllerAssignments, HostWritesComeBackAsControllerMessagesAtTheBlockStart)
{
    Learn(1, kEntryCutoff, 3, 7);
    Learn(2, kEntryMixLayer2, 0, 20);
    // Forgets what the host received while learning, so the count below covers the host write
    // alone.
    host.ClearCalls();
    engine->setParameter(kEntryCutoff + 1280, 0.5f);  // host layer 1
    Render();
    std::vector<VstMidiEvent> sent = host.SentMidi();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, kVstMidiType);
    EXPECT_EQ(sent[0].byteSize, 32);
    EXPECT_EQ(sent[0].deltaFrames, 0);
    // 0xB0 plus channel 3. The cast is needed because midiData holds plain chars, and a status
    // byte would compare as negative where char is signed.
    EXPECT_EQ(static_cast<uint8_t>(sent[0].midiData[0]), 0xB3);
    EXPECT_EQ(sent[0].midiData[1], 7);
    EXPECT_EQ(sent[0].midiData[2], 64);
    EXPECT_EQ(sent[0].midiData[3], 0);

    host.ClearCalls();
    engine->probe.SetValue(2, 2, 100);
    // Asks for feedback from the whole table and not from one changed parameter. It is queued for
    // the audio side, so the messages appear with the next Render, in the order of the
    // assignments.
    engine->PostAudioCommand(kCmdControllerFeedback, -1, -1, nullptr, nullptr, kPushAppend);
    Render();
    sent = host.SentMidi();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].midiData[1], 7);
    EXPECT_EQ(sent[0].midiData[2], 64);  // layer 1's value, whichever layer is edited
    EXPECT_EQ(static_cast<uint8_t>(sent[1].midiData[0]), 0xB0);
    EXPECT_EQ(sent[1].midiData[1], 20);
    EXPECT_EQ(sent[1].midiData[2], 127);
}

// ---- Clearing -------------------------------------------------------------------------------------

TEST_F(ControllerAssignments, ClearModeDeletesEveryAssignmentOfTheTouchedControlAndPacksTheRest)
{
    EcsAssignment_s a = Range(0, 127);
    // Places 1 and 2 share a target, so one click has to remove two neighbours. Controllers 30 and
    // 33 mark the places that remain.
    const int32_t targets[][2] = {{2, kEntryMixLayer2}, {1, kEntryCutoff}, {1, kEntryCutoff}, {0, kEntryGlobalMix}};
    for (int32_t k = 0; k < 4; ++k) {
        a.controller = 30 + k;
        a.instrument = targets[k][0];
        a.parameter = targets[k][1];
        Ecs().WriteAssignment(k, a);
    }
    SetMode(ECS2_c::kModeClear);
    EXPECT_TRUE(Ecs().IsClearMode());
    Click(1, kEntryCutoff);
    SetMode(ECS2_c::kModeOff);
    EXPECT_EQ(Ecs().GetActiveCount(), 2);
    EcsAssignment_s first, second, third;
    Ecs().ReadAssignment(0, first);
    Ecs().ReadAssignment(1, second);
    Ecs().ReadAssignment(2, third);
    EXPECT_EQ(first.controller, 30);
    // Place 3 has moved down to place 1, so the active assignments stay together at the start with
    // no gap.
    EXPECT_EQ(second.controller, 33);
    EXPECT_FALSE(third.IsActive());
}

TEST_F(ControllerAssignments, ClearAllAsksAndReturnsToOffEitherWay)
{
    Learn(2, kEntryMixLayer2, 0, 20);
    qx::os::ScriptYesNoAnswers({false});
    SetMode(ECS2_c::kModeClearAll);
    // The question is asked and answered within SetValue on this thread, so the mode already reads
    // Off on return, for a no as well as for a yes.
    EXPECT_EQ(Ecs().GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);
    EXPECT_EQ(Ecs().GetActiveCount(), 1);
    qx::os::ScriptYesNoAnswers({true});
    SetMode(ECS2_c::kModeClearAll);
    EXPECT_EQ(Ecs().GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);
    EXPECT_EQ(Ecs().GetActiveCount(), 0);
    EXPECT_FALSE(Ecs().IsLearning());
    qx::os::ScriptYesNoAnswers({true});
    Learn(2, kEntryMixLayer2, 0, 20);
    SetMode(ECS2_c::kModeRestoreFactory);  // the factory table is empty
    EXPECT_EQ(Ecs().GetActiveCount(), 0);
}

TEST_F(ControllerAssignments, AControllerOnTheModeAsksOnTheUserInterfaceSideNeverInTheBlock)
{
    // An assignment (from a file or a stored block: learning never offers the mode) that drives
    // the mode to "Clear All" from a controller, on the audio thread.
    constexpr int32_t kEntryEcsMode = 30;
    // Makes the mode reachable as a mapped entry, so that an assignment can drive it.
    engine->Fill(kEntryEcsMode, "ECS Mode", 0, 0, &Ecs(), ECS2_c::kMode);
    Learn(2, kEntryMixLayer2, 0, 20);
    // Equal parameter limits turn whatever controller value arrives into 0.5. The mode runs from 0
    // to 6, and 0.5 * 6 = 3 is the column "Clear All".
    EcsAssignment_s a = Range(0, 127, 0.5f, 0.5f);
    a.controller = 21;
    a.instrument = 0;
    a.parameter = kEntryEcsMode;
    Ecs().WriteAssignment(1, a);
    ASSERT_EQ(Ecs().GetActiveCount(), 2);
    // Taking the records also empties them, so messages from the learning above are not counted.
    qx::os::TakeMessageRecords();
    qx::os::ScriptYesNoAnswers({true});
    Cc(0, 21, 64);
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty()) << "nothing is asked inside the block";
    EXPECT_EQ(Ecs().GetActiveCount(), 2);
    // The postponed question is asked here, on the idle call, where waiting for an answer does not
    // hold up the sound.
    engine->fxIdle();
    const std::vector<qx::os::MessageRecord> asked = qx::os::TakeMessageRecords();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Clear ECS");
    EXPECT_EQ(Ecs().GetActiveCount(), 0);
    EXPECT_EQ(Ecs().GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);
}

TEST_F(ControllerAssignments, SaveAndLoadGoThroughAModuleFileAndReturnToOff)
{
    qx::os::SetHeadlessDialogsForTesting(true);
    const std::string file = MakeTempDir("ecs_file") + "/assignments.mod";
    Learn(2, kEntryMixLayer2, 0, 20);
    // One scripted answer serves one file dialog, so the path is supplied again before loading.
    qx::os::ScriptDialogAnswers({file});
    SetMode(ECS2_c::kModeSave);
    EXPECT_EQ(Ecs().GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);
    qx::os::ScriptYesNoAnswers({true});
    SetMode(ECS2_c::kModeClearAll);
    ASSERT_EQ(Ecs().GetActiveCount(), 0);
    qx::os::ScriptDialogAnswers({file});
    SetMode(ECS2_c::kModeLoad);
    EXPECT_EQ(Ecs().GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);
    EXPECT_FALSE(Ecs().IsLearning());
    ASSERT_EQ(Ecs().GetActiveCount(), 1);
    // Moves the parameter away from its end, so reaching 100 shows that the loaded assignment
    // really works and was not merely counted.
    engine->probe.SetValue(2, 2, 50);
    Cc(0, 20, 127);
    EXPECT_EQ(Mix(2), 100);
    // SetUp resets the yes/no answers but not the dialog answers, so they are emptied here for
    // later tests.
    qx::os::ScriptDialogAnswers({});
}

TEST_F(ControllerAssignments, LearningStopsWhenEveryPlaceIsTaken)
{
    EcsAssignment_s a = Range(0, 127);
    a.instrument = 0;
    for (int32_t k = 0; k < ECS2_c::kAssignmentCount; ++k) {
        // Place k holds parameter 100 + k, so parameter 105 of layer 0 is found in place 5 by the
        // last check.
        a.controller = k;
        a.parameter = 100 + k;
        Ecs().WriteAssignment(k, a);
    }
    Learn(2, kEntryMixLayer2, 0, 20);
    EXPECT_EQ(Ecs().GetActiveCount(), 128);
    // 128, one past the last valid place, is the answer when a new target finds no room. Callers
    // have to test for it before using the result as an index.
    EXPECT_EQ(Ecs().AddAssignment(0, 5, 3, 9, true, 0), 128);
    // The same target may still be re-learned in its own place.
    EXPECT_EQ(Ecs().AddAssignment(0, 77, 0, 105, true, 0), 5);
}

// ---- Persistence ----------------------------------------------------------------------------------

TEST_F(ControllerAssignments, AssignmentsSurviveInTheRegistryAndComeBackOnResume)
{
    Learn(1, kEntryCutoff, 3, 7);
    Learn(2, kEntryMixLayer2, 0, 20);  // "Off" saves
    std::string text;
    ASSERT_TRUE(ReadRegistryString(ValueName(), text));
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);  // upper-case hex

    // A second engine reads the same registry value while the first is still alive, so what it
    // holds comes from the saved text.
    StateEngine other(FakeHost::Callback());
    Start(other);
    ECS2_c& loaded = other.GetControllerAssignments();
    EXPECT_TRUE(loaded.IsLoaded());
    EXPECT_EQ(loaded.GetActiveCount(), 2);
    EcsAssignment_s a;
    // Place 1 holds the second one learned: saving and loading keep the order.
    loaded.ReadAssignment(1, a);
    EXPECT_EQ(a.controller, 20);
    EXPECT_EQ(a.instrument, 2);
    EXPECT_FALSE(loaded.IsLearning());
    EXPECT_EQ(loaded.GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);

    // A damaged value leaves the assignments as they are.
    ASSERT_TRUE(WriteRegistryString(ValueName(), "ECS2BADBAD"));
    other.resume();
    EXPECT_EQ(loaded.GetActiveCount(), 2);
}

TEST_F(ControllerAssignments, TheStoredBlockCarriesEveryAssignmentIntoAnotherInstance)
{
    Learn(2, kEntryMixLayer2, 0, 20);
    EcsAssignment_s a;
    Ecs().ReadAssignment(0, a);
    // These values differ from the defaults, so fields that were not carried over would show in
    // the copy.
    a.minController = 10;
    a.maxController = 100;
    a.minimum = 0.25f;
    a.curve = -3;
    Ecs().WriteAssignment(0, a);
    ParaSet_c* set = Ecs().GetParaSet();
    std::vector<uint8_t> block(static_cast<size_t>(set->GetBlockSize(0)));
    ASSERT_GT(set->WriteBlock(block.data(), 0), 0);

    ECS2_c copy(nullptr, "Unused");
    ParaSet_c* holder = nullptr;
    // Creates the parameters of an object that has no engine and hands the set back through the
    // pointer; without it there is nothing to read the block into.
    copy.DefineGlobalParameters(&holder);
    ASSERT_GT(holder->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0), 0);
    // The block is read straight into the set, so the object is told afterwards that its
    // parameters changed, with -1 where a single index would stand.
    copy.ParameterChanged(0, -1);
    EcsAssignment_s b = copy.CopyAssignment(0);
    EXPECT_EQ(b.controller, 20);
    EXPECT_EQ(b.minController, 10);
    EXPECT_EQ(b.maxController, 100);
    EXPECT_FLOAT_EQ(b.minimum, 0.25f);
    EXPECT_EQ(b.curve, -3);
    EXPECT_EQ(copy.GetActiveCount(), 1);
}

// ---- Hostile MIDI ---------------------------------------------------------------------------------

TEST_F(ControllerAssignments, BadBytesStatuslessDataAndCutMessagesChangeNothingUnexpected)
{
    Learn(2, kEntryMixLayer2, 0, 20);
    // 50 lies between the ends, so a wrongly accepted 0 or 127 would be visible.
    engine->probe.SetValue(2, 2, 50);
    // The first two messages carry no status byte. If an earlier status were reused, {20, 0, 0}
    // would be controller 20 with value 0 and would set the mix to 0.
    Send({{0x14, 20, 0}, {20, 0, 0}, {0xB0}, {0xB0, 0xD4, 0xFF}, {0xF0, 0xB0, 20}});
    // 0xD4 is controller 84 with the top bit dropped, value 127: not ours.
    EXPECT_EQ(Mix(2), 50);
    Send({{0xB0, 20, 0xFF}});  // a data byte above 127 keeps its low seven bits
    EXPECT_EQ(Mix(2), 100);
    EXPECT_EQ(Ecs().GetActiveCount(), 1);
}

TEST_F(ControllerAssignments, AControllerFloodIsCutAtTheQueueLimitAndTheLossIsCounted)
{
    Learn(2, kEntryMixLayer2, 0, 20);
    std::vector<std::vector<uint8_t>> flood;
    // The messages that fit the queue carry 0 and those beyond it 127. One message too many
    // getting through would leave the mix at 100.
    for (int32_t i = 0; i < 5000; ++i)
        flood.push_back({0xB0, 20, uint8_t(i < Instrument_c::kEventQueueCapacity ? 0 : 127)});
    // The count keeps running from earlier blocks, so the difference is compared.
    const int32_t before = engine->Layer(0)->GetDroppedEventCount();
    Send(flood, 256);
    // The first 384 arrive (the last of them sets 0); the rest are counted as lost.
    EXPECT_EQ(Mix(2), 0);
    EXPECT_EQ(engine->Layer(0)->GetDroppedEventCount() - before, 5000 - Instrument_c::kEventQueueCapacity);
    // The overflow leaves no lasting effect: once the block has emptied the queue, the next
    // controller is accepted again.
    Cc(0, 20, 127);
    EXPECT_EQ(Mix(2), 100);
}

// ---- Threads --------------------------------------------------------------------------------------

TEST_F(ControllerAssignments, ThreadsLearningAndControlOnTheAudioSideWhileTheEditorClears)
{
    EcsAssignment_s a = Range(0, 127);
    a.controller = 20;
    a.instrument = 2;
    a.parameter = kEntryMixLayer2;
    Ecs().WriteAssignment(0, a);
    std::atomic<bool> stop{false};
    // Calls the engine's audio-side functions directly, without host events or rendering, to make
    // them meet the edits below as often as possible.
    std::thread audio([&] {
        for (int32_t i = 0; i < 400 && !stop.load(); ++i) {
            const uint8_t m[3] = {0xB0, 20, uint8_t(i & 127)};
            engine->OnMidiController(m);
            // A data increment named by its value 4, which has no assignment at the start. It adds
            // step lookups, and possible learning, to the absolute messages.
            const uint8_t n[3] = {0xB0, 96, 4};
            engine->OnMidiController(n);
            engine->SendAllControllerFeedback();
        }
    });
    for (int32_t i = 0; i < 100; ++i) {
        Ecs().SetValue(0, ECS2_c::kMode, ECS2_c::kModeLearn);
        // Offers the global mix as a learn target, which either message of the other thread may
        // take. The clear that follows names the same target, so the layer 2 assignment written at
        // the start is left in place and the final count is at least 1.
        Ecs().NoteTouchedParameter(0, kEntryGlobalMix);
        Ecs().SetValue(0, ECS2_c::kMode, ECS2_c::kModeClear);
        Ecs().NoteTouchedParameter(0, kEntryGlobalMix);
        Ecs().SetValue(0, ECS2_c::kActiveGroup, 1 + i % 2);
    }
    stop.store(true);
    // Joined before the checks, so the counts are read when no other thread is changing them.
    audio.join();
    EXPECT_GE(Ecs().GetActiveCount(), 1);
    EXPECT_GE(Ecs().GetMissedCount(), 0);
}

TEST_F(ControllerAssignments, AControllerWriteNeverWaitsForTheUserInterfacesParameterLock)
{
    // The user-interface thread holds layer 1's parameter lock (a host write in progress); a
    // controller assigned to that layer arrives in the render and must not wait for it.
    EcsAssignment_s a = Range(0, 127);
    a.controller = 7;
    a.channel = 1;
    a.instrument = 1;
    a.parameter = kEntryCutoff;
    Ecs().WriteAssignment(0, a);
    Lock_c& lock = engine->GetInstrument(1)->GetParameterLock();
    // Held by this thread across the whole render, so the audio thread cannot get it by chance.
    ASSERT_TRUE(lock.Lock());
    std::atomic<bool> rendered{false};
    std::thread audio([&] {
        Cc(1, 7, 127);
        rendered.store(true);
    });
    // The lock's own time-out is 5 s: a render that waited on it would still be waiting here.
    for (int i = 0; i < 200 && !rendered.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read before the unlock: afterwards a render that had been waiting could finish and hide the
    // wait. The unlock then comes before the join, so that the thread can end in that case too.
    const bool inTime = rendered.load();
    lock.Unlock();
    audio.join();
    EXPECT_TRUE(inTime) << "the render waited for the parameter lock";
    EXPECT_EQ(engine->probe.GetValue(1, 1), 20000);  // the write went on without the lock
}
