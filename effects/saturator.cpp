// FilterSaturator_c: the four waveshaping curves and the drive that may change every control tick.
#include "effects/saturator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/kernel_set.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

namespace {

inline float FoldSample(float g);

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
    // At c = 0 the curve is (0 / (|x| + 1.001) + 1) x: every sample as it was, -0 and infinities too.
    bool PassesThrough() const { return c == 0.0f; }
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
    // At c = 0 the clipped part adds a zero of x's own sign: every sample as it was.
    bool PassesThrough() const { return c == 0.0f; }
};

struct ModulaShape {
    float gain = 1.0f;
    void Tick(float v)
    {
        const float a = std::clamp(v, 0.0f, 2.0f);
        const float c = a * a * 0.25f;
        gain = 32.0f * c + 1.0f;
    }
    float Shape(float x) const { return FoldSample(gain * x); }
    // Even at gain 1 samples beyond ±1 fold.
    bool PassesThrough() const { return false; }
};

struct CubicShape {
    float c = 0.0f;
    void Tick(float v) { c = std::clamp(v, 0.0f, 2.0f) * 0.5f; }
    float Shape(float x) const { return x * x * x * 1.6818f * c + (1.0f - c) * x; }
    // At c = 0 a cube that overflows (|x| above about 5.8e12, or infinite) still gives NaN.
    bool PassesThrough() const { return false; }
};

// Every block starts a tick at its first sample; the drive holds for the tick's 8 samples. A tick
// whose drive leaves every sample exactly as it is (no drive on "Hard" or "Soft") is skipped.
template <class Shape>
void RunShape(Shape shape, float* samples, int32_t n, const float* drive)
{
    int32_t start = 0;
    for (; start + 8 <= n; start += 8) {
        shape.Tick(*drive++);
        if (shape.PassesThrough())
            continue;
        float* x = samples + start;
        for (int32_t i = 0; i < 8; ++i)
            x[i] = shape.Shape(x[i]);
    }
    if (start < n) {
        shape.Tick(*drive);
        if (shape.PassesThrough())
            return;
        for (int32_t i = start; i < n; ++i)
            samples[i] = shape.Shape(samples[i]);
    }
}

// Whether every tick of n samples leaves them exactly as they are (the ticks RunShape takes).
template <class Shape>
QX_ALWAYS_INLINE bool PassesThrough(Shape shape, int32_t n, const float* drive)
{
    for (int32_t tick = 0; tick * 8 < n; ++tick) {
        shape.Tick(drive[tick]);
        if (!shape.PassesThrough())
            return false;
    }
    return true;
}

// Whether a block of n samples on "Hard" or "Soft" leaves every sample as it is.
QX_ALWAYS_INLINE bool PassesThroughBlock(int32_t type, int32_t n, const float* drive, const float* rootCurve)
{
    return (type == FilterSaturator_c::kHard && PassesThrough(HardShape{rootCurve}, n, drive)) ||
           (type == FilterSaturator_c::kSoft && PassesThrough(SoftShape{}, n, drive));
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
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kIntense, .name = "Intense", .type = kParamNumeric, .unit = "%", .maximum = 100, .decimals = 2},
        {.index = kType, .name = "Type ", .type = kParamList,
         .maximum = 3, .width = 6, .list = "Hard  Soft  Modulaxxxxxx"},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

float FilterSaturator_c::GetControlValue(int32_t which)
{
    Parameter_c* row = GetCurrentRow();
    if (which != 0 || !row)
        return 0.0f;
    return row[kIntense].GetDisplayValue() * 2.0f;
}

void FilterSaturator_c::ClearState() {}

namespace {

inline float FoldSample(float g)
{
    // Written without branches (selections by bit masks) so a tick's samples fold side by side.
    const float magnitude = std::fabs(g);
    uint32_t gBits;
    std::memcpy(&gBits, &g, sizeof gBits);
    // NaN and infinities never end a reflection; from 2^26 on every float is a multiple of 8,
    // which folds to 0: all of them fold as 0.
    const uint32_t foldable = 0u - static_cast<uint32_t>(magnitude < 67108864.0f);
    const uint32_t hBits = gBits & foldable;
    float h;
    std::memcpy(&h, &hBits, sizeof h);
    // Above 1 the value, shifted by 1 (and by 2^27 to make it positive) and taken modulo the
    // period 4 in double, is exact, and so is every single-precision reflection of a value below
    // 2^24: both give the same result. 1 - |y - 1| then reflects y in -1..3 at 1, exactly.
    const double t = static_cast<double>(h) + (1.0 + 134217728.0);
    const double q = static_cast<double>(static_cast<int32_t>(t * 0.25));
    const double y = t - 4.0 * q - 1.0;
    const float folded = static_cast<float>(1.0 - std::fabs(y - 1.0));
    uint32_t fBits;
    std::memcpy(&fBits, &folded, sizeof fBits);
    // Inside -1..1 the sample stays as it is.
    const uint32_t inside = 0u - static_cast<uint32_t>(magnitude <= 1.0f);
    const uint32_t rBits = (gBits & inside) | (fBits & ~inside);
    float result;
    std::memcpy(&result, &rBits, sizeof result);
    return result;
}

} // namespace

float FilterSaturator_c::Fold(float g)
{
    return FoldSample(g);
}

bool FilterSaturator_c::LeavesWrittenMonoBusAsItIs(int32_t frames)
{
    InBuffer2_c* input = GetInputBus();
    const float* drive = driveStream;
    if (!GetCurrentRow() || !input || input != GetOutput(true) || !drive || frames <= 0)
        return true;
    const int32_t type = GetCurrentRow()[kType].GetValue();
    if (type < kHard || type > kCubic)
        return true;
    return PassesThroughBlock(type, std::min({frames, input->GetCapacity(), kEngineBlockSize}), drive, rootCurve);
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
    const int32_t n = std::min({frames, input->GetCapacity(), kEngineBlockSize});
    // No drive on "Hard" or "Soft" (the usual case) on a bus already written as mono: the block
    // would change neither a sample nor the bus, so it is not begun.
    if (input->HasMonoContent() && input->GetWriteState() == kBusWritten && PassesThroughBlock(type, n, drive, rootCurve))
        return;
    if (!BeginProcessing())
        return;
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
