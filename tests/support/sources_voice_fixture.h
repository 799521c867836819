// A fake voice for the oscillator tests: the engine and its tuning, the voice's per-tick control
// streams (level, pitch, pulse width), its sync-bit table, and up to four generator slots each with
// its own output bus and an optional input bus fed from a test signal. Renders in blocks and
// collects what every slot wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/generator_base.h"
#include "tests/support/fake_engine.h"

class SourcesVoiceFixture {
public:
    static constexpr int32_t kTicks = kEngineBlockSize / 8;
    static constexpr int32_t kSlots = 4;

    explicit SourcesVoiceFixture(float sampleRate);

    // Every tick of the block gets these values.
    void SetControls(float level, float pitch, float width);

    // Attaches the generator to the voice (sync table), registers it as a module row (parameters,
    // tuning, sample rate), fixes its output to the slot's bus and enables it. Bind the streams
    // before. Returns the slot.
    int32_t AddSlot(Generator_c& generator);
    // The slot's input bus carries signal(i) for the absolute output sample i.
    void SetInput(int32_t slot, std::function<float(int64_t)> signal);
    // Called before every block with the block's first absolute sample and its length.
    void SetBeforeBlock(std::function<void(int64_t, int32_t)> hook) { beforeBlock = std::move(hook); }

    // Renders n frames in blocks of at most `block` frames; each slot runs Render, or RenderUnison
    // when its spread (SetSpread) is above 0.001. Returns the frames each slot wrote.
    std::vector<std::vector<float>> Render(int64_t n, int32_t block = kEngineBlockSize);
    // Slot 0's output only.
    std::vector<float> RenderFirst(int64_t n, int32_t block = kEngineBlockSize) { return Render(n, block)[0]; }
    void SetSpread(int32_t slot, float spread) { spreads[slot] = spread; }

    FakeEngine engine;
    FakeTuning_s tuning;
    float sampleRate;
    float level[kTicks] = {};
    float pitch[kTicks] = {};
    float width[kTicks] = {};
    uint8_t syncBits[Generator_c::kMaxSubVoices][kEngineBlockSize / 8] = {};
    uint8_t* syncTable[Generator_c::kMaxSubVoices] = {};

private:
    struct Slot_s {
        Generator_c* generator = nullptr;
        std::unique_ptr<InBuffer2_c> out;
        std::unique_ptr<InBuffer2_c> in;
        std::function<float(int64_t)> signal;
    };
    Slot_s slots[kSlots];
    float spreads[kSlots] = {};
    int32_t slotCount = 0;
    int64_t position = 0;
    std::function<void(int64_t, int32_t)> beforeBlock;
};
