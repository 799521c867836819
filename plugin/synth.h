// The generic multi-timbral plug-in: `Synth` answers the host over VST 2.4, owns every service
// of the engine (settings modules, tuning, command queues, voice table, module table, patch bay,
// file dialog, engine lock, idle timer), renders the host's blocks by handing them to its layers,
// and routes MIDI to them. The product's engine derives from it and fills in the layers, voices
// and modules when it opens.
//
// Threads: the host's user-interface thread calls the constructor, open, close, suspend, resume,
// the identity queries and idle; the audio thread enters through processReplacing, process and
// processEvents only. Everything both touch is atomic; the audio side never blocks or allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/audio_patch_bay.h"
#include "framework/chunk_memory.h"
#include "framework/command_queue.h"
#include "framework/engine_services.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/file_path.h"
#include "framework/module_param_files.h"
#include "framework/module_row.h"
#include "framework/note.h"
#include "framework/periodic_timer.h"
#include "framework/preset_folder_list.h"
#include "framework/timed_lock.h"
#include "platform/vst/audioeffect.h"
#include "plugin/controller_assignments.h"
#include "plugin/editor_services.h"
#include "plugin/global_settings.h"
#include "plugin/host_kind.h"
#include "plugin/host_parameter_map.h"
#include "plugin/nrpn_decoder.h"
#include "plugin/output_routing.h"
#include "plugin/program_library.h"
#include "plugin/synth_config.h"
#include "plugin/tuning_table.h"
#include "plugin/voice_table.h"

class EPAS_c;
struct FxpChunkView_s;
class Instrument_c;
class ParaSet_c;
class Part_c;
class Tone_c;

// Iterator state of the module-table walks (NextModuleOfInstrument and its two variants): set
// firstCall before the first call and leave the rest to the walk.
struct ModuleIterator_s {
    bool firstCall = true;
    int32_t row = -1;
    int32_t place = 0;
};

class Synth : public AudioEffectX, public EngineServices {
    // The map reaches the instance's layers, settings and reactions.
    friend class HostParameterMap;
    // The library reaches the module table, the layers, the settings and the audio hold.
    friend class ProgramLibrary;
    friend class LayerWriteHold;

public:
    // Records per command queue (at most capacity - 1 pending).
    static constexpr int32_t kCommandQueueCapacity = 640;
    static constexpr int32_t kPatchBayEntries = 700;
    // Distinct input buses the layers prepare per render chunk.
    static constexpr int32_t kMaxInputBuses = 128;
    // Output channels the plug-in can offer (the routing's table).
    static constexpr int32_t kMaxOutputChannels = OutputRouting::kMaxOutputChannels;
    static constexpr int32_t kIdleTimerIntervalMs = 25;
    // The render restarts idle work when no drain started for this long.
    static constexpr uint32_t kIdleWatchdogMs = 1000;
    // Resume and bank loads wait for the audio thread in steps of this, at most kAudioWaitLimitMs.
    static constexpr int32_t kAudioWaitStepMs = 30;
    static constexpr int32_t kAudioWaitLimitMs = 5000;
    // Host text buffers (product and vendor strings).
    static constexpr int32_t kHostTextBytes = 320;
    // The vendor-specific mouse-wheel request.
    static constexpr VstInt32 kWheelIndex = FourCC('s', 't', 'C', 'A');
    static constexpr VstIntPtr kWheelValue = FourCC('W', 'h', 'e', 'e');
    // Bytes of the engine's bank buffer (the module manager saves into it).
    static constexpr int32_t kBankBufferBytes = kSaveBufferSize;

    explicit Synth(const SynthConfig& config);
    ~Synth() override;

    // ---- VST 2.4 (synth.cpp) ----------------------------------------------------------------------
    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 size) override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstPlugCategory getPlugCategory() override;
    VstInt32 canDo(char* text) override;
    VstInt32 getNumMidiInputChannels() override { return 16; }
    VstInt32 getNumMidiOutputChannels() override { return 16; }
    bool canParameterBeAutomated(VstInt32 index) override { return true; }
    bool keysRequired() override { return true; }
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    VstInt32 fxIdle() override;
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // ---- Life cycle (synth.cpp) -------------------------------------------------------------------
    // Frees what open allocated; close calls it.
    virtual void ReleaseResources();
    // The per-open arrays exist (program slots, link table, host map, layers, effect units when
    // configured, output table).
    virtual bool IsAllocated() const;
    // can-process = events not blocked, sample rate valid, outputs probed, every layer and effect
    // unit present.
    virtual void UpdateCanProcess();
    virtual void DetectHost();
    virtual void PrepareResume() {}
    // Idle timer tick: drains the idle queue inside a host call.
    static void OnIdleTimer(void* user, uint32_t message, uintptr_t timerId, uint32_t time);
    // The digits of a version text as a four-digit number ("3.2.1" -> 3210); 0 without a
    // non-zero digit.
    static int32_t ComputeVendorVersion(const char* text);

    // ---- Audio (synth_audio.cpp) ------------------------------------------------------------------
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    // The accumulating callback: the same render without clearing the host's buffers first.
    virtual void process(float** inputs, float** outputs, VstInt32 frames);
    virtual void RenderBlock(float** outputTable, int32_t frames);
    // Sets the output and input configuration and applies it to the instance record the host
    // reads. User-interface thread.
    virtual void ConfigureOutputs(int32_t pairs, int32_t mono, int32_t inputs);
    // The configuration alone, from any thread; the record follows in ApplyIoConfiguration.
    void SetOutputConfiguration(int32_t pairs, int32_t mono, int32_t inputs);
    // User-interface side: writes a pending configuration into the instance record and, when the
    // audio thread changed it (the first block's pin probe), tells the host (ioChanged).
    void ApplyIoConfiguration();
    virtual void ProbeHostOutputs();
    virtual void RouteInstrumentOutput(int32_t layer);
    virtual void SetOutputBuffers(float** outputs);
    virtual void ClearOutputs(float** outputs, int32_t frames);
    virtual void SetInputBuffers(float** inputs, int32_t frames);
    // The engine re-attaches its external output bus to the new channel pointers.
    virtual void OnOutputBuffersChanged() {}
    virtual void InitConstantBlocks();
    virtual void ReadHostTimeInfo(VstInt32 requestFlags);
    virtual void UpdateTransport();
    // Samples per bar, samples into the bar and the time signature from the host's time info;
    // true while the host's transport plays.
    virtual bool GetBarTiming(int32_t* samplesPerBar, int32_t* samplesIntoBar, int32_t* numerator,
                              int32_t* denominator);
    virtual void OnTempoChanged(double reciprocalTempo);
    // Called after every sample-rate and tempo change; the engine follows it.
    virtual void OnTimebaseChanged() {}
    virtual void OnTransportStart() {}
    virtual void OnTransportStop() {}
    virtual int32_t GetMaxBlockSize() const { return maxBlockSize.load(std::memory_order_relaxed); }

    // The host tempo shared by every instance in the process (120 until a host reports one);
    // every construction sets it back to 120.
    static double GetTempo();
    static double GetTempoReciprocal();
    static void ResetProcessTempo();

    // The audio side's presence, for resume and bank loads: EnterAudio marks the audio thread
    // inside and answers false (already left again) while events are blocked; LeaveAudio ends it.
    bool EnterAudio();
    void LeaveAudio();
    // Called on the audio thread once EnterAudio has counted it inside, before it looks whether
    // events are blocked: a subclass can watch (or hold) the audio thread at that point.
    virtual void OnAudioCountedIn() {}
    // Whether the calling thread is inside a render (controller writes come from there): such a
    // thread never waits on a lock.
    static bool IsRenderingThread();
    static void SetRenderingThread(bool rendering);
    // Blocks new events and processing and waits until the audio thread has left (at most
    // kAudioWaitLimitMs); false when it gave up waiting. Undo with UnblockEvents.
    bool BlockEventsAndWaitForAudio();
    void UnblockEvents();

    // ---- MIDI dispatch and note routing (synth_midi.cpp) ------------------------------------------
    VstInt32 processEvents(VstEvents* events) override;
    virtual void DispatchMidiEvent(int32_t offset, const uint8_t bytes[4]);
    virtual bool InstrumentListensOnChannel(int32_t channel, int32_t layer);
    virtual bool AcceptsNote(int32_t layer, const NoteC_c& note);
    virtual int32_t NoteOn(int32_t layer, NoteC_c noteToPlay, NoteC_c notePlayed);
    virtual void StartVoice(int32_t layer, int32_t voice, bool stolen, NoteC_c notePlayed);
    virtual void NoteOff(int32_t layer, NoteC_c note);
    virtual float GetNoteCrossfade(int32_t layer, const NoteC_c& note);
    virtual float ComputeZoneCrossfade(int32_t layer, const NoteC_c& note, int32_t keyLow, int32_t keyHigh,
                                       int32_t velocityLow, int32_t velocityHigh);
    virtual int32_t FindLowerKeyNeighbour(int32_t layer, int32_t bound);
    virtual int32_t FindUpperKeyNeighbour(int32_t layer, int32_t bound);
    virtual int32_t FindLowerVelocityNeighbour(int32_t layer, int32_t bound);
    virtual int32_t FindUpperVelocityNeighbour(int32_t layer, int32_t bound);
    virtual void FreeVoice(int32_t voice);
    void StopInstrumentVoices(int32_t layer) override;
    virtual void ReleaseInstrumentNotes(int32_t layer);
    virtual void AllNotesOff();
    virtual void ResetAllInstruments();
    virtual void OnMidiSystemMessage(const uint8_t bytes[4]);
    virtual int32_t GetSolo(int32_t unit, bool effectUnit);
    virtual int32_t GetMute(int32_t unit, bool effectUnit);
    virtual void SetSolo(int32_t unit, bool effectUnit, int32_t value);
    virtual void SetMute(int32_t unit, bool effectUnit, int32_t value);
    virtual int32_t GetEffectSolo(int32_t unit) { return 0; }
    virtual int32_t GetEffectMute(int32_t unit) { return 0; }
    virtual void SetEffectSolo(int32_t unit, int32_t value) {}
    virtual void SetEffectMute(int32_t unit, int32_t value) {}
    virtual void ApplySoloMute(int32_t unit, bool soloChange, int32_t first, int32_t last, bool effectUnit);
    virtual bool QueueGuiNote(int32_t layer, NoteC_c& note, bool zoneCheck);
    virtual float FindArpSyncOffset(int32_t askingLayer, float noteValue);
    virtual void RefreshVoiceCountDisplay(int32_t layer);
    // A layer's arpeggiator moved to another step; the editor's step display of its sequencer
    // position (clamped to 0..kStepDisplayCount - 1) follows it.
    virtual void RefreshStepDisplay(int32_t sequencer);
    virtual bool IsInstrumentBlocked(int32_t layer) { return false; }

    // ---- Commands and idle work (synth_commands.cpp) -----------------------------------------------
    // Pushes a cleared record with the fields on the audio (toAudio) or idle queue; a 'Y' is
    // dropped until the first block has been rendered. False when nothing was queued.
    bool PostCommand(bool toAudio, char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode);
    bool PostIdleCommand(char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode) override;
    bool PostAudioCommand(char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode);
    // Queues an error message box ('P') with a copy of the text; the copy is freed by the executor,
    // or here when the queue refuses it. The caption must outlive the queue (a literal).
    bool PostErrorMessage(const char* caption, const char* text);
    virtual void DrainIdleQueue();
    // Runs every pending audio command; audio thread, inside the render.
    void DrainAudioQueue();
    virtual void ExecuteIdleCommand(const Command_s& command);
    virtual void ExecuteAudioCommand(const Command_s& command);
    virtual bool HandleCommand(char code, int32_t a, int32_t b, void* data);
    virtual bool HandleEditorKey(uint8_t virtualKey);
    virtual void SelectEditInstrument(int32_t layer);
    virtual int32_t GetEditInstrument() const { return editLayer.load(std::memory_order_relaxed); }
    // The editor's preview pads; the engine plays the notes.
    virtual void PlayPreviewNote(int32_t id, Note_c note) {}
    virtual void ShowErrorMessage(const char* caption, const char* text);  // over the open editor
    // After a layer's parameter set was replaced or reset; the engine forces its own values.
    void OnInstrumentProgramLoaded(int32_t layer) override {}
    // Makes sure the registry names a default folder for a module's parameter files (below the
    // data path), so the first dialog opens there; nothing while the data path is empty.
    void RegisterModuleFolder(const char* moduleName) override;

    // ---- Module table (module_table.cpp) ----------------------------------------------------------
    virtual void RegisterModuleArray(int32_t* rowOut, Part_c* first, intptr_t stride, int32_t order, int32_t count,
                                     ModuleKind_e kind);
    virtual void RegisterModuleRow(int32_t* rowOut, Part_c* first, int32_t order, int32_t count, ModuleKind_e kind);
    virtual bool SetModuleInRow(int32_t row, int32_t place, Part_c* object);
    virtual void AddModule(int32_t* row, int32_t place, Part_c* object, int32_t order, int32_t count,
                           ModuleKind_e kind);
    virtual void InitModuleRow(int32_t row);
    virtual int32_t FindModuleRow(const Part_c* object) const;
    virtual bool NextModuleOfInstrument(ModuleIterator_s& iterator, int32_t layer, Part_c** object, int32_t row,
                                        int32_t* place);
    virtual bool NextModuleForEntry(ModuleIterator_s& iterator, int32_t layer, int32_t entry, Part_c** object,
                                    int32_t* row, int32_t* place);
    virtual bool NextModuleForObject(ModuleIterator_s& iterator, int32_t layer, const Part_c* target,
                                     Part_c** object, int32_t* row, int32_t* place);
    virtual ModuleKind_e GetModuleKind(const ParaSet_c* set) const;
    // The kind of the row that holds the module's set, found through the row the module heads.
    ModuleKind_e GetModuleKindOf(const Part_c* module) const;
    virtual void AssignInputBus(int32_t row, InBuffer2_c* bus, bool second, int32_t place);
    virtual void AddPatchConnection(const char* name, int32_t row, InBuffer2_c* busA, InBuffer2_c* busB,
                                    Part_c* conditionModule, int32_t conditionParameter, int32_t conditionValue);
    virtual void NotifyPatchBay(int32_t set);
    void NotifyPatchBayPart(Part_c* object, int32_t set) override;
    virtual void ResetAllModules();
    // A row of the table; null outside the registered rows.
    const ModuleRow_s* GetModuleRow(int32_t row) const;
    int32_t GetModuleRowCount() const { return moduleRowCount; }
    int32_t GetInputBusCount() const { return inputBusCount; }
    InBuffer2_c* GetInputBus(int32_t index) const;
    // The registered buses, split once at registration: voice buses restart per voice, the others
    // once per layer block (the layers' render loop walks these instead of testing every bus).
    std::span<InBuffer2_c* const> GetVoiceInputBuses() const
    {
        return {voiceInputBuses.data(), static_cast<size_t>(voiceInputBusCount)};
    }
    std::span<InBuffer2_c* const> GetSharedInputBuses() const
    {
        return {sharedInputBuses.data(), static_cast<size_t>(sharedInputBusCount)};
    }

    // ---- What the module framework asks of the engine (engine_services.cpp) -----------------------
    const ModuleRow_s* GetModuleRowOf(const Part_c* part) override;
    int32_t GetLayerCount() override;
    float GetTuningFrequency(const NoteFreqTable_c* table, float note) override;
    int32_t GetTuningNotesPerOctave(const NoteFreqTable_c* table) override;
    Instrument_c* GetLayerObject(int32_t layer) override;
    float GetVelocityCurve() override;
    float GetPitchBendUp(int32_t layer) override;
    float GetPitchBendDown(int32_t layer) override;
    float GetSemitonesPerStep() override;
    float GetChannelPressure(const Instrument_c* layer) override;
    float GetNotePolarity(const Instrument_c* layer) override;
    void NextControllerStep(Instrument_c* layer) override;
    bool GetBarPosition(Instrument_c* layer, int32_t* barLength, int32_t* positionInBar, int32_t* numerator,
                        int32_t* denominator) override;
    bool GetProductText(std::string& text) override;
    bool BeginLayerLoad(int32_t layer) override;
    void EndLayerLoad(int32_t layer) override;
    void PropagateToFollowers(int32_t entry) override;
    void RefreshEditor() override;

    // ==== Host parameters (host_parameter_map.h: HostParameterMap) =================================
    // A host index names map entry (index mod stride) of host layer (index / stride, at most the
    // last layer). Entries below the real count are the host's; the rest of the map is hidden.
    static constexpr int32_t kSelectorCount = HostParameterMap::kSelectorCount;
    static constexpr int32_t kMaxFollowers = HostParameterMap::kMaxFollowers;
    static constexpr int32_t kMaxDisplayLinks = HostParameterMap::kMaxDisplayLinks;
    static constexpr int32_t kParameterNameChars = HostParameterMap::kParameterNameChars;
    static constexpr int32_t kParameterDisplayChars = HostParameterMap::kParameterDisplayChars;

    float getParameter(VstInt32 index) override { return ReadParameterValue(index, true); }
    void setParameter(VstInt32 index, float value) override { parameterMap.WriteFromHost(index, value); }
    // The editor's write path: takes a map entry, not a host index.
    void setParameterAutomated(VstInt32 entry, float value) override { parameterMap.WriteFromEditor(entry, value); }
    void getParameterName(VstInt32 index, char* text) override { parameterMap.CopyName(index, text); }
    void getParameterLabel(VstInt32 index, char* label) override { parameterMap.CopyLabel(index, label); }
    void getParameterDisplay(VstInt32 index, char* text) override { parameterMap.CopyDisplay(index, text); }
    bool beginEdit(VstInt32 index) override { return parameterMap.BeginEdit(index); }
    bool endEdit(VstInt32 index) override { return parameterMap.EndEdit(index); }

    // Resolves a map entry to its module, parameter number (selector page added) and layer; false
    // when it names nothing.
    virtual bool LookUpHostParameter(int32_t entry, Part_c** module, int32_t* parameter, int32_t* layer)
    {
        return parameterMap.LookUpHostParameter(entry, module, parameter, layer);
    }
    // Resolves a host index as the host's calls see it: an entry that follows the edit layer acts
    // on the layer of the index's block instead (the last layer for the blocks beyond it).
    bool ResolveHostIndex(int32_t index, Part_c** module, int32_t* parameter, int32_t* layer)
    {
        return parameterMap.ResolveHostIndex(index, module, parameter, layer);
    }
    virtual float ReadParameterValue(int32_t index, bool forHost)
    {
        return parameterMap.ReadParameterValue(index, forHost);
    }
    // The editor's view: follow entries read the edit layer.
    float GetParameterNormalized(int32_t entry) { return ReadParameterValue(entry, false); }
    virtual void ApplyHostParameter(int32_t index, float value) { parameterMap.ApplyHostParameter(index, value); }
    virtual void SetModuleParameter(int32_t entry, Part_c* module, int32_t layer, int32_t parameter, float value,
                                    bool updateNow)
    {
        parameterMap.SetModuleParameter(entry, module, layer, parameter, value, updateNow);
    }
    // Controller assignments: the write, the entry's callback, then every follower.
    virtual void SetParameterWithFollowers(int32_t entry, Part_c* module, int32_t layer, int32_t parameter,
                                           float value)
    {
        parameterMap.SetParameterWithFollowers(entry, module, layer, parameter, value);
    }
    void PropagateToFollowers(int32_t index, float value) { parameterMap.PropagateToFollowers(index, value); }
    void AddParameterFollower(int32_t leader, int32_t follower, bool bothWays)
    {
        parameterMap.AddParameterFollower(leader, follower, bothWays);
    }
    // The display text of a map entry at the edit layer (the editor's view), or with forHost of a
    // host index at the layer its value is read from; false (text untouched) before open.
    bool GetParameterDisplayText(int32_t index, std::string& text, bool forHost = false)
    {
        return parameterMap.GetParameterDisplayText(index, text, forHost);
    }
    int32_t GetParameterIntValue(int32_t entry) { return parameterMap.GetParameterIntValue(entry); }
    void SetParameterIntValue(int32_t entry, int32_t value) { parameterMap.SetParameterIntValue(entry, value); }
    void StepParameter(int32_t entry, bool up) { parameterMap.StepParameter(entry, up); }
    int32_t GetParameterGroup(int32_t entry) const { return parameterMap.GetParameterGroup(entry); }
    bool IsParameterNotAutomatable(int32_t entry) const { return parameterMap.IsParameterNotAutomatable(entry); }

    // Editor queries on the resolved parameter (null, 0 or the default when it names nothing).
    Parameter_c* GetParameterObject(int32_t entry) { return parameterMap.GetParameterObject(entry); }
    float GetParameterDefaultNormalized(int32_t entry) { return parameterMap.GetParameterDefaultNormalized(entry); }
    int32_t GetParameterMin(int32_t entry) { return parameterMap.GetParameterMin(entry); }
    int32_t GetParameterMax(int32_t entry) { return parameterMap.GetParameterMax(entry); }
    int32_t GetParameterType(int32_t entry) { return parameterMap.GetParameterType(entry); }
    // Decimals of a number, characters of one list entry.
    int32_t GetParameterEntryWidth(int32_t entry) { return parameterMap.GetParameterEntryWidth(entry); }
    float GetParameterStep(int32_t entry, bool up) { return parameterMap.GetParameterStep(entry, up); }
    std::string GetParameterText(int32_t entry) { return parameterMap.GetParameterText(entry); }
    FilePath_c GetParameterPath(int32_t entry) { return parameterMap.GetParameterPath(entry); }
    // Text and path writes of the editor: the module's setter, then the reactions and refreshes.
    void SetParameterText(int32_t entry, const std::string& text) { parameterMap.SetParameterText(entry, text); }
    void SetParameterPath(int32_t entry, const FilePath_c& path) { parameterMap.SetParameterPath(entry, path); }
    void FinishParameterChange(int32_t entry, int32_t second, Part_c* module, int32_t parameter, int32_t layer)
    {
        parameterMap.FinishParameterChange(entry, second, module, parameter, layer);
    }
    // Display links: a written parameter's name, value and unit shown in a layer's "Global Display".
    void AddDisplayLink(int32_t target, int32_t firstLayer, int32_t endLayer, int32_t allLayers, int32_t format)
    {
        parameterMap.AddDisplayLink(target, firstLayer, endLayer, allLayers, format);
    }
    void UpdateDisplayLinks(int32_t entry) { parameterMap.UpdateDisplayLinks(entry); }

    // Tables the engine fills at open.
    void SetSelector(int32_t selector, int32_t entry, int32_t step) { parameterMap.SetSelector(selector, entry, step); }
    void SetActivityEntry(int32_t entry) { parameterMap.SetActivityEntry(entry); }
    int32_t GetActivityEntry() const { return parameterMap.GetActivityEntry(); }
    // The step display of a sequencer position within a layer (positions outside are ignored).
    static constexpr int32_t kStepDisplayCount = 4;
    void SetStepDisplayEntry(int32_t sequencer, int32_t entry);
    void SetLearnExcludedEntries(int32_t first, int32_t second) { parameterMap.SetLearnExcludedEntries(first, second); }
    void ClearParameterLinks() { parameterMap.ClearParameterLinks(); }
    void AddParameterLink(int32_t from, int32_t to) { parameterMap.AddParameterLink(from, to); }
    void LinkParameterPair(int32_t a, int32_t b) { parameterMap.LinkParameterPair(a, b); }
    void LinkParameterTriple(int32_t a, int32_t b, int32_t c) { parameterMap.LinkParameterTriple(a, b, c); }
    void LinkParameterList(const int32_t* entries) { parameterMap.LinkParameterList(entries); }
    int32_t GetParameterLink(int32_t entry, int32_t cell) const { return parameterMap.GetParameterLink(entry, cell); }

    // Editor refresh: the entry and everything linked to it.
    virtual void RefreshEditorParameter(int32_t entry, bool updateNow)
    {
        parameterMap.RefreshEditorParameter(entry, updateNow);
    }
    void RefreshModuleParameters(Part_c* module, int32_t parameter, int32_t layer, bool updateNow)
    {
        parameterMap.RefreshModuleParameters(module, parameter, layer, updateNow);
    }
    // Asks the host to re-read names and values once a library has been loaded.
    virtual void RequestHostDisplayUpdate();
    // Draws new values for the listed host indices of one layer, then re-initialises it.
    virtual void RandomizeParameters(int32_t layer, const int32_t* list)
    {
        parameterMap.RandomizeParameters(layer, list);
    }

    // The reactions to written settings (setting_reactions.cpp; the engine adds its own), the
    // editor's per-entry redraw and whether an editor listens.
    virtual void OnParameterChanged(int32_t layer, Part_c* module, int32_t parameter);
    // A reaction of OnParameterChanged that reads or writes a file, shows a message or allocates
    // never runs on the audio thread: there the write's reactions run again at the next idle drain,
    // under the layer's lock (a pending one is not queued twice). True when they were left there;
    // false off the audio thread, where the caller reacts at once.
    bool LeaveReactionToIdleSide(int32_t layer, Part_c* module, int32_t parameter);
    virtual void OnEffectParameterChanged(int32_t unit, Part_c* module, int32_t parameter) {}
    virtual void NotifyEditorParameter(int32_t entry, bool updateNow);
    virtual bool HasEditor() const { return GetSynthEditor() != nullptr; }

    // ==== The editor (engine_services.cpp) ============================================================
    // The product's editor: the plug-in base hands it to the host and deletes it last; the shell
    // calls it through its interface. Null detaches it (the caller then owns it).
    void SetSynthEditor(EditorServices* editor);
    EditorServices* GetSynthEditor() const { return synthEditor.load(std::memory_order_acquire); }
    // Ends every mouse drag of the editor.
    void CancelEditorMouseTracking();
    // The host index the editor's write of a map entry reaches (entry + stride x layer, the edit
    // layer for entries that follow it): its begin and end of an edit name the same index.
    int32_t GetHostIndexOfEntry(int32_t entry);
    // Every parameter of a layer changed (program load, randomiser): notifies modules and reactions.
    virtual void InitInstrument(int32_t layer);

    // ==== Programs, banks and chunks (program_library.h: ProgramLibrary) ==============================
    // Outside input (host chunks, preset files) is checked whole before anything is changed: a
    // refused chunk leaves every layer as it was and names what was wrong.
    VstInt32 getChunk(void** data, bool isPreset) override { return programLibrary.getChunk(data, isPreset); }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override
    {
        return programLibrary.setChunk(data, byteSize, isPreset);
    }
    // -1 without data, 0 for a missing slot or a refused chunk, else the bytes applied.
    virtual int32_t SetInstrumentProgramChunk(int32_t slot, const void* data, int32_t size)
    {
        return programLibrary.SetInstrumentProgramChunk(slot, data, size);
    }
    // -1 for a bad slot, -2 without an out pointer; else the built chunk's size (0: none).
    virtual int32_t GetInstrumentProgramChunk(int32_t slot, void** out)
    {
        return programLibrary.GetInstrumentProgramChunk(slot, out);
    }
    void StoreInstrumentProgram(int32_t slot) { programLibrary.StoreInstrumentProgram(slot); }
    void LoadInstrumentProgram(int32_t slot) { programLibrary.LoadInstrumentProgram(slot); }
    // Applies the layer's own values as its program, as a loaded program is applied (a bank that
    // brings no program for the layer).
    void ReapplyInstrumentProgram(int32_t slot) { programLibrary.ReapplyInstrumentProgram(slot); }
    // 0 when the bank could not be written (missing set, over the buffer).
    int32_t WriteBankChunk(void** out) { return programLibrary.WriteBankChunk(out); }
    // Checks a bank chunk whole, then reads its blocks into the modules (no reset first) and
    // completes it: edit layer, program numbers, solo count. The size when it was read, 0 when it
    // was refused (lastChunkProblem says why; the caller tells the user). With
    // skipControllersAndTuning the controller assignments and the tuning stay as they are.
    virtual int32_t ReadBankChunk(const void* data, int32_t size, bool skipControllersAndTuning)
    {
        return programLibrary.ReadBankChunk(data, size, skipControllersAndTuning);
    }
    // The checks applied before a chunk is used; the problem names the block.
    bool CheckProgramChunk(const uint8_t* data, int32_t size, std::string* problem)
    {
        return programLibrary.CheckProgramChunk(data, size, problem);
    }
    bool CheckBankChunk(const uint8_t* data, int32_t size, std::string* problem)
    {
        return programLibrary.CheckBankChunk(data, size, problem);
    }
    // Blocks new events and waits for the audio thread unless events are blocked already (said in
    // alreadyBlocked); false, with the problem noted and events running again, when it stayed busy.
    bool HoldEventsForLoad(bool& alreadyBlocked) { return programLibrary.HoldEventsForLoad(alreadyBlocked); }
    // Holds the parameter locks of a load's layers (program_library.h).
    using LayerWriteHold = ::LayerWriteHold;
    virtual bool AcceptUnknownChunkTag(int32_t tag, int32_t order) { return false; }
    virtual int32_t TranslateChunkTag(int32_t tag) { return tag; }
    virtual bool CanStoreInstrumentProgram(int32_t slot) { return true; }
    virtual void OnInstrumentProgramsLoaded(int32_t first, int32_t end)
    {
        programLibrary.OnInstrumentProgramsLoaded(first, end);
    }
    // Layer i gets program number i, layer 0 is marked edited; then the program-loaded hooks.
    virtual void InitInstrumentSlots(int32_t first, int32_t end) { programLibrary.InitInstrumentSlots(first, end); }
    // True while a bank is being applied (the engine's per-layer hook must not force values over it).
    bool IsLoadingBank() const { return programLibrary.IsLoadingBank(); }
    uint32_t GetLastSetChunkTime() const { return programLibrary.GetLastSetChunkTime(); }
    int32_t GetSoloCount() const { return programLibrary.GetSoloCount(); }
    // The last chunk problem shown to the user (for tests and logs).
    const std::string& GetLastChunkProblem() const { return programLibrary.GetLastChunkProblem(); }
    ProgramLibrary& GetProgramLibrary() { return programLibrary; }

    // ==== Preset files (program_library.h: ProgramLibrary) ============================================
    // Writes the layer's program to the path (temporary file, then renamed over it); false, with a
    // message naming the file, when it could not be saved.
    virtual bool WriteFxpFile(int32_t layer, const FilePath_c& path)
    {
        return programLibrary.WriteFxpFile(layer, path);
    }
    // Applies a preset file to the layer: the bytes applied, 0 when the file was refused (the
    // layer stays as it was and the user is told which file and why).
    virtual int32_t ReadFxpFile(int32_t layer, const FilePath_c& path)
    {
        return programLibrary.ReadFxpFile(layer, path);
    }
    bool IsAcceptedFxpId(int32_t id) const { return programLibrary.IsAcceptedFxpId(id); }
    // The chunk of a preset file of this instrument (view points into image); false with the
    // problem for a file that cannot be read, is damaged or belongs to another instrument.
    bool ReadFxpChunk(const FilePath_c& path, std::vector<uint8_t>& image, FxpChunkView_s& view,
                      std::string& problem) { return programLibrary.ReadFxpChunk(path, image, view, problem); }
    // Whether the file holds a chunk a layer or the bank reader would take.
    bool IsReadableFxpFile(const FilePath_c& path) { return programLibrary.IsReadableFxpFile(path); }

    // ==== Reactions to global settings (setting_reactions.cpp) ========================================
    // The global tuning offset in octaves ("Glo Tune" against 440 Hz); voices add it to their pitch.
    float GetGlobalTuningOffset() const { return globalTuningOffset.load(std::memory_order_relaxed); }
    // A path as the load-error message shows it: longer than 48 characters, its first 16, "..."
    // and its last 29.
    static std::string ShortenPathForMessage(const std::string& path);

    // ==== Preset folders, libraries and program selection (program_library.h: ProgramLibrary) =========
    FilePath_c GetDataPath() { return programLibrary.GetDataPath(); }
    // A relative folder below the data path (empty while there is none); an absolute one as it is.
    FilePath_c ResolveDataFolder(const FilePath_c& folder) { return programLibrary.ResolveDataFolder(folder); }
    void SetDefaultPresetPath(const FilePath_c& path) { programLibrary.SetDefaultPresetPath(path); }
    // The preset remembered for the process (shared by every instance): with keep set and a
    // remembered path, that path; otherwise the given one becomes it.
    FilePath_c RememberPresetPath(const FilePath_c& path, bool keep)
    {
        return programLibrary.RememberPresetPath(path, keep);
    }
    // A library's first preset through RememberPresetPath; nothing at all for an empty list.
    FilePath_c RememberFirstEntry(const PresetFolderList_c* list, bool keep)
    {
        return programLibrary.RememberFirstEntry(list, keep);
    }
    // A stored preset path moved into the current library: library \ bank folder \ file name.
    // A path whose names could climb out of the library becomes empty.
    void RelocateToLibrary(FilePath_c& path) { programLibrary.RelocateToLibrary(path); }
    void SetMultiLoadPath(const FilePath_c& path) { programLibrary.SetMultiLoadPath(path); }
    void SetPresetLoadPath(int32_t layer, const FilePath_c& path) { programLibrary.SetPresetLoadPath(layer, path); }
    FilePath_c GetMultiLoadPath() { return programLibrary.GetMultiLoadPath(); }
    FilePath_c GetPresetLoadPath(int32_t layer) { return programLibrary.GetPresetLoadPath(layer); }
    // "Default Library Path", after the system settings were read from the registry once.
    FilePath_c GetDefaultLibraryPath() { return programLibrary.GetDefaultLibraryPath(); }
    // Marks the default library loaded; the engine opens its default folder.
    virtual void LoadDefaultLibrary() { programLibrary.LoadDefaultLibrary(); }
    virtual void OpenLibraryFolder(const FilePath_c& folder, bool keep)
    {
        programLibrary.OpenLibraryFolder(folder, keep);
    }
    virtual void LoadMultiLibrary(const FilePath_c& folder, bool keep)
    {
        programLibrary.LoadMultiLibrary(folder, keep);
    }
    virtual void LoadInstrumentLibraries(const FilePath_c& folder, bool keep)
    {
        programLibrary.LoadInstrumentLibraries(folder, keep);
    }
    virtual int32_t LoadMultiPreset(const FilePath_c& path) { return programLibrary.LoadMultiPreset(path); }
    // The first kit file (of at most kKitSearchLimit entries) of a folder, relative folders taken
    // below the data path; remembered as the preset and handed to LoadKitFile. The default library
    // counts as loaded afterwards.
    virtual void FindAndLoadKitFile(const FilePath_c& folder) { programLibrary.FindAndLoadKitFile(folder); }
    // Kit files are not loaded by this product.
    virtual void LoadKitFile(const FilePath_c& path) {}
    static constexpr int32_t kKitSearchLimit = ProgramLibrary::kKitSearchLimit;
    // Selections load a preset of the lists; a preset that is refused changes nothing: the program
    // and bank numbers keep naming the preset that is loaded, and the lists and paths stay.
    virtual void SelectProgram(int32_t layer, int32_t program) { programLibrary.SelectProgram(layer, program); }
    virtual void SelectBank(int32_t layer, int32_t bank, bool loadFirst)
    {
        programLibrary.SelectBank(layer, bank, loadFirst);
    }
    virtual void SelectMultiProgram(int32_t program) { programLibrary.SelectMultiProgram(program); }
    virtual void SelectMultiBank(int32_t bank) { programLibrary.SelectMultiBank(bank); }
    // Writes the layer's "Preset Load Path" and lets its reaction load the file; a refused file
    // leaves the previous path in place. True when the preset was taken.
    bool LoadPresetOfLayerPath(int32_t layer, const FilePath_c& path)
    {
        return programLibrary.LoadPresetOfLayerPath(layer, path);
    }
    void StepProgram(int32_t layer, bool up) { programLibrary.StepProgram(layer, up); }
    void StepMultiProgram(bool up) { programLibrary.StepMultiProgram(up); }
    void SyncPresetListsToPath(int32_t layer, const FilePath_c& path)
    {
        programLibrary.SyncPresetListsToPath(layer, path);
    }
    void SyncMultiListsToPath(const FilePath_c& path) { programLibrary.SyncMultiListsToPath(path); }
    void BeginBankBrowse(int32_t layer) { programLibrary.BeginBankBrowse(layer); }
    void CancelBankBrowse() { programLibrary.CancelBankBrowse(); }
    void RevertBankBrowse(int32_t layer) { programLibrary.RevertBankBrowse(layer); }
    bool IsDefaultLibraryLoaded() const { return programLibrary.IsDefaultLibraryLoaded(); }
    int32_t GetCurrentBankNumber() const { return programLibrary.GetCurrentBankNumber(); }

    // ==== Program numbers and the host's program interface (program_library.h: ProgramLibrary) =======
    void setProgram(VstInt32 program) override { programLibrary.setProgram(program); }
    void getProgramName(char* name) override { programLibrary.getProgramName(name); }
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override
    {
        return programLibrary.getProgramNameIndexed(category, index, text);
    }
    void setProgramName(char* name) override { programLibrary.setProgramName(name); }
    // The current list's name of a program (at most kProgramNameChars and a terminator; "unknown"
    // past the list), without opening the default library as the host's questions do.
    void CopyProgramName(int32_t index, char* text) const { programLibrary.CopyProgramName(index, text); }
    virtual void ChangeProgramFromHost(int32_t program) { programLibrary.ChangeProgramFromHost(program); }
    void SetProgramNameText(int32_t layer, const char* text) { programLibrary.SetProgramNameText(layer, text); }
    int32_t GetCurrentProgramNumber(bool multi) { return programLibrary.GetCurrentProgramNumber(multi); }
    int32_t SetCurrentProgramNumber(int32_t number, bool multi)
    {
        return programLibrary.SetCurrentProgramNumber(number, multi);
    }
    int32_t GetInstrumentProgram(int32_t layer) { return programLibrary.GetInstrumentProgram(layer); }
    // Host program changes this soon after a setChunk (or, for one host, after open) are dropped.
    static constexpr uint32_t kProgramChangeGuardMs = ProgramLibrary::kProgramChangeGuardMs;
    static constexpr uint32_t kFruityOpenGuardMs = ProgramLibrary::kFruityOpenGuardMs;
    static constexpr int32_t kProgramNameChars = ProgramLibrary::kProgramNameChars;

    // ==== Controller assignments (synth_controllers.cpp) ==============================================
    // Layer 0's controllers (1..31 and 33..122), audio thread: an NRPN value steps programs or
    // banks; any other controller is learned while learning is armed, then drives its assignments.
    virtual void OnMidiController(const uint8_t message[3]);
    virtual void ApplyController(int32_t channel, int32_t controller, int32_t value);
    bool ResolveHostParameter(int32_t entry, Part_c** module, int32_t* parameter, int32_t* layer);
    // Controller feedback: the assignments of one target (or all) sent to the host as controllers.
    void SendControllerFeedback(int32_t instrument, int32_t parameter);
    void SendAllControllerFeedback();
    virtual void SendMidiToHost(int32_t channel, int32_t controller, int32_t value);
    // The editor's click on the control of a map entry: while learning (or clearing) it is the
    // target, in the entry's own layer or, for an entry that follows the edit layer, the edit layer.
    void OnControlClicked(int32_t entry);
    ECS2_c& GetControllerAssignments() { return controllerAssignments; }
    // The NRPN decoder of a channel (clamped into 0..15).
    NrpnState_s& GetNrpnState(int32_t channel) { return nrpnStates[static_cast<size_t>(channel & 15)]; }
    // The controller value is the normalised value of the assignment's own layer.
    float ReadAssignedValue(int32_t instrument, int32_t entry);
    // The same for an entry already resolved (module, parameter and layer of its host lookup).
    float ReadAssignedValue(int32_t instrument, int32_t entry, Part_c* module, int32_t parameter, int32_t layer);

    // ---- Queries ----------------------------------------------------------------------------------
    HostKind_e GetHostKind() const { return hostKind.load(std::memory_order_relaxed); }
    int32_t GetNoteChannel(const NoteC_c& note) const { return note.channel; }
    // The layer object at the index (negative: 0, above the last: the last); null before open.
    Instrument_c* GetInstrument(int32_t index) const;
    Tone_c* GetVoice(int32_t index) const;
    int32_t GetInstrumentCount() const { return instrumentCount; }
    int32_t GetVoiceCount() const { return voiceCount; }
    int32_t GetInstrumentSlotCount() const { return instrumentSlotCount; }
    bool IsOpen() const { return opened.load(std::memory_order_acquire); }
    bool IsResumed() const { return resumed.load(std::memory_order_acquire); }
    bool CanProcess() const { return canProcess.load(std::memory_order_acquire); }
    bool AreEventsBlocked() const { return eventsBlocked.load(std::memory_order_seq_cst); }
    bool AreOutputsProbed() const { return outputsProbed.load(std::memory_order_acquire); }
    bool IsSampleRateValid() const { return sampleRateValid.load(std::memory_order_acquire); }
    bool HasIdleSource() const { return idleSourcePresent.load(std::memory_order_acquire); }
    bool IsIdleTimerRunning() const { return idleTimer.IsRunning(); }
    float GetEngineSampleRate() const { return engineSampleRate.load(std::memory_order_relaxed); }
    int32_t GetSampleCounter() const { return sampleCounter.load(std::memory_order_acquire); }
    uint32_t GetLastIdleTime() const { return lastIdleTime.load(std::memory_order_acquire); }
    int32_t GetHostCallCount() const { return hostCallCounter.load(std::memory_order_acquire); }
    int32_t GetConstructionCount() const { return constructionCounter.load(std::memory_order_acquire); }
    int32_t GetStereoPairs() const { return outputRouting.GetStereoPairs(); }
    int32_t GetMonoOutputs() const { return outputRouting.GetMonoOutputs(); }
    int32_t GetOutputChannelCount() const { return outputRouting.GetOutputChannelCount(); }
    int32_t GetInputCount() const { return outputRouting.GetInputCount(); }
    // Output buffers written every block: the configured channels, and every buffer the host still
    // passes because it has not yet taken a smaller count.
    int32_t GetWrittenOutputCount() const { return outputRouting.GetWrittenOutputCount(); }
    float* const* GetOutputChannelTable() const { return outputRouting.GetOutputChannelTable(); }
    // The audio input the layers and the audio-input generator read this block (left, right).
    const float* GetInputChannel(int32_t index) const { return outputRouting.GetInputChannel(index); }
    const float* const* GetInputChannelTable() const { return outputRouting.GetInputChannelTable(); }
    const VstTimeInfo& GetTimeInfo() const { return timeInfo; }
    const std::string& GetHostProductText() const { return hostProduct; }
    const std::string& GetHostVendorText() const { return hostVendor; }
    const char* GetProductName() const { return productName; }
    const char* GetAcceptedIds() const { return acceptedIds; }
    const std::string& GetFolderName() const { return folderName; }

    SysGlo_c& GetSysGlo() { return sysGlo; }
    SynGlo_c& GetSynGlo() { return synGlo; }
    SynGloIns_c& GetSynGloIns() { return synGloIns; }
    NoteFreqTable_c& GetTuning() { return noteFreqTable; }
    PolyNoteTable_c& GetPolyNoteTable() { return polyNoteTable; }
    CmdBuffer_c& GetAudioQueue() { return audioQueue; }
    CmdBuffer_c& GetIdleQueue() { return idleQueue; }
    AudioPatchBay_c& GetPatchBay() { return patchBay; }
    ModuleManager_c& GetModuleManager() { return moduleManager; }
    Lock_c& GetEngineLock() { return engineLock; }
    PresetFolderList_c* GetProgramList(int32_t layer) const { return programLibrary.GetProgramList(layer); }
    PresetFolderList_c* GetBankList(int32_t layer) const { return programLibrary.GetBankList(layer); }
    PresetFolderList_c* GetMultiProgramList() const { return multiProgramList.get(); }
    PresetFolderList_c* GetMultiBankList() const { return multiBankList.get(); }
    EPAS_c* GetHostMapEntry(int32_t entry) const { return parameterMap.GetEntry(entry); }
    int32_t GetMapEntryCount() const { return parameterMap.GetEntryCount(); }
    bool HasHostMap() const { return parameterMap.IsAllocated(); }
    HostParameterMap& GetParameterMap() { return parameterMap; }

    // Raises the host-call counter for the scope of a host, timer or editor call.
    class HostCallScope {
    public:
        explicit HostCallScope(Synth& synth) : synth(synth) { synth.hostCallCounter.fetch_add(1); }
        ~HostCallScope() { synth.hostCallCounter.fetch_sub(1); }
        HostCallScope(const HostCallScope&) = delete;
        HostCallScope& operator=(const HostCallScope&) = delete;

    private:
        Synth& synth;
    };

protected:
    // Note-off for every held voice of a layer, or of every layer for -1.
    void ReleaseHeldVoices(int32_t layer);
    // Starts the idle timer unless it runs; user-interface side only.
    bool StartIdleTimer();
    // Starts the idle timer when the render asked for it (the audio thread never starts timers).
    void ServiceIdleWatchdog();
    // The effect-name and pin-label source: the product name, or "" when none.
    const char* ProductText() const { return productName ? productName : ""; }
    // The accumulating callback of the instance record.
    static void VSTCALLBACK ProcessThunk(AEffect* effect, float** inputs, float** outputs, VstInt32 frames);

    // ---- Services, in the order they are built ----------------------------------------------------
    SysGlo_c sysGlo;
    SynGlo_c synGlo;
    SynGloIns_c synGloIns;
    NoteFreqTable_c noteFreqTable;
    CmdBuffer_c audioQueue{kCommandQueueCapacity};
    CmdBuffer_c idleQueue{kCommandQueueCapacity};
    PolyNoteTable_c polyNoteTable;
    std::unique_ptr<uint8_t[]> bankBuffer;
    ModuleManager_c moduleManager;
    // The module table comes before the patch bay, which reads it.
    std::array<ModuleRow_s, kModuleRowCapacity> moduleRows;
    int32_t moduleRowCount = 0;
    AudioPatchBay_c patchBay;
    FileDialog_c fileDialog;
    Lock_c engineLock;
    Timer_c idleTimer;
    FilePath_c dataPath;
    FilePath_c presetPath;
    File_c file;
    // The single sets of the tuning table and the system settings (created by the modules).
    ParaSet_c* tuningSet = nullptr;
    ParaSet_c* systemSet = nullptr;

    // ---- Construction counts ----------------------------------------------------------------------
    int32_t instrumentSlotCount = 0;
    int32_t effectSlotCount = 0;
    int32_t programCount = 0;
    int32_t instrumentCount = 0;
    int32_t voiceCount = 0;
    int32_t effectUnitCount = 0;
    const char* productName = nullptr;
    const char* acceptedIds = nullptr;
    const char* versionText = nullptr;
    std::string folderName;
    // The constructor's count checks passed; open never succeeds otherwise.
    bool usable = false;

    // ---- State shared with the audio thread ---------------------------------------------------------
    std::atomic<bool> opened{false};
    std::atomic<int32_t> constructionCounter{1};
    std::atomic<int32_t> hostCallCounter{0};
    std::atomic<bool> resumed{false};
    std::atomic<bool> canProcess{false};
    std::atomic<int32_t> audioInside{0};
    std::atomic<bool> eventsBlocked{false};
    std::atomic<bool> outputsProbed{false};
    std::atomic<bool> idleSourcePresent{false};
    // Set by the render's watchdog; the user-interface side starts the timer.
    std::atomic<bool> idleTimerWanted{false};
    std::atomic<bool> sampleRateValid{false};
    std::atomic<float> engineSampleRate{0.0f};
    std::atomic<float> engineSampleRateReciprocal{0.0f};
    std::atomic<int32_t> maxBlockSize{kEngineBlockSize};
    std::atomic<uint32_t> openTime{0};
    std::atomic<uint32_t> lastIdleTime{0};
    std::atomic<int32_t> sampleCounter{0};
    std::atomic<HostKind_e> hostKind{kHostOther};
    std::atomic<int32_t> editLayer{0};
    std::string hostProduct;
    std::string hostVendor;
    int32_t hostVendorVersion = 0;

    // ---- Allocated by open (the program slots are the library's) ------------------------------------
    std::unique_ptr<Tone_c*[]> voices;
    std::unique_ptr<Instrument_c*[]> instruments;
    std::unique_ptr<Instrument_c*[]> effectUnits;

    // ---- Allocated by the constructor -------------------------------------------------------------
    std::unique_ptr<int32_t[]> savedMuteStates;
    int32_t rememberedSoloCount[2] = {0, 0};  // layers, effect units
    // The product's editor once it has one (also held by the SDK base, which deletes it); read by
    // the audio thread, which tells it of notes and display changes.
    std::atomic<EditorServices*> synthEditor{nullptr};
    // The editor follows the "Font Color" system setting.
    bool colourSchemeEnabled = false;
    // The map entry of the voice-count display and its step per layer; -1 until the engine names
    // them.
    int32_t voiceCountEntry = -1;
    int32_t voiceCountStep = -1;
    // The map entry of each sequencer position's step display; -1 where none is shown.
    std::array<int32_t, kStepDisplayCount> stepDisplayEntries{-1, -1, -1, -1};

    // ---- Outputs and inputs (output_routing.h) ------------------------------------------------------
    OutputRouting outputRouting;

    // ---- Host time ---------------------------------------------------------------------------------
    VstTimeInfo timeInfo{};
    bool tempoReceived = false;
    bool transportPlaying = false;

    // ==== Host parameters (host_parameter_map.h) ================================================
    HostParameterMap parameterMap;

    // ==== Programs, preset files and folders (program_library.h) ==========================================
    ProgramLibrary programLibrary;
    // The library's marks and multi lists, under the names the engine sets and reads them by.
    std::atomic<bool>& multiChunkMark = programLibrary.multiChunkMark;
    std::atomic<bool>& saveAsMultiMark = programLibrary.saveAsMultiMark;
    std::atomic<bool>& bankLoadMark = programLibrary.bankLoadMark;
    std::unique_ptr<PresetFolderList_c>& multiProgramList = programLibrary.multiProgramList;
    std::unique_ptr<PresetFolderList_c>& multiBankList = programLibrary.multiBankList;

    // ==== Reaction state (setting_reactions.cpp) =======================================================
    std::atomic<float> globalTuningOffset{0.0f};
    int32_t rememberedControllerMode = 0;

    // ---- Module table extras -----------------------------------------------------------------------
    std::array<InBuffer2_c*, kMaxInputBuses> inputBuses{};
    int32_t inputBusCount = 0;
    std::array<InBuffer2_c*, kMaxInputBuses> voiceInputBuses{};
    int32_t voiceInputBusCount = 0;
    std::array<InBuffer2_c*, kMaxInputBuses> sharedInputBuses{};
    int32_t sharedInputBusCount = 0;

    // ==== Controller assignments (synth_controllers.cpp) ==============================================
    ECS2_c controllerAssignments;
    ParaSet_c* controllerSet = nullptr;
    // Audio thread only (reset on resume while the audio side is held off).
    std::array<NrpnState_s, 16> nrpnStates{};
    // The assignments one controller drives (audio thread; kept here, not on the stack per message).
    std::array<EcsMatch_s, ECS2_c::kAssignmentCount> controllerMatches{};
};
