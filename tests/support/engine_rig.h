// EngineRig: the product's engine object (Quendrix_c) built in-process under a minimal host that
// answers the version, rate and block size, given an empty data folder, opened, set to 44.1 kHz and
// resumed; with helpers that render blocks through processReplacing into the host's first output
// pair, send MIDI and take the host's chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/quendrix.h"

namespace enginetest {

// The engine with the data folder a test chooses, in place of the plug-in's own folder: tests never
// open a library that happens to lie beside the program that runs them.
class DataFolderEngine : public Quendrix_c {
public:
    using Quendrix_c::Quendrix_c;
    void UseDataFolder(const std::string& folder) { dataPath = FilePath_c(folder); }
};

// An empty folder of the process's own (the data folder of every rig).
const std::string& EmptyDataFolder();

// The editor's "Random": the engine command that randomises a layer (a: the layer, -1 the edit
// layer).
constexpr char kCmdRandomise = 50;
// Effect slot types.
constexpr int32_t kTypeDelay = 0;
constexpr int32_t kTypeReverb = 6;
constexpr int32_t kTypeStereoDelay = 7;
constexpr int32_t kTypeGate = 8;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

class EngineRig {
public:
    // open: open the engine at once (and start audio when `resume`).
    explicit EngineRig(bool open = true, bool resume = true, float rate = 44100.0f);
    ~EngineRig();

    Quendrix_c& Engine() { return *engine; }
    // MIDI bytes at a frame offset of the next rendered block.
    void Midi(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset = 0);
    // Renders `frames` frames in blocks of `block`; the first pair's output.
    Stereo Render(int32_t frames, int32_t block = 256);
    // A copy of the host's chunk: the edit layer's program (preset) or the bank; empty when none.
    std::vector<uint8_t> Chunk(bool preset);
    // Hands the engine a chunk as the host does; the engine's answer.
    VstInt32 SetChunk(const std::vector<uint8_t>& chunk, bool preset);

    std::unique_ptr<Quendrix_c> engine;
    std::vector<VstMidiEvent> pending;
};

}  // namespace enginetest
