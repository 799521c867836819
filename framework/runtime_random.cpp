// The seed a new plug-in object gives the shared sequence.
#include "framework/runtime_random.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<uint32_t> gInstanceSeed{0};  // 0: the time
} // namespace

void SetInstanceRandomSeed(uint32_t seed)
{
    gInstanceSeed.store(seed, std::memory_order_relaxed);
}

void SeedRuntimeRandomForInstance()
{
    const uint32_t seed = gInstanceSeed.load(std::memory_order_relaxed);
    SeedRuntimeRandom(seed != 0 ? seed : static_cast<uint32_t>(std::time(nullptr)));
}
