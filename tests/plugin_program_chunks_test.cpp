// Programs, banks and chunks: the stored layout (pinned byte for byte by kept files), round trips
// into a fresh instance, controller assignments carried by a bank, and outside data refused whole
// (the state stays exactly as it was and the user is told which block).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/file_path.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "plugin/controller_assignments.h"
#include "plugin/tuning_table.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/shell_state_fixture.h"
#include "tests/support/test_support.h"

using namespace qx::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the engine's chunk into a vector, so that a later getChunk or setChunk on the same engine
// cannot disturb what a test compares. Failure, a size of zero or less, or a null pointer all come
// back as an empty vector.
Bytes GetChunk(Synth& synth, bool preset)
{
    void* data = nullptr;
    const VstInt32 size = synth.getChunk(&data, preset);
    if (size <= 0 || !data)
        return {};
    const auto* p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + size);
}

// Takes the bytes by value because setChunk is handed a mutable pointer; the caller's copy stays
// as it was for later comparison. Empty input goes in as a null pointer with size 0. Callers read
// a positive result as success, and several expect it to equal the number of bytes passed.
VstInt32 SetChunk(Synth& synth, Bytes bytes, bool preset)
{
    return synth.setChunk(bytes.empty() ? nullptr : bytes.data(), static_cast<VstInt32>(bytes.size()), preset);
}

// A state far from the defaults: per-layer values, MIDI channels 1-4, a solo, a global value.
void MakeKnownState(StateEngine& e)
{
    for (int32_t layer = 0; layer < 4; ++layer) {
        // Each layer gets its own numbers, so a value that lands in the wrong layer shows up.
        // Layer 2, for example, holds 2100 in parameter 1, 23 in parameter 2 and 77 in parameter
        // 9.
        e.probe.SetValue(layer, 1, 100 + 1000 * layer);
        e.probe.SetValue(layer, 2, 10 * layer + 3);
        e.probe.SetValue(layer, 7 + layer, 77);
        e.synGloIns.SetValue(layer, SynGloIns_c::kChannel, layer);
    }
    e.probe.SetText(2, 3, "bright pad");
    e.synGloIns.SetValue(2, SynGloIns_c::kSolo, 1);
    e.global.SetValue(0, 2, 42);
    // The selected layer is part of the bank, as the round trip checks. It also decides which
    // layer GetChunk(e, true) writes, so after this call a program chunk is layer 1's until
    // another layer is selected.
    e.SelectEditInstrument(1);
}

// The three words at the head of each bank block. The size counts these 12 bytes too, and the
// order word is the layer number for blocks that exist once per layer.
struct Header {
    int32_t tag, size, order;
};

// Lists the block headers by stepping from one to the next by the size word. A rest shorter than
// 12 bytes is not listed, so callers that care about trailing bytes must compare the total size
// themselves.
std::vector<Header> Headers(const Bytes& b)
{
    std::vector<Header> list;
    for (size_t at = 0; at + 12 <= b.size();) {
        Header h{ReadWordLE(&b[at]), ReadWordLE(&b[at + 4]), ReadWordLE(&b[at + 8])};
        list.push_back(h);
        // A size of zero would keep the walk on the same header for ever, and a negative one would
        // turn into a huge offset in the cast below. The bad header itself is still in the list.
        if (h.size < 12)
            break;
        at += static_cast<size_t>(h.size);
    }
    return list;
}

// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
void PutWord(Bytes& b, size_t at, int32_t v) { WriteWordLE(&b[at], v); }

// Two engines side by side: tests shape the state in source, take its chunk and load it into
// target. The host is declared first, so it is built before both engines and destroyed after them.
class ChunkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.open();
        target.open();
        qx::os::TakeMessageRecords();
    }
    FakeHost host;
    StateEngine source{FakeHost::Callback()};
    StateEngine target{FakeHost::Callback()};
};

} // namespace

TEST_F(ChunkTest, BankBlocksLieInTheirOrderWithReversedTagsAndSizesIncludingTheHeader)
{
    MakeKnownState(source);
    const Bytes bank = GetChunk(source, false);
    // Must stop the test here, because the next check indexes the first four bytes.
    ASSERT_FALSE(bank.empty());
    // 'SYG0' lies in the data with its characters reversed.
    EXPECT_EQ((Bytes{bank[0], bank[1], bank[2], bank[3]}), (Bytes{0x30, 0x47, 0x59, 0x53}));
    const std::vector<Header> h = Headers(bank);
    // The per-layer blocks stand together by kind, not by layer: all four 'SYG1', then all four
    // 'PROG'. The order word restarts at 0 for each tag.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {MakeFourCharCode("SYG0"), 0}, {MakeFourCharCode("SYG1"), 0}, {MakeFourCharCode("SYG1"), 1},
        {MakeFourCharCode("SYG1"), 2}, {MakeFourCharCode("SYG1"), 3}, {MakeFourCharCode("TGLB"), 0},
        {MakeFourCharCode("TUN0"), 0}, {MakeFourCharCode("PROG"), 0}, {MakeFourCharCode("PROG"), 1},
        {MakeFourCharCode("PROG"), 2}, {MakeFourCharCode("PROG"), 3}};
    ASSERT_EQ(h.size(), expected.size());
    size_t total = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h[i].tag, expected[i].first) << i;
        EXPECT_EQ(h[i].order, expected[i].second) << i;
        EXPECT_EQ(h[i].size % 4, 0) << i;
        total += static_cast<size_t>(h[i].size);
    }
    // The sizes adding up to the whole bank shows that nothing lies between the blocks or after
    // the last one.
    EXPECT_EQ(total, bank.size());
    // Each program block is its 12-byte header and the layer's program chunk.
    source.SelectEditInstrument(2);
    const Bytes program = GetChunk(source, true);
    // Index 9 is the 'PROG' block of order 2: one 'SYG0', four 'SYG1', 'TGLB' and 'TUN0' fill 0 to
    // 6, and the programs start at 7. That is the layer selected above.
    EXPECT_EQ(h[9].size, static_cast<int32_t>(program.size()) + 12);
}

TEST_F(ChunkTest, LayerProgramChunkMatchesTheStoredForm)
{
    // Parameter 3 holds the text and is set separately. The others get 200, 440 and then their own
    // index, so two values stored in swapped places would differ from the expected bytes.
    for (int32_t i = 0; i < StateProbe_c::kParameters; ++i)
        if (i != 3)
            source.probe.SetValue(0, i, i == 0 ? 200 : i == 1 ? 440 : i);
    source.probe.SetText(0, 3, "abc");
    const Bytes program = GetChunk(source, true);
    // One block: tag 'TPRB' reversed, size, order 0, then one little-endian word per value and a
    // length-prefixed text.
    Bytes expected;
    // Appends one word. The offset is taken before the resize, since afterwards size() already
    // lies past the new word.
    const auto word = [&](int32_t v) {
        const size_t at = expected.size();
        expected.resize(at + 4);
        WriteWordLE(&expected[at], v);
    };
    word(MakeFourCharCode("TPRB"));
    word(0);  // size, filled below
    word(0);
    word(200);
    word(440);
    word(2);
    const size_t textAt = expected.size();
    (void)textAt;
    // 12 bytes of header, three value words for parameters 0 to 2 and the text's length word make
    // 28, so the length word read below starts at byte 24.
    ASSERT_GE(program.size(), 28u);
    // The text item: its byte length word, then the zero-padded text.
    const int32_t textBytes = ReadWordLE(&program[24]);
    word(textBytes);
    const size_t textStart = expected.size();
    expected.resize(textStart + static_cast<size_t>(textBytes), 0);
    std::memcpy(&expected[textStart], "abc", 3);
    for (int32_t i = 4; i < StateProbe_c::kParameters; ++i)
        word(i);
    // The size word at byte 4 can only be filled in now that every item has been appended; it
    // counts the header as well.
    WriteWordLE(&expected[4], static_cast<int32_t>(expected.size()));
    EXPECT_EQ((Bytes{program[0], program[1], program[2], program[3]}), (Bytes{'B', 'R', 'P', 'T'}));
    EXPECT_EQ(program, expected);
}

TEST_F(ChunkTest, BankRoundTripRestoresEveryLayerAndGivesIdenticalBytes)
{
    MakeKnownState(source);
    const Bytes bank = GetChunk(source, false);
    ASSERT_EQ(SetChunk(target, bank, false), static_cast<VstInt32>(bank.size()));
    const Bytes again = GetChunk(target, false);
    ASSERT_EQ(again.size(), bank.size());
    // Comparing byte by byte stops at the first difference and reports its offset, where comparing
    // whole vectors would print both.
    for (size_t i = 0; i < bank.size(); ++i)
        ASSERT_EQ(again[i], bank[i]) << "byte " << i;
    for (int32_t layer = 0; layer < 4; ++layer) {
        EXPECT_EQ(target.probe.GetValue(layer, 1), 100 + 1000 * layer);
        EXPECT_EQ(target.probe.GetValue(layer, 7 + layer), 77);
        EXPECT_EQ(target.synGloIns.GetValue(layer, SynGloIns_c::kChannel), layer);
    }
    EXPECT_EQ(target.probe.GetText(2, 3), "bright pad");
    EXPECT_EQ(target.synGloIns.GetValue(2, SynGloIns_c::kSolo), 1);
    // The engine's solo count has to agree with the single solo flag that came in with the bank,
    // not just the stored flag itself.
    EXPECT_EQ(target.GetSoloCount(), 1);
    EXPECT_EQ(target.global.GetValue(0, 2), 42);
    EXPECT_EQ(target.GetEditInstrument(), 1);
}

TEST_F(ChunkTest, LayerProgramRoundTripIntoTheEditLayer)
{
    MakeKnownState(source);
    source.SelectEditInstrument(3);
    const Bytes program = GetChunk(source, true);
    target.SelectEditInstrument(0);
    ASSERT_EQ(SetChunk(target, program, true), static_cast<VstInt32>(program.size()));
    // Layer 3 of the source gave 100 + 1000 * 3 = 3100, and its 77 sits in parameter 7 + 3 = 10.
    // Both must now be in layer 0, the one selected in the target, not in layer 3.
    EXPECT_EQ(target.probe.GetValue(0, 1), 3100);
    EXPECT_EQ(target.probe.GetValue(0, 10), 77);
    EXPECT_EQ(target.probe.GetValue(1, 1), 1000);  // other layers untouched
    // Equal bytes from a different layer show that a program chunk does not record which layer it
    // came from.
    EXPECT_EQ(GetChunk(target, true), program);
}

TEST_F(ChunkTest, LayerProgramReplacesEveryValueOfTheLayer)
{
    MakeKnownState(source);
    source.SelectEditInstrument(0);
    const Bytes program = GetChunk(source, true);
    // A value the program does not hold: after the load it must be 10 * 0 + 3 = 3 again, not the
    // 99 set here.
    target.probe.SetValue(0, 2, 99);
    ASSERT_GT(SetChunk(target, program, true), 0);
    EXPECT_EQ(target.probe.GetValue(0, 2), 3);
}

TEST_F(ChunkTest, OutsideDataIsRefusedWholeAndNamed)
{
    MakeKnownState(source);
    const Bytes bank = GetChunk(source, false);
    const Bytes program = GetChunk(source, true);
    const std::vector<Header> h = Headers(bank);
    // The block sizes include their headers, so the first block's size is also the offset of the
    // second block. The cases below damage that block at this offset: tag at +0, size at +4, order
    // at +8.
    const size_t second = static_cast<size_t>(h[0].size);  // the first 'SYG1'

    // One piece of damaged data. The preset flag chooses whether it is loaded as a layer program
    // or as a bank, and the text names the case when a check fails.
    struct Case {
        const char* what;
        Bytes data;
        bool preset;
    };
    std::vector<Case> cases;
    cases.push_back({"bank truncated inside a block", Bytes(bank.begin(), bank.end() - 8), false});
    // Six bytes into the second header: its tag is complete, but only half of its size word is
    // there.
    cases.push_back({"bank truncated inside a header", Bytes(bank.begin(), bank.begin() + second + 6), false});
    cases.push_back({"program truncated", Bytes(program.begin(), program.end() - 4), true});
    {
        Bytes b = bank;
        // 2^30 is still a positive 32-bit number, so only a comparison with the bytes that remain
        // can reject it.
        PutWord(b, second + 4, 1 << 30);
        cases.push_back({"size word past the data", b, false});
    }
    {
        Bytes b = bank;
        PutWord(b, second + 4, 0);
        cases.push_back({"size word of zero", b, false});
    }
    {
        Bytes b = bank;
        // A negative size must be caught before it is used as an offset or an unsigned length,
        // where it would step backwards or become enormous.
        PutWord(b, second + 4, -12);
        cases.push_back({"negative size word", b, false});
    }
    {
        Bytes b = bank;
        PutWord(b, second, MakeFourCharCode("ZZZZ"));
        cases.push_back({"unknown tag", b, false});
    }
    {
        Bytes b = bank;
        // Layers are numbered 0 to 3, so an order word of 7 names no layer although the block is
        // otherwise intact.
        PutWord(b, second + 8, 7);
        cases.push_back({"layer settings for a fifth layer", b, false});
    }
    {
        Bytes b = bank;
        // Adding the size of the first 'SYG1' gives the start of the next one, and 8 more its
        // order word. Changing it from 1 to 0 gives layer 0 two settings blocks and layer 1 none.
        PutWord(b, second + 8 + static_cast<size_t>(h[1].size), 0);  // the second 'SYG1' says order 0 too
        cases.push_back({"repeated block", b, false});
    }
    {
        Bytes b = program;
        // Both halves are complete and would load on their own; only the repetition is wrong.
        b.insert(b.end(), program.begin(), program.end());
        cases.push_back({"program with a repeated block", b, true});
    }
    {
        Bytes b = bank;
        // Every block before the four zero bytes is intact, so a loader that applied blocks as it
        // read them would already have changed the state when it met this rest.
        b.resize(b.size() + 4, 0);
        cases.push_back({"bank with trailing bytes", b, false});
    }
    cases.push_back({"layer program passed as a bank", program, false});
    cases.push_back({"bank passed as a layer program", bank, true});
    cases.push_back({"empty data", Bytes{}, false});

    // The target starts from a state of its own; nothing may change it.
    target.probe.SetValue(1, 1, 5555);
    target.synGloIns.SetValue(0, SynGloIns_c::kChannel, 9);
    const Bytes before = GetChunk(target, false);
    for (const Case& c : cases) {
        // Drops the messages of the previous case, so that the one found below belongs to this
        // case.
        qx::os::TakeMessageRecords();
        EXPECT_LE(SetChunk(target, c.data, c.preset), 0) << c.what;
        EXPECT_EQ(GetChunk(target, false), before) << c.what;
        // Empty data must be refused like the rest, but whether it also produces a message is left
        // open here.
        if (!c.data.empty()) {
            const auto messages = qx::os::TakeMessageRecords();
            ASSERT_FALSE(messages.empty()) << c.what;
            EXPECT_NE(messages.back().text.find("could not be loaded"), std::string::npos) << c.what;
        }
    }
}

TEST_F(ChunkTest, EngineMayAcceptAFormerModuleCodeInAProgram)
{
    // The engine asks this hook about a tag it does not know. Returning true lets the load go on
    // past that block, and any other unknown tag is still refused.
    class Tolerant : public StateEngine {
    public:
        using StateEngine::StateEngine;
        bool AcceptUnknownChunkTag(int32_t tag, int32_t) override { return tag == MakeFourCharCode("OLD1"); }
    };
    Tolerant tolerant{FakeHost::Callback()};
    tolerant.open();
    MakeKnownState(source);
    source.SelectEditInstrument(0);
    Bytes program = GetChunk(source, true);
    // A whole block of 16 bytes: room for the tag, written on the next line, then size 16, order 0
    // and four bytes of content.
    Bytes old = {0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    WriteWordLE(&old[0], MakeFourCharCode("OLD1"));
    // The former block goes in front, so the loader has to step over exactly 16 bytes to find the
    // real program behind it.
    program.insert(program.begin(), old.begin(), old.end());
    EXPECT_GT(SetChunk(tolerant, program, true), 0);
    EXPECT_EQ(tolerant.probe.GetValue(0, 1), 100);
    // The same bytes are refused by an engine that does not override the hook, so it was the
    // override that let them in.
    EXPECT_EQ(SetChunk(target, program, true), 0);
}

TEST_F(ChunkTest, GetChunkAnswersNothingBeforeOpen)
{
    StateEngine closed{FakeHost::Callback()};
    void* data = nullptr;
    // Calls the engine directly, because the GetChunk helper turns a zero and a negative size into
    // the same empty result.
    EXPECT_EQ(closed.getChunk(&data, false), 0);
}

TEST_F(ChunkTest, BankLoadsDoNotLetThePerLayerHookOverwriteLoadedChannels)
{
    // An engine whose per-layer hook forces "all channels" on fresh layer programs.
    class Forcing : public StateEngine {
    public:
        using StateEngine::StateEngine;
        void OnInstrumentProgramLoaded(int32_t layer) override
        {
            // During a bank load the channels come from the bank's own layer settings. Without
            // this check the hook could put 16 over them, and the loop below would find 16 in
            // place of 0 to 3.
            if (!IsLoadingBank())
                synGloIns.SetValue(layer, SynGloIns_c::kChannel, 16);
        }
    };
    Forcing forcing{FakeHost::Callback()};
    forcing.open();
    MakeKnownState(source);
    const Bytes bank = GetChunk(source, false);
    ASSERT_GT(SetChunk(forcing, bank, false), 0);
    for (int32_t layer = 0; layer < 4; ++layer)
        EXPECT_EQ(forcing.synGloIns.GetValue(layer, SynGloIns_c::kChannel), layer);
    EXPECT_EQ(forcing.synGloIns.GetValue(2, SynGloIns_c::kSolo), 1);
}

namespace {

// An audio thread that renders blocks of 256 frames, each after the MIDI message `message` gives
// for its block number, until it is stopped; the constructor returns once a block was rendered.
class RenderLoop {
public:
    using Message_f = std::function<std::array<uint8_t, 3>(int32_t block)>;
    RenderLoop(Synth& engine, Message_f message)
        : thread([this, &engine, message] {
              std::vector<float> l(256), r(256);
              // Eight output pointers share two buffers. The channels overwrite each other, which
              // does not matter because the rendered sound is never examined.
              float* outs[8] = {l.data(), r.data(), l.data(), r.data(), l.data(), r.data(), l.data(), r.data()};
              for (int32_t block = 0; !stop.load(); ++block) {
                  const std::array<uint8_t, 3> bytes = message(block);
                  VstMidiEvent event{};
                  event.type = kVstMidiType;
                  event.byteSize = sizeof(VstMidiEvent);
                  for (size_t i = 0; i < 3; ++i)
                      event.midiData[i] = static_cast<char>(bytes[i]);
                  VstEvents events{};
                  events.numEvents = 1;
                  // VstEvents stores pointers to the general event type, and the receiver tells a
                  // MIDI event by its type field. The event lives on this stack frame, so it stays
                  // valid through processEvents and the render.
                  events.events[0] = reinterpret_cast<VstEvent*>(&event);
                  engine.processEvents(&events);
                  engine.processReplacing(nullptr, outs, 256);
                  blocks.fetch_add(1);
              }
          })
    {
        // Waits until rendering has really begun, so that the loads a test makes next run against
        // a live audio thread and not before it.
        while (blocks.load() == 0)
            std::this_thread::yield();
    }
    ~RenderLoop() { Stop(); }
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing further. A test calls it before reading the engine's final
    // state.
    void Stop()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }
    int32_t Blocks() const { return blocks.load(); }

private:
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};
    // Must stay the last member. Members are initialised in declaration order and the thread
    // starts running at once, so stop and blocks have to exist before it.
    std::thread thread;
};

} // namespace

TEST(ChunkThreads, BankAndProgramLoadsWhileTheAudioThreadRenders)
{
    FakeHost host;
    StateEngine source{FakeHost::Callback()};
    StateEngine engine{FakeHost::Callback()};
    source.open();
    engine.Start();
    MakeKnownState(source);
    const Bytes bank = GetChunk(source, false);
    // MakeKnownState selected layer 1, so this is layer 1's program. Each bank load selects layer
    // 1 in the engine as well, and the program then goes into that same layer.
    const Bytes program = GetChunk(source, true);
    RenderLoop audio(engine, [](int32_t) { return std::array<uint8_t, 3>{0x90, 60, 100}; });
    // Runs at least 20 rounds and goes on until 40 blocks were rendered, so a slow audio thread
    // still overlaps with many loads.
    for (int i = 0; i < 20 || audio.Blocks() < 40; ++i) {
        EXPECT_GT(SetChunk(engine, bank, false), 0);
        EXPECT_GT(SetChunk(engine, program, true), 0);
        // Adds single parameter changes between the loads. Round 13, for example, writes 0.3 to
        // the entry 1280 after kEntryCutoff.
        engine.setParameter(kEntryCutoff + 1280 * (i % 4), 0.1f * static_cast<float>(i % 10));
    }
    audio.Stop();
    EXPECT_GT(audio.Blocks(), 0);
    // 100 + 1000 * 2 from the bank: the programs went into layer 1, so layer 2 still shows what
    // the bank gave it.
    EXPECT_EQ(engine.probe.GetValue(2, 1), 2100);
}

// ---- The stored layout, byte for byte ---------------------------------------------------------------
// Kept files in tests/data pin the layout: tags with their characters reversed, sizes that include
// the 12-byte header, order words, little-endian words, and the preset file's big-endian header
// around the little-endian program chunk. A change of layout fails here until the files are
// deliberately rewritten (QX_REWRITE_TEST_DATA=1) and reviewed.

namespace {

// The known state with a tuning of exactly representable frequencies: the stored floats are then
// the same bytes on every build, whatever maths library computed the equal-tempered table.
void MakeExactState(StateEngine& e)
{
    MakeKnownState(e);
    Parameter_c* table = e.GetTuning().GetParaSet()->GetParameter(0, NoteFreqTable_c::kFrequencies);
    // Every result is a multiple of 0.25 and at most 4104, which a float holds exactly. Entry 1 is
    // 8.25 and entry 2 is 9.
    for (int32_t n = 0; n < NoteFreqTable_c::kEntries; ++n)
        table->SetArrayValue(n, 8.0f + 0.25f * static_cast<float>(n * n));
}

// Checks that one layer holds what MakeKnownState gave layer `from`. The two differ when a program
// was loaded into another layer than it was taken from.
void ExpectExactState(StateEngine& e, int32_t layer, int32_t from)
{
    EXPECT_EQ(e.probe.GetValue(layer, 1), 100 + 1000 * from);
    EXPECT_EQ(e.probe.GetValue(layer, 2), 10 * from + 3);
    EXPECT_EQ(e.probe.GetValue(layer, 7 + from), 77);
    // Only layer 2 was given a text of its own; the other layers still carry the one they start
    // with.
    EXPECT_EQ(e.probe.GetText(layer, 3), from == 2 ? "bright pad" : "init");
}

} // namespace

TEST_F(ChunkTest, BankAndProgramChunksKeepTheirKeptBytesAndTheKeptBytesLoad)
{
    MakeExactState(source);
    const Bytes bank = GetChunk(source, false);
    EXPECT_TRUE(SameAsKeptFile(bank, "state_bank.chunk"));
    source.SelectEditInstrument(2);
    EXPECT_TRUE(SameAsKeptFile(GetChunk(source, true), "state_layer2.chunk"));

    // What was kept loads, whatever the writer does today.
    const Bytes keptBank = ReadKeptFile("state_bank.chunk");
    ASSERT_EQ(SetChunk(target, keptBank, false), static_cast<VstInt32>(keptBank.size()));
    for (int32_t layer = 0; layer < 4; ++layer)
        ExpectExactState(target, layer, layer);
    EXPECT_EQ(target.GetEditInstrument(), 1);
    EXPECT_EQ(target.global.GetValue(0, 2), 42);
    // The last entry, with n = 128, is 8 + 0.25 * 16384 = 4104, so the tuning table was loaded to
    // its end.
    EXPECT_EQ(target.GetTuning().GetEntry(NoteFreqTable_c::kEntries - 1), 8.0f + 0.25f * 128.0f * 128.0f);
    const Bytes keptLayer = ReadKeptFile("state_layer2.chunk");
    // The bank has just selected layer 1, so layer 0 must be selected for the program to land
    // where the next check looks.
    target.SelectEditInstrument(0);
    ASSERT_EQ(SetChunk(target, keptLayer, true), static_cast<VstInt32>(keptLayer.size()));
    ExpectExactState(target, 0, 2);
}

TEST_F(ChunkTest, APresetFileKeepsItsKeptBytesAndTheKeptFileLoads)
{
    MakeExactState(source);
    const std::string path = MakeTempDir("kept_fxp") + "/layer2.fxp";
    ASSERT_TRUE(source.WriteFxpFile(2, FilePath_c(path)));
    Bytes file;
    ASSERT_TRUE(qx::os::ReadFileBytes(path, file, 1u << 20));
    EXPECT_TRUE(SameAsKeptFile(file, "state_layer2.fxp"));

    target.SelectEditInstrument(0);
    // Reads the kept file, not the one written above, so the reader is tested on the pinned bytes
    // even if the writer has changed.
    EXPECT_GT(target.ReadFxpFile(0, FilePath_c(TestDataFile("state_layer2.fxp"))), 0);
    ExpectExactState(target, 0, 2);
}

// ---- Controller assignments in a bank ---------------------------------------------------------------

namespace {

// Reading assignments from a bank saves them to the registry, which is the test's own here.
class ChunkControllersTest : public ChunkTest {
protected:
    void SetUp() override
    {
        // The names are set and old entries forgotten before ChunkTest::SetUp opens the engines,
        // so nothing left by an earlier run is there when they start. Each engine has its own
        // name, so saving one set cannot replace the other.
        source.GetControllerAssignments().SetRegistryName(registry.Name("Source"));
        target.GetControllerAssignments().SetRegistryName(registry.Name());
        registry.Forget(source.GetControllerAssignments().GetValueName());
        registry.Forget(target.GetControllerAssignments().GetValueName());
        ChunkTest::SetUp();
    }
    // The source's assignments as an 'ECS1' block with the given order word.
    Bytes ControllerBlock(int32_t order)
    {
        const ParaSet_c* set = source.GetControllerAssignments().GetParaSet();
        // The set writes a complete block, size word included. Only the tag and the order word are
        // then replaced, to give it the form it has inside a bank.
        Bytes b(static_cast<size_t>(set->GetBlockSize(0)));
        EXPECT_EQ(set->WriteBlock(b.data(), 0), static_cast<int32_t>(b.size()));
        PutWord(b, 0, MakeFourCharCode("ECS1"));
        PutWord(b, 8, order);
        return b;
    }
    RegistrySandbox registry{"ChunkEcs"};
};

Bytes Joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(ChunkControllersTest, ABanksAssignmentsAreRestoredDriveTheirParametersAndOutliveAResume)
{
    ECS2_c& from = source.GetControllerAssignments();
    from.WriteAssignment(0, {.controller = 20, .parameter = kEntryMixLayer2, .instrument = 2, .mode = ECS2_c::kNormal});
    from.WriteAssignment(1, {.controller = 21,
                             .parameter = kEntryCutoff,
                             .minController = 10,
                             .instrument = 1,
                             .channel = 3,
                             .mode = ECS2_c::kNormal,
                             .group = 2});
    // Learning is a passing state: it goes into the block here, but the loaded set must come up
    // switched off, as checked after the load.
    from.SetValue(0, ECS2_c::kMode, ECS2_c::kModeLearn);  // stored while learning
    MakeKnownState(source);
    const Bytes plain = GetChunk(source, false);
    for (const Header& h : Headers(plain))
        EXPECT_NE(h.tag, MakeFourCharCode("ECS1"));  // the writer leaves them to the registry
    // A block of 16 bytes that the bank writer does not produce. The load must get past it and
    // still report the whole size.
    Bytes midi(16, 0);
    PutWord(midi, 0, MakeFourCharCode("MID1"));
    PutWord(midi, 4, 16);
    const Bytes bank = Joined(Joined(plain, ControllerBlock(0)), midi);

    // The target's own assignments, three of them and saved, give way to the bank's two.
    ECS2_c& to = target.GetControllerAssignments();
    for (int32_t k = 0; k < 3; ++k)
        to.WriteAssignment(k, {.controller = 50 + k, .parameter = kEntryGlobalMix, .instrument = 0, .mode = ECS2_c::kNormal});
    // Puts the three assignments in the registry, so the resume at the end would bring them back
    // if the bank load had not saved its own two over them.
    to.SaveToRegistry();
    ASSERT_EQ(SetChunk(target, bank, false), static_cast<VstInt32>(bank.size()));
    // Two, not three: the bank's set replaces the old one as a whole, so the third assignment does
    // not survive.
    EXPECT_EQ(to.GetActiveCount(), 2);
    EcsAssignment_s b;
    ASSERT_TRUE(to.ReadAssignment(1, b));
    EXPECT_EQ(b.controller, 21);
    EXPECT_EQ(b.channel, 3);
    EXPECT_EQ(b.instrument, 1);
    EXPECT_EQ(b.minController, 10);
    EXPECT_EQ(b.group, 2);
    EXPECT_FALSE(to.IsLearning());
    EXPECT_EQ(to.GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);

    // The table the render looks up follows at once.
    const uint8_t move[3] = {0xB0, 20, 127};
    target.OnMidiController(move);
    EXPECT_EQ(target.probe.GetValue(2, 2), 100);
    // Controller 50 belonged to the assignments that were replaced. Were it still connected, the 0
    // would move the global value away from the bank's 42.
    const uint8_t old[3] = {0xB0, 50, 0};
    target.OnMidiController(old);
    EXPECT_EQ(target.global.GetValue(0, 2), 42);

    // The assignments do not come back in the bank, and a resume reloads the same ones.
    const Bytes again = GetChunk(target, false);
    EXPECT_EQ(Headers(again).size(), Headers(plain).size());
    target.resume();
    EXPECT_EQ(to.GetActiveCount(), 2);
    ASSERT_TRUE(to.ReadAssignment(0, b));
    EXPECT_EQ(b.controller, 20);
}

TEST_F(ChunkControllersTest, AssignmentBlocksOutOfPlaceRefuseTheWholeBank)
{
    source.GetControllerAssignments().WriteAssignment(
        0, {.controller = 20, .parameter = kEntryMixLayer2, .instrument = 2, .mode = ECS2_c::kNormal});
    const Bytes plain = GetChunk(source, false);
    const struct {
        const char* what;
        Bytes bank;
    } cases[] = {
        {"a second set that does not exist", Joined(plain, ControllerBlock(1))},
        {"the set twice", Joined(Joined(plain, ControllerBlock(0)), ControllerBlock(0))},
    };
    ECS2_c& to = target.GetControllerAssignments();
    to.WriteAssignment(0, {.controller = 50, .parameter = kEntryGlobalMix, .instrument = 0, .mode = ECS2_c::kNormal});
    target.probe.SetValue(1, 1, 5555);
    const Bytes before = GetChunk(target, false);
    for (const auto& c : cases) {
        qx::os::TakeMessageRecords();
        EXPECT_LE(SetChunk(target, c.bank, false), 0) << c.what;
        EXPECT_EQ(GetChunk(target, false), before) << c.what;
        // The byte comparison above cannot see the assignments, because the bank writer leaves
        // them out. They need checks of their own.
        EXPECT_EQ(to.GetActiveCount(), 1) << c.what;
        EXPECT_EQ(to.CopyAssignment(0).controller, 50) << c.what;
        const auto messages = qx::os::TakeMessageRecords();
        ASSERT_FALSE(messages.empty()) << c.what;
        EXPECT_NE(messages.back().text.find("ECS1"), std::string::npos) << c.what;
    }
}

TEST_F(ChunkControllersTest, AssignmentsLoadWhileTheRenderLooksThemUp)
{
    source.GetControllerAssignments().WriteAssignment(
        0, {.controller = 20, .parameter = kEntryMixLayer2, .instrument = 2, .mode = ECS2_c::kNormal});
    const Bytes bank = Joined(GetChunk(source, false), ControllerBlock(0));
    target.resume();
    RenderLoop audio(target, [](int32_t block) {
        // A MIDI data byte has seven bits. The mask makes the value run from 0 to 127 and start
        // again at block 128.
        return std::array<uint8_t, 3>{0xB0, 20, static_cast<uint8_t>(block & 127)};
    });
    for (int i = 0; i < 20 || audio.Blocks() < 40; ++i)
        EXPECT_EQ(SetChunk(target, bank, false), static_cast<VstInt32>(bank.size()));
    audio.Stop();
    EXPECT_EQ(target.GetControllerAssignments().GetActiveCount(), 1);
    // The render thread left the value wherever its last message put it. With the thread stopped,
    // one more message at full value gives a known result and shows that the last loaded
    // assignment works.
    const uint8_t move[3] = {0xB0, 20, 127};
    target.OnMidiController(move);
    EXPECT_EQ(target.probe.GetValue(2, 2), 100);
}
