// OscIn_c: the host inputs summed to mono, the level normaliser or manual boost, and the level
// meter.
#include "sources/osc_audio_input.h"

#include <cmath>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "sources/control_ticks.h"

namespace {

// Applied after gain, since a large host sample times the boost can overflow to infinity. The
// level stream is held to the same bound, so c / f * b stays finite.
constexpr float kLargestInput = 1.0e30f;
constexpr float kLargestNormaliser = 16.0f;

// A host sample as the normaliser can take it: finite, NaN as silence.
inline float SafeInput(float c)
{
    // NaN is the one value unequal to itself. It would fail both comparisons in the last line and
    // pass through unchanged.
    if (!(c == c))
        return 0.0f;
    return c > kLargestInput ? kLargestInput : (c < -kLargestInput ? -kLargestInput : c);
}

} // namespace

int32_t OscIn_c::GetModuleCode() const
{
    return MakeFourCharCode("GOI2");
}

void OscIn_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kAutoVolume, .name = "Auto Volume compensation", .type = kParamSwitch, .value = 1},
        {.index = kLevelMeter, .name = "Level Meter", .type = kParamNumeric,
         .unit = "dB", .minimum = -40, .maximum = 0},
        {.index = kManualBoost, .name = "Manual Boost", .type = kParamLevel, .maximum = 36},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

// decay is the factor for one sample, and multiplying by it as many times as there are samples in
// a second halves a value. At 44100 Hz it is about 0.99998428, so close to 1 that the power is
// taken in double. A rate of zero or below keeps the previous factor.
void OscIn_c::SetSampleRate(float rate)
{
    Generator_c::SetSampleRate(rate);
    if (rate > 0.0f)
        decay = static_cast<float>(std::pow(0.5, 1.0 / static_cast<double>(rate)));
}

// Rereads all three values whatever the reason or index, and keeps the old ones when there is no
// row. With auto volume on, the floor of 0.001 lets quiet input be raised up to 1000 times. With
// it off, the floor of 1 means the normaliser can only turn loud input down. The boost applies in
// both cases.
void OscIn_c::Update(UpdateReason_e, int32_t, int32_t)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    const bool on = row[kAutoVolume].IsOn();
    autoVolume.store(on, std::memory_order_relaxed);
    floor.store(on ? 0.001f : 1.0f, std::memory_order_relaxed);
    gain.store(row[kManualBoost].GetGain(), std::memory_order_relaxed);
}

bool OscIn_c::UpdateActive()
{
    const bool on = Generator_c::UpdateActive() && levelStream && inputPair && GetCurrentRow();
    SetActiveFlag(on);
    return on;
}

void OscIn_c::BindLevelStream(const float* stream)
{
    levelStream = stream;
    UpdateActive();
}

void OscIn_c::BindInputPair(float* const* pair)
{
    inputPair = pair;
    UpdateActive();
}

// Update comes before the reset because the normaliser restarts from the floor that Update has
// just stored. A note that is both stolen and legato keeps peak and normaliser, so its loudness
// carries on without a jump.
void OscIn_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Part_c::NoteOn(set, noteIn, stolen, legato);
    if (!GetCurrentRow())
        return;
    Update(kUpdateNoteOn, set, -1);
    UpdateActive();
    if (!(stolen && legato)) {
        meterPeak = 0.0f;
        normaliser = floor.load(std::memory_order_relaxed);
    }
}

bool OscIn_c::Render(int32_t frames)
{
    RenderSubVoice(frames, 0);
    return false;
}

// Only the plain mode renders sound. The meter follows the render so that it reports the peak of
// this block, and it is also refreshed in the other modes.
bool OscIn_c::RenderSubVoice(int32_t frames, int32_t subVoice)
{
    if (renderMode == kRenderPlain)
        RenderPlain(frames, subVoice);
    if (GetCurrentRow())
        UpdateMeter();
    return false;
}

bool OscIn_c::RenderPlain(int32_t frames, int32_t)
{
    InBuffer2_c* bus = GetOutput(true);
    if (!IsActive() || !bus || frames <= 0 || !inputPair || !inputPair[0] || !inputPair[1] || !levelStream)
        return false;
    frames = frames > kEngineBlockSize ? kEngineBlockSize : frames;
    float* out = nullptr;
    if (!bus->BeginWrite(&out, false))
        return false;
    const float* left = inputPair[0];
    const float* right = inputPair[1];
    const float* level = levelStream;
    // Gain and floor are loaded once, so a parameter change on another thread takes effect at the
    // next block and not in the middle of this one.
    const float g = gain.load(std::memory_order_relaxed);
    const float lowest = floor.load(std::memory_order_relaxed);
    const float d = decay;
    float f = normaliser;
    float peak = meterPeak;
    float b = 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const float c = SafeInput((left[i] + right[i]) * g);
        // Every eighth sample takes the next level value and feeds the meter, so peaks between
        // those samples do not reach it. The peak also decays only here, once per 8 samples, and
        // so takes eight seconds to halve.
        if ((i & 7) == 0) {
            b = ClampModulation(*level++, -kLargestInput, kLargestInput);
            if (c > peak)
                peak = c;
            else if (-c > peak)
                peak = -c;
            else
                peak *= d;
        }
        const float e = std::fabs(c);
        // A sample above the limit raises it at once, so that sample comes out at full scale, +1
        // or -1, before the level is applied.
        if (e > f) {
            // A sample between half the limit and the limit lifts it by up to 2 percent, less as f
            // nears 1: f = 0.5 and e = 0.4 give 0.5 * 1.01 = 0.505. A constant e below 0.5
            // therefore settles with f near 2 * e.
            f = e;
        } else if (e > 0.0f && f < 1.0f && f < 2.0f * e) {
            const float grown = static_cast<float>(((1.0 - f) * 0.02 + 1.0) * f);
            f = grown < e ? e : (grown > kLargestNormaliser ? kLargestNormaliser : grown);
        } else {
            // Silence, samples at or below half the limit, and limits of 1 or more let f fall by
            // half per second.
            f *= d;
        }
        // The floor is 0.001 or 1, so the division below has a divisor above zero even in silence.
        if (f < lowest)
            f = lowest;
        // At most 16, but never below the sample: a sample above 16 is itself the limit, so the
        // output never exceeds the level stream.
        if (f > kLargestNormaliser)
            f = kLargestNormaliser;
        if (f < e)
            f = e;
        // Adds to what the bus already holds. With c = 0.3, f = 0.5 and b = 0.8 the sample adds
        // 0.48.
        out[i] += c / f * b;
    }
    normaliser = f;
    meterPeak = peak;
    bus->EndWrite();
    return false;
}

void OscIn_c::UpdateMeter()
{
    // The lower bound is written back to the peak, so the logarithm is not given zero after a long
    // silence.
    if (meterPeak < 0.00001f)
        meterPeak = 0.00001f;
    // A peak of 2 reads as 0 dB. A peak of 0.2 gives ln(0.1) * 8.65617, about -19.93, which
    // truncates towards zero to -19.
    float m = std::trunc(std::log(meterPeak * 0.5f) * 8.65617f);
    // Clamped while still a float, so the conversion to an integer is in range for any peak.
    m = m < -40.0f ? -40.0f : (m > 0.0f ? 0.0f : m);
    const int32_t db = static_cast<int32_t>(m);
    meterDb.store(db, std::memory_order_relaxed);
    if (Parameter_c* row = GetCurrentRow())
        row[kLevelMeter].SetValueClamped(db);
}
