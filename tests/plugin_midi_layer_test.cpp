// The MIDI layer on its own: the event queue and its sample-accurate replay, the render chunks and
// tempo steps, the parser, controllers, sustain, mono key memory and transpose; and, through the
// host, note-offs that meet a busy queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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
// change would. The thread sleeps while it holds, so that the threads that meet the lock have the
// cores.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(Lock_c& lock)
        : holder([this, &lock] {
              std::unique_lock<std::mutex> hold(mutex);
              locked = lock.Lock();
              taken = true;
              changed.notify_all();
              changed.wait(hold, [this] { return release; });
              if (locked)
                  lock.Unlock();
          })
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return taken; });
    }
    ~LockHeldElsewhere()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            release = true;
        }
        changed.notify_all();
        holder.join();
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false, taken = false, release = false;
    std::thread holder;  // last: it runs as soon as it is made
};

// The host's thread, the audio thread and a third thread of a test, kept in step by counts instead of
// the clock, so that the work each does is set by the events sent whatever the scheduler does. The
// host sends freely while the audio thread's last block began at most kAhead events ago, as a host
// sends a block's events at a time; the audio thread plays the blocks it is owed one after another:
// kBlocksPerEvent as each event is sent, while the host is inside QueueMidiEvent, and those other
// threads owe it, so that it does not spin on while the host's thread waits on a busy queue. The third
// thread may stop either of the two between its events or blocks. A thread that must wait polls a
// little, then blocks (it is woken only when it sleeps, so a send or a block costs no lock); the waits
// of the threads a test starts end at their stop request too, so a test that returns early stops and
// joins them.
class EventPace {
public:
    static constexpr int64_t kAhead = 8;
    // The host and the audio thread poll longer before they sleep, so that the host is sending as the
    // block it waited for copies the queue, and the audio thread plays as soon as it is owed blocks.
    static constexpr int32_t kLongPolls = 20000;
    static constexpr int64_t kBlocksPerEvent = 64;

    // --- The host's thread
    // An event is about to be sent: the audio thread plays its blocks while it is.
    void Sending(int64_t blocks = kBlocksPerEvent) { Owe(blocks); }
    // One more event sent: waits while another thread has stopped this one, or the audio thread is
    // behind. A stop seen only once it has left the wait sends it back there: the stopping thread
    // sees it waiting, or it sees the stop.
    void Sent(std::stop_token stop)
    {
        const int64_t now = sent.fetch_add(1) + 1;
        do {
            hostWaits.store(true);
            Wake();
            Await([&] { return !hostStopped.load() && now - playedTo.load() <= kAhead; }, stop, kLongPolls);
            hostWaits.store(false);
        } while (hostStopped.load() && !stop.stop_requested());
    }
    // All sent.
    void Finish()
    {
        finished.store(true);
        Wake();
    }

    // --- The audio thread
    // Waits until it may begin a block (true), or the host has finished and every block owed has
    // begun (false); the host may then send up to kAhead events more than it has.
    bool NextBlock()
    {
        while (!MayPlayNow()) {
            if (finished.load() && !audioStopped.load()) {
                ended.store(true);
                Wake();
                return false;
            }
            audioWaits.store(true);
            Wake();
            Await([&] { return MayPlayNow() || (finished.load() && !audioStopped.load()); }, {}, kLongPolls);
            audioWaits.store(false);
        }
        begun.fetch_add(1);
        Played(sent.load());
        return true;
    }
    // Comes late: waits until the host has sent `n` events, letting it run on.
    void WaitLate(int64_t n)
    {
        late.store(true);
        audioWaits.store(true);
        Played(n);
        WaitForSent(n);
        audioWaits.store(false);
        late.store(false);
        begun.store(std::max(begun.load(), granted.load() - kBlocksPerEvent));  // not what it was owed meanwhile
    }

    // --- Any thread
    int64_t SentCount() const { return sent.load(); }
    // Lets the host send up to `n` events before the audio thread's next block.
    void LetTheHostSend(int64_t n) { Played(n - kAhead); }
    // Waits until the host has sent `n` events (true), or has finished with fewer or the waiting
    // thread is asked to stop (false).
    bool WaitForSent(int64_t n, std::stop_token stop = {})
    {
        Await([&] { return sent.load() >= n || finished.load(); }, stop);
        return sent.load() >= n;
    }
    // The audio thread is owed `n` blocks more.
    void Owe(int64_t n)
    {
        granted.fetch_add(n);
        Wake();
    }
    // The same, and waits until it has begun one of them (or is stopped, waits late or has ended):
    // it plays while this thread does what it does next.
    void Grant(int64_t n, std::stop_token stop)
    {
        const int64_t before = begun.load();
        Owe(n);
        Await([&] { return begun.load() > before || ended.load() || late.load() || (audioWaits.load() && !MayPlayNow()); },
              stop);
    }
    // Stops the host's thread after the event it is sending, or the audio thread after its block, and
    // waits until it waits (or has ended).
    void StopHost(std::stop_token stop)
    {
        hostStopped.store(true);
        Await([&] { return hostWaits.load() || finished.load(); }, stop);
    }
    void ResumeHost()
    {
        hostStopped.store(false);
        Wake();
    }
    void StopAudio(std::stop_token stop)
    {
        audioStopped.store(true);
        Await([&] { return audioWaits.load() || ended.load(); }, stop);
    }
    void ResumeAudio()
    {
        audioStopped.store(false);
        Wake();
    }

private:
    // Also when nothing is owed but the host's thread waits for a block, so that neither waits for
    // the other whatever the third thread does.
    bool MayPlayNow() const
    {
        const bool hostWaitsForABlock =
            hostWaits.load() && !hostStopped.load() && sent.load() - playedTo.load() > kAhead;
        return !audioStopped.load() && (begun.load() < granted.load() || hostWaitsForABlock);
    }
    // Only ever forward, whichever thread moves it.
    void Played(int64_t n)
    {
        int64_t was = playedTo.load();
        while (was < n && !playedTo.compare_exchange_weak(was, n)) {
        }
        Wake();
    }
    template <typename Ready>
    void Await(Ready&& ready, std::stop_token stop, int32_t polls = 1000)
    {
        for (int32_t poll = 0; poll < polls; ++poll)
            if (ready())
                return;
        std::unique_lock<std::mutex> hold(mutex);
        sleepers.fetch_add(1);
        changed.wait(hold, stop, ready);
        sleepers.fetch_sub(1);
    }
    // A change is stored before its thread looks at the sleepers, and a sleeper is counted before it
    // looks at the change: one of the two sees the other's, so no wake is lost.
    void Wake()
    {
        if (sleepers.load() == 0)
            return;
        const std::lock_guard<std::mutex> hold(mutex);
        changed.notify_all();
    }

    std::atomic<int64_t> sent{0};
    std::atomic<int64_t> playedTo{0};
    std::atomic<bool> finished{false};
    std::atomic<int64_t> begun{0};    // the audio thread's blocks
    std::atomic<int64_t> granted{kBlocksPerEvent};  // blocks owed
    std::atomic<bool> ended{false};
    std::atomic<bool> late{false};
    std::atomic<bool> hostStopped{false}, hostWaits{false};
    std::atomic<bool> audioStopped{false}, audioWaits{false};
    std::atomic<int32_t> sleepers{0};
    std::mutex mutex;
    std::condition_variable_any changed;
};

constexpr uint8_t kFirst = 100, kAgain = 101;  // the velocities tell a note's two note-ons apart

// What the audio thread saw of each note the host sent.
struct NoteTally_s {
    int8_t offs = 0;                   // note-offs parsed
    int8_t ons[2] = {0, 0};            // the first and the second note-on parsed
    int8_t offsBeforeOn[2] = {-1, -1};  // note-offs parsed before each note-on (-1: not parsed)
};
struct Traffic_s {
    std::vector<NoteTally_s> notes = std::vector<NoteTally_s>(Instrument_c::kMidiChannels * Instrument_c::kKeyCount);
    int32_t misplaced = 0;  // a note-on parsed away from its offset, or a message no note sent
    std::string firstMisplaced;
    int32_t lostOns = 0;  // note-ons never parsed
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

    // The host's side of the traffic tests: a note's message, a note-on of velocity kFirst or kAgain
    // or a note-off (velocity 0), at offset note % 64.
    void SendNote(int32_t note, uint8_t velocity)
    {
        const auto channel = static_cast<uint8_t>(note / Instrument_c::kKeyCount);
        const auto key = static_cast<uint8_t>(note % Instrument_c::kKeyCount);
        Queue(note % 64, static_cast<uint8_t>((velocity > 0 ? kNoteOn : kNoteOff) | channel), key, velocity);
    }
    // What the audio thread saw of each note in a block's records.
    static void Tally(Traffic_s& traffic, const std::vector<RecordingLayer::Parsed_s>& parsed)
    {
        for (const auto& p : parsed) {
            const int32_t kind = p.status & 0xF0;
            const auto note = static_cast<size_t>((p.status & 0x0F) * Instrument_c::kKeyCount + p.data1);
            NoteTally_s& n = traffic.notes[note];
            const int32_t on = p.data2 == kFirst ? 0 : p.data2 == kAgain ? 1 : -1;
            if (kind == kNoteOff) {
                ++n.offs;
            } else if (kind == kNoteOn && on >= 0 && p.atSample == p.data1 % 64) {
                ++n.ons[on];
                n.offsBeforeOn[on] = n.offs;
            } else if (traffic.misplaced++ == 0) {
                traffic.firstMisplaced = "status " + std::to_string(p.status) + " data " + std::to_string(p.data1) + " " +
                                         std::to_string(p.data2) + " at " + std::to_string(p.atSample);
            }
        }
    }
    static void CountLostOns(Traffic_s& traffic, int32_t onsPerNote)
    {
        for (const NoteTally_s& n : traffic.notes)
            for (int32_t on = 0; on < onsPerNote; ++on)
                traffic.lostOns += n.ons[on] == 0 ? 1 : 0;
    }
    // Each of `threads` threads calls this, and none goes on before all have.
    static void Meet(std::atomic<int32_t>& ready, int32_t threads)
    {
        ready.fetch_add(1);
        while (ready.load() < threads) {
        }
    }

    // The audio thread's side of a test whose host sends on another thread: blocks of 64 frames one
    // after another as the pace allows, so that the render copies the queue and takes the kept
    // releases while the host is inside QueueMidiEvent. Every kLateEvery events the audio thread comes
    // late, until the host has sent kLateEvents more, more than the queue holds: the queue fills and
    // the host's releases go beside it. `check` sees each block's records, which are then forgotten,
    // so nothing grows however long the sending takes.
    static constexpr int64_t kLateEvery = 1536;
    static constexpr int64_t kLateEvents = Instrument_c::kEventQueueCapacity + 128;
    template <typename Check>
    void PlayWhileTheHostSends(EventPace& pace, Check&& check)
    {
        for (int64_t nextLate = kLateEvery; pace.NextBlock();) {
            if (pace.SentCount() >= nextLate) {
                pace.WaitLate(nextLate + kLateEvents);
                nextLate += kLateEvery;
            }
            layer().ProcessBlock(64);
            check(layer().parsed);
            layer().Forget();
        }
    }

    // The host sends each note's messages (velocities kFirst and kAgain for the note-ons, 0 for a
    // note-off) at offset note % 64 on one thread while another thread takes the queue's lock (as
    // processEvents on another of the host's threads, or a clear of the queue, would): every kHoldEvery
    // events, briefly, and at every kLongHoldEvery-th hold over a few of the host's next events, which
    // then find the queue busy; the host's thread keeps the releases among them beside it. The audio
    // thread plays blocks meanwhile (above), then one block plays what the last left. No thread waits
    // on the clock: an event that finds the queue busy costs the host's thread its yields, and no more
    // of them meet a busy queue, nor more blocks play, the longer sending takes.
    static constexpr int64_t kHoldEvery = 2;
    static constexpr int64_t kLongHoldEvery = 16;
    static constexpr int32_t kBriefHoldPolls = 512;
    static constexpr int64_t kEmptyHoldEvents = 7;    // the host's events a hold with the queue empty meets
    static constexpr int64_t kQueuedHoldEvents = 4;   // and one with events queued
    static constexpr int64_t kQueuedAtAHold = 32;     // events queued as such a hold begins
    static constexpr int64_t kBlocksAtAnEvent = 32;   // blocks played as each event meets a hold
    static constexpr int64_t kBlocksInAHold = 512;    // blocks playing as a hold ends
    // Long holds of two kinds, in turn. One begins with the queue empty: the audio thread then takes
    // the releases kept during it while the host's thread tries its next events (queued events would
    // keep them waiting). The host's thread stops for a moment, and the audio thread plays two blocks,
    // of which the first copies what the host queued.
    bool LockWithTheQueueEmpty(EventPace& pace, Lock_c& lock, std::stop_token stop)
    {
        pace.StopHost(stop);
        pace.Grant(1, stop);
        pace.Grant(1, stop);
        const bool locked = lock.Lock();
        pace.ResumeHost();
        return locked;
    }
    // The other begins with a block's worth of the host's events queued, the note-on of the note-off
    // that meets the hold next the last of them: the audio thread stops for a moment while the host
    // sends them. The block that copies them as the queue comes free takes the releases kept during
    // the hold too, and sorts them in.
    bool LockWithEventsQueued(EventPace& pace, Lock_c& lock, std::stop_token stop)
    {
        pace.StopAudio(stop);
        // More than a short sort's worth, an odd count: the host's next event is a note-off.
        const int64_t upTo = pace.SentCount() + kQueuedAtAHold + (pace.SentCount() + kQueuedAtAHold) % 2 - 1;
        pace.LetTheHostSend(upTo);
        pace.WaitForSent(upTo, stop);
        const bool locked = lock.Lock();
        pace.ResumeAudio();
        return locked;
    }
    Traffic_s SendEveryNoteWhileTheQueueIsTaken(std::initializer_list<uint8_t> velocities)
    {
        Traffic_s traffic;
        EventPace pace;
        // From before the lock of a long hold is taken until after it is given back.
        std::atomic<bool> holdingLong{false};
        std::jthread host([&](std::stop_token stop) {
            for (int32_t i = 0; i < kAllNotes && !stop.stop_requested(); ++i) {
                for (const uint8_t velocity : velocities) {
                    // Not while the queue is held long: then the holder says when the audio thread plays.
                    pace.Sending(holdingLong.load() ? 0 : EventPace::kBlocksPerEvent);
                    SendNote(i, velocity);
                    pace.Sent(stop);
                }
            }
            pace.Finish();
        });
        std::jthread holder([&](std::stop_token stop) {
            Lock_c& lock = layer().GetEventQueueLock();
            std::atomic<int32_t> held{0};
            for (int64_t hold = 1; pace.WaitForSent(hold * kHoldEvery, stop); ++hold) {
                if (hold % kLongHoldEvery != 0) {
                    // The brief holds are let go while this thread is behind, so that every long one
                    // is held.
                    const int64_t nextLong = (hold / kLongHoldEvery + 1) * kLongHoldEvery;
                    if (pace.SentCount() >= nextLong * kHoldEvery) {
                        hold = nextLong - 1;
                        continue;
                    }
                    // Given back after some hundred polls, about as long as a copy of a full queue takes.
                    if (!lock.Lock())
                        continue;
                    for (int32_t poll = 0; poll < kBriefHoldPolls; ++poll)
                        held.fetch_add(1, std::memory_order_relaxed);
                    lock.Unlock();
                    continue;
                }
                holdingLong.store(true);
                const bool emptyFirst = hold % (2 * kLongHoldEvery) == 0;
                const bool locked = emptyFirst ? LockWithTheQueueEmpty(pace, lock, stop) : LockWithEventsQueued(pace, lock, stop);
                // The host's thread sends the hold's events whatever the audio thread does meanwhile.
                if (locked)
                    pace.LetTheHostSend(pace.SentCount() + kEmptyHoldEvents + 1);
                if (locked && emptyFirst) {
                    // As each of the host's events ends, the next has begun and meets the hold: a
                    // moment on, the audio thread plays, and takes the release kept, if it was one,
                    // while the host's thread is inside.
                    const int64_t start = pace.SentCount();
                    for (int64_t event = 1; event <= kEmptyHoldEvents && pace.WaitForSent(start + event, stop); ++event) {
                        for (int32_t poll = 0; poll < kBriefHoldPolls; ++poll)
                            held.fetch_add(1, std::memory_order_relaxed);
                        pace.Owe(kBlocksAtAnEvent);
                    }
                } else if (locked) {
                    pace.WaitForSent(pace.SentCount() + kQueuedHoldEvents, stop);
                }
                if (locked) {
                    // The audio thread is playing as the queue comes free, and races the host's
                    // thread for it and for the releases kept beside it.
                    pace.Grant(kBlocksInAHold, stop);
                    lock.Unlock();
                }
                holdingLong.store(false);
            }
        });
        const auto tally = [&traffic](const std::vector<RecordingLayer::Parsed_s>& parsed) { Tally(traffic, parsed); };
        PlayWhileTheHostSends(pace, tally);
        host.join();
        holder.join();
        layer().ProcessBlock(64);
        tally(layer().parsed);
        layer().Forget();
        CountLostOns(traffic, static_cast<int32_t>(velocities.size()) / 2);
        return traffic;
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
    constexpr int32_t kEvents = 9000;
    EventPace pace;
    std::jthread sender([&](std::stop_token stop) {
        for (int32_t i = 0; i < kEvents && !stop.stop_requested(); ++i) {
            const uint8_t value = static_cast<uint8_t>(i % 128);
            const uint8_t message[3] = {kControl, 16, value};
            pace.Sending();
            layer().QueueMidiEvent(value % 64, message);  // offset and value travel together
            pace.Sent(stop);
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        pace.Finish();
    });
    int64_t seen = 0, broken = 0;
    const auto check = [&](const std::vector<RecordingLayer::Parsed_s>& parsed) {
        int32_t lastOffset = -1;
        for (const auto& p : parsed) {
            const bool whole = p.status == kControl && p.data1 == 16 && p.atSample == p.data2 % 64;
            broken += whole && p.atSample >= lastOffset ? 0 : 1;
            lastOffset = p.atSample;
        }
        seen += static_cast<int64_t>(parsed.size());
    };
    PlayWhileTheHostSends(pace, check);
    sender.join();
    while (layer().GetEventCount() > 0) {
        layer().ProcessBlock(64);
        check(layer().parsed);
        layer().Forget();
    }
    EXPECT_EQ(broken, 0);
    EXPECT_LE(seen, kEvents);
    EXPECT_GT(seen, 0);
}

// Reports the notes of a traffic whose tally `wrong` finds wrong, a few of them by name.
template <typename Wrong>
::testing::AssertionResult NoNoteWhere(const std::vector<NoteTally_s>& notes, Wrong&& wrong)
{
    int32_t count = 0;
    std::string named;
    for (size_t note = 0; note < notes.size(); ++note) {
        if (!wrong(notes[note]))
            continue;
        if (count++ < 8)
            named += " " + std::to_string(note);
        if (count == 9)
            named += " ...";
    }
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " notes:" << named;
}

// A traffic of one note-on and one note-off a note: a note-on may be lost (each counted as a
// dropped event), but every note-off is parsed once and never before its note-on, and no voice is
// left held.
void ExpectEachNoteOffOnceAfterItsNoteOn(const Traffic_s& traffic, int32_t dropped, int32_t heldVoices)
{
    EXPECT_EQ(traffic.misplaced, 0) << traffic.firstMisplaced;
    EXPECT_TRUE(NoNoteWhere(traffic.notes, [](const NoteTally_s& n) { return n.offs != 1; })) << "note-offs not parsed once";
    EXPECT_TRUE(NoNoteWhere(traffic.notes, [](const NoteTally_s& n) { return n.ons[0] > 1; })) << "note-ons parsed twice";
    EXPECT_TRUE(NoNoteWhere(traffic.notes, [](const NoteTally_s& n) { return n.ons[0] == 1 && n.offsBeforeOn[0] != 0; }))
        << "note-offs parsed before their note-on";
    EXPECT_EQ(dropped, traffic.lostOns);
    EXPECT_EQ(heldVoices, 0);
}

// A note-on sent while another thread holds the queue for a moment, as a copy into or out of it
// does, is queued once the queue comes free: the sender tries again. The holder takes the lock, lets
// the host's thread send, and gives the lock back some hundred polls after the send has begun; a
// hold that overran, from the send's start until the lock was given back (its thread descheduled
// meanwhile), is not counted.
TEST_F(InstrumentTest, NoteOnsThatMeetTheQueueBusyForAMomentGetIn)
{
    constexpr int32_t kRounds = 64;
    constexpr std::chrono::microseconds kOverrun{25};
    // The round the holder holds the lock for, and the rounds whose note-on the host has begun and
    // has finished sending.
    std::atomic<int32_t> held{-1}, begun{-1}, sent{-1}, polls{0};
    std::atomic<bool> holderDone{false};
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> sendBegan(kRounds), lockGiven(kRounds);
    std::jthread holder([&](std::stop_token stop) {
        Lock_c& lock = layer().GetEventQueueLock();
        for (int32_t r = 0; r < kRounds && !stop.stop_requested(); ++r) {
            if (!lock.Lock())
                break;
            held.store(r);
            while (begun.load() < r && !stop.stop_requested()) {
            }
            for (int32_t poll = 0; poll < 256; ++poll)
                polls.fetch_add(1, std::memory_order_relaxed);
            lock.Unlock();
            lockGiven[static_cast<size_t>(r)] = Clock::now();
            while (sent.load() < r && !stop.stop_requested()) {
            }
        }
        holderDone.store(true);
    });
    for (int32_t r = 0; r < kRounds; ++r) {
        while (held.load() < r && !holderDone.load()) {
        }
        if (held.load() < r)
            break;
        sendBegan[static_cast<size_t>(r)] = Clock::now();
        begun.store(r);
        Queue(r % 64, kNoteOn, static_cast<uint8_t>(r), 100);
        sent.store(r);
    }
    holder.join();
    layer().ProcessBlock(64);
    std::vector<bool> parsed(kRounds, false);
    for (const auto& p : layer().parsed)
        if ((p.status & 0xF0) == kNoteOn && p.data1 < kRounds)
            parsed[p.data1] = true;
    int32_t lost = 0, counted = 0;
    for (int32_t r = 0; r <= held.load() && r < kRounds; ++r) {
        const auto i = static_cast<size_t>(r);
        if (lockGiven[i] - sendBegan[i] > kOverrun)
            continue;
        ++counted;
        lost += parsed[i] ? 0 : 1;
    }
    EXPECT_EQ(lost, 0) << "of " << counted << " holds that did not overrun";
}

// Releases kept beside a busy queue are taken once, whoever takes them. Each round keeps four
// note-offs while another thread holds the queue's lock, then plays a block on one thread and sends
// on another. In every other round something is queued first: the block takes the kept releases
// under the lock as it copies the queue, and the sender's thread, waiting on that lock as the copy
// is made, takes it the moment the block gives it back and must find none left. In the others the
// queue is empty: the block takes them without the lock while the send, started a moment after the
// block (a different moment each round), takes the lock and would move them into the queue; only
// one of the two may.
TEST_F(InstrumentTest, KeptReleasesAreTakenOnceWhenABlockAndASendMeetThem)
{
    constexpr int32_t kRounds = 32;
    constexpr int32_t kKept = 4;
    std::vector<NoteTally_s> notes(kAllNotes);
    for (int32_t round = 0; round < kRounds; ++round) {
        const bool queued = round % 2 == 0;
        if (queued)
            Queue(0, kControl, 16, 1);
        {
            LockHeldElsewhere held(layer().GetEventQueueLock());
            for (int32_t key = 0; key < kKept; ++key)
                Queue(key, kNoteOff, static_cast<uint8_t>(key), 0);
        }
        std::atomic<int32_t> ready{0};
        std::atomic<bool> played{false};
        {
            std::jthread audio([&] {
                Meet(ready, 2);
                layer().ProcessBlock(64);
                played.store(true);
            });
            std::jthread sender([&] {
                Meet(ready, 2);
                if (queued) {
                    Lock_c& lock = layer().GetEventQueueLock();
                    while (layer().GetEventCount() != 0 && !played.load()) {
                    }
                    while (!lock.TryLock()) {
                    }
                    Queue(1, kControl, 17, 1);
                    lock.Unlock();
                } else {
                    std::atomic<int32_t> spin{0};
                    while (spin.fetch_add(1, std::memory_order_relaxed) < round / 2 % 16 * 16) {
                    }
                    Queue(1, kControl, 17, 1);
                }
            });
        }
        layer().ProcessBlock(64);  // what the send moved into the queue
        for (const auto& p : layer().parsed)
            if ((p.status & 0xF0) == kNoteOff)
                ++notes[p.data1].offs;
        layer().Forget();
    }
    EXPECT_TRUE(NoNoteWhere(notes, [&notes](const NoteTally_s& n) {
        return n.offs != (&n - notes.data() < kKept ? kRounds : 0);
    })) << "note-offs not parsed once a round";
}

// A release kept while the audio thread is taking the kept releases is taken by the same block or
// the next, once and whole: not let go for having come after the block's mark, nor read before its
// message is written. The queue's lock stays busy while the host's thread sends note-offs, each of
// them kept, and the audio thread plays block after block while each is sent, taking them as they
// come. It plays at most kBlocksPerNote blocks a note, more than a kept send lasts, and sleeps
// between notes, so that a thread hogging one of two cores slows the test by no more than those.
TEST_F(InstrumentTest, ReleasesKeptWhileTheAudioThreadTakesThemArePlayedOnceAndWhole)
{
    constexpr int32_t kNotes = 768;
    constexpr int64_t kBlocksPerNote = 49152;
    std::vector<NoteTally_s> notes(kAllNotes);
    const auto play = [&] {
        layer().ProcessBlock(64);
        for (const auto& p : layer().parsed)
            if ((p.status & 0xF0) == kNoteOff && p.data2 == p.data1)
                ++notes[static_cast<size_t>((p.status & 0x0F) * Instrument_c::kKeyCount + p.data1)].offs;
        layer().Forget();
    };
    std::mutex mutex;
    std::condition_variable changed;
    int32_t begun = 0;                // notes the host's thread has begun to send
    std::atomic<int32_t> inside{-1};  // the note it is sending
    Lock_c& lock = layer().GetEventQueueLock();
    ASSERT_TRUE(lock.Lock());
    std::thread audio([&] {
        for (int32_t note = 0; note < kNotes; ++note) {
            {
                std::unique_lock<std::mutex> hold(mutex);
                changed.wait(hold, [&] { return begun > note; });
            }
            for (int64_t block = 0; block < kBlocksPerNote && inside.load() == note; ++block)
                play();
        }
    });
    std::thread host([&] {
        for (int32_t note = 0; note < kNotes; ++note) {
            inside.store(note);
            {
                const std::lock_guard<std::mutex> hold(mutex);
                ++begun;
            }
            changed.notify_one();
            const auto key = static_cast<uint8_t>(note % Instrument_c::kKeyCount);
            Queue(note % 64, static_cast<uint8_t>(kNoteOff | note / Instrument_c::kKeyCount), key, key);
            inside.store(-1);
        }
    });
    host.join();
    audio.join();
    play();
    lock.Unlock();
    EXPECT_TRUE(NoNoteWhere(notes, [&notes](const NoteTally_s& n) {
        return n.offs != (&n - notes.data() < kNotes ? 1 : 0);
    })) << "note-offs not parsed once";
}

// The host's thread sends every note's on and off as the audio thread begins its blocks, an event a
// block, and the audio thread plays a set number of blocks whether or not the host keeps up:
// the block copies the queue while a send is under way, and either thread may run ahead of the
// other (a full queue, a lock busy for a copy). A note-on may be lost, but every note-off is parsed
// once and never before its note-on.
TEST_F(InstrumentTest, NoteOffsSentAsTheAudioThreadPlaysOnAreNeverLostNorEarly)
{
    constexpr int64_t kBlocks = 2 * kAllNotes;
    Traffic_s traffic;
    std::atomic<int64_t> begun{0};
    std::thread audio([&] {
        for (int64_t block = 0; block < kBlocks; ++block) {
            begun.store(block + 1);
            layer().ProcessBlock(64);
            Tally(traffic, layer().parsed);
            layer().Forget();
        }
    });
    int64_t sent = 0;
    for (int32_t note = 0; note < kAllNotes; ++note) {
        for (const uint8_t velocity : {kFirst, uint8_t{0}}) {
            while (begun.load() <= sent) {
            }
            SendNote(note, velocity);
            ++sent;
        }
    }
    audio.join();
    layer().ProcessBlock(64);
    Tally(traffic, layer().parsed);
    CountLostOns(traffic, 1);

    ExpectEachNoteOffOnceAfterItsNoteOn(traffic, layer().GetDroppedEventCount(), HeldVoices());
}

TEST_F(InstrumentTest, NoteOffsSentWhileAnotherThreadQueuesAreNeverLostNorEarly)
{
    // The host sends each note's on and off on one thread while another keeps taking the queue's
    // lock and the audio thread plays blocks: a note-on may be lost to the busy queue,
    // but every note-off is parsed, once, and never before its note-on.
    const Traffic_s traffic = SendEveryNoteWhileTheQueueIsTaken({kFirst, 0});

    ExpectEachNoteOffOnceAfterItsNoteOn(traffic, layer().GetDroppedEventCount(), HeldVoices());
}

TEST_F(InstrumentTest, ReleasesKeptBesideABusyQueueKeepTheirPlaceBeforeLaterEvents)
{
    // As above, but each key goes down again after its note-off, and up once more: a note-off kept
    // beside the busy queue must be parsed before the note-on sent after it, not at the block's end.
    const Traffic_s traffic = SendEveryNoteWhileTheQueueIsTaken({kFirst, 0, kAgain, 0});

    EXPECT_EQ(traffic.misplaced, 0) << traffic.firstMisplaced;
    EXPECT_TRUE(NoNoteWhere(traffic.notes, [](const NoteTally_s& n) { return n.offs != 2; })) << "note-offs not parsed twice";
    EXPECT_TRUE(NoNoteWhere(traffic.notes, [](const NoteTally_s& n) { return n.ons[0] > 1 || n.ons[1] > 1; }))
        << "note-ons parsed twice";
    EXPECT_TRUE(NoNoteWhere(traffic.notes, [](const NoteTally_s& n) { return n.ons[0] == 1 && n.offsBeforeOn[0] != 0; }))
        << "first note-offs parsed before their note-on";
    EXPECT_TRUE(NoNoteWhere(traffic.notes, [](const NoteTally_s& n) { return n.ons[1] == 1 && n.offsBeforeOn[1] != 1; }))
        << "the second note-on not parsed between the two note-offs";
    EXPECT_EQ(layer().GetDroppedEventCount(), traffic.lostOns);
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
