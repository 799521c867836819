// EngineServices: what the module framework asks of the engine that owns its modules (the shell's
// `Synth`, its module table, patch bay, command queues, layers and tuning table). It is the one way
// up from the framework: the shell implements it and hands it down where modules, voices, dialogs
// and module files are attached, so the framework builds, links and is tested without the shell.
// Every call is made per note, per block or from the user-interface side, never per sample.
//
// Layers (`Instrument_c`) and the tuning table (`NoteFreqTable_c`) are the shell's classes; the
// framework only holds their addresses and asks the engine about them.
#pragma once

#include <cstdint>
#include <string>

class Instrument_c;
class NoteFreqTable_c;
class Part_c;
struct ModuleRow_s;

class EngineServices {
public:
    // --- Module table, patch bay and command queues. ---------------------------------------------

    // The module-table row that holds the object: object 0 of every registered row is looked at
    // first, in row order, then places 1..count-1 of rows with more than one object. Null when no
    // row holds it. User-interface thread.
    virtual const ModuleRow_s* GetModuleRowOf(const Part_c* part) = 0;

    // The number of layers (instrument program slots, 4 in this product): a parameter change of a
    // set outside 0..count-1 updates nobody.
    virtual int32_t GetLayerCount() = 0;

    // Asks the patch bay for the module's output buses of the set; the answer comes through
    // Part_c::SetOutputBusesForSet. Audio thread inside note-on: no allocation, no block, no lock.
    virtual void NotifyPatchBayPart(Part_c* part, int32_t set) = 0;

    // Queues a command for the user-interface side (push mode CmdPushMode_e). Callable from the
    // audio thread: must not allocate or block. False when it was not queued (full queue).
    virtual bool PostIdleCommand(char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode) = 0;

    // --- Tuning. Audio thread: no allocation, no lock. ---------------------------------------------

    // The frequency in Hz of a fractional note in the table; 0 without a table.
    virtual float GetTuningFrequency(const NoteFreqTable_c* table, float note) = 0;
    // Notes per octave of the table's current tuning (12 by default and without a table).
    virtual int32_t GetTuningNotesPerOctave(const NoteFreqTable_c* table) = 0;

    // --- The voice base. Audio thread inside a layer's render: no allocation, no lock, no file. ---

    // The layer object of a voice; null for a layer outside 0..count-1.
    virtual Instrument_c* GetLayerObject(int32_t layer) = 0;
    // The normalised value (0..1) of the global setting "VelCurve": the weight of the exponential
    // velocity curve.
    virtual float GetVelocityCurve() = 0;
    // The layer's "Pitch Bend Up Amount" (0..24) and "Pitch Bend Down Amount" (-1..24, where -1 is
    // its "link" entry), in semitones.
    virtual float GetPitchBendUp(int32_t layer) = 0;
    virtual float GetPitchBendDown(int32_t layer) = 0;
    // Semitones per step of the engine's tuning table; 1.0 without one.
    virtual float GetSemitonesPerStep() = 0;
    // The layer's applied channel pressure (0..1; 0 while aftertouch reception is off).
    virtual float GetChannelPressure(const Instrument_c* layer) = 0;
    // The layer's alternating note polarity (+1 or -1, negated by every played note).
    virtual float GetNotePolarity(const Instrument_c* layer) = 0;
    // Loads the layer's controller values of the next 64-sample sub-block of the current render
    // chunk. A voice calls it each time its tick counter passes a multiple of 64 samples.
    virtual void NextControllerStep(Instrument_c* layer) = 0;

    // --- Host time. Audio thread, once per block: no allocation, no lock. ---------------------------

    // The layer's place in the host's bar: bar length and position in the bar in frames (including
    // what the layer has already rendered of the current host block) and the time signature. True
    // only while the host transport plays with a valid tempo; false when the engine knows no host time.
    virtual bool GetBarPosition(Instrument_c* /*layer*/, int32_t* /*barLength*/, int32_t* /*positionInBar*/,
                                int32_t* /*numerator*/, int32_t* /*denominator*/)
    {
        return false;
    }

    // --- Module parameter files and copy/paste. User-interface thread. -----------------------------

    // The plug-in's product string as it reports it to the host; false when there is none.
    virtual bool GetProductText(std::string& text) = 0;
    // Holds one layer while its settings are replaced, the other layers rendering on: its events are
    // refused, nothing of it renders and its voices are freed before it renders again. False, with
    // nothing held, when the audio thread stayed inside the layer's block.
    virtual bool BeginLayerLoad(int32_t layer) = 0;
    // The layer takes events again and its next block plays what the load wrote.
    virtual void EndLayerLoad(int32_t layer) = 0;
    // Ends every voice the layer holds.
    virtual void StopInstrumentVoices(int32_t layer) = 0;
    // Linked host parameters take their leaders' values; -1 for every link.
    virtual void PropagateToFollowers(int32_t entry) = 0;
    // The engine's reaction to new settings of a layer.
    virtual void OnInstrumentProgramLoaded(int32_t layer) = 0;
    // Makes sure the registry holds a default folder for the module's parameter files, so the first
    // dialog opens there.
    virtual void RegisterModuleFolder(const char* moduleName) = 0;
    // Redraws every control of the editor when one is open.
    virtual void RefreshEditor() = 0;

protected:
    ~EngineServices() = default;
};
