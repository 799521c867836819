// The command queues: push modes, the full-queue rule, cancelling, and producers on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "framework/command_queue.h"

namespace {

// Codes the queue carries without giving them a meaning.
constexpr char kPlainA = 'A';
constexpr char kPlainB = 'B';
constexpr char kPlainC = 'C';
constexpr char kPlainZ = 'Z';

Command_s Cmd(char code, int16_t a = 0, int16_t b = 0)
{
    Command_s c;
    c.code = code;
    c.a = a;
    c.b = b;
    return c;
}

bool Push(CmdBuffer_c& q, Command_s c, int32_t mode)
{
    return q.Push(&c, mode);
}

std::vector<Command_s> Drain(CmdBuffer_c& q)
{
    std::vector<Command_s> out;
    Command_s c;
    while (q.Pop(&c)) out.push_back(c);
    return out;
}

std::vector<int> ArgsA(const std::vector<Command_s>& records)
{
    std::vector<int> out;
    for (const Command_s& c : records) out.push_back(c.a);
    return out;
}

// Pops until every producer has finished and the ring is empty, handing each record to `take`; a
// consumer that finds the ring empty yields only now and then, so that it keeps up with them.
template <typename Take>
void PopWhileProducing(CmdBuffer_c& queue, const std::atomic<int>& finished, int producers, Take&& take)
{
    for (unsigned empty = 0;;) {
        const bool producersDone = finished.load() == producers;
        Command_s c;
        if (queue.Pop(&c)) {
            take(c);
            continue;
        }
        if (producersDone)
            return;
        if (++empty % 256 == 0)
            std::this_thread::yield();
    }
}

class FwCommandQueue : public ::testing::Test {
protected:
    CmdBuffer_c queue{640};
};

} // namespace

TEST(FwCommand, EqualityRules)
{
    Command_s x = Cmd(kCmdMidiZoned, 1, 2);
    Command_s y = x;
    EXPECT_TRUE(x.Equals(y));
    y.midi[3] = 1;  // one MIDI byte differs
    EXPECT_FALSE(x.Equals(y));
    y = x;
    int target = 0;
    y.data = &target;  // pointers compare by address
    EXPECT_FALSE(x.Equals(y));

    EXPECT_TRUE(Cmd(kCmdHostProgram, 1, 2).Equals(Cmd(kCmdHostProgram, 5, 9)));  // any two 'I' records are equal
    EXPECT_FALSE(Cmd(kCmdHostProgram).Equals(Cmd(kCmdSelectProgram)));

    Command_s z;
    z.CopyFrom(x);
    EXPECT_TRUE(z.Equals(x));
    z.Clear();
    EXPECT_EQ(z.code, 0);
    EXPECT_EQ(z.data, nullptr);
}

TEST_F(FwCommandQueue, HoldsOneRecordLessThanItsCapacity)
{
    for (int i = 0; i < 639; ++i) ASSERT_TRUE(Push(queue, Cmd(kPlainA, static_cast<int16_t>(i)), kPushAppend)) << i;
    EXPECT_FALSE(Push(queue, Cmd(kPlainB), kPushAppend));  // dropped
    EXPECT_EQ(queue.GetPendingCount(), 639);
    const std::vector<Command_s> all = Drain(queue);
    ASSERT_EQ(all.size(), 639u);
    for (int i = 0; i < 639; ++i) EXPECT_EQ(all[static_cast<size_t>(i)].a, i);

    // The ring wraps: a second full round works the same.
    for (int i = 0; i < 639; ++i) ASSERT_TRUE(Push(queue, Cmd(kPlainC, static_cast<int16_t>(i)), kPushAppend));
    EXPECT_FALSE(Push(queue, Cmd(kPlainC), kPushAppend));
    EXPECT_EQ(Drain(queue).size(), 639u);
}

TEST_F(FwCommandQueue, RefusesBadRecordsAndModes)
{
    Command_s out = Cmd(kPlainZ, 42);
    EXPECT_FALSE(queue.Pop(&out));
    EXPECT_EQ(out.code, kPlainZ);  // untouched
    EXPECT_EQ(out.a, 42);
    EXPECT_FALSE(queue.Pop(nullptr));

    EXPECT_FALSE(queue.Push(nullptr, kPushAppend));
    EXPECT_FALSE(Push(queue, Cmd(0), kPushAppend));
    EXPECT_FALSE(Push(queue, Cmd(kPlainA), 3));
    EXPECT_FALSE(Push(queue, Cmd(kPlainA), -1));
    EXPECT_EQ(queue.GetPendingCount(), 0);

    CmdBuffer_c none(0);  // no storage
    EXPECT_FALSE(Push(none, Cmd(kPlainA), kPushAppend));
    EXPECT_FALSE(none.Pop(&out));
}

TEST_F(FwCommandQueue, SkipModeQueuesNothingWhenAnEqualRecordIsPending)
{
    ASSERT_TRUE(Push(queue, Cmd(kCmdParameterReaction, 1), kPushAppend));
    EXPECT_TRUE(Push(queue, Cmd(kCmdParameterReaction, 1), kPushIfNotPending));  // the only record, next to pop
    EXPECT_EQ(queue.GetPendingCount(), 1);
    EXPECT_TRUE(Push(queue, Cmd(kCmdParameterReaction, 2), kPushIfNotPending));
    EXPECT_EQ(ArgsA(Drain(queue)), (std::vector<int>{1, 2}));
    EXPECT_TRUE(Push(queue, Cmd(kCmdParameterReaction, 1), kPushIfNotPending));  // popped records are not pending
    EXPECT_EQ(queue.GetPendingCount(), 1);
}

TEST_F(FwCommandQueue, ReplaceModeRemovesEveryEqualRecordAndAppendsLast)
{
    const int16_t as[] = {1, 7, 2, 7, 3};
    for (int16_t a : as) ASSERT_TRUE(Push(queue, Cmd(kCmdMidiProgramChange, a), kPushAppend));
    Command_s replacement = Cmd(kCmdMidiProgramChange, 7);
    replacement.b = 0;
    ASSERT_TRUE(Push(queue, replacement, kPushReplace));
    EXPECT_EQ(queue.GetPendingCount(), 4);
    EXPECT_EQ(ArgsA(Drain(queue)), (std::vector<int>{1, 2, 3, 7}));
}

TEST_F(FwCommandQueue, ReplaceOnAFullQueueKeepsWhatItHolds)
{
    for (int i = 0; i < 639; ++i) ASSERT_TRUE(Push(queue, Cmd(kPlainA, static_cast<int16_t>(i)), kPushAppend));
    EXPECT_FALSE(Push(queue, Cmd(kCmdMidiBankSelect, 1), kPushReplace));  // no equal record: refused
    EXPECT_FALSE(Push(queue, Cmd(kPlainA, 5), kPushReplace));  // full: the pending equal record stays
    const std::vector<Command_s> all = Drain(queue);
    ASSERT_EQ(all.size(), 639u);
    EXPECT_EQ(all[5].a, 5);
}

TEST_F(FwCommandQueue, RemovedSlotsAreReusedAfterTheConsumerPasses)
{
    // Many replacements of one meter value between drains never fill the queue.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 1000; ++i) {
            Command_s meter = Cmd(28, 1, 2);
            ASSERT_TRUE(Push(queue, meter, kPushReplace));
            Command_s popped;
            if (i % 100 == 99) {
                ASSERT_TRUE(queue.Pop(&popped));
                EXPECT_EQ(popped.code, 28);
            }
        }
        EXPECT_LE(Drain(queue).size(), 1u);
    }
}

TEST_F(FwCommandQueue, CancelledRecordsStayInPlaceWithCodeZero)
{
    ASSERT_TRUE(Push(queue, Cmd(kCmdMidiZoned, 1), kPushAppend));
    ASSERT_TRUE(Push(queue, Cmd(kCmdReleaseNotes, 2), kPushAppend));
    ASSERT_TRUE(Push(queue, Cmd(kCmdMidiZoned, 3), kPushAppend));
    ASSERT_TRUE(Push(queue, Cmd(kCmdMidiZoned, 4), kPushAppend));
    queue.CancelMidiCommands();
    const std::vector<Command_s> all = Drain(queue);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].code, 0);
    EXPECT_EQ(all[0].a, 1);
    EXPECT_EQ(all[1].code, kCmdReleaseNotes);
    EXPECT_EQ(all[2].code, 0);
    EXPECT_EQ(all[3].code, 0);
    queue.CancelType(kCmdReleaseNotes);  // nothing pending: nothing happens
    EXPECT_EQ(queue.GetPendingCount(), 0);
}

// One producer on each side (audio and user interface) while the consumer drains: every record
// arrives whole, exactly once, and each producer's records keep their order.
TEST_F(FwCommandQueue, TwoProducersAndOneConsumer)
{
    constexpr int kPerProducer = 20000;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    auto producer = [&](char code, bool mixModes) {
        started.fetch_add(1);
        while (started.load() < 3) {
        }
        for (int i = 0; i < kPerProducer;) {
            Command_s c = Cmd(code, static_cast<int16_t>(i & 0x7FFF), static_cast<int16_t>(i >> 15));
            c.midi[0] = static_cast<uint8_t>(i);
            c.midi[1] = static_cast<uint8_t>(i >> 8);
            c.data = reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 16 + 8);
            // Unique records: skip mode behaves like append, but walks the queue on every push.
            const int32_t mode = mixModes && (i % 3 == 0) ? kPushIfNotPending : kPushAppend;
            if (queue.Push(&c, mode)) ++i;
            else std::this_thread::yield();  // full: the consumer catches up
        }
        finished.fetch_add(1);
    };
    std::thread audio(producer, 'a', false);
    std::thread ui(producer, 'u', true);

    // Popped until both producers are done and the queue is empty: a record torn, out of order or
    // lost fails the test rather than leave a producer at a full queue, or this loop waiting for a
    // record that never comes.
    int next[2] = {0, 0};
    bool ok = true;
    started.fetch_add(1);
    for (;;) {
        const bool producersDone = finished.load() == 2;
        Command_s c;
        if (!queue.Pop(&c)) {
            if (producersDone)
                break;
            std::this_thread::yield();
            continue;
        }
        if (!ok)
            continue;
        const int side = c.code == 'a' ? 0 : 1;
        const int i = (c.a & 0x7FFF) | (c.b << 15);
        ok = (c.code == 'a' || c.code == 'u') && i == next[side] &&
             c.midi[0] == static_cast<uint8_t>(i) && c.midi[1] == static_cast<uint8_t>(i >> 8) &&
             c.data == reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 16 + 8);
        if (ok)
            ++next[side];
    }
    audio.join();
    ui.join();
    EXPECT_TRUE(ok) << "record out of order or torn";
    EXPECT_EQ(next[0], kPerProducer);
    EXPECT_EQ(next[1], kPerProducer);
    Command_s extra;
    EXPECT_FALSE(queue.Pop(&extra));
}

// Replacement and cancelling walk the pending records while the other side pops.
TEST_F(FwCommandQueue, WalksWhileTheConsumerPops)
{
    constexpr int kRounds = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kRounds; ++i) {
            Push(queue, Cmd(kCmdMidiZoned, static_cast<int16_t>(i & 7)), kPushAppend);
            Push(queue, Cmd(28, 1, static_cast<int16_t>(i & 0x7FFF)), kPushAppend);
            Push(queue, Cmd(28, 1, static_cast<int16_t>(i & 0x7FFF)), kPushReplace);
            if (i % 64 == 0) queue.CancelMidiCommands();
        }
        done.store(true);
    });
    int meters = 0;
    int lastB = -1;
    bool ok = true;
    for (;;) {
        const bool finished = done.load();
        Command_s c;
        while (queue.Pop(&c)) {
            ok = ok && (c.code == 0 || c.code == kCmdMidiZoned || c.code == kCmdLevelMeter);
            if (c.code == kCmdMidiZoned) ok = ok && c.a >= 0 && c.a < 8;
            if (c.code == kCmdLevelMeter) {
                ok = ok && c.a == 1 && c.b >= lastB;  // producer order kept
                lastB = c.b;
                ++meters;
            }
        }
        if (finished) break;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ok);
    EXPECT_GT(meters, 0);
    EXPECT_LE(meters, 2 * kRounds);
}

// A consumer that keeps up meets each record as its producer publishes it, in a slot that last held
// a record from the ring's previous lap: it must get the new record whole, never the old one or a
// mix. Each producer gives the consumer a moment to bring its pending records down to two before
// it pushes, so the consumer mostly waits at the front; a busy machine only makes them run ahead.
TEST_F(FwCommandQueue, ConsumerAtTheFrontGetsEachRecordWhole)
{
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 50000;
    constexpr int kAhead = 2;
    constexpr int kCatchUpSpins = 4096;
    constexpr int kMaxRefusals = 1 << 20;  // a producer that can never push again gives up and fails the test
    auto make = [](int side, int i) {
        Command_s c = Cmd(static_cast<char>('a' + side), static_cast<int16_t>(i & 0x7FFF),
                          static_cast<int16_t>(i >> 15));
        c.c = static_cast<int16_t>(~i);
        c.data = reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 16 + 8);
        c.text = reinterpret_cast<void*>(~static_cast<uintptr_t>(i));
        c.midi[0] = static_cast<uint8_t>(i);
        c.midi[1] = static_cast<uint8_t>(i >> 8);
        c.midi[2] = static_cast<uint8_t>(i >> 16);
        c.midi[3] = static_cast<uint8_t>(side + 1);
        return c;
    };
    std::atomic<int> popped[kProducers] = {};
    std::atomic<int> finished{0};
    std::atomic<bool> bad{false};
    std::atomic<bool> stuck{false};
    std::vector<std::jthread> producers;
    for (int side = 0; side < kProducers; ++side)
        producers.emplace_back([&, side] {
            for (int i = 0, refusals = 0; i < kPerProducer && !bad.load();) {
                for (int spin = 0; spin < kCatchUpSpins && i - popped[side].load() >= kAhead; ++spin) {
                }
                const Command_s c = make(side, i);
                if (queue.Push(&c, kPushAppend)) {
                    ++i;
                    refusals = 0;
                    continue;
                }
                if (++refusals == kMaxRefusals) {
                    stuck.store(true);
                    break;
                }
                std::this_thread::yield();
            }
            finished.fetch_add(1);
        });

    int next[kProducers] = {};
    PopWhileProducing(queue, finished, kProducers, [&](const Command_s& c) {
        if (bad.load())
            return;
        const int side = c.code - 'a';
        if (side < 0 || side >= kProducers || !c.Equals(make(side, next[side]))) {
            bad.store(true);
            ADD_FAILURE() << "record stale, torn or out of order: code " << static_cast<int>(c.code) << " a " << c.a
                          << " c " << c.c << ", midi " << static_cast<int>(c.midi[0]);
            return;
        }
        popped[side].store(++next[side]);
    });
    producers.clear();
    EXPECT_FALSE(stuck.load()) << "a producer could push no more";
    if (!bad.load()) {
        for (int side = 0; side < kProducers; ++side) EXPECT_EQ(next[side], kPerProducer) << side;
    }
}

// A push is refused only when the ring is full. Producers that keep few records pending race for the
// write index in rounds while the consumer pops each record at once. Each producer waits a moment for
// the others to finish the last round, so while one is held up inside its push (by an interrupt, say)
// the others push theirs, the consumer empties the ring, and the ring rests so until that push goes
// on. A machine too busy to run the producers together, which leaves them waiting in vain round
// after round, ends the test early.
TEST_F(FwCommandQueue, NearlyEmptyRingRefusesNoPush)
{
    constexpr int kProducers = 3;
    constexpr int kRounds = 300000;
    constexpr int kAhead = 4;  // records a producer may have pushed and not yet seen popped
    constexpr int kRoundSpins = 1 << 13;  // outlasts an interrupt, not a producer the machine put aside
    constexpr int kMaxLateRounds = 4096;
    constexpr int kMaxWaitYields = 1 << 20;  // a consumer that never catches up fails the test instead
    std::atomic<int> pushesDone{0};  // refused ones too
    std::atomic<int> lateRounds{0};
    std::atomic<int> popped[kProducers] = {};
    std::atomic<int> finished{0};
    std::atomic<int> refused{0};
    std::atomic<int> pendingAfterRefusal{-1};
    std::atomic<bool> stuck{false};
    std::vector<std::jthread> producers;
    for (int side = 0; side < kProducers; ++side)
        producers.emplace_back([&, side] {
            for (int i = 0, queued = 0; i < kRounds && lateRounds.load() < kMaxLateRounds; ++i) {
                for (int spins = 0, yields = 0; queued - popped[side].load() >= kAhead;) {
                    if (++spins % 64 != 0)
                        continue;
                    if (++yields == kMaxWaitYields) {
                        stuck.store(true);
                        break;
                    }
                    std::this_thread::yield();
                }
                if (stuck.load())
                    break;
                int spins = 0;
                while (pushesDone.load() < i * kProducers && ++spins < kRoundSpins) {
                }
                if (spins == kRoundSpins)
                    lateRounds.fetch_add(1);
                const Command_s c = Cmd(kPlainA, static_cast<int16_t>(side));
                if (queue.Push(&c, kPushAppend))
                    ++queued;
                else if (refused.fetch_add(1) == 0)
                    pendingAfterRefusal.store(queue.GetPendingCount());
                pushesDone.fetch_add(1);
            }
            finished.fetch_add(1);
        });

    int got[kProducers] = {};
    PopWhileProducing(queue, finished, kProducers, [&](const Command_s& c) {
        if (c.a >= 0 && c.a < kProducers)
            popped[c.a].store(++got[c.a]);
    });
    producers.clear();
    EXPECT_FALSE(stuck.load()) << "a producer waited in vain for the consumer";
    EXPECT_EQ(refused.load(), 0) << "pushes refused with at most " << kProducers * kAhead << " of "
                                 << queue.GetCapacity() - 1 << " records pending (" << pendingAfterRefusal.load()
                                 << " pending after the first)";
}
