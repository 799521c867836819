// MIDI through the host interface: events handed to the dispatcher reach the layers in the next
// audio block, whatever offsets the host gives them, and never make a layer write past the block.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "plugin/midi_layer.h"
#include "tests/support/fake_host.h"

using qx::test::FakeHost;
using qx::test::TestEngine;

namespace {

// Compared exactly in the tail, so it must be a value that rendering would not put there itself.
constexpr float kSentinel = 4321.0f;
constexpr int32_t kSlack = 64;

// Builds the event list a host passes to effProcessEvents. events points into storage, and its
// entries point into midi, so the block must outlive the call and neither vector may be resized
// after construction.
struct MidiBlock {
    explicit MidiBlock(const std::vector<std::array<int32_t, 4>>& list) : midi(list.size())
    {
        // VstEvents ends in an array of event pointers; one more pointer per event gives room for
        // a list of any length.
        storage.resize(sizeof(VstEvents) + list.size() * sizeof(VstEvent*));
        events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = static_cast<VstInt32>(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            midi[i] = VstMidiEvent{};
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            midi[i].deltaFrames = list[i][0];
            // Item 0 of a row is the frame offset, so MIDI byte b comes from item b + 1.
            for (int b = 0; b < 3; ++b)
                midi[i].midiData[b] = static_cast<char>(list[i][static_cast<size_t>(b + 1)]);
            events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
    }
    std::vector<VstMidiEvent> midi;
    std::vector<uint8_t> storage;
    VstEvents* events = nullptr;
};

// Renders one block into host buffers with a sentinel tail; false when anything beyond the block
// was written.
bool RenderBlock(TestEngine& engine, int32_t frames)
{
    // Every channel gets 64 samples more than the engine is told about, and those must still hold
    // the sentinel afterwards.
    std::vector<std::vector<float>> data(static_cast<size_t>(engine.GetOutputChannelCount()),
                                         std::vector<float>(static_cast<size_t>(frames + kSlack), kSentinel));
    std::vector<float*> pointers;
    for (auto& channel : data)
        pointers.push_back(channel.data());
    engine.processReplacing(nullptr, pointers.data(), frames);
    for (const auto& channel : data)
        for (int32_t i = frames; i < frames + kSlack; ++i)
            if (channel[static_cast<size_t>(i)] != kSentinel)
                return false;
    return true;
}

TEST(MidiHost, EventsReachTheLayersInTheNextBlock)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    // Controllers 10 and 7 set pan and volume; value 0 gives -1 for both, which the checks after
    // the block expect.
    MidiBlock block({{{10, 0xB0, 10, 0}}, {{20, 0xB0, 7, 0}}});
    EXPECT_EQ(engine.dispatcher(effProcessEvents, 0, 0, block.events, 0.0f), 1);
    for (int32_t i = 0; i < engine.GetInstrumentCount(); ++i)
        EXPECT_EQ(engine.Layer(i)->GetEventCount(), 2) << i;  // every layer listens on all channels
    ASSERT_TRUE(RenderBlock(engine, 128));
    for (int32_t i = 0; i < engine.GetInstrumentCount(); ++i) {
        EXPECT_EQ(engine.Layer(i)->GetEventCount(), 0) << i;
        EXPECT_EQ(engine.Layer(i)->GetPan(), -1.0f) << i;
        EXPECT_EQ(engine.Layer(i)->GetVolume(), -1.0f) << i;
        EXPECT_EQ(engine.Layer(i)->GetRenderedCount(), 128) << i;
    }
}

TEST(MidiHost, HostOffsetsOutsideTheBlockStayInsideIt)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    // Offsets before, inside and past the block, with both integer extremes, where adding to or
    // subtracting from an offset could overflow.
    const int32_t offsets[] = {INT_MIN, -1, 0, 255, 256, 5000, INT_MAX};
    // The lengths move the border: of the offsets above, only 0 lies inside a block of 1, while
    // 255 and 256 both lie inside one of 300.
    for (int32_t frames : {1, 64, 256, 300}) {
        std::vector<std::array<int32_t, 4>> list;
        for (int32_t offset : offsets)
            list.push_back({offset, 0xB0, 10, 127});
        MidiBlock block(list);
        engine.dispatcher(effProcessEvents, 0, 0, block.events, 0.0f);
        EXPECT_TRUE(RenderBlock(engine, frames)) << frames;
        for (int32_t i = 0; i < engine.GetInstrumentCount(); ++i) {
            EXPECT_EQ(engine.Layer(i)->GetRenderedCount(), frames) << frames;
            // Even the event at INT_MAX is played in this block rather than kept for a later one.
            EXPECT_EQ(engine.Layer(i)->GetEventCount(), 0) << frames;
            EXPECT_EQ(engine.Layer(i)->GetPan(), 1.0f) << frames;
        }
    }
}

} // namespace
