// ModuleClass_e: the module classes the engine's tables name (host-parameter entries, module rows,
// patch connections, voice children), with each class's name, four-character module code and
// parameter count per set. The tables name a class by this code, not by its C++ type, so they stay
// plain data that the engine resolves to module objects when it opens.
#pragma once

#include <cstdint>
#include <string_view>

enum class ModuleClass_e : uint8_t {
    kNone,  // no module: touch areas and reserved entries
    // The engine's own modules.
    kQuendrixGlo,
    kWaveROM3C,
    // Voice modules, one object per voice.
    kOscAnalog3,
    kOscDigital3,
    kOscNoiseWPB,
    kOscIn,
    kPan,
    kEnv5s,
    kEnvADSFR,
    kEnvDAD,
    kRampGlide,
    kAdvLFO,
    kLFOSimp,
    kFilterSaturator,
    kFilterMoog,
    kFilterSV3,
    kFilterXM,
    kFilterCM,
    // Layer modules, one object per layer.
    kStepSeq,
    kChordMem,
    kDelay2,
    kChorus1,
    kChorus2,
    kPhaser1,
    kFlanger1,
    kGloFil,
    kReverb2,
    kDelayStereo,
    kGator,
    kWahWah,
    kCompressor,
    kCrushX,
    kGloVolPan,
    // Settings modules of the shell.
    kSynGloIns,
    kSynGlo,
    kSysGlo,
    kECS2,
    kNoteFreqTable,
    kCount
};

// The four characters as one number, the first as the most significant byte ('SYG2' = 0x53594732).
constexpr int32_t ModuleCode(const char (&text)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}

struct ModuleClassInfo_s {
    ModuleClass_e id;
    const char* className;      // the C++ class, e.g. "OscAnalog3_c"
    int32_t code;               // module code; 0 for kNone
    int16_t parametersPerSet;   // 0 for kNone
};

// The class's record; the kNone record for a value outside the enumeration.
const ModuleClassInfo_s& GetModuleClassInfo(ModuleClass_e id);
// The class whose module code this is; kNone when no class carries it.
ModuleClass_e FindModuleClassByCode(int32_t code);
// All records, in enumeration order.
const ModuleClassInfo_s* GetModuleClassInfos(int32_t* count);
