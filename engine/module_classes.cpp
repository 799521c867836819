// The module classes the engine's tables name: class name, module code and parameters per set.
#include "engine/module_classes.h"

#include <array>

namespace {

using enum ModuleClass_e;

// Keeps one constant record per module class and finds it by enumeration value or by module code.
// The array takes its size from kCount and each record sits at its own enumeration value, so a
// lookup by class is a plain index, while a lookup by code walks the table. Both answer with kNone
// or its record when nothing fits, so callers get a usable result without a null test.
constexpr std::array<ModuleClassInfo_s, static_cast<size_t>(kCount)> kModuleClasses{{
    {kNone, "", 0, 0},
    {kQuendrixGlo, "QuendrixGlo_c", ModuleCode("SYG2"), 170},
    {kWaveROM3C, "WaveROM3C_c", ModuleCode("TM01"), 6},
    {kOscAnalog3, "OscAnalog3_c", ModuleCode("GO02"), 15},
    {kOscDigital3, "OscDigital3_c", ModuleCode("GOD2"), 9},
    {kOscNoiseWPB, "OscNoiseWPB_c", ModuleCode("GCN1"), 3},
    {kOscIn, "OscIn_c", ModuleCode("GOI2"), 4},
    {kPan, "Pan_c", ModuleCode("VP02"), 3},
    {kEnv5s, "Env5s_c", ModuleCode("ME07"), 21},
    {kEnvADSFR, "EnvADSFR_c", ModuleCode("ME03"), 19},
    {kEnvDAD, "EnvDAD_c", ModuleCode("ME06"), 6},
    {kRampGlide, "RampGlide_c", ModuleCode("MRG0"), 5},
    {kAdvLFO, "AdvLFO_c", ModuleCode("ML01"), 13},
    {kLFOSimp, "LFOSimp_c", ModuleCode("ML02"), 11},
    {kFilterSaturator, "FilterSaturator_c", ModuleCode("VD01"), 4},
    {kFilterMoog, "FilterMoog_c", ModuleCode("VF01"), 8},
    {kFilterSV3, "FilterSV3_c", ModuleCode("VFS0"), 7},
    {kFilterXM, "FilterXM_c", ModuleCode("VXM0"), 7},
    {kFilterCM, "FilterCM_c", ModuleCode("VCM0"), 5},
    {kStepSeq, "StepSeq_c", ModuleCode("SEQ1"), 14},
    {kChordMem, "ChordMem_c", ModuleCode("CMM1"), 20},
    {kDelay2, "Delay2_c", ModuleCode("VD02"), 12},
    {kChorus1, "Chorus1_c", ModuleCode("VCH0"), 11},
    {kChorus2, "Chorus2_c", ModuleCode("VCH1"), 9},
    {kPhaser1, "Phaser1_c", ModuleCode("VPH0"), 10},
    {kFlanger1, "Flanger1_c", ModuleCode("VFL1"), 12},
    {kGloFil, "GloFil_c", ModuleCode("VGF1"), 11},
    {kReverb2, "Reverb2_c", ModuleCode("VR01"), 11},
    {kDelayStereo, "DelayStereo_c", ModuleCode("VDS1"), 14},
    {kGator, "Gator_c", ModuleCode("VGT1"), 7},
    {kWahWah, "WahWah_c", ModuleCode("VWW1"), 9},
    {kCompressor, "Compressor_c", ModuleCode("VCP0"), 7},
    {kCrushX, "CrushX_c", ModuleCode("VCX1"), 12},
    {kGloVolPan, "GloVolPan_c", ModuleCode("VGV1"), 3},
    {kSynGloIns, "SynGloIns_c", ModuleCode("SYG1"), 37},
    {kSynGlo, "SynGlo_c", ModuleCode("SYG0"), 35},
    {kSysGlo, "SysGlo_c", ModuleCode("SYPS"), 20},
    {kECS2, "ECS2_c", ModuleCode("ECS2"), 1415},
    {kNoteFreqTable, "NoteFreqTable_c", ModuleCode("TUN0"), 5},
}};

// The records sit at their own enumeration value.
constexpr bool RecordsInEnumOrder()
{
    // A record left out at the end is caught too: the array fills up with zeroed records, whose id
    // is kNone and does not match their index.
    for (size_t i = 0; i < kModuleClasses.size(); ++i)
        if (static_cast<size_t>(kModuleClasses[i].id) != i)
            return false;
    return true;
}
static_assert(RecordsInEnumOrder());

}  // namespace

const ModuleClassInfo_s& GetModuleClassInfo(ModuleClass_e id)
{
    // kCount itself equals the array size, so it fails the range test and gets the kNone record
    // like larger values.
    const auto i = static_cast<size_t>(id);
    return i < kModuleClasses.size() ? kModuleClasses[i] : kModuleClasses[0];
}

ModuleClass_e FindModuleClassByCode(int32_t code)
{
    // Code 0 belongs to the kNone record and stands for no module, so the search is not needed.
    if (code == 0)
        return kNone;
    // The first match wins, so codes must be unique. 'VP02' arrives as 0x56503032 and gives kPan.
    for (const ModuleClassInfo_s& info : kModuleClasses)
        if (info.code == code)
            return info.id;
    return kNone;
}

const ModuleClassInfo_s* GetModuleClassInfos(int32_t* count)
{
    // The count may be left out by passing null; it includes the kNone record.
    if (count)
        *count = static_cast<int32_t>(kModuleClasses.size());
    return kModuleClasses.data();
}
