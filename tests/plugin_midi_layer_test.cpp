// The MIDI layer on its own: the event queue and its sample-accurate replay, the render chunks and
// tempo steps, the parser, controllers, sustain, mono key memory and transpose; and, through the
// host, note-offs that meet a busy queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "framework/engine_services.h"
#include "framework/timed_lock.h"
#include "plugin/global_settings.h"
#include "tests/support/midi_fixture.h"
#include "tests/support/plugin_arp_audio.h"

using qx::test::MidiTestSynth;
using qx::test::RecordingLayer;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControl = 0xB0;

// Holds a lock on another thread from construction to destruction, as a writer or a program
// change would.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(Lock_c& lock)
        : holder([this, &lock] {
              lock.Lock();
              locked = true;
              while (!release)
                  std::this_thread::yield();
              lock.Unlock();
          })
    {
        while (!locked)
            std::this_thread::yield();
    }
    ~LockHeldElsewhere()
    {
        release = true;
        holder.join();
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

private:
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder;
};

// The host's thread and the audio thread of a test, kept in step by the count of events sent: the
// audio thread plays a block each time the host has sent more, and the host waits while the audio
// thread is more than `ahead` events behind, as a host sends a block's events at a time. Each waits
// blocked, never on the clock, so that neither spins beside the other nor does more work the longer
// the other takes; a third thread may wait for the host's count too. The waits of the threads the
// test started end at their stop request too: a test that returns early stops and joins them.
class EventPace {
public:
    explicit EventPace(int64_t ahead) : ahead(ahead) {}
    // The host has sent one more event: waits while the audio thread is behind.
    void Sent(std::stop_token stop)
    {
        std::unique_lock<std::mutex> hold(mutex);
        ++sent;
        changed.notify_all();
        changed.wait(hold, stop, [&] { return sent - played <= ahead; });
    }
    // The host has sent all it sends.
    void Finish()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            finished = true;
        }
        changed.notify_all();
    }
    int64_t SentCount()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return sent;
    }
    // Waits until the host has sent `n` events (true), or has finished with fewer or the waiting
    // thread is asked to stop (false).
    bool WaitForSent(int64_t n, std::stop_token stop)
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait(hold, stop, [&] { return sent >= n || finished; }) && sent >= n;
    }
    // Waits until the host has sent an event since the last block began (true: the audio thread
    // plays a block now) or has finished without (false).
    bool NextBlock()
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return sent > played || finished; });
        if (sent == played)
            return false;
        played = sent;
        changed.notify_all();
        return true;
    }

private:
    const int64_t ahead;
    std::mutex mutex;
    std::condition_variable_any changed;
    int64_t sent = 0;
    int64_t played = 0;  // what the host had sent when the last block began
    bool finished = false;
};

class InstrumentTest : public ::testing::Test {
protected:
    void Queue(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t message[3] = {status, data1, data2};
        layer().QueueMidiEvent(offset, message);
    }
    void Parse(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t message[3] = {status, data1, data2};
        layer().ParseMidiMessage(message, true);
    }
    RecordingLayer& layer() { return synth.layers[0]; }
    // Layer 0 alone hears everything: the others listen on a channel nobody uses here.
    void SetUp() override
    {
        for (int32_t i = 1; i < MidiTestSynth::kLayers; ++i)
            synth.SetLayerSetting(i, SynGloIns_c::kChannel, 15);
    }
    int32_t HeldVoices() { return synth.GetPolyNoteTable().CountHeldVoices(16); }

    // Every channel's every key, as note = channel x 128 + key.
    static constexpr int32_t kAllNotes = Instrument_c::kMidiChannels * Instrument_c::kKeyCount;
    // The host sends each note's messages (a velocity each: 0 for a note-off, else a note-on) at
    // offset note % 64 on one thread while another thread takes the queue's lock now and then (as
    // processEvents on another of the host's threads, or a clear of the queue, would): every
    // kHoldEvery events, mostly briefly, and at every kLongHoldEvery-th hold over the host's next
    // kLongHoldEvents events, which then find the queue busy. The audio thread plays a block each
    // time the host has sent more; then one block plays what the last left. Every thread waits on
    // the host's count of events, never on the clock, so the work done is set by the events sent
    // whatever the scheduler does: an event that finds the queue busy costs the host's thread its
    // yields, and no more of them meet a busy queue, nor more blocks play, the longer sending takes.
    static constexpr int64_t kHoldEvery = 8;
    static constexpr int64_t kLongHoldEvery = 8;
    static constexpr int64_t kLongHoldEvents = 3;
    static constexpr int64_t kHostAhead = 64;
    void SendEveryNoteWhileTheQueueIsTaken(std::initializer_list<uint8_t> velocities)
    {
        EventPace pace(kHostAhead);
        std::jthread host([&](std::stop_token stop) {
            for (int32_t i = 0; i < kAllNotes && !stop.stop_requested(); ++i) {
                const auto channel = static_cast<uint8_t>(i / Instrument_c::kKeyCount);
                const auto key = static_cast<uint8_t>(i % Instrument_c::kKeyCount);
                for (const uint8_t velocity : velocities) {
                    const auto status = static_cast<uint8_t>((velocity > 0 ? kNoteOn : kNoteOff) | channel);
                    const uint8_t message[3] = {status, key, velocity};
                    layer().QueueMidiEvent(i % 64, message);
                    pace.Sent(stop);
                }
            }
            pace.Finish();
        });
        std::jthread holder([&](std::stop_token stop) {
            Lock_c& lock = layer().GetEventQueueLock();
            for (int64_t hold = 1; pace.WaitForSent(hold * kHoldEvery, stop); ++hold) {
                if (!lock.Lock())
                    continue;
                if (hold % kLongHoldEvery == 0) {
                    pace.WaitForSent(pace.SentCount() + kLongHoldEvents, stop);
                } else {
                    for (int32_t i = 0; i < 5; ++i)
                        std::this_thread::yield();
                }
                lock.Unlock();
            }
        });
        while (pace.NextBlock())
            layer().ProcessBlock(64);
        host.join();
        holder.join();
        layer().ProcessBlock(64);
    }

    MidiTestSynth synth;
};

// --- Queue and replay ----------------------------------------------------------------------------

TEST_F(InstrumentTest, ReplaysEventsInOffsetOrderKeepingArrivalOrderOfEqualOffsets)
{
    Queue(10, kControl, 16, 1);
    Queue(10, kControl, 16, 2);
    Queue(5, kControl, 16, 3);
    layer().ProcessBlock(64);

    ASSERT_EQ(layer().parsed.size(), 3u);
    EXPECT_EQ(layer().parsed[0].data2, 3);
    EXPECT_EQ(layer().parsed[0].atSample, 5);
    EXPECT_EQ(layer().parsed[1].data2, 1);
    EXPECT_EQ(layer().parsed[1].atSample, 10);
    EXPECT_EQ(layer().parsed[2].data2, 2);
    EXPECT_EQ(layer().parsed[2].atSample, 10);
    ASSERT_GE(layer().stretches.size(), 2u);
    EXPECT_EQ(layer().stretches[0], 5);
    EXPECT_EQ(layer().stretches[1], 5);
    EXPECT_EQ(layer().GetRenderedCount(), 64);
    EXPECT_EQ(layer().GetEventCount(), 0);
}

TEST_F(InstrumentTest, KeepsAtMost384EventsPerBlock)
{
    for (int32_t i = 0; i < Instrument_c::kEventQueueCapacity + 1; ++i)
        Queue(0, kControl, 16, static_cast<uint8_t>(i & 0x7F));
    EXPECT_EQ(layer().GetEventCount(), Instrument_c::kEventQueueCapacity);
    layer().ProcessBlock(32);
    EXPECT_EQ(layer().parsed.size(), static_cast<size_t>(Instrument_c::kEventQueueCapacity));
    // The block is done: the next one starts empty and takes events again.
    Queue(0, kControl, 16, 1);
    EXPECT_EQ(layer().GetEventCount(), 1);
}

// A release that finds the queue full is not lost: it is parsed at the block's last sample, after
// every queued event, however many there were; other events (a note-on, a controller) are dropped.
TEST_F(InstrumentTest, ReleasesThatFindTheQueueFullArePlayedAtTheBlocksEnd)
{
    for (int32_t i = 0; i < Instrument_c::kEventQueueCapacity; ++i)
        Queue(i % 64, kNoteOn, static_cast<uint8_t>(i % 128), 100);
    struct Late {
        uint8_t status, data1, data2;
        int32_t times;
        bool kept;
    };
    const Late late[] = {
        {kNoteOff | 2, 60, 0, 200, true},    // many note-offs of one key
        {kNoteOn | 3, 61, 0, 1, true},       // a note-on of velocity 0 is a note-off
        {kControl | 4, 64, 0, 1, true},      // sustain pedal up
        {kControl | 5, 123, 0, 1, true},     // all notes off
        {kNoteOn | 2, 62, 100, 1, false},
        {kControl | 2, 64, 127, 1, false},   // a pedal going down
        {kControl | 2, 16, 5, 1, false},
    };
    const int32_t droppedBefore = layer().GetDroppedEventCount();
    for (const Late& l : late)
        for (int32_t n = 0; n < l.times; ++n)
            Queue(5, l.status, l.data1, l.data2);
    EXPECT_EQ(layer().GetDroppedEventCount() - droppedBefore, 3);
    layer().ProcessBlock(64);

    ASSERT_EQ(layer().parsed.size(), static_cast<size_t>(Instrument_c::kEventQueueCapacity + 200 + 3));
    const auto count = [&](uint8_t status, uint8_t data1) {
        int32_t n = 0;
        for (size_t i = Instrument_c::kEventQueueCapacity; i < layer().parsed.size(); ++i) {
            const auto& p = layer().parsed[i];
            EXPECT_EQ(p.atSample, 63);
            n += p.status == status && p.data1 == data1 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(count(kNoteOff | 2, 60), 200);
    EXPECT_EQ(count(kNoteOff | 3, 61), 1);
    EXPECT_EQ(count(kControl | 4, 64), 1);
    EXPECT_EQ(count(kControl | 5, 123), 1);
    // The kept releases belong to their block: the next one has none.
    layer().Forget();
    layer().ProcessBlock(64);
    EXPECT_TRUE(layer().parsed.empty());
}

// A release that finds the queue's lock busy (processEvents on another of the host's threads, or a
// clear of the queue) is kept
// and parsed where the queue would have put it: at its offset, and at equal offsets in the order
// things arrived; each keeps its own message and offset, two note-offs of one key included. Other
// events are dropped.
TEST_F(InstrumentTest, ReleasesThatFindTheQueueBusyPlayAtTheirOffsets)
{
    Queue(10, kControl, 16, 1);
    const int32_t droppedBefore = layer().GetDroppedEventCount();
    {
        LockHeldElsewhere held(layer().GetEventQueueLock());
        Queue(30, kControl | 5, 123, 0);   // all notes off
        Queue(5, kControl | 4, 64, 0);     // sustain pedal up
        Queue(20, kNoteOff | 2, 60, 30);
        Queue(5, kNoteOn | 3, 61, 0);      // a note-on of velocity 0 is a note-off
        Queue(8, kNoteOff | 2, 60, 0);
        Queue(5, kNoteOn | 2, 62, 100);    // dropped
        Queue(5, kControl | 2, 64, 127);   // a pedal going down: dropped
    }
    EXPECT_EQ(layer().GetDroppedEventCount() - droppedBefore, 2);
    layer().ProcessBlock(64);

    struct Expected {
        uint8_t status, data1, data2;
        int32_t atSample;
    };
    const Expected expected[] = {
        {kControl | 4, 64, 0, 5}, {kNoteOn | 3, 61, 0, 5}, {kNoteOff | 2, 60, 0, 8},
        {kControl, 16, 1, 10},    {kNoteOff | 2, 60, 30, 20}, {kControl | 5, 123, 0, 30},
    };
    ASSERT_EQ(layer().parsed.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(layer().parsed[i].status, expected[i].status) << i;
        EXPECT_EQ(layer().parsed[i].data1, expected[i].data1) << i;
        EXPECT_EQ(layer().parsed[i].data2, expected[i].data2) << i;
        EXPECT_EQ(layer().parsed[i].atSample, expected[i].atSample) << i;
    }
    layer().Forget();
    layer().ProcessBlock(64);
    EXPECT_TRUE(layer().parsed.empty());
}

// Switching the layer off clears its queue, and lets go of the releases kept beside it before then.
TEST_F(InstrumentTest, KeptReleasesAreLetGoWithTheQueue)
{
    {
        LockHeldElsewhere held(layer().GetEventQueueLock());
        Queue(3, kNoteOff, 60, 0);
    }
    layer().SetEnabled(false);
    layer().SetEnabled(true);
    Queue(4, kNoteOff, 61, 0);
    layer().ProcessBlock(64);
    ASSERT_EQ(layer().parsed.size(), 1u);
    EXPECT_EQ(layer().parsed[0].data1, 61);
}

// A block that finds the queue busy itself plays nothing; the releases kept beside the busy queue
// wait with its events, so a note-off still comes after its note-on, at its offset in the block
// that plays them.
TEST_F(InstrumentTest, ReleasesKeptBesideABusyQueueWaitForItsEvents)
{
    Queue(7, kNoteOn, 60, 100);
    {
        LockHeldElsewhere held(layer().GetEventQueueLock());
        Queue(9, kNoteOff, 60, 0);
        layer().ProcessBlock(64);
    }
    EXPECT_TRUE(layer().parsed.empty());
    layer().ProcessBlock(64);
    ASSERT_EQ(layer().parsed.size(), 2u);
    EXPECT_EQ(layer().parsed[0].status, kNoteOn);
    EXPECT_EQ(layer().parsed[0].atSample, 7);
    EXPECT_EQ(layer().parsed[1].status, kNoteOff);
    EXPECT_EQ(layer().parsed[1].data1, 60);
    EXPECT_EQ(layer().parsed[1].atSample, 9);
}

TEST_F(InstrumentTest, ClampsHostOffsetsIntoTheBlock)
{
    struct Case_s {
        int32_t offset;
        int32_t expectedSample;
    };
    const Case_s cases[] = {{INT_MIN, 0}, {-50, 0}, {0, 0}, {63, 63}, {64, 63}, {1000, 63}, {INT_MAX, 63}};
    for (const Case_s& c : cases) {
        layer().Forget();
        Queue(c.offset, kControl, 16, 64);
        layer().ProcessBlock(64);
        ASSERT_EQ(layer().parsed.size(), 1u) << c.offset;
        EXPECT_EQ(layer().parsed[0].atSample, c.expectedSample) << c.offset;
        // The layer never renders past the block it was asked for.
        EXPECT_EQ(layer().RenderedTotal(), 64) << c.offset;
        EXPECT_EQ(layer().GetRenderedCount(), 64) << c.offset;
    }
}

TEST_F(InstrumentTest, RendersLongBlocksInChunksOf256)
{
    // Active (as constructed) and without events: 600 samples in chunks of 256, 256 and 88.
    layer().ProcessBlock(600);
    const std::vector<int32_t> expected = {256, 256, 88};
    EXPECT_EQ(layer().chunks, expected);
}

TEST_F(InstrumentTest, InactiveLayerWithoutEventsSkipsItsBlock)
{
    layer().ProcessBlock(64);  // no voices: the layer becomes inactive after its first chunk
    ASSERT_FALSE(layer().IsActiveLayer());
    layer().Forget();
    layer().ProcessBlock(64);
    EXPECT_TRUE(layer().stretches.empty());
    // An event makes the block run again.
    Queue(3, kControl, 16, 64);
    layer().ProcessBlock(64);
    EXPECT_EQ(layer().parsed.size(), 1u);
}

TEST_F(InstrumentTest, BusyEventQueueSkipsTheBlockAndKeepsTheEvents)
{
    Queue(7, kControl, 16, 100);
    {
        LockHeldElsewhere held(layer().GetEventQueueLock());
        layer().ProcessBlock(64);
    }
    EXPECT_TRUE(layer().parsed.empty());
    EXPECT_TRUE(layer().stretches.empty());

    layer().ProcessBlock(64);
    ASSERT_EQ(layer().parsed.size(), 1u);
    EXPECT_EQ(layer().parsed[0].atSample, 7);
}

TEST_F(InstrumentTest, EmptyEventQueueRendersWhileItsLockIsHeld)
{
    // Nothing queued: a writer holding the queue's lock does not cost the block.
    {
        LockHeldElsewhere held(layer().GetEventQueueLock());
        layer().ProcessBlock(64);
    }
    EXPECT_TRUE(layer().parsed.empty());
    const std::vector<int32_t> expected = {64};
    EXPECT_EQ(layer().chunks, expected);
}

TEST_F(InstrumentTest, BusyRenderLockKeepsTimingButRendersNothing)
{
    {
        LockHeldElsewhere held(layer().GetRenderLock());
        Queue(20, kControl, 16, 100);
        layer().ProcessBlock(64);
    }
    EXPECT_TRUE(layer().chunks.empty());
    ASSERT_EQ(layer().parsed.size(), 1u);
    EXPECT_EQ(layer().parsed[0].atSample, 20);
    EXPECT_EQ(layer().GetRenderedCount(), 64);
}

TEST_F(InstrumentTest, QueueingFromAnotherThreadNeverCorruptsTheReplay)
{
    // A host may call processEvents on another thread than the render: every replayed event must
    // be whole, and each block's events in offset order.
    constexpr int32_t kEvents = 3000;
    EventPace pace(kHostAhead);
    std::jthread sender([&](std::stop_token stop) {
        for (int32_t i = 0; i < kEvents && !stop.stop_requested(); ++i) {
            const uint8_t value = static_cast<uint8_t>(i % 128);
            const uint8_t message[3] = {kControl, 16, value};
            layer().QueueMidiEvent(value % 64, message);  // offset and value travel together
            pace.Sent(stop);
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        pace.Finish();
    });
    // A block each time the sender has queued more, then until the queue is empty.
    size_t seen = 0;
    while (pace.NextBlock() || layer().GetEventCount() > 0) {
        layer().ProcessBlock(64);
        int32_t lastOffset = -1;
        for (size_t i = seen; i < layer().parsed.size(); ++i) {
            const auto& p = layer().parsed[i];
            ASSERT_EQ(p.status, kControl);
            ASSERT_EQ(p.data1, 16);
            ASSERT_EQ(p.atSample, p.data2 % 64);
            ASSERT_GE(p.atSample, lastOffset);
            lastOffset = p.atSample;
        }
        seen = layer().parsed.size();
    }
    sender.join();
    EXPECT_LE(seen, static_cast<size_t>(kEvents));
    EXPECT_GT(seen, 0u);
}

TEST_F(InstrumentTest, NoteOffsSentWhileAnotherThreadQueuesAreNeverLostNorEarly)
{
    // The host sends each note's on and off on one thread while another keeps taking the queue's
    // lock and the audio thread plays blocks: a note-on may be lost to the busy queue,
    // but every note-off is parsed, and never before its note-on.
    constexpr int32_t kNotes = kAllNotes;
    SendEveryNoteWhileTheQueueIsTaken({100, 0});

    std::vector<int32_t> onAt(kNotes, -1), offAt(kNotes, -1);
    int32_t offs = 0;
    for (size_t i = 0; i < layer().parsed.size(); ++i) {
        const auto& p = layer().parsed[i];
        const int32_t note = (p.status & 0x0F) * Instrument_c::kKeyCount + p.data1;
        if ((p.status & 0xF0) == kNoteOn && p.data2 > 0) {
            onAt[static_cast<size_t>(note)] = static_cast<int32_t>(i);
        } else if ((p.status & 0xF0) == kNoteOff) {
            offAt[static_cast<size_t>(note)] = static_cast<int32_t>(i);
            ++offs;
        }
    }
    EXPECT_EQ(offs, kNotes);
    int32_t lostOns = 0;
    for (size_t note = 0; note < onAt.size(); ++note) {
        EXPECT_GE(offAt[note], 0) << note;
        EXPECT_LT(onAt[note], offAt[note]) << note;
        lostOns += onAt[note] < 0 ? 1 : 0;
    }
    EXPECT_EQ(layer().GetDroppedEventCount(), lostOns);
}

TEST_F(InstrumentTest, ReleasesKeptBesideABusyQueueKeepTheirPlaceBeforeLaterEvents)
{
    // As above, but each key goes down again after its note-off, and up once more: a note-off kept
    // beside the busy queue must be parsed before the note-on sent after it, not at the block's end.
    constexpr int32_t kNotes = kAllNotes;
    constexpr uint8_t kFirst = 100, kAgain = 101;  // the velocities tell the two note-ons apart
    SendEveryNoteWhileTheQueueIsTaken({kFirst, 0, kAgain, 0});

    // Per note: the note-offs parsed before its second note-on, and all of them. A note-on may be
    // lost to the busy queue, but is then counted dropped.
    std::vector<int32_t> offsBeforeAgain(kNotes, -1), offs(kNotes, 0);
    int32_t ons = 0;
    for (const auto& p : layer().parsed) {
        const auto note = static_cast<size_t>((p.status & 0x0F) * Instrument_c::kKeyCount + p.data1);
        if ((p.status & 0xF0) == kNoteOn && p.data2 > 0) {
            ++ons;
            if (p.data2 == kAgain)
                offsBeforeAgain[note] = offs[note];
        } else if ((p.status & 0xF0) == kNoteOff) {
            ++offs[note];
        }
    }
    for (size_t note = 0; note < offs.size(); ++note) {
        EXPECT_EQ(offs[note], 2) << note;
        if (offsBeforeAgain[note] >= 0) {
            EXPECT_EQ(offsBeforeAgain[note], 1) << note;
        }
    }
    EXPECT_EQ(layer().GetDroppedEventCount(), 2 * kNotes - ons);
    EXPECT_EQ(HeldVoices(), 0);
}

// A release that finds the queue busy for a processEvents plays where it would have with the queue
// free: at its own offset, ahead of the events the host sent after it. Each sequence is sent within
// one block, and over three blocks (before, releases, after), the second of which runs with the lock
// free or still busy. Every run with the lock busy replays exactly what the run with it free does;
// over three blocks the note the host sent last (velocity 90) sounds.
TEST_F(InstrumentTest, ReleasesKeptBesideABusyQueuePlayAsWithTheQueueFree)
{
    using Events = std::vector<MidiTestSynth::Event_s>;
    constexpr uint8_t kLast = 90;
    struct Case_s {
        const char* name;
        Events before;  // the first processEvents, queue free
        Events kept;    // the second: releases only, kept when the queue is busy
        Events after;   // the third, queue free
        bool mono;
        // Over three blocks, and in one where no release comes after a later event's offset:
        int32_t heldVoices;
        int32_t sustainedNotes;
        bool pedalDown;
    };
    const Case_s cases[] = {
        {"note-off then note-on of one key", {{0, kNoteOn, 60, 100}}, {{40, kNoteOff, 60, 64}},
         {{5, kNoteOn, 60, kLast}}, false, 1, 0, false},
        {"note-off then note-on of one key, mono", {{0, kNoteOn, 60, 100}}, {{40, kNoteOff, 60, 64}},
         {{5, kNoteOn, 60, kLast}}, true, 1, 0, false},
        {"note-off then another note, mono", {{0, kNoteOn, 60, 100}}, {{40, kNoteOn, 60, 0}},
         {{5, kNoteOn, 64, kLast}}, true, 1, 0, false},
        {"all notes off then a note", {{0, kNoteOn, 60, 100}, {0, kNoteOn, 64, 100}}, {{40, kControl, 123, 0}},
         {{5, kNoteOn, 67, kLast}}, false, 1, 0, false},
        {"all notes off then a note, mono", {{0, kNoteOn, 60, 100}}, {{40, kControl, 123, 0}},
         {{5, kNoteOn, 67, kLast}}, true, 1, 0, false},
        {"pedal up then pedal down", {{0, kControl, 64, 127}}, {{40, kControl, 64, 0}},
         {{5, kControl, 64, 127}, {6, kNoteOn, 62, kLast}, {7, kNoteOff, 62, 0}}, false, 1, 1, true},
        {"releases of every kind then a note", {{0, kNoteOn, 60, 100}, {0, kControl, 64, 127}},
         {{40, kNoteOff, 60, 64}, {41, kControl, 64, 0}, {42, kControl, 123, 0}}, {{5, kNoteOn, 60, kLast}},
         false, 1, 0, false},
        {"two note-offs of one key", {{0, kNoteOn, 60, 100}, {2, kNoteOn, 60, 101}},
         {{30, kNoteOff, 60, 64}, {10, kNoteOff, 60, 65}}, {{5, kNoteOn, 60, kLast}}, false, 1, 0, false},
        {"one offset for all", {{7, kNoteOn, 60, 100}}, {{7, kNoteOff, 60, 64}}, {{7, kNoteOn, 60, kLast}}, true,
         1, 0, false},
        // A later processEvents starting earlier than the one before ended.
        {"a later call with earlier offsets", {{30, kNoteOn, 60, 100}}, {{40, kNoteOff, 60, 64}},
         {{5, kNoteOn, 64, kLast}}, false, 1, 0, false},
        {"later calls with later offsets", {{0, kNoteOn, 60, 100}}, {{10, kNoteOff, 60, 64}},
         {{20, kNoteOn, 60, kLast}}, false, 1, 0, false},
    };
    enum class Lock_e { kFree, kBusyForTheReleases, kBusyOverTheirBlock };
    struct Outcome_s {
        std::vector<std::array<int32_t, 5>> parsed;  // block, status, data 1, data 2, sample
        int32_t heldVoices = 0;
        int32_t sustainedNotes = 0;
        bool pedalDown = false;
        bool lastSounds = false;
    };
    const auto run = [](const Case_s& c, bool threeBlocks, Lock_e lock) {
        Outcome_s outcome;
        MidiTestSynth fresh;
        for (int32_t i = 1; i < MidiTestSynth::kLayers; ++i)
            fresh.SetLayerSetting(i, SynGloIns_c::kChannel, 15);
        RecordingLayer& layer = fresh.layers[0];
        if (c.mono)
            layer.SetPolyphony(1);
        int32_t block = 0;
        const auto play = [&] {
            layer.ProcessBlock(64);
            for (const auto& p : layer.parsed)
                outcome.parsed.push_back({block, p.status, p.data1, p.data2, p.atSample});
            layer.Forget();
            ++block;
        };
        fresh.SendEvents(c.before);
        if (threeBlocks)
            play();
        {
            std::optional<LockHeldElsewhere> held;
            if (lock != Lock_e::kFree)
                held.emplace(layer.GetEventQueueLock());
            fresh.SendEvents(c.kept);
            if (threeBlocks && lock == Lock_e::kBusyOverTheirBlock)
                play();
        }
        if (threeBlocks && lock != Lock_e::kBusyOverTheirBlock)
            play();
        fresh.SendEvents(c.after);
        play();

        PolyNoteTable_c& table = fresh.GetPolyNoteTable();
        outcome.heldVoices = table.CountHeldVoices(16);
        outcome.sustainedNotes = layer.GetHeldNoteCount();
        outcome.pedalDown = layer.IsPedalDown(0);
        int32_t owner = -1, key = -1;
        for (int32_t v = 0; v < MidiTestSynth::kVoices; ++v)
            if (fresh.tones[v].started && fresh.tones[v].startNote.velocity == kLast)
                outcome.lastSounds = table.GetHeldVoice(v, &owner, &key);
        return outcome;
    };
    for (const Case_s& c : cases) {
        for (const bool threeBlocks : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (threeBlocks ? ", over three blocks" : ", in one block"));
            const Outcome_s free = run(c, threeBlocks, Lock_e::kFree);
            int32_t lastRelease = INT_MIN, firstAfter = INT_MAX;
            for (const auto& release : c.kept)
                lastRelease = std::max(lastRelease, release.offset);
            for (const auto& event : c.after)
                firstAfter = std::min(firstAfter, event.offset);
            if (threeBlocks || lastRelease <= firstAfter) {
                EXPECT_EQ(free.heldVoices, c.heldVoices);
                EXPECT_EQ(free.sustainedNotes, c.sustainedNotes);
                EXPECT_EQ(free.pedalDown, c.pedalDown);
                EXPECT_TRUE(free.lastSounds);
            }
            for (const Lock_e lock : {Lock_e::kBusyForTheReleases, Lock_e::kBusyOverTheirBlock}) {
                if (lock == Lock_e::kBusyOverTheirBlock && !threeBlocks)
                    continue;
                SCOPED_TRACE(lock == Lock_e::kBusyForTheReleases ? "busy for the releases" : "busy over their block");
                const Outcome_s busy = run(c, threeBlocks, lock);
                EXPECT_EQ(busy.parsed, free.parsed);
                EXPECT_EQ(busy.heldVoices, free.heldVoices);
                EXPECT_EQ(busy.sustainedNotes, free.sustainedNotes);
                EXPECT_EQ(busy.pedalDown, free.pedalDown);
                EXPECT_EQ(busy.lastSounds, free.lastSounds);
            }
        }
    }
}

TEST_F(InstrumentTest, DisabledLayerQueuesNothing)
{
    layer().SetEnabledFlag(false);
    Queue(0, kNoteOn, 60, 100);
    EXPECT_EQ(layer().GetEventCount(), 0);
}

TEST_F(InstrumentTest, SwitchingOffDiscardsEventsAndFreesVoicesAtOnce)
{
    Parse(kNoteOn, 60, 100);
    Parse(kNoteOn, 64, 100);
    ASSERT_EQ(layer().GetLiveVoiceCount(), 2);
    Queue(5, kNoteOn, 67, 100);
    layer().SetEnabled(false);
    EXPECT_EQ(layer().GetLiveVoiceCount(), 0);
    EXPECT_EQ(layer().GetEventCount(), 0);
    EXPECT_FALSE(layer().IsEnabledForEvents());
    layer().SetEnabled(true);
    EXPECT_TRUE(layer().IsEnabledForEvents());
}

// --- Tempo step clock -----------------------------------------------------------------------------

TEST_F(InstrumentTest, SplitsStretchesAtTempoSteps)
{
    RecordingLayer fresh;  // step length 11025, position 2.0 as constructed
    struct Case_s {
        int32_t ask;
        int32_t expected;
    };
    // 2 + 11022 = 11024 fits; then 1 more crosses: floor(11025 - 11024) + 1 = 2; the next call
    // starts a new step at 11026 - 11025 = 1.
    const Case_s cases[] = {{11022, 11022}, {5, 2}, {10, 10}, {20000, 11015}};
    for (const Case_s& c : cases)
        EXPECT_EQ(fresh.SamplesToNextStep(c.ask), c.expected) << c.ask;
}

TEST_F(InstrumentTest, StepLengthIsASixteenthAtTheHostTempo)
{
    // 44100 Hz at the process-wide tempo (120 bpm until a host says otherwise): 5512.5 samples.
    EXPECT_DOUBLE_EQ(layer().GetStepLength(), 44100.0 * (1.0 / Synth::GetTempo()) * 15.0);
    const double before = layer().GetStepLength();
    layer().SetSampleRate(1000.0f);  // not above 1000 Hz: the step length stays
    EXPECT_DOUBLE_EQ(layer().GetStepLength(), before);
}

// --- Parser ---------------------------------------------------------------------------------------

TEST_F(InstrumentTest, PitchBendTargets)
{
    struct Case_s {
        uint8_t lsb;
        uint8_t msb;
        float expected;
    };
    const Case_s cases[] = {{0x00, 0x40, 0.0f}, {0x7F, 0x7F, 0.99999999f}, {0x00, 0x00, -1.0f}, {0x00, 0x20, -0.5f}};
    for (const Case_s& c : cases) {
        Parse(0xE3, c.lsb, c.msb);
        EXPECT_NEAR(layer().GetControllerTarget(Instrument_c::kSignalPitchBend), c.expected, 1e-7)
            << int(c.lsb) << " " << int(c.msb);
    }
    Parse(0xE0, 0x00, 0x40);
    EXPECT_EQ(layer().GetControllerTarget(Instrument_c::kSignalPitchBend), 0.0f);
}

TEST_F(InstrumentTest, ControllersSetTheirValues)
{
    struct Case_s {
        uint8_t controller;
        uint8_t value;
        float (*read)(const Instrument_c&);
        float expected;
    };
    const Case_s cases[] = {
        {10, 64, [](const Instrument_c& l) { return l.GetPan(); }, 0.0f},
        {10, 0, [](const Instrument_c& l) { return l.GetPan(); }, -1.0f},
        {10, 127, [](const Instrument_c& l) { return l.GetPan(); }, 1.0f},
        {7, 127, [](const Instrument_c& l) { return l.GetVolume(); }, 0.0f},
        {7, 0, [](const Instrument_c& l) { return l.GetVolume(); }, -1.0f},
        {16, 0, [](const Instrument_c& l) { return l.GetGeneralController(0); }, -1.0f},
        {19, 127, [](const Instrument_c& l) { return l.GetGeneralController(3); }, 1.0f},
        {1, 127, [](const Instrument_c& l) { return l.GetControllerTarget(Instrument_c::kSignalModWheel); }, 1.0f},
        {2, 127, [](const Instrument_c& l) { return l.GetControllerTarget(Instrument_c::kSignalBreath); }, 1.0f},
        {4, 127, [](const Instrument_c& l) { return l.GetControllerTarget(Instrument_c::kSignalFoot); }, 1.0f},
        {11, 0, [](const Instrument_c& l) { return l.GetControllerTarget(Instrument_c::kSignalExpression); }, 0.0f},
    };
    for (const Case_s& c : cases) {
        Parse(kControl, c.controller, c.value);
        EXPECT_NEAR(c.read(layer()), c.expected, 1e-6) << int(c.controller) << "=" << int(c.value);
    }
}

TEST_F(InstrumentTest, ModWheelReceptionOffIgnoresTheWheel)
{
    Parse(kControl, 1, 127);
    layer().SetModWheelEnabled(false);
    EXPECT_EQ(layer().GetControllerTarget(Instrument_c::kSignalModWheel), 0.0f);
    Parse(kControl, 1, 100);
    EXPECT_EQ(layer().GetControllerTarget(Instrument_c::kSignalModWheel), 0.0f);
}

TEST_F(InstrumentTest, ResetControllersKeepsBreathFootVolumeAndPan)
{
    Parse(kControl, 1, 127);
    Parse(kControl, 2, 127);
    Parse(kControl, 10, 0);
    Parse(kControl, 11, 0);
    Parse(0xE0, 0, 0);
    Parse(kControl, 121, 0);
    EXPECT_EQ(layer().GetControllerTarget(Instrument_c::kSignalModWheel), 0.0f);
    EXPECT_EQ(layer().GetControllerTarget(Instrument_c::kSignalPitchBend), 0.0f);
    EXPECT_EQ(layer().GetControllerTarget(Instrument_c::kSignalExpression), 1.0f);
    EXPECT_NEAR(layer().GetControllerTarget(Instrument_c::kSignalBreath), 1.0f, 1e-6);
    EXPECT_EQ(layer().GetPan(), -1.0f);
}

TEST_F(InstrumentTest, RegisteredParameterZeroSetsThePitchBendRange)
{
    SynGloIns_c& settings = synth.GetSynGloIns();
    settings.SetValue(0, SynGloIns_c::kPitchBendDown, 5);
    Parse(kControl, 101, 0);
    Parse(kControl, 100, 0);
    Parse(kControl, 6, 12);
    EXPECT_EQ(settings.GetValue(0, SynGloIns_c::kPitchBendUp), 12);
    EXPECT_EQ(settings.GetValue(0, SynGloIns_c::kPitchBendDown), -1);  // "link"
}

TEST_F(InstrumentTest, DataEntryWithoutACompleteRegisteredParameterChangesNothing)
{
    SynGloIns_c& settings = synth.GetSynGloIns();
    const int32_t before = settings.GetValue(0, SynGloIns_c::kPitchBendUp);
    struct Case_s {
        const char* name;
        std::vector<std::array<uint8_t, 3>> messages;
    };
    const Case_s cases[] = {
        {"single 100", {{kControl, 100, 0}, {kControl, 6, 12}}},
        {"other number", {{kControl, 101, 0}, {kControl, 100, 1}, {kControl, 6, 12}}},
        // A non-registered select after RPN 0: its data entry is not a pitch-bend range.
        {"nrpn after rpn", {{kControl, 101, 0}, {kControl, 100, 0}, {kControl, 99, 8}, {kControl, 98, 0}, {kControl, 6, 12}}},
        // Any other message completes the number: a lone 100 after it starts a new one.
        {"note between", {{kControl, 101, 0}, {kNoteOff, 60, 0}, {kControl, 100, 0}, {kControl, 6, 12}}},
    };
    for (const Case_s& c : cases) {
        for (const auto& m : c.messages)
            Parse(m[0], m[1], m[2]);
        EXPECT_EQ(settings.GetValue(0, SynGloIns_c::kPitchBendUp), before) << c.name;
        Parse(kNoteOff, 0, 0);  // leave the number complete for the next case
    }
}

TEST_F(InstrumentTest, RegisteredPitchBendRangeGoesToTheFirstLayerWhicheverLayerReceivesIt)
{
    SynGloIns_c& settings = synth.GetSynGloIns();
    for (int32_t receiver : {0, 2, 3}) {
        SCOPED_TRACE(receiver);
        for (int32_t l = 0; l < MidiTestSynth::kLayers; ++l) {
            settings.SetValue(l, SynGloIns_c::kPitchBendUp, 3);
            settings.SetValue(l, SynGloIns_c::kPitchBendDown, 4);
        }
        const uint8_t select[][3] = {{kControl, 101, 0}, {kControl, 100, 0}, {kControl, 6, 7}};
        for (const auto& m : select)
            synth.layers[receiver].ParseMidiMessage(m, true);
        EXPECT_EQ(settings.GetValue(0, SynGloIns_c::kPitchBendUp), 7);
        EXPECT_EQ(settings.GetValue(0, SynGloIns_c::kPitchBendDown), -1);  // "link"
        // The other layers keep their own ranges, the receiver's included.
        for (int32_t l = 1; l < MidiTestSynth::kLayers; ++l) {
            EXPECT_EQ(settings.GetValue(l, SynGloIns_c::kPitchBendUp), 3) << l;
            EXPECT_EQ(settings.GetValue(l, SynGloIns_c::kPitchBendDown), 4) << l;
        }
    }
}

TEST_F(InstrumentTest, ProgramAndBankChangesFollowAcceptProgramChangeOfTheFirstLayer)
{
    Command_s drained;
    while (synth.GetIdleQueue().Pop(&drained)) {
    }
    Parse(0xC0, 5, 0);
    Parse(kControl, 32, 2);
    Parse(kControl, 0, 3);  // bank select MSB: ignored
    Command_s command;
    ASSERT_TRUE(synth.GetIdleQueue().Pop(&command));
    EXPECT_EQ(command.code, kCmdMidiProgramChange);
    EXPECT_EQ(command.a, 0);
    EXPECT_EQ(command.b, 5);
    ASSERT_TRUE(synth.GetIdleQueue().Pop(&command));
    EXPECT_EQ(command.code, kCmdMidiBankSelect);
    EXPECT_EQ(command.b, 2);
    EXPECT_FALSE(synth.GetIdleQueue().Pop(&command));

    synth.SetLayerSetting(0, SynGloIns_c::kAcceptProgramChange, 0);
    Parse(0xC0, 6, 0);
    Parse(kControl, 32, 1);
    EXPECT_FALSE(synth.GetIdleQueue().Pop(&command));
}

// --- Notes, sustain, all notes off ----------------------------------------------------------------

TEST_F(InstrumentTest, SustainHoldsReleasedNotesUntilThePedalGoesUp)
{
    Parse(kControl, 64, 127);
    Parse(kNoteOn, 60, 100);
    Parse(kNoteOff, 60, 0);
    EXPECT_EQ(HeldVoices(), 1);
    EXPECT_EQ(layer().GetHeldNoteCount(), 1);
    Parse(kControl, 64, 0);
    EXPECT_EQ(HeldVoices(), 0);
    EXPECT_EQ(layer().GetHeldNoteCount(), 0);
}

TEST_F(InstrumentTest, SustainPedalIsPerChannelAndSwitchable)
{
    Parse(kControl | 1, 64, 127);
    Parse(kNoteOn, 60, 100);  // channel 0: no pedal
    Parse(kNoteOff, 60, 0);
    EXPECT_EQ(HeldVoices(), 0);
    Parse(kNoteOn | 1, 62, 100);
    Parse(kNoteOff | 1, 62, 0);
    EXPECT_EQ(HeldVoices(), 1);
    // Switching reception off releases what the pedal holds and lifts it.
    layer().SetSustainEnabled(false);
    EXPECT_EQ(HeldVoices(), 0);
    EXPECT_FALSE(layer().IsPedalDown(1));
    Parse(kControl | 1, 64, 127);
    EXPECT_FALSE(layer().IsPedalDown(1));
}

TEST_F(InstrumentTest, LiftingOnePedalReleasesOnlyThatChannelsNotes)
{
    Parse(kControl | 1, 64, 127);
    Parse(kControl | 2, 64, 127);
    const uint8_t keys[][2] = {{1, 60}, {2, 62}, {1, 64}, {2, 65}};
    for (const auto& k : keys) {
        Parse(static_cast<uint8_t>(kNoteOn | k[0]), k[1], 100);
        Parse(static_cast<uint8_t>(kNoteOff | k[0]), k[1], 0);
    }
    ASSERT_EQ(layer().GetHeldNoteCount(), 4);
    Parse(kControl | 1, 64, 0);
    EXPECT_EQ(layer().GetHeldNoteCount(), 2);
    EXPECT_EQ(HeldVoices(), 2);
    EXPECT_TRUE(layer().IsPedalDown(2));
    Parse(kControl | 2, 64, 0);
    EXPECT_EQ(HeldVoices(), 0);
}

TEST_F(InstrumentTest, FullHoldListReleasesTheNextNoteAtOnce)
{
    const int32_t capacity = 2 * MidiTestSynth::kVoices;
    Parse(kControl, 64, 127);
    for (int32_t i = 0; i < capacity + 1; ++i) {
        const uint8_t off[3] = {kNoteOff, static_cast<uint8_t>(i % 128), 0};
        layer().ParseMidiMessage(off, true);
    }
    EXPECT_EQ(layer().GetHeldNoteCount(), capacity);
}

TEST_F(InstrumentTest, AllNotesOffReleasesVoicesAndSustainedNotesAndLiftsThePedal)
{
    Parse(kControl | 3, 64, 127);
    Parse(kNoteOn | 3, 60, 100);
    Parse(kNoteOff | 3, 60, 0);  // sustained
    Parse(kNoteOn | 3, 64, 100);  // held
    Parse(kNoteOn, 67, 100);      // another channel of the same layer
    ASSERT_EQ(HeldVoices(), 3);
    Parse(kControl | 3, 123, 0);
    EXPECT_EQ(HeldVoices(), 0);
    EXPECT_EQ(layer().GetHeldNoteCount(), 0);
    EXPECT_FALSE(layer().IsPedalDown(3));
}

TEST_F(InstrumentTest, ControllerZeroChangesNothing)
{
    Parse(kNoteOn, 60, 100);
    const int32_t pending = synth.GetIdleQueue().GetPendingCount();
    Parse(kControl, 0, 5);
    EXPECT_EQ(HeldVoices(), 1);
    EXPECT_EQ(synth.GetIdleQueue().GetPendingCount(), pending);
}

TEST_F(InstrumentTest, TransposeFoldsKeysIntoRange)
{
    struct Case_s {
        int32_t transpose;
        int32_t key;
        int32_t sounding;
    };
    const Case_s cases[] = {{12, 115, 115}, {0, 121, 109}, {0, 127, 115}, {0, 120, 120},
                            {-5, 2, 9},     {-24, 0, 0},   {24, 120, 120}, {0, 60, 60}};
    for (const Case_s& c : cases) {
        layer().SetTranspose(c.transpose);
        EXPECT_EQ(layer().GetSoundingKey(c.key), c.sounding) << c.transpose << " " << c.key;
    }
    layer().SetTranspose(12);
    Parse(kNoteOn, 115, 90);
    ASSERT_EQ(synth.StartedVoices().size(), 1u);
    EXPECT_EQ(synth.tones[synth.StartedVoices()[0]].startNote.key, 115);
}

TEST_F(InstrumentTest, MonoModeRetriggersThePreviousKeyOnlyWhenTheLatestIsReleased)
{
    layer().SetPolyphony(1);
    ASSERT_TRUE(layer().IsMono());
    Parse(kNoteOn, 60, 80);   // C
    Parse(kNoteOn, 64, 110);  // E takes the voice
    synth.Forget();
    Parse(kNoteOff, 64, 0);   // release E: C sounds again with C's velocity
    ASSERT_EQ(synth.StartedVoices().size(), 1u);
    const auto& again = synth.tones[synth.StartedVoices()[0]];
    EXPECT_EQ(again.startNote.key, 60);
    EXPECT_EQ(again.startNote.velocity, 80);
    synth.Forget();
    Parse(kNoteOff, 60, 0);  // release C: silence
    EXPECT_TRUE(synth.StartedVoices().empty());
    EXPECT_EQ(HeldVoices(), 0);

    Parse(kNoteOn, 60, 80);
    Parse(kNoteOn, 64, 110);
    synth.Forget();
    Parse(kNoteOff, 60, 0);  // the earlier key goes up: E keeps sounding, nothing restarts
    EXPECT_TRUE(synth.StartedVoices().empty());
    EXPECT_EQ(HeldVoices(), 1);
}

TEST_F(InstrumentTest, PolyphonyIsClampedAndClearsTheKeyMemory)
{
    EXPECT_FALSE(layer().SetPolyphony(-3));
    EXPECT_EQ(layer().GetPolyphony(), 0);
    EXPECT_FALSE(layer().SetPolyphony(100));
    EXPECT_EQ(layer().GetPolyphony(), MidiTestSynth::kVoices);
    EXPECT_TRUE(layer().SetPolyphony(1));
    Parse(kNoteOn, 60, 80);
    EXPECT_TRUE(layer().IsKeyRemembered(60));
    layer().SetPolyphony(1);
    Parse(kNoteOn, 62, 80);  // the clear runs before the next key is remembered
    EXPECT_FALSE(layer().IsKeyRemembered(60));
    EXPECT_TRUE(layer().IsKeyRemembered(62));
}

TEST_F(InstrumentTest, EveryNoteFlipsTheNotePolarity)
{
    const float before = layer().GetNotePolarity();
    Parse(kNoteOn, 60, 80);
    EXPECT_EQ(layer().GetNotePolarity(), -before);
    EXPECT_EQ(synth.GetNotePolarity(&layer()), -before);
}

TEST_F(InstrumentTest, PressureReachesTheLayersVoices)
{
    layer().SetTranspose(12);
    Parse(kNoteOn, 48, 80);  // sounds as 60
    const int32_t v = synth.StartedVoices().at(0);
    Parse(0xA0, 48, 127);  // poly pressure on the key as played
    EXPECT_NEAR(synth.tones[v].polyPressure, 1.0f, 1e-6);
    Parse(0xD0, 127, 0);
    EXPECT_NEAR(synth.tones[v].channelPressure, 1.0f, 1e-6);
    EXPECT_NEAR(synth.GetChannelPressure(&layer()), 1.0f, 1e-6);
    layer().SetAftertouchEnabled(false);
    EXPECT_EQ(layer().GetChannelPressure(), 0.0f);
    layer().SetAftertouchEnabled(true);
    EXPECT_NEAR(layer().GetChannelPressure(), 1.0f, 1e-6);
}

// --- Smoothing ------------------------------------------------------------------------------------

TEST_F(InstrumentTest, SmoothsControllersPerSubBlock)
{
    struct Case_s {
        float rate;
        float coefficient;
    };
    const Case_s cases[] = {{44100.0f, 1400.0f / 44100.0f}, {5600.0f, 0.25f}, {2000.0f, 0.25f}, {768000.0f, 0.0025f}};
    for (const Case_s& c : cases) {
        RecordingLayer fresh;
        fresh.SetSampleRate(c.rate);
        const uint8_t wheel[3] = {kControl, 1, 127};
        fresh.HandleController(0, wheel[1], wheel[2]);
        fresh.SmoothControllers(130);  // 64 + 64 + 2: three sub-blocks
        EXPECT_EQ(fresh.GetControllerStepCount(), 3);
        fresh.NextControllerStep();
        EXPECT_NEAR(fresh.GetModWheel(), c.coefficient, 1e-6) << c.rate;
        fresh.LastControllerStep();
        const float b = c.coefficient;
        const float third = b + (1 - b) * (b + (1 - b) * b);
        EXPECT_NEAR(fresh.GetModWheel(), third, 1e-5) << c.rate;
    }
}

TEST_F(InstrumentTest, SmoothingFlushesTinyValuesToZero)
{
    Parse(0xE0, 0x01, 0x40);  // 8193: the smallest upward bend
    Parse(kControl, 2, 0);
    layer().SmoothControllers(64);
    layer().LastControllerStep();
    EXPECT_EQ(layer().GetPitchBend(), 0.0f);
    EXPECT_EQ(layer().GetBreath(), 0.0f);
}

} // namespace

// --- Through the host -----------------------------------------------------------------------------

// The host's note-offs meet every layer's queue held by another thread at that moment (processEvents
// on another of the host's threads, or a clear of the queue): the notes
// still end, so the product falls silent with no voice held.
TEST(InstrumentThroughTheHost, NoteOffsThatMeetABusyQueueStillEndTheirNotes)
{
    qx::test::ArpRig rig(44100.0, 120.0);
    ASSERT_TRUE(rig.ok);
    const uint8_t keys[] = {60, 64, 67};
    for (uint8_t key : keys)
        rig.Midi(0, kNoteOn, key, 100);
    const std::vector<float> sounding = rig.Render(4096);
    ASSERT_GT(*std::max_element(sounding.begin() + 2048, sounding.end()), qx::test::kLevel);
    ASSERT_GT(rig.synth->GetPolyNoteTable().CountHeldVoices(16), 0);
    {
        std::vector<std::unique_ptr<LockHeldElsewhere>> held;
        for (int32_t l = 0; l < rig.synth->GetLayerCount(); ++l)
            if (Instrument_c* layer = rig.synth->GetLayerObject(l))
                held.push_back(std::make_unique<LockHeldElsewhere>(layer->GetEventQueueLock()));
        std::vector<qx::test::MidiAt_s> offs;
        for (uint8_t key : keys)
            offs.push_back({10, kNoteOff, key, 0});
        qx::test::VstEventList list(offs);
        rig.host.Dispatch(effProcessEvents, 0, 0, list.Get());
    }
    const std::vector<float> after = rig.Render(8192);
    double tail = 0.0;
    for (size_t i = 4096; i < after.size(); ++i)
        tail = std::max(tail, static_cast<double>(std::fabs(after[i])));
    EXPECT_LT(tail, 1e-5);
    EXPECT_EQ(rig.synth->GetPolyNoteTable().CountHeldVoices(16), 0);
}
