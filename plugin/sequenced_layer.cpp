// InstrumentWithSeq_c: the layer's notes through its chord memory and arpeggiators.
#include "plugin/sequenced_layer.h"

#include <utility>

#include "plugin/synth.h"

InstrumentWithSeq_c::InstrumentWithSeq_c(int32_t outputChannels)
    : Instrument_c(outputChannels), chordMemory(this)
{
    // The arpeggiator keeps time while the layer is silent.
    SetAlwaysProcess(true);
}

InstrumentWithSeq_c::~InstrumentWithSeq_c() = default;

// Filling an occupied slot destroys its previous arpeggiator, and an index out of range destroys
// the one passed in. The new one still has to be attached through AttachSequencers.
void InstrumentWithSeq_c::SetSequencer(int32_t i, std::unique_ptr<StepSeq_c> sequencer)
{
    if (i >= 0 && i < kSequencerSlots)
        sequencers[i] = std::move(sequencer);
}

StepSeq_c* InstrumentWithSeq_c::GetSequencer(int32_t i) const
{
    return (i >= 0 && i < kSequencerSlots) ? sequencers[i].get() : nullptr;
}

void InstrumentWithSeq_c::AttachSequencers()
{
    for (int32_t i = 0; i < kSequencerSlots; ++i)
        if (sequencers[i])
            sequencers[i]->Attach(i, this, this, StepSeq_c::kDefaultMaxSteps);
}

void InstrumentWithSeq_c::Suspend()
{
    for (auto& sequencer : sequencers)
        if (sequencer)
            sequencer->Suspend();
    Part_c::Suspend();
}

void InstrumentWithSeq_c::Attach(Synth* engine, int32_t index, int32_t maxVoices, bool chokeRouting)
{
    Instrument_c::Attach(engine, index, maxVoices, chokeRouting);
    // A null engine still reaches the base class, but the arpeggiators and chord memory keep their
    // owner.
    if (engine == nullptr)
        return;
    for (auto& sequencer : sequencers) {
        if (!sequencer)
            continue;
        sequencer->SetOwner(engine);
        // Note 60 at velocity 100 is a placeholder, not something played: the call passes the
        // layer index so that the arpeggiator is bound to this layer's set. The owner has to be
        // set first.
        sequencer->OnNoteOn(index, Note_c(60, 100), false);
    }
    chordMemory.SetOwner(engine);
    // The qualified name picks Part_c's version, bypassing any override in the chord memory.
    // ChordMemoryBound later checks for the set and row.
    chordMemory.Part_c::OnNoteOn(index, Note_c(60, 100), false);
}

void InstrumentWithSeq_c::SetEnabled(bool on)
{
    // The reset is requested before the base class switches the layer off.
    if (!on)
        for (auto& sequencer : sequencers)
            if (sequencer)
                sequencer->RequestReset(true);
    Instrument_c::SetEnabled(on);
}

bool InstrumentWithSeq_c::BeginLoadHold()
{
    // When the base class refuses the hold, the arpeggiators go on undisturbed.
    if (!Instrument_c::BeginLoadHold())
        return false;
    for (auto& sequencer : sequencers)
        if (sequencer)
            sequencer->RequestReset(true);
    return true;
}

float InstrumentWithSeq_c::GetArpSyncOffset(bool useStretchStart, float resolution)
{
    for (auto& sequencer : sequencers)
        if (sequencer)
            return sequencer->GetSyncOffset(useStretchStart, resolution);
    return 0.0f;
}

void InstrumentWithSeq_c::OnVoiceGone(int32_t voice)
{
    for (auto& sequencer : sequencers)
        if (sequencer)
            sequencer->DropVoice(voice);
}

void InstrumentWithSeq_c::ReleaseHeldNotes(int32_t channel)
{
    NoteC_c held;
    // Released directly rather than through MidiNoteOff, whose pedal test could hold the note
    // again and keep this loop from ending.
    while (PopHeldNoteOf(channel, &held))
        ReleaseThroughChordMemory(held);
}

void InstrumentWithSeq_c::AllNotesOff(int32_t channel)
{
    // The channel is passed only to the base class; the arpeggiators are reset whatever the
    // channel.
    for (auto& sequencer : sequencers)
        if (sequencer)
            sequencer->ResetForNotesOff();
    Instrument_c::AllNotesOff(channel);
}

void InstrumentWithSeq_c::RenderStretch(int32_t n)
{
    const int32_t before = GetRenderedCount();
    for (auto& sequencer : sequencers)
        if (sequencer)
            sequencer->ProcessBlock(n);
    // Slot 0 renders the stretch; without it (or before it is attached) the layer renders it
    // itself, so the block always reaches its end.
    const int32_t done = GetRenderedCount() - before;
    // Only the remainder is rendered. With n = 64, an advance of 64 leaves nothing to do, an
    // advance of 40 leaves 24, and no arpeggiator at all leaves the full 64.
    if (done < n)
        Instrument_c::Render(n - done);
}

// Both the set and a current row are needed; until then notes bypass the chord memory, at note on
// and note off alike.
bool InstrumentWithSeq_c::ChordMemoryBound() const
{
    return chordMemory.GetParaSet() != nullptr && chordMemory.GetCurrentRow() != nullptr;
}

// Lines the arpeggiators up with the host's bar position first, then sends the note, or each note
// of its chord, onwards. Without an engine the note is dropped.
void InstrumentWithSeq_c::MidiNoteOn(NoteC_c note)
{
    Synth* engine = GetEngine();
    if (engine == nullptr)
        return;
    const bool playing = SyncPhasesToHost();
    // The musical position is used only if the host plays and marks it as valid; otherwise the
    // step position stays as it is.
    if (playing && (engine->GetTimeInfo().flags & kVstPpqPosValid)) {
        int32_t barLength = 0, positionInBar = 0;
        // The position already counts what this layer rendered of the block.
        GetBarPosition(&barLength, &positionInBar, nullptr, nullptr);
        for (auto& sequencer : sequencers)
            if (sequencer)
                sequencer->SyncToHost(positionInBar);
        SetStepPosition(positionInBar);
    }
    const bool anySequencer = sequencers[0] || sequencers[1] || sequencers[2] || sequencers[3];
    // Takes the note to sound and also hands on the key that caused it, which differs within a
    // chord. Every filled slot gets each note: a three-note chord with two slots filled makes six
    // NoteOn calls.
    auto send = [&](NoteC_c out) {
        if (!anySequencer) {
            PlayNote(out, note);
            return;
        }
        for (auto& sequencer : sequencers)
            if (sequencer)
                sequencer->NoteOn(out, note);
    };
    if (!ChordMemoryBound()) {
        send(note);
        return;
    }
    // Learning comes before the chord is read out, so the loop below already runs with this note
    // taken in.
    if (chordMemory.GetMode() == ChordMem_c::kModeLearn)
        chordMemory.LearnNote(note);
    bool first = true;
    NoteC_c out;
    // The loop itself never changes first, so moving on from the first chord note is left to
    // NextChordNote.
    while (chordMemory.NextChordNote(first, note, out))
        send(out);
}

void InstrumentWithSeq_c::MidiNoteOff(NoteC_c note)
{
    // HoldNote is tried only with the pedal down. If it declines, the note is released at once
    // instead of being lost.
    if (IsPedalDown(note.channel) && HoldNote(note))
        return;
    ReleaseThroughChordMemory(note);
}

// Mirrors the routing of MidiNoteOn. Both must make the same choice between layer and
// arpeggiators, or a note started on one path would be released on the other.
void InstrumentWithSeq_c::ReleaseThroughChordMemory(NoteC_c note)
{
    const bool anySequencer = sequencers[0] || sequencers[1] || sequencers[2] || sequencers[3];
    auto send = [&](NoteC_c out) {
        if (!anySequencer) {
            ReleaseNote(out);
            return;
        }
        for (auto& sequencer : sequencers)
            if (sequencer)
                sequencer->NoteOff(out);
    };
    if (!ChordMemoryBound()) {
        send(note);
        return;
    }
    bool first = true;
    NoteC_c out;
    while (chordMemory.NextReleaseNote(first, note, out))
        send(out);
}

void InstrumentWithSeq_c::SetSequencerValue(int32_t i, float value)
{
    // Relaxed order suffices because each value stands alone and no other data is published with
    // it. An index out of range is ignored here and reads as 0 in GetSequencerValue.
    if (i >= 0 && i < kSequencerSlots)
        sequencerValues[i].store(value, std::memory_order_relaxed);
}

float InstrumentWithSeq_c::GetSequencerValue(int32_t i) const
{
    return (i >= 0 && i < kSequencerSlots) ? sequencerValues[i].load(std::memory_order_relaxed) : 0.0f;
}
