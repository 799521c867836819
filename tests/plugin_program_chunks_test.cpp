// Programs, banks and chunks: the stored layout, round trips into a fresh instance, and outside
// data refused whole (the state stays exactly as it was and the user is told which block).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/chunk_block.h"
#include "platform/os/message_box.h"
#include "tests/support/shell_state_fixture.h"

using namespace qx::test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes GetChunk(Synth& synth, bool preset)
{
    void* data = nullptr;
    const VstInt32 size = synth.getChunk(&data, preset);
    if (size <= 0 || !data)
        return {};
    const auto* p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + size);
}

VstInt32 SetChunk(Synth& synth, Bytes bytes, bool preset)
{
    return synth.setChunk(bytes.empty() ? nullptr : bytes.data(), static_cast<VstInt32>(bytes.size()), preset);
}

// A state far from the defaults: per-layer values, MIDI channels 1-4, a solo, a global value.
void MakeKnownState(StateEngine& e)
{
    for (int32_t layer = 0; layer < 4; ++layer) {
        e.probe.SetValue(layer, 1, 100 + 1000 * layer);
        e.probe.SetValue(layer, 2, 10 * layer + 3);
        e.probe.SetValue(layer, 7 + layer, 77);
        e.synGloIns.SetValue(layer, SynGloIns_c::kChannel, layer);
    }
    e.probe.SetText(2, 3, "bright pad");
    e.synGloIns.SetValue(2, SynGloIns_c::kSolo, 1);
    e.global.SetValue(0, 2, 42);
    e.SelectEditInstrument(1);
}

struct Header {
    int32_t tag, size, order;
};

std::vector<Header> Headers(const Bytes& b)
{
    std::vector<Header> list;
    for (size_t at = 0; at + 12 <= b.size();) {
        Header h{ReadWordLE(&b[at]), ReadWordLE(&b[at + 4]), ReadWordLE(&b[at + 8])};
        list.push_back(h);
        if (h.size < 12)
            break;
        at += static_cast<size_t>(h.size);
    }
    return list;
}

void PutWord(Bytes& b, size_t at, int32_t v) { WriteWordLE(&b[at], v); }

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
    ASSERT_FALSE(bank.empty());
    // 'SYG0' lies in the data with its characters reversed.
    EXPECT_EQ((Bytes{bank[0], bank[1], bank[2], bank[3]}), (Bytes{0x30, 0x47, 0x59, 0x53}));
    const std::vector<Header> h = Headers(bank);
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
    EXPECT_EQ(total, bank.size());
    // Each program block is its 12-byte header and the layer's program chunk.
    source.SelectEditInstrument(2);
    const Bytes program = GetChunk(source, true);
    EXPECT_EQ(h[9].size, static_cast<int32_t>(program.size()) + 12);
}

TEST_F(ChunkTest, LayerProgramChunkMatchesTheStoredForm)
{
    for (int32_t i = 0; i < StateProbe_c::kParameters; ++i)
        if (i != 3)
            source.probe.SetValue(0, i, i == 0 ? 200 : i == 1 ? 440 : i);
    source.probe.SetText(0, 3, "abc");
    const Bytes program = GetChunk(source, true);
    // One block: tag 'TPRB' reversed, size, order 0, then one little-endian word per value and a
    // length-prefixed text.
    Bytes expected;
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
    ASSERT_GE(program.size(), 28u);
    // The text item: its byte length word, then the zero-padded text.
    const int32_t textBytes = ReadWordLE(&program[24]);
    word(textBytes);
    const size_t textStart = expected.size();
    expected.resize(textStart + static_cast<size_t>(textBytes), 0);
    std::memcpy(&expected[textStart], "abc", 3);
    for (int32_t i = 4; i < StateProbe_c::kParameters; ++i)
        word(i);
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
    for (size_t i = 0; i < bank.size(); ++i)
        ASSERT_EQ(again[i], bank[i]) << "byte " << i;
    for (int32_t layer = 0; layer < 4; ++layer) {
        EXPECT_EQ(target.probe.GetValue(layer, 1), 100 + 1000 * layer);
        EXPECT_EQ(target.probe.GetValue(layer, 7 + layer), 77);
        EXPECT_EQ(target.synGloIns.GetValue(layer, SynGloIns_c::kChannel), layer);
    }
    EXPECT_EQ(target.probe.GetText(2, 3), "bright pad");
    EXPECT_EQ(target.synGloIns.GetValue(2, SynGloIns_c::kSolo), 1);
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
    EXPECT_EQ(target.probe.GetValue(0, 1), 3100);
    EXPECT_EQ(target.probe.GetValue(0, 10), 77);
    EXPECT_EQ(target.probe.GetValue(1, 1), 1000);  // other layers untouched
    EXPECT_EQ(GetChunk(target, true), program);
}

TEST_F(ChunkTest, LayerProgramReplacesEveryValueOfTheLayer)
{
    MakeKnownState(source);
    source.SelectEditInstrument(0);
    const Bytes program = GetChunk(source, true);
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
    const size_t second = static_cast<size_t>(h[0].size);  // the first 'SYG1'

    struct Case {
        const char* what;
        Bytes data;
        bool preset;
    };
    std::vector<Case> cases;
    cases.push_back({"bank truncated inside a block", Bytes(bank.begin(), bank.end() - 8), false});
    cases.push_back({"bank truncated inside a header", Bytes(bank.begin(), bank.begin() + second + 6), false});
    cases.push_back({"program truncated", Bytes(program.begin(), program.end() - 4), true});
    {
        Bytes b = bank;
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
        PutWord(b, second + 8, 7);
        cases.push_back({"layer settings for a fifth layer", b, false});
    }
    {
        Bytes b = bank;
        PutWord(b, second + 8 + static_cast<size_t>(h[1].size), 0);  // the second 'SYG1' says order 0 too
        cases.push_back({"repeated block", b, false});
    }
    {
        Bytes b = program;
        b.insert(b.end(), program.begin(), program.end());
        cases.push_back({"program with a repeated block", b, true});
    }
    {
        Bytes b = bank;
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
        qx::os::TakeMessageRecords();
        EXPECT_LE(SetChunk(target, c.data, c.preset), 0) << c.what;
        EXPECT_EQ(GetChunk(target, false), before) << c.what;
        if (!c.data.empty()) {
            const auto messages = qx::os::TakeMessageRecords();
            ASSERT_FALSE(messages.empty()) << c.what;
            EXPECT_NE(messages.back().text.find("could not be loaded"), std::string::npos) << c.what;
        }
    }
}

TEST_F(ChunkTest, EngineMayAcceptAFormerModuleCodeInAProgram)
{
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
    Bytes old = {0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    WriteWordLE(&old[0], MakeFourCharCode("OLD1"));
    program.insert(program.begin(), old.begin(), old.end());
    EXPECT_GT(SetChunk(tolerant, program, true), 0);
    EXPECT_EQ(tolerant.probe.GetValue(0, 1), 100);
    EXPECT_EQ(SetChunk(target, program, true), 0);
}

TEST_F(ChunkTest, GetChunkAnswersNothingBeforeOpen)
{
    StateEngine closed{FakeHost::Callback()};
    void* data = nullptr;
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

TEST(ChunkThreads, BankAndProgramLoadsWhileTheAudioThreadRenders)
{
    FakeHost host;
    StateEngine source{FakeHost::Callback()};
    StateEngine engine{FakeHost::Callback()};
    source.open();
    engine.Start();
    MakeKnownState(source);
    const Bytes bank = GetChunk(source, false);
    const Bytes program = GetChunk(source, true);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* outs[8] = {l.data(), r.data(), l.data(), r.data(), l.data(), r.data(), l.data(), r.data()};
        while (!stop.load()) {
            VstMidiEvent on{};
            on.type = kVstMidiType;
            on.byteSize = sizeof(VstMidiEvent);
            on.midiData[0] = static_cast<char>(0x90);
            on.midiData[1] = 60;
            on.midiData[2] = 100;
            VstEvents events{};
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<VstEvent*>(&on);
            engine.processEvents(&events);
            engine.processReplacing(nullptr, outs, 256);
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 20 || blocks.load() < 40; ++i) {
        EXPECT_GT(SetChunk(engine, bank, false), 0);
        EXPECT_GT(SetChunk(engine, program, true), 0);
        engine.setParameter(kEntryCutoff + 1280 * (i % 4), 0.1f * static_cast<float>(i % 10));
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(engine.probe.GetValue(2, 1), 2100);
}
