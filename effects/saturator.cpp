#include "effects/saturator.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"

namespace {

// The per-tick amount and the per-sample transfer of each shape.
struct HardShape {
    const float* root;
    float c = 0.0f;
    void Tick(float v)
    {
        const float h = v * 0.5f;
        if (!(h > 0.0f))
            c = 0.0f;
        else if (h > 0.989f)
            c = 1.0f;
        else
            c = root[static_cast<int32_t>(h * 100.0f)];
    }
    float Shape(float x) const
    {
        const double cd = c;
        const double ax = std::fabs(static_cast<double>(x));
        return static_cast<float>(((cd * 0.4) / (ax + (1.001 - cd)) + (1.0 - cd)) * x);
    }
};

struct SoftShape {
    float c = 0.0f;
    void Tick(float v) { c = std::clamp(v, 0.0f, 2.0f) * 0.5f; }
    float Shape(float x) const { return (1.0f - c) * x + c * std::clamp(128.0f * x, -0.5f, 0.5f); }
};

struct ModulaShape {
    float gain = 1.0f;
    void Tick(float v)
    {
        const float a = std::clamp(v, 0.0f, 2.0f);
        const float c = a * a * 0.25f;
        gain = 32.0f * c + 1.0f;
    }
    float Shape(float x) const { return FilterSaturator_c::Fold(gain * x); }
};

struct CubicShape {
    float c = 0.0f;
    void Tick(float v) { c = std::clamp(v, 0.0f, 2.0f) * 0.5f; }
    float Shape(float x) const { return x * x * x * 1.6818f * c + (1.0f - c) * x; }
};

// Every block starts a tick at its first sample; the drive holds for the tick's 8 samples.
template <class Shape>
void RunShape(Shape shape, float* samples, int32_t n, const float* drive)
{
    for (int32_t start = 0; start < n; start += 8) {
        shape.Tick(*drive++);
        const int32_t end = std::min(n, start + 8);
        for (int32_t i = start; i < end; ++i)
            samples[i] = shape.Shape(samples[i]);
    }
}

} // namespace

FilterSaturator_c::FilterSaturator_c()
{
    for (int32_t i = 0; i < 100; ++i)
        rootCurve[i] = static_cast<float>(std::pow(i / 100.0, 0.25));
}

int32_t FilterSaturator_c::GetModuleCode() const
{
    return ('V' << 24) | ('D' << 16) | ('0' << 8) | '1';
}

void FilterSaturator_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (!DeclareParameters(holder, sets, kParameterCount))
        return;
    ParaSet_c* set = GetParaSet();
    DefineVersionParameter();
    set->GetParameter(0, kOnOff)->DefineSwitch("S0 On/Off", 1);
    set->GetParameter(0, kIntense)->DefineNumeric("Intense", "%", 0.0f, 0, 100, 2, 0, 0);
    set->GetParameter(0, kType)->DefineList("Type ", "", 0, 3, 6, 0, "Hard  Soft  Modulaxxxxxx", nullptr);
    FinishDeclaration();
}

float FilterSaturator_c::GetControlValue(int32_t which)
{
    Parameter_c* row = GetCurrentRow();
    if (which != 0 || !row)
        return 0.0f;
    return row[kIntense].GetDisplayValue() * 2.0f;
}

void FilterSaturator_c::ClearState() {}

float FilterSaturator_c::Fold(float g)
{
    if (g >= -1.0f && g <= 1.0f)
        return g;
    if (!(std::fabs(g) <= 3.4028235e38f))
        return 0.0f;  // NaN or infinite: no reflection ever ends
    // From 2^26 on every float is a multiple of 8, which folds to 0.
    if (std::fabs(g) >= 67108864.0f)
        return 0.0f;
    // Below that the value, shifted by 1, taken modulo the period 4 in double is exact, and so is
    // every single-precision reflection of a value below 2^24: both give the same result.
    const double t = static_cast<double>(g) + 1.0;
    const double quarter = t * 0.25;
    int64_t q = static_cast<int64_t>(quarter);
    if (quarter < static_cast<double>(q))
        --q;
    double y = t - 4.0 * static_cast<double>(q) - 1.0;  // in -1..3
    if (y > 1.0)
        y = 2.0 - y;
    return static_cast<float>(y);
}

void FilterSaturator_c::ProcessBlock(int32_t frames)
{
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* output = GetOutput(true);
    const float* drive = driveStream;
    if (!GetCurrentRow() || !input || input != output || !drive || frames <= 0)
        return;
    // In place on one mono bus only.
    if (input->HasStereoContent() || input->HasSixContent())
        return;
    const int32_t type = GetCurrentRow()[kType].GetValue();
    if (type < kHard || type > kCubic)
        return;
    if (!BeginProcessing())
        return;
    const int32_t n = std::min({frames, input->GetCapacity(), kEngineBlockSize});
    float* out = nullptr;
    float* in = nullptr;
    if (output->BeginWrite(&out, false)) {
        if (input->GetReadMono(&in, false) && in == out) {
            switch (type) {
            case kHard: RunShape(HardShape{rootCurve}, out, n, drive); break;
            case kSoft: RunShape(SoftShape{}, out, n, drive); break;
            case kModula: RunShape(ModulaShape{}, out, n, drive); break;
            default: RunShape(CubicShape{}, out, n, drive); break;
            }
        }
        output->EndWrite();
    }
    EndProcessing();
}
