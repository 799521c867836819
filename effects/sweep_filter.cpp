// GloFil_c: the saturating input stage, the LFO-swept state-variable filter and the wet/dry mix.
#include "effects/sweep_filter.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"

namespace {

constexpr const char* kTypeList = "LP12HP12BP12BR12";
// The tempo note list of the LFO's synced rate, " Off " first.
constexpr const char* kNoteList =
    " Off 16/1*16/1 16/1T 8/1* 8/1  8/1T 4/1* 4/1  4/1T 2/1* 2/1  2/1T 1/1* 1/1  1/1T 1/2* 1/2  1/2T 1/4* 1/4 "
    " 1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 11/1613/16 7/8 15/16";

// 2^x from a cubic, in double precision: p(x)^4.
inline double FastPow2(double x)
{
    const double p = ((0.00082312050791077 * x + 0.0157739370387826) * x + 0.174502948013078) * x + 1.0;
    const double p2 = p * p;
    return p2 * p2;
}

} // namespace

GloFil_c::GloFil_c()
{
    lfo.BindSegmentOutput(&segment.value, &segment.step, &segment.ticksLeft);
}

GloFil_c::~GloFil_c() = default;

void GloFil_c::Resume()
{
    PartGroup_c::Resume();
    // The triangle is forced in the set this filter plays (its layer's), so every layer sweeps
    // with a triangle whatever its stored program holds for the LFO.
    lfo.RestartTriangle(std::max(GetCurrentSetIndex(), 0));
    spareCounter = 0;
}

void GloFil_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kWet, .name = "Filter Wet", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 100, .decimals = 2},
        {.index = kType, .name = "Type ", .type = kParamList, .maximum = 3, .width = 4, .list = kTypeList},
        {.index = kSaturation, .name = "Filter Sat", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 20, .decimals = 2},
        {.index = kCutoff, .name = "Cutoff", .type = kParamNumeric,
         .unit = "Hz", .minimum = 40, .maximum = 20000, .value = 10000, .curve = 4.0f},
        {.index = kResonance, .name = "Resonance", .type = kParamNumeric, .unit = "%", .maximum = 100, .decimals = 2},
        {.index = kModSpeed, .name = "Filter Mod Speed", .type = kParamNumeric,
         .unit = "Hz", .minimum = 4, .maximum = 400, .value = 100, .decimals = 2, .curve = 2.0f},
        {.index = kModDepth, .name = "Filter Mod Depth", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 50, .decimals = 2},
        {.index = kLevel, .name = "Level (D+W)", .type = kParamLevel, .minimum = -18, .minimumIsOff = true},
        {.index = kSyncedRate, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = -13, .maximum = 26, .value = -13, .width = 5, .list = kNoteList},
    };
    DeclareParameterTable(holder, sets,
                          {.parametersPerSet = kParameterCount, .parameters = kParameters, .bindFirstSet = true});
}

void GloFil_c::ClearState()
{
    ClearBand();
    // The sweep starts again where a resumed filter's starts: the LFO at the start of its
    // waveform, no frames of a shortened tick counted.
    lfo.RestartWaveform();
    spareCounter = 0;
}

int32_t GloFil_c::GetModuleCode() const
{
    return MakeFourCharCode("VGF1");
}

bool GloFil_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool isActive = Part_c::ParameterChanged(set, index);
    const Parameter_c* row = GetParameterRow(set);
    if (row && (index == kModSpeed || index == kSyncedRate || index == -1)) {
        // The LFO's rate in hundredths of a hertz is the speed's own raw value; rounding the
        // product keeps values such as 0.53 Hz from landing one step low.
        lfo.DriveRate(set, static_cast<int32_t>(std::lround(row[kModSpeed].GetDisplayValue() * 100.0f)),
                      row[kSyncedRate].GetValue());
    }
    return isActive;
}

void GloFil_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (reason == kUpdateTempo || !row || !IsActive())
        return;
    const float sat = 1.0f - row[kSaturation].GetDisplayValue();
    drive.store(std::clamp(1.0f - sat * sat, 0.000001f, 0.999999f), std::memory_order_relaxed);
    cutoff.store(row[kCutoff].GetDisplayValue(), std::memory_order_relaxed);
    depth.store(row[kModDepth].GetDisplayValue(), std::memory_order_relaxed);
    UpdateMix(row, kResonance, kWet, kLevel);
    response.store(std::clamp(row[kType].GetValue(), 0, 3), std::memory_order_relaxed);
}

double GloFil_c::SweepCoefficient(float sweepDepth, float value, float cutoffHz, float twoOverRate)
{
    const float x = sweepDepth * value * 3.0f;
    return std::clamp(FastPow2(x) * cutoffHz * twoOverRate, 0.001, 1.0);
}

void GloFil_c::ProcessBlock(int32_t frames)
{
    // A bus that refuses a cursor leaves the block unwritten and uncommitted.
    StereoBlock_c block(*this, frames);
    if (!block.Open(StereoRead_e::kPair))
        return;
    const auto [inL, inR, outL, outR] = block.Cursors();
    switch (response.load(std::memory_order_relaxed)) {
    case kHighPass:
        Render<kHighPass>(frames, inL, inR, outL, outR);
        break;
    case kBandPass:
        Render<kBandPass>(frames, inL, inR, outL, outR);
        break;
    case kNotch:
        Render<kNotch>(frames, inL, inR, outL, outR);
        break;
    default:
        Render<kLowPass>(frames, inL, inR, outL, outR);
        break;
    }
}

template <int32_t Response>
void GloFil_c::Render(int32_t frames, const float* inL, const float* inR, float* outL, float* outR)
{
    const double undamp = 1.0 - q.load(std::memory_order_relaxed);
    const float wet = wetGain.load(std::memory_order_relaxed);
    const float dry = dryGain.load(std::memory_order_relaxed);
    const float d = drive.load(std::memory_order_relaxed);
    const float sweepDepth = depth.load(std::memory_order_relaxed);
    const float cutoffHz = cutoff.load(std::memory_order_relaxed);
    const float twoOverRate = twoOverSampleRate;
    const float stageOffset = 1.001f - d;
    const float stageGain = 0.35f * d;
    const float stageDry = 1.0f - d;
    double f = tickF;
    BandFilterChannel_s sl = left, sr = right;

    auto channel = [&](BandFilterChannel_s& s, float x) {
        const float stage = x / (std::fabs(x) + stageOffset) * stageGain + stageDry * x;
        StepBandFilter(s, stage, f, undamp);
        double y;
        if constexpr (Response == kLowPass)
            y = s.low;
        else if constexpr (Response == kHighPass)
            y = s.high;
        else if constexpr (Response == kBandPass)
            y = s.band;
        else
            y = s.low + s.high;
        return static_cast<float>(wet * y + dry * x);
    };

    for (int32_t n = 0; n < frames; ++n) {
        if ((n & 7) == 0) {
            --segment.ticksLeft;
            segment.value += segment.step;
            // A tick at a block end that is cut short counts its missing frames; once more than a
            // whole tick is missing, one tick is taken back, which keeps the LFO in time.
            const int32_t remaining = frames - n;
            if (remaining < 8) {
                spareCounter += 8 - remaining;
                if (spareCounter > 8) {
                    ++segment.ticksLeft;
                    segment.value -= segment.step;
                    spareCounter -= 8;
                }
            }
            if (segment.ticksLeft <= 0)
                lfo.NextSegment();
            f = SweepCoefficient(sweepDepth, segment.value, cutoffHz, twoOverRate);
        }
        const float xl = FiniteSample(inL[n]);
        const float xr = FiniteSample(inR[n]);
        outL[n] += channel(sl, xl);
        outR[n] += channel(sr, xr);
    }
    ResetIfNotFinite(sl);
    ResetIfNotFinite(sr);
    tickF = f;
    left = sl;
    right = sr;
}

float GloFil_c::GetTailSeconds() const
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return 0.0f;
    // The filter rings longest at the bottom of its sweep.
    const double lowest = SweepCoefficient(depth.load(std::memory_order_relaxed), -1.0f,
                                           cutoff.load(std::memory_order_relaxed), twoOverSampleRate);
    return ResonantTailSeconds(row[kResonance].GetDisplayValue(), lowest, sampleRate);
}
