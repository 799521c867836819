// What opening a file window costs a host's audio thread. The process plays a host: it holds a
// large touched heap (the argument, in MiB, in small pages as a host's heap lies) and runs a paced
// thread that writes its 512 KiB working set every 1.33 ms, as an audio thread writes its buffers,
// at SCHED_FIFO where the system grants it. Meanwhile this thread, the host's user-interface
// thread, opens file windows through the plug-in's own path; the desktop's chooser is a stand-in
// that answers at once. Each iteration is one file window.
// The paced thread counts its own page faults (getrusage(RUSAGE_THREAD): exact, unlike timings on a
// shared machine) and its longest pass, first during a quiet second with no window, then during the
// windows: "faults_per_start" should stay at the quiet rate (none), "worst_pass_us" near
// "quiet_worst_pass_us".
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "bench/scratch.h"
#include "platform/os/file_dialog.h"

namespace {

constexpr size_t kWorkingSetBytes = 512 * 1024;
constexpr auto kPeriod = std::chrono::microseconds(1333);
constexpr size_t kPage = 4096;

// Touched anonymous memory, unmapped at the end.
class Touched {
public:
    explicit Touched(size_t bytes) : bytes_(bytes)
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        madvise(p, bytes, MADV_NOHUGEPAGE);
        data_ = static_cast<unsigned char*>(p);
        for (size_t i = 0; i < bytes; i += kPage)
            data_[i] = 1;
    }
    ~Touched()
    {
        if (data_)
            munmap(data_, bytes_);
    }
    Touched(const Touched&) = delete;
    Touched& operator=(const Touched&) = delete;
    unsigned char* data() const { return data_; }

private:
    size_t bytes_;
    unsigned char* data_ = nullptr;
};

// The paced thread: its faults so far and its longest pass since the last Reset.
class PacedThread {
public:
    PacedThread() : workingSet_(kWorkingSetBytes), thread_([this] { Run(); })
    {
        sched_param param{};
        param.sched_priority = 70;
        fifo_ = pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param) == 0;
    }
    ~PacedThread()
    {
        stop_ = true;
        thread_.join();
    }
    PacedThread(const PacedThread&) = delete;
    PacedThread& operator=(const PacedThread&) = delete;

    bool fifo() const { return fifo_; }
    // Waits for two periods, so every pass that began before is counted.
    void Settle() const { std::this_thread::sleep_for(2 * kPeriod); }
    int64_t faults() const { return faults_.load(); }
    void ResetWorst() { worstNs_.store(0); }
    double worstMicroseconds() const { return static_cast<double>(worstNs_.load()) / 1000.0; }

private:
    void Run()
    {
        auto next = std::chrono::steady_clock::now();
        unsigned char* const data = workingSet_.data();
        while (!stop_) {
            const auto start = std::chrono::steady_clock::now();
            if (data) {
                for (size_t i = 0; i < kWorkingSetBytes; i += 64)
                    data[i] = static_cast<unsigned char>(data[i] + 1);
            }
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            if (ns > worstNs_.load())
                worstNs_.store(ns);
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            faults_.store(usage.ru_minflt + usage.ru_majflt);
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
    }

    Touched workingSet_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> faults_{0};
    std::atomic<int64_t> worstNs_{0};
    bool fifo_ = false;
    std::thread thread_;
};

// The environment the stand-in chooser is found and shown in, put back at the end.
class ChooserSetting {
public:
    ChooserSetting()
    {
        if (!folder_.Ok())
            return;
        const std::string zenity = folder_.path() + "/zenity";
        std::ofstream(zenity) << "#!/bin/sh\nprintf '%s\\n' /tmp/qx_bench_chosen.fxp\n";
        ok_ = chmod(zenity.c_str(), 0755) == 0;
        qx::os::SetHeadlessDialogsForTesting(false);
    }
    ~ChooserSetting()
    {
        qx::os::SetHeadlessDialogsForTesting(true);
        qx::os::TakeDialogRequests();
    }
    ChooserSetting(const ChooserSetting&) = delete;
    ChooserSetting& operator=(const ChooserSetting&) = delete;
    bool ok() const { return ok_; }

private:
    qxbench::ScratchFolder folder_{"chooser"};
    qxbench::ScopedEnv path_{"PATH", folder_.path()};
    qxbench::ScopedEnv display_{"DISPLAY", ":0"};
    qxbench::ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", "GNOME"};
    bool ok_ = false;
};

void BM_FileChooserStartBesideAPacedThread(benchmark::State& state)
{
    const Touched heap(static_cast<size_t>(state.range(0)) << 20);
    ChooserSetting setting;
    if (!heap.data() || !setting.ok()) {
        state.SkipWithError("no heap or no stand-in chooser");
        return;
    }
    PacedThread paced;
    qx::os::DialogRequest request;
    request.title = "Load Program";
    request.extensions = {"fxp"};
    request.initialFolder = "/tmp";

    // The quiet second: what the thread does with nothing else going on.
    paced.Settle();
    int64_t before = paced.faults();
    paced.ResetWorst();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    paced.Settle();
    const int64_t quietFaults = paced.faults() - before;
    const double quietWorst = paced.worstMicroseconds();

    int64_t chosen = 0;
    before = paced.faults();
    paced.ResetWorst();
    for (auto _ : state) {
        std::string path;
        if (qx::os::RunFileDialog(request, path))
            ++chosen;
        // A musician opens a window now and then; the paced thread gets a few passes between.
        state.PauseTiming();
        qx::os::TakeDialogRequests();
        std::this_thread::sleep_for(10 * kPeriod);
        state.ResumeTiming();
    }
    paced.Settle();
    const double starts = static_cast<double>(state.iterations());
    state.counters["faults_per_start"] = static_cast<double>(paced.faults() - before) / starts;
    state.counters["worst_pass_us"] = paced.worstMicroseconds();
    state.counters["quiet_faults_per_s"] = static_cast<double>(quietFaults);
    state.counters["quiet_worst_pass_us"] = quietWorst;
    state.counters["fifo"] = paced.fifo() ? 1 : 0;
    if (chosen != state.iterations())
        state.SkipWithError("the stand-in chooser did not answer every time");
}
BENCHMARK(BM_FileChooserStartBesideAPacedThread)
    ->ArgName("heap_MiB")
    ->Arg(1024)
    ->Arg(2048)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
