// Generator_c: unison detune, render-mode choice by input bus, sync bits and key-tracked note
// pitch.
#include "framework/generator_base.h"

#include <algorithm>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/engine_services.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"

Generator_c::Generator_c(bool outputEnabled) : outputEnabled(outputEnabled)
{
    SetAskPatchBay(true);
}

// Only the table pointer is kept, so the table and its buffers must outlive the generator's use of
// them.
void Generator_c::AttachToVoice(EngineServices* engine, uint8_t* const* syncBitTable)
{
    Attach(engine, nullptr);
    syncBits = syncBitTable;
}

void Generator_c::SetRenderMode(int32_t mode)
{
    renderMode = mode;
}

void Generator_c::SetAudioModulationSource(int32_t mode)
{
    audioModulationSource = mode;
}

bool Generator_c::Render(int32_t frames)
{
    bool finished;
    if (unisonSpread > kUnisonThreshold) {
        finished = RenderUnison(frames, unisonSpread);
    } else {
        detuneFactor = 1.0f;
        finished = RenderSubVoice(frames, 0);
    }
    // With the output disabled the answer is false even after every sub-voice has finished.
    return finished && outputEnabled;
}

bool Generator_c::RenderUnison(int32_t frames, float spread)
{
    const int32_t count = subVoiceCount == 3 ? 3 : kMaxSubVoices;
    bool finished = true;
    for (int32_t k = 0; k < count; ++k) {
        detuneFactor = GetDetuneFactor(k, spread);
        // The render call stands left of && so that it runs for each sub-voice; the other way
        // round, one unfinished sub-voice would skip the rest for this block.
        finished = RenderSubVoice(frames, k) && finished;
    }
    detuneFactor = 1.0f;
    return finished;
}

// Offsets grow in proportion to the spread: at 10 the factors are 1, 1.011, 0.9883, 0.9944 and
// 1.006. With three sub-voices only the centre and the wider pair are used.
float Generator_c::GetDetuneFactor(int32_t subVoice, float spread)
{
    switch (subVoice) {
    case 0: return 1.0f;
    case 1: return 1.0f + 0.0011f * spread;
    case 2: return 1.0f - 0.00117f * spread;
    case 3: return 1.0f - 0.00056f * spread;
    case 4: return 1.0f + 0.0006f * spread;
    default: return 1.0f;
    }
}

bool Generator_c::RenderSubVoice(int32_t frames, int32_t subVoice)
{
    // Runs before the kernel so that restarts marked in an earlier block do not linger; a null
    // table or buffer is skipped.
    if (syncSource && syncBits && subVoice >= 0 && subVoice < kMaxSubVoices && syncBits[subVoice]) {
        // One bit per frame; the buffers hold one engine block.
        const int32_t n = std::clamp(frames, 1, kEngineBlockSize);
        // Rounds up to whole bytes: 8 frames clear one byte, 9 frames clear (9 - 1) / 8 + 1 = 2.
        std::memset(syncBits[subVoice], 0, static_cast<size_t>((n - 1) / 8 + 1));
    }
    switch (renderMode) {
    case kRenderPlain: return RenderPlain(frames, subVoice);
    case kRenderFrequencyModulated: return RenderFrequencyModulated(frames, subVoice);
    case kRenderAmplitudeModulated: return RenderAmplitudeModulated(frames, subVoice);
    default: return false;
    }
}

namespace {

// The parameter at an index of the current row, or null for "none" (negative) and past the row.
const Parameter_c* RowParameter(const Parameter_c* row, const ParaSet_c* set, int32_t index)
{
    if (!row || !set || index < 0 || index >= set->GetParameterCount())
        return nullptr;
    return &row[index];
}

} // namespace

// In the three base kernels false means not finished, so a mode that a derived class does not
// override keeps Render at false.
bool Generator_c::RenderPlain(int32_t frames, int32_t subVoice)
{
    return false;
}

bool Generator_c::RenderAmplitudeModulated(int32_t frames, int32_t subVoice)
{
    return false;
}

bool Generator_c::RenderFrequencyModulated(int32_t frames, int32_t subVoice)
{
    return false;
}

void Generator_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    Part_c::OnNoteOn(set, noteIn, stolen);
    Update(kUpdateNoteOn, set, -1);
}

float Generator_c::GetPitchNote(float noteNumber, int32_t keyTrack, int32_t octave, int32_t semitone) const
{
    if (!tuning)
        return 60.0f;
    const Parameter_c* row = GetCurrentRow();
    const ParaSet_c* set = GetParaSet();
    float pitch = noteNumber;
    // Octave and semitone still apply to the fixed note: with 12 notes per octave, octave -1 and
    // semitone 7 give 24 - 12 + 7 = 19, while a tracked note 60 gives 55.
    if (const Parameter_c* p = RowParameter(row, set, keyTrack); p && !p->IsOn())
        pitch = static_cast<float>(fixedNote);
    // An octave spans the tuning's own note count, or 12 when there is no owner to ask.
    if (const Parameter_c* p = RowParameter(row, set, octave))
        pitch += static_cast<float>(p->GetValue() * (owner ? owner->GetTuningNotesPerOctave(tuning) : 12));
    if (const Parameter_c* p = RowParameter(row, set, semitone))
        pitch += static_cast<float>(p->GetValue());
    return pitch;
}

float Generator_c::GetPitchFrequency(float noteNumber, int32_t keyTrack, int32_t octave, int32_t semitone,
                                     int32_t fine) const
{
    float pitch = GetPitchNote(noteNumber, keyTrack, octave, semitone);
    // The fine value counts hundredths of a note: -50 turns pitch 55 into 54.5.
    if (const Parameter_c* p = RowParameter(GetCurrentRow(), GetParaSet(), fine))
        pitch += p->GetDisplayValue() * 0.01f;
    return GetNoteFrequency(pitch);
}
