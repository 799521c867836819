// Cost of opening the settings store: reading one value loads the whole user file, so this is what
// a store of many lines costs the plug-in at every read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/scratch.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"

namespace {

const char* const kKey = "Software\\Nevrolt\\QxBench";

// Points the user and machine stores at a fresh temporary folder for its lifetime, then puts the
// environment back and removes the folder.
class ScratchStore {
public:
    bool Ok() const { return folder.Ok(); }
    std::string UserFile() const { return folder.path() + "/user/user.reg"; }

private:
    std::string Sub(const char* name) const
    {
        if (!folder.Ok())
            return {};
        const std::string sub = folder.path() + name;
        std::filesystem::create_directories(sub);
        return sub;
    }

    qxbench::ScratchFolder folder{"registry"};
    qxbench::ScopedEnv user{"QX_REGISTRY_DIR", Sub("/user")};
    qxbench::ScopedEnv machine{"QX_REGISTRY_MACHINE_DIR", Sub("/machine")};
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
