// OutputRouting: the offered outputs and inputs, the host's buffer tables, pin labels and the pin
// probe.
#include "plugin/output_routing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/audio_bus.h"

namespace {

void FillGuard(float* channel, int32_t frames)
{
    for (int32_t done = 0; done < frames; done += kEngineBlockSize) {
        const int32_t n = frames - done < kEngineBlockSize ? frames - done : kEngineBlockSize;
        std::memcpy(channel + done, kGuardBlock, static_cast<size_t>(n) * sizeof(float));
    }
}

} // namespace

void OutputRouting::SetConfiguration(int32_t pairs, int32_t mono, int32_t inputs)
{
    pairs = pairs < 0 ? 0 : pairs;
    mono = mono < 0 ? 0 : mono;
    // The table never grows: whatever is asked stays within what was reserved.
    if (2 * pairs > kMaxOutputChannels)
        pairs = kMaxOutputChannels / 2;
    if (2 * pairs + mono > kMaxOutputChannels)
        mono = kMaxOutputChannels - 2 * pairs;
    stereoPairs.store(pairs);
    monoOutputs.store(mono);
    outputChannels.store(2 * pairs + mono);
    inputCount.store(inputs < 0 ? 0 : inputs);
    outputTable.fill(nullptr);
    outputUnchanged.fill(false);
    ioConfigPending.store(true);
}

void OutputRouting::Configure(int32_t pairs, int32_t mono, int32_t inputs)
{
    SetConfiguration(pairs, mono, inputs);
    ioChangeToTell.store(false);
    ApplyToRecord();
    hostOutputCount.store(outputChannels.load());
}

void OutputRouting::ApplyToRecord()
{
    if (!ioConfigPending.exchange(false) || !hasHost)
        return;
    effect.setNumOutputs(outputChannels.load());
    effect.setNumInputs(inputCount.load());
    // A host that takes the change passes the new count from now on; one that does not keeps
    // passing the old buffers until it resumes the plug-in, and every one of them stays written.
    if (ioChangeToTell.exchange(false) && effect.ioChanged())
        hostOutputCount.store(outputChannels.load());
}

void OutputRouting::AcceptRecordOnResume()
{
    ioChangeToTell.store(false);
    ApplyToRecord();
    hostOutputCount.store(effect.getAeffect()->numOutputs);
}

bool OutputRouting::ProbeConnectedPins()
{
    int32_t pairs = stereoPairs.load();
    int32_t mono = monoOutputs.load();
    for (int32_t j = 0; j < pairs; ++j)
        if (!effect.isOutputConnected(2 * j) || !effect.isOutputConnected(2 * j + 1))
            pairs = j;
    for (int32_t k = 0; k < mono; ++k)
        if (!effect.isOutputConnected(2 * pairs + k))
            mono = k;
    if (2 * pairs + mono < 2)
        pairs = 1;
    // The host reads the instance record from its user-interface thread: the record and the
    // host's notice are left to the idle side.
    if (pairs == stereoPairs.load() && mono == monoOutputs.load())
        return false;
    SetConfiguration(pairs, mono, inputCount.load());
    ioChangeToTell.store(true);
    return true;
}

bool OutputRouting::IsOfferedSelection(int32_t selection) const
{
    return selection >= 0 && selection < stereoPairs.load() + monoOutputs.load();
}

int32_t OutputRouting::FirstChannelOf(int32_t selection) const
{
    const int32_t pairs = stereoPairs.load();
    return selection < pairs ? 2 * selection : pairs + selection;
}

bool OutputRouting::DescribePin(int32_t index, const char* name, VstPinProperties* properties) const
{
    const int32_t pairs = stereoPairs.load();
    const int32_t mono = monoOutputs.load();
    // A pin the plug-in does not offer gets no label.
    if (!properties || index < 0 || index >= 2 * pairs + mono)
        return false;
    const char first = name[0] ? name[0] : ' ';
    const char second = name[0] && name[1] ? name[1] : ' ';
    if (pairs == 1 && mono == 0) {
        std::snprintf(properties->label, sizeof(properties->label), "%.6s", name);
        properties->flags = kVstPinIsActive | kVstPinIsStereo;
    } else if (index < 2 * pairs) {
        std::snprintf(properties->label, sizeof(properties->label), "%c%c S%02d", first, second, index / 2 + 1);
        properties->flags = kVstPinIsActive | kVstPinIsStereo;
    } else {
        std::snprintf(properties->label, sizeof(properties->label), "%c%c M%02d", first, second,
                      index - 2 * pairs + 1);
        properties->flags = kVstPinIsActive;
    }
    return true;
}

void OutputRouting::GuardOutputs(float** outputs, int32_t frames) const
{
    if (!outputs || frames <= 0)
        return;
    const int32_t channels = GetWrittenOutputCount();
    for (int32_t i = 0; i < channels; ++i) {
        if (!outputs[i])
            return;
        FillGuard(outputs[i], frames);
    }
}

bool OutputRouting::TakeOutputBuffers(float** outputs)
{
    const int32_t channels = outputChannels.load();
    bool changed = false;
    for (int32_t i = 0; i < channels; ++i) {
        float* pointer = outputs ? outputs[i] : nullptr;
        outputUnchanged[static_cast<size_t>(i)] = outputTable[static_cast<size_t>(i)] == pointer;
        if (!outputUnchanged[static_cast<size_t>(i)]) {
            outputTable[static_cast<size_t>(i)] = pointer;
            changed = true;
        }
    }
    return changed;
}

void OutputRouting::TakeInputBuffers(float** inputs, int32_t frames, bool useOwn)
{
    if (!inputs || !inputs[0] || !inputs[1])
        return;
    // The own buffers stand in only where they can hold the whole block.
    if (useOwn && ownInputs[0] && ownInputs[1] && frames <= ownInputFrames) {
        inputChannels[0] = ownInputs[0].get();
        inputChannels[1] = ownInputs[1].get();
        return;
    }
    inputChannels[0] = inputs[0];
    inputChannels[1] = inputs[1];
}

void OutputRouting::ReserveOwnInputs(int32_t size)
{
    if (inputCount <= 0 || size <= 0)
        return;
    // Zeroed: they stand in for silent inputs.
    const int32_t frames = size + 17;
    for (auto& buffer : ownInputs)
        buffer.reset(new (std::nothrow) float[static_cast<size_t>(frames)]());
    ownInputFrames = ownInputs[0] && ownInputs[1] ? size : 0;
}

int32_t OutputRouting::GetWrittenOutputCount() const
{
    return std::max(outputChannels.load(), hostOutputCount.load());
}

const float* OutputRouting::GetInputChannel(int32_t index) const
{
    return index == 0 || index == 1 ? inputChannels[static_cast<size_t>(index)] : nullptr;
}
