// The processor bases: tail time, restarts, pass-through while switched off, the stereo output
// stage of voice processors, extra inputs and the level meter of layer effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/command_queue.h"
#include "framework/effect_base.h"
#include "framework/voice_processor_base.h"
#include "tests/support/fake_engine.h"
#include "tests/support/kernel_set_scope.h"

namespace {

// Counts its blocks and the restarts it consumed.
class Effect_c : public VariatorInst_c {
public:
    void ProcessBlock(int32_t frames) override
    {
        if (!BeginProcessing())
            return;
        if (ConsumeRestart())
            ++restarts;
        ++blocks;
        EndProcessing();
    }
    void ClearState() override { ++clears; }
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override { updates.push_back(reason); }

    int32_t blocks = 0;
    int32_t restarts = 0;
    int32_t clears = 0;
    std::vector<UpdateReason_e> updates;
};

class Filter_c : public VariatorTone_c {
public:
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        if (!DeclareParameters(holder, sets, 1))
            return;
        DefineVersionParameter();
        FinishDeclaration();
    }
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override { updates.push_back({reason, set}); }
    std::vector<std::pair<UpdateReason_e, int32_t>> updates;
};

// A bus set up like the engine's, with one chunk begun.
struct Bus {
    explicit Bus(int32_t channels, int32_t frames = kEngineBlockSize)
    {
        bus.Setup("test", kEngineBlockSize, channels, kGuardBlock, false, true);
        bus.BeginBlock(frames);
    }
    void WriteMono(float value, int32_t frames)
    {
        float* out = nullptr;
        ASSERT_TRUE(bus.BeginWrite(&out, false));
        for (int32_t i = 0; i < frames; ++i)
            out[i] += value;
        bus.EndWrite();
    }
    InBuffer2_c bus;
};

// --- Tail processing --------------------------------------------------------------------------------

TEST(Variator, KeepsProcessingForTheTailAfterTheInputStops)
{
    Effect_c fx;
    fx.SetSampleRate(44100.0f);
    EXPECT_TRUE(fx.ProcessWithTail(true, 256));
    EXPECT_EQ(fx.restarts, 1);  // starting from idle restarts
    EXPECT_TRUE(fx.ProcessWithTail(true, 256));
    EXPECT_EQ(fx.blocks, 2);

    // 0.1 s at 44100 Hz = 4410 samples: 18 blocks of 256 after the input stopped.
    int32_t tailBlocks = 0;
    while (fx.ProcessWithTail(false, 256))
        ++tailBlocks;
    EXPECT_EQ(tailBlocks, 18);
    EXPECT_EQ(fx.blocks, 20);
    EXPECT_FALSE(fx.ProcessWithTail(false, 256));
    EXPECT_EQ(fx.blocks, 20);

    // On again after the tail: restarted, its state cleared.
    EXPECT_TRUE(fx.ProcessWithTail(true, 256));
    EXPECT_EQ(fx.restarts, 2);
    EXPECT_EQ(fx.clears, 2);
}

TEST(Variator, SwitchingOnDuringTheTailContinuesWithoutARestart)
{
    Effect_c fx;
    fx.SetSampleRate(44100.0f);
    fx.ProcessWithTail(true, 256);
    fx.ProcessWithTail(false, 256);
    fx.ProcessWithTail(false, 256);
    EXPECT_GT(fx.GetTailSamplesLeft(), 0);
    fx.ProcessWithTail(true, 256);
    EXPECT_EQ(fx.restarts, 1);
    EXPECT_TRUE(fx.IsRunning());
}

TEST(Variator, ATailOfExactlyOneBlockProcessesOnce)
{
    Effect_c fx;
    fx.SetSampleRate(44100.0f);
    fx.ProcessWithTail(true, 4410);
    EXPECT_TRUE(fx.ProcessWithTail(false, 4410));
    EXPECT_FALSE(fx.ProcessWithTail(false, 4410));
    EXPECT_EQ(fx.blocks, 2);
}

TEST(Variator, ALayersResetRestartsAProcessorThatSoundsAtOnceAndAnIdleOneWhenItNextRuns)
{
    // Each reset of a sounding processor clears it once, drops its tail and asks for a restart,
    // which its next block takes (this one clears once more on taking it). An idle one is asked
    // for a silent start, which its next block carries out.
    Effect_c fx;
    fx.SetSampleRate(44100.0f);
    struct Outcome {
        int32_t clears;
        bool restart;
        bool silentStart;
        bool sounding;
        bool operator==(const Outcome&) const = default;
    };
    const auto reset = [&fx] {
        const int32_t before = fx.clears;
        fx.PrepareReset();
        return Outcome{fx.clears - before, fx.IsRestartPending(), fx.IsSilentStartPending(),
                       fx.IsRunning() || fx.GetTailSamplesLeft() > 0};
    };
    EXPECT_EQ(reset(), (Outcome{0, false, true, false}));  // idle: nothing sounds
    fx.ProcessWithTail(true, 256);
    EXPECT_EQ(fx.clears, 2);  // the silent start's, then the restart from idle's
    EXPECT_EQ(reset(), (Outcome{1, true, false, false}));  // running
    // Reset while running, its silent input leaves it idle: no tail of what was cleared.
    EXPECT_FALSE(fx.ProcessWithTail(false, 256));
    fx.ProcessWithTail(true, 256);
    fx.ProcessWithTail(false, 256);
    ASSERT_GT(fx.GetTailSamplesLeft(), 0);
    EXPECT_EQ(reset(), (Outcome{1, true, false, false}));  // in its tail
    fx.ProcessWithTail(true, 256);
    fx.ProcessWithTail(false, 256);
    while (fx.ProcessWithTail(false, 256)) {
    }
    EXPECT_EQ(reset(), (Outcome{0, false, true, false}));  // the tail is spent
}

TEST(Variator, ASilentStartClearsTheProcessorAtItsNextBlockAsAFreshOneStarts)
{
    // Asked from any thread (a slot choosing the processor), carried out by the next block that
    // reaches it; a disabled processor keeps the request until it runs again.
    Effect_c fx;
    fx.SetSampleRate(44100.0f);
    fx.ProcessWithTail(true, 256);
    fx.ProcessWithTail(false, 256);
    ASSERT_GT(fx.GetTailSamplesLeft(), 0);
    fx.Part_c::Disable();
    fx.RequestSilentStart();
    fx.ProcessWithTail(false, 256);
    EXPECT_EQ(fx.clears, 1);  // only the first restart's
    fx.Part_c::Enable();
    // Its silent input finds it idle: the tail went with the memory.
    EXPECT_FALSE(fx.ProcessWithTail(false, 256));
    EXPECT_EQ(fx.clears, 2);
    EXPECT_FALSE(fx.IsRunning());
    // Input starts it as from idle; the request was used up.
    fx.ProcessWithTail(true, 256);
    EXPECT_EQ(fx.restarts, 2);
    EXPECT_EQ(fx.clears, 3);
}

TEST(Variator, WithoutASampleRateThereIsNoTail)
{
    Effect_c fx;
    fx.ProcessWithTail(true, 256);
    EXPECT_FALSE(fx.ProcessWithTail(false, 256));
    EXPECT_EQ(fx.blocks, 1);
}

TEST(Variator, ProcessFromInputFollowsTheInputsContent)
{
    Effect_c fx;
    fx.SetSampleRate(1000.0f);  // a tail of 100 samples
    EXPECT_FALSE(fx.ProcessFromInput(64));  // no input bus
    EXPECT_EQ(fx.blocks, 0);
    Bus input(2, 64);
    fx.SetInputBus(&input.bus);
    EXPECT_FALSE(fx.ProcessFromInput(64));  // nothing written and never running
    input.WriteMono(0.5f, 64);
    EXPECT_TRUE(fx.ProcessFromInput(64));
    input.bus.BeginBlock(64);
    EXPECT_TRUE(fx.ProcessFromInput(64));   // tail 100
    EXPECT_TRUE(fx.ProcessFromInput(64));   // tail 36
    EXPECT_FALSE(fx.ProcessFromInput(64));
    EXPECT_EQ(fx.blocks, 3);
}

TEST(Variator, PassThroughMixesTheInputIntoTheOutputOnlyWhenItHoldsSignal)
{
    Effect_c fx;
    Bus input(1, 32), output(2, 32);
    fx.PassThrough(32);  // no buses: nothing
    fx.SetInputBus(&input.bus);
    fx.SetOutputBuses(&output.bus, nullptr);
    fx.PassThrough(32);
    EXPECT_FALSE(output.bus.HasContent());
    input.WriteMono(0.25f, 32);
    fx.PassThrough(32);
    float* left = nullptr;
    float* right = nullptr;
    ASSERT_TRUE(output.bus.GetReadStereo(&left, &right));
    EXPECT_NEAR(left[0], 0.25f, 1e-6);
    EXPECT_NEAR(left[31], 0.25f, 1e-6);
    EXPECT_EQ(fx.blocks, 0);  // nothing processed
}

TEST(Variator, BaseAnswersAndRestartRequests)
{
    Effect_c fx;
    EXPECT_FLOAT_EQ(fx.GetTailSeconds(), 0.1f);
    EXPECT_TRUE(fx.AsksPatchBay());
    EXPECT_FALSE(fx.IsRestartPending());
    fx.RequestRestart();
    EXPECT_TRUE(fx.IsRestartPending());
    EXPECT_TRUE(fx.ConsumeRestart());
    EXPECT_FALSE(fx.ConsumeRestart());
    EXPECT_EQ(fx.clears, 1);
    fx.SetAudioModulationInput(1);
    EXPECT_EQ(fx.GetAudioModulationInput(), 1);
}

TEST(Variator, ADisabledEffectDoesNotProcess)
{
    Effect_c fx;
    fx.Disable();
    fx.ProcessBlock(64);
    EXPECT_EQ(fx.blocks, 0);
}

// --- The stereo output stage ------------------------------------------------------------------------

TEST(VariatorTone, GainRampsToItsTargetInEightEqualSteps)
{
    Filter_c filter;
    Bus input(1), output(2);
    input.WriteMono(1.0f, kEngineBlockSize);
    filter.SetInputBus(&input.bus);
    filter.SetOutputBuses(&output.bus, nullptr);
    const float gains[2] = {1.0f, 1.0f};
    const float pans[2] = {0.0f, 0.0f};
    float gain = 0.0f;
    float pan = 1.0f;
    filter.RenderStereoOutput(16, gains, pans, gain, pan);
    float* left = nullptr;
    float* right = nullptr;
    ASSERT_TRUE(output.bus.GetReadStereo(&left, &right));
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(left[i], 0.125f * static_cast<float>(i + 1), 1e-5) << i;
        EXPECT_NEAR(right[i], 0.125f * static_cast<float>(i + 1), 1e-5) << i;
    }
    for (int32_t i = 8; i < 16; ++i)
        EXPECT_NEAR(left[i], 1.0f, 1e-5) << i;
    EXPECT_FLOAT_EQ(gain, 1.0f);
    EXPECT_FLOAT_EQ(pan, 1.0f);
}

TEST(VariatorTone, PanSettlesAtItsClampedEnds)
{
    struct Case { float panValue; float settled; float leftGain; float rightGain; };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f},
        {-1.0f, 0.00001f, 1.99999f, 0.00001f},
        {1.0f, 1.99999f, 0.00001f, 1.99999f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panValue);
        Filter_c filter;
        Bus input(1), output(2);
        input.WriteMono(1.0f, kEngineBlockSize);
        filter.SetInputBus(&input.bus);
        filter.SetOutputBuses(&output.bus, nullptr);
        std::vector<float> gains(32, 1.0f), pans(32, c.panValue);
        float gain = 1.0f;
        float pan = 1.0f;
        filter.RenderStereoOutput(kEngineBlockSize, gains.data(), pans.data(), gain, pan);
        EXPECT_NEAR(pan, c.settled, 1e-4);
        float* left = nullptr;
        float* right = nullptr;
        ASSERT_TRUE(output.bus.GetReadStereo(&left, &right));
        EXPECT_NEAR(left[255], c.leftGain, 1e-3);
        EXPECT_NEAR(right[255], c.rightGain, 1e-3);
    }
}

// Moving gains and pans over whole ticks and a short last one: every sample is the ramp written
// one sample at a time, to the bit, and added to what the bus held.
TEST(VariatorTone, OutputStageMatchesTheSampleBySampleRampToTheBit)
{
    // Moving targets and pans; a held target the ramp has reached, with a pan held at its settled
    // value until a change; a target the ramp stops an ulp short of, where each step is too small
    // to move the sum, with a pan still moving towards a held value.
    // Both kernel sets (the wide one adds a whole tick at once).
    enum Ramp_e { kMoving, kHeld, kStuck };
    for (const bool wide : {false, true})
    for (const Ramp_e ramp : {kMoving, kHeld, kStuck})
    for (const int32_t frames : {256, 253, 5}) {
        SCOPED_TRACE(testing::Message() << "wide " << wide << ", ramp " << ramp << ", frames " << frames);
        qxtest::KernelSetScope kernels(wide);
        Filter_c filter;
        Bus input(1, frames), output(2, frames);
        std::vector<float> x(frames), before(frames);
        for (int32_t i = 0; i < frames; ++i) {
            x[i] = static_cast<float>(std::sin(0.37 * i)) * 0.8f;
            before[i] = static_cast<float>(std::cos(0.11 * i)) * 0.3f;
        }
        float* in = nullptr;
        ASSERT_TRUE(input.bus.BeginWrite(&in, false));
        std::copy(x.begin(), x.end(), in);
        input.bus.EndWrite();
        float* l = nullptr;
        float* r = nullptr;
        ASSERT_TRUE(output.bus.BeginWriteStereo(&l, &r));
        std::copy(before.begin(), before.end(), l);
        std::copy(before.begin(), before.end(), r);
        output.bus.EndWriteStereo();
        filter.SetInputBus(&input.bus);
        filter.SetOutputBuses(&output.bus, nullptr);
        std::vector<float> gains(32), pans(32);
        const float start = ramp == kMoving ? 0.2f : (ramp == kHeld ? 0.7f : std::nextafter(0.7f, 0.0f));
        for (int32_t t = 0; t < 32; ++t) {
            gains[t] = ramp == kMoving ? 0.5f + 0.4f * static_cast<float>(std::sin(0.7 * t)) : 0.7f;
            pans[t] = ramp == kMoving ? 0.9f * static_cast<float>(std::cos(0.5 * t))
                                      : (ramp == kStuck ? -0.2f : (t < 20 ? 0.0f : 0.5f));
        }
        const float panStart = ramp == kHeld ? 1.0f : 1.3f;
        float gain = start;
        float pan = panStart;
        filter.RenderStereoOutput(frames, gains.data(), pans.data(), gain, pan);
        ASSERT_TRUE(output.bus.GetReadStereo(&l, &r));
        float g = start, p = panStart, step = 0.0f;
        for (int32_t i = 0; i < frames; ++i) {
            if ((i & 7) == 0) {
                p = std::clamp(0.25f * (pans[i >> 3] + 1.0f) + 0.75f * p, 0.00001f, 1.99999f);
                step = (gains[i >> 3] - g) * 0.125f;
            }
            g += step;
            EXPECT_EQ(l[i], before[i] + (2.0f - p) * g * x[i]) << i;
            EXPECT_EQ(r[i], before[i] + p * g * x[i]) << i;
        }
        EXPECT_EQ(gain, g);
        EXPECT_EQ(pan, p);
    }
}

TEST(VariatorTone, TheOutputIsAddedToWhatTheBusHolds)
{
    Filter_c filter;
    Bus input(1, 8), output(2, 8);
    input.WriteMono(1.0f, 8);
    output.WriteMono(0.5f, 8);
    filter.SetInputBus(&input.bus);
    filter.SetOutputBuses(&output.bus, nullptr);
    const float gains[1] = {1.0f};
    const float pans[1] = {0.0f};
    float gain = 1.0f;
    float pan = 1.0f;
    filter.RenderStereoOutput(8, gains, pans, gain, pan);
    float* left = nullptr;
    float* right = nullptr;
    ASSERT_TRUE(output.bus.GetReadStereo(&left, &right));
    EXPECT_NEAR(left[7], 1.5f, 1e-5);
    EXPECT_NEAR(right[7], 1.5f, 1e-5);
}

TEST(VariatorTone, NoteOnUpdatesTheProcessorForItsSet)
{
    FakeEngine engine;
    Filter_c filter;
    engine.AddRow({&filter});
    filter.updates.clear();
    filter.OnNoteOn(3, Note_c(60, 100), false);
    ASSERT_EQ(filter.updates.size(), 1u);
    EXPECT_EQ(filter.updates[0], std::make_pair(kUpdateNoteOn, 3));
    filter.updates.clear();
    filter.NoteOn(1, Note_c(60, 100), true, false);
    EXPECT_EQ(filter.GetCurrentSetIndex(), 1);
    ASSERT_FALSE(filter.updates.empty());
    for (const auto& u : filter.updates)
        EXPECT_EQ(u, std::make_pair(kUpdateNoteOn, 1));
    EXPECT_EQ(engine.dispatchCalls, 2);  // processors ask the patch bay
}

// --- Layer effects ----------------------------------------------------------------------------------

TEST(VariatorInst, FourExtraInputsAndNoOther)
{
    Effect_c fx;
    InBuffer2_c a, b;
    fx.SetInput(0, &a);
    fx.SetInput(3, &b);
    fx.SetInput(4, &a);
    fx.SetInput(-1, &a);
    EXPECT_EQ(fx.GetExtraInput(0), &a);
    EXPECT_EQ(fx.GetExtraInput(1), nullptr);
    EXPECT_EQ(fx.GetExtraInput(3), &b);
    EXPECT_EQ(fx.GetExtraInput(4), nullptr);
}

TEST(VariatorInst, SampleSumWriters)
{
    Effect_c fx;
    float data[2] = {1.0f, 1.0f};
    float* cursor = data;
    fx.AccumulateSampleSum(cursor, 0.25f, 0.5f);
    fx.WriteSampleSum(cursor, 2.0f, 3.0f);
    EXPECT_EQ(cursor, data + 2);
    EXPECT_EQ(data[0], 1.75f);
    EXPECT_EQ(data[1], 5.0f);
}

TEST(VariatorInst, LevelMeterTurnsThePeakIntoLeds)
{
    struct Case { float peak; double led; };
    const Case cases[] = {{1.0f, 8.0}, {0.8f, 7.0}, {0.5f, 6.0}, {0.02f, 1.0}, {0.01f, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        FakeEngine engine;
        Effect_c fx;
        fx.SetSampleRate(1000.0f);
        auto meter = std::make_unique<LevelMeter_s>();
        meter->owner = &engine;
        meter->number = 12;
        meter->peak = c.peak;
        meter->holdSamples = 1000;
        LevelMeter_s* m = meter.get();
        fx.AttachLevelMeter(std::move(meter));
        fx.UpdateMeter(64);
        EXPECT_DOUBLE_EQ(m->ledValue, c.led);
        ASSERT_EQ(engine.idleCommands.size(), 1u);
        const PostedCommand_s& posted = engine.idleCommands[0];
        EXPECT_EQ(posted.code, 28);
        EXPECT_EQ(posted.b, 12);
        EXPECT_EQ(posted.data, &fx);
        EXPECT_EQ(posted.text, &m->ledValue);
        EXPECT_EQ(posted.pushMode, kPushReplace);
        EXPECT_EQ(m->countdownSamples, 200 - 64);  // sample rate × 0.2
        EXPECT_FLOAT_EQ(m->peak, c.peak);          // still held
    }
}

TEST(VariatorInst, MeterPostsFiveTimesASecondAndThePeakDecaysAfterTheHold)
{
    FakeEngine engine;
    Effect_c fx;
    fx.SetSampleRate(1000.0f);
    auto meter = std::make_unique<LevelMeter_s>();
    meter->owner = &engine;
    meter->peak = 1.0f;
    meter->holdSamples = 100;
    LevelMeter_s* m = meter.get();
    fx.AttachLevelMeter(std::move(meter));
    for (int32_t i = 0; i < 10; ++i)
        fx.UpdateMeter(100);  // one second
    EXPECT_EQ(engine.idleCommands.size(), 5u);
    EXPECT_NEAR(m->peak, std::pow(0.9f, 9.0f), 1e-5);
}

TEST(VariatorInst, AMeterWithoutOwnerAndNoMeterDoNothing)
{
    Effect_c fx;
    fx.UpdateMeter(64);
    auto meter = std::make_unique<LevelMeter_s>();
    meter->peak = 1.0f;
    LevelMeter_s* m = meter.get();
    fx.AttachLevelMeter(std::move(meter));
    fx.UpdateMeter(64);
    EXPECT_EQ(m->ledValue, 0.0);
    EXPECT_EQ(m->peak, 1.0f);
}

} // namespace
