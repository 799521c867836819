// The module base. Every piece of the instrument that owns parameters or processes signal is a
// `Part_c`: it carries its four-character module code, its binding to the parameter sets of its
// module row (one set per layer, shared by every object of the row), the update protocol through
// which parameter changes, note-ons, tempo and sample-rate changes reach its DSP, its input and
// output buses, and the enable/disable handshake with the audio thread.
//
// Life of a module: Attach (or SetOwner) -> DefineParameters -> the engine connects buses and calls
// UpdateActiveAndNotify(kUpdateEnabled) -> SetSampleRate ends in UpdateActiveAndNotify(kUpdateSampleRate)
// -> every note: NoteOn binds the layer's set (OnNoteOn) -> blocks of processing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/file_path.h"
#include "framework/module_group.h"
#include "framework/note.h"
#include "framework/parameter_set.h"

class InBuffer2_c;
class NoteFreqTable_c;
class ParaSet_c;
class Parameter_c;
struct ParameterTable_s;

// Why `Part_c::Update` runs; (set, index) as the table says.
enum UpdateReason_e : int32_t {
    kUpdateParameter = 1,        // (set, parameter index or -1 for all) after a change of the row
    kUpdateInstrumentReset = 2,  // (layer, -1) after a layer's program was loaded or reset
    kUpdateEnabled = 3,          // (-1, -1) enabled, or buses (re)attached
    kUpdateNoteOn = 4,           // (set, -1) note-on of generators and voice processors
    kUpdateTempo = 5,            // (-1, -1)
    kUpdateSampleRate = 6,       // (-1, -1)
};

class Part_c : public PartGroup_c {
public:
    static constexpr int32_t kModulationInputs = 16;
    // Note-on clamps its set into 0..kMaxSetIndex.
    static constexpr int32_t kMaxSetIndex = 439;
    static constexpr int32_t kVersionParameter = 0;

    Part_c();
    // Deletes the parameter set when this object created it.
    ~Part_c() override;

    // --- The group's operations -----------------------------------------------------------------
    // The group part, then 2/rate and min(1, 44100/rate), then UpdateActiveAndNotify(kUpdateSampleRate).
    void SetSampleRate(float rate) override;
    // Children first, then ClearState when active.
    void Suspend() override;
    // Every set of the parameter set back to its defaults; no notification.
    void ResetAllParameters() override;
    // Children first (enabled ones), then this module's own OnNoteOn (set, note, stolen).
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    // Children first, then the note-sounding flag is cleared.
    void NoteOff(int32_t set, Note_c note) override;

    // --- Binding ----------------------------------------------------------------------------------
    virtual void SetOwner(EngineServices* engine);
    virtual void SetParent(PartGroup_c* group);
    // Ignored without an engine: stores owner and tuning table and rebuilds the code text.
    virtual void Attach(EngineServices* engine, NoteFreqTable_c* tuning);
    // The row's set: created here (and owned) when the holder is empty, otherwise shared. Either way
    // this object is bound to the holder's set. Returns true when it created the set.
    virtual bool CreateParaSet(ParaSet_c** holder, int32_t sets, int32_t parametersPerSet);
    // The same with the variant set class; the created set is not marked owned. Nothing calls it.
    virtual bool CreateParaSetMCFACT(ParaSet_c** holder, int32_t sets, int32_t parametersPerSet);
    // Children reset all their parameters, sets first..end-1 go back to their defaults, then
    // ParameterChanged (set, -1) for each of them.
    virtual void ResetParameters(int32_t firstSet, int32_t endSet);
    // Modules declare their parameters here (see DeclareParameterTable); empty in the base.
    virtual void DefineParameters(ParaSet_c** holder, int32_t sets);
    // The single-set form of global modules; empty in the base.
    virtual void DefineGlobalParameters(ParaSet_c** holder);
    // Filter memories, delay lines...; empty in the base.
    virtual void ClearState();

    // --- Parameters. (set, index): set = layer, index = parameter number. Without a parameter set
    // every operation does nothing or answers 0, empty or false; a set that does not exist too.
    virtual int32_t GetParameterDataSize(int32_t set);
    // Writes the set's stored block into a destination of GetParameterDataSize bytes.
    virtual int32_t WriteParameterData(void* destination, int32_t set);
    virtual Parameter_c* GetParameter(int32_t set, int32_t index);
    // Setters store, then ParameterChanged (set, index) - except SetMaximum and SetMinimum.
    virtual void SetNormalized(int32_t set, int32_t index, float x);
    // The readers are final and inline: modules read their values at every chunk.
    virtual float GetNormalized(int32_t set, int32_t index) final
    {
        return paraSet ? paraSet->GetNormalized(set, index) : 0.0f;
    }
    virtual void SetValue(int32_t set, int32_t index, int32_t raw);  // clamped into the range
    virtual void SetMaximum(int32_t set, int32_t index, int32_t maximum);
    virtual void SetMinimum(int32_t set, int32_t index, int32_t minimum);
    virtual float GetDisplayValue(int32_t set, int32_t index) final
    {
        return paraSet ? paraSet->GetDisplayValue(set, index) : 0.0f;
    }
    virtual int32_t GetValue(int32_t set, int32_t index) final { return paraSet ? paraSet->GetValue(set, index) : 0; }
    virtual bool IsOn(int32_t set, int32_t index) final { return paraSet ? paraSet->IsOn(set, index) : false; }
    virtual void SetOn(int32_t set, int32_t index, bool on);
    virtual float GetDefaultNormalized(int32_t set, int32_t index);
    virtual int32_t FindListValue(int32_t set, int32_t index, std::string_view text);
    virtual float GetGain(int32_t set, int32_t index) final { return paraSet ? paraSet->GetGain(set, index) : 0.0f; }
    virtual void SetText(int32_t set, int32_t index, std::string_view text);
    virtual void SetString(int32_t set, int32_t index, std::string_view text);
    virtual void SetPath(int32_t set, int32_t index, const FilePath_c& path);
    virtual std::string GetText(int32_t set, int32_t index);
    virtual std::string GetString(int32_t set, int32_t index);
    virtual FilePath_c GetPath(int32_t set, int32_t index);
    virtual std::string GetUnit(int32_t set, int32_t index);  // at most 23 characters
    virtual std::string GetDisplayText(int32_t set, int32_t index);
    virtual std::string GetName(int32_t set, int32_t index);  // at most 23 characters
    // One raw step of the parameter in set 0 as a normalised distance.
    virtual float GetNormalizedStep(int32_t index, int32_t direction);
    // When changedIndex is -1 or equals index: target's (set, targetIndex) = this (set, index), as a
    // normalised value through the target's SetNormalized.
    virtual void CopyParameterTo(int32_t set, int32_t changedIndex, int32_t index, Part_c* target,
                                 int32_t targetIndex);
    // The four-character code as a number; 0 in the base, every module returns its own.
    virtual int32_t GetModuleCode() const;
    virtual void SetParametersLocked(bool locked);
    // 0 in the base; filters hand the voice their cutoff (0) and resonance (1) controls.
    virtual float GetControlValue(int32_t which);
    // Modules that follow the host tempo answer true and hear OnTempoChange.
    virtual bool IsTempoSynced() const;
    // Final and inline: the DSP asks at every chunk.
    virtual bool IsActive() const final { return active.load(std::memory_order_acquire); }
    // Called on each of a layer's own modules when the layer was loaded or re-initialised, on the
    // audio thread between blocks; empty in the base.
    virtual void PrepareReset();
    // For index -1 the children hear that all their parameters of the set changed first. Then, when
    // active and owned, every object of this module's row bound to the set gets
    // Update (kUpdateParameter, set, index). Returns the active flag.
    virtual bool ParameterChanged(int32_t set, int32_t index);
    // Modules recompute their coefficients from the current parameter row; empty in the base.
    virtual void Update(UpdateReason_e reason, int32_t set, int32_t index);
    // Pairs (i, i + 1) of a -1-terminated index list: copy one into the other, save and restore.
    virtual void SetParameterPairList(const int32_t* list);
    // direction false: raw of i + 1 into i; true: i into i + 1 (clamped).
    virtual void CopyParameterPairs(int32_t set, bool direction);
    virtual void SaveParameterPairValues(int32_t set, bool second);
    virtual void RestoreParameterPairValues(int32_t set, bool second);

    // --- Notes, enabling, tempo ------------------------------------------------------------------
    // Binds the layer's set: see the implementation for the steps. The stolen flag is not read here.
    virtual void OnNoteOn(int32_t set, Note_c note, bool stolen);
    virtual void ApplyModulationInputs();
    virtual void OnNoteEvent(int32_t set, int32_t flag, Note_c note);
    // Sets the enabled flag, then Update (kUpdateEnabled, -1, -1); effects allocate here.
    virtual void Enable();
    // Clears the enabled flag, then waits in 5 ms steps until the audio thread has left the
    // module's block processing. Never returns while that processing runs on another thread.
    // Returns false only when called from inside this module's own processing (it cannot wait for
    // itself); the flag is cleared all the same.
    virtual bool Disable();
    // When enabled and active: Update (kUpdateTempo, -1, -1).
    virtual void OnTempoChange();
    // Clamped into 24..96.
    virtual void SetKeyFollowCentre(int32_t note);
    // value *= 2^(amount × key-follow value × 8), in double precision: 2^(amount × (key − centre) / 12).
    // Returns the factor.
    virtual float ApplyKeyFollow(float& value, float amount);
    // With f the velocity factor: amount > 0 multiplies by (f − 1) × amount + 1, otherwise divides
    // by 1 − (f − 1) × amount; the value ends clamped into 0..1e9. Returns the new value.
    virtual float ApplyVelocityFollow(float& value, float amount);

    // --- Buses ------------------------------------------------------------------------------------
    virtual void SetInputBus(InBuffer2_c* bus);
    virtual void SetSecondInputBus(InBuffer2_c* bus);
    // Fixes the outputs: the patch bay is no longer asked at note-on.
    virtual void SetOutputBuses(InBuffer2_c* first, InBuffer2_c* second);
    // Only when the set is the module's current set.
    virtual void SetOutputBusesForSet(int32_t set, InBuffer2_c* first, InBuffer2_c* second);
    // The readers are final and inline: the DSP reads its buses at every chunk.
    virtual InBuffer2_c* GetInputBus() const final { return inputBus.load(std::memory_order_acquire); }
    virtual InBuffer2_c* GetInput(bool first) const final
    {
        return (first ? inputBus : secondInputBus).load(std::memory_order_acquire);
    }
    virtual InBuffer2_c* GetOutput(bool first) const final
    {
        return (first ? outputBus : secondOutputBus).load(std::memory_order_acquire);
    }
    virtual void ReservedHook();
    // *cursor++ += x and *cursor++ = x. Kernels call these on their own class, where they inline.
    virtual void AccumulateSample(float*& cursor, float x);
    virtual void WriteSample(float*& cursor, float x);
    // Sets the active flag and returns it; modules AND in their own conditions (buses present,
    // sample rate, parameter row) through SetActiveFlag.
    virtual bool UpdateActive();
    // UpdateActive, then Update (reason, -1, -1) when active.
    virtual void UpdateActiveAndNotify(UpdateReason_e reason);

    // --- Not virtual ------------------------------------------------------------------------------
    // First value of a set; null without a parameter set or when the set does not exist.
    Parameter_c* GetParameterRow(int32_t set) const;
    // Address of modulation input i (0..15); null otherwise. Cleared by every note-on.
    float* GetModulationInput(int32_t i);
    // Frequency of a fractional note from the tuning table; 440 without one.
    float GetNoteFrequency(float note) const;

    // The busy handshake, for the DSP of derived modules around their block processing:
    //   if (!BeginProcessing()) return;  ...process...  EndProcessing();
    // BeginProcessing marks the module busy before it looks at the enabled flag, so Disable either
    // sees the mark and waits, or the audio side sees the module disabled and does not start.
    // Inline: some twenty modules a chunk pass through them.
    bool BeginProcessing()
    {
        busyThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        busy.store(true, std::memory_order_seq_cst);
        if (enabled.load(std::memory_order_seq_cst))
            return true;
        busy.store(false, std::memory_order_release);
        return false;
    }
    // Release is enough here: the store-then-load pairing that keeps Disable and a starting block
    // apart is BeginProcessing's, and a Disable that reads false still sees the block's writes.
    void EndProcessing() { busy.store(false, std::memory_order_release); }

    // Declaring parameters: binds the row's set (creating it for the row's first object) and answers
    // true when this object must define the parameters of set 0 and then call FinishDeclaration;
    // false when another object of the row has declared them, or without a set.
    bool DeclareParameters(ParaSet_c** holder, int32_t sets, int32_t parametersPerSet);
    // Parameter 0 of every module: numeric "Version", 2.00..99.00, default `version` (200 = 2.00).
    void DefineVersionParameter(int32_t version = 200);
    // Copies set 0 to every other set once the definitions are written.
    void FinishDeclaration();
    // A module's whole declaration from its table: DeclareParameters (set 0 bound at once when the
    // table says so), then, when this object must define them, the version parameter, every
    // definition of the table and FinishDeclaration. Returns whether this object defined them.
    bool DeclareParameterTable(ParaSet_c** holder, int32_t sets, const ParameterTable_s& table);

    ParaSet_c* GetParaSet() const { return paraSet; }
    bool OwnsParaSet() const { return ownsParaSet; }
    PartGroup_c* GetParent() const { return parent; }
    NoteFreqTable_c* GetTuningTable() const { return tuning; }
    const char* GetModuleCodeText() const { return codeText; }
    int32_t GetCurrentSetIndex() const { return currentSetIndex.load(std::memory_order_acquire); }
    // The engine's module row this object heads (-1: none known yet); kept by the engine so a
    // parameter change finds the row without searching the table.
    int32_t GetHeadedRow() const { return headedRow.load(std::memory_order_relaxed); }
    void SetHeadedRow(int32_t row) { headedRow.store(row, std::memory_order_relaxed); }
    Parameter_c* GetCurrentRow() const { return currentRow.load(std::memory_order_acquire); }
    Note_c GetNote() const { return note; }
    float GetTwoOverSampleRate() const { return twoOverSampleRate; }
    float GetRateScale44k() const { return rateScale44k; }
    float GetKeyFollowValue() const { return keyFollowValue.load(std::memory_order_relaxed); }
    float GetVelocityFactor() const { return velocityFactor.load(std::memory_order_relaxed); }
    int32_t GetKeyFollowCentre() const { return keyFollowCentre; }
    bool IsEnabled() const { return enabled.load(std::memory_order_seq_cst); }
    bool IsBusy() const { return busy.load(std::memory_order_seq_cst); }
    bool IsNoteSounding() const { return noteSounding.load(std::memory_order_relaxed); }
    bool AreOutputsFixed() const { return outputsFixed.load(std::memory_order_relaxed); }
    bool AsksPatchBay() const { return askPatchBay; }
    const std::vector<int32_t>& GetParameterPairList() const { return pairList; }

protected:
    void SetActiveFlag(bool on) { active.store(on, std::memory_order_release); }
    // Generators and processors have their output buses chosen by the patch bay at every note-on.
    void SetAskPatchBay(bool on) { askPatchBay = on; }
    // Modules that bind a set without a note-on (layer-wide and global modules).
    void BindCurrentSet(int32_t set);
    // Tells every object of this module's row bound to `set` that parameter `index` changed; false
    // when the module has no row.
    bool UpdateRowObjects(int32_t set, int32_t index);
    // The same for a module that must hear a change while inactive; without a row the module itself
    // hears it when it is bound to `set`.
    void NotifyBound(int32_t set, int32_t index);
    // A reaction that reads or writes files or the registry, shows a message or asks the user never
    // runs on the audio thread (a controller's or an automating host's write): there it is left to
    // the engine's next idle drain, which calls ParameterChanged (set, index) again on the
    // user-interface side (a pending one is not queued twice). True when it was left; false off the
    // audio thread and without an engine, where the caller reacts at once.
    bool LeaveReactionToIdleSide(int32_t set, int32_t index);

    // Sample rate, its reciprocal, owner and children live in PartGroup_c.
    float twoOverSampleRate = -1.0f;
    float rateScale44k = 1.0f;  // min(1, 44100 / sample rate)
    // Written at note-on by the audio thread, read by parameter updates on the writer's thread.
    std::atomic<float> keyFollowValue{1.0f};  // (key − centre) / 96 after a note-on
    std::atomic<float> velocityFactor{1.0f};  // 0.251 at velocity 0, 1 at 63.5, 4.024 at 127
    int32_t keyFollowCentre = 60;
    Note_c note;                   // key and velocity of the last note-on
    float modulationInputs[kModulationInputs] = {};
    int32_t spareCounter = 0;      // free for a module's own use
    NoteFreqTable_c* tuning = nullptr;

private:
    ParaSet_c* paraSet = nullptr;          // the bound set of the row
    std::unique_ptr<ParaSet_c> ownedSet_;  // the set this object created, freed with it
    bool ownsParaSet = false;              // the bound set is the one this object created
    bool askPatchBay = false;
    PartGroup_c* parent = nullptr;
    char codeText[5] = {};
    std::vector<int32_t> pairList;
    std::vector<int32_t> savedPairValues;

    // Shared between the user-interface side and the audio thread.
    std::atomic<Parameter_c*> currentRow{nullptr};
    std::atomic<int32_t> currentSetIndex{-1};
    std::atomic<int32_t> headedRow{-1};
    std::atomic<InBuffer2_c*> inputBus{nullptr};
    std::atomic<InBuffer2_c*> secondInputBus{nullptr};
    std::atomic<InBuffer2_c*> outputBus{nullptr};
    std::atomic<InBuffer2_c*> secondOutputBus{nullptr};
    std::atomic<bool> active{false};
    std::atomic<bool> noteSounding{false};
    std::atomic<bool> outputsFixed{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> enabled{true};
    std::atomic<std::thread::id> busyThread{};
};

// n + 17 floats with the first n + 16 cleared, for delay lines and work buffers; null when memory
// is short or n is negative. Free with FreeSampleBuffer.
float* AllocSampleBuffer(int32_t n);
void FreeSampleBuffer(float* buffer);
// `count` buffers of n samples each into `fresh`: all of them, or none (every entry null) when one
// fails or n is not above 0.
void AllocSampleBuffers(float** fresh, int32_t count, int32_t n);
// Frees the buffers in `slots` and puts `fresh` in their place.
void ReplaceSampleBuffers(float** slots, float* const* fresh, int32_t count);
