// Tuning files (.tun), read from a file as the tuning module's load does.
#include <cstdint>
#include <string>

#include "framework/file_path.h"
#include "fuzz/fuzz_engine.h"
#include "platform/os/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2 << 20)
        return 0;
    static const std::string path = "/tmp/qx_fuzz_tuning_" + std::to_string(reinterpret_cast<uintptr_t>(&size)) + ".tun";
    if (!qx::os::WriteFileAtomically(path, data, size))
        return 0;
    qx::fuzz::Engine().GetTuning().LoadTunFile(FilePath_c(path));
    return 0;
}
