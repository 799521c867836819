// OscNoiseWPB_c: white, pink and brown noise read from the process-wide noise table.
#include "sources/osc_noise.h"

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/runtime_random.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"
#include "sources/noise_table.h"

namespace {

// The rate must lie strictly above this, which keeps the pink coefficient of an active oscillator
// below 0.5.
constexpr float kLowestRate = 22000.0f;
// Level and modulator values beyond this are not music: they are clamped so that the bus stays finite.
constexpr float kLargestLevel = 1.0e6f;

// The pull back towards ±0.5 of a pink or brown accumulator that has left that range.
float Leak(float s, float amount)
{
    // Both callers pass a negative amount, so the result points back towards the range: s = 0.7
    // with -0.05 gives -0.01.
    if (s > 0.5f)
        return (s - 0.5f) * amount;
    if (s < -0.5f)
        return (s + 0.5f) * amount;
    return 0.0f;
}

} // namespace

int32_t OscNoiseWPB_c::GetModuleCode() const
{
    return MakeFourCharCode("GCN1");
}

void OscNoiseWPB_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // The list string is cut into names of five characters, which is why "Pink " carries a
    // trailing space. Their order has to match Mode_e, as the row's value selects the kernel
    // directly.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kMode, .name = "Mode", .type = kParamList, .maximum = 2, .width = 5, .list = "WhitePink Brown"},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
    UpdateActiveAndNotify(kUpdateEnabled);
}

// The coefficient scales how far each table value moves the pink accumulator, so higher rates take
// smaller steps: 44100 Hz gives about 0.249. A rate of 8000 would give 1.375 and is held at 1.
void OscNoiseWPB_c::SetSampleRate(float rate)
{
    const float b = SafeDivide(11000.0f, rate);
    pinkCoefficient = b < 0.0f ? 0.0f : (b > 1.0f ? 1.0f : b);
    Generator_c::SetSampleRate(rate);
}

// The level stream is required here even when useLevel is 0 and the kernel does not read it.
bool OscNoiseWPB_c::UpdateActive()
{
    const bool on = Generator_c::UpdateActive() && levelStream && GetParaSet() && sampleRate > kLowestRate;
    SetActiveFlag(on);
    return on;
}

void OscNoiseWPB_c::BindLevelStream(const float* stream)
{
    levelStream = stream;
    UpdateActive();
}

// Pink and brown restart from a centred accumulator on each note, stolen ones included. An
// inactive oscillator ignores the note altogether and keeps its old state.
void OscNoiseWPB_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    if (!IsActive())
        return;
    Generator_c::OnNoteOn(set, noteIn, stolen);
    if (GetCurrentRow())
        filterState = 0.0f;
}

// Mode and modulation are template arguments, so the sample loop carries no branch for them. The
// accumulator s runs on from block to block through filterState, while white noise leaves it
// untouched.
template <int32_t Mode, bool Modulated>
void OscNoiseWPB_c::Kernel(float* out, const float* in, int32_t frames)
{
    const std::atomic<float>* table = GetNoiseTable();
    const float* level = levelStream;
    const float b = pinkCoefficient;
    float s = filterState;
    int32_t position = tablePosition;
    for (int32_t start = 0; start < frames; start += 8) {
        float x = useLevel ? ClampModulation(*level++, -kLargestLevel, kLargestLevel) : 1.0f;
        // The start is below 128 and a tick reads at most 8 entries, so the highest index touched
        // is 127 + 7 = 134. A wider start range needs a table long enough for it.
        position = RuntimeRandom() % 128;
        // The last tick may be short: 20 frames run as 0..8, 8..16 and 16..20, and still take
        // three level values.
        const int32_t end = frames - start < 8 ? frames : start + 8;
        float c = 0.0f;
        if constexpr (Mode == kPink) {
            // The scale goes on the level and not on the accumulator, so it changes loudness
            // without changing how s moves.
            x *= 0.6f;
            // Leak is worked out once from s at the start of the tick, then added at every sample.
            // For s = 0.7 that is -0.01 eight times, -0.08 over a full tick.
            c = Leak(s, -0.05f);
        } else if constexpr (Mode == kBrown) {
            x *= 0.33f;
            c = Leak(s, -0.0625f);
        }
        for (int32_t i = start; i < end; ++i) {
            const float w = table[position++].load(std::memory_order_relaxed);
            float term;
            if constexpr (Mode == kWhite) {
                term = x * w;
            } else if constexpr (Mode == kPink) {
                // A plain running sum has no loss of its own. Only c keeps it from wandering ever
                // further from zero.
                s = b * w + s + c;
                term = x * s;
            } else {
                // Here a tenth is lost at every sample, which bounds the sum by itself: a constant
                // w would settle at 9 * w before the leak. The leak then pulls that in further.
                s = static_cast<float>(static_cast<double>(w + s) * 0.9 + c);
                term = x * s;
            }
            // Modulation multiplies the finished term and does not enter s, so the input bus
            // cannot disturb the accumulator.
            if constexpr (Modulated)
                term *= ClampModulation(in[i], -kLargestLevel, kLargestLevel);
            out[i] += term;
        }
    }
    filterState = s;
    tablePosition = position;
}

// Checks everything the kernel relies on, then picks one of six kernels from the mode, read once
// per block. The return value is false whether or not anything was rendered.
bool OscNoiseWPB_c::RenderMode(int32_t frames, bool modulated)
{
    const Parameter_c* row = GetCurrentRow();
    InBuffer2_c* bus = GetOutput(true);
    if (!IsActive() || !row || !bus || frames <= 0 || (useLevel && !levelStream))
        return false;
    frames = frames > kEngineBlockSize ? kEngineBlockSize : frames;
    float* in = nullptr;
    // If the input bus is absent or cannot be read, the modulated slot falls back to unmodulated
    // noise instead of going silent.
    if (modulated) {
        InBuffer2_c* input = GetInputBus();
        if (!input || !input->GetReadMono(&in, true))
            in = nullptr;
    }
    float* out = nullptr;
    // A refused write leaves before the kernel runs, and EndWrite is called only after a
    // successful BeginWrite.
    if (!bus->BeginWrite(&out, false))
        return false;
    const int32_t mode = row[kMode].GetValue();
    if (in) {
        switch (mode) {
        case kPink: Kernel<kPink, true>(out, in, frames); break;
        case kBrown: Kernel<kBrown, true>(out, in, frames); break;
        // The default case plays white and also catches any value outside the list.
        default: Kernel<kWhite, true>(out, in, frames); break;
        }
    } else {
        switch (mode) {
        case kPink: Kernel<kPink, false>(out, nullptr, frames); break;
        case kBrown: Kernel<kBrown, false>(out, nullptr, frames); break;
        default: Kernel<kWhite, false>(out, nullptr, frames); break;
        }
    }
    bus->EndWrite();
    return false;
}

bool OscNoiseWPB_c::RenderPlain(int32_t frames, int32_t)
{
    return RenderMode(frames, false);
}

bool OscNoiseWPB_c::RenderAmplitudeModulated(int32_t frames, int32_t)
{
    return RenderMode(frames, true);
}

bool OscNoiseWPB_c::RenderFrequencyModulated(int32_t frames, int32_t)
{
    return RenderMode(frames, false);
}
