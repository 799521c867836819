// VariatorInst_c: base of the layer effects: up to four extra input buses and an optional level meter that the
// editor draws from the idle side.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/processor_base.h"

// A meter that an effect keeps up to date: the effect writes the peak and the hold counter, the
// meter turns them into an LED value and posts it to the editor five times a second.
struct LevelMeter_s {
    // LED thresholds of the peak, from the top LED down.
    static constexpr float kThresholds[8] = {1.0f, 0.71f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f};

    EngineServices* owner = nullptr;       // the engine the LED value is posted to
    const char* name = nullptr;   // identifies the meter to the editor (not owned)
    int32_t number = 0;           // the parameter number the editor shows the LED value on
    float peak = 0.0f;
    double ledValue = 0.0;        // read on the idle side through the posted address
    int32_t holdSamples = 0;      // the peak holds while above 0
    int32_t countdownSamples = 0; // until the next post
    int32_t ledCount = 8;
    double scale = 1.0;
};

class VariatorInst_c : public VariatorBase_c {
public:
    static constexpr int32_t kExtraInputs = 4;

    VariatorInst_c() = default;
    ~VariatorInst_c() override;

    // Extra input 0..3; any other index is ignored.
    virtual void SetInput(int32_t index, InBuffer2_c* bus);
    // Advances the level meter by the frames when there is one (see the implementation).
    virtual void UpdateMeter(int32_t frames);
    virtual void AccumulateSampleSum(float*& cursor, float a, float b);
    virtual void WriteSampleSum(float*& cursor, float a, float b);

    InBuffer2_c* GetExtraInput(int32_t index) const;
    // Takes ownership of a meter (none attaches one in this product).
    void AttachLevelMeter(std::unique_ptr<LevelMeter_s> meter) { levelMeter = std::move(meter); }
    LevelMeter_s* GetLevelMeter() const { return levelMeter.get(); }

protected:
    std::unique_ptr<LevelMeter_s> levelMeter;
    InBuffer2_c* extraInputs[kExtraInputs] = {};
};
