// OutputRouting: the outputs and inputs the plug-in offers the host (stereo pairs, mono outputs,
// inputs), the table of the host's channel buffers for the current block, the pin labels, the
// probe of which pins the host connected, and the own input buffers that stand in for hosts whose
// inputs are not usable.
//
// Threads: the configuration is atomic and may change on the audio thread (the first block's pin
// probe); the instance record the host reads is written on the user-interface side only
// (ApplyToRecord). The buffer tables are written and read by the audio thread inside the render.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/vst/audioeffect.h"

class OutputRouting {
public:
    // Output channels the plug-in can offer; the table is sized once so the audio thread never
    // reallocates it when the host's pins are probed.
    static constexpr int32_t kMaxOutputChannels = 32;

    // The instance whose record and pins the routing reads and writes; hasHost false for an
    // instance without a host callback (the record is then never touched).
    OutputRouting(AudioEffectX& effect, bool hasHost) : effect(effect), hasHost(hasHost) {}
    OutputRouting(const OutputRouting&) = delete;
    OutputRouting& operator=(const OutputRouting&) = delete;

    // The configuration alone, from any thread (clamped to the table); the record follows in
    // ApplyToRecord.
    void SetConfiguration(int32_t pairs, int32_t mono, int32_t inputs);
    // The configuration and at once the record; the host passes that many outputs from now on.
    void Configure(int32_t pairs, int32_t mono, int32_t inputs);
    // User-interface side: writes a pending configuration into the instance record and, when the
    // audio thread changed it, tells the host (ioChanged).
    void ApplyToRecord();
    // A resuming host reads the record again: from then on it passes the record's output count.
    void AcceptRecordOnResume();
    // Narrows the configuration to the pins the host connected (at least one pair); true when it
    // changed, and the host is then told at the next ApplyToRecord.
    bool ProbeConnectedPins();

    // Whether a layer's output selection names an offered output, and the first channel it writes.
    bool IsOfferedSelection(int32_t selection) const;
    int32_t FirstChannelOf(int32_t selection) const;
    // The label and flags of an offered pin; false for a pin the plug-in does not offer.
    bool DescribePin(int32_t index, const char* productName, VstPinProperties* properties) const;

    // Writes the guard pattern into every buffer written this block (stops at a missing buffer).
    void GuardOutputs(float** outputs, int32_t frames) const;
    // Takes the host's output buffers into the table; true when a pointer changed.
    bool TakeOutputBuffers(float** outputs);
    // Takes the host's input pair, or the own zeroed buffers for a host whose inputs are not usable
    // (useOwn) where they can hold the whole block.
    void TakeInputBuffers(float** inputs, int32_t frames, bool useOwn);
    // Own input buffers for blocks of up to size frames; only while the host has the plug-in
    // suspended, so the audio thread does not read them meanwhile.
    void ReserveOwnInputs(int32_t size);

    int32_t GetStereoPairs() const { return stereoPairs.load(std::memory_order_acquire); }
    int32_t GetMonoOutputs() const { return monoOutputs.load(std::memory_order_acquire); }
    int32_t GetOutputChannelCount() const { return outputChannels.load(std::memory_order_acquire); }
    int32_t GetInputCount() const { return inputCount.load(std::memory_order_acquire); }
    // Output buffers written every block: the configured channels, and every buffer the host still
    // passes because it has not yet taken a smaller count.
    int32_t GetWrittenOutputCount() const;
    float* const* GetOutputChannelTable() const { return outputTable.data(); }
    float** GetOutputChannelTable() { return outputTable.data(); }
    // The input pair the layers and the audio-input generator read this block (left, right).
    const float* GetInputChannel(int32_t index) const;
    const float* const* GetInputChannelTable() const { return inputChannels.data(); }

private:
    AudioEffectX& effect;
    const bool hasHost;
    std::atomic<int32_t> stereoPairs{0};
    std::atomic<int32_t> monoOutputs{0};
    std::atomic<int32_t> outputChannels{0};
    std::atomic<int32_t> inputCount{0};
    // The output count the host passes buffers for: what the instance record said when the host
    // last resumed or accepted an I/O change.
    std::atomic<int32_t> hostOutputCount{0};
    // A configuration waiting for the user-interface side, and whether the host must be told.
    std::atomic<bool> ioConfigPending{false};
    std::atomic<bool> ioChangeToTell{false};
    std::array<float*, kMaxOutputChannels> outputTable{};
    std::array<bool, kMaxOutputChannels> outputUnchanged{};
    std::array<const float*, 2> inputChannels{};
    // Own input buffers of block size + 17 floats (zeroed).
    std::unique_ptr<float[]> ownInputs[2];
    int32_t ownInputFrames = 0;
};
