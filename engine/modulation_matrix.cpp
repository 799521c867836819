// The matrix's source and destination lists with their older texts and registration flags.
#include "engine/modulation_matrix.h"

namespace {

using enum SourceOrigin_e;
using enum DestinationTarget_e;

// Holds the matrix's sources and destinations as two constant tables and hands them out as whole
// lists or one record at a time. The -1 record comes first in both, so a value's record sits at
// index value + 1, and the two lookups compute that index instead of searching. Two compile-time
// checks tie the destination table to the header's constants: one to the live value groups, one to
// the depth destinations. The data is constant and static, so no call order is needed and the
// spans and pointers stay valid for the whole run.
constexpr const char* kNoEntry = "      - - -     ";

// value, list text, older texts, origin, cell, block rate, unipolar
constexpr ModulationSource_s kSources[] = {
    {-1, kNoEntry, {kNoEntry, kNoEntry}, kNone, -1, true, false},
    {0, "Note played Exp ", {"Note played Exp ", "Note played Exp "}, kNote, -1, true, false},
    {1, "Note played Lin ", {"Note played Lin ", "Note played Lin "}, kNote, -1, true, false},
    {2, "Velocity        ", {"Velocity        ", "Velocity        "}, kNote, -1, true, false},
    {3, "Aftertouch      ", {"Aftertouch(poly)", "Aftertouch(mono)"}, kNote, -1, true, true},
    {4, "Pitch Wheel     ", {"Pitch Wheel     ", "Pitch Wheel     "}, kLayer, -1, true, false},
    {5, "Modulation Wheel", {"Modulation Wheel", "Modulation Wheel"}, kLayer, -1, true, true},
    {6, "BreathController", {"BreathController", "BreathController"}, kLayer, -1, true, true},
    {7, "Foot Controller ", {"Foot Controller ", "Foot Controller "}, kLayer, -1, true, true},
    {8, "ExpressionContr ", {"ExpressionContr ", "ExpressionContr "}, kLayer, -1, true, true},
    {9, "CC16 Controller ", {"CC16 Controller ", "CC16 Controller "}, kLayer, -1, true, false},
    {10, "CC17 Controller ", {"CC17 Controller ", "CC17 Controller "}, kLayer, -1, true, false},
    {11, "CC18 Controller ", {"CC18 Controller ", "CC18 Controller "}, kLayer, -1, true, false},
    {12, "CC19 Controller ", {"CC19 Controller ", "CC19 Controller "}, kLayer, -1, true, false},
    {13, "LFO 1           ", {"LFO 1           ", "LFO 1           "}, kSegmentCell, 9, false, false},
    {14, "LFO 2           ", {"LFO 2           ", "LFO 2           "}, kSegmentCell, 10, false, false},
    {15, "LFO 3           ", {"LFO 3           ", "LFO 3           "}, kSegmentCell, 11, false, false},
    {16, "LFO 4           ", {"LFO 4           ", "LFO 4           "}, kSegmentCell, 12, false, false},
    {17, "Osc 1 Envelope  ", {"Osc 1 Envelope  ", "Osc 1 Envelope  "}, kSegmentCell, 0, false, true},
    {18, "Osc 2 Envelope  ", {"Osc 2 Envelope  ", "Osc 2 Envelope  "}, kSegmentCell, 1, false, true},
    {19, "Osc 3 Envelope  ", {"Osc 3 Envelope  ", "Osc 3 Envelope  "}, kSegmentCell, 2, false, true},
    {20, "Osc 4 Envelope  ", {"Osc 4 Envelope  ", "Osc 4 Envelope  "}, kSegmentCell, 3, false, true},
    {21, "Mod-Envelope    ", {"Mod-Envelope    ", "Mod-Envelope    "}, kSegmentCell, 4, false, true},
    {22, "Fil-1-Envelope  ", {"Fil-1-Envelope  ", "Fil-1-Envelope  "}, kSegmentCell, 5, false, true},
    {23, "Fil-2-Envelope  ", {"Fil-2-Envelope  ", "Fil-2-Envelope  "}, kSegmentCell, 6, false, true},
    {24, "Amp-Envelope    ", {"Amp-Envelope    ", "Amp-Envelope    "}, kSegmentCell, 7, false, true},
    {25, "Arpeggiator     ", {"Arpeggiator     ", "Arpeggiator     "}, kLayer, -1, true, true},
};

// value, list text, older text, target, slot, input, additive, live slot
constexpr ModulationDestination_s kDestinations[] = {
    {-1, kNoEntry, kNoEntry, kNoTarget, -1, -1, true, -1},
    {0, "Osc 1$Amplitude ", "Amplitude Osc 1 ", kGeneratorLevel, 0, -1, false, 0},
    {1, "Osc 1$Pitch     ", "Pitch Osc 1     ", kGeneratorPitch, 0, -1, true, 4},
    {2, "Osc 1$Symmetry  ", "Pulsewidth Osc 1", kGeneratorSymmetry, 0, -1, false, 8},
    {3, "Osc 1$Balance   ", "Balance Osc 1   ", kPannerBalance, 0, -1, true, 12},
    {4, "Osc 2$Amplitude ", "Amplitude Osc 2 ", kGeneratorLevel, 1, -1, false, 1},
    {5, "Osc 2$Pitch     ", "Pitch Osc 2     ", kGeneratorPitch, 1, -1, true, 5},
    {6, "Osc 2$Symmetry  ", "Pulsewidth Osc 2", kGeneratorSymmetry, 1, -1, false, 9},
    {7, "Osc 2$Balance   ", "Balance Osc 2   ", kPannerBalance, 1, -1, true, 13},
    {8, "Osc 3$Amplitude ", "Amplitude Osc 3 ", kGeneratorLevel, 2, -1, false, 2},
    {9, "Osc 3$Pitch     ", "Pitch Osc 3     ", kGeneratorPitch, 2, -1, true, 6},
    {10, "Osc 3$Symmetry  ", "Pulsewidth Osc 3", kGeneratorSymmetry, 2, -1, false, 10},
    {11, "Osc 3$Balance   ", "Balance Osc 3   ", kPannerBalance, 2, -1, true, 14},
    {12, "Osc 4$Amplitude ", "Amplitude Osc 4 ", kGeneratorLevel, 3, -1, false, 3},
    {13, "Osc 4$Pitch     ", "Pitch Osc 4     ", kGeneratorPitch, 3, -1, true, 7},
    {14, "Osc 4$Symmetry  ", "Pulsewidth Osc 4", kGeneratorSymmetry, 3, -1, false, 11},
    {15, "Osc 4$Balance   ", "Balance Osc 4   ", kPannerBalance, 3, -1, true, 15},
    {16, "Fil 1$Cutoff    ", "Cutoff Filter 1 ", kFilterCutoff, 0, -1, true, 16},
    {17, "Fil 1$Resonance ", "Resonance Filt 1", kFilterResonance, 0, -1, false, 18},
    {18, "Fil 1$Panning   ", "Filter 1 Panning", kFilterPan, 0, -1, true, 27},
    {19, "Fil 1$Saturation", "Filter 1 Saturat", kSaturatorDrive, 0, -1, true, 29},
    {20, "Fil 2$Cutoff    ", "Cutoff Filter 2 ", kFilterCutoff, 1, -1, true, 17},
    {21, "Fil 2$Resonance ", "Resonance Filt 2", kFilterResonance, 1, -1, false, 19},
    {22, "Fil 2$Panning   ", "Filter 2 Panning", kFilterPan, 1, -1, true, 28},
    {23, "Fil 2$Saturation", "Filter 2 Saturat", kSaturatorDrive, 1, -1, true, 30},
    {24, "Matrix$Depth 1  ", "ModulationDepth1", kMatrixDepth, 0, -1, true, -1},
    {25, "Matrix$Depth 2  ", "ModulationDepth2", kMatrixDepth, 1, -1, true, -1},
    {26, "Matrix$Depth 3  ", "ModulationDepth3", kMatrixDepth, 2, -1, true, -1},
    {27, "Matrix$Depth 4  ", "ModulationDepth4", kMatrixDepth, 3, -1, true, -1},
    {28, "LFO$Speed 1     ", "LFO 1 Speed     ", kLfoSpeed, 0, -1, true, 23},
    {29, "LFO$Speed 2     ", "LFO 2 Speed     ", kLfoSpeed, 1, -1, true, 24},
    {30, "LFO$Speed 3     ", "LFO 3 Speed     ", kLfoSpeed, 2, -1, true, 25},
    {31, "LFO$Speed 4     ", "LFO 4 Speed     ", kLfoSpeed, 3, -1, true, 26},
    {32, "EnvMod$Attack   ", "EnvMod Attack   ", kEnvelopeTime, 4, 0, true, -1},
    {33, "EnvMod$Decay    ", "EnvMod Decay    ", kEnvelopeTime, 4, 1, true, -1},
    {34, "EnvMod$Release  ", "EnvMod Release  ", kEnvelopeTime, 4, 2, true, -1},
    {35, "EnvF1 $Attack   ", "EnvF1  Attack   ", kEnvelopeTime, 5, 0, true, -1},
    {36, "EnvF1 $Decay    ", "EnvF1  Decay    ", kEnvelopeTime, 5, 1, true, -1},
    {37, "EnvF1 $Release  ", "EnvF1  Release  ", kEnvelopeTime, 5, 2, true, -1},
    {38, "EnvF2 $Attack   ", "EnvF2  Attack   ", kEnvelopeTime, 6, 0, true, -1},
    {39, "EnvF2 $Decay    ", "EnvF2  Decay    ", kEnvelopeTime, 6, 1, true, -1},
    {40, "EnvF2 $Release  ", "EnvF2  Release  ", kEnvelopeTime, 6, 2, true, -1},
    {41, "EnvAmp$Attack   ", "EnvAmp Attack   ", kEnvelopeTime, 7, 0, true, -1},
    {42, "EnvAmp$Decay    ", "EnvAmp Decay    ", kEnvelopeTime, 7, 1, true, -1},
    {43, "EnvAmp$Release  ", "EnvAmp Release  ", kEnvelopeTime, 7, 2, true, -1},
    {44, "Main $Filter Bal", "Filter Balance  ", kFilterBalance, -1, -1, true, 20},
    {45, "Main $Amplitude ", "Main Amplitude  ", kVoiceLevel, -1, -1, false, 21},
    {46, "Main $Pitch     ", "Main Pitch      ", kMainPitch, -1, -1, true, 22},
};

// Every live slot lies in its target's group of LiveValue_e, at the destination's slot.
constexpr int32_t LiveGroupOf(DestinationTarget_e target)
{
    // The groups do not follow the order of DestinationTarget_e: LFO speed starts at 23 and filter
    // panning at 27, although panning is the earlier target. Each target is therefore mapped by
    // name, not by arithmetic. kNoTarget, kMatrixDepth and kEnvelopeTime reach the default and
    // have no live value; a new target without a case here is treated the same way.
    switch (target) {
    case kGeneratorLevel: return kLiveGeneratorLevel;
    case kGeneratorPitch: return kLiveGeneratorPitch;
    case kGeneratorSymmetry: return kLiveGeneratorSymmetry;
    case kPannerBalance: return kLivePannerBalance;
    case kFilterCutoff: return kLiveFilterCutoff;
    case kFilterResonance: return kLiveFilterResonance;
    case kFilterPan: return kLiveFilterPan;
    case kSaturatorDrive: return kLiveSaturatorDrive;
    case kLfoSpeed: return kLiveLfoSpeed;
    case kFilterBalance: return kLiveFilterBalance;
    case kVoiceLevel: return kLiveVoiceLevel;
    case kMainPitch: return kLiveMainPitch;
    default: return -1;
    }
}

// Recomputes each record's live slot from its target and slot and compares it with the number
// written in the table. "Fil 2$Resonance" has target kFilterResonance and slot 1, so 18 + 1 = 19
// must stand in its last column.
constexpr bool LiveSlotsFollowTheGroups()
{
    for (const ModulationDestination_s& d : kDestinations) {
        const int32_t group = LiveGroupOf(d.target);
        // A target with a single value carries slot -1, which counts as 0 here: the filter balance
        // expects 20 + 0 = 20, where adding the -1 would give 19, the resonance of filter 2. A
        // target without a group expects -1 whatever its slot, so "EnvMod$Attack" with slot 4 must
        // still say -1.
        const int32_t expected = group < 0 ? -1 : group + (d.slot < 0 ? 0 : d.slot);
        // The second test keeps the slot within the 31 live values; the highest in the table is
        // 30, the saturation of filter 2 at 29 + 1.
        if (d.liveSlot != expected || d.liveSlot >= kLiveDestinationValues)
            return false;
    }
    return true;
}
// A mismatch stops the build, so moving a group in LiveValue_e means changing the liveSlot column
// of that group's records too.
static_assert(LiveSlotsFollowTheGroups());

// Proves that kFirstDepthDestination + r names the amount of matrix row r, so code may go from a
// row to its depth destination, or back, by plain arithmetic.
constexpr bool DepthDestinationsFollowTheRows()
{
    for (int32_t r = 0; r < kDepthDestinations; ++r) {
        // The extra 1 steps over the -1 record: r = 0 reads index 25, which holds value 24, and r
        // = 3 reads index 28, which holds value 27.
        const ModulationDestination_s& d = kDestinations[kFirstDepthDestination + r + 1];
        // Comparing the value as well as the target and slot also catches a record inserted
        // earlier in the table, which would shift these four away from their index.
        if (d.value != kFirstDepthDestination + r || d.target != kMatrixDepth || d.slot != r)
            return false;
    }
    return true;
}
static_assert(DepthDestinationsFollowTheRows());

}  // namespace

// The span has 27 records, the -1 record included, so a position in it is the parameter value + 1
// and not the value itself.
std::span<const ModulationSource_s> GetModulationSourceList()
{
    return kSources;
}

// Shifted by one like the source list: 48 records, with value 0 at position 1.
std::span<const ModulationDestination_s> GetModulationDestinationList()
{
    return kDestinations;
}

// Goes by position and does not compare the record's own value field, so the table must stay in
// ascending order without gaps.
const ModulationSource_s* FindModulationSource(int32_t value)
{
    // Lets -1 to 25 through, which become indices 0 to 26. kModulationSources counts the records
    // without the -1 record and must change together with the table: too small and the last
    // sources give null, too large and the index runs past the end.
    if (value < -1 || value >= kModulationSources)
        return nullptr;
    return &kSources[value + 1];
}

const ModulationDestination_s* FindModulationDestination(int32_t value)
{
    // The same rule with kModulationDestinations: value 46 reads index 47, the last record, and 47
    // gives null.
    if (value < -1 || value >= kModulationDestinations)
        return nullptr;
    return &kDestinations[value + 1];
}
