// Block rendering with sample-accurate MIDI and sentinel checks for untouched, NaN and Inf samples.
#include "tools/qxhost/render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace qx::host {

namespace {

// Copies the object representation, so a NaN keeps its exact payload. A float comparison could not
// recognise the sentinel, because a NaN is unequal even to itself.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// Builds the float from the bit pattern; a plain numeric conversion would give a large ordinary
// number instead of a NaN.
float SentinelValue()
{
    float f;
    std::memcpy(&f, &kSentinelBits, sizeof(f));
    return f;
}

// A negative channel marks an empty slot, so later faults leave it alone. "First" follows the scan
// order of Render: block, then channel, then frame. Within one block, channel 0 at frame 90 is
// therefore noted ahead of channel 1 at frame 3.
void Note(SampleFault& fault, int channel, int64_t frame)
{
    if (fault.channel < 0)
        fault = {channel, frame};
}

} // namespace

// Needs a size and a `remaining` of at least 1, and then returns 1..remaining. In random mode a
// call advances `state` by one step, so the sequence depends on the seed, the size and the number
// of calls.
VstInt32 BlockSizer::Next(int64_t remaining)
{
    VstInt32 n = size;
    if (random) {
        // splitmix64: a fixed sequence per seed on every platform.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // One block in four is tiny (1..16), the others anywhere in 1..size.
        const uint64_t span = (z & 3) == 0 ? std::min<uint64_t>(16, static_cast<uint64_t>(size))
                                           : static_cast<uint64_t>(size);
        // The low two bits chose the span, so the size is drawn from bits 8 upward. With z >> 8 =
        // 1000, a span of 512 gives 1 + 488 = 489, and a span of 16 gives 1 + 8 = 9.
        n = static_cast<VstInt32>(1 + (z >> 8) % span);
    }
    // Shortens the last block to what is left: 1000 frames in fixed blocks of 512 become 512 and
    // 488.
    return static_cast<VstInt32>(std::min<int64_t>(n, remaining));
}

std::string RenderReport::Summary() const
{
    std::string s;
    auto add = [&s](const std::string& part) {
        if (!s.empty())
            s += "; ";
        s += part;
    };
    auto where = [](const SampleFault& f) {
        return " (first at channel " + std::to_string(f.channel) + ", sample " + std::to_string(f.frame) + ")";
    };
    if (unwritten)
        add(std::to_string(unwritten) + " output samples left unwritten by processReplacing" + where(firstUnwritten));
    if (nonFinite)
        add(std::to_string(nonFinite) + " NaN/Inf output samples" + where(firstNonFinite));
    if (overruns)
        add(std::to_string(overruns) + " samples written past the end of a block" + where(firstOverrun));
    if (s.empty())
        s = "every output sample written and finite";
    return s;
}

// Within a block the order is transport, events, audio, checks, sink. Sample faults do not stop
// the render or make it return false, so callers must look at the report too. A failed
// precondition returns before `report` is reset, leaving its previous contents.
bool Render(PluginHost& host, const std::vector<MidiMessage>& events, const RenderSettings& settings,
            const BlockSink& sink, RenderReport& report, std::string& error)
{
    AEffect* e = host.Effect();
    if (!e) {
        error = "no plug-in loaded";
        return false;
    }
    if (settings.blockSize < 1 || settings.blockSize > kMaxBlockSize) {
        error = "block size must be 1.." + std::to_string(kMaxBlockSize);
        return false;
    }
    if (settings.blockSize > host.BlockSize()) {
        error = "block size " + std::to_string(settings.blockSize) + " exceeds the size announced to the plug-in (" +
                std::to_string(host.BlockSize()) + ")";
        return false;
    }
    if (settings.frames < 0) {
        error = "negative render length";
        return false;
    }
    const int numOut = e->numOutputs;
    if (numOut < 1) {
        error = "the plug-in has no outputs to render";
        return false;
    }
    // Inputs: at least two channels of silence, as many as the plug-in has.
    const int numIn = std::max(2, static_cast<int>(e->numInputs));
    // Room for the largest block plus its guard, so the guard scan stays inside the buffer: 512 +
    // 16 = 528 floats per channel.
    const size_t span = static_cast<size_t>(settings.blockSize) + kGuardSamples;
    std::vector<std::vector<float>> inBuf(static_cast<size_t>(numIn), std::vector<float>(span, 0.0f));
    std::vector<std::vector<float>> outBuf(static_cast<size_t>(numOut), std::vector<float>(span));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : inBuf)
        inPtr.push_back(c.data());
    for (auto& c : outBuf)
        outPtr.push_back(c.data());
    // What the sink sees, apart from the pointer list handed to the plug-in.
    const std::vector<const float*> outView(outPtr.begin(), outPtr.end());

    report = RenderReport{};
    // Starts at the upper limit so that std::min can lower it. A render of zero frames leaves it
    // there, with largestBlock at 0.
    report.smallestBlock = settings.blockSize;

    // The event list handed to the plug-in: VstEvents header words followed by the pointers.
    // It and the events stay untouched until the next block, so they outlive processReplacing.
    std::vector<VstMidiEvent> blockEvents;
    std::vector<VstIntPtr> listWords;
    // Offset of the pointer array counted in pointer-sized words. Storing the list in a vector of
    // VstIntPtr also gives it the alignment its pointers need.
    const size_t headerWords = offsetof(VstEvents, events) / sizeof(VstIntPtr);

    const float sentinel = SentinelValue();
    BlockSizer sizer(settings);
    size_t next = 0;
    // Sorted events are a precondition; a stray unsorted list is still played in time order.
    std::vector<MidiMessage> sortedCopy;
    const std::vector<MidiMessage>* list = &events;
    if (!std::is_sorted(events.begin(), events.end(),
                        [](const MidiMessage& a, const MidiMessage& b) { return a.sample < b.sample; })) {
        // The caller's list is const, so a copy is sorted. The stable sort keeps messages at the
        // same sample in their given order, which matters for a note-off followed by a note-on.
        sortedCopy = events;
        std::stable_sort(sortedCopy.begin(), sortedCopy.end(),
                         [](const MidiMessage& a, const MidiMessage& b) { return a.sample < b.sample; });
        list = &sortedCopy;
    }
    while (next < list->size() && (*list)[next].sample < 0)
        ++next; // nothing plays before the start

    // On entry `next` is the first unsent event, and its sample is not before `pos`. That keeps
    // deltaFrames within 0..n-1.
    for (int64_t pos = 0; pos < settings.frames;) {
        const VstInt32 n = sizer.Next(settings.frames - pos);
        host.SetTransport(pos, true);

        blockEvents.clear();
        // The window is half open. With pos 512 and n 256, an event at sample 767 goes out now
        // with offset 255, while one at 768 waits for the next block and gets offset 0.
        while (next < list->size() && (*list)[next].sample < pos + n) {
            const MidiMessage& m = (*list)[next++];
            VstMidiEvent ev{};
            ev.type = kVstMidiType;
            ev.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent) - 2 * sizeof(VstInt32));
            ev.deltaFrames = static_cast<VstInt32>(m.sample - pos);
            for (int b = 0; b < 3; ++b)
                ev.midiData[b] = static_cast<char>(m.bytes[b]);
            blockEvents.push_back(ev);
        }
        if (!blockEvents.empty()) {
            // Reserves at least two pointer slots, since VstEvents itself declares an array of
            // two; a single event would otherwise leave part of the struct outside the storage.
            listWords.assign(headerWords + std::max<size_t>(2, blockEvents.size()), 0);
            auto* vstEvents = reinterpret_cast<VstEvents*>(listWords.data());
            vstEvents->numEvents = static_cast<VstInt32>(blockEvents.size());
            vstEvents->reserved = 0;
            // Addresses are taken after the last push_back, because a growing vector may move its
            // elements and leave earlier pointers dangling.
            for (size_t i = 0; i < blockEvents.size(); ++i)
                vstEvents->events[i] = reinterpret_cast<VstEvent*>(&blockEvents[i]);
            host.ProcessEvents(vstEvents);
            report.eventsSent += static_cast<int64_t>(blockEvents.size());
        }

        // The plug-in receives writable input pointers, so silence is restored before each call.
        // The outputs are refilled over the full span, guard included, to erase the previous
        // block.
        for (auto& c : inBuf)
            std::fill(c.begin(), c.end(), 0.0f);
        for (auto& c : outBuf)
            std::fill(c.begin(), c.end(), sentinel);
        host.ProcessReplacing(inPtr.data(), outPtr.data(), n);

        for (int c = 0; c < numOut; ++c) {
            const float* s = outBuf[static_cast<size_t>(c)].data();
            for (VstInt32 i = 0; i < n; ++i) {
                // The sentinel test must come first: the sentinel is itself a NaN and would
                // otherwise be counted as non-finite output.
                if (Bits(s[i]) == kSentinelBits) {
                    ++report.unwritten;
                    Note(report.firstUnwritten, c, pos + i);
                } else if (!std::isfinite(s[i])) {
                    ++report.nonFinite;
                    Note(report.firstNonFinite, c, pos + i);
                }
            }
            // The guard begins at n, not at the end of the buffer, so short blocks are checked as
            // well: n = 100 examines samples 100..115.
            for (VstInt32 i = n; i < n + kGuardSamples; ++i) {
                if (Bits(s[i]) != kSentinelBits) {
                    ++report.overruns;
                    Note(report.firstOverrun, c, pos + i);
                }
            }
        }
        if (!sink(outView.data(), n)) {
            error = "the render's output stopped it at sample " + std::to_string(pos);
            return false;
        }

        ++report.blocks;
        report.smallestBlock = std::min(report.smallestBlock, n);
        report.largestBlock = std::max(report.largestBlock, n);
        pos += n;
        // Tested after the block count has grown, so an interval of 16 idles after blocks 16, 32
        // and so on.
        if (settings.idleEvery > 0 && report.blocks % settings.idleEvery == 0)
            host.Dispatch(effIdle);
    }
    host.SetTransport(settings.frames, false);
    return true;
}

bool Render(PluginHost& host, const std::vector<MidiMessage>& events, const RenderSettings& settings,
            std::vector<std::vector<float>>& output, RenderReport& report, std::string& error)
{
    const int numOut = host.Effect() ? host.Effect()->numOutputs : 0;
    output.assign(static_cast<size_t>(std::max(0, numOut)), {});
    // Clamps a negative length, which would turn into a huge size_t; the Render called below then
    // rejects it with a reason.
    for (auto& c : output)
        c.reserve(static_cast<size_t>(std::max<int64_t>(0, settings.frames)));
    return Render(
        host, events, settings,
        [&output](const float* const* outputs, VstInt32 n) {
            // Appends a copy, since block lengths vary and the pointers expire when the sink
            // returns. After a failure `output` holds whatever was appended until then.
            for (size_t c = 0; c < output.size(); ++c)
                output[c].insert(output[c].end(), outputs[c], outputs[c] + n);
            return true;
        },
        report, error);
}

} // namespace qx::host
