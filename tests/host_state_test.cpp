// FXP program files (write/read round trip, refusal of truncated or corrupt files), the host's
// file reading bounds, and WAV output from both writers (libsndfile's and our own RIFF encoder).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/test_support.h"
#include "tools/qxhost/file_io.h"
#include "tools/qxhost/fxp.h"
#include "tools/qxhost/plugin_host.h"
#include "tools/qxhost/wav_writer.h"

#if !defined(_WIN32)
#include <sndfile.h>
#endif

namespace {

using namespace qx::host;
using Bytes = std::vector<uint8_t>;

// The tests below count on these lengths: a 6-byte chunk makes a 66-byte file, and the patched
// chunk sizes 5 and 7 are one off from it. Change the chunk and those numbers must follow.
FxpProgram SampleProgram()
{
    FxpProgram p;
    p.fxID = FourCC('Q', 'x', 'F', 'x');
    p.fxVersion = 7;
    p.name = "Warm Pad";
    p.chunk = {1, 2, 3, 4, 5, 250};
    return p;
}

// Overwrites four bytes, highest first: 1000 becomes 0, 0, 3, 232. There is no bounds check, so at
// + 4 must not pass the end of the buffer.
void PutBe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(HostFxp, WritesTheHeaderTheFormatAsksFor)
{
    const Bytes file = EncodeFxp(SampleProgram());
    // 28 bytes of fixed fields, 28 for the name, 4 for the chunk size and 6 of chunk make 66.
    ASSERT_EQ(file.size(), 66u);
    EXPECT_EQ(std::memcmp(file.data(), "CcnK", 4), 0);
    // Numbers are big-endian, so a small value shows in the last byte of its field. This field
    // fills bytes 4 to 7, and 66 - 8 = 58.
    EXPECT_EQ(file[7], 58); // byteSize: everything after the field
    EXPECT_EQ(std::memcmp(file.data() + 8, "FPCh", 4), 0);
    EXPECT_EQ(file[15], 1); // format version
    EXPECT_EQ(std::memcmp(file.data() + 16, "QxFx", 4), 0);
    EXPECT_EQ(file[23], 7);
    EXPECT_EQ(file[27], 1); // one program
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 28), "Warm Pad");
    // The chunk size fills bytes 56 to 59 and the data starts at 60, so the sixth and last chunk
    // byte is at 65.
    EXPECT_EQ(file[59], 6);
    EXPECT_EQ(file[65], 250);

    FxpProgram longName = SampleProgram();
    longName.name = std::string(40, 'n');
    const Bytes cut = EncodeFxp(longName);
    // The field holds 28 bytes, so 27 of the 40 letters survive, at offsets 0 to 26, and the
    // terminator takes offset 27.
    EXPECT_EQ(cut[28 + 26], 'n');
    EXPECT_EQ(cut[28 + 27], 0); // the name's last byte is always 0
}

TEST(HostFxp, ReadsBackWhatItWrote)
{
    FxpProgram back;
    std::string error;
    const Bytes file = EncodeFxp(SampleProgram());
    ASSERT_TRUE(DecodeFxp(file.data(), file.size(), back, error)) << error;
    EXPECT_EQ(back.fxID, SampleProgram().fxID);
    EXPECT_EQ(back.fxVersion, 7);
    EXPECT_EQ(back.name, "Warm Pad");
    EXPECT_EQ(back.chunk, SampleProgram().chunk);
    // A byteSize of 0, as the instrument itself writes it, is accepted too.
    Bytes zero = file;
    PutBe32(zero, 4, 0);
    EXPECT_TRUE(DecodeFxp(zero.data(), zero.size(), back, error)) << error;
}

TEST(HostFxp, RefusesTruncatedAndCorruptFiles)
{
    const Bytes good = EncodeFxp(SampleProgram());
    // Tries each proper prefix, from 0 to 65 bytes. All must be reported as truncated, even those
    // too short to hold the magic, so a missing byte must not surface as some other error.
    for (size_t n = 0; n < good.size(); ++n) {
        FxpProgram out;
        std::string error;
        EXPECT_FALSE(DecodeFxp(good.data(), n, out, error)) << n;
        EXPECT_NE(error.find("truncated"), std::string::npos) << n << ": " << error;
    }
    // One damaged field: the big-endian value written at offset at, and a fragment the error
    // message must contain.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        const char* says;
    };
    // The file carries 6 chunk bytes. A stated 5 leaves one byte over and a stated 7 lacks one, so
    // they get different messages. Zero, 0xFFFFFFFF (-1 when signed) and 0x7FFFFFFF must be
    // refused as sizes in themselves, not as a truncated file.
    const Case cases[] = {
        {"magic", 0, 0x58585858, "CcnK"},
        {"parameter list", 8, 0x4678436B, "FxCk"},
        {"bank", 8, 0x46424368, "bank"},
        {"zero chunk", 56, 0, "chunk size"},
        {"negative chunk", 56, 0xFFFFFFFF, "chunk size"},
        {"absurd chunk", 56, 0x7FFFFFFF, "chunk size"},
        {"short chunk", 56, 5, "after the"},
        {"long chunk", 56, 7, "truncated"},
        {"byteSize", 4, 1000, "byteSize"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so just one field is wrong at a time and the message can be
        // tied to it.
        Bytes bad = good;
        PutBe32(bad, c.at, c.value);
        FxpProgram out;
        std::string error;
        EXPECT_FALSE(DecodeFxp(bad.data(), bad.size(), out, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(HostFxp, AcceptsThePluginsIdInEitherByteOrder)
{
    const VstInt32 id = FourCC('Q', 'x', 'F', 'x');
    EXPECT_TRUE(FxpIdMatches(id, id));
    // The same four characters reversed, as an id stored in the other byte order reads.
    EXPECT_TRUE(FxpIdMatches(FourCC('x', 'F', 'x', 'Q'), id));
    EXPECT_FALSE(FxpIdMatches(FourCC('Q', 'x', 'F', 'y'), id));
    EXPECT_EQ(FourCharText(id), "QxFx");
    // Bytes that are not printable, here 0x00 and 0x01, come out as question marks, so the text
    // stays four characters long.
    EXPECT_EQ(FourCharText(0x41000142), "A??B");
}

TEST(HostFxp, ProgramSurvivesAFileRoundTripThroughThePlugin)
{
    PluginHost host;
    std::string error;
    // The && stops at the first failure, so error still holds the message of the call that failed.
    ASSERT_TRUE(host.Load(qx::test::PluginFile("qx_fixture"), error) && host.Open(44100.0, 512, error)) << error;
    host.SetParameter(0, 0.25f);
    host.SetParameter(1, 0.75f);
    FxpProgram program;
    program.fxID = host.Effect()->uniqueID;
    program.fxVersion = host.Effect()->version;
    program.name = host.ProgramName();
    ASSERT_TRUE(host.GetChunk(true, program.chunk, error)) << error;
    const std::string path = qx::test::MakeTempDir("host_fxp") + "/init.fxp";
    ASSERT_TRUE(WriteWholeFile(path, EncodeFxp(program), error)) << error;

    // Moves both parameters away from the saved values; otherwise the final checks would pass even
    // if SetChunk did nothing.
    host.SetParameter(0, 1.0f);
    host.SetParameter(1, 0.0f);
    Bytes file;
    ASSERT_TRUE(ReadWholeFile(path, kMaxChunkBytes, file, error)) << error;
    FxpProgram back;
    ASSERT_TRUE(DecodeFxp(file.data(), file.size(), back, error)) << error;
    EXPECT_TRUE(FxpIdMatches(back.fxID, host.Effect()->uniqueID));
    EXPECT_EQ(back.name, "Init");
    // GetChunk and SetChunk are both called with true, so the data goes back as the same kind of
    // chunk it was taken as.
    EXPECT_EQ(host.SetChunk(true, back.chunk), 1);
    EXPECT_FLOAT_EQ(host.GetParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(host.GetParameter(1), 0.75f);
}

TEST(HostFiles, ReadingIsBoundedAndNamesTheProblem)
{
    const std::string dir = qx::test::MakeTempDir("host_files");
    std::string error;
    ASSERT_TRUE(WriteWholeFile(dir + "/eleven", Bytes(11, 7), error)) << error;
    // The single byte is a marker: a refused read must leave the caller's buffer as it was.
    Bytes out{1};
    EXPECT_FALSE(ReadWholeFile(dir + "/eleven", 10, out, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(out, Bytes{1});
    // The limit is inclusive: 11 bytes pass with a limit of 11 and fail with 10.
    EXPECT_TRUE(ReadWholeFile(dir + "/eleven", 11, out, error)) << error;
    EXPECT_EQ(out, Bytes(11, 7));
    EXPECT_FALSE(ReadWholeFile(dir + "/missing", 10, out, error));
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
    EXPECT_FALSE(ReadWholeFile(dir, 10, out, error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    // Writing does not create missing parent folders; it fails.
    EXPECT_FALSE(WriteWholeFile(dir + "/no/such/folder/x", Bytes(3), error));
}

// Full scale is 2^23 = 8388608, so 0.5 gives 4194304. The range is lopsided: -1.0 fits exactly,
// while 1.0 would land one above the top value and is held at 8388607.
TEST(HostWav, Pcm24ConversionClipsAndSilencesNaN)
{
    EXPECT_EQ(ToPcm24(0.0f), 0);
    EXPECT_EQ(ToPcm24(0.5f), 4194304);
    EXPECT_EQ(ToPcm24(-1.0f), -8388608);
    EXPECT_EQ(ToPcm24(1.0f), 8388607);
    EXPECT_EQ(ToPcm24(3.0f), 8388607);
    EXPECT_EQ(ToPcm24(-std::numeric_limits<float>::infinity()), -8388608);
    EXPECT_EQ(ToPcm24(std::numeric_limits<float>::quiet_NaN()), 0);

    // What clipping the conversion does is counted, with the largest magnitude clipped.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the second case 1.5, -2.0 and -1.25 count, which makes 3 with a peak of 2.0. NaN is not
    // counted, and neither is exactly 1.0, though its conversion is held one step lower.
    struct Case {
        std::vector<std::vector<float>> channels;
        uint64_t samples;
        double peak;
    } cases[] = {
        {{{0.5f, -0.5f}, {1.0f, -1.0f}}, 0, 0.0},
        {{{1.5f, -2.0f, 0.25f}, {nan, 1.0f, -1.25f}}, 3, 2.0},
        {{{0.0f}, {-inf}}, 1, inf},
    };
    for (const Case& c : cases) {
        const ClipReport clip = CountPcm24Clipping(c.channels);
        EXPECT_EQ(clip.samples, c.samples);
        EXPECT_EQ(clip.peak, c.peak);
    }
}

#if !defined(_WIN32)
// A WAV file read back through libsndfile: its format and samples.
struct WavContents {
    // Must start zeroed: libsndfile expects the format field to be 0 when it opens an ordinary
    // file for reading.
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

bool ReadBack(const std::string& path, WavContents& out)
{
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &out.info);
    if (!f)
        return false;
    // The buffer is sized in samples, frames times channels, while sf_readf_float counts in
    // frames.
    out.samples.resize(static_cast<size_t>(out.info.frames * out.info.channels));
    sf_readf_float(f, out.samples.data(), out.info.frames);
    sf_close(f);
    return true;
}

// Both channels stay inside full scale (the sine within 0.9, the ramp from -0.5 to 0.48), so
// clipping plays no part. They differ, so swapped channels would show.
std::vector<std::vector<float>> TestSignal()
{
    std::vector<std::vector<float>> ch(2, std::vector<float>(1001));
    for (size_t i = 0; i < 1001; ++i) {
        ch[0][i] = static_cast<float>(std::sin(i * 0.05)) * 0.9f;
        ch[1][i] = static_cast<float>(i % 50) / 50.0f - 0.5f;
    }
    return ch;
}

// Our files read back through libsndfile, a reader of its own; 24-bit PCM comes out byte for
// byte as libsndfile writes the same 24-bit values.
TEST(HostWav, FilesReadBackThroughLibsndfile)
{
    const std::string dir = qx::test::MakeTempDir("host_wav");
    const auto signal = TestSignal();
    for (WavFormat format : {WavFormat::kFloat32, WavFormat::kPcm24}) {
        const bool isFloat = format == WavFormat::kFloat32;
        SCOPED_TRACE(WavFormatName(format));
        std::string error;
        const std::string path = dir + (isFloat ? "/float.wav" : "/pcm24.wav");
        ASSERT_TRUE(WriteWav(path, signal, 48000, format, error)) << error;
        WavContents wav;
        ASSERT_TRUE(ReadBack(path, wav)) << sf_strerror(nullptr);
        EXPECT_EQ(wav.info.frames, 1001);
        EXPECT_EQ(wav.info.channels, 2);
        EXPECT_EQ(wav.info.samplerate, 48000);
        EXPECT_EQ(wav.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        EXPECT_EQ(wav.info.format & SF_FORMAT_SUBMASK, isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
        // Floats must return exactly; 24-bit samples may be off by one step, 1/2^23.
        const float tolerance = isFloat ? 0.0f : 1.0f / 8388608.0f;
        for (size_t i = 0; i < 1001; ++i) {
            ASSERT_NEAR(wav.samples[2 * i], signal[0][i], tolerance) << "sample " << i;
            ASSERT_NEAR(wav.samples[2 * i + 1], signal[1][i], tolerance) << "sample " << i;
        }
        if (isFloat)
            continue;
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        const std::string reference = dir + "/by_libsndfile.wav";
        SNDFILE* f = sf_open(reference.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int32_t> interleaved;
        // libsndfile takes 32-bit integers at full scale and keeps the top 24 bits, so each value
        // moves up 8 bits: 1 becomes 256. The shift is done unsigned because shifting a negative
        // number left was undefined before C++20.
        for (size_t i = 0; i < 1001; ++i)
            for (const auto& channel : signal)
                interleaved.push_back(static_cast<int32_t>(static_cast<uint32_t>(ToPcm24(channel[i])) << 8));
        sf_writef_int(f, interleaved.data(), 1001);
        // Closing completes the file, so it has to come before the bytes are read for comparison.
        sf_close(f);
        Bytes ours, theirs;
        ASSERT_TRUE(ReadWholeFile(path, 1 << 20, ours, error)) << error;
        ASSERT_TRUE(ReadWholeFile(reference, 1 << 20, theirs, error)) << error;
        // Whole files are compared, so the headers must agree as well as the samples.
        EXPECT_EQ(ours, theirs);
    }
}
#endif

// Interleaving needs a sample from every channel in each frame, so 3 against 4 samples is an
// error, as is an empty channel list.
TEST(HostWav, RefusesChannelsOfDifferentLengths)
{
    Bytes out;
    std::string error;
    EXPECT_FALSE(EncodeWav({std::vector<float>(3), std::vector<float>(4)}, 48000, WavFormat::kFloat32, out, error));
    EXPECT_FALSE(EncodeWav({}, 48000, WavFormat::kFloat32, out, error));
}

} // namespace
