// Parameter sets: set copies and resets, per-value access, and the stored block (layout, round
// trips, partial reads, lists stored by entry text, refusals of bad blocks).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/parameter_set.h"

namespace {

// Builds rows of parameters, changes them through per-set accessors, and checks what serialized
// blocks contain and what reading them does to a set. A row is defined once in set 0 and copied to
// the other sets before those are used. Blocks come either from Write, which serializes a set, or
// from BlockBuilder, which lays out words by hand for damaged or foreign input. A plain block is a
// run of little-endian 32-bit words: tag, size in bytes, order, then the items in parameter order
// from byte 12. Snapshot flattens a set into strings, so a whole set can be compared before and
// after a read.
constexpr int32_t kSetCode = MakeFourCharCode("TST0");

using Definer = std::function<void(Parameter_c* row)>;

// Stands in for the first module of a row: creates the row's set, declares set 0 and copies it to
// the other sets, as every module does once per row.
std::unique_ptr<ParaSet_c> MakeRow(int32_t count, const Definer& define, int32_t sets = 4, int32_t code = kSetCode)
{
    // The constructor takes the number of sets before the number of parameters, while this helper
    // takes the parameter count first.
    auto set = std::make_unique<ParaSet_c>(code, sets, count);
    // Set 0 has to be defined before the copy, because the other sets take their values and their
    // descriptors from it. The flag turns true once the copy is done, so a row is not defined a
    // second time.
    if (!set->IsFirstSetCopied()) {
        define(set->GetSetRow(0));
        set->CopyFirstSetToAll();
    }
    return set;
}

// Returns the bytes WriteBlock produced for set s. GetBlockSize is used as an upper bound, since
// it may count an item that writes nothing, and the buffer is then cut to the written length. The
// set number goes through unchecked, so tests can rely on WriteBlock clamping it.
std::vector<uint8_t> Write(const ParaSet_c& set, int32_t s)
{
    // The 0xEE fill makes a byte that WriteBlock counts but leaves unwritten show up, where a zero
    // fill would look like valid padding.
    std::vector<uint8_t> block(static_cast<size_t>(set.GetBlockSize(s)), 0xEE);
    const int32_t written = set.WriteBlock(block.data(), s);
    EXPECT_LE(written, static_cast<int32_t>(block.size()));
    block.resize(static_cast<size_t>(written));
    return block;
}

// Here w counts words from the start of the block, so 0 to 2 are the header and the first item
// begins at word 3, byte 12.
int32_t Word(const std::vector<uint8_t>& block, size_t w) { return ReadWordLE(block.data() + 4 * w); }

// Builds blocks word by word.
struct BlockBuilder {
    std::vector<uint8_t> bytes;
    // Appends one little-endian word and returns the builder, so calls can be chained in item
    // order.
    BlockBuilder& Word(int32_t w)
    {
        // The old end is kept as an offset, since resize may move the buffer and make an earlier
        // pointer invalid.
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        WriteWordLE(bytes.data() + at, w);
        return *this;
    }
    // Writes no length word, so the caller puts Word(L) in front. Text longer than L is cut and
    // then has no terminator; an L that is a multiple of 4 keeps the following items on word
    // boundaries.
    BlockBuilder& Text(const std::string& text, int32_t length)  // L bytes: text then zeros
    {
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(length), 0);
        std::memcpy(bytes.data() + at, text.data(), std::min(text.size(), static_cast<size_t>(length)));
        return *this;
    }
    // Puts the 12-byte header before the collected items. The size word counts the header too: two
    // item words give 12 + 8 = 20. The collected bytes stay in the builder.
    std::vector<uint8_t> Finish(int32_t tag = kSetCode, int32_t order = 0)
    {
        std::vector<uint8_t> out(12);
        WriteWordLE(out.data(), tag);
        WriteWordLE(out.data() + 4, static_cast<int32_t>(12 + bytes.size()));
        WriteWordLE(out.data() + 8, order);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
};

// A row holding one parameter of every type.
constexpr const char* kWaves = "Saw   Pulse Tri   Sine  ";

// The tests address these parameters by number, so moving one means changing SetNonDefaults and
// the expectations that use its index. The row must have room for kAllTypes entries.
void DefineAllTypes(Parameter_c* row)
{
    row[0].DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[1].DefineSwitch("On/Off", 0);
    row[2].DefineList("Wave", "", 0, 3, 6, 0, kWaves, nullptr);
    row[3].DefineMidiChannel("Channel", 0, 16, 0);
    row[4].DefineNote("Key", 0, 12700, 2, 6000);
    row[5].DefineLevel("Volume", -30, 6, 0, true);
    row[6].DefineText("Name", false, false, "Init");
    row[7].DefineArray("Table", 5);
    row[8].DefinePan("Pan");
    row[9].DefineString("Path", false, false);
    row[10].DefineNumeric("Cutoff", "Hz", 4.0f, 40, 20000, 0, 20000, 0);
}
// Must stay equal to the number of entries DefineAllTypes fills; a smaller value would make it
// write past the end of a row.
constexpr int32_t kAllTypes = 11;

// Moves the parameters of set s off their defaults, so a value lost in a round trip or reset by
// mistake shows up in a Snapshot. The set must exist, because the row pointer is used without a
// check.
void SetNonDefaults(ParaSet_c& set, int32_t s)
{
    set.SetValue(s, 0, 300);
    set.SetOn(s, 1, true);
    set.SetText(s, 2, "Tri   ");
    set.SetValue(s, 3, 16);
    // A note holds the key times 100 plus cents: 6099 is key 60 with 99 cents and is shown as "C3
    // 99c", against "C3 00c" for the default 6000.
    set.SetValue(s, 4, 6099);
    set.SetValue(s, 5, -151);
    set.SetText(s, 6, "Warm Pad");
    Parameter_c* row = set.GetSetRow(s);
    // Gives 0.25, 0.5, 0.75, 1.0 and 1.25, which binary floats hold exactly, so comparing them
    // after a round trip needs no tolerance.
    for (int32_t j = 0; j < 5; ++j)
        row[7].SetArrayValue(j, 0.25f * static_cast<float>(j + 1));
    set.SetValue(s, 8, -29);
    // The byte 0xE9 is above 127, so it tests the sign extension that string items go through when
    // stored one character per word.
    set.SetString(s, 9, std::string("a\xE9z", 3));
    // Half travel gives 2419, far below the linear midpoint 10020. It agrees with an exponential
    // curve of factor 4: 40 + 19960 * (e^2 - 1) / (e^4 - 1) is about 2419.3.
    set.SetNormalized(s, 10, 0.5f);
}

// Makes one line per parameter from its raw value, display text, string and array elements, so a
// mismatch names the parameter by its position. Floats are printed with six decimals, and smaller
// differences do not show. The set must exist, as GetSetRow gives null for a missing one.
std::vector<std::string> Snapshot(ParaSet_c& set, int32_t s)
{
    std::vector<std::string> out;
    Parameter_c* row = set.GetSetRow(s);
    for (int32_t i = 0; i < set.GetParameterCount(); ++i) {
        std::string line = std::to_string(row[i].GetValue()) + "|" + row[i].GetDisplayText() + "|" + row[i].GetString();
        for (int32_t j = 0; j < row[i].GetArrayCount(); ++j)
            line += "|" + std::to_string(row[i].GetArrayValue(j));
        out.push_back(line);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Sets

TEST(ParaSetSets, CopyFirstSetGivesEverySetItsOwnData)
{
    auto set = MakeRow(kAllTypes, DefineAllTypes);
    EXPECT_TRUE(set->IsValid());
    EXPECT_TRUE(set->IsFirstSetCopied());
    for (int32_t s = 1; s < 4; ++s)
        EXPECT_EQ(Snapshot(*set, s), Snapshot(*set, 0));
    // Text and array elements are what a shallow copy would share between sets. Changing them in
    // sets 2 and 1 must therefore leave "Init" and 0 in set 0.
    set->SetText(2, 6, "Changed");
    set->GetSetRow(1)[7].SetArrayValue(0, 9.0f);
    EXPECT_EQ(set->GetText(0, 6), "Init");
    EXPECT_EQ(set->GetText(2, 6), "Changed");
    EXPECT_EQ(set->GetSetRow(0)[7].GetArrayValue(0), 0.0f);
    // All sets share the descriptors of set 0.
    EXPECT_EQ(set->GetSetRow(3)[4].GetDescriptor(), set->GetSetRow(0)[4].GetDescriptor());
}

TEST(ParaSetSets, ResetSetsCoversOnlyExistingSets)
{
    auto set = MakeRow(2, [](Parameter_c* row) {
        row[0].DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[1].DefineNumeric("N", "", 0.0f, 0, 100, 0, 10, 0);
    });
    // Fills the sets with 50 to 53, all different and none equal to the default 10, so the list of
    // values tells exactly which sets were reset.
    auto fill = [&] { for (int32_t s = 0; s < 4; ++s) set->SetValue(s, 1, 50 + s); };
    auto values = [&] { std::vector<int32_t> v; for (int32_t s = 0; s < 4; ++s) v.push_back(set->GetValue(s, 1)); return v; };

    fill();
    // A negative first counts as 0 and the end is exclusive, so sets 0 and 1 go back to 10 while 2
    // and 3 keep 52 and 53.
    set->ResetSets(-3, 2);
    EXPECT_EQ(values(), (std::vector<int32_t>{10, 10, 52, 53}));
    fill();
    // The reversed range still resets one set: with end 2, first 3 becomes 1, and set 1 alone
    // returns to 10.
    set->ResetSets(3, 2);  // first clamped to end - 1
    EXPECT_EQ(values(), (std::vector<int32_t>{50, 10, 52, 53}));
    fill();
    set->ResetSets(5, 9);  // no such sets: nothing, and nothing outside the sets is touched
    EXPECT_EQ(values(), (std::vector<int32_t>{50, 51, 52, 53}));
    // A set number past the last is ignored here, not clamped as in a block write; clamping would
    // have reset set 3.
    set->ResetSet(4);
    EXPECT_EQ(values(), (std::vector<int32_t>{50, 51, 52, 53}));
    set->ResetSet(3);
    EXPECT_EQ(values(), (std::vector<int32_t>{50, 51, 52, 10}));
    // A locked row ignores resets. Set 3 still shows the 10 from the call before, and the other
    // three keep their filled values until the lock is lifted.
    set->SetLocked(true);
    set->ResetAllSets();
    EXPECT_EQ(values(), (std::vector<int32_t>{50, 51, 52, 10}));
    set->SetLocked(false);
    set->ResetAllSets();
    EXPECT_EQ(values(), (std::vector<int32_t>{10, 10, 10, 10}));
}

TEST(ParaSetSets, PerValueOperationsIgnoreMissingSetsAndClampIndices)
{
    auto set = MakeRow(kAllTypes, DefineAllTypes);
    EXPECT_TRUE(set->HasSet(3));
    EXPECT_FALSE(set->HasSet(4));
    EXPECT_FALSE(set->HasSet(-1));
    EXPECT_EQ(set->GetSetRow(4), nullptr);
    EXPECT_EQ(set->GetParameter(-1, 0), nullptr);
    // Missing sets and bad indices are treated differently: a write to a set that does not exist
    // is dropped, while an index is moved to the nearest parameter. The loop below checks that 500
    // did not end up in a neighbouring set.
    set->SetValue(4, 0, 500);
    set->SetValue(-1, 0, 500);
    // Reading from a missing set gives 0 or an empty text, so callers get a value without checking
    // HasSet first.
    EXPECT_EQ(set->GetValue(4, 0), 0);
    EXPECT_EQ(set->GetDisplayText(4, 0), "");
    EXPECT_EQ(set->GetName(9, 0), "");
    for (int32_t s = 0; s < 4; ++s)
        EXPECT_EQ(set->GetValue(s, 0), 200);

    EXPECT_EQ(set->GetValue(0, -4), 200);            // index below 0: parameter 0
    EXPECT_EQ(set->GetValue(0, 999), 20000);         // index past the end: the last parameter
    EXPECT_EQ(set->GetName(0, 999), "Cutoff");
    EXPECT_EQ(set->GetUnit(0, 5), "dB");
    EXPECT_EQ(set->GetDisplayText(1, 4), "C3 00c");
    // Entries are 6 characters wide and numbered from 0, so "Sine  ", the fourth, has raw value 3.
    EXPECT_EQ(set->FindListValue(0, 2, "Sine  "), 3);
    // Forward slashes are turned into backslashes, and the string and the path accessor both
    // return the converted form.
    set->SetPath(1, 9, FilePath_c("C:/a/b.fxp"));
    EXPECT_EQ(set->GetString(1, 9), "C:\\a\\b.fxp");
    EXPECT_EQ(set->GetPath(1, 9).Text(), "C:\\a\\b.fxp");
    // The span 9700 is 9900 - 200, the range of parameter 0, and the expected step is slightly
    // more than one raw unit of it.
    EXPECT_NEAR(set->GetNormalizedStep(0, 1), 1.001f / 9700.0f, 1e-7f);
    // Lowering a maximum below the current value pulls the value down with it: set 2 drops from
    // 20000 to 10000, while set 1 stays at 20000.
    set->SetMaximum(2, 10, 10000);
    EXPECT_EQ(set->GetValue(2, 10), 10000);
    EXPECT_EQ(set->GetValue(1, 10), 20000);
    // Raising the minimum works the same way from below: the list moves from entry 0 to entry 1,
    // "Pulse ".
    set->SetMinimum(2, 2, 1);
    EXPECT_EQ(set->GetDisplayText(2, 2), "Pulse ");
    // The level default of 0 dB is a gain of 1.
    EXPECT_NEAR(set->GetGain(0, 5), 1.0f, 1e-6f);
    EXPECT_NEAR(set->GetDefaultNormalized(0, 10), 1.0f, 1e-6f);
}

TEST(ParaSetSets, UnusableShapesAreNotValid)
{
    // In each pair the number of sets comes first and the number of parameters second. Zero and
    // negative are tried for both, since either one alone makes the shape unusable.
    for (auto shape : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 3}, std::pair{3, -1}}) {
        ParaSet_c set(kSetCode, shape.first, shape.second);
        EXPECT_FALSE(set.IsValid());
        EXPECT_EQ(set.GetSetRow(0), nullptr);
        EXPECT_EQ(set.GetBlockSize(0), 0);
        uint8_t buffer[64] = {};
        EXPECT_EQ(set.WriteBlock(buffer, 0), 0);
        EXPECT_EQ(set.ReadBlock(buffer, 64, 0), kBlockReadRefused);
        // No expectation follows these two calls; they have to return without using a row, as
        // there is none to use.
        set.ResetAllSets();
        set.CopyFirstSetToAll();
    }
}

// ---------------------------------------------------------------------------------------------
// Block layout

TEST(ParaSetBlockLayout, SwitchListAndNumberWords)
{
    auto set = MakeRow(3, [](Parameter_c* row) {
        row[0].DefineSwitch("On/Off", 0);
        row[1].DefineList("Preset", "", 0, 1, 16, 0, "Init            Lead            ", nullptr);
        row[2].DefineNumeric("Amount", "", 0.0f, 0, 1000, 0, 0, 0);
    });
    set->SetOn(0, 0, true);
    // The unpadded "Lead" selects the entry padded to 16 characters, and the block below holds the
    // padded form.
    set->SetText(0, 1, "Lead");
    set->SetValue(0, 2, 250);
    const auto block = Write(*set, 0);
    ASSERT_EQ(block.size(), 44u);  // 12 + switch 4 + list 4 + 20 + number 4
    EXPECT_EQ(Word(block, 0), kSetCode);
    EXPECT_EQ(Word(block, 1), 44);
    EXPECT_EQ(Word(block, 2), 0);
    EXPECT_EQ(Word(block, 3), 1);   // a switch is stored as its raw value
    EXPECT_EQ(Word(block, 4), 20);  // 16 characters + terminator, rounded up to words
    // The text starts at word 5 and takes 20 bytes, which puts the next item at byte 40, word 10.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 20), 20), std::string("Lead            ") + std::string(4, '\0'));
    EXPECT_EQ(Word(block, 10), 250);
    EXPECT_EQ(set->GetBlockSize(0), 44);
}

TEST(ParaSetBlockLayout, TagBytesAndOrder)
{
    auto set = MakeRow(1, [](Parameter_c* row) { row[0].DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 200, 0); },
                       1, MakeFourCharCode("TUN0"));
    auto block = Write(*set, 0);
    // The first character of the code is its highest byte, so writing the word low byte first
    // reverses the four letters in the block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), 4), "0NUT");
    // The unset order stays -1 in memory and becomes 0 just in the block. This matters because a
    // negative order word marks the variant form of a block.
    EXPECT_EQ(set->GetOrder(), -1);
    EXPECT_EQ(Word(block, 2), 0);  // an unset order is written as 0
    set->SetOrder(3);
    block = Write(*set, 0);
    EXPECT_EQ(Word(block, 2), 3);
    EXPECT_EQ(Word(block, 3), 200);
}

TEST(ParaSetBlockLayout, TextAndStringItems)
{
    auto set = MakeRow(3, [](Parameter_c* row) {
        row[0].DefineText("Name", false, false, nullptr);
        row[1].DefineString("Path", false, false);
        row[2].DefineText("Other", false, false, "abc");
    });
    set->SetString(0, 1, std::string("ab\xE9", 3));
    const auto block = Write(*set, 0);
    // The items take 8 bytes for the empty text, 16 for the string (a count word and three
    // character words) and 8 for "abc".
    ASSERT_EQ(block.size(), 12u + 8 + 16 + 8);
    EXPECT_EQ(Word(block, 3), 4);  // an empty text: L = 4 and four zero bytes
    EXPECT_EQ(Word(block, 4), 0);
    // A string item starts with 1000000 plus its character count, which sets it apart from a text
    // form, where the first word is a byte length.
    EXPECT_EQ(Word(block, 5), 1000003);
    EXPECT_EQ(Word(block, 6), 97);
    EXPECT_EQ(Word(block, 7), 98);
    EXPECT_EQ(Word(block, 8), -23);  // byte 233, sign-extended
    EXPECT_EQ(Word(block, 9), 4);    // "abc" + terminator
    // The text begins at word 10, byte 40; comparing four bytes covers its terminator as well.
    EXPECT_EQ(std::memcmp(block.data() + 40, "abc", 4), 0);

    // Set 1 gets another string first, so the check after the read cannot pass on a value that was
    // already there.
    set->SetString(1, 1, "zz");
    ASSERT_EQ(set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 1), static_cast<int32_t>(block.size()));
    EXPECT_EQ(set->GetString(1, 1), std::string("ab\xE9", 3));  // read back as 233
    EXPECT_EQ(set->GetText(1, 0), "");
}

TEST(ParaSetBlockLayout, ArrayItemsAndBlockSize)
{
    // Being static, the descriptor can be used in a lambda without captures, and its address stays
    // valid for as long as the row refers to it.
    static ParameterDescriptor_s reserved{kParamReserved};
    auto set = MakeRow(3, [](Parameter_c* row) {
        row[0].DefineArray("Frequencies", 3);
        row[1].SetDescriptor(&reserved);
        row[2].DefineNumeric("N", "", 0.0f, 0, 10, 0, 7, 0);
    });
    set->GetSetRow(0)[0].SetArrayValue(2, 440.0f);
    const auto block = Write(*set, 0);
    ASSERT_EQ(block.size(), 12u + 16 + 4);  // the reserved type writes nothing
    // So GetBlockSize gives 36 for a block of 32 bytes. It is enough for allocating a buffer, but
    // the length to store or pass on is the one WriteBlock returns.
    EXPECT_EQ(set->GetBlockSize(0), 12 + 16 + 4 + 4);  // but is counted
    EXPECT_EQ(Word(block, 3), 3);
    // The count sits at byte 12 and the floats follow from byte 16, so element 2 lies at 16 + 2 *
    // 4 = 24.
    EXPECT_EQ(ReadFloatLE(block.data() + 24), 440.0f);
    EXPECT_EQ(Word(block, 7), 7);
}

TEST(ParaSetBlockLayout, WriteClampsTheSetAndBoundedWriteRefusesSmallBuffers)
{
    auto set = MakeRow(kAllTypes, DefineAllTypes);
    SetNonDefaults(*set, 0);
    SetNonDefaults(*set, 3);
    // Makes set 3 differ from set 0; with equal sets the comparisons below could not tell which
    // one a clamped number picked.
    set->SetValue(3, 0, 900);
    EXPECT_EQ(Write(*set, -5), Write(*set, 0));
    EXPECT_EQ(Write(*set, 99), Write(*set, 3));
    EXPECT_EQ(set->GetBlockSize(99), set->GetBlockSize(3));

    // One byte short of the computed size is already refused. The 0xAB in the first byte shows
    // that the header was not started before the refusal.
    std::vector<uint8_t> small(static_cast<size_t>(set->GetBlockSize(0)) - 1, 0xAB);
    EXPECT_EQ(set->WriteBlockInto(small.data(), static_cast<int32_t>(small.size()), 0), 0);
    EXPECT_EQ(small[0], 0xAB);
    std::vector<uint8_t> fits(static_cast<size_t>(set->GetBlockSize(0)));
    EXPECT_EQ(set->WriteBlockInto(fits.data(), static_cast<int32_t>(fits.size()), 0), set->GetBlockSize(0));
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(ParaSetRead, RoundTripsEveryType)
{
    auto set = MakeRow(kAllTypes, DefineAllTypes);
    SetNonDefaults(*set, 1);
    const auto block = Write(*set, 1);
    EXPECT_EQ(static_cast<int32_t>(block.size()), set->GetBlockSize(1));
    // Guards the test: if sets 1 and 2 were already equal, the comparison after the read would
    // prove nothing.
    ASSERT_NE(Snapshot(*set, 2), Snapshot(*set, 1));
    EXPECT_EQ(set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 2), static_cast<int32_t>(block.size()));
    EXPECT_EQ(Snapshot(*set, 2), Snapshot(*set, 1));
    EXPECT_EQ(set->GetDisplayText(2, 5), "-oo");
    EXPECT_EQ(set->GetDisplayText(2, 4), "C3 99c");
    EXPECT_EQ(set->GetDisplayText(2, 8), "L 0.29");
    EXPECT_EQ(set->GetValue(2, 10), 2419);
    // Writing the set that was read gives the same bytes again, which also covers details a
    // Snapshot does not show, such as padding.
    EXPECT_EQ(Write(*set, 2), block);
}

TEST(ParaSetRead, ShortBlockSetsOnlyTheParametersItHolds)
{
    auto set = MakeRow(10, [](Parameter_c* row) {
        for (int32_t i = 0; i < 10; ++i)
            row[i].DefineNumeric("N", "", 0.0f, 0, 1000, 0, 0, 0);
    });
    for (int32_t i = 0; i < 10; ++i) {
        set->SetValue(0, i, 100 + i);
        set->SetValue(1, i, 500 + i);
    }
    auto block = Write(*set, 0);
    block.resize(12 + 4 * 4);  // ends after parameter 3
    // The size word has to follow the cut. Left at the old size it would point past the data, and
    // the whole block would be refused instead of read in part.
    WriteWordLE(block.data() + 4, static_cast<int32_t>(block.size()));
    EXPECT_EQ(set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 1), static_cast<int32_t>(block.size()));
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(set->GetValue(1, i), i < 4 ? 100 + i : 500 + i) << i;
}

TEST(ParaSetRead, BlockFromASmallerModuleLeavesLaterParameters)
{
    auto older = MakeRow(2, [](Parameter_c* row) {
        row[0].DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[1].DefineNumeric("A", "", 0.0f, 0, 100, 0, 0, 0);
    });
    auto newer = MakeRow(4, [](Parameter_c* row) {
        row[0].DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 300, 0);
        row[1].DefineNumeric("A", "", 0.0f, 0, 100, 0, 0, 0);
        row[2].DefineSwitch("B", 0);
        row[3].DefineText("C", false, false, "x");
    });
    // The parameters missing from the older block are moved off their defaults, so the test can
    // tell values left alone from values reset.
    older->SetValue(0, 1, 42);
    newer->SetOn(0, 2, true);
    newer->SetText(0, 3, "kept");
    const auto block = Write(*older, 0);
    // The block is 12 + 2 * 4 = 20 bytes, so the read ends after "A". The stored version 200
    // replaces the newer default of 300.
    newer->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0);
    EXPECT_EQ(newer->GetValue(0, 0), 200);
    EXPECT_EQ(newer->GetValue(0, 1), 42);
    EXPECT_TRUE(newer->IsOn(0, 2));
    EXPECT_EQ(newer->GetText(0, 3), "kept");
}

// A row of a number, then the parameter under test, then a number that tells whether the read
// went on past it.
std::unique_ptr<ParaSet_c> Sandwich(const std::function<void(Parameter_c&)>& middle)
{
    // Capturing by reference is enough because MakeRow calls the lambda before it returns and does
    // not keep it.
    return MakeRow(3, [&](Parameter_c* row) {
        row[0].DefineNumeric("First", "", 0.0f, 0, 1000, 0, 0, 0);
        middle(row[1]);
        row[2].DefineNumeric("Last", "", 0.0f, 0, 1000, 0, 0, 0);
    });
}

TEST(ParaSetRead, BadItemsEndTheReadAfterResettingTheirParameter)
{
    struct Case {
        const char* name;
        std::function<void(Parameter_c&)> define;
        std::function<void(ParaSet_c&)> dirty;  // moves the middle parameter off its default
        std::function<void(BlockBuilder&)> item;
        std::function<void(ParaSet_c&)> checkReset;
    };
    // The items fail in different ways: 2 is not a whole number of words, -8 is negative, and 1000
    // bytes or 50 characters exceed the block. The huge count is 2147483647 - 1000000 = 2146483647
    // characters, whose size in bytes no longer fits 32 bits. The array announces 4 floats and
    // brings 2.
    const Case cases[] = {
        {"text L=2", [](Parameter_c& p) { p.DefineText("T", false, false, "Init"); },
         [](ParaSet_c& s) { s.SetText(1, 1, "Other"); },
         [](BlockBuilder& b) { b.Word(2).Word(0x41414141); },
         [](ParaSet_c& s) { EXPECT_EQ(s.GetText(1, 1), "Init"); }},
        {"list L past the end", [](Parameter_c& p) { p.DefineList("W", "", 0, 3, 6, 1, kWaves, nullptr); },
         [](ParaSet_c& s) { s.SetValue(1, 1, 3); },
         [](BlockBuilder& b) { b.Word(1000).Word(0); },
         [](ParaSet_c& s) { EXPECT_EQ(s.GetValue(1, 1), 1); }},
        {"negative L", [](Parameter_c& p) { p.DefineText("T", false, false, "Init"); },
         [](ParaSet_c& s) { s.SetText(1, 1, "Other"); },
         [](BlockBuilder& b) { b.Word(-8).Word(0); },
         [](ParaSet_c& s) { EXPECT_EQ(s.GetText(1, 1), "Init"); }},
        {"string count past the end", [](Parameter_c& p) { p.DefineString("S", false, false); },
         [](ParaSet_c& s) { s.SetString(1, 1, "Other"); },
         [](BlockBuilder& b) { b.Word(1000000 + 50).Word(65); },
         [](ParaSet_c& s) { EXPECT_EQ(s.GetString(1, 1), ""); }},
        {"huge string count", [](Parameter_c& p) { p.DefineString("S", false, false); },
         [](ParaSet_c& s) { s.SetString(1, 1, "Other"); },
         [](BlockBuilder& b) { b.Word(0x7FFFFFFF).Word(65); },
         [](ParaSet_c& s) { EXPECT_EQ(s.GetString(1, 1), ""); }},
        {"array count past the end", [](Parameter_c& p) { p.DefineArray("A", 4); },
         [](ParaSet_c& s) { s.GetSetRow(1)[1].SetArrayValue(0, 3.0f); },
         [](BlockBuilder& b) { b.Word(4).Word(0).Word(0); },
         [](ParaSet_c& s) { EXPECT_EQ(s.GetSetRow(1)[1].GetArrayValue(0), 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = Sandwich(c.define);
        // The value 9 differs from the default 0, so it shows both that the last parameter was not
        // read and that it was not reset.
        set->SetValue(1, 2, 9);
        c.dirty(*set);
        BlockBuilder b;
        b.Word(11);
        c.item(b);
        const auto block = b.Finish();
        // A read that stops early still returns the full size, so the result does not tell the
        // caller that later parameters were skipped.
        EXPECT_EQ(set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 1), static_cast<int32_t>(block.size()));
        EXPECT_EQ(set->GetValue(1, 0), 11);
        c.checkReset(*set);
        EXPECT_EQ(set->GetValue(1, 2), 9);  // not reached: keeps its value
    }
}

TEST(ParaSetRead, StringItemInTextForm)
{
    auto set = Sandwich([](Parameter_c& p) { p.DefineString("S", false, false); });
    BlockBuilder b;
    b.Word(5).Word(8).Text("abcdefg", 8).Word(77);  // first word 8: text form, 3 words
    const auto block = b.Finish();
    set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0);
    // The first word 8 lacks the 1000000 offset, so it is taken as a length of 8 bytes: seven
    // characters and a zero. The 77 after them must then land in the last parameter.
    EXPECT_EQ(set->GetString(0, 1), "abcdefg");
    EXPECT_EQ(set->GetValue(0, 2), 77);
}

TEST(ParaSetRead, TextStopsAtItsTerminatorAndNumbersAreClamped)
{
    auto set = MakeRow(3, [](Parameter_c* row) {
        row[0].DefineText("T", false, false, nullptr);
        row[1].DefineNumeric("N", "", 0.0f, -10, 10, 0, 0, 0);
        row[2].DefineSwitch("S", 0);
    });
    BlockBuilder b;
    // The explicit length 8 keeps the zero inside the literal; without it the string would end
    // after "ab". The text ends at that zero, but the read moves on by all 8 bytes, so 500 and -4
    // reach the right parameters and are clamped to 10 and 0.
    b.Word(8).Text(std::string("ab\0cdefg", 8), 8).Word(500).Word(-4);
    const auto block = b.Finish();
    set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0);
    EXPECT_EQ(set->GetText(0, 0), "ab");
    EXPECT_EQ(set->GetValue(0, 1), 10);
    EXPECT_EQ(set->GetValue(0, 2), 0);
}

TEST(ParaSetRead, LongerStoredArrayKeepsElementsInPlace)
{
    auto set = Sandwich([](Parameter_c& p) { p.DefineArray("A", 4); });
    BlockBuilder b;
    // Six floats are stored for an array of four. The two extra ones have to be skipped, or the
    // last parameter would take one of them instead of 33.
    b.Word(1).Word(6);
    for (int32_t j = 0; j < 6; ++j)
        b.Word(std::bit_cast<int32_t>(static_cast<float>(j + 1)));
    b.Word(33);
    const auto block = b.Finish();
    set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0);
    // The reference stays in use after the second read, where it shows the new contents of the
    // same parameter.
    const Parameter_c& a = set->GetSetRow(0)[1];
    for (int32_t j = 0; j < 4; ++j)
        EXPECT_EQ(a.GetArrayValue(j), static_cast<float>(j + 1));
    EXPECT_EQ(set->GetValue(0, 2), 33);

    BlockBuilder shorter;  // fewer stored floats: the rest stay at 0
    shorter.Word(1).Word(2).Word(std::bit_cast<int32_t>(5.0f)).Word(std::bit_cast<int32_t>(6.0f)).Word(34);
    const auto block2 = shorter.Finish();
    set->ReadBlock(block2.data(), static_cast<int32_t>(block2.size()), 0);
    EXPECT_EQ(a.GetArrayValue(1), 6.0f);
    // This element held 3 after the first read, so the 0 shows that a read clears the array before
    // filling it.
    EXPECT_EQ(a.GetArrayValue(2), 0.0f);
    EXPECT_EQ(set->GetValue(0, 2), 34);
}

TEST(ParaSetRead, ListsAreStoredByEntryText)
{
    auto writer = MakeRow(2, [](Parameter_c* row) {
        row[0].DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[1].DefineList("Wave", "", 0, 3, 6, 0, kWaves, nullptr);
    });
    // A later version reordered the entries, added one and renamed "Pulse " to "Rect  ", keeping
    // the old name in an alias table laid out like its list.
    static const char* const kOldNames[] = {"Noise Pulse Tri   Saw   Sine  ", nullptr};
    // In the alias table "Pulse " has position 1, the place of "Rect  " in the new list, so an old
    // name found there gives the raw value directly. The null pointer ends the list of tables.
    auto reader = MakeRow(2, [](Parameter_c* row) {
        row[0].DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 300, 0);
        row[1].DefineList("Wave", "", 0, 4, 6, 2, "Noise Rect  Tri   Saw   Sine  ", kOldNames);
    });
    // The raw values are those of the reader: "Saw   " is 0 in the writer and 3 here, so reading a
    // stored index would have chosen "Noise ".
    struct { const char* stored; int32_t raw; const char* shown; } cases[] = {
        {"Saw   ", 3, "Saw   "}, {"Tri   ", 2, "Tri   "}, {"Sine  ", 4, "Sine  "}, {"Pulse ", 1, "Rect  "}};
    for (const auto& c : cases) {
        writer->SetText(0, 1, c.stored);
        const auto block = Write(*writer, 0);
        EXPECT_EQ(Word(block, 4), 8);  // the entry text, not its index
        // Entry 0 is not an expected result in the table, so a read that changes nothing cannot
        // pass.
        reader->SetValue(1, 1, 0);
        reader->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 1);
        EXPECT_EQ(reader->GetValue(1, 1), c.raw) << c.stored;
        EXPECT_EQ(reader->GetDisplayText(1, 1), c.shown);
        EXPECT_EQ(reader->GetValue(1, 0), 200);
    }

    BlockBuilder b;  // a name found nowhere: reset to the default, and with alias tables it stays there
    b.Word(200).Word(8).Text("Square", 8);
    const auto block = b.Finish();
    reader->SetValue(1, 1, 0);
    reader->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 1);
    EXPECT_EQ(reader->GetValue(1, 1), 2);
}

TEST(ParaSetRead, UnknownEntryWithoutAliasesTakesTheDefault)
{
    auto set = Sandwich([](Parameter_c& p) { p.DefineList("W", "", 0, 3, 6, 2, kWaves, nullptr); });
    set->SetValue(0, 1, 0);
    BlockBuilder b;
    b.Word(1).Word(8).Text("Noise ", 8).Word(2);
    const auto block = b.Finish();
    set->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0);
    EXPECT_EQ(set->GetValue(0, 1), 2);
    // An unknown name is not a bad item: unlike a wrong length it does not end the read, and the
    // number after it still arrives.
    EXPECT_EQ(set->GetValue(0, 2), 2);
}

// ---------------------------------------------------------------------------------------------
// Refusals: the set is left as it was

class ParaSetRefusal : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so before starts empty. The snapshots are
    // taken after set 0 was changed and written, and therefore describe the state that a refused
    // read must leave.
    void SetUp() override
    {
        set = MakeRow(kAllTypes, DefineAllTypes);
        SetNonDefaults(*set, 0);
        block = Write(*set, 0);
        for (int32_t s = 0; s < 4; ++s)
            before.push_back(Snapshot(*set, s));
    }
    // Compares with the state from SetUp, so it has meaning only until a test changes the row or a
    // read succeeds.
    void ExpectUnchanged()
    {
        for (int32_t s = 0; s < 4; ++s)
            EXPECT_EQ(Snapshot(*set, s), before[static_cast<size_t>(s)]) << "set " << s;
    }
    std::unique_ptr<ParaSet_c> set;
    std::vector<uint8_t> block;
    // Indexed by set number, with one Snapshot for each of the four sets.
    std::vector<std::vector<std::string>> before;
};

TEST_F(ParaSetRefusal, BadBlocksAndSetsAreRefused)
{
    const auto size = static_cast<int32_t>(block.size());
    // Works on a copy, so the fixture's block stays valid for the cases that damage something
    // else.
    auto withSizeWord = [&](int32_t w) { auto b = block; WriteWordLE(b.data() + 4, w); return b; };
    // The altered blocks are named variables because the table below stores raw pointers into
    // them.
    const auto pastData = withSizeWord(size + 4);
    const auto tooSmall = withSizeWord(8);
    const auto negative = withSizeWord(-100);
    struct { const char* name; const void* data; int32_t size; int32_t set; } cases[] = {
        {"null data", nullptr, size, 1},
        {"shorter than a header", block.data(), 11, 1},
        {"negative size", block.data(), -1, 1},
        {"size word past the data", pastData.data(), size, 1},
        {"size word below a header", tooSmall.data(), size, 1},
        {"negative size word", negative.data(), size, 1},
        {"set below 0", block.data(), size, -1},
        {"set past the last", block.data(), size, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set->ReadBlock(c.data, c.size, c.set), kBlockReadRefused) << c.name;
        ExpectUnchanged();
    }
}

TEST_F(ParaSetRefusal, LockedSetReadsNothing)
{
    auto other = MakeRow(kAllTypes, DefineAllTypes);
    const auto defaults = Write(*other, 0);
    set->SetLocked(true);
    EXPECT_TRUE(set->IsLocked());
    // A lock has its own result code, so callers can tell it from a damaged block. The same bytes
    // are accepted after unlocking, so the lock alone stopped them.
    EXPECT_EQ(set->ReadBlock(defaults.data(), static_cast<int32_t>(defaults.size()), 0), kBlockReadLocked);
    ExpectUnchanged();
    set->SetLocked(false);
    EXPECT_EQ(set->ReadBlock(defaults.data(), static_cast<int32_t>(defaults.size()), 0), static_cast<int32_t>(defaults.size()));
    EXPECT_EQ(Snapshot(*set, 0), Snapshot(*other, 0));
}

TEST_F(ParaSetRefusal, OwnBlockChecksTheTag)
{
    auto foreign = block;
    WriteWordLE(foreign.data(), MakeFourCharCode("XYZ0"));
    // ReadOwnBlock compares the tag with the code of the row; the rest of this block is unchanged,
    // so the tag is the sole reason for the refusal.
    EXPECT_EQ(set->ReadOwnBlock(foreign.data(), static_cast<int32_t>(foreign.size()), 2), kBlockReadRefused);
    ExpectUnchanged();
    EXPECT_EQ(set->ReadOwnBlock(block.data(), static_cast<int32_t>(block.size()), 2), static_cast<int32_t>(block.size()));
    EXPECT_EQ(Snapshot(*set, 2), Snapshot(*set, 0));
}

TEST_F(ParaSetRefusal, BlockIsReadOnlyUpToItsOwnSizeWord)
{
    // More bytes offered than the block holds: the words after it are not items of this block.
    const auto defaults = Write(*MakeRow(kAllTypes, DefineAllTypes), 0);
    auto cut = block;
    cut.resize(12 + 4);  // only the version
    WriteWordLE(cut.data() + 4, 16);
    WriteWordLE(cut.data() + 12, 500);
    // Appends the default items from byte 16 on, where they would fit the following parameters
    // exactly. Reading past the size word 16 would therefore go through without an error and
    // overwrite the non-default values.
    cut.insert(cut.end(), defaults.begin() + 16, defaults.end());
    // The result is the number of bytes offered, not the 16 that the size word covers.
    EXPECT_EQ(set->ReadBlock(cut.data(), static_cast<int32_t>(cut.size()), 0), static_cast<int32_t>(cut.size()));
    EXPECT_EQ(set->GetValue(0, 0), 500);
    auto after = Snapshot(*set, 0);
    auto expected = before[0];
    // The version line is removed from both lists, since it was meant to change from 300 to 500.
    after.erase(after.begin());
    expected.erase(expected.begin());
    EXPECT_EQ(after, expected);  // later parameters untouched
}

TEST_F(ParaSetRefusal, GarbageNeverReadsOutsideTheBlock)
{
    // Truncations and byte flips of a real block, and random words: reads stay inside the given
    // bytes (checked under the address sanitizer) and report the block size or a refusal.
    uint32_t x = 12345;
    // A generator with a fixed start value repeats the same sequence in each run, so a failing
    // round can be reproduced from its number.
    auto next = [&] { x = x * 214013u + 2531011u; return (x >> 16) & 0x7FFFu; };
    for (int32_t round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = block;
        if (round % 3 == 0) {
            for (auto& byte : bytes)
                byte = static_cast<uint8_t>(next());
            // Restores the tag, leaving size, order and items random.
            WriteWordLE(bytes.data(), kSetCode);
        } else {
            const int32_t flips = 1 + static_cast<int32_t>(next() % 8);
            for (int32_t k = 0; k < flips; ++k)
                bytes[next() % bytes.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
        }
        // Lengths run from 0 up to and including the full size, so empty and uncut blocks both
        // occur.
        const auto length = static_cast<int32_t>(next() % (bytes.size() + 1));
        std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + length);  // nothing readable past it
        // The row is not restored between rounds, so later blocks are read into whatever state
        // earlier ones left behind.
        const int32_t result = set->ReadBlock(exact.data(), length, static_cast<int32_t>(next() % 4));
        EXPECT_TRUE(result == length || result == kBlockReadRefused) << round;
    }
}

// ---------------------------------------------------------------------------------------------
// The variant form

TEST(ParaSetVariant, NegativeOrderWordDecodesAndReads)
{
    auto plain = MakeRow(kAllTypes, DefineAllTypes);
    // MakeRow creates the plain class, so the same steps are done by hand here: define set 0, then
    // copy it.
    ParaSetMCFACT_c variant(kSetCode, 4, kAllTypes);
    DefineAllTypes(variant.GetSetRow(0));
    variant.CopyFirstSetToAll();
    SetNonDefaults(variant, 0);
    variant.SetOrder(2);
    const int32_t size = variant.GetBlockSize(0);
    std::vector<uint8_t> block(static_cast<size_t>(size));
    ASSERT_EQ(variant.WriteBlock(block.data(), 0), size);
    // The order was set to 2 but its stored word is negative, and the size word is not the plain
    // size either. Such a header has to be decoded before its fields are used.
    EXPECT_LT(Word(block, 2), 0);
    EXPECT_NE(Word(block, 1), size);

    ChunkBlockHeader_s header;
    ASSERT_TRUE(ReadChunkBlockHeader(block.data(), size, header));
    EXPECT_EQ(header.tag, kSetCode);
    EXPECT_EQ(header.size, size);
    EXPECT_EQ(header.order, 2);

    // The plain class reads this block as well, so the form is recognised from the header and not
    // from the class of the reader.
    EXPECT_EQ(plain->ReadBlock(block.data(), size, 1), size);
    EXPECT_EQ(Snapshot(*plain, 1), Snapshot(variant, 0));
    // The decoded size is checked against the data as in a plain block, and one missing byte is
    // enough to fail.
    EXPECT_FALSE(ReadChunkBlockHeader(block.data(), size - 1, header));
}

TEST(ChunkBlockHeader, FieldsAndRefusals)
{
    BlockBuilder b;
    b.Word(1).Word(2);
    const auto block = b.Finish(MakeFourCharCode("SYG0"), 5);
    ChunkBlockHeader_s header;
    ASSERT_TRUE(ReadChunkBlockHeader(block.data(), static_cast<int64_t>(block.size()), header));
    EXPECT_EQ(header.tag, MakeFourCharCode("SYG0"));
    EXPECT_EQ(header.size, 20);
    EXPECT_EQ(header.order, 5);
    const uint8_t dump[4] = {0x30, 0x47, 0x59, 0x53};  // 'SYG0' lies reversed in the file
    EXPECT_EQ(std::memcmp(block.data(), dump, 4), 0);

    // Starts from values no header here contains, so the checks at the end show that a failed read
    // leaves the caller's struct alone.
    ChunkBlockHeader_s untouched{7, 8, 9};
    // The three calls fail for different reasons: 19 bytes are fewer than the size word's 20, 8
    // are fewer than the 12 of a header, and the last has no data.
    EXPECT_FALSE(ReadChunkBlockHeader(block.data(), 19, untouched));
    EXPECT_FALSE(ReadChunkBlockHeader(block.data(), 8, untouched));
    EXPECT_FALSE(ReadChunkBlockHeader(nullptr, 20, untouched));
    EXPECT_EQ(untouched.tag, 7);
    EXPECT_EQ(untouched.size, 8);
    EXPECT_EQ(untouched.order, 9);
}

} // namespace
