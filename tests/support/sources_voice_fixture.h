// Fake voices for the sources' tests. SourcesVoiceFixture, for the oscillators: the engine and its
// tuning, the voice's per-tick control streams (level, pitch, pulse width), its sync-bit table, and
// up to four generator slots each with its own output bus and an optional input bus fed from a test
// signal; renders in blocks and collects what every slot wrote. ModulatorVoice, for the envelopes,
// LFOs and glide: it declares a module's parameter row, owns the three segment cells a modulator
// writes and moves them every control tick as a voice does. GeneratorSlot, for the noise and
// audio-input generators: the per-tick level stream, the host input pair and the output bus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/generator_base.h"
#include "framework/linear_segment.h"
#include "framework/modulator_base.h"
#include "framework/note.h"
#include "tests/support/fake_engine.h"

class ParaSet_c;
class Part_c;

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
    // The slots, all analog oscillators, render their unison side by side through one
    // AnalogUnisonSet_c and join their buses in slot order; setBlocks counts the blocks it took.
    // Slot k is the set's slot setSlot[k] (increasing; the set's other slots stay empty).
    void RenderAsAnalogSet(bool on) { analogSet = on; }
    int32_t setSlot[kSlots] = {0, 1, 2, 3};
    int32_t setBlocks = 0;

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
    bool analogSet = false;
    int64_t position = 0;
    std::function<void(int64_t, int32_t)> beforeBlock;
};

namespace qxtest {

// What a generator wrote into a mono bus this block (silence when nothing), appended to `out`.
void AppendBlock(InBuffer2_c& bus, int32_t frames, std::vector<float>& out);

// Equal-tempered frequency of a (fractional) note, A = 440 Hz at note 69.
double NoteHz(double note);
// A fingerprint of a render's exact samples (FNV-1a over the sample bits).
uint64_t Checksum(const std::vector<float>& x);
// A seeded render's checks: the same samples when rendered again; in other builds (which take
// their math from another runtime library) equal to the native render to the last bits, not
// audibly; on x86-64 Linux the recorded fingerprint.
void ExpectReproducibleRender(const std::string& name, const std::function<std::vector<float>()>& render,
                              uint64_t linuxChecksum);

// Declares the module's parameters (4 sets), sets the sample rate.
void DeclareModule(Part_c& module, ParaSet_c*& holder, float sampleRate);

class ModulatorVoice {
public:
    // Declares the modulator, sets the sample rate and binds the cells.
    explicit ModulatorVoice(Modulator_c& modulator, float sampleRate = 44100.0f);

    void NoteOn(int32_t key = 60, int32_t velocity = 100, bool stolen = false, bool legato = false);
    void NoteOff(int32_t key = 60);
    // One control tick: the value takes its step, then the tick is handed back (a new segment
    // when none are left). Returns the value the tick played.
    float Tick();
    // The values of n ticks.
    std::vector<float> Run(int32_t n);
    // Ticks played until the modulator reports itself ended; -1 when it does not within limit.
    int32_t TicksUntilEnded(int32_t limit);
    // Ticks until the value first reaches (>=) or falls to (<=) a level; -1 when not within limit.
    int32_t TicksUntilAtLeast(float level, int32_t limit);
    int32_t TicksUntilAtMost(float level, int32_t limit);

    Modulator_c& module;
    ParaSet_c* holder = nullptr;
    LinearSegment_s cells;
    int32_t set = 0;
};

// A generator slot: a level stream of one value per tick, the host's two input channels and a
// mono output bus that clears to exact zeros.
class GeneratorSlot {
public:
    GeneratorSlot();

    // Renders `frames` (at most 256) into a fresh block of the bus and appends it to `out`.
    void Render(Generator_c& generator, int32_t frames, std::vector<float>& out);
    // Renders n samples in blocks of `block` frames.
    std::vector<float> RenderSamples(Generator_c& generator, int32_t n, int32_t block = 256);

    std::vector<float> level;  // one per control tick of a block
    std::vector<float> inputLeft;
    std::vector<float> inputRight;
    float* inputPair[2];
    InBuffer2_c bus;
    InBuffer2_c modulator;  // an input bus for amplitude modulation
};

} // namespace qxtest
