// OscIn_c 'GOI2': the audio-input generator (one per voice, generator slot 1 only). It brings the
// host's two input channels into the voice summed to mono, through an automatic level normaliser
// or a manual boost, and shows the input level in its "Level Meter" parameter.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/generator_base.h"

class OscIn_c : public Generator_c {
public:
    enum Parameter_e : int32_t { kAutoVolume = 1, kLevelMeter, kManualBoost, kParameterCount };

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    // Auto flag, floor and boost gain from the current row. Runs on whichever thread changed a
    // parameter, so what it writes is atomic.
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    // Active with a level stream, the input pair and a parameter row.
    bool UpdateActive() override;
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    bool Render(int32_t frames) override;
    bool RenderSubVoice(int32_t frames, int32_t subVoice) override;
    bool RenderPlain(int32_t frames, int32_t subVoice) override;

    // One float per control tick (slot 1's level), bound by the voice.
    void BindLevelStream(const float* stream);
    // The engine's two host input channel pointers.
    void BindInputPair(float* const* pair);

    // The last meter reading in dB (-40..0), as written into "Level Meter".
    int32_t GetMeterDb() const { return meterDb.load(std::memory_order_relaxed); }
    float GetNormaliserLevel() const { return normaliser; }
    float GetMeterPeak() const { return meterPeak; }
    float GetFloor() const { return floor.load(std::memory_order_relaxed); }
    float GetGain() const { return gain.load(std::memory_order_relaxed); }
    float GetDecay() const { return decay; }

private:
    void UpdateMeter();

    const float* levelStream = nullptr;
    float* const* inputPair = nullptr;
    std::atomic<bool> autoVolume{true};
    std::atomic<float> floor{1.0f};
    std::atomic<float> gain{1.0f};
    std::atomic<int32_t> meterDb{-40};
    float meterPeak = 0.0f;
    float normaliser = 1.0f;           // F: the level the input is divided by
    float decay = 0.99998428f;         // 0.5^(1 / sample rate): halving in one second
};
