// Quendrix_c: the commands the engine serves itself: program steps of the multi or of a layer, and
// the randomiser, which varies a fixed list of sound parameters of one layer around their values.
#include <cstdint>

#include "engine/host_parameter_table.h"
#include "engine/quendrix.h"
#include "engine/randomise_list.h"
#include "framework/command_codes.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter_set.h"
#include "framework/runtime_random.h"

namespace {

constexpr char kCmdRandomise = 50;
constexpr float kRedrawShare = 0.666f;

float Draw()
{
    return static_cast<float>(RuntimeRandom()) / static_cast<float>(kRuntimeRandomMax);
}

}  // namespace

bool Quendrix_c::HandleCommand(char code, int32_t a, int32_t b, void* data)
{
    HostCallScope scope(*this);
    switch (code) {
    case kCmdProgramForward:
    case kCmdProgramBackward: {
        const bool up = code == kCmdProgramForward;
        // b = 1 steps the multi; the multi load refreshes what it changed.
        if (b == 1) {
            StepMultiProgram(up);
            return true;
        }
        if (a >= 0)
            SelectEditInstrument(a);
        StepProgram(GetEditInstrument(), up);
        RefreshEditor();
        return true;
    }
    case kCmdRandomise: {
        const int32_t layer = a < 0 ? GetEditInstrument() : a;
        RandomizeLayer(layer);
        RefreshEditor();
        return true;
    }
    default:
        return Synth::HandleCommand(code, a, b, data);
    }
}

void Quendrix_c::RandomizeLayer(int32_t layer)
{
    if (!IsOpen() || layer < 0 || layer >= kLayers)
        return;
    const float range = static_cast<float>(synGlo.GetValue(0, SynGlo_c::kGenerationRange)) * 0.01f;
    // The new values and the layer's re-initialisation are one change to writers on other threads.
    LayerWriteHold writes(*this, layer, layer + 1);
    for (int32_t entryIndex : ExpandRandomiseList()) {
        const EPAS_c* entry = GetHostMapEntry(entryIndex);
        if (!entry || !entry->IsDefinedAt(entryIndex) || !entry->module)
            break;
        const int32_t resolved = entry->layer < 0 ? layer : entry->layer;
        Part_c* module = entry->module;
        if (resolved != layer || !module->GetParameterRow(layer))
            break;
        // Paged entries (the matrix amounts) vary the first page, whatever page the editor shows.
        const int32_t parameter = entry->parameter;
        ParaSet_c* set = module->GetParaSet();
        if (!set)
            break;
        const float u1 = Draw();
        if (u1 >= kRedrawShare * range) {
            const float v = module->GetNormalized(layer, parameter);
            const float u2 = Draw();
            const float next = u2 >= 0.5f ? v + (u2 - 0.5f) * range * 2.0f * (1.0f - v)
                                          : v - (0.5f - u2) * range * 2.0f * v;
            set->SetNormalized(layer, parameter, next);
            module->ParameterChanged(layer, parameter);
        } else {
            set->SetNormalized(layer, parameter, Draw());
        }
    }
    InitInstrument(layer);
}
