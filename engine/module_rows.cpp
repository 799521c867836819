// The 150 module rows the engine registers, in the order of the stored program blocks.
#include "engine/module_rows.h"

namespace {

using enum ModuleClass_e;

// number, class, order, objects, inside, inside order, member
constexpr EngineModuleRow_s kRows[] = {
    {1, kQuendrixGlo, 0, 1, kNone, -1, -1},
    {2, kWaveROM3C, 0, 1, kNone, -1, -1},
    {3, kWaveROM3C, 1, 1, kNone, -1, -1},
    {4, kWaveROM3C, 2, 1, kNone, -1, -1},
    {5, kWaveROM3C, 3, 1, kNone, -1, -1},
    {6, kEnv5s, 0, 32, kNone, -1, -1},
    {7, kEnv5s, 1, 32, kNone, -1, -1},
    {8, kEnv5s, 2, 32, kNone, -1, -1},
    {9, kEnv5s, 3, 32, kNone, -1, -1},
    {10, kEnv5s, 4, 32, kNone, -1, -1},
    {11, kEnv5s, 5, 32, kNone, -1, -1},
    {12, kEnv5s, 6, 32, kNone, -1, -1},
    {13, kEnv5s, 7, 32, kNone, -1, -1},
    {14, kEnvADSFR, 0, 32, kNone, -1, -1},
    {15, kEnvADSFR, 1, 32, kNone, -1, -1},
    {16, kEnvADSFR, 2, 32, kNone, -1, -1},
    {17, kEnvADSFR, 3, 32, kNone, -1, -1},
    {18, kEnvADSFR, 4, 32, kNone, -1, -1},
    {19, kEnvADSFR, 5, 32, kNone, -1, -1},
    {20, kEnvADSFR, 6, 32, kNone, -1, -1},
    {21, kEnvADSFR, 7, 32, kNone, -1, -1},
    {22, kRampGlide, 0, 32, kNone, -1, -1},
    {23, kStepSeq, 0, 4, kNone, -1, -1},
    {24, kChordMem, 0, 4, kNone, -1, -1},
    {25, kDelay2, 0, 4, kNone, -1, -1},
    {26, kDelay2, 1, 4, kNone, -1, -1},
    {27, kDelay2, 2, 4, kNone, -1, -1},
    {28, kDelay2, 3, 4, kNone, -1, -1},
    {29, kChorus1, 0, 4, kNone, -1, -1},
    {30, kChorus1, 1, 4, kNone, -1, -1},
    {31, kChorus1, 2, 4, kNone, -1, -1},
    {32, kChorus1, 3, 4, kNone, -1, -1},
    {33, kPhaser1, 0, 4, kNone, -1, -1},
    {34, kPhaser1, 1, 4, kNone, -1, -1},
    {35, kPhaser1, 2, 4, kNone, -1, -1},
    {36, kPhaser1, 3, 4, kNone, -1, -1},
    {37, kGloFil, 0, 4, kNone, -1, -1},
    {38, kGloFil, 1, 4, kNone, -1, -1},
    {39, kGloFil, 2, 4, kNone, -1, -1},
    {40, kGloFil, 3, 4, kNone, -1, -1},
    {41, kReverb2, 0, 4, kNone, -1, -1},
    {42, kReverb2, 1, 4, kNone, -1, -1},
    {43, kReverb2, 2, 4, kNone, -1, -1},
    {44, kReverb2, 3, 4, kNone, -1, -1},
    {45, kDelayStereo, 0, 4, kNone, -1, -1},
    {46, kDelayStereo, 1, 4, kNone, -1, -1},
    {47, kDelayStereo, 2, 4, kNone, -1, -1},
    {48, kDelayStereo, 3, 4, kNone, -1, -1},
    {49, kChorus2, 0, 4, kNone, -1, -1},
    {50, kChorus2, 1, 4, kNone, -1, -1},
    {51, kChorus2, 2, 4, kNone, -1, -1},
    {52, kChorus2, 3, 4, kNone, -1, -1},
    {53, kFlanger1, 0, 4, kNone, -1, -1},
    {54, kFlanger1, 1, 4, kNone, -1, -1},
    {55, kFlanger1, 2, 4, kNone, -1, -1},
    {56, kFlanger1, 3, 4, kNone, -1, -1},
    {57, kGator, 0, 4, kNone, -1, -1},
    {58, kGator, 1, 4, kNone, -1, -1},
    {59, kGator, 2, 4, kNone, -1, -1},
    {60, kGator, 3, 4, kNone, -1, -1},
    {61, kWahWah, 0, 4, kNone, -1, -1},
    {62, kWahWah, 1, 4, kNone, -1, -1},
    {63, kWahWah, 2, 4, kNone, -1, -1},
    {64, kWahWah, 3, 4, kNone, -1, -1},
    {65, kCompressor, 0, 4, kNone, -1, -1},
    {66, kCompressor, 1, 4, kNone, -1, -1},
    {67, kCompressor, 2, 4, kNone, -1, -1},
    {68, kCompressor, 3, 4, kNone, -1, -1},
    {69, kCrushX, 0, 4, kNone, -1, -1},
    {70, kCrushX, 1, 4, kNone, -1, -1},
    {71, kCrushX, 2, 4, kNone, -1, -1},
    {72, kCrushX, 3, 4, kNone, -1, -1},
    {73, kGloVolPan, 0, 4, kNone, -1, -1},
    {74, kOscAnalog3, 0, 32, kNone, -1, -1},
    {75, kOscAnalog3, 1, 32, kNone, -1, -1},
    {76, kOscAnalog3, 2, 32, kNone, -1, -1},
    {77, kOscAnalog3, 3, 32, kNone, -1, -1},
    {78, kFilterMoog, 0, 32, kNone, -1, -1},
    {79, kFilterMoog, 1, 32, kNone, -1, -1},
    {80, kFilterSV3, 0, 32, kNone, -1, -1},
    {81, kFilterSV3, 1, 32, kNone, -1, -1},
    {82, kPan, 0, 32, kNone, -1, -1},
    {83, kPan, 1, 32, kNone, -1, -1},
    {84, kPan, 2, 32, kNone, -1, -1},
    {85, kPan, 3, 32, kNone, -1, -1},
    {86, kOscDigital3, 0, 32, kNone, -1, -1},
    {87, kOscDigital3, 1, 32, kNone, -1, -1},
    {88, kOscDigital3, 2, 32, kNone, -1, -1},
    {89, kOscDigital3, 3, 32, kNone, -1, -1},
    {90, kOscNoiseWPB, 0, 32, kNone, -1, -1},
    {91, kOscNoiseWPB, 1, 32, kNone, -1, -1},
    {92, kOscNoiseWPB, 2, 32, kNone, -1, -1},
    {93, kOscNoiseWPB, 3, 32, kNone, -1, -1},
    {94, kFilterSaturator, 0, 32, kNone, -1, -1},
    {95, kFilterSaturator, 1, 32, kNone, -1, -1},
    {96, kEnvDAD, 0, 32, kAdvLFO, 0, 0},
    {97, kEnvDAD, 1, 32, kAdvLFO, 1, 0},
    {98, kEnvDAD, 2, 32, kAdvLFO, 2, 0},
    {99, kEnvDAD, 3, 32, kAdvLFO, 3, 0},
    {100, kFilterXM, 0, 32, kNone, -1, -1},
    {101, kFilterXM, 1, 32, kNone, -1, -1},
    {102, kFilterCM, 0, 32, kNone, -1, -1},
    {103, kFilterCM, 1, 32, kNone, -1, -1},
    {104, kOscIn, 0, 32, kNone, -1, -1},
    {105, kAdvLFO, 0, 32, kNone, -1, -1},
    {106, kAdvLFO, 1, 32, kNone, -1, -1},
    {107, kAdvLFO, 2, 32, kNone, -1, -1},
    {108, kAdvLFO, 3, 32, kNone, -1, -1},
    {109, kLFOSimp, 16, 32, kAdvLFO, 0, 0},
    {110, kLFOSimp, 17, 32, kAdvLFO, 1, 0},
    {111, kLFOSimp, 18, 32, kAdvLFO, 2, 0},
    {112, kLFOSimp, 19, 32, kAdvLFO, 3, 0},
    {113, kLFOSimp, 26, 32, kNone, -1, 0},
    {114, kLFOSimp, 27, 32, kNone, -1, 1},
    {115, kLFOSimp, 4, 4, kChorus1, 0, 0},
    {116, kLFOSimp, 5, 4, kChorus1, 0, 1},
    {117, kLFOSimp, 6, 4, kChorus1, 0, 2},
    {118, kLFOSimp, 7, 4, kChorus1, 0, 3},
    {119, kLFOSimp, 8, 4, kChorus1, 1, 0},
    {120, kLFOSimp, 9, 4, kChorus1, 1, 1},
    {121, kLFOSimp, 10, 4, kChorus1, 1, 2},
    {122, kLFOSimp, 11, 4, kChorus1, 1, 3},
    {123, kLFOSimp, 12, 4, kPhaser1, 0, 0},
    {124, kLFOSimp, 13, 4, kPhaser1, 1, 0},
    {125, kLFOSimp, 14, 4, kGloFil, 0, 0},
    {126, kLFOSimp, 15, 4, kGloFil, 1, 0},
    {127, kLFOSimp, 20, 4, kChorus2, 0, 0},
    {128, kLFOSimp, 21, 4, kChorus2, 0, 1},
    {129, kLFOSimp, 22, 4, kChorus2, 0, 2},
    {130, kLFOSimp, 23, 4, kChorus2, 1, 0},
    {131, kLFOSimp, 24, 4, kChorus2, 1, 1},
    {132, kLFOSimp, 25, 4, kChorus2, 1, 2},
    {133, kLFOSimp, 28, 4, kChorus1, 2, 0},
    {134, kLFOSimp, 29, 4, kChorus1, 2, 1},
    {135, kLFOSimp, 30, 4, kChorus1, 2, 2},
    {136, kLFOSimp, 31, 4, kChorus1, 2, 3},
    {137, kLFOSimp, 32, 4, kChorus1, 3, 0},
    {138, kLFOSimp, 33, 4, kChorus1, 3, 1},
    {139, kLFOSimp, 34, 4, kChorus1, 3, 2},
    {140, kLFOSimp, 35, 4, kChorus1, 3, 3},
    {141, kLFOSimp, 36, 4, kPhaser1, 2, 0},
    {142, kLFOSimp, 37, 4, kPhaser1, 3, 0},
    {143, kLFOSimp, 38, 4, kGloFil, 2, 0},
    {144, kLFOSimp, 39, 4, kGloFil, 3, 0},
    {145, kLFOSimp, 40, 4, kChorus2, 2, 0},
    {146, kLFOSimp, 41, 4, kChorus2, 2, 1},
    {147, kLFOSimp, 42, 4, kChorus2, 2, 2},
    {148, kLFOSimp, 43, 4, kChorus2, 3, 0},
    {149, kLFOSimp, 44, 4, kChorus2, 3, 1},
    {150, kLFOSimp, 45, 4, kChorus2, 3, 2},
};
// The array takes its length from the rows listed, so adding or dropping one without changing
// kEngineModuleRows stops the build. Only the count is checked: two swapped rows or a repeated
// number would still compile, although the order of the rows is part of the stored format.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kEngineModuleRows);

// Scans from the top and returns the first row whose class and order both match. The pair occurs
// once in the table, so a repeated pair would hide the later row. The order is not a position:
// kLFOSimp 16 is row 109, while kLFOSimp 4 comes later, as row 115. The row's int8_t order is
// widened for the comparison, so asking for 260 does not wrap round to 4. Being constexpr, the
// same search serves the build-time check below and the lookups at run time.
constexpr const EngineModuleRow_s* RowOf(ModuleClass_e module, int32_t order)
{
    // The loop variable has to stay a reference: the address returned is then that of the table's
    // own row, where a copy would be gone once the function returns.
    for (const EngineModuleRow_s& row : kRows)
        if (row.module == module && row.order == order)
            return &row;
    // Orders need not start at 0 for every class: kLFOSimp begins at 4, so asking for its order 0
    // ends here.
    return nullptr;
}

// The voice's simple LFOs sit at the orders the header names: four inside the voice LFOs, two of
// the voice's own.
constexpr bool VoiceSimpleLfoOrdersHold()
{
    // The reactions to parameter changes add a voice LFO's index to kVoiceLfoInnerOrder to reach
    // the simple LFO inside it, so both have to count in step. For i = 2 the order is 18, which is
    // row 111, inside kAdvLFO 2.
    for (int32_t i = 0; i < 4; ++i) {
        const EngineModuleRow_s* inner = RowOf(kLFOSimp, kVoiceLfoInnerOrder + i);
        // The null test comes first, so an order without a row gives false before any field is
        // read.
        if (!inner || inner->inside != kAdvLFO || inner->insideOrder != i)
            return false;
    }
    // These are rows 113 and 114, with orders 26 and 27. They have kNone as their holder but still
    // count their members 0 and 1, so kNone alone does not mean that member is -1.
    for (int32_t i = 0; i < 2; ++i) {
        const EngineModuleRow_s* own = RowOf(kLFOSimp, kVoiceSimpleLfoOrder + i);
        // The object count is compared too, because these two must exist once per voice.
        if (!own || own->inside != kNone || own->member != i || own->objects != 32)
            return false;
    }
    return true;
}
// Evaluated by the compiler, at no cost at run time. The header's two order constants and the rows
// must change together: with kVoiceSimpleLfoOrder at 25 the search would find row 132, inside
// kChorus2, and the build would stop.
static_assert(VoiceSimpleLfoOrdersHold());

}  // namespace

// The span views the constant table without copying it and stays valid for the whole run. Rows are
// numbered from 1, so index i holds number i + 1.
std::span<const EngineModuleRow_s> GetEngineModuleRows()
{
    return kRows;
}

// Gives other files the search over the table, which is private to this one. Callers must test for
// null before using the result; a row that is found is never freed. A miss compares all 150 rows.
const EngineModuleRow_s* FindEngineModuleRow(ModuleClass_e module, int32_t order)
{
    return RowOf(module, order);
}
