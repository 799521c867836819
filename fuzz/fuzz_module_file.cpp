// Module parameter files (.MOD), read from a file as the editor's load does.
#include <cstdint>
#include <string>

#include "framework/file_path.h"
#include "fuzz/fuzz_engine.h"
#include "platform/os/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    static const std::string path = "/tmp/qx_fuzz_module_" + std::to_string(reinterpret_cast<uintptr_t>(&size)) + ".MOD";
    if (!qx::os::WriteFileAtomically(path, data, size))
        return 0;
    auto& engine = qx::fuzz::Engine();
    engine.GetModuleManager().LoadModFile(&engine.a, FilePath_c(path), 2);
    return 0;
}
