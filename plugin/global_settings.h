// SynGlo_c, SynGloIns_c and SysGlo_c: the settings that belong to the plug-in rather than to a sound, as modules of their own so that
// the editor, the host-parameter map and the stored blocks handle them like any parameter:
//   SynGloIns_c ('SYG1')  per-layer settings (channel, zones, mute/solo, program, paths, outputs,
//                         receive switches); one set per layer, stored in the bank chunk.
//   SynGlo_c    ('SYG0')  instrument-wide settings (edit layer, tune, outputs, pitch bend, controller
//                         feedback, host program changes); one set, stored in the bank chunk.
//   SysGlo_c    ('SYPS')  settings of the installation (knobs, pad velocity, pan law, colours,
//                         folders, window size); one set, kept in the registry as the hex text of its
//                         stored block and rewritten after every change.
// All of them run on the user-interface side.
#pragma once

#include <cstdint>
#include <string>

#include "framework/module_base.h"

// ----------------------------------------------------------------------------------------------
// Per-layer settings.
class SynGloIns_c : public Part_c {
public:
    enum Parameter_e : int32_t {
        kVersion = 0,
        kProgram = 1,
        kAcceptProgramChange = 2,
        kUnusedOutput = 3,
        kMute = 4,
        kSolo = 5,
        kNotesOn = 6,
        kChoke = 7,
        kChannel = 8,  // "InsChIdx": 0..15, 16 = all
        kUnnamed9 = 9,
        kEdited = 10,
        kLegato = 11,
        kPitchBendUp = 12,
        kUnusedText = 13,
        kPresetLoadPath = 14,
        kPresetSavePath = 15,
        kGlobalDisplay = 16,
        kTrigger = 17,
        kBank = 18,
        kNoteLow = 19,
        kNoteHigh = 20,  // named "Note Lo" like 19
        kVelocityLow = 21,
        kVelocityHigh = 22,
        kNoteFade = 23,
        kVelocityFade = 24,
        kPitchBendDown = 25,  // list -1..24, -1 = "link"
        kReceiveModWheel = 26,
        kReceivePitchWheel = 27,
        kReceivePressure = 28,
        kReceiveSustain = 29,
        kMasterVolume = 30,
        kOutputSelection = 31,
        kMidiModWheel = 32,
        kUsageVelocity = 33,
        kUsageModWheel = 34,
        kUsagePitchWheel = 35,
        kUsagePressure = 36,
        kParameterCount = 37,
    };
    // Highest voice count "NotesOn" shows: a layer may own every voice of the pool.
    static constexpr int32_t kMaxNotesOn = 32;

    SynGloIns_c(int32_t programs, int32_t stereoPairs, int32_t monoOutputs);
    ~SynGloIns_c() override;

    int32_t GetModuleCode() const override;
    // One set per layer (`sets`), 37 parameters each.
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // 'S' and the two-digit pair number for each stereo pair, then 'M' and the two-digit number of
    // each mono output ("S01S02S03S04" in this product).
    void BuildOutputList();

    const std::string& GetOutputListText() const { return outputList_; }
    int32_t GetOutputCount() const { return outputs_; }
    int32_t GetProgramCount() const { return programs_; }

private:
    int32_t programs_ = 0;
    int32_t outputs_ = 0;
    int32_t stereoPairs_ = 0;
    int32_t monoOutputs_ = 0;
    // The "Output Selection" entries; the descriptor points into it, so it lives as long as this.
    std::string outputList_;
};

// ----------------------------------------------------------------------------------------------
// Instrument-wide settings.
class SynGlo_c : public Part_c {
public:
    enum Parameter_e : int32_t {
        kVersion = 0,
        kEditInstrument = 1,  // "Edit Ins"
        kUndoRedo = 2,
        kGlobalTune = 3,  // 4153..4662 = 415.3..466.2 Hz
        kControllerAssignActive = 4,
        kPresetsSavedOrLoaded = 5,
        kCpuLoad = 6,
        kSampleRateFactor = 7,
        kVelocityCurve = 8,
        kAutomatic1 = 9,
        kKeyboard = 10,
        kStereoOuts = 11,
        kMonoOuts = 12,
        kPadMode = 13,  // "Vexor Ins MPD"
        kUnnamedList14 = 14,
        kUnnamedSwitch15 = 15,
        kGenerationRange = 16,
        kControllerSavePath = 17,
        kControllerLoadPath = 18,
        kVersionText = 19,
        kSystemErrorCode = 20,
        kSynthEdited = 21,
        kChoke = 22,
        kSampleDisplay = 23,
        kKitNameDisplay = 24,
        kEditPage = 25,
        kProgram = 26,
        kBank = 27,
        kMasterVolume = 28,
        kMultiSave = 29,
        kMultiLoad = 30,
        kPitchBendUp = 31,
        kPitchBendDown = 32,
        kMidiControllerMode = 33,
        kAllowHostProgram = 34,
        kParameterCount = 35,
    };

    explicit SynGlo_c(int32_t maximumOutputs);

    int32_t GetModuleCode() const override;
    // One set whatever `sets` says.
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void DefineGlobalParameters(ParaSet_c** holder) override;

private:
    int32_t maximumOutputs_ = 0;
};

// ----------------------------------------------------------------------------------------------
// A one-set module kept in the registry: the value `prefix + suffix` under "Software\Nevrolt" holds
// the upper-case hex text of its set-0 block, rewritten after every change.
class SysGloBase_c : public Part_c {
public:
    SysGloBase_c(const std::string& prefix, const std::string& suffix);

    const std::string& GetValueName() const { return valueName_; }
    // True once a stored value was read.
    bool IsLoaded() const { return loaded_; }
    // True once a read was tried, whether or not a value was found.
    bool IsLoadAttempted() const { return loadAttempted_; }

    // Reads the stored value into set 0. A value that is not this module's block (another tag, a
    // size that does not match the bytes) is ignored. Answers the loaded flag.
    virtual bool LoadFromRegistry();
    // Loads first when no read was tried yet (keeping the value just changed), then the base
    // notification, then writes the whole set back to the registry.
    bool ParameterChanged(int32_t set, int32_t index) override;

protected:
    // Read the stored value once, keeping parameter `keep` of set 0 as it is now (-1: keep none).
    void LoadKeeping(int32_t keep);

private:
    std::string valueName_;
    bool loaded_ = false;
    bool loadAttempted_ = false;
};

class SysGlo_c : public SysGloBase_c {
public:
    enum Parameter_e : int32_t {
        kVersion = 0,
        kReserved1 = 1,
        kKnobMode = 2,  // "Cir/Lin Knob Movement"
        kNoteDisplayType = 3,
        kPadVelocity = 4,
        kPanMode = 5,
        kJumpToSaveDir = 6,
        kFontColor = 7,
        kDefaultPresetPath = 8,
        kReserved9 = 9,
        kUnused10 = 10,
        kDataPath = 11,
        kVersionText = 12,
        kReserved13 = 13,
        kEditInsFollowsMorph = 14,
        kControllersFollowEditIns = 15,
        kDefaultLibraryPath = 16,
        kAdvanceOnBankSelect = 17,
        kCloseOnPresetSelect = 18,
        kGuiResolution = 19,
        kParameterCount = 20,
    };
    static constexpr const char* kValueSuffix = "SysGlo";

    // The value name is the plug-in's folder name followed by "SysGlo" ("Zarkel3SysGlo").
    explicit SysGlo_c(const std::string& folderName);

    int32_t GetModuleCode() const override;
    // One set of 20 parameters, order 0.
    void DefineGlobalParameters(ParaSet_c** holder) override;
    bool LoadFromRegistry() override;
    bool ParameterChanged(int32_t set, int32_t index) override;
    // "Default Library Path" := the folder two levels above "Default Preset Path" (a root stays
    // itself), without notification; once a read of the stored value was tried.
    void DeriveLibraryPath();
};
