// The note player: note lists in, rendered channels and their measures out.
#include "tests/support/note_player.h"

#include <algorithm>
#include <cmath>

#include "tests/support/audio_measure.h"

namespace qx::test {

namespace {

// A raw three-byte MIDI message with its absolute frame from the start of the render; PlayNotes
// turns that into an offset once it knows which block the message falls in.
struct TimedMessage {
    int64_t frame;
    uint8_t bytes[3];
};

// A negative time stands for the end of the render, which is how the default toSeconds of -1 spans
// everything. Times past the end are clamped, so the result can be used as an end bound but not
// always as an index.
size_t ToFrame(const Rendering& r, double seconds)
{
    if (seconds < 0.0)
        return r.Frames();
    return std::min(r.Frames(), static_cast<size_t>(std::llround(seconds * r.sampleRate)));
}

} // namespace

double Rendering::Peak(size_t channel) const { return qxtest::Peak(channels[channel].data(), Frames()); }

double Rendering::Rms(size_t channel, double fromSeconds, double toSeconds) const
{
    const size_t from = ToFrame(*this, fromSeconds), to = ToFrame(*this, toSeconds);
    // An empty or reversed span, such as one starting past the end of the render, measures 0
    // instead of reading samples.
    return to > from ? qxtest::Rms(channels[channel].data() + from, to - from) : 0.0;
}

double Rendering::Pitch(size_t channel, double fromSeconds, double toSeconds) const
{
    const size_t from = ToFrame(*this, fromSeconds), to = ToFrame(*this, toSeconds);
    return to > from ? qxtest::PeakFrequency(channels[channel].data() + from, to - from, sampleRate) : 0.0;
}

double Rendering::Onset(size_t channel, double level) const
{
    const size_t i = qxtest::OnsetIndex(channels[channel].data(), Frames(), level);
    // An index equal to the frame count means the level was never reached. Index 441 at 44100 Hz
    // gives 0.01 s.
    return i < Frames() ? static_cast<double>(i) / sampleRate : -1.0;
}

double Rendering::End(size_t channel, double level) const
{
    return static_cast<double>(qxtest::EndIndex(channels[channel].data(), Frames(), level)) / sampleRate;
}

double Rendering::LargestStep(size_t channel) const
{
    return qxtest::LargestStep(channels[channel].data(), Frames());
}

bool Rendering::AllFinite() const
{
    // Covers every channel, unlike the measures that take a channel index; a rendering without
    // channels passes.
    for (const std::vector<float>& c : channels)
        if (!qxtest::AllFinite(c.data(), c.size()))
            return false;
    return true;
}

bool Rendering::IsSilent(size_t channel, double level) const
{
    return qxtest::IsSilent(channels[channel].data(), Frames(), level);
}

Rendering PlayNotes(AEffect* effect, const std::vector<PlayedNote>& notes, const PlayOptions& options)
{
    Rendering out;
    out.sampleRate = options.sampleRate;
    // The caller gets a rendering with no channels, so Frames() is 0 and a channel index into it
    // is invalid.
    if (!effect || options.blockSize <= 0)
        return out;
    const int32_t outputs = options.outputs >= 0 ? options.outputs : effect->numOutputs;
    const int64_t total = std::llround(options.seconds * options.sampleRate);
    out.channels.assign(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(total)));

    std::vector<TimedMessage> messages;
    for (const PlayedNote& n : notes) {
        const uint8_t channel = static_cast<uint8_t>(n.channel & 15);
        const uint8_t key = static_cast<uint8_t>(std::clamp(n.key, 0, 127));
        // Velocity is kept at 1 or above because a MIDI note-on with velocity 0 means note-off.
        messages.push_back({std::llround(n.start * options.sampleRate),
                            {static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(std::clamp(n.velocity, 1, 127))}});
        if (n.length > 0.0)
            messages.push_back({std::llround((n.start + n.length) * options.sampleRate), {static_cast<uint8_t>(0x80 | channel), key, 0}});
    }
    // Stability matters for messages on the same frame. With a key held from 0 to 0.5 s and listed
    // before its repeat at 0.5 s, both messages land on frame 22050 at 44100 Hz, and the note-off
    // stays ahead of the new note-on.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.frame < b.frame; });

    std::vector<float> silence(static_cast<size_t>(options.blockSize), 0.0f);
    // All inputs share one silent buffer, and there is at least one pointer even for a plug-in
    // without inputs.
    std::vector<float*> inputs(static_cast<size_t>(std::max(effect->numInputs, 1)), silence.data());
    std::vector<std::vector<float>> block(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(options.blockSize)));
    std::vector<float*> outputPointers;
    for (std::vector<float>& channel : block)
        outputPointers.push_back(channel.data());

    std::vector<VstMidiEvent> events;
    std::vector<VstEvent*> eventPointers;
    std::vector<uint8_t> eventList;
    size_t next = 0;
    for (int64_t position = 0; position < total; position += options.blockSize) {
        // The last block may be short: 44100 frames in blocks of 256 leave 68 after 172 full ones.
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(options.blockSize, total - position));
        events.clear();
        // Messages at or after the end of the render are never sent, so a note can still be held
        // when it finishes.
        while (next < messages.size() && messages[next].frame < position + frames) {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            // Frame 22050 in the block starting at 22016 gets offset 34. A note with a negative
            // start goes out at offset 0 of the first block.
            e.deltaFrames = static_cast<VstInt32>(std::max<int64_t>(0, messages[next].frame - position));
            e.midiData[0] = static_cast<char>(messages[next].bytes[0]);
            e.midiData[1] = static_cast<char>(messages[next].bytes[1]);
            e.midiData[2] = static_cast<char>(messages[next].bytes[2]);
            events.push_back(e);
            ++next;
        }
        if (!events.empty()) {
            // Pointers are collected only once events is complete, since push_back may move its
            // elements. The storage then stays untouched until processReplacing has returned.
            eventPointers.clear();
            for (VstMidiEvent& e : events)
                eventPointers.push_back(reinterpret_cast<VstEvent*>(&e));
            eventList.assign(sizeof(VstEvents) + eventPointers.size() * sizeof(VstEvent*), 0);
            auto* list = reinterpret_cast<VstEvents*>(eventList.data());
            list->numEvents = static_cast<VstInt32>(eventPointers.size());
            std::copy(eventPointers.begin(), eventPointers.end(), list->events);
            effect->dispatcher(effect, effProcessEvents, 0, 0, list, 0.0f);
        }
        effect->processReplacing(effect, inputs.data(), outputPointers.data(), frames);
        for (size_t c = 0; c < block.size(); ++c)
            std::copy_n(block[c].data(), frames, out.channels[c].data() + position);
    }
    return out;
}

} // namespace qx::test
