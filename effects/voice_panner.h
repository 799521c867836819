// `Pan_c`: the voice panner. It splits the mono signal of one generator between two output buses
// with a linear pan law, the position coming from the voice as one value per control tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/voice_processor_base.h"

class Pan_c : public VariatorTone_c {
public:
    enum Param_e : int32_t { kVersion = 0, kOnOff = 1, kPan = 2, kParameterCount = 3 };

    Pan_c();
    ~Pan_c() override;

    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    int32_t GetModuleCode() const override;
    void ProcessBlock(int32_t frames) override;

    // One pan value (-1..1) per control tick of the block, bound at the voice's set-up.
    void SetPanStream(const float* panValues) { panStream.store(panValues, std::memory_order_release); }
    const float* GetPanStream() const { return panStream.load(std::memory_order_acquire); }

private:
    std::atomic<const float*> panStream{nullptr};
};
