// EngineRig: the product's engine object (Quendrix_c) built in-process under a minimal host that
// answers the version, rate and block size, opened, set to 44.1 kHz and resumed; with helpers that
// render blocks through processReplacing into the host's first output pair, send MIDI and take
// the host's chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/quendrix.h"

namespace enginetest {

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
