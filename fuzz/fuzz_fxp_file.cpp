// Preset files: the header checks, then the chunk applied to a layer.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_engine.h"
#include "plugin/fxp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    FxpChunkView_s view;
    std::string problem;
    if (ReadFxpImage(data, size, view, problem) && IsFxpIdListed("Zrk1,Zrk2,Zrk3", view.fileId))
        qx::fuzz::Engine().SetInstrumentProgramChunk(1, view.chunk, view.size);
    return 0;
}
