// EPAS_c: filling one entry of the host-parameter map.
#include "framework/host_param_entry.h"

void EPAS_c::Set(int32_t index, const char* text, bool link, int32_t layerCode, int32_t selectorNumber,
                 Part_c* target, int32_t parameterNumber, bool noAutomation, int32_t groupNumber,
                 EPASCallback_f onWrite)
{
    if (text == nullptr)
        return;
    hostIndex = index;
    name.assign(text);
    displayLink = link;
    // C++ keeps the sign of the dividend, so -1 stays -1 and 1002 gives 2.
    layer = layerCode % kLayerCodeNoEditSelect;
    selectsEditLayer = layerCode < kLayerCodeNoEditSelect;
    selector = selectorNumber;
    module = target;
    parameter = parameterNumber;
    notAutomatable = noAutomation;
    group = groupNumber;
    callback = onWrite;
}
