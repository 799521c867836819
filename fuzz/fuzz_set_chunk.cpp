// Host chunks: the first byte chooses a bank or a layer program, the rest is the chunk.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    auto& engine = qx::fuzz::Engine();
    std::vector<uint8_t> chunk(data + 1, data + size);
    engine.setChunk(chunk.empty() ? nullptr : chunk.data(), static_cast<VstInt32>(chunk.size()), (data[0] & 1) != 0);
    void* out = nullptr;
    engine.getChunk(&out, (data[0] & 2) != 0);
    return 0;
}
