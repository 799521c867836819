// Note records, SafeDivide, the text utilities and the note-length table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/note.h"
#include "framework/text_util.h"

// MakeNoteOn raises a velocity of 0 to 1, since 0 would turn the note into a note-off; MakeNote
// allows 0 and only pulls both values into 0..127.
TEST(FwNote, ClampsIntoValidNotes)
{
    Note_c on(130, 0);
    on.MakeNoteOn();
    EXPECT_EQ(on.key, 127);
    EXPECT_EQ(on.velocity, 1);

    Note_c off(-4, -9);
    off.MakeNote();
    EXPECT_EQ(off.key, 0);
    EXPECT_EQ(off.velocity, 0);
    EXPECT_TRUE(off.IsValidNote());
    EXPECT_FALSE(off.IsValidNoteOn());  // velocity 0 is a note-off
}

TEST(FwNote, ChannelNoteClampsThroughTheBaseInterface)
{
    NoteC_c n;
    Note_c& base = n;
    // The call goes through the base reference but must reach the derived Set: 200 becomes 127 and
    // channel 17 becomes 15, the highest channel.
    base.Set(60, 200, 17);
    EXPECT_EQ(n.key, 60);
    EXPECT_EQ(n.velocity, 127);
    EXPECT_EQ(n.channel, 15);
    EXPECT_TRUE(base.IsValidNoteOn());

    n.channel = 16;  // a bad channel makes the whole note invalid
    EXPECT_FALSE(base.IsValidNote());
    // Making a note-on repairs the channel as well as key and velocity, so 16 comes back as 15.
    base.MakeNoteOn();
    EXPECT_EQ(n.channel, 15);

    base.Reset();
    // -1 lies outside each valid range, so a reset note cannot be mistaken for key 0 on channel 0.
    EXPECT_EQ(n.key, -1);
    EXPECT_EQ(n.velocity, -1);
    EXPECT_EQ(n.channel, -1);

    Note_c plain(10, 20);
    plain.Set(60, 100, 3);  // a note without channel ignores the three-value form
    EXPECT_EQ(plain.key, 10);
    EXPECT_EQ(plain.velocity, 20);
    plain.Set(200, -3);
    EXPECT_EQ(plain.key, 127);
    EXPECT_EQ(plain.velocity, 0);
}

TEST(FwNote, BitSetIgnoresKeysOutsideTheRange)
{
    NoteBitSet_c set;
    // None of these may wrap onto a valid key, as 128 would onto 0 if only its low seven bits were
    // used.
    for (int k : {-1, 128, 1000, -1000}) set.Add(k);
    for (int k = 0; k < 128; ++k) EXPECT_FALSE(set.Contains(k));
    set.Add(0);
    // 31 and 32 lie on either side of a 32-bit word boundary, where a wrong shift or word index
    // would show; 33 must stay clear beside 32.
    set.Add(31);
    set.Add(32);
    set.Add(127);
    EXPECT_TRUE(set.Contains(0));
    EXPECT_TRUE(set.Contains(31));
    EXPECT_TRUE(set.Contains(32));
    EXPECT_TRUE(set.Contains(127));
    EXPECT_FALSE(set.Contains(33));
    EXPECT_FALSE(set.Contains(-1));
    EXPECT_FALSE(set.Contains(128));
    set.Clear();
    EXPECT_FALSE(set.Contains(127));
}

TEST(FwNote, SafeDivideGuardsZeroAndNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(SafeDivide(1.0f, 0.0f), 1e9f);
    // The sign of the dividend is dropped: dividing by zero gives the same large positive number
    // for 1 and -1.
    EXPECT_EQ(SafeDivide(-1.0f, 0.0f), 1e9f);
    EXPECT_EQ(SafeDivide(1.0f, -0.0f), 1e9f);
    EXPECT_EQ(SafeDivide(1.0f, nan), 1e9f);
    EXPECT_EQ(SafeDivide(1.0f, 0.5f), 2.0f);
    EXPECT_EQ(SafeDivide(3.0f, -2.0f), -1.5f);
    // The double form has its own limit, 999999999.9, which differs from the 1e9 of the float
    // form.
    EXPECT_EQ(SafeDivideDouble(1.0, 0.0), 999999999.9);
    EXPECT_EQ(SafeDivideDouble(-5.0, std::nan("")), 999999999.9);
    EXPECT_EQ(SafeDivideDouble(1.0, 4.0), 0.25);
}

TEST(FwText, EditOperations)
{
    std::string s = "abcdef";
    EXPECT_TRUE(TruncateString(s, 4));
    EXPECT_EQ(s, "abcd");
    s = "abc";
    // The result tells whether anything was cut: a limit equal to the length, or a negative one,
    // returns false and leaves the text alone.
    EXPECT_FALSE(TruncateString(s, 3));
    EXPECT_FALSE(TruncateString(s, -1));
    EXPECT_EQ(s, "abc");

    s = "aaa";
    ReplaceAll(s, "a", "aa", 0);
    EXPECT_EQ(s, "aaaaaa");  // inserted text is not searched again
    s = "a-b-c";
    // The search starts at index 2, so the dash at index 1 stays and the one at index 3 is
    // replaced.
    ReplaceAll(s, "-", "+", 2);
    EXPECT_EQ(s, "a-b+c");
    // An empty search text matches nothing; otherwise the replacement could be inserted without
    // end.
    ReplaceAll(s, "", "x", 0);
    EXPECT_EQ(s, "a-b+c");
    ReplaceAll(s, "b", "", 0);
    EXPECT_EQ(s, "a-+c");
    ReplaceAll(s, "c", "d", 99);  // a start past the end changes nothing
    EXPECT_EQ(s, "a-+c");

    s = "x.y.z";
    ReplaceChar(s, '.', '_', 2);
    EXPECT_EQ(s, "x.y_z");
    AppendChar(s, '!');
    EXPECT_EQ(s, "x.y_z!");

    s = "MiXeD 1\xC3\x84";
    ToLowerString(s);
    EXPECT_EQ(s, "mixed 1\xC3\x84");  // only ASCII letters change

    EXPECT_EQ(LeftString("abc", 10), "abc");
    EXPECT_EQ(LeftString("abc", 2), "ab");
    EXPECT_EQ(LeftString("abc", -2), "");
}

TEST(FwText, TrimOnlyBlanks)
{
    struct Case { const char* in; const char* out; } cases[] = {
        {"   ", ""}, {"", ""}, {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {" x", "x"}, {"y ", "y"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        TrimBlanks(s);
        EXPECT_EQ(s, c.out) << "input '" << c.in << "'";
    }
}

TEST(FwText, CompareAndSplit)
{
    EXPECT_EQ(CompareStrings("Abc", "abc", false), 0);
    // 'A' is 65 and 'a' is 97, so the capital sorts first when case counts.
    EXPECT_LT(CompareStrings("Abc", "abc", true), 0);
    EXPECT_LT(CompareStrings("ab", "abc", true), 0);  // the shorter first on a common prefix
    EXPECT_GT(CompareStrings("\xC3\x84", "z", true), 0);  // bytes compare unsigned
    EXPECT_EQ(CompareStrings("", "", true), 0);

    // The old content must go: SplitString replaces the vector rather than appending. Runs of
    // separators and those at the ends give no empty parts.
    std::vector<std::string> parts = {"stale"};
    SplitString("  a  bc d ", ' ', parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "bc", "d"}));
    SplitString("   ", ' ', parts);
    EXPECT_TRUE(parts.empty());
}

TEST(FwText, WideConversionRoundTrips)
{
    // The third literal is split before "e" because a hex escape takes every hex digit that
    // follows and would swallow the letter.
    const std::string texts[] = {"plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 emoji", ""};
    for (const std::string& t : texts) {
        const std::u16string wide = Utf8ToWide(t);
        EXPECT_EQ(WideToUtf8(wide.c_str()), t);
    }
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
    EXPECT_EQ(WideToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

// The table index is v + 12, so -12..26 are the valid values; -13, 27 and -1000 fall outside and
// give one beat.
TEST(FwText, NoteLengthsByRawValue)
{
    struct Case { int v; float beats; } cases[] = {
        {-13, 1.0f}, {-12, 96.0f}, {-10, 42.6666f}, {0, 6.0f}, {7, 1.0f}, {8, 0.6666f},
        {14, 0.16666f}, {17, 0.083333f}, {18, 0.0625f}, {26, 3.75f}, {27, 1.0f}, {-1000, 1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteLengthBeats(c.v), c.beats) << "v = " << c.v;
    EXPECT_EQ(kNoteLengthBeats[7 + 12], 1.0f);
    EXPECT_EQ(kReciprocal512, 0.001953125f);
    EXPECT_TRUE(EmptyString().empty());
}
