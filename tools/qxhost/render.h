// Rendering through processReplacing in blocks, with MIDI placed sample-accurately and every output
// sample checked: a sentinel NaN pattern is written before each call, so a sample the plug-in left
// alone is found by its bits; NaN and Inf are found as well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/qxhost/midi_sequence.h"
#include "tools/qxhost/plugin_host.h"

namespace qx::host {

constexpr VstInt32 kMaxBlockSize = 8192;
// The sentinel: a quiet NaN with a payload no arithmetic produces (compared by bits, never by value).
constexpr uint32_t kSentinelBits = 0x7FDEAD5Au;
// Samples after each block that must stay untouched (a write there is a block overrun).
constexpr VstInt32 kGuardSamples = 16;

struct RenderSettings {
    VstInt32 blockSize = 512;   // 1..kMaxBlockSize; the largest block in random mode
    bool randomBlocks = false;  // block sizes drawn from 1..blockSize
    uint64_t seed = 1;          // seed of the random block sizes (same seed, same sizes)
    int64_t frames = 0;         // samples to render
    int idleEvery = 16;         // effIdle after every this many blocks (0: never)
};

// Where a fault was first seen.
struct SampleFault {
    int channel = -1;
    int64_t frame = -1;
};

struct RenderReport {
    int64_t blocks = 0;
    int64_t eventsSent = 0;
    int64_t unwritten = 0;  // samples still holding the sentinel after processReplacing
    int64_t nonFinite = 0;  // NaN or Inf samples the plug-in wrote
    int64_t overruns = 0;   // guard samples after a block that the plug-in overwrote
    SampleFault firstUnwritten, firstNonFinite, firstOverrun;
    VstInt32 smallestBlock = 0, largestBlock = 0;

    bool Ok() const { return unwritten == 0 && nonFinite == 0 && overruns == 0; }
    std::string Summary() const; // one line naming each kind of fault and where it first happened
};

// The block sizes a render uses: all equal, or drawn deterministically from the seed.
class BlockSizer {
public:
    explicit BlockSizer(const RenderSettings& s) : size(s.blockSize), random(s.randomBlocks), state(s.seed) {}
    VstInt32 Next(int64_t remaining);

private:
    VstInt32 size;
    bool random;
    uint64_t state;
};

// Takes each block as it is rendered and checked: one pointer per output, `frames` samples each
// (valid during the call only). False stops the render.
using BlockSink = std::function<bool(const float* const* outputs, VstInt32 frames)>;

// Renders settings.frames samples from a host that is opened (Open) and resumed (Resume). Events
// must be sorted by sample; those at or past the end are not sent. Every block goes to `sink`, so
// nothing of the render is kept here. False with a reason when the render cannot run or the sink
// stopped it; faults go into `report`.
bool Render(PluginHost& host, const std::vector<MidiMessage>& events, const RenderSettings& settings,
            const BlockSink& sink, RenderReport& report, std::string& error);

// The same, keeping the whole render: `output` receives numOutputs channels.
bool Render(PluginHost& host, const std::vector<MidiMessage>& events, const RenderSettings& settings,
            std::vector<std::vector<float>>& output, RenderReport& report, std::string& error);

} // namespace qx::host
