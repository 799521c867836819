// A small stand-in for a voice, for the tests of the envelopes, LFOs, glide and the noise and
// audio-input generators: it declares a module's parameter row, owns the three segment cells a
// modulator writes and moves them every control tick as a voice does, and owns the per-tick level
// stream, the host input pair and the output bus a generator needs.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/linear_segment.h"
#include "framework/modulator_base.h"
#include "framework/note.h"

class Generator_c;
class ParaSet_c;
class Part_c;

namespace qxtest {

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
