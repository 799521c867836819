// Quendrix_c: the host's parameters. A host index names map entry index % 1280 of layer
// index / 1280 (the last layer for the highest block); entries 0..715 are the host's, the rest are
// hidden and 1030..1279 reserved. Reads, writes, names, labels and display texts all resolve
// through the host-parameter map the engine filled when it opened.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/host_parameter_table.h"
#include "engine/quendrix.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"

namespace {

// VST's name, label and display buffers; the host is promised no more than this, terminator included.
constexpr size_t kHostTextBytes = 24;

void CopyHostText(char* destination, const char* source)
{
    if (!destination)
        return;
    const size_t n = std::min(std::strlen(source), kHostTextBytes - 1);
    std::memcpy(destination, source, n);
    destination[n] = 0;
}

}  // namespace

bool Quendrix_c::ResolveHostIndex(int32_t index, bool forHost, Part_c** module, int32_t* parameter, int32_t* layer)
{
    if (index < 0 || !IsOpen())
        return false;
    const int32_t entryIndex = index % kParameterStride;
    const EPAS_c* entry = GetHostMapEntry(entryIndex);
    if (!entry || !entry->IsDefinedAt(entryIndex) || !entry->module)
        return false;
    int32_t l = entry->layer;
    if (l < 0)
        l = forHost ? std::min(index / kParameterStride, kLayers - 1) : std::clamp(GetEditInstrument(), 0, kLayers - 1);
    int32_t p = entry->parameter;
    if (entry->selector == 1) {
        // The matrix page selector is an entry of its own; its value pages the parameter number.
        Part_c* pageModule = nullptr;
        int32_t pageParameter = -1;
        int32_t pageLayer = -1;
        if (ResolveHostIndex(kMatrixPageEntry, false, &pageModule, &pageParameter, &pageLayer))
            p += kMatrixPageStep * pageModule->GetValue(l, pageParameter);
    }
    *module = entry->module;
    *parameter = p;
    *layer = l;
    return true;
}

void Quendrix_c::WriteModuleParameter(Part_c* module, int32_t layer, int32_t parameter, float value)
{
    // NaN would pass every comparison of the parameter's own clamp; hold it and the infinities here.
    if (!(value >= 0.0f))
        value = 0.0f;
    if (!(value <= 1.0f))
        value = 1.0f;
    Lock_c& lock = layers[layer].GetParameterLock();
    const bool locked = lock.Lock();
    module->SetNormalized(layer, parameter, value);
    OnModuleParameterChanged(layer, module, parameter);
    if (locked)
        lock.Unlock();
}

void Quendrix_c::setParameter(VstInt32 index, float value)
{
    if (index < 0)
        return;
    const int32_t entryIndex = index % kParameterStride;
    if (entryIndex >= kVisibleHostParameters || entryIndex == kPresetActivityEntry)
        return;
    const EPAS_c* entry = GetHostMapEntry(entryIndex);
    if (!entry || entry->notAutomatable)
        return;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    HostCallScope scope(*this);
    if (ResolveHostIndex(index, true, &module, &parameter, &layer))
        WriteModuleParameter(module, layer, parameter, value);
}

float Quendrix_c::getParameter(VstInt32 index)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (index < 0 || index % kParameterStride >= kMapEntries)
        return 0.0f;
    HostCallScope scope(*this);
    if (!ResolveHostIndex(index, true, &module, &parameter, &layer))
        return 0.0f;
    return module->GetNormalized(layer, parameter);
}

void Quendrix_c::getParameterName(VstInt32 index, char* text)
{
    if (!text || index < 0)
        return;
    if (!IsOpen())
        open();
    if (!IsOpen()) {
        CopyHostText(text, "uninitialized");
        return;
    }
    const int32_t entryIndex = index % kParameterStride;
    if (entryIndex >= kMapEntries) {
        CopyHostText(text, "reserved");
        return;
    }
    if (entryIndex >= kVisibleHostParameters) {
        CopyHostText(text, "hidden");
        return;
    }
    const EPAS_c* entry = GetHostMapEntry(entryIndex);
    if (!entry)
        return;
    CopyHostText(text, entry->GetName() ? entry->GetName() : "");
}

void Quendrix_c::getParameterLabel(VstInt32 index, char* label)
{
    if (!label || index < 0)
        return;
    if (!IsOpen())
        open();
    if (!IsOpen()) {
        CopyHostText(label, "---");
        return;
    }
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    HostCallScope scope(*this);
    if (index % kParameterStride >= kMapEntries || !ResolveHostIndex(index, false, &module, &parameter, &layer)) {
        CopyHostText(label, "-");
        return;
    }
    CopyHostText(label, module->GetUnit(layer, parameter).c_str());
}

void Quendrix_c::getParameterDisplay(VstInt32 index, char* text)
{
    if (!text || index < 0)
        return;
    if (!IsOpen())
        open();
    if (!IsOpen())
        return;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    HostCallScope scope(*this);
    if (index % kParameterStride >= kMapEntries || !ResolveHostIndex(index, false, &module, &parameter, &layer)) {
        CopyHostText(text, "-");
        return;
    }
    CopyHostText(text, module->GetDisplayText(layer, parameter).c_str());
}

bool Quendrix_c::canParameterBeAutomated(VstInt32 index)
{
    const EPAS_c* entry = index < 0 ? nullptr : GetHostMapEntry(index % kParameterStride);
    return !entry || !entry->notAutomatable;
}
