// What the module framework asks of the engine that owns its modules (`Synth`, its module table,
// its patch bay, its command queues and its tuning table `NoteFreqTable_c`). The plug-in shell
// defines these functions; the framework only declares them, so it builds and is tested without
// the shell. All of them accept a missing engine or table.
//
// Tests: the framework's test program has one engine double, tests/support/engine_double.h (the
// test `Synth` and `NoteFreqTable_c`) with tests/framework_engine_double.cpp defining these
// functions. A test that needs a new service adds its double there, so that every function and
// the test `Synth` are defined once in the program.
#pragma once

#include <cstdint>
#include <string>

class NoteFreqTable_c;
class Part_c;
class Synth;
struct ModuleRow_s;

// The module-table row that holds the object: object 0 of every registered row is looked at first,
// in row order, then places 1..count-1 of rows with more than one object (Synth::FindModuleRow).
// Null without an engine or when no row holds it. Called on the user-interface thread.
const ModuleRow_s* EngineFindModuleRow(Synth* engine, const Part_c* part);

// The number of layers (instrument program slots, 4 in this product): a parameter change of a set
// outside 0..count-1 updates nobody. 0 without an engine.
int32_t EngineGetLayerCount(Synth* engine);

// Asks the engine's patch bay for the module's output buses of the set
// (AudioPatchBay_c::Dispatch (part, set), i.e. Synth::NotifyPatchBayPart); the answer comes
// through Part_c::SetOutputBusesForSet. Runs on the audio thread inside note-on: must not allocate,
// block or take a lock.
void EngineNotifyPatchBayPart(Synth* engine, Part_c* part, int32_t set);

// Synth::PostIdleCommand (code, a, b, data, text, push mode CmdPushMode_e): queues a command for
// the user-interface side. Callable from the audio thread: must not allocate or block. False when
// it was not queued (no engine, full queue).
bool EnginePostIdleCommand(Synth* engine, char code, int16_t a, int16_t b, void* data, void* text,
                           int32_t pushMode);

// NoteFreqTable_c::GetFrequency (note): the frequency in Hz of a fractional note; 0 without a
// table. Audio thread: no allocation, no lock.
float TuningGetFrequency(const NoteFreqTable_c* table, float note);

// NoteFreqTable_c::GetNotesPerOctave: notes per octave of the current tuning (12 by default).
int32_t TuningGetNotesPerOctave(const NoteFreqTable_c* table);

// --- The voice base (Tone_c). All of these run on the audio thread inside a layer's render: no
// allocation, no lock, no file access. ------------------------------------------------------------

class Instrument_c;

// Synth::GetInstrument (layer): the layer object of a voice. Null without an engine or for a layer
// outside 0..count-1.
Instrument_c* EngineGetInstrument(Synth* engine, int32_t layer);

// The normalised value (0..1) of the global setting "VelCurve" (SynGlo_c, set 0, parameter 8): the
// weight of the exponential velocity curve.
float EngineGetVelocityCurve(Synth* engine);

// The layer settings (SynGloIns_c, set = layer) in semitones: "Pitch Bend Up Amount" (parameter 12,
// 0..24) and "Pitch Bend Down Amount" (parameter 25, -1..24, where -1 is its "link" entry).
float EngineGetPitchBendUp(Synth* engine, int32_t layer);
float EngineGetPitchBendDown(Synth* engine, int32_t layer);

// NoteFreqTable_c::GetSemitonesPerStep of the engine's tuning table; 1.0 without one.
float EngineGetSemitonesPerStep(Synth* engine);

// The layer's applied channel pressure (0..1; 0 while aftertouch reception is off).
float InstrumentGetChannelPressure(const Instrument_c* layer);

// The layer's alternating note polarity (+1 or -1, negated by every played note).
float InstrumentGetNotePolarity(const Instrument_c* layer);

// Instrument_c::NextControllerStep: loads the layer's controller values of the next 64-sample
// sub-block of the current render chunk. A voice calls it each time its tick counter passes a
// multiple of 64 samples, which is never more often than the chunk has sub-blocks.
void InstrumentNextControllerStep(Instrument_c* layer);

// --- Module parameter files and copy/paste (ModuleManager_c). User-interface thread. ------------

// The plug-in's product string as it reports it to the host; false when there is none.
bool EngineGetProductString(Synth* engine, std::string& text);

// Instrument_c::SetEnabled: switching a layer off drops its queued events and frees its voices.
void InstrumentSetEnabled(Instrument_c* layer, bool enabled);

// Synth::StopInstrumentVoices (layer): ends every voice the layer holds.
void EngineStopInstrumentVoices(Synth* engine, int32_t layer);

// Synth::PropagateToFollowers (entry): linked host parameters take their leaders' values; -1 for
// every link.
void EnginePropagateToFollowers(Synth* engine, int32_t entry);

// Synth::OnInstrumentProgramLoaded (layer): the engine's reaction to new settings of a layer.
void EngineOnInstrumentProgramLoaded(Synth* engine, int32_t layer);

// Synth::RegisterModuleFolder (module name): makes sure the registry holds a default folder for
// the module's parameter files, so the first dialog opens there.
void EngineRegisterModuleFolder(Synth* engine, const char* moduleName);

// Synth::RefreshEditor: redraws every control of the editor when one is open.
void EngineRefreshEditor(Synth* engine);
