// qxhost's WAV output: the header float readers expect, the file written block by block as the
// render goes, the longest render a WAV file or the partial check holds (and the exit code of one
// too long), and --out onto links, devices and FIFOs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/file_io.h"
#include "tools/qxhost/wav_writer.h"

#if !defined(_WIN32)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/host_tool_run.h"

extern char** environ;
#endif

namespace {

using namespace qx::host;
using Bytes = std::vector<uint8_t>;

uint32_t U32At(const Bytes& b, size_t at)
{
    return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24 : 0;
}
uint32_t U16At(const Bytes& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }

// A WAV file's chunks as a reader walks them: id, size and where the body starts.
struct Chunk {
    std::string id;
    uint32_t size = 0;
    size_t body = 0;
};

std::vector<Chunk> ChunksOf(const Bytes& file)
{
    std::vector<Chunk> chunks;
    for (size_t at = 12; at + 8 <= file.size();) {
        Chunk c{std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4),
                U32At(file, at + 4), at + 8};
        chunks.push_back(c);
        at = c.body + c.size + (c.size & 1);
    }
    return chunks;
}

std::string Ids(const std::vector<Chunk>& chunks)
{
    std::string ids;
    for (const Chunk& c : chunks)
        ids += (ids.empty() ? "" : ",") + c.id;
    return ids;
}

Bytes ReadAll(const std::string& path)
{
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(path, 64u << 20, bytes, error)) << error;
    return bytes;
}

int RunHost(const std::vector<std::string>& args, std::string& err)
{
    std::ostringstream out, errors;
    const int code = QxHostMain(args, out, errors);
    err = errors.str();
    return code;
}

} // namespace

TEST(HostWavOutput, FloatFilesCarryTheExtendedFmtChunkAndTheirFrameCount)
{
    const std::string dir = qx::test::MakeTempDir("host_wav_header");
    struct Case {
        const char* format;
        int rate;
        const char* seconds;
        std::string chunks;
        uint32_t fmtSize, formatTag, bytesPerSample;
    } cases[] = {
        {"float", 44100, "0.01", "fmt ,fact,data", 18, 3, 4},
        {"pcm24", 48000, "0.02", "fmt ,data", 16, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string wav = dir + "/" + c.format + ".wav";
        std::string err;
        ASSERT_EQ(RunHost({qx::test::PluginFile("qx_fixture"), "--notes", "0:60:100:0.01", "--rate", std::to_string(c.rate),
                       "--seconds", c.seconds, "--format", c.format, "--out", wav},
                      err),
                  kExitOk)
            << err;
        const Bytes file = ReadAll(wav);
        const uint32_t frames = static_cast<uint32_t>(std::lround(std::stod(c.seconds) * c.rate));
        ASSERT_GE(file.size(), 12u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(U32At(file, 4), file.size() - 8);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WAVE");
        const std::vector<Chunk> chunks = ChunksOf(file);
        ASSERT_EQ(Ids(chunks), c.chunks);
        const Chunk& fmt = chunks.front();
        EXPECT_EQ(fmt.size, c.fmtSize);
        EXPECT_EQ(U16At(file, fmt.body), c.formatTag);
        EXPECT_EQ(U16At(file, fmt.body + 2), 2u);
        EXPECT_EQ(U32At(file, fmt.body + 4), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(U32At(file, fmt.body + 8), static_cast<uint32_t>(c.rate) * 2 * c.bytesPerSample);
        EXPECT_EQ(U16At(file, fmt.body + 12), 2 * c.bytesPerSample);
        EXPECT_EQ(U16At(file, fmt.body + 14), 8 * c.bytesPerSample);
        if (c.fmtSize == 18) {
            EXPECT_EQ(U16At(file, fmt.body + 16), 0u) << "cbSize";
            EXPECT_EQ(chunks[1].size, 4u);
            EXPECT_EQ(U32At(file, chunks[1].body), frames) << "the fact chunk's sample frames";
        }
        EXPECT_EQ(chunks.back().size, frames * 2 * c.bytesPerSample);
        EXPECT_EQ(chunks.back().body + chunks.back().size, file.size());
    }
}

TEST(HostWavOutput, StreamedFileIsTheWholeImageAndRefusesAWrongLength)
{
    const std::string dir = qx::test::MakeTempDir("host_wav_stream");
    // Mono 24-bit with an odd frame count: the data chunk takes a pad byte.
    std::vector<std::vector<float>> signal(1, std::vector<float>(9001));
    for (size_t i = 0; i < signal[0].size(); ++i)
        signal[0][i] = static_cast<float>(i % 97) / 48.0f - 1.0f;
    std::string error;
    for (WavFormat format : {WavFormat::kFloat32, WavFormat::kPcm24}) {
        SCOPED_TRACE(WavFormatName(format));
        Bytes image;
        ASSERT_TRUE(EncodeWav(signal, 22050, format, image, error)) << error;
        const std::string path = dir + "/streamed.wav";
        WavFileWriter writer;
        ASSERT_TRUE(writer.Open(path, 1, 22050, format, 9001, error)) << error;
        size_t done = 0;
        for (size_t piece : {size_t{1}, size_t{4095}, size_t{4097}, size_t{808}}) {
            const float* at = signal[0].data() + done;
            ASSERT_TRUE(writer.Write(&at, piece, error)) << error;
            done += piece;
        }
        ASSERT_TRUE(writer.Finish(error)) << error;
        EXPECT_EQ(ReadAll(path), image);
        EXPECT_EQ(image.size() & 1, 0u);

        // Fewer frames than announced: refused, and the file keeps what it held.
        WavFileWriter shortWriter;
        ASSERT_TRUE(shortWriter.Open(path, 1, 22050, format, 9001, error)) << error;
        const float* start = signal[0].data();
        ASSERT_TRUE(shortWriter.Write(&start, 9000, error)) << error;
        EXPECT_FALSE(shortWriter.Finish(error));
        EXPECT_NE(error.find("9000 of its 9001 frames"), std::string::npos) << error;
        EXPECT_EQ(ReadAll(path), image);
        // More frames than announced: refused at once.
        WavFileWriter longWriter;
        ASSERT_TRUE(longWriter.Open(path, 1, 22050, format, 100, error)) << error;
        EXPECT_FALSE(longWriter.Write(&start, 101, error));
        EXPECT_EQ(ReadAll(path), image);
    }
    EXPECT_EQ(MaxWavFrames(2, WavFormat::kFloat32), (0xFFFFFFFFull - 58 - 1) / 8);
    EXPECT_EQ(MaxWavFrames(2, WavFormat::kPcm24), (0xFFFFFFFFull - 44 - 1) / 6);
}

// A render longer than what it goes into is refused before anything is loaded, with the limit
// in the message: a usage error when the command line set the length, bad input when the MIDI
// file did.
TEST(HostWavOutput, RenderTooLongSaysTheLimitAndWhoSetTheLength)
{
    const std::string dir = qx::test::MakeTempDir("host_wav_long");
    // One note of 1500 s (96 ticks a quarter at 120 bpm: 192 ticks a second).
    Bytes midi{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 14,
               0x00, 0x90, 60, 100, 0x91, 0xCA, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(0x11 * 16384 + 0x4A * 128 + 0x00, 1500 * 192);
    std::string error;
    const std::string longMidi = dir + "/long.mid";
    ASSERT_TRUE(WriteWholeFile(longMidi, midi, error)) << error;
    const std::string plugin = qx::test::PluginFile("qx_fixture");
    const std::string wav = dir + "/never.wav";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"--rate", "384000", "--seconds", "3600", "--out", wav},
         kExitUsage,
         "--seconds 3600.0 at 384000 Hz is 1382400000 frames, more than a stereo 32-bit float WAV file holds "
         "(536870904 frames: 1398.1 s at this rate)"},
        {{"--rate", "384000", "--notes", "0:60:100:1400", "--format", "pcm24", "--out", wav, "--seconds", "1900"},
         kExitUsage,
         "more than a stereo 24-bit PCM WAV file holds (715827875 frames: 1864.1 s at this rate)"},
        {{"--rate", "384000", "--notes", "0:60:100:1400", "--out", wav}, kExitUsage, "the notes (1401.0 s with the 1 s tail)"},
        {{"--rate", "384000", "--midi", longMidi, "--out", wav},
         kExitBadInput,
         "the MIDI file " + longMidi + " (1501.0 s with the 1 s tail) at 384000 Hz is 576384000 frames"},
        {{"--rate", "192000", "--midi", longMidi, "--follow-notes"},
         kExitBadInput,
         "more than --follow-notes analyses in memory (268435456 frames: 1398.1 s at this rate)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{plugin};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[3]);
        std::string err;
        EXPECT_EQ(RunHost(args, err), c.code) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_EQ(err.rfind("qxhost: error: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(qx::os::QueryPath(wav), qx::os::PathKind::Missing);
    }
    // Within the limits the same MIDI file is played (the render itself is not run here).
    std::string err;
    EXPECT_EQ(RunHost({plugin, "--midi", longMidi, "--seconds", "0.01"}, err), kExitOk) << err;
}

// What --help promises about render lengths is what the writer holds.
TEST(HostWavOutput, HelpGivesTheRealLimits)
{
    const std::string help = UsageText();
    for (const std::string& promised :
         {std::to_string(MaxWavFrames(2, WavFormat::kFloat32)) + " frames in float",
          std::to_string(MaxWavFrames(2, WavFormat::kPcm24)) + " in pcm24", std::string("at most 268435456\n"),
          std::string("inactive at 22000 Hz and below"), std::string("exit 1\n  when --seconds or --notes set its length, 3 when the MIDI file did")})
        EXPECT_NE(help.find(promised), std::string::npos) << promised;
}

#if !defined(_WIN32)
namespace {

// Starts the built tool through the shell, which execs it, so the process waited for is the
// tool's own; stdout goes to /dev/null, stderr to `errFile`.
pid_t StartTool(const std::string& args, const std::string& errFile)
{
    const std::string command = "exec " + qx::test::Quote(qx::test::BinDir() + "/qxhost") + " " + args +
                                " >/dev/null 2>" + qx::test::Quote(errFile);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? pid : -1;
}

// Waits for the tool, a minute at most (then it is killed and -3 returned): its exit code (-1
// when a signal ended it) and its peak resident size in KiB (wait4 reports this child's own, where
// getrusage's would be the largest of all children).
int WaitForTool(pid_t pid, long* peakKib = nullptr)
{
    if (pid <= 0)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    while ((ended = ::wait4(pid, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
        return -3;
    }
    if (ended != pid)
        return -2;
    if (peakKib)
        *peakKib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsKind(const std::string& path, mode_t kind)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

} // namespace

// 30 s at 384 kHz is 92 MB of stereo floats, which a render held whole (as it was) keeps several
// times over; written as it goes, the tool grows by far less than one copy.
TEST(HostWavOutput, LongRenderGoesToTheFileWithoutBeingHeldInMemory)
{
    const std::string dir = qx::test::MakeTempDir("host_wav_memory");
    const std::string plugin = qx::test::Quote(qx::test::PluginFile("qx_fixture"));
    long shortKib = 0, longKib = 0;
    ASSERT_EQ(WaitForTool(StartTool(plugin + " --rate 384000 --notes 0:60:100:0.05 --seconds 0.1 --out " +
                                        qx::test::Quote(dir + "/short.wav"),
                                    dir + "/short.err"),
                          &shortKib),
              kExitOk);
    const std::string longWav = dir + "/long.wav";
    ASSERT_EQ(WaitForTool(StartTool(plugin + " --rate 384000 --notes 0:60:100:1 --seconds 30 --levels --out " +
                                        qx::test::Quote(longWav),
                                    dir + "/long.err"),
                          &longKib),
              kExitOk);
    ASSERT_GT(shortKib, 0);
    EXPECT_LT(longKib - shortKib, 32 * 1024) << "peak " << longKib << " KiB against " << shortKib << " KiB";
    struct stat st {};
    ASSERT_EQ(::stat(longWav.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 58 + 30LL * 384000 * 8);
}

TEST(HostWavOutput, OutFollowsLinksAndWritesDevicesAndFifosInPlace)
{
    const std::string dir = qx::test::MakeTempDir("host_wav_nodes");
    const std::string plugin = qx::test::PluginFile("qx_fixture");
    auto render = [&](const std::string& out, std::string& err) {
        return RunHost({plugin, "--notes", "0:60:100:0.005", "--seconds", "0.01", "--out", out}, err);
    };
    std::string err;

    // A link into a folder of takes: the link stays, the file it names becomes the WAV.
    ASSERT_TRUE(qx::os::MakeFolder(dir + "/takes"));
    ASSERT_EQ(::symlink("takes/take1.wav", (dir + "/latest.wav").c_str()), 0);
    ASSERT_EQ(render(dir + "/latest.wav", err), kExitOk) << err;
    EXPECT_TRUE(IsKind(dir + "/latest.wav", S_IFLNK));
    const Bytes take = ReadAll(dir + "/takes/take1.wav");
    ASSERT_GT(take.size(), 58u);
    EXPECT_EQ(std::string(take.begin(), take.begin() + 4), "RIFF");

    // A FIFO nobody reads: refused at once with one line, exit 5, the FIFO kept.
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(render(fifo, err), kExitWrite);
    EXPECT_EQ(err, "qxhost: error: WAV: cannot write " + fifo + ": no process reads the FIFO\n");
    EXPECT_TRUE(IsKind(fifo, S_IFIFO));
    // With a reader it takes the whole WAV (small enough for the pipe's buffer).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(render(fifo, err), kExitOk) << err;
    Bytes piped(65536);
    const ssize_t got = ::read(reader, piped.data(), piped.size());
    ::close(reader);
    ASSERT_GT(got, 0);
    piped.resize(static_cast<size_t>(got));
    EXPECT_EQ(piped, take);
    EXPECT_TRUE(IsKind(fifo, S_IFIFO));

    // A device node (like /dev/null, made here: root may, as in CI).
    const std::string device = dir + "/null";
    std::string whyNot;
    if (!qx::test::MakeNullDeviceNode(device, whyNot))
        GTEST_SKIP() << whyNot;
    EXPECT_EQ(render(device, err), kExitOk) << err;
    EXPECT_TRUE(IsKind(device, S_IFCHR)) << "the device node was replaced by a file";
    // Through the built tool as a user runs it, too.
    const qx::test::ToolRun run = qx::test::RunQxHost(qx::test::Quote(plugin) + " --seconds 0.01 --out " + qx::test::Quote(device));
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_TRUE(IsKind(device, S_IFCHR));
}

// A pipe whose reader quits while the tool is writing: a write error (exit 5, one line), not a
// death by SIGPIPE.
TEST(HostWavOutput, ReaderQuittingAPipeIsAWriteError)
{
    const std::string dir = qx::test::MakeTempDir("host_wav_pipe");
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // One second of float stereo is 353 kB, more than the pipe holds: the tool waits to write.
    const pid_t tool = StartTool(qx::test::Quote(qx::test::PluginFile("qx_fixture")) + " --seconds 1 --out " +
                                     qx::test::Quote(fifo),
                                 dir + "/err");
    ASSERT_GT(tool, 0);
    pollfd waiting{reader, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, 20000);
    ::close(reader);
    EXPECT_EQ(ready, 1) << "the tool wrote nothing into the pipe";
    EXPECT_EQ(WaitForTool(tool), kExitWrite);
    const Bytes err = ReadAll(dir + "/err");
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "qxhost: error: WAV: cannot write " + fifo + ": cannot write: " + std::strerror(EPIPE) + "\n");
}

// The instrument's modules are inactive at 22000 Hz and below: a render there says so.
TEST(HostWavOutput, SilentRateOfTheInstrumentIsNamed)
{
    struct Case {
        const char* plugin;
        const char* rate;
        bool warns;
    } cases[] = {{"Zarkel2", "22000", true}, {"Zarkel2", "8000", true}, {"Zarkel2", "22050", false},
                 {"qx_fixture", "22000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " at " + c.rate);
        std::string err;
        EXPECT_EQ(RunHost({qx::test::PluginFile(c.plugin), "--rate", c.rate, "--seconds", "0.01"}, err), kExitOk) << err;
        EXPECT_EQ(err, c.warns ? "qxhost: warning: Zarkel3 renders silence at 22000 Hz and below, where its modules are "
                                 "inactive\n"
                               : "");
    }
}
#endif
