// `OscDigital3_c`: the wavetable oscillator (see osc_wavetable.h), and its block loop in the plain
// kernel set (see osc_wavetable_kernel.h).
#include "sources/osc_wavetable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/kernel_set.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/runtime_random.h"
#include "sources/osc_wavetable_kernel.h"
#include "sources/wave_rom.h"

namespace {

static_assert(wavetable::kTableSize == OscDigital3_c::kTableSize, "the block loop reads the oscillator's cycle");
static_assert(wavetable::kMaxLevel == OscDigital3_c::kMaxLevel, "the tick planner holds the oscillator's level");

// Played before any note found its table.
const float kSilentTable[OscDigital3_c::kTableSize + 1] = {};

} // namespace

void OscDigital3_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kParamOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kParamCent, .name = "Cent", .type = kParamNumeric, .unit = "cent", .minimum = -100, .maximum = 100},
        {.index = kParamOctave, .name = "Octave", .type = kParamNumeric, .minimum = -2, .maximum = 7},
        {.index = kParamSemitone, .name = "Semitone", .type = kParamNumeric, .minimum = -11, .maximum = 11},
        {.index = kParamTrack, .name = "Track", .type = kParamSwitch, .value = 1},
        {.index = kParamFreeRun, .name = "FreeRun", .type = kParamSwitch},
        {.index = kParamPulseWidth, .name = "PW", .type = kParamNumeric,
         .minimum = 1, .maximum = 99, .value = 50, .decimals = 2},
        {.index = kParamPhase, .name = "Phase", .type = kParamNumeric, .maximum = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParamCount, .parameters = kParameters});
}

// The drift keeps a sample rate of its own, so a new rate has to be handed on to it as well.
void OscDigital3_c::SetSampleRate(float rate)
{
    Part_c::SetSampleRate(rate);
    drift.SetSampleRate(rate);
}

// Kernel tests only the active flag before it reads the three streams and the wave module, so
// every pointer it needs has to be part of this condition.
bool OscDigital3_c::UpdateActive()
{
    const bool on = Part_c::UpdateActive() && levelStream && pitchStream && pulseWidthStream && GetParaSet() &&
                    waveModule && GetSampleRate() > kMinimumRate;
    SetActiveFlag(on);
    return on;
}

// Only stores the pointers. The active flag is not worked out again here, so UpdateActive has to
// run after a change of binding.
void OscDigital3_c::BindStreams(const float* level, const float* pitch, const float* pulseWidth)
{
    levelStream = level;
    pitchStream = pitch;
    pulseWidthStream = pulseWidth;
}

void OscDigital3_c::BindWaveModule(WaveROM3_c* module)
{
    waveModule = module;
}

// Sets up pitch, layer and zone for all sub-voices. A stolen note takes the new pitch but leaves
// before the phases are touched, so the waveform continues from where it was.
void OscDigital3_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    if (!IsActive())
        return;
    Generator_c::OnNoteOn(set, noteIn, stolen);
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    const float key = static_cast<float>(GetNote().key);
    layer = std::clamp(GetCurrentSetIndex(), 0, WaveROM3_c::kLayers - 1);
    // Table positions per output sample, frequency / rate * 1024: 440 Hz at 44100 Hz gives about
    // 10.22.
    baseIncrement = GetPitchFrequency(key, kParamTrack, kParamOctave, kParamSemitone, kParamCent) *
                    GetSampleRateReciprocal() * static_cast<float>(kTableSize);
    // The zone is chosen by whole notes: the cent parameter is left out and any fraction is cut
    // off.
    pitchNote = static_cast<int32_t>(GetPitchNote(key, kParamTrack, kParamOctave, kParamSemitone));
    int32_t zone = 0;
    float factor = 1.0f;
    // The factor corrects the increment for the table that was found. If the lookup fails, the
    // increment stays uncorrected and hasTable keeps its earlier value.
    if (waveModule->GetZoneForNote(layer, pitchNote, &zone, &factor)) {
        hasTable = true;
        baseIncrement *= factor;
    }
    // Step 0 means no pitch modulation, which matches the zone just looked up. Kernel compares
    // against these steps to decide when another table is needed.
    for (int32_t k = 0; k < kMaxSubVoices; ++k) {
        steps[k] = 0;
        zones[k] = zone;
    }
    if (stolen)
        return;
    const bool freeRun = row[kParamFreeRun].IsOn();
    const double start = row[kParamPhase].GetDisplayValue() * kTableSize;
    // In free run each sub-voice draws its own random whole position. Otherwise all begin together
    // at the Phase setting, where a display value of 0.25 means position 256.
    for (double& phase : phases)
        phase = freeRun ? static_cast<double>(RuntimeRandom() % kTableSize) : start;
}

// Inline: a call of its own at every block cost more than its choice of set.
template <int32_t Mode>
QX_ALWAYS_INLINE void OscDigital3_c::PlanTicks(const double* driftValues, double increment, int32_t ticks, wavetable::Block_s& b,
                              int32_t* zoneSteps) const
{
    const wavetable::TickStreams_s streams{levelStream, pitchStream, pulseWidthStream};
    if (qx::UseWideKernels())
        wavetable::PlanTicksWide<Mode>(streams, driftValues, increment, ticks, b, zoneSteps);
    else
        wavetable::PlanBlockTicks<Mode, false>(streams, driftValues, increment, ticks, b, zoneSteps);
}

bool OscDigital3_c::RenderPlain(int32_t frames, int32_t subVoice)
{
    Kernel<kRenderPlain>(frames, subVoice);
    return false;
}

bool OscDigital3_c::RenderFrequencyModulated(int32_t frames, int32_t subVoice)
{
    Kernel<kRenderFrequencyModulated>(frames, subVoice);
    return false;
}

bool OscDigital3_c::RenderAmplitudeModulated(int32_t frames, int32_t subVoice)
{
    Kernel<kRenderAmplitudeModulated>(frames, subVoice);
    return false;
}

// Plans all ticks, assigns each one its table, then renders the samples and stores phase, step and
// zone for the next block. Every early return comes before BeginRead, so none of them leaves a
// layer pinned.
template <int32_t Mode>
void OscDigital3_c::Kernel(int32_t frames, int32_t subVoice)
{
    if (!IsActive() || frames <= 0 || subVoice < 0 || subVoice >= kMaxSubVoices)
        return;
    // The tick arrays below are sized from kEngineBlockSize, so a longer request would run past
    // their end.
    frames = std::min(frames, kEngineBlockSize);
    InBuffer2_c* outBus = GetOutput(true);
    float* out = nullptr;
    if (!outBus || !outBus->BeginWrite(&out, false) || !out)
        return;
    // Used when a modulated mode has no readable input bus, so block.in is never null.
    const float* in = kUnityBlock;
    if constexpr (Mode != kRenderPlain) {
        float* read = nullptr;
        InBuffer2_c* inBus = GetInputBus();
        if (inBus && inBus->GetReadMono(&read, true) && read)
            in = read;
    }
    // Only the plain mode marks its wraps for synced oscillators, one bit per frame: a wrap at
    // frame 13 sets bit 5 of byte 1. A null pointer turns the marking off.
    uint8_t* sourceBits = nullptr;
    if constexpr (Mode == kRenderPlain)
        sourceBits = (IsSyncSource() && syncBits) ? syncBits[subVoice] : nullptr;

    // The layer's tables stay pinned for this call, so a remix never rewrites what is read here.
    const int32_t token = hasTable ? waveModule->BeginRead(layer) : 0;
    int32_t step = steps[subVoice];
    int32_t zone = zones[subVoice];
    // Without a table the loop still runs on zeros, so the phase keeps advancing while nothing is
    // heard.
    const float* table = hasTable ? waveModule->ReadTable(layer, token, zone) : kSilentTable;
    const double increment = static_cast<double>(baseIncrement) * detuneFactor;

    // The ticks first: they follow the control streams and the drift alone, never the phase.
    wavetable::Block_s block;
    block.out = out;
    block.in = in;
    block.sourceBits = sourceBits;
    block.frames = frames;
    // The drift's ticks for the whole block in one run, its running values in registers.
    const int32_t ticks = (frames + 7) / 8;
    // The tick count is rounded up, so 20 frames plan 3 ticks and the short last one consumes a
    // whole drift value.
    double driftValues[wavetable::kMaxTicks];
    drift.Ticks(driftValues, ticks);
    int32_t zoneSteps[wavetable::kMaxTicks];
    PlanTicks<Mode>(driftValues, increment, ticks, block, zoneSteps);
    // The zone follows the steps in order: a table is looked up only where the step moves.
    for (int32_t tick = 0; tick < ticks; ++tick) {
        const int32_t s = zoneSteps[tick];
        if (s != step) {
            step = s;
            // One step is 3 semitones: a modulation of 0.25 gives 0.25 * 16.01, cut to step 4, so
            // the lookup is for the note 12 semitones higher. If it fails, the old table plays on
            // and is not looked up again until the step moves.
            if (hasTable && waveModule->GetZoneForNote(layer, pitchNote + 3 * s, &zone, nullptr))
                table = waveModule->ReadTable(layer, token, zone);
        }
        // Each tick keeps its own pointer, so the table can change within a block. These pointers
        // may be used only until EndRead.
        block.tables[tick] = table;
    }
    const double phase = qx::UseWideKernels() ? wavetable::RenderBlockWide<Mode>(block, phases[subVoice])
                                              : wavetable::RenderBlock<Mode>(block, phases[subVoice]);
    // The phase can be stored above 1024, since the wrap is made before the next sample is read.
    phases[subVoice] = phase;
    steps[subVoice] = step;
    zones[subVoice] = zone;
    // Must come after the render, which still reads the pinned tables, and under the same
    // condition as BeginRead so that the two stay paired.
    if (hasTable)
        waveModule->EndRead(layer, token);
    outBus->EndWrite();
}

namespace wavetable {

template <int32_t Mode>
double RenderBlock(const Block_s& b, double phase)
{
    // The lambda is called only for whole ticks, so it can use the fixed length of 8. RenderTicks
    // handles a short last tick itself.
    return RenderTicks<Mode>(b, phase, [](const Block_s& blk, int32_t t, double p) {
        const int32_t start = t * kTickFrames;
        double ph[kTickFrames];
        // All eight phases are computed before any table read, and p becomes the phase at which
        // the next tick starts.
        p = TickPhases<Mode>(blk, p, blk.increments[t], start, start + kTickFrames, ph);
        // d * 512 is the table position reached at half the period. With d = 1.5, phase 256 reads
        // position 384, phase 512 reads 768, and the second half covers the remaining 256
        // positions at half speed.
        const float d = blk.widths[t];
        for (int32_t j = 0; j < kTickFrames; ++j)
            TickSample<Mode>(blk, blk.tables[t], ph[j], d, 2.0 - d, d * 512.0, blk.levels[t], start + j);
        return p;
    });
}

// The header only declares RenderBlock and its body is here, so these lines provide the three
// modes to other sources. A new render mode needs a line of its own.
template double RenderBlock<kRenderPlain>(const Block_s&, double);
template double RenderBlock<kRenderFrequencyModulated>(const Block_s&, double);
template double RenderBlock<kRenderAmplitudeModulated>(const Block_s&, double);

} // namespace wavetable
