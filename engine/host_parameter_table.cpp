// The host-parameter table as families of runs, and the rule that expands them into the 1030
// entries. Within a run that steps through row orders the order steps fastest: entry
// first + k × orders + g addresses listed parameter k of the row of order g.
#include "engine/host_parameter_table.h"

#include <array>

#include "effects/voice_panner.h"
#include "engine/global_part_parameters.h"
#include "engine/host_parameter_names.h"
#include "framework/host_param_entry.h"
#include "plugin/arpeggiator.h"
#include "plugin/chord_memory.h"
#include "plugin/controller_assignments.h"
#include "plugin/global_settings.h"

namespace {

using enum ModuleClass_e;
using enum FamilyLayout_e;

constexpr int8_t kFollow = kFollowLayer;

// The arguments may mix enumerators and plain numbers; each becomes an int and then an int16_t,
// with count ending at the number given. Their order matters, not their size: the expansion gives
// out entries in the order listed, so P(2, 3, 14, 5, ...) puts parameter 14 third.
template <typename... T>
constexpr HostParameterList_s P(T... values)
{
    // Twelve is the capacity of HostParameterList_s::values, and the family at 106 uses all of it.
    // A longer list needs that array enlarged first.
    static_assert(sizeof...(T) <= 12);
    HostParameterList_s list;
    for (int v : {static_cast<int>(values)...})
        list.values[list.count++] = static_cast<int16_t>(v);
    return list;
}

// `count` parameters from `first` on.
constexpr HostParameterList_s Run(int32_t first, int32_t count)
{
    // Nothing here compares count with the 12 places in values. The lists in kFamilies are built
    // during constant evaluation, where a write past the array is a compile error.
    HostParameterList_s list;
    for (int32_t i = 0; i < count; ++i)
        list.values[list.count++] = static_cast<int16_t>(first + i);
    return list;
}

// Each row must satisfy last - first + 1 == the number of entries its layout yields. In the first
// row 7 parameters × 4 orders give 28 entries, 0..27, and entry 9 = 0 + 2 × 4 + 1 is parameter 14
// of order 1. Reordering a parameter list changes what existing indices address, even though the
// build still passes. Two entries may address the same parameter: 615 and 617 both hold
// kGloSync1From0.
constexpr HostParameterFamily_s kFamilies[] = {
    {0, 27, "Ana Osc1 Wave", kOscAnalog3, 4, kFollow, kOrdersFastest, P(2, 3, 14, 5, 6, 8, 7)},
    {28, 47, "Dig Osc1 Wave 1", kWaveROM3C, 4, kFollow, kOrdersFastest, P(1, 3, 2, 4, 5)},
    {48, 63, "Dig Osc1 Octave", kOscDigital3, 4, kFollow, kOrdersFastest, P(3, 4, 2, 5)},
    {64, 67, "Osc 1 Spread", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloSpread0, kGloSpread1, kGloSpread2, kGloSpread3)},
    {68, 71, "Filter 1 Env-Inv", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloFilter0EnvelopeInvert, kGloFilter1EnvelopeInvert, kGloFilter0EnvelopeDepth, kGloFilter1EnvelopeDepth)},
    {72, 79, "Si Fil 1 Cutoff", kFilterMoog, 2, kFollow, kOrdersFastest, P(3, 4, 2, 6)},
    {80, 83, "Cr Fil 1 Cutoff", kFilterSV3, 2, kFollow, kOrdersFastest, P(3, 4)},
    {84, 87, "Cr Fil 1 Type", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloSv0Type, kGloSv1Type, kGloSv0Mode, kGloSv1Mode)},
    {88, 89, "Cr Fil 1 Track", kFilterSV3, 2, kFollow, kOrdersFastest, P(6)},
    {90, 97, "Sc Fil 1 Cutoff", kFilterXM, 2, kFollow, kOrdersFastest, P(3, 4, 2, 5)},
    {98, 105, "Cm Fil 1 Cutoff", kFilterCM, 2, kFollow, kOrdersFastest, P(1, 2, 3, 4)},
    {106, 201, "5s-Env O 1 Time 1", kEnv5s, 8, kFollow, kOrdersFastest, P(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)},
    {202, 257, "ADSFR O 1 Attack", kEnvADSFR, 8, kFollow, kOrdersFastest, P(1, 2, 3, 4, 5, 6, 7)},
    {258, 289, "LFO 1 Delay", kAdvLFO, 4, kFollow, kOrdersFastest, P(6, 7, 8, 2, 3, 10, 11, 5)},
    {290, 293, "LFO 1 Mono", kQuendrixGlo, 1, kFollow, kOrdersFastest, Run(kGloLfo0Permanent, kGloLfoSlots)},
    {294, 321, "Delay 1 Wet", kDelay2, 4, kFollow, kOrdersFastest, P(5, 2, 3, 10, 6, 7, 9)},
    {322, 349, "Chorus 1 Wet", kChorus1, 4, kFollow, kOrdersFastest, P(6, 2, 3, 4, 5, 7, 8)},
    {350, 381, "Phaser 1 Wet", kPhaser1, 4, kFollow, kOrdersFastest, P(2, 3, 5, 4, 6, 7, 8, 9)},
    {382, 421, "Flanger 1 Wet", kFlanger1, 4, kFollow, kOrdersFastest, P(2, 3, 4, 5, 6, 7, 8, 9, 10, 11)},
    {422, 453, "Dist/Fil 1 Wet", kGloFil, 4, kFollow, kOrdersFastest, P(2, 4, 3, 5, 6, 7, 8, 9)},
    {454, 473, "Gen 1 Type", kQuendrixGlo, 1, kFollow, kGeneratorSlots,
     P(kGloGenerator0Type, kGloGenerator0On, kGloGenerator0Route, kGloGenerator0Level, Pan_c::kPan)},
    {474, 480, "Filter 1 Type", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloFilter0Type, kGloFilter0On, kGloFilter0Route, kGloFilter1Type, kGloFilter1On, kGloFilter1Route,
       kGloFilterBalance)},
    {481, 488, "Envelope 1 Type", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     Run(kGloEnvelope0Type, kGloEnvelopeSlots)},
    {489, 492, "Effect 1 Type1", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloEffect0Type, kGloEffect1Type, kGloEffect2Type, kGloEffect3Type)},
    {493, 496, "Effect 1 On/Off", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloEffect0On, kGloEffect1On, kGloEffect2On, kGloEffect3On)},
    {497, 497, "Master Level", kSynGloIns, 1, 0, kOrdersFastest, P(30)},
    {498, 505, "Lay1 Level", kGloVolPan, 1, kFollow, kLayersFastest, P(1, 2)},
    {506, 509, "Glide Time", kRampGlide, 1, kFollow, kOrdersFastest, P(3, 1, 2, 4)},
    {510, 511, "Precision", kQuendrixGlo, 1, kFollow, kOrdersFastest, P(kGloExactness, kGloVoices)},
    {512, 543, "Reverb 1 Wet", kReverb2, 4, kFollow, kOrdersFastest, P(6, 3, 4, 5, 7, 8, 9, 10)},
    {544, 545, "Filter 1 Pan", kQuendrixGlo, 1, kFollow, kOrdersFastest, P(kGloFilter0Pan, kGloFilter1Pan)},
    {546, 585, "StDelay 1 Wet", kDelayStereo, 4, kFollow, kOrdersFastest, P(9, 10, 2, 4, 6, 7, 8, 3, 5, 11)},
    {586, 589, "Saturation 1", kFilterSaturator, 2, kFollow, kOrdersFastest, P(2, 3)},
    {590, 605, "5s-Env O 1 Loop", kEnv5s, 8, kFollow, kOrdersFastest, P(14, 15)},
    {606, 613, "ADSFR O 1 Sync", kEnvADSFR, 8, kFollow, kOrdersFastest, P(14)},
    {614, 614, "Envelope Legato Mode", kQuendrixGlo, 1, kFollow, kOrdersFastest, P(kGloEnvelopeLegato)},
    {615, 618, "Dig Osc2 Sync", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloSync1From0, kGloSync3From2, kGloSync1From0, kGloSync3From2)},
    {619, 630, "Chorus 2-1 Wet", kChorus2, 4, kFollow, kOrdersFastest, P(6, 2, 4)},
    {631, 638, "Gator 1 Wet ", kGator, 4, kFollow, kOrdersFastest, P(6, 4)},
    {639, 658, "Compr 1 Ratio", kCompressor, 4, kFollow, kOrdersFastest, P(2, 3, 5, 4, 6)},
    {659, 678, "Wah 1 Cutoff", kWahWah, 4, kFollow, kOrdersFastest, P(3, 4, 6, 7, 8)},
    {679, 710, "LoFi 1 Bits", kCrushX, 4, kFollow, kOrdersFastest, P(2, 4, 5, 6, 7, 8, 9, 10)},
    {711, 714, "Layer 1 Mute", kSynGloIns, 1, kFollow, kLayersFastest, P(4)},
    {715, 715, "-", kSynGlo, 1, 0, kOrdersFastest, P(5)},
    {716, 716, "-", kNone, 1, kFollow, kOrdersFastest, P(-1)},
    {717, 724, "-", kSynGloIns, 1, kFollow, kLayersFastest, P(18, 1)},
    {725, 726, "-", kSynGlo, 1, 0, kOrdersFastest, P(27, 26)},
    {727, 727, "-", kQuendrixGlo, 1, 0, kOrdersFastest, P(kGloLayersUsed)},
    {728, 729, "-", kNone, 1, kFollow, kOrdersFastest, P(-1, -1)},
    {730, 731, "-", kSysGlo, 1, 0, kOrdersFastest, P(3, 7)},
    {732, 732, "-", kQuendrixGlo, 1, kFollow, kOrdersFastest, P(kGloMatrixPage)},
    {733, 734, "-", kSynGlo, 1, 0, kOrdersFastest, P(31, 32)},
    {735, 742, "Gen 1 OnLight", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloGenerator0On, kGloGenerator1On, kGloGenerator2On, kGloGenerator3On, kGloEffect0On, kGloEffect1On,
       kGloEffect2On, kGloEffect3On)},
    {743, 745, "-", kOscIn, 1, kFollow, kOrdersFastest, P(1, 2, 3)},
    {746, 746, " ", kSynGlo, 1, 0, kOrdersFastest, P(8)},
    {747, 748, " ", kECS2, 1, 0, kOrdersFastest, P(2, 1)},
    {749, 750, "-", kSynGlo, 1, 0, kOrdersFastest, P(1, 3)},
    {751, 751, "-", kStepSeq, 1, kFollow, kOrdersFastest, P(12)},
    {752, 753, "-", kChordMem, 1, kFollow, kOrdersFastest, P(2, 1)},
    {754, 762, "-", kStepSeq, 1, kFollow, kOrdersFastest, P(10, 2, 3, 4, 11, 5, 6, 7, 13)},
    {763, 770, "-", kNone, 1, kFollow, kOrdersFastest, P(-1, -1, -1, -1, -1, -1, -1, -1)},
    {771, 774, "A-Osc 1 Freerun", kOscAnalog3, 4, kFollow, kOrdersFastest, P(13)},
    {775, 778, "D-Osc 1 Freerun", kOscDigital3, 4, kFollow, kOrdersFastest, P(6)},
    {779, 810, "ADSFR O 1 AttackCurve", kEnvADSFR, 8, kFollow, kOrdersFastest, P(10, 11, 12, 13)},
    {811, 842, "ADSFR O 1 Attack", kEnvADSFR, 8, kFollow, kOrdersFastest, P(15, 16, 17, 18)},
    {843, 882, "5s-Env O 1 Sync 1", kEnv5s, 8, kFollow, kOrdersFastest, P(16, 17, 18, 19, 20)},
    {883, 886, "LFO 1 Mono Ret", kQuendrixGlo, 1, kFollow, kOrdersFastest, Run(kGloLfo0Retrigger, kGloLfoSlots)},
    {887, 889, "-", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloDrumModeVolume, kGloDrumModeVelocity, kGloDrumModeWheel)},
    {890, 897, "Mod-Amount 1", kQuendrixGlo, 1, kFollow, kOrdersFastest, Run(kMatrixAmountBase, kMatrixPageStep)},
    {898, 905, "-", kQuendrixGlo, 1, kFollow, kOrdersFastest, Run(kMatrixSourceBase, kMatrixPageStep)},
    {906, 913, "-", kQuendrixGlo, 1, kFollow, kOrdersFastest, Run(kMatrixDestinationBase, kMatrixPageStep)},
    {914, 919, "-", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloGeneratorSelect, kGloGeneratorSelect, kGloEnvelopeSelect, kGloModulatorSelect, kGloEffectSelect,
       kGloProgramName)},
    {920, 927, "-", kSynGloIns, 1, kFollow, kLayersFastest, P(14, 15)},
    {928, 935, "-", kNone, 1, kFollow, kLayersFastest, P(-1, -1)},
    {936, 937, "-", kSynGlo, 1, 0, kOrdersFastest, P(30, 29)},
    {938, 939, "-", kNone, 1, 0, kOrdersFastest, P(-1, -1)},
    {940, 940, "-", kSynGlo, 1, 0, kOrdersFastest, P(16)},
    {941, 943, "-", kNone, 1, kFollow, kOrdersFastest, P(-1, -1, -1)},
    {944, 945, "-", kSysGlo, 1, 0, kOrdersFastest, P(2, 12)},
    {946, 947, "-", kNone, 1, kFollow, kOrdersFastest, P(-1, -1)},
    {948, 949, "-", kNoteFreqTable, 1, 0, kOrdersFastest, P(3, 4)},
    {950, 951, "-", kNone, 1, kFollow, kOrdersFastest, P(-1, -1)},
    {952, 955, "-", kSynGloIns, 1, kFollow, kLayersFastest, P(6)},
    {956, 959, "-", kReverb2, 4, kFollow, kOrdersFastest, P(3)},
    {960, 975, " ", kGator, 4, kFollow, kOrdersFastest, P(1, 2, 3, 5)},
    {976, 979, "Dist/Fil 1 Sync", kGloFil, 4, kFollow, kOrdersFastest, P(10)},
    {980, 983, "-", kNone, 1, kFollow, kOrdersFastest, P(-1, -1, -1, -1)},
    {984, 987, "-", kOscNoiseWPB, 4, kFollow, kOrdersFastest, P(2)},
    {988, 993, "-", kQuendrixGlo, 1, kFollow, kOrdersFastest,
     P(kGloVelocityToVolume, kGloVelocityToCutoff0, kGloVelocityToCutoff1, kGloEffect0Route, kGloEffect1Route,
       kGloEffect2Route)},
    {994, 1021, "ceI0NL", kSynGloIns, 1, kFollow, kLayersSlowest, P(19, 20, 21, 22, 26, 28, 29)},
    {1022, 1025, "-", kQuendrixGlo, 1, kFollow, kLayersFastest, P(kGloDrumModeWheel)},
    {1026, 1029, "-", kSynGloIns, 1, kFollow, kLayersFastest, P(23)},
};

// Flags set on index ranges (inclusive).
struct IndexRange_s {
    int16_t first;
    int16_t last;
};
// These are absolute indices that cut through families, so they must be adjusted by hand if a
// family moves. 528..531 is the fifth reverb parameter (number 7) for orders 0..3. 631..686 runs
// from the gators to the second LoFi parameter, and 695..702 covers LoFi parameters 7 and 8.
constexpr IndexRange_s kDisplayFlagRanges[] = {{528, 531}, {631, 686}, {695, 702}};
// Covers three adjacent families of eight entries: matrix amounts 890..897, sources 898..905 and
// destinations 906..913. Each family is as long as kMatrixPageStep, so a page change moves it to
// the next eight parameters without overlap.
constexpr IndexRange_s kSelectorRanges[] = {{890, 913}};
// All four lie above 715, outside the range hosts see. They address kGloLayersUsed, kOscIn
// parameter 2, kSysGlo parameter 12 and kNoteFreqTable parameter 3.
constexpr int16_t kNotAutomatable[] = {727, 744, 945, 948};

// A link works in one direction, so a mutual refresh needs two rows, as with 455 and 735, which
// both address kGloGenerator0On. 757 to 754 and 949 to 948 are one-way. Since links go one level
// deep, 972 names both 960 and 964 instead of relying on the link between those two. Following
// links recursively would loop on the mutual pairs.
constexpr HostParameterLink_s kLinks[] = {
    {748, 747}, {747, 748}, {753, 752}, {752, 753}, {757, 754}, {455, 735}, {735, 455}, {460, 736},
    {736, 460}, {465, 737}, {737, 465}, {470, 738}, {738, 470}, {493, 739}, {739, 493}, {494, 740},
    {740, 494}, {495, 741}, {741, 495}, {496, 742}, {742, 496}, {949, 948}, {972, 960}, {972, 964},
    {964, 960}, {960, 964}, {973, 961}, {973, 965}, {965, 961}, {961, 965}, {914, 915}, {915, 914},
};

using EntryTable = std::array<HostParameterEntry_s, kHostParameterEntries>;

// Writes one entry; an index outside the table or written twice stops the build (the throw makes
// the constant evaluation fail).
constexpr void Place(EntryTable& table, int32_t index, ModuleClass_e module, int32_t order, int32_t layer,
                     int32_t parameter)
{
    // The index of a fresh entry is -1, which serves as the mark for "not written yet". The bounds
    // are tested first, so the table is read only at a valid index.
    if (index < 0 || index >= kHostParameterEntries || table[static_cast<size_t>(index)].index != -1)
        throw "host-parameter families overlap or leave the table";
    HostParameterEntry_s& e = table[static_cast<size_t>(index)];
    e.index = static_cast<int16_t>(index);
    // A negative parameter forces kNone whatever module the family gives, so an entry without a
    // parameter cannot point at a module. Order and layer are still stored as given.
    e.module = parameter < 0 ? kNone : module;
    e.order = static_cast<int8_t>(order);
    e.layer = static_cast<int8_t>(layer);
    e.parameter = static_cast<int16_t>(parameter);
}

// The number of entries the family's rule produces.
constexpr int32_t Expand(EntryTable& table, const HostParameterFamily_s& f)
{
    // The running index starts at the family's first entry and moves on by one per Place call, so
    // the layouts differ only in their loop nesting and in which values they pass.
    int32_t at = f.first;
    const HostParameterList_s& p = f.parameters;
    switch (f.layout) {
    // With 4 orders, listed parameter k fills entries first + 4k to first + 4k + 3, one for each
    // module row. The layer is the same for the whole family.
    case kOrdersFastest:
        for (int32_t k = 0; k < p.count; ++k)
            for (int32_t g = 0; g < f.orders; ++g)
                Place(table, at++, f.module, g, f.layer, p.values[k]);
        break;
    // The loop supplies the layer, and the order is always 0; the family's own layer and orders
    // are not read. For 498..505, parameter 1 takes layers 0..3 at 498..501 and parameter 2 takes
    // them at 502..505.
    case kLayersFastest:
        for (int32_t k = 0; k < p.count; ++k)
            for (int32_t l = 0; l < 4; ++l)
                Place(table, at++, f.module, 0, l, p.values[k]);
        break;
    // Each layer gets one unbroken run of all listed parameters. For the family at 994, seven
    // parameters put layer 0 at 994..1000 and layer 1 at 1001..1007, which is the stride
    // LowestKeyEntry counts on.
    case kLayersSlowest:
        for (int32_t l = 0; l < 4; ++l)
            for (int32_t k = 0; k < p.count; ++k)
                Place(table, at++, f.module, 0, l, p.values[k]);
        break;
    // Slot g starts at first + 5g. From 454, slot 2 starts at 464: its four global parameters are
    // the listed ones plus 8, and its pan is entry 468. This layout reads exactly five list values
    // and ignores orders.
    case kGeneratorSlots:
        for (int32_t g = 0; g < 4; ++g) {
            // The global parameters stay on order 0 and the slot shows in the parameter number.
            // That works only while the numbers of consecutive slots lie 4 apart, which
            // GeneratorSlotsFollowTheGlobalPart checks below.
            for (int32_t k = 0; k < 4; ++k)
                Place(table, at++, f.module, 0, f.layer, p.values[k] + 4 * g);
            // Here the slot shows in the row order instead, so the parameter number gets no 4g
            // offset, and the module is kPan rather than the family's own.
            Place(table, at++, kPan, g, f.layer, p.values[4]);
        }
        break;
    }
    // BuildEntries compares this count with the declared range, so a list that is one parameter
    // too short or too long stops the build.
    return at - f.first;
}

// Both ends count as inside, and ranges may overlap without effect because the first match
// decides. An empty list of ranges gives false.
constexpr bool InRanges(std::span<const IndexRange_s> ranges, int32_t index)
{
    for (const IndexRange_s& r : ranges)
        if (index >= r.first && index <= r.last)
            return true;
    return false;
}

// The families are placed first, then the table is checked for gaps, and the flags come last
// because Place does not set them. Together with the checks in Place, this ensures that each index
// 0..1029 is written exactly once.
constexpr EntryTable BuildEntries()
{
    EntryTable table{};
    // A wrong count is reported even where the entries happen to land on free indices. For the
    // family 474..480 the rule must yield 480 - 474 + 1 = 7 entries.
    for (const HostParameterFamily_s& f : kFamilies)
        if (Expand(table, f) != f.last - f.first + 1)
            throw "a family's run does not match its index range";
    // An index that no family reached still holds -1 and so differs from i. This catches a gap
    // between two families that are each correct on their own.
    for (int32_t i = 0; i < kHostParameterEntries; ++i) {
        HostParameterEntry_s& e = table[static_cast<size_t>(i)];
        if (e.index != i)
            throw "an entry has no family";
        e.displayFlag = InRanges(kDisplayFlagRanges, i);
        e.selector = InRanges(kSelectorRanges, i) ? 1 : 0;
    }
    // These indices are not checked by hand; one outside the table would be an invalid array
    // access and fail the constant evaluation.
    for (int16_t i : kNotAutomatable)
        table[static_cast<size_t>(i)].notAutomatable = true;
    return table;
}

// Being constexpr, the table is evaluated by the compiler, which turns the throws above into build
// errors. It is also ready before any dynamic initialization, so other static objects may read it
// at start-up.
constexpr EntryTable kEntries = BuildEntries();

// The entries the header names address what their names say.
constexpr bool Addresses(int32_t index, ModuleClass_e module, int32_t parameter, int32_t layer = kFollowLayer)
{
    // Module, parameter and layer must all match, but the row order is not compared. Without a
    // layer argument the entry must be one that follows its caller's layer, so entries with a
    // fixed layer need it passed explicitly.
    const HostParameterEntry_s& e = kEntries[static_cast<size_t>(index)];
    return e.module == module && e.parameter == parameter && e.layer == layer;
}

// Ties the index constants in the header to the parameters they stand for. When a family moves,
// its constants must change in the same edit or the static_assert fails. A new named entry needs a
// line here to be covered.
constexpr bool NamedEntriesHold()
{
    bool held = Addresses(kPresetActivityEntry, kSynGlo, SynGlo_c::kPresetsSavedOrLoaded, 0) &&
                Addresses(kMatrixPageEntry, kQuendrixGlo, kGloMatrixPage) &&
                Addresses(kLearnSwitchEntries[0], kECS2, ECS2_c::kMode, 0) &&
                Addresses(kLearnSwitchEntries[1], kECS2, ECS2_c::kOnOff, 0) &&
                Addresses(kArpeggiatorFileEntry, kStepSeq, StepSeq_c::kFileIo) &&
                Addresses(kChordModeEntry, kChordMem, ChordMem_c::kMode) &&
                Addresses(kChordOnOffEntry, kChordMem, ChordMem_c::kOnOff) &&
                Addresses(kStepGridEntry, kStepSeq, StepSeq_c::kStepData) &&
                Addresses(kArpeggiatorModeEntry, kStepSeq, StepSeq_c::kMode) &&
                Addresses(kArpeggiatorResolutionEntry, kStepSeq, StepSeq_c::kResolution) &&
                Addresses(kArpeggiatorLengthEntry, kStepSeq, StepSeq_c::kLength) &&
                Addresses(kArpeggiatorNoteLengthEntry, kStepSeq, StepSeq_c::kNoteLength) &&
                Addresses(kArpeggiatorOctavesEntry, kStepSeq, StepSeq_c::kOctaves) &&
                Addresses(kArpeggiatorSwingEntry, kStepSeq, StepSeq_c::kSwing) &&
                Addresses(kArpeggiatorVelocityEntry, kStepSeq, StepSeq_c::kPlayedVelocity) &&
                Addresses(kArpeggiatorRestartEntry, kStepSeq, StepSeq_c::kRestartResets);
    // The wave displays 767..770 are the last four entries of the family 763..770. They must stay
    // without module and parameter, since the editor draws them itself.
    for (int32_t k = 0; k < kWaveDisplayEntries; ++k)
        held = held && Addresses(kFirstWaveDisplayEntry + k, kNone, -1);
    // The two groups step differently: voice counts advance by 1 per layer (952..955), zone
    // entries by 7. For layer 2 the entries checked are 954, 1008 and 1009.
    for (int32_t l = 0; l < 4; ++l)
        held = held && Addresses(kFirstVoiceCountEntry + l, kSynGloIns, SynGloIns_c::kNotesOn, l) &&
               Addresses(LowestKeyEntry(l), kSynGloIns, SynGloIns_c::kNoteLow, l) &&
               Addresses(HighestKeyEntry(l), kSynGloIns, SynGloIns_c::kNoteHigh, l);
    return held;
}
static_assert(NamedEntriesHold());

// The generator-slot rule's step of 4 lands on each slot's own global parameters.
constexpr bool GeneratorSlotsFollowTheGlobalPart()
{
    // Walks the expanded entries beside kGloGenerators, which names each slot's parameters
    // explicitly. If those numbers stop being 4 apart, the + 4 * g in Expand would address another
    // slot's or an unrelated parameter, and this returns false. Families with other layouts are
    // skipped.
    for (const HostParameterFamily_s& f : kFamilies) {
        if (f.layout != kGeneratorSlots)
            continue;
        int32_t at = f.first;
        for (const GlobalGeneratorSlot_s& slot : kGloGenerators) {
            for (int32_t p : {slot.type, slot.on, slot.route, slot.level})
                if (!Addresses(at++, kQuendrixGlo, p))
                    return false;
            // The pan entry belongs to another module and is not compared, but it must be stepped
            // over, or the next slot would be checked one entry too early.
            ++at;  // the slot's pan stage
        }
    }
    return true;
}
static_assert(GeneratorSlotsFollowTheGlobalPart());

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and the caller
// must not free it. Negative indices are refused as well as those from 1030 up; an index from a
// later layer block must be reduced to its block first.
const HostParameterEntry_s* FindHostParameterEntry(int32_t index)
{
    if (index < 0 || index >= kHostParameterEntries)
        return nullptr;
    return &kEntries[static_cast<size_t>(index)];
}

// Position in the span equals the entry index, because BuildEntries verified that for each record.
std::span<const HostParameterEntry_s> GetHostParameterEntries()
{
    return kEntries;
}

std::span<const HostParameterFamily_s> GetHostParameterFamilies()
{
    return kFamilies;
}

std::span<const HostParameterLink_s> GetHostParameterLinks()
{
    return kLinks;
}

// Entry 895 is the sixth matrix amount: page 0 gives kMatrixAmountBase + 5 and page 1 gives
// kMatrixAmountBase + 13. The page is used as passed, without a range check.
int32_t HostParameterOnPage(int32_t index, int32_t page)
{
    const HostParameterEntry_s* e = FindHostParameterEntry(index);
    // An entry without a parameter also yields -1 below, so the result alone does not tell a
    // missing entry from an empty one.
    if (!e)
        return -1;
    // The test for a negative parameter keeps -1 intact; adding a page step to it would turn "no
    // parameter" into a valid-looking number such as 7.
    if (e->selector != 1 || e->parameter < 0)
        return e->parameter;
    return e->parameter + kMatrixPageStep * page;
}

// Copies the table into the engine's map and turns each class and order into the module object the
// engine holds. Position i of the map receives entry i, which lets the map be addressed by the
// same indices as the table.
void FillHostParameterMap(EPAS_c* map, int32_t entries, ModuleRowResolver_f resolve, void* context)
{
    if (!map)
        return;
    // The smaller size wins: a map of 1280 gets its first 1030 places filled and the rest left
    // alone. With zero or a negative size the loop does not run.
    const int32_t count = entries < kHostParameterEntries ? entries : kHostParameterEntries;
    for (int32_t i = 0; i < count; ++i) {
        const HostParameterEntry_s& e = kEntries[static_cast<size_t>(i)];
        // Entries of class kNone never reach the resolver, and without a resolver every module
        // stays null. The resolver runs once per entry, not once per row: entries 0, 4 and 8 each
        // ask for kOscAnalog3 of order 0, so it should be cheap and give the same answer each
        // time.
        Part_c* module = e.module != ModuleClass_e::kNone && resolve ? resolve(context, e.module, e.order) : nullptr;
        // Every entry selects its fixed layer on edit: the layer code stays below the no-select mark.
        map[i].Set(i, GetHostParameterName(i), e.displayFlag, e.layer, e.selector, module, e.parameter,
                   e.notAutomatable, e.group, nullptr);
    }
}
