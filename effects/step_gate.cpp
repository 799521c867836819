// Gator_c: the step patterns, the tempo-synced step clock and the smoothed gain of each channel.
#include "effects/step_gate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/engine_services.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/render_thread.h"
#include "framework/safe_divide.h"
#include "framework/text_util.h"

namespace {

constexpr const char* kDefaultPattern = "1010101010101010";
constexpr const char* kFrequencyList =
    " 1/1  1/1T 1/2* 1/2  1/2T 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T";
constexpr const char* kLinkList = " off link xlink";

inline float StepGateFinite(float x)
{
    return std::fabs(x) <= 3.4e38f ? x : 0.0f;
}

} // namespace

Gator_c::~Gator_c() = default;

void Gator_c::Resume()
{
    PartGroup_c::Resume();
    ClearState();
}

void Gator_c::ClearState()
{
    // Step -1 makes the first tick load the targets of step 0 from the patterns; a kept position
    // of 0 would hold the targets of before the restart for the whole first step.
    stepPosition = -1;
    tickPhase = 0;
    phase = 0.0f;
    gainL = gainR = 0.0f;
    glideL = glideR = 0.0f;
    tickStepL = tickStepR = 0.0f;
    targetL = targetR = 0.0f;
}

void Gator_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kFirstPattern, .name = "Step On/Off", .type = kParamText, .text = kDefaultPattern},
        {.index = kSecondPattern, .name = "Step On/Off", .type = kParamText, .text = kDefaultPattern},
        {.index = kFrequency, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = 1, .maximum = 17, .value = 13, .width = 5, .list = kFrequencyList},
        {.index = kSmooth, .name = "Smooth", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 5, .decimals = 2},
        {.index = kLink, .name = "Link", .type = kParamList,
         .unit = "Mode", .maximum = 2, .value = 1, .width = 5, .list = kLinkList},
        {.index = kWet, .name = "Wet", .type = kParamNumeric, .unit = "%", .maximum = 100, .value = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

int32_t Gator_c::GetModuleCode() const
{
    return MakeFourCharCode("VGT1");
}

float Gator_c::GetControlValue(int32_t which)
{
    const Parameter_c* row = GetCurrentRow();
    return (which == 0 && row) ? row[kWet].GetNormalized() : 0.0f;
}

bool Gator_c::IsTempoSynced() const
{
    return true;
}

bool Gator_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool isActive = Part_c::ParameterChanged(set, index);
    Parameter_c* row = GetParameterRow(set);
    if (!row)
        return isActive;
    const int32_t mode = row[kLink].GetValue();
    // Pattern texts are copied off the audio thread only; a write from the render (a controller)
    // cannot change them.
    if ((mode != kLinkOn && mode != kLinkInverse) || IsRenderThread())
        return isActive;
    bool linked = false;
    char text[kSteps + 1];
    if (index == -1 || index == kFirstPattern) {
        CopyPattern(text, row[kFirstPattern]);
        if (mode == kLinkInverse)
            InvertPattern(text);
        row[kSecondPattern].SetText(text);
        linked = true;
    }
    if (index == -1 || index == kSecondPattern) {
        CopyPattern(text, row[kSecondPattern]);
        if (mode == kLinkInverse)
            InvertPattern(text);
        row[kFirstPattern].SetText(text);
        linked = true;
    }
    // The partner text was written after the objects had copied the patterns: they copy again,
    // so the partner plays at once rather than at some later change.
    if (linked)
        Part_c::ParameterChanged(set, index == kFirstPattern ? kSecondPattern : kFirstPattern);
    return isActive;
}

void Gator_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    if (reason != kUpdateTempo) {
        wet.store(row[kWet].GetDisplayValue(), std::memory_order_relaxed);
        if (!IsRenderThread()) {
            CopyPattern(patternA, row[kFirstPattern]);
            CopyPattern(patternB, row[kSecondPattern]);
            masks.store(PatternMask(patternA) | (PatternMask(patternB) << kSteps), std::memory_order_relaxed);
        }
        linkMode = row[kLink].GetValue();
        const float s = 1.0f - 0.8f * row[kSmooth].GetDisplayValue();
        if (sampleRate > 0.0f)
            smoothing.store(s * s * s * 1000.0f / sampleRate, std::memory_order_relaxed);
    }
    const float beats = NoteLengthBeats(row[kFrequency].GetValue());
    stepBeats.store(beats, std::memory_order_relaxed);
    const double perBeat = GetProcessTempoReciprocal();
    stepFrames.store(static_cast<float>(beats * 60.0 * perBeat * sampleRate), std::memory_order_relaxed);
}

void Gator_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    Part_c::OnNoteOn(set, noteIn, stolen);
}

void Gator_c::InvertPattern(char* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        *text = (*text == '1') ? '0' : '1';
}

void Gator_c::CopyPattern(char* destination, const Parameter_c& text)
{
    // Pattern texts come from stored programs: a longer text is cut to the 16 steps, a shorter one
    // is filled with off steps, and the copy always ends in a terminator.
    const std::string source = text.GetText();
    const size_t n = std::min<size_t>(source.size(), kSteps);
    std::memcpy(destination, source.data(), n);
    std::memset(destination + n, '0', kSteps - n);
    destination[kSteps] = 0;
}

uint32_t Gator_c::PatternMask(const char* pattern) const
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < kSteps; ++i) {
        if (pattern[i] == '1')
            mask |= 1u << i;
    }
    return mask;
}

float Gator_c::StepGain(char c, float wetAmount)
{
    if (c == '1')
        return 1.0f;
    const float dry = 1.0f - wetAmount;
    return dry * dry + 1e-7f;
}

float Gator_c::SyncPhase(float phi, float s, float beats, const BarPosition_s& host)
{
    const float gf = std::trunc(SafeDivide(static_cast<float>(host.numerator * 4),
                                           static_cast<float>(host.denominator) * beats) + 0.1f);
    // Fewer than one step in a bar (or a step of no length): there is no step of the bar to follow.
    if (!(gf >= 1.0f) || gf > 1e6f || !(s > 0.0f) || host.barLength <= 0)
        return phi;
    const int32_t g = static_cast<int32_t>(gf);
    const int32_t h = kSteps / g;
    const int32_t o = static_cast<int32_t>(std::trunc(SafeDivide(phi, s)));
    const int32_t u = static_cast<int32_t>(std::trunc(std::fmod(phi, s)));
    int32_t v = static_cast<int32_t>(std::trunc(static_cast<double>(host.positionInBar) / host.barLength * g)) % kSteps;
    const int32_t w = static_cast<int32_t>(std::trunc(std::fmod(static_cast<float>(host.positionInBar), s)));
    bool coarse = true;
    if (h > 1) {
        if (v > 0 && v < o) {
            while (v < o)
                v += g;
        }
        if (v == 0) {
            v = (o / g) * g;
            if (v == o) {
                coarse = false;
            } else if (w >= 4 && s - w >= 4) {
                v = 0;
            } else {
                return phi;
            }
        }
    }
    if (coarse && v != o) {
        phi += static_cast<float>(v - o) * s;
        if (phi < 0.0f)
            phi += kSteps * s;
    }
    if (u != w)
        phi += static_cast<float>(w - u);
    return phi;
}

void Gator_c::ProcessBlock(int32_t frames)
{
    StereoBlock_c block(*this, frames);
    if (!block.Open(StereoRead_e::kOneUnlessStereo))
        return;
    const auto [inL, inR, outL, outR] = block.Cursors();
    const float s = stepFrames.load(std::memory_order_relaxed);
    BarPosition_s host;
    if (layer && owner &&
        owner->GetBarPosition(layer, &host.barLength, &host.positionInBar, &host.numerator, &host.denominator)) {
        phase = SyncPhase(phase, s, stepBeats.load(std::memory_order_relaxed), host);
        // A host before its song start (pre-roll) reports negative positions; the phase is only
        // read modulo the 16 steps, so it is brought back into them.
        if (s > 0.0f && (phase < 0.0f || phase >= kSteps * s)) {
            phase = std::fmod(phase, kSteps * s);
            if (phase < 0.0f)
                phase += kSteps * s;
        }
    }

    const uint32_t mask = masks.load(std::memory_order_relaxed);
    const float wetAmount = wet.load(std::memory_order_relaxed);
    const float smooth = smoothing.load(std::memory_order_relaxed);
    const float offGain = StepGain('0', wetAmount);
    const double inverseStep = s > 0.0f ? 1.0 / s : 0.0;
    float gl = gainL, gr = gainR, dl = glideL, dr = glideR;
    float tl = tickStepL, tr = tickStepR;
    int32_t phase8 = tickPhase;
    for (int32_t n = 0; n < frames; ++n) {
        // Every 8 frames of the stream, whatever the chunk lengths.
        const bool tick = phase8 == 0;
        phase8 = (phase8 + 1) & 7;
        if (tick) {
            if (s > 0.0f) {
                // A step switches a tenth of a step early.
                const double at = std::min((n + 1 + static_cast<double>(phase)) * inverseStep + 0.1, 1e9);
                const int32_t pos = static_cast<int32_t>(at) % kSteps;
                if (pos != stepPosition) {
                    targetL = (mask >> pos) & 1u ? 1.0f : offGain;
                    targetR = (mask >> (pos + kSteps)) & 1u ? 1.0f : offGain;
                    stepPosition = pos;
                }
            }
            tl = (targetL - gl) * smooth;
            tr = (targetR - gr) * smooth;
        }
        outL[n] += StepGateFinite(inL[n]) * gl;
        outR[n] += StepGateFinite(inR[n]) * gr;
        gl += dl;
        dl = static_cast<float>(0.8 * dl + 0.2 * tl);
        gr += dr;
        dr = static_cast<float>(0.8 * dr + 0.2 * tr);
    }
    gainL = gl;
    gainR = gr;
    glideL = dl;
    glideR = dr;
    tickStepL = tl;
    tickStepR = tr;
    tickPhase = phase8;
    phase += static_cast<float>(frames);
    // Only the position within the 16 steps matters; keeping the phase below 16 steps keeps it
    // exact in single precision however long the gate runs without the host's transport.
    if (s > 0.0f && phase >= kSteps * s)
        phase = std::fmod(phase, kSteps * s);
}
