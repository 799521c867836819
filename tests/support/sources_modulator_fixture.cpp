/*
 * Drives one modulator or one generator on its own, so that a test can read the exact values it
 * gives. The modulator is handed the addresses of the segment cells when the voice is built; each
 * Tick then advances those cells and reports one tick back, and Run and the TicksUntil calls are
 * loops over Tick, so they all move the same state on. A generator renders into the slot's bus,
 * which is read back into a vector block by block.
 */
#include "tests/support/sources_modulator_fixture.h"

#include <algorithm>

#include "framework/generator_base.h"
#include "framework/module_base.h"

namespace qxtest {

namespace {
const float kZeros[kEngineBlockSize] = {};
} // namespace

void DeclareModule(Part_c& module, ParaSet_c*& holder, float sampleRate)
{
    module.DefineParameters(&holder, 4);
    module.SetSampleRate(sampleRate);
}

ModulatorVoice::ModulatorVoice(Modulator_c& modulator, float sampleRate) : module(modulator)
{
    DeclareModule(module, holder, sampleRate);
    module.BindSegmentOutput(&cells.value, &cells.step, &cells.ticksLeft);
}

void ModulatorVoice::NoteOn(int32_t key, int32_t velocity, bool stolen, bool legato)
{
    module.NoteOn(set, Note_c(key, velocity), stolen, legato);
}

void ModulatorVoice::NoteOff(int32_t key)
{
    module.NoteOff(set, Note_c(key, 0));
}

float ModulatorVoice::Tick()
{
    AdvanceSegment(cells);
    // Read before EndStretch, which may start a new segment and write the cells again.
    const float played = cells.value;
    module.EndStretch(1);
    return played;
}

std::vector<float> ModulatorVoice::Run(int32_t n)
{
    std::vector<float> values;
    values.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i)
        values.push_back(Tick());
    return values;
}

int32_t ModulatorVoice::TicksUntilEnded(int32_t limit)
{
    for (int32_t i = 0; i < limit; ++i) {
        // Asked before the tick, so a modulator that has already ended gives 0 and plays nothing.
        if (module.IsEnded())
            return i;
        Tick();
    }
    return module.IsEnded() ? limit : -1;
}

int32_t ModulatorVoice::TicksUntilAtLeast(float level, int32_t limit)
{
    for (int32_t i = 1; i <= limit; ++i)
        if (Tick() >= level)
            return i;
    return -1;
}

int32_t ModulatorVoice::TicksUntilAtMost(float level, int32_t limit)
{
    for (int32_t i = 1; i <= limit; ++i)
        if (Tick() <= level)
            return i;
    return -1;
}

GeneratorSlot::GeneratorSlot()
    : level(kEngineBlockSize / 8, 1.0f), inputLeft(kEngineBlockSize, 0.0f), inputRight(kEngineBlockSize, 0.0f)
{
    // These point into the vectors' storage: a test may change the samples but must not resize the
    // vectors.
    inputPair[0] = inputLeft.data();
    inputPair[1] = inputRight.data();
    bus.Setup("slot", kEngineBlockSize, 1, kZeros, true, false);
    modulator.Setup("modulator", kEngineBlockSize, 1, kZeros, true, false);
}

void GeneratorSlot::Render(Generator_c& generator, int32_t frames, std::vector<float>& out)
{
    bus.BeginBlock(frames);
    generator.SetOutputBuses(&bus, nullptr);
    generator.Render(frames);
    float* mono = nullptr;
    // Either branch adds exactly frames samples, so a silent block keeps its length in the result.
    if (bus.GetReadMono(&mono, true) && mono)
        out.insert(out.end(), mono, mono + frames);
    else
        out.insert(out.end(), static_cast<size_t>(frames), 0.0f);
}

std::vector<float> GeneratorSlot::RenderSamples(Generator_c& generator, int32_t n, int32_t block)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n));
    while (n > 0) {
        const int32_t frames = std::min(n, block);
        Render(generator, frames, out);
        n -= frames;
    }
    return out;
}

} // namespace qxtest
