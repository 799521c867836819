// Effect type values and the module class each one runs.
#include "engine/effect_types.h"

namespace {

using enum ModuleClass_e;

// Rows stand in value order because EffectTypeClass indexes by value: 5 reads the sixth row,
// kGloFil.
constexpr EffectType_s kTypes[] = {
    {0, " Delay        ", kDelay2},     {1, " Chorus       ", kChorus1},     {2, " Chorus 2     ", kChorus2},
    {3, " Phaser       ", kPhaser1},    {4, " Flanger      ", kFlanger1},    {5, " Filter       ", kGloFil},
    {6, " Reverb       ", kReverb2},    {7, " StDelay      ", kDelayStereo}, {8, " Gator        ", kGator},
    {9, " WahWah       ", kWahWah},     {10, " Compressor   ", kCompressor}, {11, " LoFi         ", kCrushX},
};
// Keeps the array as long as the range check in EffectTypeClass assumes.
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == kEffectTypes);

}  // namespace

std::span<const EffectType_s> GetEffectTypes()
{
    return kTypes;
}

ModuleClass_e EffectTypeClass(int32_t value)
{
    // Both ends are checked before the value becomes an array index; 12 already gives kNone.
    if (value < 0 || value >= kEffectTypes)
        return kNone;
    return kTypes[value].module;
}
