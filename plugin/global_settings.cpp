// SynGlo_c, SynGloIns_c and SysGlo_c: their parameters, and the system settings in the registry.
#include "plugin/global_settings.h"

#include <algorithm>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/file_path.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/settings_registry.h"

namespace {

// Entries "link", "  0 " .. "  9 ", " 10 " .. " 24 " for -1..24.
constexpr const char* kPitchBendDownList =
    "link"
    "  0   1   2   3   4   5   6   7   8   9 "
    " 10  11  12  13  14  15  16  17  18  19 "
    " 20  21  22  23  24 ";
// Thirteen entries of three characters for the values 0..12, spaces included: 0 is " - ", 3 is
// "nxt", 4 is " 1 " and 12 is " 9 ". The aliases follow the same order and width, so a new entry
// needs its place in both.
constexpr const char* kChokeList = " - me prvnxt 1  2  3  4  5  6  7  8  9 ";
constexpr const char* kChokeAliases[] = {"0  X  P  N  1  2  3  4  5xx6xx7xx8xx9xx", nullptr};

// The definers below write set 0; FinishDeclaration copies it into the other sets.
class Definer_c {
public:
    // Keeps a plain pointer and owns nothing. It is created only after DeclareParameters has
    // succeeded, because operator[] dereferences the parameter without a check.
    explicit Definer_c(ParaSet_c* set) : set_(set) {}
    Parameter_c& operator[](int32_t index) { return *set_->GetParameter(0, index); }
    // Minimum, maximum and default are whole numbers that include the decimals: 4400 with one
    // decimal stands for 440.0.
    void Numeric(int32_t index, const char* name, int32_t minimum, int32_t maximum, int32_t decimals,
                 int32_t defaultValue, const char* unit = "")
    {
        (*this)[index].DefineNumeric(name, unit, 0.0f, minimum, maximum, decimals, defaultValue, 0);
    }
    void List(int32_t index, const char* name, int32_t minimum, int32_t maximum, int32_t width, int32_t defaultValue,
              const char* listText, const char* unit = "", const char* const* aliases = nullptr)
    {
        (*this)[index].DefineList(name, unit, minimum, maximum, width, defaultValue, listText, aliases);
    }
    void Switch(int32_t index, const char* name, int32_t defaultValue) { (*this)[index].DefineSwitch(name, defaultValue); }
    void Text(int32_t index, const char* name, bool fileNameOnly = false, bool noExtension = false)
    {
        (*this)[index].DefineText(name, fileNameOnly, noExtension, nullptr);
    }
    void Note(int32_t index, const char* name, int32_t defaultValue)
    {
        (*this)[index].DefineNote(name, 0, 127, 0, defaultValue);
    }
    void MasterVolume(int32_t index) { (*this)[index].DefineLevel("Master Vol", -24, 6, 0, true); }

private:
    ParaSet_c* set_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// SynGloIns_c

SynGloIns_c::SynGloIns_c(int32_t programs, int32_t stereoPairs, int32_t monoOutputs)
    : programs_(programs),
      outputs_(std::max(stereoPairs, 0) + std::max(monoOutputs, 0)),
      stereoPairs_(std::max(stereoPairs, 0)),
      monoOutputs_(std::max(monoOutputs, 0))
{
}

SynGloIns_c::~SynGloIns_c() = default;

int32_t SynGloIns_c::GetModuleCode() const
{
    return MakeFourCharCode("SYG1");
}

// Two stereo pairs and one mono output give "S01S02M01". The stereo pairs come first, so value 2
// of "Output Selection" is then "M01".
void SynGloIns_c::BuildOutputList()
{
    // The counts never change after construction, so a rebuild keeps the text's length and place.
    outputList_.clear();
    const auto append = [this](char kind, int32_t k) {
        outputList_.push_back(kind);
        // Two digits are written whatever k is, which keeps each entry at the three characters the
        // list is declared with: 7 becomes "07" and 12 becomes "12".
        outputList_.push_back(static_cast<char>('0' + (k / 10) % 10));
        outputList_.push_back(static_cast<char>('0' + k % 10));
    };
    for (int32_t k = 1; k <= stereoPairs_; ++k)
        append('S', k);
    for (int32_t k = 1; k <= monoOutputs_; ++k)
        append('M', k);
}

void SynGloIns_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (!DeclareParameters(holder, sets, kParameterCount))
        return;
    // The text has to be built before "Output Selection" is defined below, because the descriptor
    // keeps a pointer to it.
    BuildOutputList();
    Definer_c d(GetParaSet());
    // With no outputs at all the highest index would be -1; the limit keeps the range at 0..0.
    // Four stereo pairs give 0..3. The program range is guarded in the same way.
    const int32_t lastOutput = std::max(outputs_ - 1, 0);
    const int32_t lastProgram = std::max(programs_ - 1, 0);
    DefineVersionParameter(200);
    d.Numeric(kProgram, "Program", 0, lastProgram, 0, 0);
    d.Switch(kAcceptProgramChange, "Accept Program Change", 1);
    d.Numeric(kUnusedOutput, "unused ", 0, lastOutput, 0, 0);
    d.Switch(kMute, "Mute", 0);
    d.Switch(kSolo, "Solo", 0);
    d.Numeric(kNotesOn, "NotesOn", 0, kMaxNotesOn, 0, 0);
    d.List(kChoke, "Choke", 0, 12, 3, 0, kChokeList, "", kChokeAliases);
    d[kChannel].DefineMidiChannel("InsChIdx", 0, 16, 16);
    d.Numeric(kUnnamed9, "", -99999999, 99999999, 0, 0);
    d.Switch(kEdited, "Edited", 0);
    d.Switch(kLegato, "Legato", 0);
    d.Numeric(kPitchBendUp, "Pitch Bend Up Amount", 0, 24, 0, 2, "semitones");
    d.Text(kUnusedText, "Unused");
    d.Text(kPresetLoadPath, "Preset Load Path");
    d.Text(kPresetSavePath, "Preset Save Path");
    d.Text(kGlobalDisplay, "Global Display");
    d.Note(kTrigger, "Trigger", 36);
    d.Numeric(kBank, "Bank", 0, lastProgram, 0, 0);
    d.Note(kNoteLow, "Note Lo", 0);
    d.Note(kNoteHigh, "Note Lo", 127);
    // The range starts at 1 because a MIDI note-on with velocity 0 counts as a note-off. With the
    // defaults here and above, a new layer covers all notes and velocities.
    d.Numeric(kVelocityLow, "Velo Lo", 1, 127, 0, 1);
    d.Numeric(kVelocityHigh, "Velo Hi", 1, 127, 0, 127);
    d.Numeric(kNoteFade, "Note Fade", -24, 24, 0, 0);
    d.Numeric(kVelocityFade, "Velo Fade", -127, 127, 0, 0);
    // Value v stands at character (v + 1) * 4 of the list text: -1 at 0 is "link" and 2 at 12 is "
    // 2 ".
    d.List(kPitchBendDown, "Pitch Bend Down Amount", -1, 24, 4, -1, kPitchBendDownList, "semitones");
    d.Switch(kReceiveModWheel, "Receive ModWheel", 1);
    d.Switch(kReceivePitchWheel, "Receive Pitchwheel", 1);
    d.Switch(kReceivePressure, "Receive AT/Pressure", 1);
    d.Switch(kReceiveSustain, "Receive SustainPed", 1);
    d.MasterVolume(kMasterVolume);
    d.List(kOutputSelection, "Output Selection", 0, lastOutput, 3, 0, outputList_.c_str());
    d.Numeric(kMidiModWheel, "MIDI Mod Wheel", 0, 127, 0, 0);
    d.Switch(kUsageVelocity, "Usage Velocity", 0);
    d.Switch(kUsageModWheel, "Usage ModWheel", 0);
    d.Switch(kUsagePitchWheel, "Usage PitWheel", 0);
    d.Switch(kUsagePressure, "Usage AT/Pressure", 0);
    // Has to come last: it copies set 0 into the other layers' sets, so a parameter defined after
    // it would be missing there.
    FinishDeclaration();
}

// ---------------------------------------------------------------------------------------------
// SynGlo_c

SynGlo_c::SynGlo_c(int32_t maximumOutputs) : maximumOutputs_(std::max(maximumOutputs, 0)) {}

int32_t SynGlo_c::GetModuleCode() const
{
    return MakeFourCharCode("SYG0");
}

void SynGlo_c::DefineParameters(ParaSet_c** holder, int32_t)
{
    DefineGlobalParameters(holder);
}

void SynGlo_c::DefineGlobalParameters(ParaSet_c** holder)
{
    if (DeclareParameters(holder, 1, kParameterCount)) {
        Definer_c d(GetParaSet());
        DefineVersionParameter(200);
        d.Numeric(kEditInstrument, "Edit Ins", 0, 64, 0, 0);
        d.Switch(kUndoRedo, "Undo/Redo", 0);
        d.Numeric(kGlobalTune, "Glo Tune", 4153, 4662, 1, 4400);
        d.Switch(kControllerAssignActive, "CCAssignActive", 0);
        d.Switch(kPresetsSavedOrLoaded, "Saved or Loaded Presets", 0);
        // With one decimal, 0..1000 covers 0.0 to 100.0 percent.
        d.Numeric(kCpuLoad, "CPU Load", 0, 1000, 1, 0, "%");
        d.Numeric(kSampleRateFactor, "SRFactor", 10, 100, 2, 100);
        d.Numeric(kVelocityCurve, "VelCurve", 0, 9, 0, 5);
        d.Switch(kAutomatic1, "Automatik 1", 0);
        d.Numeric(kKeyboard, "keyboard", 0, 1000000, 0, 0);
        // The constructor's limit bounds the stereo and the mono count separately; a negative
        // limit was already raised to 0 there.
        d.Numeric(kStereoOuts, "Stereo Outs", 0, maximumOutputs_, 0, 1);
        d.Numeric(kMonoOuts, "Mono Outs", 0, maximumOutputs_, 0, 0);
        d.List(kPadMode, "Vexor Ins MPD", 0, 2, 5, 0, "Pan  LevelTune ");
        d.List(kUnnamedList14, "", 0, 2, 8, 0, "Circular Linear KitVers5");
        d.Switch(kUnnamedSwitch15, "", 0);
        d.Numeric(kGenerationRange, "Generation Range", 0, 100, 2, 5, "%");
        d.Text(kControllerSavePath, "ECS Save Path");
        d.Text(kControllerLoadPath, "ECS Load Path");
        d.Text(kVersionText, "Version string to display");
        d.Numeric(kSystemErrorCode, "System Error Code", 0, 65535, 0, 0);
        d.Switch(kSynthEdited, "SynthEdited", 0);
        d.Switch(kChoke, "Choke", 1);
        d.List(kSampleDisplay, "Sample Display", 0, 1, 4, 0, "Off Norm");
        d.Text(kKitNameDisplay, "Kit Name Display", true, true);
        d.Numeric(kEditPage, "Edit Page", 0, 99, 0, 0);
        d.Numeric(kProgram, "Program", 0, 207, 0, 0);
        d.Numeric(kBank, "Bank", 0, 207, 0, 0);
        d.MasterVolume(kMasterVolume);
        d.Text(kMultiSave, "Multi Save");
        d.Text(kMultiLoad, "Multi Load");
        d.Numeric(kPitchBendUp, "Pitch Bend Up Amount", 0, 24, 0, 2, "semitones");
        d.List(kPitchBendDown, "Pitch Bend Down Amount", -1, 24, 4, -1, kPitchBendDownList, "semitones");
        // The entries need no separator, since the width of 12 splits the text: "receive only" is
        // 0 and "receive+send" is 1, the default.
        d.List(kMidiControllerMode, "MIDI CC Mode", 0, 1, 12, 1, "receive onlyreceive+send");
        d.Switch(kAllowHostProgram, "Allow Host to set program", 1);
        FinishDeclaration();
    }
    // Stands outside the block above, so a valid set is bound even when DeclareParameters answered
    // false and nothing was defined here.
    if (GetParaSet() && GetParaSet()->IsValid())
        BindCurrentSet(0);
}

// ---------------------------------------------------------------------------------------------
// SysGloBase_c

SysGloBase_c::SysGloBase_c(const std::string& prefix, const std::string& suffix) : valueName_(prefix + suffix) {}

// The answer is the lasting loaded flag, not the result of this one read: after one good read, a
// later failed one still answers true and leaves the flag set.
bool SysGloBase_c::LoadFromRegistry()
{
    ParaSet_c* set = GetParaSet();
    if (!set || !set->IsValid())
        return false;
    // Set before the read, so a missing or refused value also counts as tried and later changes do
    // not load again. Without a valid set the function has already returned, and a later call can
    // still make the first try.
    loadAttempted_ = true;
    std::vector<uint8_t> bytes;
    if (!ReadRegistryHexBlob(valueName_, bytes))
        return loaded_;
    // Only this module's own block, whole: a value of another module or a cut one is ignored.
    ChunkBlockHeader_s header;
    const auto count = static_cast<int64_t>(bytes.size());
    // The count is limited first because it is narrowed to int32_t below. The header fields are
    // compared only after ReadChunkBlockHeader has succeeded in filling them.
    if (count > 0x7FFFFFFF || !ReadChunkBlockHeader(bytes.data(), count, header) || header.tag != GetModuleCode() ||
        header.size != count)
        return loaded_;
    if (set->ReadOwnBlock(bytes.data(), static_cast<int32_t>(count), 0) >= 0)
        loaded_ = true;
    return loaded_;
}

// When `keep` names no parameter of the set, -1 included, this is a plain load.
void SysGloBase_c::LoadKeeping(int32_t keep)
{
    ParaSet_c* set = GetParaSet();
    Parameter_c* changed = (set && keep >= 0 && keep < set->GetParameterCount()) ? set->GetParameter(0, keep) : nullptr;
    if (!changed) {
        LoadFromRegistry();
        return;
    }
    // The stored values come in under the change that is being made, not over it.
    Parameter_c saved;
    // Copied before the load, which overwrites set 0. If "Pad Velocity" was just switched to 0
    // while the registry holds 1, the load brings in 1 with the other stored values and the copy
    // then puts 0 back.
    saved.CopyFrom(*changed);
    // A virtual call: for SysGlo_c it also derives the library path, at this point from the stored
    // preset path.
    LoadFromRegistry();
    changed->CopyFrom(saved);
}

bool SysGloBase_c::ParameterChanged(int32_t set, int32_t index)
{
    // The settings live in the registry, which the audio thread never touches.
    if (LeaveReactionToIdleSide(set, index))
        return IsActive();
    // The load has to precede the write below. That write stores the whole set, so a first change
    // made on top of the defaults would otherwise replace all the stored settings with defaults.
    if (!loadAttempted_)
        LoadKeeping(index);
    const bool isActive = Part_c::ParameterChanged(set, index);
    ParaSet_c* paraSet = GetParaSet();
    if (!paraSet || !paraSet->IsValid())
        return isActive;
    const int32_t size = paraSet->GetBlockSize(0);
    if (size <= 0)
        return isActive;
    std::vector<uint8_t> block(static_cast<size_t>(size));
    // Only the number of bytes reported here goes to the registry. LoadFromRegistry accepts a
    // value only if its length equals the size in the block header, so no spare bytes may follow
    // the block.
    const int32_t written = paraSet->WriteBlockInto(block.data(), size, 0);
    // A failed write leaves the settings in memory changed and the stored value as it was.
    if (written > 0)
        WriteRegistryHexBlob(valueName_, block.data(), written);
    return isActive;
}

// ---------------------------------------------------------------------------------------------
// SysGlo_c

SysGlo_c::SysGlo_c(const std::string& folderName) : SysGloBase_c(folderName, kValueSuffix) {}

// LoadFromRegistry compares this code with the tag of the stored block; with another code,
// settings already in the registry would be ignored.
int32_t SysGlo_c::GetModuleCode() const
{
    return MakeFourCharCode("SYPS");
}

void SysGlo_c::DefineGlobalParameters(ParaSet_c** holder)
{
    if (DeclareParameters(holder, 1, kParameterCount)) {
        Definer_c d(GetParaSet());
        DefineVersionParameter(200);
        d.Text(kReserved1, "");
        d.List(kKnobMode, "Cir/Lin Knob Movement", 0, 1, 8, 1, "Circular Linear ");
        d.Switch(kNoteDisplayType, "NoteDisplayType", 0);
        d.Switch(kPadVelocity, "Pad Velocity", 1);
        d.List(kPanMode, "PanMode", 0, 1, 5, 1, "EqVolEqPow");
        d.Switch(kJumpToSaveDir, "Jump To Save Dir", 1);
        // The order has to match the numbers EditorServices::SetColorScheme takes: 0 red, 1 light
        // red, 2 white. Each entry is padded to 8 characters.
        d.List(kFontColor, "Font Color", 0, 2, 8, 0, "Red     LightRedWhite   ");
        d.Text(kDefaultPresetPath, "Default Preset Path", true, true);
        d.Text(kReserved9, "");
        d.Numeric(kUnused10, "unused", 0, 9, 0, 0);
        d.Text(kDataPath, "Data Path", true, true);
        d.Text(kVersionText, "Version string to display");
        d.Switch(kReserved13, "", 0);
        d.Switch(kEditInsFollowsMorph, "EditIns follows Morp", 0);
        d.Switch(kControllersFollowEditIns, "ECS follows EditIns", 0);
        // A derived value: DeriveLibraryPath overwrites it after a load and after a change of
        // "Default Preset Path", so a value set here by other means does not last.
        d[kDefaultLibraryPath].DefineString("Default Library Path", true, true);
        d.Switch(kAdvanceOnBankSelect, "Advance on Bank Select", 1);
        d.Switch(kCloseOnPresetSelect, "Close on Preset Select", 1);
        d.List(kGuiResolution, "GUI Resolution", 0, 2, 2, 0, "S M L ");
        FinishDeclaration();
    }
    if (GetParaSet() && GetParaSet()->IsValid()) {
        GetParaSet()->SetOrder(0);
        BindCurrentSet(0);
    }
}

// The order matters twice. The base call marks the read as tried, without which DeriveLibraryPath
// does nothing, and the path derived afterwards replaces the one that came in with the stored
// block.
bool SysGlo_c::LoadFromRegistry()
{
    SysGloBase_c::LoadFromRegistry();
    DeriveLibraryPath();
    return IsLoaded();
}

bool SysGlo_c::ParameterChanged(int32_t set, int32_t index)
{
    // The base makes the same check, but the load and the derivation below come before the base
    // call and must not run on the audio thread either.
    if (LeaveReactionToIdleSide(set, index))
        return IsActive();
    // Loading is not left to the base here. Its load would come after the derivation below and
    // bring back a library path that belongs to the stored preset path, and that one would then be
    // written.
    if (!IsLoadAttempted())
        LoadKeeping(index);
    // Derived before the base call, so the block written there already holds the library path that
    // fits the new preset path.
    if (index == kDefaultPresetPath)
        DeriveLibraryPath();
    return SysGloBase_c::ParameterChanged(set, index);
}

void SysGlo_c::DeriveLibraryPath()
{
    ParaSet_c* set = GetParaSet();
    if (!set || !set->IsValid() || !IsLoadAttempted())
        return;
    // "D:\Music\Presets\Bank" gives "D:\Music".
    FilePath_c library = set->GetPath(0, kDefaultPresetPath).GetParent().GetParent();
    // "C:\Presets" climbs to the bare drive "C:"; the root it means is "C:\" with its backslash.
    if (library.Text().size() == 2 && library.Text()[1] == ':')
        library = FilePath_c(library.Text() + "\\");
    // Set without a notification, so this neither re-enters ParameterChanged nor writes to the
    // registry. After a plain load the derived path stays in memory until the next change stores
    // the whole set.
    set->SetPath(0, kDefaultLibraryPath, library);
}
