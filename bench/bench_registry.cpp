// Cost of opening the settings store: reading one value loads the whole user file, so this is what
// a store of many lines costs the plug-in at every read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/files.h"
#include "platform/os/registry.h"

namespace {

const char* const kKey = "Software\\Nevrolt\\QxBench";

// Points the user and machine stores at a fresh temporary folder for its lifetime, then puts the
// environment back and removes the folder.
class ScratchStore {
public:
    ScratchStore()
    {
        char pattern[] = "/tmp/qx_bench_registry_XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            folder = made;
        Point("QX_REGISTRY_DIR", 0);
        Point("QX_REGISTRY_MACHINE_DIR", 1);
    }
    ~ScratchStore()
    {
        for (int i = 0; i < 2; ++i) {
            if (had[i])
                ::setenv(kNames[i], old[i].c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    bool Ok() const { return !folder.empty(); }
    std::string UserFile() const { return folder + "/user/user.reg"; }

private:
    static constexpr const char* kNames[2] = {"QX_REGISTRY_DIR", "QX_REGISTRY_MACHINE_DIR"};
    void Point(const char* name, int i)
    {
        if (const char* value = std::getenv(name)) {
            had[i] = true;
            old[i] = value;
        }
        const std::string sub = folder + (i == 0 ? "/user" : "/machine");
        std::filesystem::create_directories(sub);
        ::setenv(name, sub.c_str(), 1);
    }

    std::string folder;
    std::string old[2];
    bool had[2] = {false, false};
};

// A store of `lines` distinct values, then a read of the last one.
void BM_RegistryReadFromStoreOfDistinctLines(benchmark::State& state)
{
    const int64_t lines = state.range(0);
    ScratchStore store;
    if (!store.Ok()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string text = "# Quendrix settings store 1\n";
    for (int64_t i = 0; i < lines; ++i)
        text += "Software\\\\Nevrolt\\\\QxBench\tValue" + std::to_string(i) + "\t" + std::to_string(i * 7) + "\n";
    if (!qx::os::WriteFileAtomically(store.UserFile(), text.data(), text.size())) {
        state.SkipWithError("the store was not written");
        return;
    }
    const std::string last = "Value" + std::to_string(lines - 1);
    std::string value;
    for (auto _ : state) {
        const bool found = qx::os::ReadRegistryString(kKey, last, value);
        benchmark::DoNotOptimize(found);
        if (!found)
            state.SkipWithError("the value was not found");
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_RegistryReadFromStoreOfDistinctLines)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
