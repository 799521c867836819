// The tuning table: equal temperament by default, fractional and out-of-range notes, ".tun"
// microtuning files (well-formed ones loaded, malformed or hostile ones refused with the table left
// exactly as it was), the analysis of step and octave size, and the check of stored tables.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "framework/engine_services.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "plugin/tuning_table.h"
#include "tests/support/test_support.h"

namespace {

using Table = std::array<float, NoteFreqTable_c::kEntries>;

// Googletest builds a new fixture object for each test, so table, holder and temporary folder
// start fresh every time. The holder is a raw pointer that DefineGlobalParameters fills in; the
// fixture does not delete it.
class Tuning : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Refused load commands report through the message box layer. In headless mode the tests
        // read those reports back with TakeMessageRecords.
        qx::os::SetHeadlessMessagesForTesting(true);
        // Taking the records empties them, so a message left by an earlier test in the same
        // process cannot upset the exact message counts checked below.
        qx::os::TakeMessageRecords();
        // This must run before a test touches the holder or an entry: until the set is defined the
        // holder is null and the table answers with fallback values.
        table.DefineGlobalParameters(&holder);
        dir = qx::test::MakeTempDir("tuning");
    }
    void TearDown() override { qx::os::TakeMessageRecords(); }

    // Creates a file in the test's own folder and returns its path. The stream is closed by its
    // destructor on return, so the content is complete before the caller hands the path to the
    // loader.
    FilePath_c Write(const std::string& name, const std::string& content)
    {
        const std::string path = dir + "/" + name;
        // Binary mode keeps "\r\n", zero bytes and other control characters exactly as the test
        // wrote them; text mode would translate line ends on some platforms.
        std::ofstream out(path, std::ios::binary);
        out << content;
        return FilePath_c(path);
    }
    // Copies all 129 entries by value, so a later load cannot alter the copy and two states can be
    // compared with a single ==.
    Table Snapshot() const
    {
        Table t{};
        for (int32_t n = 0; n < NoteFreqTable_c::kEntries; ++n)
            t[n] = table.GetEntry(n);
        return t;
    }
    float F(int32_t n) const { return table.GetEntry(n); }
    std::string PathText() { return holder->GetText(0, NoteFreqTable_c::kFilePath); }

    ParaSet_c* holder = nullptr;
    NoteFreqTable_c table;
    std::string dir;
};

double EqualTempered(int32_t n)
{
    // The factor is 1/12 written out to fifteen digits. The default table is compared with this
    // result for exact equality after rounding to float, so a differently rounded factor could
    // break that test. For n = 69 the exponent is 5.75 and the result is 440 Hz.
    return 8.175798915643707 * std::pow(2.0, n * 0.083333333333333);
}

// A ".tun" text in which every note n sits at n × step cents.
std::string EqualTun(double stepCents)
{
    // Writes notes 0 to 127 but not entry 128. With a step of 1200/19 cents, note 1 is written as
    // 63.157895 and note 19 as 1200.000000, because std::to_string prints six decimals; the tests
    // that use it therefore compare with a tolerance.
    std::string text = "[Tuning]\n";
    for (int n = 0; n < 128; ++n)
        text += "note " + std::to_string(n) + "=" + std::to_string(n * stepCents) + "\n";
    return text;
}

} // namespace

// --- The default table --------------------------------------------------------------------------

TEST(TuningModule, HasNoTableBeforeItsSetIsDefined)
{
    // Uses a bare table instead of the fixture, whose SetUp would already have defined the set.
    // Without a set the queries must fall back to neutral answers: 0 Hz, twelve notes per octave
    // and one semitone per step.
    NoteFreqTable_c table;
    EXPECT_FALSE(table.HasTable());
    EXPECT_EQ(table.GetFrequency(60.0f), 0.0f);
    EXPECT_EQ(table.GetNotesPerOctave(), 12);
    EXPECT_EQ(table.GetSemitonesPerStep(), 1.0f);
    EXPECT_FALSE(table.LoadTunFile(FilePath_c("whatever.tun")));
}

TEST_F(Tuning, DefinesItsFiveParametersInOneSet)
{
    EXPECT_EQ(table.GetModuleCode(), MakeFourCharCode("TUN0"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetSetCount(), 1);
    EXPECT_EQ(holder->GetParameterCount(), 5);
    EXPECT_EQ(holder->GetOrder(), 0);
    // The position in this list is the parameter index, so reordering the parameters fails the
    // test even if all names survive. The trailing space in "Load Command " is part of the name
    // and is compared too.
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"Version", kParamNumeric}, {"On/Off", kParamSwitch}, {"Frequencies", kParamArray},
        {"TUN-File Path", kParamText}, {"Load Command ", kParamText}};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(holder->GetName(0, i), expected[i].first) << i;
        EXPECT_EQ(holder->GetParameter(0, i)->GetType(), expected[i].second) << i;
    }
    // Notes 0 to 127 plus one extra entry, 128, which serves as the upper neighbour when a note
    // between 127 and 128 is interpolated.
    EXPECT_EQ(holder->GetParameter(0, NoteFreqTable_c::kFrequencies)->GetArrayCount(), 129);
    EXPECT_TRUE(table.IsActive());
}

TEST_F(Tuning, DefaultTableIsTwelveToneEqualTemperament)
{
    EXPECT_NEAR(F(60), 261.6256f, 1e-4f);
    EXPECT_FLOAT_EQ(F(69), 440.0f);
    EXPECT_FLOAT_EQ(F(128), 13289.75f);
    EXPECT_FLOAT_EQ(F(0), 8.175798915643707f);
    // Compares exactly, without tolerance: each entry must be the double-precision result rounded
    // once to float. Building the table by repeated float multiplication would drift and fail
    // here.
    for (int32_t n = 0; n < NoteFreqTable_c::kEntries; ++n)
        EXPECT_EQ(F(n), static_cast<float>(EqualTempered(n))) << n;
    EXPECT_EQ(PathText(), "12 Tone Equal");
}

TEST_F(Tuning, FractionalAndOutOfRangeNotes)
{
    EXPECT_FLOAT_EQ(table.GetFrequency(60.0f), F(60));
    // Between two notes the frequency is interpolated linearly in hertz, not in cents. Halfway
    // from 261.63 to 277.18 Hz gives about 269.40, slightly above the true quarter tone of about
    // 269.29.
    EXPECT_FLOAT_EQ(table.GetFrequency(60.5f), (F(60) + F(61)) * 0.5f);
    // Negative notes fold up by octaves of twelve steps and scale back by the table's octave.
    EXPECT_FLOAT_EQ(table.GetFrequency(-1.0f), F(11) * (F(48) / F(60)));
    // Note -1 is raised by twelve to note 11, about 15.43 Hz, then scaled by F(48)/F(60), which is
    // one half in the default table, giving about 7.72 Hz.
    EXPECT_NEAR(table.GetFrequency(-1.0f), F(11) * 0.5f, 1e-4f);
    // Note -13 needs two folds to reach 11, so the octave ratio is applied twice.
    EXPECT_FLOAT_EQ(table.GetFrequency(-13.0f), F(11) * (F(48) / F(60)) * (F(48) / F(60)));
    // The top of the table is continuous: 127 is note 127, not a semitone below it.
    EXPECT_FLOAT_EQ(table.GetFrequency(127.0f), F(127));
    // Needs entry 128 as the upper neighbour. From 128 upwards the last entry is returned, so 500
    // gives the same frequency as 128.
    EXPECT_FLOAT_EQ(table.GetFrequency(127.5f), (F(127) + F(128)) * 0.5f);
    EXPECT_FLOAT_EQ(table.GetFrequency(128.0f), F(128));
    EXPECT_FLOAT_EQ(table.GetFrequency(500.0f), F(128));
    EXPECT_LT(table.GetFrequency(126.999f), table.GetFrequency(127.0f) + 1e-2f);
    // Input that is not a note gives a usable frequency, never NaN.
    EXPECT_FLOAT_EQ(table.GetFrequency(std::numeric_limits<float>::quiet_NaN()), F(0));
    // Adding twelve to minus infinity leaves it unchanged, so folding by repeated addition would
    // not end. The test fixes no particular frequency, just a finite one that is not negative.
    EXPECT_TRUE(std::isfinite(table.GetFrequency(-std::numeric_limits<float>::infinity())));
    EXPECT_GE(table.GetFrequency(-std::numeric_limits<float>::infinity()), 0.0f);
}

// --- Loading ".tun" files ----------------------------------------------------------------------

TEST_F(Tuning, LoadsNamedNotesAndKeepsTheOthers)
{
    // Start from a table whose entries 60 and 69 are off, so the file visibly sets them.
    holder->GetParameter(0, NoteFreqTable_c::kFrequencies)->SetArrayValue(60, 1.0f);
    holder->GetParameter(0, NoteFreqTable_c::kFrequencies)->SetArrayValue(69, 2.0f);
    // Taken after the two entries were spoiled, so the loop below compares against the state the
    // load really started from.
    const Table before = Snapshot();
    // The values are in cents above note 0: 6000 cents is five octaves, which is note 60. The file
    // also uses "\r\n" line ends, and the carriage return must not count as part of the number.
    ASSERT_TRUE(table.LoadTunFile(Write("two.tun", "note 60=6000\r\nnote 69=6900\r\n")));
    EXPECT_TRUE(table.GetLastLoadError().empty());
    EXPECT_NEAR(F(60), 261.6256f, 1e-4f);
    EXPECT_FLOAT_EQ(F(69), 440.0f);
    for (int32_t n = 0; n < NoteFreqTable_c::kEntries; ++n) {
        if (n != 60 && n != 69) {
            EXPECT_EQ(F(n), before[n]) << n;
        }
    }
}

TEST_F(Tuning, AcceptsTheWaysANoteLineMayBeWritten)
{
    // One file mixes the accepted spellings: leading blanks and tabs, any letter case, spaces
    // around the equals sign, comma or point as the decimal separator, and unrelated lines that
    // are skipped without failing the load.
    const std::string text =
        "; a comment\n"
        "[Scale Begin]\n"
        "Format= \"AnaMark-TUN\"\n"
        "[Tuning]\n"
        "   NOTE 61 = 6100,5\n"
        "\tnote 62=6200.25\n"
        ";note 63=0\n"
        "Note 64 = 64 00\n"
        "[Functional Tuning]\n"
        "note 1=\"#>-1 % 100.0 ~999\"\n"
        "[Exact Tuning]\n"
        "BaseFreq= 8.1757989156\n"
        "note 65 = 6500\n"
        "nOtE 0=.5\n";
    const Table before = Snapshot();
    ASSERT_TRUE(table.LoadTunFile(Write("forms.tun", text))) << table.GetLastLoadError();
    // The comma in "6100,5" is a decimal separator, so the note lies half a cent above note 61:
    // about 277.263 Hz instead of 277.183. The tolerance is well below that difference.
    EXPECT_NEAR(F(61), 277.2627f, 2e-3f);
    EXPECT_NEAR(F(62), static_cast<float>(8.175798915643707 * std::pow(2.0, 6200.25 / 1200.0)), 1e-3f);
    EXPECT_EQ(F(63), before[63]);  // the commented line
    // Blanks inside the value are skipped, so "64 00" reads as 6400 cents and not as 64.
    EXPECT_NEAR(F(64), static_cast<float>(EqualTempered(64)), 1e-3f);
    EXPECT_EQ(F(1), before[1]);  // note lines of other sections are not tuning entries
    // Note lines count under [Exact Tuning] just as they do under [Tuning].
    EXPECT_NEAR(F(65), static_cast<float>(EqualTempered(65)), 1e-3f);
    // A value may start with its decimal separator. Half a cent moves note 0 by about 0.0024 Hz,
    // far more than the tolerance, so reading ".5" as 0 or 5 would fail.
    EXPECT_NEAR(F(0), static_cast<float>(8.175798915643707 * std::pow(2.0, 0.5 / 1200.0)), 1e-5f);
    EXPECT_EQ(F(128), before[128]);  // never set from a file
}

TEST_F(Tuning, RefusesMalformedOrHostileFilesAndKeepsTheTable)
{
    struct Case {
        const char* name;
        std::string content;
    };
    // Each entry should be refused for the one reason its name gives. The binary case passes the
    // length 13 explicitly, since constructing the string from the literal alone would stop at the
    // embedded zero byte.
    const std::vector<Case> cases = {
        {"minus sign", "note 60=-100\n"},
        {"letter after the value", "note 60=6100x\n"},
        {"index above 127", "note 200=6000\n"},
        {"index 128", "note 128=6000\n"},
        {"index of endless digits", "note 99999999999999999999999=6000\n"},
        {"no index", "note =6000\n"},
        {"no equals sign", "note 60\n"},
        {"no value", "note 60=\n"},
        {"letter in the index", "note 6a=6000\n"},
        {"two decimal separators", "note 60=6000.0.5\n"},
        {"huge cents", "note 60=99999999\n"},
        {"cents beyond the ceiling", "note 60=32000.5\n"},
        {"cents of endless digits", "note 60=" + std::string(400, '9').substr(0, 300) + "\n"},
        {"over-long note line", "note 60=6000" + std::string(330, ' ') + "\n"},
        {"binary bytes", std::string("note 60=60\0\x01\xff", 13) + "00\n"},
        {"no note entries at all", "[Info]\nName=empty\n"},
        {"only comments", "; note 60=6000\n;\n"},
        {"empty file", ""},
        {"larger than a megabyte", [] {
             std::string big;
             // Each padding line is 26 bytes, so the loop stops after 40330 lines at 1048580
             // bytes, just past the limit of 1048576.
             while (big.size() <= 1024 * 1024)
                 big += "; padding padding padding\n";
             // The last line is a well-formed note entry, so the size is the one thing that can
             // get this file refused.
             return big + "note 60=6000\n";
         }()},
        {"note lines only outside the tuning", "[Functional Tuning]\nnote 60=6000\n"},
    };
    // A non-default table, so "unchanged" cannot be mistaken for "rebuilt".
    ASSERT_TRUE(table.LoadTunFile(Write("base.tun", EqualTun(95.0))));
    const Table before = Snapshot();
    for (size_t i = 0; i < cases.size(); ++i) {
        // The case number goes into the file name, so the check below can tell that the error text
        // names the file just tried and is not left over from the previous case.
        const FilePath_c path = Write("case" + std::to_string(i) + ".tun", cases[i].content);
        EXPECT_FALSE(table.LoadTunFile(path)) << cases[i].name;
        EXPECT_FALSE(table.GetLastLoadError().empty()) << cases[i].name;
        EXPECT_NE(table.GetLastLoadError().find("case" + std::to_string(i) + ".tun"), std::string::npos)
            << cases[i].name << ": " << table.GetLastLoadError();
        // All cases share one snapshot, so an entry changed by a refused file would show up at
        // once and in the cases after it.
        EXPECT_EQ(Snapshot(), before) << cases[i].name;
    }
}

TEST_F(Tuning, PartlyInvalidFileAppliesItsValidLinesAndNamesTheOthers)
{
    ASSERT_TRUE(table.LoadTunFile(Write("base.tun", EqualTun(95.0))));
    // In the 95-cent base, note 59 sits at 5605 cents and note 61 at 5795. The file's 5900 and
    // 6100 are therefore visible changes, while notes 60 and 62 must stay as they are.
    const Table before = Snapshot();
    const FilePath_c path = Write("partly.tun", "; " + std::string(400, 'x') +
                                                    "\nnote 59=5900\nnote 60=abc\nnote 61=6100\nnote 62=-5\n");
    // Unlike the refused files, this one has usable note lines within the size limit, so the load
    // succeeds and the bad lines become a warning instead of an error.
    ASSERT_TRUE(table.LoadTunFile(path)) << table.GetLastLoadError();
    EXPECT_EQ(Snapshot()[60], before[60]);  // the ignored entry keeps its value
    EXPECT_NE(Snapshot()[59], before[59]);
    EXPECT_NE(Snapshot()[61], before[61]);
    EXPECT_EQ(Snapshot()[62], before[62]);
    const std::string& warning = table.GetLastLoadWarning();
    EXPECT_NE(warning.find("partly.tun"), std::string::npos) << warning;
    EXPECT_NE(warning.find("3 lines were ignored (line 1, 3, 5"), std::string::npos) << warning;
    // A clean file leaves no warning behind.
    ASSERT_TRUE(table.LoadTunFile(Write("clean.tun", "note 60=6000\n")));
    EXPECT_TRUE(table.GetLastLoadWarning().empty());
}

TEST_F(Tuning, AFileThatCannotBeOpenedChangesNothing)
{
    const Table before = Snapshot();
    EXPECT_FALSE(table.LoadTunFile(FilePath_c(dir + "/missing.tun")));
    // An empty path must fail in the same way as a missing file.
    EXPECT_FALSE(table.LoadTunFile(FilePath_c()));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Tuning, LoadCommandLoadsTheFileAndNamesIt)
{
    const FilePath_c path = Write("nineteen.tun", EqualTun(1200.0 / 19.0));
    // Writing text to this parameter is what starts the load; the text is the path. On success the
    // path also becomes the displayed name of the table.
    table.SetText(0, NoteFreqTable_c::kLoadCommand, path.Text());
    EXPECT_EQ(PathText(), path.Text());
    EXPECT_NEAR(F(19), F(0) * 2.0f, 1e-3f);
    // No AnalyseTable call precedes this, so the load command itself must have brought the
    // analysis up to date. Tests that call LoadTunFile directly run the analysis themselves.
    EXPECT_EQ(table.GetNotesPerOctave(), 19);
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

TEST_F(Tuning, RefusedLoadCommandSaysWhyAndKeepsTableAndName)
{
    const Table before = Snapshot();
    const FilePath_c path = Write("bad.tun", "note 60=-5\n");
    table.SetText(0, NoteFreqTable_c::kLoadCommand, path.Text());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(PathText(), "12 Tone Equal");
    // Taking the records also empties them, so the count after the second refused command starts
    // again from zero.
    const auto messages = qx::os::TakeMessageRecords();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, qx::os::MessageKind::Error);
    EXPECT_EQ(messages[0].caption, "Load Tuning");
    EXPECT_NE(messages[0].text.find("bad.tun"), std::string::npos);
    // The message names the offending line as well as the file.
    EXPECT_NE(messages[0].text.find("line 1"), std::string::npos);

    table.SetText(0, NoteFreqTable_c::kLoadCommand, dir + "/gone.tun");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(qx::os::TakeMessageRecords().size(), 1u);
}

TEST_F(Tuning, StoredPathIsAppliedOnTopOfTheStoredTable)
{
    // What a bank load does: stored frequencies, then the check and the change notice for all.
    const FilePath_c path = Write("stored.tun", "note 69=6950\n");
    holder->SetPath(0, NoteFreqTable_c::kFilePath, path);
    // The check comes before the change notice. If it ran afterwards and rebuilt the table, it
    // would overwrite the notes just read from the file.
    table.CheckTable();
    table.ParameterChanged(0, -1);
    // 6950 cents is 50 above note 69, so the entry moves from 440 to about 452.89 Hz.
    EXPECT_NEAR(F(69), static_cast<float>(8.175798915643707 * std::pow(2.0, 6950.0 / 1200.0)), 1e-3f);

    // A path that is gone, or the default table's name, leaves the stored table silently.
    const Table before = Snapshot();
    // The load command reports a missing file, but a stored path must not: here the stored table
    // is used as it stands and no message appears.
    holder->SetPath(0, NoteFreqTable_c::kFilePath, FilePath_c(dir + "/other-machine.tun"));
    table.ParameterChanged(0, -1);
    holder->SetText(0, NoteFreqTable_c::kFilePath, "12 Tone Equal");
    table.ParameterChanged(0, -1);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

// --- Analysis ----------------------------------------------------------------------------------

TEST_F(Tuning, AnalysisFindsStepAndOctaveSize)
{
    struct Case {
        const char* name;
        std::string content;
        int32_t notesPerOctave;
        float semitonesPerStep;
        float tolerance;
    };
    std::string uneven = EqualTun(100.0);
    // Note 50 was already written as 5000 cents, so the case relies on the later of two lines for
    // the same note taking effect.
    uneven += "note 50=5070\n";  // one step 170 cents wide, the next 30
    // Nineteen steps give 1200/19 = 63.158 cents, or 0.6316 semitones per step. The uneven table
    // has a tolerance of zero because it must give exactly one semitone, not an average that comes
    // close.
    const std::vector<Case> cases = {
        {"twelve-tone", EqualTun(100.0), 12, 1.0f, 1e-4f},
        {"nineteen-tone", EqualTun(1200.0 / 19.0), 19, 0.6316f, 1e-4f},
        {"quarter tones", EqualTun(50.0), 24, 0.5f, 1e-4f},
        {"uneven steps", uneven, 12, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Clears the table and analysis of the previous case, so a result carried over from it
        // cannot pass as a new one.
        table.ResetAllParameters();
        ASSERT_TRUE(table.LoadTunFile(Write("analyse.tun", c.content))) << c.name;
        table.AnalyseTable();
        EXPECT_EQ(table.GetNotesPerOctave(), c.notesPerOctave) << c.name;
        EXPECT_NEAR(table.GetSemitonesPerStep(), c.semitonesPerStep, c.tolerance) << c.name;
    }
}

// --- Stored tables -----------------------------------------------------------------------------

TEST_F(Tuning, ImplausibleStoredTablesAreRebuilt)
{
    struct Case {
        const char* name;
        int32_t entry;
        float value;
        bool rebuilt;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The last case guards the other direction: 470 Hz at note 70 differs from the default 466.16
    // but is plausible, so the check must not mistake an unusual tuning for damage.
    const std::vector<Case> cases = {
        {"first entry NaN", 0, nan, true},          {"first entry too low", 0, 0.001f, true},
        {"first entry too high", 0, 25000.0f, true}, {"a later entry infinite", 100, inf, true},
        {"a later entry NaN", 5, nan, true},         {"a zero entry", 42, 0.0f, true},
        {"a negative entry", 128, -3.0f, true},      {"a plausible change", 70, 470.0f, false},
    };
    // Fetched once and used in every pass, so it relies on ResetAllParameters keeping the
    // parameter object and changing just its values.
    Parameter_c* frequencies = holder->GetParameter(0, NoteFreqTable_c::kFrequencies);
    for (const Case& c : cases) {
        table.ResetAllParameters();
        frequencies->SetArrayValue(c.entry, c.value);
        table.CheckTable();
        // NaN never compares equal, even to itself, but the NaN cases are all expected to be
        // rebuilt, so they are compared with the default frequency instead.
        const float expected = c.rebuilt ? static_cast<float>(EqualTempered(c.entry)) : c.value;
        EXPECT_EQ(F(c.entry), expected) << c.name;
    }
}

TEST_F(Tuning, StoredBlockCarriesTheTableIntoAnotherInstance)
{
    ASSERT_TRUE(table.LoadTunFile(Write("block.tun", EqualTun(1200.0 / 19.0))));
    const Table before = Snapshot();
    std::vector<uint8_t> block(static_cast<size_t>(holder->GetBlockSize(0)));
    ASSERT_GT(holder->WriteBlock(block.data(), 0), 0);
    // These offsets are part of the stored format: the module code is the first little-endian
    // word, and the word at byte 8 is zero.
    EXPECT_EQ(ReadWordLE(block.data()), MakeFourCharCode("TUN0"));
    EXPECT_EQ(ReadWordLE(block.data() + 8), 0);

    ParaSet_c* otherHolder = nullptr;
    NoteFreqTable_c other;
    other.DefineGlobalParameters(&otherHolder);
    ASSERT_GT(otherHolder->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0), 0);
    // The check runs as it would after a real load and must leave a nineteen-tone table alone. The
    // comparison is exact, so the floats must survive the block unchanged.
    other.CheckTable();
    for (int32_t n = 0; n < NoteFreqTable_c::kEntries; ++n)
        EXPECT_EQ(other.GetEntry(n), before[n]) << n;
}

TEST_F(Tuning, ResetReturnsToEqualTemperament)
{
    ASSERT_TRUE(table.LoadTunFile(Write("reset.tun", EqualTun(1200.0 / 19.0))));
    // Sets the analysis to nineteen notes first; otherwise the values expected after the reset
    // could simply be those from the start. The reset must restore them without a further
    // AnalyseTable call.
    table.AnalyseTable();
    table.ResetAllParameters();
    EXPECT_FLOAT_EQ(F(69), 440.0f);
    EXPECT_EQ(PathText(), "12 Tone Equal");
    EXPECT_EQ(table.GetNotesPerOctave(), 12);
    EXPECT_EQ(table.GetSemitonesPerStep(), 1.0f);
}

#if !defined(_WIN32)
TEST_F(Tuning, PathsThatAreNotTuningFilesAreRefusedAtOnce)
{
    // Everything but a regular file within the size limit is refused before a byte is read: a
    // FIFO with no writer would otherwise hold the loading thread forever.
    Write("fine.tun", EqualTun(100.0));
    // The comment marker and the newline bring the file three bytes over the limit.
    Write("huge.tun", "; " + std::string(NoteFreqTable_c::kMaxTunFileBytes, 'x') + "\n");
    ASSERT_TRUE(qx::os::MakeFolder(dir + "/folder.tun"));
    ASSERT_EQ(::mkfifo((dir + "/fifo.tun").c_str(), 0600), 0);
    // The order matters: the links below are numbered by position, and "link3" is later recognised
    // as the link to the oversized file.
    const std::vector<std::string> refused = {dir + "/folder.tun", dir + "/fifo.tun", "/dev/zero", dir + "/huge.tun"};
    std::vector<std::string> paths = refused;
    for (size_t i = 0; i < refused.size(); ++i) {
        const std::string link = dir + "/link" + std::to_string(i) + ".tun";
        // Each refused target is tried again through a link, so the check has to judge what the
        // link points to and not the link itself.
        ASSERT_EQ(::symlink(refused[i].c_str(), link.c_str()), 0);
        paths.push_back(link);
    }
    const Table before = Snapshot();
    for (const std::string& path : paths) {
        const auto started = std::chrono::steady_clock::now();
        table.SetText(0, NoteFreqTable_c::kLoadCommand, path);
        // The bound catches a load that reads on and on from /dev/zero. A load blocked on the FIFO
        // would not return at all and would hang the test here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << path;
        EXPECT_EQ(Snapshot(), before) << path;
        EXPECT_EQ(PathText(), "12 Tone Equal") << path;
        const auto messages = qx::os::TakeMessageRecords();
        ASSERT_EQ(messages.size(), 1u) << path;
        EXPECT_EQ(messages[0].caption, "Load Tuning");
        const bool tooLarge = path.find("huge") != std::string::npos || path.find("link3") != std::string::npos;
        EXPECT_NE(messages[0].text.find(tooLarge ? "too large" : "not a regular file"), std::string::npos)
            << messages[0].text;
    }
    // A link to a good file loads it.
    ASSERT_EQ(::symlink((dir + "/fine.tun").c_str(), (dir + "/good-link.tun").c_str()), 0);
    table.SetText(0, NoteFreqTable_c::kLoadCommand, dir + "/good-link.tun");
    EXPECT_EQ(table.GetNotesPerOctave(), 12);
    // A refused command leaves exactly one message, so an empty list shows that the linked file
    // was accepted.
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}
#endif
