// `FilterSaturator_c`: the waveshaper at the head of each of a voice's filter slots. It shapes the
// slot's mono bus in place with one of four curves whose drive may change every control tick.
#pragma once

#include <cstdint>

#include "framework/voice_processor_base.h"

class FilterSaturator_c : public VariatorTone_c {
public:
    enum Param_e : int32_t { kVersion = 0, kOnOff = 1, kIntense = 2, kType = 3, kParameterCount = 4 };
    enum Shape_e : int32_t { kHard = 0, kSoft = 1, kModula = 2, kCubic = 3 };

    FilterSaturator_c();

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // 0: the base drive, displayed "Intense" × 2 (0..2).
    float GetControlValue(int32_t which) override;
    void ClearState() override;
    void ProcessBlock(int32_t frames) override;

    // Whether a block would change neither a sample nor its bus, once that bus is written as mono:
    // no drive on "Hard" or "Soft" on any tick, or nothing the block could run on.
    bool LeavesWrittenMonoBusAsItIs(int32_t frames);

    // One drive value per control tick of the block; the voice writes it before every block.
    void SetDriveStream(const float* drive) { driveStream = drive; }
    const float* GetDriveStream() const { return driveStream; }

    // Fold into -1..1 by reflection at ±1, the same value repeated reflection reaches, in a bounded
    // number of steps for every input; NaN and infinities give 0.
    static float Fold(float g);
    const float* GetRootCurve() const { return rootCurve; }

private:
    const float* driveStream = nullptr;
    float rootCurve[100] = {};
};
