// Writes real seed files for the fuzz targets into the folder given: a bank (also one carrying the
// controller assignments) and a layer program chunk (with the choice byte in front), a preset
// file, a module file and a tuning file.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/parameter_set.h"
#include "fuzz/fuzz_engine.h"
#include "platform/os/files.h"

namespace {

void Put(const std::string& path, uint8_t choice, const void* data, size_t size)
{
    std::vector<uint8_t> bytes(1, choice);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    qx::os::WriteFileAtomically(path, bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    for (const char* sub : {"set_chunk", "fxp_file", "module_file", "tuning_file"})
        qx::os::MakeFolder(dir + "/" + sub);
    auto& engine = qx::fuzz::Engine();
    engine.a.SetValue(1, 1, 4321);
    engine.a.SetText(2, 2, "seed");
    void* data = nullptr;
    const VstInt32 bank = engine.getChunk(&data, false);
    Put(dir + "/set_chunk/bank", 0, data, static_cast<size_t>(bank));
    // The same bank followed by the assignments' block under the tag banks carry them with.
    std::vector<uint8_t> withAssignments(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bank);
    if (const ParaSet_c* set = engine.GetControllerAssignments().GetParaSet()) {
        const size_t at = withAssignments.size();
        withAssignments.resize(at + static_cast<size_t>(set->GetBlockSize(0)));
        set->WriteBlock(withAssignments.data() + at, 0);
        WriteWordLE(withAssignments.data() + at, MakeFourCharCode("ECS1"));
        Put(dir + "/set_chunk/bank_assignments", 0, withAssignments.data(), withAssignments.size());
    }
    const VstInt32 program = engine.getChunk(&data, true);
    Put(dir + "/set_chunk/program", 1, data, static_cast<size_t>(program));
    engine.WriteFxpFile(1, FilePath_c(dir + "/fxp_file/seed.fxp"));
    engine.GetModuleManager().SaveModFile(&engine.a, FilePath_c(dir + "/module_file/seed.MOD"), 1);
    const std::string tun =
        "; seed\n[Tuning]\nnote 0=0\nnote 1=100\nnote 60=6000\nnote 61=6110\nnote 69=6900\nnote 127=12700\n";
    qx::os::WriteFileAtomically(dir + "/tuning_file/seed.tun", tun.data(), tun.size());
    std::printf("seeds written to %s\n", dir.c_str());
    return 0;
}
