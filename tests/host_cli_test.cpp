// The qxhost program: its command-line parsing in-process, and on Linux the built executable run
// as a user runs it, checking exit codes (always one of ours, never a signal) and its files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/host_tool_run.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/file_io.h"
#include "tools/qxhost/fxp.h"
#include "tools/qxhost/plugin_host.h"

#if !defined(_WIN32)
#include <sndfile.h>
#include <sys/wait.h>
#endif

namespace {

using namespace qx::host;

// Parsing alone is checked here, so p.so need not exist. One argument list mixes both spellings of
// a valued option, "--rate=48000" and "--block" followed by "64".
TEST(HostCli, ParsesTheDocumentedOptions)
{
    Options o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"p.so", "--info", "--params", "--max-params", "3", "--rate=48000", "--block", "64",
                                  "--random-blocks", "42", "--tempo", "90.5", "--notes", "0:60:100:1", "--seconds",
                                  "2.5", "--out", "o.wav", "--format", "pcm24", "--load-fxp", "a.fxp", "--any-fxid"},
                                 o, error))
        << error;
    EXPECT_EQ(o.plugin, "p.so");
    EXPECT_TRUE(o.info && o.params && o.anyFxId);
    EXPECT_EQ(o.maxParams, 3);
    EXPECT_EQ(o.rate, 48000);
    EXPECT_EQ(o.block, 64);
    // An option that was not parsed reads as 0 and fails the comparison with 42, rather than
    // dereferencing an empty optional.
    EXPECT_EQ(o.randomSeed.value_or(0), 42u);
    EXPECT_DOUBLE_EQ(o.tempo, 90.5);
    EXPECT_DOUBLE_EQ(o.seconds.value_or(0), 2.5);
    EXPECT_EQ(o.format, WavFormat::kPcm24);
    EXPECT_EQ(o.loadFxp, "a.fxp");
    EXPECT_TRUE(o.WantsRender());
}

TEST(HostCli, RefusesBadCommandLinesWithExitCode1)
{
    // One mistake a row: nothing at all, a number out of range (block 0 and 8193), a number with
    // trailing text (44.1k), an unknown word, an option without its value, a second plug-in, and a
    // value given to a plain switch.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"p.so", "--block", "0"},
        {"p.so", "--block", "8193"},
        {"p.so", "--rate", "44.1k"},
        {"p.so", "--seconds", "0"},
        {"p.so", "--seconds", "4000"},
        {"p.so", "--tempo", "-5"},
        {"p.so", "--format", "mp3"},
        {"p.so", "--random-blocks", "-1"},
        {"p.so", "--midi"},
        {"p.so", "--wobble"},
        {"p.so", "q.so"},
        {"p.so", "--info=yes"},
    };
    for (const auto& args : bad) {
        // Fresh streams for each row, so that the error text of an earlier row cannot satisfy the
        // search below.
        std::ostringstream out, err;
        // The first row is empty, so the failure label must check the size before it reads
        // args[1].
        EXPECT_EQ(QxHostMain(args, out, err), kExitUsage) << (args.size() > 1 ? args[1] : "(none)");
        EXPECT_NE(err.str().find("error"), std::string::npos);
    }
    std::ostringstream out, err;
    // Help needs no plug-in and succeeds, although an empty command line is refused above.
    EXPECT_EQ(QxHostMain({"--help"}, out, err), kExitOk);
    EXPECT_NE(out.str().find("--notes"), std::string::npos);
    EXPECT_NE(out.str().find("Exit codes"), std::string::npos);
    // The spaces are part of the match: realigning the help's columns or rewording this entry
    // means changing this string too.
    EXPECT_NE(out.str().find("--set INDEX=VALUE      setParameter(INDEX, VALUE) after the loads"), std::string::npos);
}

// The lines qxhost wrote to stderr.
std::vector<std::string> Lines(const std::string& text)
{
    // A final newline adds no entry, but a blank line between others does: "a\n\nb" gives three
    // entries. The tests that expect exactly one line rely on this to catch extra output.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(HostCli, RefusedStateAndUnknownParametersFailWithOneLine)
{
    const std::string dir = qx::test::MakeTempDir("host_cli_refusals");
    const std::string fixture = qx::test::PluginFile("qx_fixture");
    std::string error;
    const std::string junkBank = dir + "/junk.bank";
    ASSERT_TRUE(WriteWholeFile(junkBank, {1, 2, 3}, error)) << error;
    FxpProgram program;
    // The id is the fixture's own, so the file gets past the host's id check and the refusal has
    // to come from the plug-in.
    program.fxID = FourCC('Q', 'x', 'F', 'x');
    program.chunk = {1, 2, 3};
    const std::string junkFxp = dir + "/junk.fxp";
    // The container is well formed and only the three-byte chunk inside is junk, unlike the bank,
    // which is written as raw bytes.
    ASSERT_TRUE(WriteWholeFile(junkFxp, EncodeFxp(program), error)) << error;

    // The arguments follow the fixture's path, and the message is matched as a substring. In the
    // last case a valid --set comes before the bad one: index 2 is the first beyond 0..1, and it
    // must still stop the run with a single line.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"--load-bank", junkBank}, kExitBadInput, "qxhost: error: bank " + junkBank + ": the plug-in refused it"},
        {{"--load-fxp", junkFxp}, kExitBadInput, "the plug-in refused its program"},
        {{"--set", "99999=0.5"}, kExitUsage, "qxhost: error: --set: the plug-in has no parameter 99999 (it has 0..1)"},
        {{"--set", "0=0.5", "--set", "2=0.5", "--seconds", "0.1"}, kExitUsage, "no parameter 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args{fixture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        EXPECT_EQ(QxHostMain(args, out, err), c.code);
        const std::vector<std::string> lines = Lines(err.str());
        // This has to be an ASSERT, because the next line reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << err.str();
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
}

TEST(HostCli, TwentyFourBitOutputSaysWhatItClipped)
{
    const std::string dir = qx::test::MakeTempDir("host_cli_clip");
    // Eight voices of one key in phase at full volume peak at twice full scale.
    std::string chord;
    // The separator is left out for the first note only, giving eight copies of the same note
    // joined by seven commas.
    for (int i = 0; i < 8; ++i)
        chord += std::string(i ? "," : "") + "0:69:127:0.2";
    // The three cases separate the two conditions for the warning: the loud chord as float shows
    // that loudness alone does not raise it, and the quiet note as pcm24 shows that the format
    // alone does not either.
    struct Case {
        std::string notes;
        const char* format;
        bool clips;
    } cases[] = {{chord, "pcm24", true}, {chord, "float", false}, {"0:69:60:0.2", "pcm24", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.clips ? " loud" : " quiet"));
        std::ostringstream out, err;
        EXPECT_EQ(QxHostMain({qx::test::PluginFile("qx_fixture"), "--notes", c.notes, "--set", "0=1", "--seconds",
                              "0.3", "--format", c.format, "--out", dir + "/clip.wav"},
                             out, err),
                  kExitOk);
        if (!c.clips) {
            EXPECT_EQ(err.str(), "");
            continue;
        }
        const std::vector<std::string> lines = Lines(err.str());
        ASSERT_EQ(lines.size(), 1u) << err.str();
        EXPECT_NE(lines[0].find("qxhost: warning: WAV " + dir + "/clip.wav: "), std::string::npos) << lines[0];
        // This is the position of the space just after the sample count, from which the count is
        // found by searching backwards.
        const size_t at = lines[0].find(" samples beyond full scale clipped to 24 bits (peak ");
        ASSERT_NE(at, std::string::npos) << lines[0];
        // The search starts at at - 1 because at is itself a space; starting there would find it
        // again and leave stoul with "samples". For "clip.wav: 512 samples" it finds the space
        // before 512, and stoul stops at the space after it.
        EXPECT_GT(std::stoul(lines[0].substr(lines[0].rfind(' ', at - 1) + 1)), 100u) << lines[0];
        // Six is the length of "(peak ", so stod starts on the number itself. The peak is compared
        // as a linear factor, where 1.0 is full scale.
        EXPECT_NEAR(std::stod(lines[0].substr(lines[0].find("(peak ") + 6)), 2.0, 0.1) << lines[0];
        EXPECT_NE(lines[0].find(" dBFS)"), std::string::npos) << lines[0];
    }
}

TEST(HostCli, RunsInProcessAndPrintsTheReports)
{
    std::ostringstream out, err;
    const int code = QxHostMain({qx::test::PluginFile("qx_fixture"), "--info", "--params", "--program", "--notes",
                                 "0:60:100:0.1", "--seconds", "0.2", "--calls"},
                                out, err);
    EXPECT_EQ(code, kExitOk) << err.str();
    const std::string text = out.str();
    // Each text may appear anywhere in the output: the order of the reports is not checked, and a
    // failure prints the whole output.
    for (const char* expected : {"'QxFx'", "CanReplacing ProgramChunks IsSynth", "synth (2)", "Volume", "Decay",
                                 "program 0: \"Init\"", "receiveVstEvents", "\"Fixture 1\"", "WantMidi"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

#if !defined(_WIN32)
using qx::test::Quote;
using qx::test::RunQxHost;
using qx::test::ToolRun;

// Each run is a separate process, so state passes between the steps only through files in dir. The
// order matters: the program saved here is loaded back, then cut short and altered to make the
// damaged files further down.
TEST(HostCliProgram, ExitCodesOfTheBuiltTool)
{
    const std::string dir = qx::test::MakeTempDir("host_cli");
    const std::string fixture = Quote(qx::test::PluginFile("qx_fixture"));
    const std::string wav = dir + "/out.wav";

    // The seed varies the block sizes, yet one second at 48000 Hz must still give exactly 48000
    // frames, which the file is checked for below.
    ToolRun good = RunQxHost(fixture + " --notes 0:60:100:0.5,0.25:64:90:0.5 --seconds 1 --rate 48000 --random-blocks 3 --out " +
                         Quote(wav));
    EXPECT_EQ(good.code, kExitOk) << good.err;
    // libsndfile wants the format field zero before it opens a file for reading; sf_open then
    // fills in the rest.
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // sf_readf_float counts frames, not single values, so the buffer needs frames times channels:
    // 48000 stereo frames take 96000 floats.
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.frames, 48000);
    EXPECT_EQ(info.channels, 2);
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    // A file of the right length could still be silent; this shows that the notes were heard.
    EXPECT_GT(peak, 0.05f);

    ToolRun missingMidi = RunQxHost(fixture + " --midi " + Quote(dir + "/absent.mid"));
    EXPECT_EQ(missingMidi.code, kExitBadInput);
    EXPECT_NE(missingMidi.err.find("not found"), std::string::npos) << missingMidi.err;

    const std::string fxp = dir + "/saved.fxp";
    const std::string bank = dir + "/saved.bank";
    ToolRun save = RunQxHost(fixture + " --save-fxp " + Quote(fxp) + " --save-bank " + Quote(bank));
    EXPECT_EQ(save.code, kExitOk) << save.err;
    ToolRun load = RunQxHost(fixture + " --load-fxp " + Quote(fxp) + " --load-bank " + Quote(bank) + " --program");
    EXPECT_EQ(load.code, kExitOk) << load.err;

    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(fxp, 1 << 20, bytes, error)) << error;
    // The cuts are an empty file, one inside the header, one on each side of the 60-byte header of
    // a chunk program (59 splits its last field, 60 leaves no chunk data), and one that lacks only
    // the final byte.
    for (size_t keep : {size_t{0}, size_t{10}, size_t{59}, size_t{60}, bytes.size() - 1}) {
        const std::string cut = dir + "/cut" + std::to_string(keep) + ".fxp";
        ASSERT_TRUE(WriteWholeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)),
                                   error));
        ToolRun truncated = RunQxHost(fixture + " --load-fxp " + Quote(cut));
        EXPECT_EQ(truncated.code, kExitBadInput) << keep;
        EXPECT_NE(truncated.err.find("FXP"), std::string::npos) << truncated.err;
    }
    // The id of the plug-in starts at byte 16 of an FXP file, after four 4-byte fields. Changing
    // one letter in a copy leaves the rest valid, so the same file must be refused by default and
    // load with --any-fxid.
    std::vector<uint8_t> foreign = bytes;
    foreign[16] = 'Z';
    ASSERT_TRUE(WriteWholeFile(dir + "/foreign.fxp", foreign, error));
    EXPECT_EQ(RunQxHost(fixture + " --load-fxp " + Quote(dir + "/foreign.fxp")).code, kExitBadInput);
    EXPECT_EQ(RunQxHost(fixture + " --load-fxp " + Quote(dir + "/foreign.fxp") + " --any-fxid").code, kExitOk);

    // No --out is given: --seconds alone is enough to render and so to meet the error.
    ToolRun gaps = RunQxHost(Quote(qx::test::PluginFile("qx_fixture_gaps")) + " --seconds 0.1");
    EXPECT_EQ(gaps.code, kExitRender);
    EXPECT_NE(gaps.err.find("unwritten"), std::string::npos) << gaps.err;
    ToolRun nan = RunQxHost(Quote(qx::test::PluginFile("qx_fixture_nan")) + " --seconds 0.1 --out " + Quote(dir + "/nan.wav"));
    EXPECT_EQ(nan.code, kExitRender);
    EXPECT_NE(nan.err.find("NaN"), std::string::npos) << nan.err;
    EXPECT_EQ(RunQxHost(Quote(qx::test::PluginFile("qx_fixture_nomain")) + " --info").code, kExitLoad);
    EXPECT_EQ(RunQxHost(Quote(qx::test::PluginFile("qx_fixture_nullmain")) + " --info").code, kExitLoad);
    EXPECT_EQ(RunQxHost(fixture + " --block 0").code, kExitUsage);
    // The missing folders are not created for the user; the run ends with the write error's code.
    EXPECT_EQ(RunQxHost(fixture + " --out " + Quote(dir + "/no/such/dir/x.wav")).code, kExitWrite);

    // The product refuses a damaged bank: it says why, and the tool fails.
    ASSERT_TRUE(WriteWholeFile(dir + "/damaged.bank", std::vector<uint8_t>(64, 'x'), error));
    ToolRun refused = RunQxHost(Quote(qx::test::PluginFile("Zarkel2")) + " --load-bank " + Quote(dir + "/damaged.bank") +
                                " --seconds 0.1");
    EXPECT_EQ(refused.code, kExitBadInput) << refused.err;
    EXPECT_NE(refused.err.find("qxhost: error: bank " + dir + "/damaged.bank: the plug-in refused it"), std::string::npos)
        << refused.err;
}
#endif

} // namespace

// This test stands outside the unnamed namespace but still sees its using-directive, so Options
// and QxHostMain resolve without a prefix.
TEST(HostCli, WritesParametersBeforeRenderingAndPrintsLevels)
{
    Options o;
    std::string error;
    // Index 712 parses although the fixture has only two parameters, since the parser has no
    // plug-in to ask; the range is checked once one is loaded. In "--set=3=0.25" only the first
    // equals sign ends the option's name.
    ASSERT_TRUE(ParseCommandLine({"p.so", "--set", "712=0", "--set=3=0.25", "--levels"}, o, error)) << error;
    ASSERT_EQ(o.sets.size(), 2u);
    EXPECT_EQ(o.sets[0].first, 712);
    EXPECT_EQ(o.sets[1].second, 0.25f);
    EXPECT_TRUE(o.levels);
    // No equals sign, an index that is not a number, a value above 1, an empty value, a negative
    // index, and NaN, which compares false with both ends of the range and so slips through a
    // plain "below 0 or above 1" test.
    for (const char* bad : {"712", "x=0.5", "3=1.5", "3=", "-1=0", "3=nan"})
        EXPECT_FALSE(ParseCommandLine({"p.so", "--set", bad}, o, error)) << bad;

    std::ostringstream out, err;
    const int code = QxHostMain({qx::test::PluginFile("qx_fixture"), "--notes", "0:69:100:0.2", "--seconds", "0.3",
                                 "--set", "0=0.5", "--levels"},
                                out, err);
    EXPECT_EQ(code, kExitOk) << err.str();
    // The levels are a report on standard output, and they need no --out file.
    EXPECT_NE(out.str().find("channel 0: peak"), std::string::npos) << out.str();
}
