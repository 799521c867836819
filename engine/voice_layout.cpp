// The voice's children and control streams. Both envelope kinds of a slot share the slot's cell;
// only the one the slot's type selects runs. The two simple LFOs drive cells nothing reads.
#include "engine/voice_layout.h"

namespace {

using enum ModuleClass_e;
using enum StreamContent_e;

// child, module, slot, type value, cell
constexpr VoiceChild_s kChildren[] = {
    {0, kAdvLFO, 0, -1, 9},
    {1, kAdvLFO, 1, -1, 10},
    {2, kAdvLFO, 2, -1, 11},
    {3, kAdvLFO, 3, -1, 12},
    {4, kLFOSimp, 0, -1, 13},
    {5, kLFOSimp, 1, -1, 14},
    {6, kFilterSaturator, 0, -1, -1},
    {7, kFilterSaturator, 1, -1, -1},
    {8, kFilterMoog, 0, 0, -1},
    {9, kFilterMoog, 1, 0, -1},
    {10, kFilterSV3, 0, 1, -1},
    {11, kFilterSV3, 1, 1, -1},
    {12, kRampGlide, 0, -1, 8},
    {13, kEnvADSFR, 0, 0, 0},
    {14, kEnvADSFR, 1, 0, 1},
    {15, kEnvADSFR, 2, 0, 2},
    {16, kEnvADSFR, 3, 0, 3},
    {17, kEnvADSFR, 4, 0, 4},
    {18, kEnvADSFR, 5, 0, 5},
    {19, kEnvADSFR, 6, 0, 6},
    {20, kEnvADSFR, 7, 0, 7},
    {21, kEnv5s, 0, 1, 0},
    {22, kEnv5s, 1, 1, 1},
    {23, kEnv5s, 2, 1, 2},
    {24, kEnv5s, 3, 1, 3},
    {25, kEnv5s, 4, 1, 4},
    {26, kEnv5s, 5, 1, 5},
    {27, kEnv5s, 6, 1, 6},
    {28, kEnv5s, 7, 1, 7},
    {29, kOscAnalog3, 0, 0, -1},
    {30, kOscAnalog3, 1, 0, -1},
    {31, kOscAnalog3, 2, 0, -1},
    {32, kOscAnalog3, 3, 0, -1},
    {33, kOscDigital3, 0, 1, -1},
    {34, kOscDigital3, 1, 1, -1},
    {35, kOscDigital3, 2, 1, -1},
    {36, kOscDigital3, 3, 1, -1},
    {37, kOscNoiseWPB, 0, 2, -1},
    {38, kOscNoiseWPB, 1, 2, -1},
    {39, kOscNoiseWPB, 2, 2, -1},
    {40, kOscNoiseWPB, 3, 2, -1},
    {41, kOscIn, 0, 3, -1},
    {42, kPan, 0, -1, -1},
    {43, kPan, 1, -1, -1},
    {44, kPan, 2, -1, -1},
    {45, kPan, 3, -1, -1},
    {46, kFilterXM, 0, 2, -1},
    {47, kFilterXM, 1, 2, -1},
    {48, kFilterCM, 0, 3, -1},
    {49, kFilterCM, 1, 3, -1},
};
// The check compares only the number of rows. The child column runs 0 to 49 in row order, and a
// repeated or swapped number would still compile, so a new row needs its number and the constant
// changed together.
static_assert(sizeof(kChildren) / sizeof(kChildren[0]) == kVoiceChildren);

// stream, content, slot
constexpr VoiceStream_s kStreams[] = {
    {0, kGeneratorLevel, 0},  {1, kGeneratorPitch, 0},  {2, kGeneratorSymmetry, 0},
    {3, kGeneratorLevel, 1},  {4, kGeneratorPitch, 1},  {5, kGeneratorSymmetry, 1},
    {6, kGeneratorLevel, 2},  {7, kGeneratorPitch, 2},  {8, kGeneratorSymmetry, 2},
    {9, kGeneratorLevel, 3},  {10, kGeneratorPitch, 3}, {11, kGeneratorSymmetry, 3},
    {12, kFilterCutoff, 0},   {13, kFilterResonance, 0}, {14, kFilterLevel, 0},
    {15, kFilterCutoff, 1},   {16, kFilterResonance, 1}, {17, kFilterLevel, 1},
    {18, kPannerBalance, 0},  {19, kPannerBalance, 1},  {20, kPannerBalance, 2},
    {21, kPannerBalance, 3},  {22, kFilterPan, 0},      {23, kFilterPan, 1},
    {24, kSaturatorDrive, 0}, {25, kSaturatorDrive, 1},
};
// This too counts rows only. Generator streams sit three to a slot, so generator 2 starts at 2 * 3
// = 6, and filter streams follow from 12 in the same way; pans, balances and drives come after
// them.
static_assert(sizeof(kStreams) / sizeof(kStreams[0]) == kVoiceControlStreams);

}  // namespace

// The span views a constant table that lives as long as the program, so callers may keep it. Rows
// sharing a slot and kind are told apart by type value: envelope slot 2 is child 15 for type 0 and
// child 23 for type 1, both on cell 2.
std::span<const VoiceChild_s> GetVoiceChildren()
{
    return kChildren;
}

std::span<const VoiceStream_s> GetVoiceStreams()
{
    return kStreams;
}

// Walks the table for the row matching both content and slot; each pair occurs once, so row order
// does not affect the answer. Filter level of slot 1 gives 17, panner balance of slot 2 gives 20.
int32_t FindVoiceStream(StreamContent_e content, int32_t slot)
{
    for (const VoiceStream_s& s : kStreams)
        if (s.content == content && s.slot == slot)
            return s.stream;
    // No row has the pair, as with a filter content and slot 2. Callers must test for -1 before
    // using the result as an index.
    return -1;
}
