// InstrumentWithSeq_c: the MIDI layer the engine's layers are made of: an `Instrument_c` with four
// arpeggiator slots (`StepSeq_c`, owned) and a chord memory (`ChordMem_c`). Every note the parser
// accepts passes the chord memory, which may turn it into a learnt chord, and every resulting note
// goes to the arpeggiators, which play it directly or arpeggiate it. The layer's render is handed to
// the arpeggiators, which split it at their step and gate boundaries.
//
// Threads: as `Instrument_c`. Switching the layer off and suspending it only ask the arpeggiators
// to stop; they do it on the audio thread at their next stretch.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "plugin/arpeggiator.h"
#include "plugin/chord_memory.h"
#include "plugin/midi_layer.h"

class InstrumentWithSeq_c : public Instrument_c, public SequencerValueSink {
public:
    static constexpr int32_t kSequencerSlots = 4;

    explicit InstrumentWithSeq_c(int32_t outputChannels);
    ~InstrumentWithSeq_c() override;

    // Puts an arpeggiator into slot i (0..3); the layer owns it from here on.
    void SetSequencer(int32_t i, std::unique_ptr<StepSeq_c> sequencer);
    StepSeq_c* GetSequencer(int32_t i) const;
    // Attaches every filled slot to this layer (index i, 32 steps at most).
    void AttachSequencers();

    // --- Overrides --------------------------------------------------------------------------------
    void Suspend() override;
    // The layer, then its arpeggiators and chord memory bound to the layer's sets.
    void Attach(Synth* engine, int32_t layerIndex, int32_t maxVoices, bool chokeRouting) override;
    // Switching off stops the arpeggiators, then the layer.
    void SetEnabled(bool on) override;
    // The layer's hold, then the arpeggiators are asked to stop, as at a switch off.
    bool BeginLoadHold() override;
    // The first filled slot's offset; 0 without one.
    float GetArpSyncOffset(bool useStretchStart, float resolution) override;
    void OnVoiceGone(int32_t voice) override;
    // Every note held by the pedal for the channel leaves through the chord memory.
    void ReleaseHeldNotes(int32_t channel) override;
    void AllNotesOff(int32_t channel) override;
    // The arpeggiators process the stretch in slot order.
    void RenderStretch(int32_t n) override;
    void MidiNoteOn(NoteC_c note) override;
    void MidiNoteOff(NoteC_c note) override;

    // The "Arpeggiator" modulation value of sequencer i: its step velocity / 127.
    void SetSequencerValue(int32_t i, float value) override;
    float GetSequencerValue(int32_t i) const;

    ChordMem_c& GetChordMemory() { return chordMemory; }

private:
    // The note (or its learnt chord) leaves every arpeggiator.
    void ReleaseThroughChordMemory(NoteC_c note);
    bool ChordMemoryBound() const;

    std::unique_ptr<StepSeq_c> sequencers[kSequencerSlots];
    ChordMem_c chordMemory;
    std::atomic<float> sequencerValues[kSequencerSlots] = {};
};
