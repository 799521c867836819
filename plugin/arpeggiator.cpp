// StepSeq_c: the arpeggiator's parameters, note keeping, step clock and playing.
#include "plugin/arpeggiator.h"

#include <algorithm>
#include <cmath>

#include "framework/chunk_block.h"
#include "framework/engine_services.h"
#include "framework/module_param_files.h"
#include "framework/module_row.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/render_thread.h"
#include "framework/text_util.h"
#include "platform/os/random.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"

namespace {

// Turns held keys into a clocked series of notes and step values. NoteOn and NoteOff maintain a
// list sorted by pitch; ProcessBlock cuts each block at gate and step ends, renders the piece
// before each cut, then releases notes or picks the next one. The sample counter position drives
// this: -1 is stopped, 0 means a step is due to start. Parameter changes and reset requests arrive
// through atomics and take effect in ApplyPending, which runs before notes and blocks are handled.
// Only sequencer 0 plays and renders the layer; the others run the same clock for their step
// values.
constexpr const char* kArpModeList =
    "Off     Mod-OnlyUp      Down    Up/Down Up/Down+Down/Up Down/Up+Random  Chord   AsPlayed";
// Every name fills five characters with no separator, so a new one must be padded to match. Value
// 13, counted from 1, starts at character 60 and reads 1/16.
constexpr const char* kResolutionList =
    " 1/1  1/1T 1/2* 1/2  1/2T 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64";
constexpr const char* kFileIoList = "Load Save Copy PasteInit ";
constexpr int32_t kModOnlyStepVelocity = 60;

// Relies on the enum order: Off and Mod-Only must stay below kModeUp, and a mode that generates
// notes must come after it.
bool IsPlayingMode(int32_t m)
{
    return m >= StepSeq_c::kModeUp;
}

// A key above 127 keeps its pitch class in 116..127, a negative one becomes its pitch class.
int32_t FoldKey(int32_t key)
{
    // For example 130 gives 2 + 116 = 118, the same pitch class one octave down.
    if (key > 127)
        return (key - 128) % 12 + 116;
    // The remainder keeps the sign in C++, hence the added 12: -3 gives 9 and -12 gives 0.
    if (key < 0)
        return ((key % 12) + 12) % 12;
    return key;
}

} // namespace

StepSeq_c::StepSeq_c(int32_t stepVelocity)
    : defaultStepVelocity(std::clamp(stepVelocity, 0, kStepTie)), defaultPattern(MakeDefaultPattern(stepVelocity))
{
    // Matches what the default text decodes to, so steps read before the first Update already
    // agree with it.
    for (int32_t i = 0; i < kMaxSteps; ++i) {
        stepNotes[i].store(60, std::memory_order_relaxed);
        stepVelocities[i].store(static_cast<uint8_t>(defaultStepVelocity), std::memory_order_relaxed);
    }
}

StepSeq_c::~StepSeq_c() = default;

// Byte 0 is the playhead counted from 1, byte 1 the length plus one (17 for 16 steps), then come
// note and velocity pairs, each plus one. The offset keeps zero bytes out: the text is handed on
// as a C string, which a zero would cut short.
std::string StepSeq_c::MakeDefaultPattern(int32_t stepVelocity)
{
    std::string text(kStepDataLength, '\0');
    text[0] = 1;
    text[1] = 17;
    const auto velocity = static_cast<char>(static_cast<uint8_t>(std::clamp(stepVelocity, 0, kStepTie) + 1));
    for (int32_t i = 0; i < kMaxSteps; ++i) {
        text[2 + 2 * i] = 61;
        text[3 + 2 * i] = velocity;
    }
    return text;
}

// --- Part_c -----------------------------------------------------------------------------------------

int32_t StepSeq_c::GetModuleCode() const
{
    return MakeFourCharCode("SEQ1");
}

void StepSeq_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (!DeclareParameters(holder, sets, kParameterCount))
        return;
    ParaSet_c* set = GetParaSet();
    auto p = [set](int32_t index) -> Parameter_c& { return *set->GetParameter(0, index); };
    DefineVersionParameter(200);
    p(kOnOff).DefineSwitch("On/Off", 1);
    // The values 0 to 10 pick names eight characters wide, so the list must follow the order of
    // the mode enum: value 9 starts at character 72 and reads Chord.
    p(kMode).DefineList("Op.Mode", "", 0, 10, 8, 0, kArpModeList, nullptr);
    p(kResolution).DefineList("Resolution", "Notes", 1, 18, 5, 13, kResolutionList, nullptr);
    // The upper limit is taken from maxSteps at this point, so Attach has to have set it before.
    p(kLength).DefineNumeric("Length", "Steps", 0.0f, 2, maxSteps, 0, 16, 0);
    p(kOctaves).DefineNumeric("Octaves", "Oct", 0.0f, 1, 4, 0, 1, 0);
    p(kSwing).DefineNumeric("Swing", "%", 0.0f, 0, 100, 0, 0, 0);
    p(kPlayedVelocity).DefineNumeric("Played Veloc", "%", 0.0f, 0, 100, 0, 50, 0);
    p(kFixNote).DefineNote("FixNote", 0, 127, 0, 60);
    p(kFixVelocity).DefineNumeric("FixVelo", "", 0.0f, 0, 127, 0, 100, 0);
    // The descriptor keeps the pointer: the text lives as long as the row's first object, which
    // owns the row's set.
    p(kStepData).DefineText("StepData", false, false, defaultPattern.c_str());
    p(kNoteLength).DefineNumeric("Note Length", "%", 0.0f, 0, 100, 0, 50, 0);
    p(kFileIo).DefineList("File IO", "", 0, 4, 5, 0, kFileIoList, nullptr);
    p(kRestartResets).DefineSwitch("On/Off", 1);
    FinishDeclaration();
}

void StepSeq_c::Suspend()
{
    // Only asks for the reset; the audio thread carries it out in ApplyPending, so its note lists
    // are not changed under it.
    RequestReset(true);
    Part_c::Suspend();
}

void StepSeq_c::ResetParameters(int32_t firstSet, int32_t endSet)
{
    ParaSet_c* set = GetParaSet();
    if (set == nullptr) {
        Part_c::ResetParameters(firstSet, endSet);
        return;
    }
    const int32_t first = std::max(firstSet, 0);
    const int32_t end = std::min(endSet, set->GetSetCount());
    // Goes set by set because each set's mode must be saved before the base overwrites it. A reset
    // therefore does not switch an arpeggiator on or off.
    for (int32_t s = first; s < end; ++s) {
        const int32_t keptMode = GetValue(s, kMode);
        Part_c::ResetParameters(s, s + 1);
        SetValue(s, kMode, keptMode);
        // In Mod-Only the step velocities serve as modulation values, so the pattern starts at 60,
        // which StartStep sends as 60 / 127, about 0.47.
        if (keptMode == kModeModOnly)
            SetText(s, kStepData, MakeDefaultPattern(kModOnlyStepVelocity));
    }
}

// Returns the base's answer even when the notification was sent from here.
bool StepSeq_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool wasActive = Part_c::ParameterChanged(set, index);
    // The base leaves out a module that is not active: an arpeggiator set to "Off" must still
    // hear that it was switched on again.
    if (!wasActive)
        NotifyBound(set, index);
    if (index == kFileIo && IsEnabled()) {
        // Loading and saving show a file dialog: a controller's write on the audio thread leaves
        // the command to the user-interface side.
        if (Synth* engine = Engine(); engine && !LeaveReactionToIdleSide(set, index))
            engine->GetModuleManager().RunCommand(this, set, GetValue(set, kFileIo), "Arpeggiator");
    }
    return wasActive;
}

void StepSeq_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    Part_c::OnNoteOn(set, noteIn, stolen);
}

void StepSeq_c::Update(UpdateReason_e reason, int32_t, int32_t index)
{
    // Nothing to recompute: GetStepLength reads the tempo afresh whenever a step starts.
    if (reason == kUpdateTempo)
        return;
    const int32_t set = GetCurrentSetIndex();
    if (GetParaSet() == nullptr || set < 0 || GetCurrentRow() == nullptr || layer == nullptr || Engine() == nullptr)
        return;
    // The mode is worked out first but published last. Its release store pairs with the acquire
    // load in ApplyPending, so an audio thread that sees the new mode also sees the length,
    // octaves and other values stored before it.
    const int32_t newMode = std::clamp(GetValue(set, kMode), 0, static_cast<int32_t>(kModeAsPlayed));
    const int32_t newLength = std::clamp(GetValue(set, kLength), 2, maxSteps);
    length.store(newLength, std::memory_order_relaxed);
    octaves.store(std::clamp(GetValue(set, kOctaves), 1, 4), std::memory_order_relaxed);
    resolution.store(GetValue(set, kResolution), std::memory_order_relaxed);
    noteLengthFraction.store(static_cast<float>(GetValue(set, kNoteLength)) / 100.0f, std::memory_order_relaxed);
    swingFraction.store(static_cast<float>(GetValue(set, kSwing)) / 100.0f, std::memory_order_relaxed);
    playedVelocityFraction.store(static_cast<float>(GetValue(set, kPlayedVelocity)) / 100.0f,
                                 std::memory_order_relaxed);
    restartResets.store(GetValue(set, kRestartResets) != 0, std::memory_order_relaxed);
    SetActiveFlag(newMode != kModeOff);

    // The step texts are read and written off the audio thread only; a write from the render (a
    // controller) leaves them to the next write elsewhere.
    Parameter_c* text = IsRenderThread() ? nullptr : GetParameter(set, kStepData);
    if (text) {
        std::string data = text->GetText();
        // A text of another length is left alone, and the steps keep their earlier values.
        if (static_cast<int32_t>(data.size()) == kStepDataLength) {
            // An index of -1 stands for all parameters. Any other parameter's change skips the
            // decoding and refreshes only the two leading bytes.
            if (index == -1 || index == kStepData) {
                // Stored bytes are read unsigned and kept in range: notes 0..127, velocities up
                // to "Tie".
                for (int32_t i = 0; i < kMaxSteps; ++i) {
                    // Byte 61 becomes note 60; a zero byte becomes -1, which the clamp raises to
                    // 0. Read as signed, a byte from 128 up would turn negative and end as 0 too.
                    const int32_t n = static_cast<uint8_t>(data[2 + 2 * i]) - 1;
                    const int32_t v = static_cast<uint8_t>(data[3 + 2 * i]) - 1;
                    stepNotes[i].store(static_cast<uint8_t>(std::clamp(n, 0, 127)), std::memory_order_relaxed);
                    stepVelocities[i].store(static_cast<uint8_t>(std::clamp(v, 0, static_cast<int32_t>(kStepTie))),
                                            std::memory_order_relaxed);
                }
            }
            const auto lengthChar = static_cast<char>(static_cast<uint8_t>(newLength + 1));
            const auto playheadChar = static_cast<char>(static_cast<uint8_t>(std::clamp(GetPlayhead(), 1, kMaxSteps)));
            // Written back only on a difference, so a repeated call with the same values leaves
            // the text untouched.
            if (data[1] != lengthChar || data[0] != playheadChar) {
                data[1] = lengthChar;
                data[0] = playheadChar;
                text->SetText(data);
            }
        }
    }
    // The audio thread compares the mode with the one it last applied and stops when it must.
    mode.store(newMode, std::memory_order_release);
}

// --- Attach and queries -------------------------------------------------------------------------------

void StepSeq_c::Attach(int32_t index, Instrument_c* owner, SequencerValueSink* values, int32_t steps)
{
    // Layer and sink are set together or not at all. StartStep uses the sink unchecked because
    // ProcessBlock gives up when there is no layer.
    if (owner == nullptr || values == nullptr)
        return;
    sequencerIndex = std::clamp(index, 0, 3);
    layer = owner;
    valueSink = values;
    maxSteps = std::clamp(steps, 2, kMaxSteps);
}

Synth* StepSeq_c::Engine() const
{
    return layer != nullptr ? layer->GetEngine() : nullptr;
}

int32_t StepSeq_c::GetStepVelocity(int32_t i) const
{
    return (i >= 0 && i < kMaxSteps) ? stepVelocities[i].load(std::memory_order_relaxed) : 0;
}

int32_t StepSeq_c::GetStepNote(int32_t i) const
{
    return (i >= 0 && i < kMaxSteps) ? stepNotes[i].load(std::memory_order_relaxed) : 0;
}

// Length of one unswung step in samples, with its fraction kept. A quarter-beat step at 120 beats
// per minute and 44100 Hz gives 0.25 * 60 / 120 * 44100 = 5512.5.
float StepSeq_c::GetStepLength() const
{
    float rate = layer != nullptr ? layer->GetSampleRate() : GetSampleRate();
    // Written as a negation so that NaN also falls back to the default rate.
    if (!(rate > 0.0f))
        rate = 44100.0f;
    const float beats = NoteLengthBeats(resolution.load(std::memory_order_relaxed));
    const float length = beats * 60.0f * static_cast<float>(Synth::GetTempoReciprocal()) * rate;
    // A tempo the host never reported leaves the process-wide value valid; a step is at least a sample.
    return std::isfinite(length) ? std::max(length, 1.0f) : 1.0f;
}

// Tells how far the current step has run, as a negative sample count, or 0 when off, stopped, or
// asked for a resolution number below its own. Position 6000 with a step of 5512.5 gives -487.5;
// the remainder is needed since a swung step can outlast the plain length.
float StepSeq_c::GetSyncOffset(bool useStretchStart, float askedResolution)
{
    if (mode.load(std::memory_order_relaxed) == kModeOff ||
        askedResolution < static_cast<float>(resolution.load(std::memory_order_relaxed)))
        return 0.0f;
    // The position may already have moved on within this block; the other choice is the value
    // ProcessBlock saved at the block's start.
    const int32_t p = useStretchStart ? stretchStartPosition : position;
    if (p <= 0)
        return 0.0f;
    return -std::fmod(static_cast<float>(p), GetStepLength());
}

// Finds the correction that makes the first step end on the host's grid. With a step of 5512.5,
// sample 1000 gives -1000 and sample 5000 gives +512.5. It has to come before the NoteOn it
// belongs to, which discards it unless a restart is waiting.
void StepSeq_c::SyncToHost(double samplePosition)
{
    if (!std::isfinite(samplePosition))
        return;
    const float l = GetStepLength();
    const float e = static_cast<float>(std::fmod(samplePosition, static_cast<double>(l)));
    syncOffset = e >= l * 0.5f ? l - e : -e;
}

// --- Pending work from other threads ------------------------------------------------------------------

void StepSeq_c::RequestReset(bool resetStepIndex)
{
    // Bit 1 asks for a reset and bit 2 for the step index as well. Requests are merged, so a plain
    // one cannot weaken a full one still waiting: 3 | 1 stays 3.
    pendingReset.fetch_or(resetStepIndex ? 3 : 1, std::memory_order_acq_rel);
}

void StepSeq_c::ApplyPending()
{
    // A read first: nearly every block finds nothing asked and spares the locked exchange.
    if (pendingReset.load(std::memory_order_acquire) != 0) {
        // Reads and clears in one operation, so a request arriving in between is not lost.
        const int32_t reset = pendingReset.exchange(0, std::memory_order_acq_rel);
        if (reset != 0)
            Reset((reset & 2) != 0);
    }
    const int32_t newMode = mode.load(std::memory_order_acquire);
    if (newMode != appliedMode) {
        const int32_t oldMode = appliedMode;
        // The note and block code works from this private copy, so a mode change takes effect only
        // at the points where ApplyPending runs.
        appliedMode = newMode;
        ApplyModeChange(oldMode, newMode);
    }
    // The length may have shrunk below the current step: step 12 in a pattern now 8 long goes back
    // to 0.
    if (stepIndex >= length.load(std::memory_order_relaxed))
        stepIndex = 0;
}

void StepSeq_c::ApplyModeChange(int32_t oldMode, int32_t newMode)
{
    const bool running = position >= 0;
    const bool stepSounds = GetStepVelocity(stepIndex) != kStepOff;
    // Going from a playing mode to Off or Mod-Only, or into Chord, stops only while a step that is
    // not off is running. Entering a playing mode from Off or Mod-Only always stops: NoteOff then
    // just edits the held list, so notes given directly to the layer would never be released.
    // Other changes, such as Up to Down, run on.
    const bool stop =
        ((newMode == kModeOff || newMode == kModeModOnly) && IsPlayingMode(oldMode) && running && stepSounds) ||
        (newMode == kModeChord && IsPlayingMode(oldMode) && oldMode != kModeChord && running && stepSounds) ||
        (IsPlayingMode(newMode) && !IsPlayingMode(oldMode));
    if (!stop)
        return;
    // The layer's voices go first (what the stop command does), then the arpeggiator's own state.
    if (sequencerIndex == 0 && layer != nullptr)
        if (Synth* engine = Engine())
            engine->ReleaseInstrumentNotes(layer->GetLayerIndex());
    Reset(true);
}

// --- Notes ------------------------------------------------------------------------------------------

void StepSeq_c::NoteOn(NoteC_c note, NoteC_c trigger)
{
    if (layer == nullptr)
        return;
    // Must come before the note is stored; a reset still waiting would otherwise wipe the new note
    // at the next block.
    ApplyPending();
    const int32_t m = appliedMode;
    if (m == kModeOff) {
        if (sequencerIndex == 0)
            layer->PlayNote(note, trigger);
        syncOffset = 0.0f;
        return;
    }
    // "Mod-Only" plays the note itself (the first slot) and keeps it until it has ended.
    const int32_t voice = m == kModeModOnly && sequencerIndex == 0 ? layer->PlayNote(note, trigger) : -1;

    const int32_t key = std::clamp(note.key, 0, 127);
    // A key beyond the capacity is not recorded and takes no part in the sequence.
    if (heldCount < kHeldCapacity) {
        HeldNote_s entry;
        entry.pitch = static_cast<uint8_t>(key);
        entry.velocity = static_cast<uint8_t>(std::clamp(note.velocity, 0, 127));
        entry.channel = static_cast<uint8_t>(std::clamp(note.channel, 0, 15));
        entry.voice = voice;
        entry.arrival = arrivalCounter++;
        entry.trigger = trigger;
        const int32_t w = GetStepVelocity(stepIndex);
        // A key added to a chord joins at once while the gate is open. At position 0 it must not,
        // because StartStep is about to play the whole list and would sound it twice. The velocity
        // range shuts out off and tied steps.
        if (m == kModeChord && heldCount + 1 >= 2 && position > 0 && position < gateSamples && w >= 1 && w <= 127)
            Play(entry, w);
        // A stable insertion: equal pitches keep their arrival order.
        int32_t at = heldCount;
        while (at > 0 && held[at - 1].pitch > entry.pitch) {
            held[at] = held[at - 1];
            --at;
        }
        held[at] = entry;
        ++heldCount;
    }
    // Restarts for the first key after a reset or after all keys were let go. A second key just
    // joins the running sequence.
    if ((heldCount == 1 && current.pitch == kNoPitch) || restartPending)
        Restart(m);
    // The host-grid offset belongs to this note: a note that did not restart the arpeggio leaves
    // none behind for a later restart (which may come with the transport stopped).
    if (!resyncPending)
        syncOffset = 0.0f;
}

void StepSeq_c::Restart(int32_t m)
{
    if (heldCount == 0)
        return;
    restartPending = false;
    resyncPending = true;
    const bool resets = restartResets.load(std::memory_order_relaxed);
    // Position 0 makes the next block start a step. Without the reset option a clock still running
    // is left alone, and the new note waits for its next step.
    if (position < 0 || resets)
        position = 0;
    if (resets)
        stepIndex = 0;
    Take(held[0]);
    playhead.store(stepIndex + 1, std::memory_order_relaxed);
    if (Synth* engine = Engine())
        engine->RefreshStepDisplay(sequencerIndex);
    goingUp = !(m == kModeDownUp || m == kModeDownUpPlus);
    // Downward modes begin in the highest octave: with 3 octaves the index starts at 2.
    octaveIndex =
        (m == kModeDown || m == kModeDownUp || m == kModeDownUpPlus) ? octaves.load(std::memory_order_relaxed) - 1 : 0;
}

void StepSeq_c::NoteOff(NoteC_c note)
{
    if (layer == nullptr)
        return;
    ApplyPending();
    const int32_t m = appliedMode;
    if (m == kModeOff) {
        if (sequencerIndex == 0)
            layer->ReleaseNote(note);
        return;
    }
    const int32_t key = std::clamp(note.key, 0, 127);
    if (m == kModeModOnly) {
        if (sequencerIndex == 0)
            layer->ReleaseNote(note);
        // The earliest note of the key and channel still down is the one released.
        int32_t found = -1;
        for (int32_t i = 0; i < heldCount; ++i)
            if (held[i].pitch == key && held[i].channel == note.channel && !held[i].released &&
                (found < 0 || held[i].arrival < held[found].arrival))
                found = i;
        if (found < 0)
            return;
        held[found].released = true;
        // With no voice left the entry can go now. Otherwise it stays until DropVoice, so the
        // modulation keeps running through the note's release.
        if (held[found].voice < 0)
            RemoveHeldAt(found);
        return;
    }
    // Only the list changes; a note already sounding is ended by its gate.
    RemoveHeld(key);
}

void StepSeq_c::DropVoice(int32_t voice)
{
    if (layer == nullptr || appliedMode != kModeModOnly || voice < 0)
        return;
    // A voice may end before its key is released, so the entry is merely detached then and NoteOff
    // removes it later. Going backwards keeps the index right when a removal moves later entries
    // down.
    for (int32_t i = heldCount - 1; i >= 0; --i) {
        if (held[i].voice != voice)
            continue;
        held[i].voice = -1;
        if (held[i].released)
            RemoveHeldAt(i);
    }
}

void StepSeq_c::RemoveHeld(int32_t key)
{
    // Removes a single entry, so a pitch held twice needs two releases. The first match is the
    // oldest, since equal pitches stay in arrival order.
    for (int32_t i = 0; i < heldCount; ++i) {
        if (held[i].pitch == key) {
            RemoveHeldAt(i);
            return;
        }
    }
}

void StepSeq_c::RemoveHeldAt(int32_t i)
{
    for (int32_t j = i + 1; j < heldCount; ++j)
        held[j - 1] = held[j];
    --heldCount;
    // The clock is not stopped here; AdvanceStep does that at the next playable step if no key has
    // come by then.
    if (heldCount == 0)
        restartPending = true;
}

void StepSeq_c::Reset(bool resetStepIndex)
{
    if (layer != nullptr)
        ReleaseSounding();
    soundingCount = 0;
    heldCount = 0;
    if (resetStepIndex)
        stepIndex = 0;
    position = -1;
    // An empty current note is what lets the next key pass NoteOn's restart test.
    current = CurrentNote_s{};
}

void StepSeq_c::ResetForNotesOff()
{
    Reset(restartResets.load(std::memory_order_relaxed));
}

// --- Playing ----------------------------------------------------------------------------------------

void StepSeq_c::Take(const HeldNote_s& entry)
{
    // A copy, not a reference, because the key may leave the list while its pitch is still needed
    // to find the next one.
    current.pitch = entry.pitch;
    current.velocity = entry.velocity;
    current.arrival = entry.arrival;
    current.trigger = entry.trigger;
}

void StepSeq_c::Play(const HeldNote_s& entry, int32_t w)
{
    // A full sounding list could not release the note again: it is not played.
    if (soundingCount >= kSoundingCapacity)
        return;
    const int32_t key = FoldKey(entry.pitch + 12 * octaveIndex);
    const float p = playedVelocityFraction.load(std::memory_order_relaxed);
    // Blends step and key velocity: step 100, key 60 and a fraction of 0.5 give 80. The lower
    // bound keeps a played note from reaching velocity 0.
    const auto velocity =
        std::clamp(static_cast<int32_t>((1.0f - p) * static_cast<float>(w) + p * static_cast<float>(entry.velocity)), 1,
                   127);
    if (sequencerIndex == 0)
        layer->PlayNote(NoteC_c(key, velocity, 0), entry.trigger);
    // The folded key is remembered, since that is the one the layer was given and must release.
    sounding[soundingCount++] = static_cast<uint8_t>(key);
}

void StepSeq_c::ReleaseSounding()
{
    if (sequencerIndex == 0 && layer != nullptr)
        for (int32_t i = 0; i < soundingCount; ++i)
            layer->ReleaseNote(NoteC_c(std::clamp<int32_t>(sounding[i], 0, 127), 0, 0));
    soundingCount = 0;
}

void StepSeq_c::RenderOwner(int32_t n)
{
    if (sequencerIndex == 0 && n > 0)
        layer->Render(n);
}

void StepSeq_c::Stop()
{
    // Whatever the last step left sounding goes with it.
    ReleaseSounding();
    // Unlike Reset, this keeps the held list and the step index.
    position = -1;
}

void StepSeq_c::StartStep(int32_t m)
{
    const int32_t w = GetStepVelocity(stepIndex);
    // A tied step starts no note and sends no value, so both carry over from the step before. An
    // off step plays nothing but still sends its value.
    if (w != kStepTie) {
        if (w != kStepOff && m != kModeModOnly) {
            if (m == kModeChord) {
                for (int32_t i = 0; i < heldCount; ++i)
                    Play(held[i], w);
            } else if (current.pitch != kNoPitch) {
                HeldNote_s entry;
                entry.pitch = static_cast<uint8_t>(current.pitch);
                entry.velocity = static_cast<uint8_t>(current.velocity);
                entry.trigger = current.trigger;
                Play(entry, w);
            }
        }
        valueSink->SetSequencerValue(sequencerIndex, static_cast<float>(w) / 127.0f);
    }
    const float l = GetStepLength();
    stepLength = l;
    const float swing = swingFraction.load(std::memory_order_relaxed);
    // Swing lengthens even steps and shortens odd ones by the same amount, so a pair still lasts
    // two plain steps: 5512.5 at 50% gives about 6890.6 and 4134.4, together 11025.
    float step = (stepIndex % 2 == 0) ? l * (1.0f + swing * 0.5f) : l * (1.0f - swing * 0.5f);
    // Only the first step after a restart is adjusted. Without an offset from the host, the engine
    // is asked for one.
    if (resyncPending) {
        if (std::fabs(syncOffset) < 0.001f)
            if (Synth* engine = Engine())
                syncOffset = engine->FindArpSyncOffset(layer->GetLayerIndex(),
                                                       static_cast<float>(resolution.load(std::memory_order_relaxed)));
        if (std::isfinite(syncOffset))
            step += syncOffset;
        // An offset larger than a short step would give a negative length; adding one plain step
        // stays on the same grid.
        if (step < 0.0f)
            step += l;
        syncOffset = 0.0f;
        resyncPending = false;
    }
    const float fraction = noteLengthFraction.load(std::memory_order_relaxed);
    // At least one sample, so a note's start and end never coincide and ProcessBlock always
    // advances. A step of 5512.5 at 50% gives a gate of 2756 and a rest of 2757.
    gateSamples = std::max(1, static_cast<int32_t>(fraction * step + 0.5f));
    restSamples = std::max(0, static_cast<int32_t>(step + 0.5f) - gateSamples);
}

void StepSeq_c::EndGate(int32_t m)
{
    const int32_t len = length.load(std::memory_order_relaxed);
    const int32_t next = (stepIndex + 1) % len;
    // A note held into a tie is released at the gate end of the last tied step, the first whose
    // successor is not a tie.
    if (GetStepVelocity(next) == kStepTie || GetStepVelocity(stepIndex) == kStepOff || m == kModeModOnly)
        return;
    ReleaseSounding();
}

void StepSeq_c::AdvanceStep(int32_t m)
{
    stepIndex = (stepIndex + 1) % length.load(std::memory_order_relaxed);
    playhead.store(stepIndex + 1, std::memory_order_relaxed);
    if (Synth* engine = Engine())
        engine->RefreshStepDisplay(sequencerIndex);
    position = 0;
    const int32_t w = GetStepVelocity(stepIndex);
    // These steps choose nothing, so the melody pauses without skipping a note: C, an off step,
    // then E.
    if (w == kStepOff || w == kStepTie)
        return;
    if (m == kModeChord) {
        if (heldCount > 0) {
            octaveIndex = (octaveIndex + 1) % octaves.load(std::memory_order_relaxed);
        } else {
            current = CurrentNote_s{};
            Stop();
        }
        return;
    }
    ChooseNext(m);
    if (current.pitch == kNoPitch)
        Stop();
}

void StepSeq_c::ChooseNext(int32_t m)
{
    // Returning here lets the choosers below index the list and divide by its count without
    // checks.
    if (heldCount == 0) {
        current = CurrentNote_s{};
        return;
    }
    switch (m) {
    // Mod-Only does not play the choice; having one keeps AdvanceStep from stopping the clock.
    case kModeModOnly:
    case kModeUp:
        ChooseUp();
        break;
    case kModeDown:
        ChooseDown();
        break;
    case kModeUpDown:
    case kModeDownUp:
        ChooseBounce(false);
        break;
    case kModeUpDownPlus:
    case kModeDownUpPlus:
        ChooseBounce(true);
        break;
    case kModeRandom: {
        Take(held[qx::os::Random15() % heldCount]);
        octaveIndex = qx::os::Random15() % octaves.load(std::memory_order_relaxed);
        break;
    }
    case kModeChord:
        break;
    case kModeAsPlayed:
        ChooseAsPlayed();
        break;
    default:
        current = CurrentNote_s{};
        break;
    }
}

void StepSeq_c::ChooseUp()
{
    // "None" lies below every pitch; the list is sorted, so the first higher entry is the nearest.
    for (int32_t i = 0; i < heldCount; ++i) {
        if (current.pitch == kNoPitch || held[i].pitch > current.pitch) {
            Take(held[i]);
            return;
        }
    }
    // Past the highest key the lowest returns an octave up, and after the last octave in the first
    // one.
    Take(held[0]);
    octaveIndex = (octaveIndex + 1) % octaves.load(std::memory_order_relaxed);
}

void StepSeq_c::ChooseDown()
{
    if (current.pitch != kNoPitch) {
        for (int32_t i = heldCount - 1; i >= 0; --i) {
            if (held[i].pitch < current.pitch) {
                Take(held[i]);
                return;
            }
        }
    }
    const int32_t n = octaves.load(std::memory_order_relaxed);
    Take(held[heldCount - 1]);
    // Adding n before subtracting keeps the index from going negative: 0 of 3 octaves becomes 2.
    octaveIndex = (octaveIndex + n - 1) % n;
}

// Held C, E, G in one octave run C E G E C E without repeated ends and C E G G E C C E with them.
void StepSeq_c::ChooseBounce(bool repeatEnds)
{
    const int32_t top = octaves.load(std::memory_order_relaxed) - 1;
    if (heldCount == 1) {
        Take(held[0]);
        if (top < 1)
            return;
        // One key can only bounce through the octaves: three of them run 0 1 2 1 0, or 0 1 2 2 1 0
        // 0 with repeated ends.
        if (goingUp) {
            if (octaveIndex < top) {
                ++octaveIndex;
            } else {
                goingUp = false;
                if (!repeatEnds)
                    --octaveIndex;
            }
        } else {
            if (octaveIndex > 0) {
                --octaveIndex;
            } else {
                goingUp = true;
                if (!repeatEnds)
                    ++octaveIndex;
            }
        }
        return;
    }
    if (goingUp) {
        for (int32_t i = 0; i < heldCount; ++i) {
            if (current.pitch == kNoPitch || held[i].pitch > current.pitch) {
                Take(held[i]);
                return;
            }
        }
        if (octaveIndex < top) {
            ++octaveIndex;
            Take(held[0]);
            return;
        }
        goingUp = false;
        // The second entry from the top exists because a single held key was dealt with above.
        Take(held[repeatEnds ? heldCount - 1 : heldCount - 2]);
        return;
    }
    if (current.pitch != kNoPitch) {
        for (int32_t i = heldCount - 1; i >= 0; --i) {
            if (held[i].pitch < current.pitch) {
                Take(held[i]);
                return;
            }
        }
    }
    if (octaveIndex > 0) {
        --octaveIndex;
        Take(held[heldCount - 1]);
        return;
    }
    goingUp = true;
    Take(held[repeatEnds ? 0 : 1]);
}

void StepSeq_c::ChooseAsPlayed()
{
    // Looks for the next later arrival, so a released key is simply passed over. With arrivals 5,
    // 6 and 8, 6 leads to 8, and then the search wraps to 5 in the next octave.
    const int32_t from = current.arrival;
    int32_t best = -1;
    for (int32_t i = 0; i < heldCount; ++i)
        if (held[i].arrival > from && held[i].arrival < from + 256 && (best < 0 || held[i].arrival < held[best].arrival))
            best = i;
    if (best < 0) {
        octaveIndex = (octaveIndex + 1) % octaves.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < heldCount; ++i)
            if (held[i].arrival < from + 256 && (best < 0 || held[i].arrival < held[best].arrival))
                best = i;
    }
    if (best < 0)
        current = CurrentNote_s{};
    else
        Take(held[best]);
}

// --- Processing -------------------------------------------------------------------------------------

void StepSeq_c::ProcessBlock(int32_t n)
{
    if (layer == nullptr)
        return;
    ApplyPending();
    // Saved before the clock moves, for GetSyncOffset.
    stretchStartPosition = position;
    const int32_t m = appliedMode;
    if (m == kModeOff) {
        RenderOwner(n);
        return;
    }
    int32_t remaining = std::max(0, n);
    const bool withEngine = Engine() != nullptr;
    while (remaining > 0) {
        if (position == 0 && withEngine)
            StartStep(m);
        // Also reached in mid-block when AdvanceStep has just stopped the clock; the rest is
        // rendered in one piece.
        if (position < 0) {
            RenderOwner(remaining);
            return;
        }
        if (position < gateSamples) {
            if (position + remaining < gateSamples) {
                RenderOwner(remaining);
                position += remaining;
                return;
            }
            // Renders exactly up to the gate's end so the release falls on the right sample.
            // Position 2700 with a gate of 2756 in a 512-sample block renders 56, releases, and
            // goes on with 456.
            const int32_t d = gateSamples - position;
            RenderOwner(d);
            remaining -= d;
            position = gateSamples;
            EndGate(m);
            continue;
        }
        const int32_t end = gateSamples + restSamples;
        // A step that ends exactly with the block still advances here, and its successor starts in
        // the next block.
        if (position + remaining < end) {
            RenderOwner(remaining);
            position += remaining;
            return;
        }
        const int32_t d = std::max(0, end - position);
        RenderOwner(d);
        remaining -= d;
        AdvanceStep(m);
    }
}
