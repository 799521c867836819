// The sources' fake voices (see sources_voice_fixture.h).
#include "tests/support/sources_voice_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ios>

#include "framework/module_base.h"
#include "sources/osc_analog.h"
#include "tests/support/render_reference.h"

SourcesVoiceFixture::SourcesVoiceFixture(float rate) : sampleRate(rate)
{
    // The engine and syncTable hold pointers into this object, so a fixture must stay where it was
    // built.
    engine.tuning = &tuning;
    engine.sampleRate = rate;
    for (int32_t k = 0; k < Generator_c::kMaxSubVoices; ++k)
        syncTable[k] = syncBits[k];
    SetControls(1.0f, 0.0f, 1.0f);
}

void SourcesVoiceFixture::SetControls(float l, float p, float w)
{
    std::fill(std::begin(level), std::end(level), l);
    std::fill(std::begin(pitch), std::end(pitch), p);
    std::fill(std::begin(width), std::end(width), w);
}

int32_t SourcesVoiceFixture::AddSlot(Generator_c& generator)
{
    // At most kSlots calls: slotCount is the next free index, and slots are not given back.
    const int32_t slot = slotCount++;
    Slot_s& s = slots[slot];
    s.generator = &generator;
    s.out = std::make_unique<InBuffer2_c>();
    s.out->Setup("slot", kEngineBlockSize, 1, kGuardBlock, true, false);
    generator.AttachToVoice(&engine, syncTable);
    engine.AddRow({&generator});
    generator.SetOutputBuses(s.out.get(), nullptr);
    generator.UpdateActiveAndNotify(kUpdateEnabled);
    return slot;
}

void SourcesVoiceFixture::SetInput(int32_t slot, std::function<float(int64_t)> signal)
{
    Slot_s& s = slots[slot];
    s.in = std::make_unique<InBuffer2_c>();
    s.in->Setup("input", kEngineBlockSize, 1, kGuardBlock, true, false);
    s.signal = std::move(signal);
    s.generator->SetInputBus(s.in.get());
}

// Each block runs in a fixed order: the hook, the shared unison set, then slot by slot the input,
// the render and the collecting. position outlives the call, so a second Render carries the input
// signal on where the first stopped. With n = 600 and block = 256 the blocks are 256, 256 and 88
// frames.
std::vector<std::vector<float>> SourcesVoiceFixture::Render(int64_t n, int32_t block)
{
    std::vector<std::vector<float>> result(static_cast<size_t>(slotCount));
    for (auto& r : result)
        r.reserve(static_cast<size_t>(n));
    // A block of 0 would never advance done, and one above kEngineBlockSize would outgrow the
    // buses and control streams.
    block = std::clamp(block, 1, kEngineBlockSize);
    for (int64_t done = 0; done < n;) {
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, n - done));
        if (beforeBlock)
            beforeBlock(position, frames);
        AnalogUnisonSet_c set;
        if (analogSet) {
            OscAnalog3_c* members[kSlots] = {};
            float setSpreads[kSlots] = {};
            for (int32_t k = 0; k < slotCount; ++k) {
                // The cast is unchecked, hence the rule that every slot is an analog oscillator in
                // this mode. Two slots with setSlot starting {0, 2} fill members[0] and
                // members[2]; the other two stay null.
                members[setSlot[k]] = static_cast<OscAnalog3_c*>(slots[k].generator);
                setSpreads[setSlot[k]] = spreads[k];
            }
            set.Render(members, setSpreads, kSlots, frames);
            setBlocks += set.GetMembers() > 0 ? 1 : 0;
        }
        for (int32_t k = 0; k < slotCount; ++k) {
            Slot_s& s = slots[k];
            if (s.in) {
                s.in->BeginBlock(frames);
                float* p = nullptr;
                if (s.in->BeginWrite(&p, false)) {
                    // Absolute positions keep the signal unbroken across blocks: after a first
                    // block of 256 the next starts at signal(256).
                    for (int32_t i = 0; i < frames; ++i)
                        p[i] = s.signal(position + i);
                    s.in->EndWrite();
                }
            }
            s.out->BeginBlock(frames);
            // A slot the set took joins it instead of rendering itself. The others need a spread
            // above the threshold for RenderUnison; one equal to it, or the default 0, takes the
            // plain Render.
            if (set.Has(setSlot[k]))
                set.Join(setSlot[k]);
            else if (spreads[k] > Generator_c::kUnisonThreshold)
                s.generator->RenderUnison(frames, spreads[k]);
            else
                s.generator->Render(frames);
            qxtest::AppendBlock(*s.out, frames, result[static_cast<size_t>(k)]);
        }
        position += frames;
        done += frames;
    }
    return result;
}

namespace qxtest {

namespace {
const float kZeros[kEngineBlockSize] = {};
} // namespace

void AppendBlock(InBuffer2_c& bus, int32_t frames, std::vector<float>& out)
{
    float* mono = nullptr;
    if (bus.GetReadMono(&mono, true) && mono)
        out.insert(out.end(), mono, mono + frames);
    else
        out.insert(out.end(), static_cast<size_t>(frames), 0.0f);
}

double NoteHz(double note)
{
    // Twelve notes double the frequency: note 81 gives 440 * 2 = 880 Hz, note 57 gives 220 Hz.
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

uint64_t Checksum(const std::vector<float>& x)
{
    // Each step takes in a whole 32-bit sample, not a byte, and the product wraps at 64 bits;
    // changing either would invalidate the recorded checksums. 0.0 and -0.0 count as different
    // here.
    uint64_t h = 1469598103934665603ull;
    for (float v : x) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

void ExpectReproducibleRender(const std::string& name, const std::function<std::vector<float>()>& render,
                              uint64_t linuxChecksum)
{
    SCOPED_TRACE(name);
    const std::vector<float> a = render();
    // The second call must repeat the first, so render has to build and seed its own state each
    // time.
    EXPECT_EQ(a, render());
    qx::test::CheckRenderAcrossBuilds(name, a, 1e-4);
#if defined(__linux__) && defined(__x86_64__)
    // Stricter than the comparisons above: one changed bit fails, and the message shows the new
    // checksum in hex.
    EXPECT_EQ(Checksum(a), linuxChecksum) << std::hex << Checksum(a);
#else
    (void)linuxChecksum;
#endif
}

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
    const float played = cells.value;
    module.EndStretch(1);
    return played;
}

std::vector<float> ModulatorVoice::Run(int32_t n)
{
    std::vector<float> values;
    // A negative n cast to size_t would ask for a huge reserve; clamped to 0 it gives an empty
    // result.
    values.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i)
        values.push_back(Tick());
    return values;
}

int32_t ModulatorVoice::TicksUntilEnded(int32_t limit)
{
    for (int32_t i = 0; i < limit; ++i) {
        if (module.IsEnded())
            return i;
        Tick();
    }
    // Catches an end reached on the last allowed tick: with limit 3 the loop asks after 0, 1 and 2
    // ticks, this line after 3.
    return module.IsEnded() ? limit : -1;
}

int32_t ModulatorVoice::TicksUntilAtLeast(float level, int32_t limit)
{
    // Counts from 1 because the value is compared after its tick. The ticks stay played, so a
    // following search goes on from there.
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
    AppendBlock(bus, frames, out);
}

std::vector<float> GeneratorSlot::RenderSamples(Generator_c& generator, int32_t n, int32_t block)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n));
    // block must be above 0, or n would never run out, and at most kEngineBlockSize, the size the
    // bus is set up for.
    while (n > 0) {
        const int32_t frames = std::min(n, block);
        Render(generator, frames, out);
        n -= frames;
    }
    return out;
}

} // namespace qxtest
