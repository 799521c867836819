// How long a host parameter write takes on the user-interface thread while the audio thread renders
// the engine back to back with eight notes sounding on the written layer: the mean and the longest
// single write over the sound parameters of the first layer block (entries 0..453), the 99th
// percentile, and (on Linux) how often the writing thread went to sleep voluntarily - a wait on a
// lock - as against being pre-empted on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "tests/support/engine_rig.h"

namespace {

constexpr int32_t kSoundEntries = 454;

// Voluntary context switches of the calling thread so far; 0 where not known.
long VoluntarySwitches()
{
#if defined(__linux__) && defined(RUSAGE_THREAD)
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0)
        return usage.ru_nvcsw;
#endif
    return 0;
}

// Renders blocks of 256 frames until stopped, restriking a chord of eight notes every 64 blocks.
void RenderUntilStopped(Quendrix_c& engine, const std::atomic<bool>& stop)
{
    std::vector<float> channels[8];
    float* outputs[8];
    for (int i = 0; i < 8; ++i) {
        channels[i].assign(256, 0.0f);
        outputs[i] = channels[i].data();
    }
    std::vector<VstMidiEvent> notes(16);
    std::vector<VstEvent*> pointers(notes.size());
    std::vector<unsigned char> storage(sizeof(VstEvents) + notes.size() * sizeof(VstEvent*));
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    for (int block = 0; !stop.load(std::memory_order_relaxed); ++block) {
        if (block % 64 == 0) {
            for (size_t i = 0; i < notes.size(); ++i) {
                VstMidiEvent& e = notes[i];
                e = VstMidiEvent{};
                e.type = kVstMidiType;
                e.byteSize = sizeof(VstMidiEvent);
                e.midiData[0] = static_cast<char>(i < 8 ? 0x80 : 0x90);
                e.midiData[1] = static_cast<char>(48 + 3 * (i % 8));
                e.midiData[2] = 100;
                events->events[i] = reinterpret_cast<VstEvent*>(&e);
            }
            events->numEvents = static_cast<VstInt32>(notes.size());
            engine.processEvents(events);
        }
        engine.processReplacing(nullptr, outputs, 256);
    }
}

void BM_HostWriteWhileTheEngineRenders(benchmark::State& state)
{
    enginetest::EngineRig rig;
    Quendrix_c& engine = rig.Engine();
    std::atomic<bool> stop{false};
    std::thread audio(RenderUntilStopped, std::ref(engine), std::cref(stop));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<double> took;
    took.reserve(static_cast<size_t>(state.max_iterations));
    int64_t writes = 0;
    const long switchesBefore = VoluntarySwitches();
    for (auto _ : state) {
        const int32_t entry = static_cast<int32_t>(writes % kSoundEntries);
        const float value = static_cast<float>((writes * 37) % 100) * 0.01f;
        const auto start = std::chrono::steady_clock::now();
        engine.setParameter(entry, value);
        took.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        ++writes;
    }
    const long switches = VoluntarySwitches() - switchesBefore;
    stop.store(true);
    audio.join();
    if (took.empty())
        return;
    double total = 0.0;
    for (double t : took)
        total += t;
    std::sort(took.begin(), took.end());
    state.counters["mean_us"] = total / static_cast<double>(took.size());
    state.counters["p99_us"] = took[took.size() * 99 / 100];
    state.counters["longest_us"] = took.back();
    state.counters["sleeps"] = static_cast<double>(switches);
}
BENCHMARK(BM_HostWriteWhileTheEngineRenders)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace
