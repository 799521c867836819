// EngineRig: the engine under a minimal in-process host.
#include "tests/support/engine_rig.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "framework/runtime_random.h"
#include "platform/os/files.h"

namespace enginetest {

namespace {

// The rate the host answers; per thread, so rigs on two threads each answer their own.
thread_local float gHostRate = 44100.0f;

// The rate is read when the question comes, so it is whatever the latest rig on this thread set.
// It is cut to whole hertz: 22050.5 is answered as 22050.
VstIntPtr VSTCALLBACK Answer(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(gHostRate);
    case audioMasterGetBlockSize: return 256;
    default: return 0;
    }
}

}  // namespace

const std::string& EmptyDataFolder()
{
    // One per process, made at first use and never filled (the benchmarks use the rig too, so this
    // stays free of the test-only helpers).
    static const std::string folder = [] {
        // The clock value in the name keeps runs from sharing a folder.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::u8string name =
            (std::filesystem::temp_directory_path() / ("qx_engine_rig_data_" + std::to_string(stamp))).u8string();
        // The UTF-8 bytes are copied one by one, because a u8string does not convert to
        // std::string by itself.
        std::string path(name.begin(), name.end());
        qx::os::MakeFolder(path);
        return path;
    }();
    return folder;
}

EngineRig::EngineRig(bool open, bool resume, float rate)
{
    // Set before the engine is built, so that questions it asks from its constructor on get this
    // rate. A second rig on the same thread changes the answer for the first one too.
    gHostRate = rate;
    // Every engine a rig makes draws its modules' random tables alike, so two runs compare.
    SetInstanceRandomSeed(1);
    auto sandboxed = std::make_unique<DataFolderEngine>(&Answer);
    // The folder is set through the derived type, before the pointer becomes a plain Quendrix_c
    // and before open.
    sandboxed->UseDataFolder(EmptyDataFolder());
    engine = std::move(sandboxed);
    // Without `open` the engine is only constructed: the caller must open it and set its rate and
    // block size.
    if (!open)
        return;
    engine->open();
    engine->setSampleRate(rate);
    engine->setBlockSize(256);
    if (resume)
        engine->resume();
}

EngineRig::~EngineRig()
{
    // The engine member is public, so a test may have released it already.
    if (engine) {
        engine->suspend();
        engine->close();
    }
}

// Only queues the event; the engine gets it at the start of the next Render, with the offset
// counted from that call's first block.
void EngineRig::Midi(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    pending.push_back(e);
}

// The last block may be shorter: 600 frames in blocks of 256 run as 256, 256 and 88. The block
// size must be at least 1, or the loop never advances.
Stereo EngineRig::Render(int32_t frames, int32_t block)
{
    Stereo out;
    out.left.reserve(static_cast<size_t>(frames));
    out.right.reserve(static_cast<size_t>(frames));
    std::vector<float> channels[8];
    for (auto& c : channels)
        c.assign(static_cast<size_t>(block), 0.0f);
    // The engine is given eight outputs, though only the first two are kept.
    float* outputs[8];
    for (int i = 0; i < 8; ++i)
        outputs[i] = channels[i].data();
    std::vector<float> in0(static_cast<size_t>(block), 0.0f), in1(static_cast<size_t>(block), 0.0f);
    float* inputs[2] = {in0.data(), in1.data()};
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(block, frames - done);
        if (!pending.empty()) {
            // VstEvents declares room for just a couple of pointers at its end, so the storage is
            // enlarged by one pointer per queued event.
            std::vector<unsigned char> storage(sizeof(VstEvents) + pending.size() * sizeof(VstEvent*));
            auto* events = reinterpret_cast<VstEvents*>(storage.data());
            events->numEvents = static_cast<VstInt32>(pending.size());
            for (size_t i = 0; i < pending.size(); ++i)
                events->events[i] = reinterpret_cast<VstEvent*>(&pending[i]);
            engine->processEvents(events);
            // Cleared only after the call, because the event list points into this vector. Later
            // blocks then send nothing.
            pending.clear();
        }
        engine->processReplacing(inputs, outputs, n);
        out.left.insert(out.left.end(), channels[0].begin(), channels[0].begin() + n);
        out.right.insert(out.right.end(), channels[1].begin(), channels[1].begin() + n);
        done += n;
    }
    return out;
}

std::vector<uint8_t> EngineRig::Chunk(bool preset)
{
    void* data = nullptr;
    const VstInt32 size = engine->getChunk(&data, preset);
    if (size <= 0 || !data)
        return {};
    // The bytes are copied because the engine only lends a pointer to its data.
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

VstInt32 EngineRig::SetChunk(const std::vector<uint8_t>& chunk, bool preset)
{
    // setChunk takes a non-const pointer, hence the cast.
    return engine->setChunk(const_cast<uint8_t*>(chunk.data()), static_cast<VstInt32>(chunk.size()), preset);
}

}  // namespace enginetest
