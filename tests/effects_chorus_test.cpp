// The layer choruses: ring sizes, the delay a tap settles at, modulation depth and rate measured
// from the output, the weights of the mix, four-tap mode, chunking, bad input, tails and a rate
// change while another thread renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <typeinfo>
#include <vector>

#include "effects/chorus.h"
#include "tests/support/audio_measure.h"
#include "tests/support/effect_restart_cases.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::LayerEffectRig;
using fxtest::OwnedEffectRig;
using fxtest::RestartCase;
using fxtest::StereoSignal;
using ChorusSettings = std::vector<std::pair<int32_t, int32_t>>;

// Only tap A on the left: wet, no dry, full stereo (no cross), two taps.
void TapAOnly(LayerEffectRig& rig, int32_t timeHundredthsMs, int32_t speedThousandthsHz)
{
    rig.Set(Chorus1_c::kTime, timeHundredthsMs);
    rig.Set(Chorus1_c::kSpeed, speedThousandthsHz);
    rig.Set(Chorus1_c::kWet, 100);
    rig.Set(Chorus1_c::kDry, 0);
    rig.Set(Chorus1_c::kStereo, 100);
}

TEST(Chorus, NumbersOfItsSettings)
{
    struct RingCase {
        float rate;
        int32_t chorus1;
        int32_t chorus2;
    };
    for (const RingCase& c : {RingCase{44100.0f, 1024, 512}, RingCase{48000.0f, 2048, 512},
                              RingCase{96000.0f, 4096, 1024}, RingCase{192000.0f, 8192, 2048}}) {
        Chorus1_c one;
        LayerEffectRig rig1(one, c.rate);
        Chorus2_c two;
        LayerEffectRig rig2(two, c.rate);
        EXPECT_EQ(one.GetRingLength(), c.chorus1) << c.rate;
        EXPECT_EQ(two.GetRingLength(), c.chorus2) << c.rate;
        // Room for the farthest tap: 6 ms × 2.107 × 1.75, one tick behind.
        EXPECT_GT(one.GetRingLength(), 0.006 * c.rate * 2.107 * 1.75 + 16) << c.rate;
        EXPECT_GT(two.GetRingLength(), 0.010 * c.rate + 16) << c.rate;
    }
    Chorus1_c fx;
    LayerEffectRig rig(fx);
    EXPECT_FLOAT_EQ(fx.GetDelay(), 88.2f);
    EXPECT_NEAR(fx.GetSpreadDelay(1), (1.0f + 1.23f * 0.3f) * 88.2f, 1e-4);
    EXPECT_NEAR(fx.GetSpreadDelay(2), (1.0f - 1.44f * 0.3f) * 88.2f, 1e-4);
    EXPECT_FLOAT_EQ(fx.GetLfoFrequency(0), 0.5f);
    // (1 -+ 0.3) × 0.5 × 100 in hundredths, truncated: 0.30 as a float makes the first 34.99999.
    EXPECT_FLOAT_EQ(fx.GetLfoFrequency(1), 0.34f);
    EXPECT_FLOAT_EQ(fx.GetLfoFrequency(2), 0.65f);
    // The slowest speed with the widest spread would give LFO 1 a frequency of 0: held at 0.01 Hz.
    rig.Set(Chorus1_c::kSpeed, 20);
    rig.Set(Chorus1_c::kSpeedSpread, 90);
    EXPECT_FLOAT_EQ(fx.GetLfoFrequency(1), 0.01f);
    // Inverted, wet 0.6, full stereo: same = -0.6 × (1 - 0.258 - 0.114), no cross.
    rig.Set(Chorus1_c::kInvert, 1);
    EXPECT_NEAR(fx.GetSameWeight(), -0.3768f, 1e-6);
    EXPECT_FLOAT_EQ(fx.GetCrossWeight(), 0.0f);
    EXPECT_NEAR(fx.GetDryWeight(), 0.628f, 1e-6);
    // A spread above 0.6944 would put tap D ahead of the write position: it stays at it.
    rig.Set(Chorus1_c::kTimeSpread, 90);
    EXPECT_FLOAT_EQ(fx.GetSpreadDelay(2), 0.0f);
    // Both choruses are off at 22 kHz and below.
    Chorus1_c slow;
    LayerEffectRig rigSlow(slow, 22000.0f);
    EXPECT_FALSE(slow.IsActive());
    EXPECT_TRUE(qxtest::IsSilent(rigSlow.Run(fxtest::Sine(440.0, 22000.0, 512)).left.data(), 512));
}

TEST(Chorus, ASettledTapIsHeardOneTickBehindItsDelay)
{
    // At the slowest speed the LFO hardly moves: tap A settles 8 samples behind T.
    for (int32_t time : {200, 400, 600}) {
        Chorus1_c fx;
        LayerEffectRig rig(fx);
        TapAOnly(rig, time, 20);
        const size_t at = 3000;
        const std::vector<float> x = fxtest::Impulse(at + 400, at);
        const StereoSignal y = rig.Run(x);
        // By then the 0.02 Hz triangle has risen a little: 4 × 0.02 per second for at / 8 ticks.
        const double m = (at / 8) * 4.0 * 0.02 / 5512.5;
        const double expected = time * 0.441 * (1.0 + 0.66666 * m) + 8.0;
        // The impulse is spread over two neighbours by the interpolation: its centre is the delay.
        double sum = 0.0, weighted = 0.0;
        for (size_t i = at; i < y.size(); ++i) {
            sum += y.left[i];
            weighted += y.left[i] * static_cast<double>(i - at);
        }
        EXPECT_NEAR(weighted / sum, expected, 0.5) << time;
    }
}

// The vibrato of tap A on a 1 kHz tone: the triangle LFO moves the delay at a steady speed, so
// the pitch sits above and below the tone by 0.667 × T × 4 × rate / sample rate in turn.
struct Vibrato {
    double rate;       // Hz, from the output
    double deviation;  // relative, from the output
};

Vibrato MeasureVibrato(int32_t time, int32_t speed, const std::vector<int32_t>& chunks)
{
    Chorus1_c fx;
    LayerEffectRig rig(fx);
    TapAOnly(rig, time, speed);
    const size_t n = 44100 * 4;
    const std::vector<float> x = fxtest::Sine(1000.0, 44100.0, n);
    const StereoSignal y = rig.Run(x, nullptr, chunks);
    const std::vector<double> track = fxtest::FrequencyTrack(fxtest::Slice(y.left, 4410, n), 44100.0, 441);
    std::vector<double> deviations;
    for (double f : track)
        deviations.push_back(std::fabs(f - 1000.0) / 1000.0);
    std::nth_element(deviations.begin(), deviations.begin() + deviations.size() / 2, deviations.end());
    return {fxtest::ModulationRate(track, 100.0), deviations[deviations.size() / 2]};
}

TEST(Chorus, ModulationDepthAndRateHeardOnTheOutput)
{
    struct Case {
        int32_t time;   // hundredths of a ms
        int32_t speed;  // thousandths of a Hz
    };
    for (const Case& c : {Case{600, 2000}, Case{300, 2000}, Case{600, 1000}, Case{200, 3000}}) {
        const Vibrato v = MeasureVibrato(c.time, c.speed, {kEngineBlockSize});
        const double hz = c.speed / 1000.0;
        const double t = c.time * 0.441;
        EXPECT_NEAR(v.rate, hz, 0.05 * hz) << c.time << " " << c.speed;
        EXPECT_NEAR(v.deviation, 0.66666 * t * 4.0 * hz / 44100.0, 0.15 * 0.66666 * t * 4.0 * hz / 44100.0)
            << c.time << " " << c.speed;
    }
}

TEST(Chorus, ModulationRateDoesNotDependOnChunkLengths)
{
    const Vibrato whole = MeasureVibrato(400, 2000, {kEngineBlockSize});
    for (int32_t chunk : {1, 3, 12, 100}) {
        const Vibrato v = MeasureVibrato(400, 2000, {chunk});
        // Only the buses' silence pattern, restarted with each chunk, moves the zero crossings.
        EXPECT_NEAR(v.rate, whole.rate, 1e-6) << chunk;
        EXPECT_NEAR(v.deviation, whole.deviation, 1e-6) << chunk;
    }
}

TEST(Chorus, ChunkLengthsDoNotChangeTheResult)
{
    const std::vector<float> l = fxtest::Noise(20000, 41, 0.5), r = fxtest::Noise(20000, 42, 0.5);
    for (int32_t mode : {0, 1}) {
        StereoSignal reference1, reference2;
        for (const std::vector<int32_t>& chunks :
             std::vector<std::vector<int32_t>>{{256}, {1}, {3}, {12}, {100}, {13, 1, 255}}) {
            Chorus1_c one;
            LayerEffectRig rig1(one);
            rig1.Set(Chorus1_c::kMode, mode);
            rig1.Set(Chorus1_c::kSpeed, 4000);
            rig1.Set(Chorus1_c::kTime, 600);
            const StereoSignal y1 = rig1.Run(l, r, chunks);
            Chorus2_c two;
            LayerEffectRig rig2(two);
            rig2.Set(Chorus2_c::kSpeed, 4000);
            const StereoSignal y2 = rig2.Run(l, r, chunks);
            if (reference1.size() == 0) {
                reference1 = y1;
                reference2 = y2;
            }
            EXPECT_LE(fxtest::LargestDifference(y1, reference1), 2.5e-7) << "chunks of " << chunks[0];
            EXPECT_LE(fxtest::LargestDifference(y2, reference2), 2.5e-7) << "chunks of " << chunks[0];
        }
    }
}

TEST(Chorus, WeightsMixDryAndTapsIntoTheTwoSides)
{
    // A steady (DC) input: every tap reads the same value, so the sides show the weights.
    Chorus1_c fx;
    LayerEffectRig rig(fx);
    rig.Set(Chorus1_c::kStereo, 0);
    const StereoSignal y = rig.Run(std::vector<float>(4096, 0.5f));
    const float expected = 0.5f * (fx.GetDryWeight() + fx.GetSameWeight() + fx.GetCrossWeight());
    EXPECT_NEAR(y.left.back(), expected, 1e-5);
    EXPECT_NEAR(y.right.back(), expected, 1e-5);
    // Inverted, the wet part turns over.
    rig.Set(Chorus1_c::kInvert, 1);
    const StereoSignal inv = rig.Run(std::vector<float>(4096, 0.5f));
    EXPECT_NEAR(inv.left.back(), 0.5f * (fx.GetDryWeight() + fx.GetSameWeight() + fx.GetCrossWeight()), 1e-5);
    EXPECT_LT(fx.GetSameWeight(), 0.0f);
}

TEST(Chorus, TapsStayInsideTheRingAndBehindTheWritePosition)
{
    // The farthest reach: longest time, widest time spread, fast LFOs, four taps.
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        Chorus1_c fx;
        LayerEffectRig rig(fx, rate);
        rig.Set(Chorus1_c::kMode, 1);
        rig.Set(Chorus1_c::kTime, 600);
        rig.Set(Chorus1_c::kTimeSpread, 90);
        rig.Set(Chorus1_c::kSpeed, 4000);
        rig.Set(Chorus1_c::kSpeedSpread, 0);
        const std::vector<float> x = fxtest::Noise(64, 5, 0.5);
        double farthest = 0.0, nearest = 1e9;
        for (int32_t block = 0; block < static_cast<int32_t>(rate / 64.0f); ++block) {
            rig.Run(x, x);
            for (int32_t t = 0; t < 4; ++t) {
                const double behind = fx.GetWritePosition() - fx.GetTapPosition(t);
                farthest = std::max(farthest, behind);
                if (block > 10)
                    nearest = std::min(nearest, behind);
            }
        }
        EXPECT_LT(farthest, fx.GetRingLength() - 2) << rate;
        EXPECT_GT(farthest, 0.006 * rate * 2.107 * 1.6) << rate;  // the widest reach was used
        EXPECT_GE(nearest, 1.0) << rate;
    }
}

TEST(Chorus, ChangingTheModeStartsTheExtraTapsFromTheMainTap)
{
    Chorus1_c fx;
    LayerEffectRig rig(fx);
    rig.Run(fxtest::Noise(4096, 2, 0.5));
    rig.Set(Chorus1_c::kMode, 1);
    rig.Run(fxtest::Noise(1, 3, 0.5));
    // One sample later C and D have moved one step from A's place.
    EXPECT_NEAR(fx.GetTapPosition(2), fx.GetTapPosition(0), 0.6);
    EXPECT_NEAR(fx.GetTapPosition(3), fx.GetTapPosition(0), 0.6);
}

TEST(Chorus2, StereoGainAndDelaysOfBothSides)
{
    Chorus2_c fx;
    LayerEffectRig rig(fx);
    EXPECT_FLOAT_EQ(fx.GetDelay(), 88.2f);
    EXPECT_FLOAT_EQ(fx.GetLfoFrequency(0), 0.5f);
    // 1.39 and 1.31 times as fast, in whole hundredths.
    EXPECT_FLOAT_EQ(fx.GetLfoFrequency(1), 0.69f);
    EXPECT_FLOAT_EQ(fx.GetLfoFrequency(2), 0.65f);
    // On a stereo bus the gain is 1 - 0.6 × wet, for dry and wet alike: a DC input gives
    // (2 × wet + 1) × g on each side.
    const StereoSignal y = rig.Run(std::vector<float>(4096, 0.5f), std::vector<float>(4096, 0.25f));
    EXPECT_NEAR(y.left.back(), 0.5f * (2.0f * 0.6f + 1.0f) * 0.64f, 1e-5);
    EXPECT_NEAR(y.right.back(), 0.25f * (2.0f * 0.6f + 1.0f) * 0.64f, 1e-5);
    // The taps start on their targets after a clear: no glide in from the ring's start.
    const std::vector<float> x = fxtest::Impulse(600, 100);
    fx.ClearState();
    const StereoSignal first = rig.Run(x, x);
    const size_t echo = qxtest::OnsetIndex(first.left.data() + 101, 499, 0.05);
    EXPECT_LE(echo, static_cast<size_t>(88.2 * 2 + 9));
}

TEST(Chorus, SurvivesLoudAndBrokenInputAtExtremeSettings)
{
    for (float rate : {44100.0f, 192000.0f}) {
        for (fxtest::BadInput kind : {fxtest::BadInput::kLoud, fxtest::BadInput::kNaN, fxtest::BadInput::kInfinity}) {
            const std::vector<float> bad = fxtest::BadSignal(kind, rate, static_cast<size_t>(rate));
            const std::vector<float> normal = fxtest::Sine(440.0, rate, 4096);
            Chorus1_c one;
            LayerEffectRig rig1(one, rate);
            rig1.Set(Chorus1_c::kMode, 1);
            rig1.Set(Chorus1_c::kTime, 600);
            rig1.Set(Chorus1_c::kTimeSpread, 90);
            rig1.Set(Chorus1_c::kSpeed, 4000);
            rig1.Set(Chorus1_c::kSpeedSpread, 90);
            rig1.Set(Chorus1_c::kInvert, 1);
            const StereoSignal y1 = rig1.Run(bad, bad);
            EXPECT_TRUE(fxtest::Finite(y1));
            EXPECT_LT(fxtest::PeakOf(y1), 1e4);
            one.Resume();
            EXPECT_TRUE(fxtest::Finite(rig1.Run(normal, normal)));

            Chorus2_c two;
            LayerEffectRig rig2(two, rate);
            rig2.Set(Chorus2_c::kTime, 500);
            rig2.Set(Chorus2_c::kSpeed, 4000);
            rig2.Set(Chorus2_c::kWet, 100);
            const StereoSignal y2 = rig2.Run(bad, bad);
            EXPECT_TRUE(fxtest::Finite(y2));
            EXPECT_LT(fxtest::PeakOf(y2), 1e4);
            two.Resume();
            EXPECT_TRUE(fxtest::Finite(rig2.Run(normal, normal)));
        }
    }
}

TEST(Chorus, OutputFallsSilentWithinTheTail)
{
    for (int32_t time : {200, 600}) {
        Chorus1_c one;
        LayerEffectRig rig(one);
        rig.Set(Chorus1_c::kMode, 1);
        rig.Set(Chorus1_c::kTime, time);
        rig.Set(Chorus1_c::kTimeSpread, 90);
        // The tail covers the farthest tap, and never less than 10 ms.
        EXPECT_GE(one.GetTailSeconds(), std::max(0.0099, 0.006 * 1.75 * 2.107 * time / 600.0));
        rig.Run(fxtest::Sine(440.0, 44100.0, 8820, 1.0));
        const StereoSignal tail = rig.RunTail(44100, 64);
        ASSERT_GT(tail.size(), 128u);
        EXPECT_TRUE(qxtest::IsSilent(tail.left.data() + tail.size() - 64, 64)) << time;
        EXPECT_TRUE(qxtest::IsSilent(tail.right.data() + tail.size() - 64, 64)) << time;
    }
    Chorus2_c two;
    LayerEffectRig rig2(two);
    rig2.Set(Chorus2_c::kTime, 500);
    EXPECT_FLOAT_EQ(two.GetTailSeconds(), 0.1f);
    rig2.Run(fxtest::Sine(440.0, 44100.0, 8820, 1.0));
    const StereoSignal tail2 = rig2.RunTail(44100, 64);
    EXPECT_TRUE(qxtest::IsSilent(tail2.left.data() + tail2.size() - 64, 64));
}

// Sample rate and time change on this thread while another renders noise (also run under TSan):
// every block stays finite and within the mix's reach, the last settings hold, and afterwards the
// chorus sounds as loud as one set up that way from the start.
template <typename Chorus>
void RenderWhileTheRateChanges(int32_t timeIndex)
{
    SCOPED_TRACE(typeid(Chorus).name());
    const std::vector<float> x = fxtest::Noise(1024, 1, 0.5);
    Chorus fx;
    LayerEffectRig rig(fx);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};
    bool finite = true;
    double peak = 0.0;
    std::thread renderer([&] {
        while (!stop.load() || blocks.load() == 0) {
            const StereoSignal y = rig.Run(x, x);
            finite = finite && fxtest::Finite(y);
            peak = std::max(peak, fxtest::PeakOf(y));
            ++blocks;
        }
    });
    const float rates[] = {48000.0f, 96000.0f, 192000.0f, 44100.0f};
    constexpr int32_t kRounds = 12;
    for (int32_t round = 0; round < kRounds; ++round) {
        fx.SetSampleRate(rates[round % 4]);
        fx.SetValue(0, timeIndex, 50 + round * 40);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    renderer.join();
    EXPECT_TRUE(finite);
    // Noise peaking at 0.5 through a dry path and two taps per side can never reach 2.
    EXPECT_LT(peak, 2.0);

    const int32_t lastTime = 50 + (kRounds - 1) * 40;
    Chorus fresh;
    LayerEffectRig freshRig(fresh);
    freshRig.Set(timeIndex, lastTime);
    EXPECT_EQ(fx.GetRingLength(), fresh.GetRingLength());
    EXPECT_FLOAT_EQ(fx.GetDelay(), fresh.GetDelay());
    // The two stand at different points of their modulation (the renderer ran a number of blocks
    // the scheduler chose), so their levels are compared over many blocks, not one.
    double afterSquares = 0.0;
    double expectedSquares = 0.0;
    bool afterFinite = true;
    for (int32_t i = 0; i < 32; ++i) {
        const StereoSignal after = rig.Run(x, x);
        const StereoSignal expected = freshRig.Run(x, x);
        afterFinite = afterFinite && fxtest::Finite(after);
        const double a = qxtest::Rms(after.left.data(), after.size());
        const double e = qxtest::Rms(expected.left.data(), expected.size());
        afterSquares += a * a;
        expectedSquares += e * e;
    }
    ASSERT_TRUE(afterFinite);
    const double level = std::sqrt(afterSquares / 32.0);
    EXPECT_NEAR(level, std::sqrt(expectedSquares / 32.0), 0.1 * level);
}

TEST(ChorusThreads, RateAndTimeChangesWhileAnotherThreadRendersStayBoundedAndTakeHold)
{
    RenderWhileTheRateChanges<Chorus1_c>(Chorus1_c::kTime);
    RenderWhileTheRateChanges<Chorus2_c>(Chorus2_c::kTime);
}

// --- Starting again from silence -------------------------------------------------------------------

// Four taps at the farthest reach and the fastest rates; the stereo chorus at its longest and fastest.
const ChorusSettings kFourFastTaps = {{Chorus1_c::kMode, 1},    {Chorus1_c::kTime, 600},
                                      {Chorus1_c::kTimeSpread, 90}, {Chorus1_c::kSpeed, 4000},
                                      {Chorus1_c::kSpeedSpread, 60}, {Chorus1_c::kStereo, 50}};
const ChorusSettings kChorus2Fast = {{Chorus2_c::kTime, 500}, {Chorus2_c::kSpeed, 4000}, {Chorus2_c::kWet, 100}};

template <class Chorus>
void Apply(OwnedEffectRig<Chorus>& rig, const ChorusSettings& settings)
{
    for (const auto& [index, raw] : settings)
        rig.Set(index, raw);
}

// A chorus that has played (its rings full, its triangles and taps moved, a tick half done) and
// starts again from silence renders, sample for sample, what a fresh one with the same settings does.
template <class Chorus>
void ExpectARestartSoundsAsAFreshChorus(const char* name, const ChorusSettings& settings)
{
    for (const RestartCase& c : fxtest::RestartCases()) {
        SCOPED_TRACE(fxtest::Describe(c) << ", " << name);
        OwnedEffectRig<Chorus> fresh(c.rate, fxtest::kZeroBlock);
        OwnedEffectRig<Chorus> used(c.rate, fxtest::kZeroBlock);
        Apply(fresh, settings);
        Apply(used, settings);
        const size_t played = static_cast<size_t>(c.rate * 0.4f) + 3;
        const StereoSignal noise = fxtest::StereoNoise(played, 0.5f);
        used.Run(noise.left, noise.right);
        fxtest::RestartAsTheAudioThread(used.effect);
        // Past the first lap of the rings.
        const size_t frames = static_cast<size_t>(used.effect.GetRingLength()) * 3;
        const StereoSignal in = c.Input(frames);
        const StereoSignal expected = fresh.Run(in.left, in.right, {c.block});
        const StereoSignal out = used.Run(in.left, in.right, {c.block});
        // Past the dry impulse its echoes; the tone in the second half.
        const size_t from = c.tone ? frames / 2 : 1;
        ASSERT_GT(qxtest::Peak(expected.left.data() + from, frames - from), 0.01);
        EXPECT_EQ(fxtest::LargestDifference(out, expected), 0.0);
    }
}

TEST(Chorus, StartsAgainFromSilenceAsAFreshChorusDoes)
{
    ExpectARestartSoundsAsAFreshChorus<Chorus1_c>("two taps", {});
    ExpectARestartSoundsAsAFreshChorus<Chorus1_c>("four fast taps", kFourFastTaps);
}

TEST(Chorus2, StartsAgainFromSilenceAsAFreshChorusDoes)
{
    ExpectARestartSoundsAsAFreshChorus<Chorus2_c>("default", {});
    ExpectARestartSoundsAsAFreshChorus<Chorus2_c>("fast", kChorus2Fast);
}

// The clear leaves the rings as they are (no pass over them, whatever their size); the taps read the
// slots not written since as silence, also in the block in which the write position comes round and
// the mark is spent. A fresh chorus's rings are silent memory: the reference.
template <class Chorus, int32_t kRings>
void ExpectTheRingsClearWithoutAPass(const ChorusSettings& settings)
{
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(::testing::Message() << typeid(Chorus).name() << " at " << rate);
        OwnedEffectRig<Chorus> fresh(rate, fxtest::kZeroBlock);
        OwnedEffectRig<Chorus> used(rate, fxtest::kZeroBlock);
        Apply(fresh, settings);
        Apply(used, settings);
        const StereoSignal noise = fxtest::StereoNoise(20000, 0.5f);
        used.Run(noise.left, noise.right);
        const int32_t length = used.effect.GetRingLength();
        constexpr float kMarker = 0.375f;
        for (int32_t r = 0; r < kRings; ++r)
            std::fill(used.effect.GetRingForTest(r), used.effect.GetRingForTest(r) + length, kMarker);
        fxtest::RestartAsTheAudioThread(used.effect);
        for (int32_t r = 0; r < kRings; ++r)
            EXPECT_EQ(std::count(used.effect.GetRingForTest(r), used.effect.GetRingForTest(r) + length, kMarker), length);
        // Up to 50 samples before the write position comes round, then blocks of 100: the mark is
        // spent in the middle of the first.
        ASSERT_NE(length % 100, 50);
        const size_t lap = static_cast<size_t>(length) - 50;
        const std::vector<float> tone = fxtest::Sine(441.0, rate, 4 * static_cast<size_t>(length));
        const std::vector<float> head = fxtest::Slice(tone, 0, lap);
        const std::vector<float> rest = fxtest::Slice(tone, lap, tone.size());
        EXPECT_EQ(fxtest::LargestDifference(used.Run(head, head, {100}), fresh.Run(head, head, {100})), 0.0);
        EXPECT_TRUE(used.effect.IsClearPending());
        const StereoSignal expected = fresh.Run(rest, rest, {100});
        EXPECT_EQ(fxtest::LargestDifference(used.Run(rest, rest, {100}), expected), 0.0);
        EXPECT_FALSE(used.effect.IsClearPending());
        for (int32_t r = 0; r < kRings; ++r)
            EXPECT_EQ(std::count(used.effect.GetRingForTest(r), used.effect.GetRingForTest(r) + length, kMarker), 0);
    }
}

TEST(Chorus, ClearsItsRingWithoutAPassOverIt)
{
    ExpectTheRingsClearWithoutAPass<Chorus1_c, 1>(kFourFastTaps);
}

TEST(Chorus2, ClearsItsRingsWithoutAPassOverThem)
{
    ExpectTheRingsClearWithoutAPass<Chorus2_c, 2>(kChorus2Fast);
}

} // namespace
