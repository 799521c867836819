// Pan_c: the linear split of one generator's mono signal between two output buses.
#include "effects/voice_panner.h"

#include <algorithm>

#include "effects/filter_shaping.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

Pan_c::Pan_c() = default;
Pan_c::~Pan_c() = default;

void Pan_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kPan, .name = "Pan", .type = kParamNumeric, .minimum = -100, .maximum = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

int32_t Pan_c::GetModuleCode() const
{
    return ('V' << 24) | ('P' << 16) | ('0' << 8) | '2';
}

void Pan_c::ProcessBlock(int32_t frames)
{
    const float* panValues = panStream.load(std::memory_order_acquire);
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* first = GetOutput(true);
    InBuffer2_c* second = GetOutput(false);
    if (!GetCurrentRow() || !panValues || !input || !first || !second || frames <= 0)
        return;
    // A stereo input has no mono read position, and a panner writing into its own input would
    // read what it has just added: both render nothing.
    if (input->HasStereoContent() || input->HasSixContent() || input == first || input == second)
        return;
    const int32_t n = std::min({frames, input->GetCapacity(), first->GetCapacity(), second->GetCapacity(),
                                kEngineBlockSize});
    float* in = nullptr;
    float* a = nullptr;
    float* b = nullptr;
    if (!input->GetReadMono(&in, false))
        return;
    if (!first->BeginWrite(&a, false))
        return;
    // Both outputs on one bus: one write takes both shares.
    const bool shared = first == second;
    if (shared) {
        b = a;
    } else if (!second->BeginWrite(&b, false)) {
        first->EndWrite();
        return;
    }
    for (int32_t start = 0, tick = 0; start < n; start += 8, ++tick) {
        const float p = filter_shaping::ClampControl((panValues[tick] + 1.0f) * 0.5f, 0.00001f, 0.99999f);
        const float g1 = 1.0f - p;
        const int32_t end = std::min(n, start + 8);
        for (int32_t i = start; i < end; ++i) {
            const float x = in[i];
            a[i] += x * g1;
            b[i] += x * p;
        }
    }
    first->EndWrite();
    if (!shared)
        second->EndWrite();
}
