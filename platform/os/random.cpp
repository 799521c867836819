// The runtime's linear congruential random generator with one process-wide atomic state.
#include "platform/os/random.h"

#include <atomic>

namespace qx::os {

namespace {
std::atomic<uint32_t> gRandomState{1};
} // namespace

void SeedRandom(uint32_t seed)
{
    gRandomState.store(seed, std::memory_order_relaxed);
}

int Random15()
{
    uint32_t x = gRandomState.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = x * 214013u + 2531011u;
    } while (!gRandomState.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

} // namespace qx::os
