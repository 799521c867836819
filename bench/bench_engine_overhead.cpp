// What the arpeggiator and controller handling add to the whole instrument: the default program
// with 8 held keys at 44.1 kHz in blocks of 256, as in the engine benchmark's 8-voice case.
// BM_EngineOverhead: 0 plain; 1 the arpeggiator in "Chord" at full note length, so all 8 keys
// restart on every sixteenth and 8 voices keep sounding; 2 the same with steps 2 to 16 tied, so
// the arpeggiator keeps its clock and the voices restart once a bar. BM_EngineControllers/N/S: N
// controller messages per block driving 8 controller assignments on the sound's parameters, spread
// over the block (S = 1, each starting a render stretch of its own) or all at its first sample
// (S = 0). The engine runs in-process: a host cannot write the arpeggiator's entries (they lie past
// the 716 it may write) nor the assignments; the editor can. "x_realtime" is seconds of audio per
// second of CPU; a case's overhead is plain / case - 1.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "plugin/arpeggiator.h"
#include "plugin/controller_assignments.h"
#include "plugin/sequenced_layer.h"
#include "bench/engine_player.h"
#include "tests/support/engine_rig.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 256;
constexpr int32_t kKeys = 8;
// The sound's entries the controllers drive: both cream filters' cutoff and resonance, the first
// generator's volume and balance, the master level and the first layer's level.
constexpr std::array<int32_t, 8> kDrivenEntries = {80, 81, 82, 83, 457, 458, 497, 498};

class OverheadRig {
public:
    OverheadRig() : rig(true, true, static_cast<float>(kRate))
    {
        for (auto& c : channels)
            c.assign(kBlock, 0.0f);
        for (size_t i = 0; i < channels.size(); ++i)
            outputs[i] = channels[i].data();
    }

    Quendrix_c& Engine() { return rig.Engine(); }

    // Sets an entry, as the editor writes it, to the value whose display text reads `text`.
    bool Set(int32_t entry, const std::string& text)
    {
        for (int step = 0; step <= 1000; ++step) {
            Engine().setParameterAutomated(entry, static_cast<float>(step) / 1000.0f);
            char shown[256] = {};
            Engine().getParameterDisplay(entry, shown);
            std::string s = shown;
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            if (s == text)
                return true;
        }
        return false;
    }

    void AssignControllers()
    {
        ECS2_c& ecs = Engine().GetControllerAssignments();
        ecs.ClearAll();
        for (int32_t k = 0; k < static_cast<int32_t>(kDrivenEntries.size()); ++k) {
            EcsAssignment_s a;
            a.mode = ECS2_c::kNormal;
            a.controller = 20 + k;
            a.parameter = kDrivenEntries[static_cast<size_t>(k)];
            a.instrument = 0;
            ecs.WriteAssignment(k, a);
        }
    }

    // MIDI for the next block, `spacing` samples apart; kept for ResendControllers.
    void Send(const std::vector<std::array<uint8_t, 3>>& messages, int32_t spacing)
    {
        Prepare(messages, spacing);
        Engine().processEvents(reinterpret_cast<VstEvents*>(storage.data()));
    }
    void Prepare(const std::vector<std::array<uint8_t, 3>>& messages, int32_t spacing)
    {
        std::vector<enginebench::Midi> timed;
        for (size_t i = 0; i < messages.size(); ++i)
            timed.push_back({static_cast<int32_t>(i) * spacing, {messages[i][0], messages[i][1], messages[i][2]}});
        enginebench::MakeEventList(timed, events, storage);
    }
    // The prepared controller block again, with new values.
    void ResendControllers(int32_t round)
    {
        for (size_t i = 0; i < events.size(); ++i)
            events[i].midiData[2] = static_cast<char>((round * 5 + static_cast<int32_t>(i) * 9) & 127);
        Engine().processEvents(reinterpret_cast<VstEvents*>(storage.data()));
    }
    void Block() { Engine().processReplacing(nullptr, outputs.data(), kBlock); }

private:
    enginetest::EngineRig rig;
    std::array<std::vector<float>, 8> channels;
    std::array<float*, 8> outputs{};
    std::vector<VstMidiEvent> events;
    std::vector<uint8_t> storage;
};

void HoldKeys(OverheadRig& rig)
{
    std::vector<std::array<uint8_t, 3>> keys;
    for (int32_t k = 0; k < kKeys; ++k)
        keys.push_back({0x90, static_cast<uint8_t>(48 + k), 100});
    rig.Send(keys, 0);
    for (int i = 0; i < 8; ++i)
        rig.Block();
}

void Report(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_EngineOverhead(benchmark::State& state)
{
    OverheadRig rig;
    const int64_t which = state.range(0);
    // Mode, note length and step length of the edited layer's arpeggiator.
    if (which > 0 && !(rig.Set(755, "Chord") && rig.Set(758, "100") && rig.Set(756, "1/16"))) {
        state.SkipWithError("the arpeggiator's entries have no such value");
        return;
    }
    if (which == 2) {
        auto* layer = dynamic_cast<InstrumentWithSeq_c*>(rig.Engine().GetInstrument(0));
        StepSeq_c* arp = layer ? layer->GetSequencer(0) : nullptr;
        if (!arp) {
            state.SkipWithError("the first layer has no arpeggiator");
            return;
        }
        std::string pattern = arp->GetText(0, StepSeq_c::kStepData);
        for (size_t i = 1; i < 16 && 3 + 2 * i < pattern.size(); ++i)
            pattern[3 + 2 * i] = static_cast<char>(StepSeq_c::kStepTie + 1);
        arp->SetText(0, StepSeq_c::kStepData, pattern);
    }
    HoldKeys(rig);
    for (auto _ : state)
        rig.Block();
    Report(state);
    state.SetLabel(which == 0 ? "plain" : which == 1 ? "arpeggiator, 8 restarts per step" : "arpeggiator, tied steps");
}
BENCHMARK(BM_EngineOverhead)->Arg(0)->Arg(1)->Arg(2);

void BM_EngineControllers(benchmark::State& state)
{
    OverheadRig rig;
    const auto count = static_cast<int32_t>(state.range(0));
    rig.AssignControllers();
    HoldKeys(rig);
    std::vector<std::array<uint8_t, 3>> controllers;
    for (int32_t i = 0; i < count; ++i)
        controllers.push_back({0xB0, static_cast<uint8_t>(20 + i % 8), 0});
    rig.Prepare(controllers, state.range(1) != 0 ? kBlock / count : 0);
    int32_t round = 0;
    for (auto _ : state) {
        rig.ResendControllers(++round);
        rig.Block();
    }
    Report(state);
}
BENCHMARK(BM_EngineControllers)->Args({1, 1})->Args({4, 1})->Args({16, 1})->Args({16, 0});

}  // namespace
