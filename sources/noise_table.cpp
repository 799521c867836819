// The process-wide noise table and its refill from the runtime's generator.
#include "sources/noise_table.h"

#include "framework/process_tempo.h"
#include "framework/runtime_random.h"

namespace {
std::atomic<float> gNoiseTable[kNoiseTableSize] = {};
} // namespace

void FillNoiseTable()
{
    for (std::atomic<float>& v : gNoiseTable)
        v.store(static_cast<float>(RuntimeRandom()) * (2.0f / 32767.0f) - 1.0f, std::memory_order_relaxed);
}

const std::atomic<float>* GetNoiseTable()
{
    return gNoiseTable;
}
