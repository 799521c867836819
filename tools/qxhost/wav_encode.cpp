// Our RIFF/WAVE encoder: a header written once with the file's final sizes, then the samples in
// slices as they come, so a render of any length goes to disk without being held in memory.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/qxhost/wav_writer.h"

namespace qx::host {

namespace {

// Turns per-channel float buffers into RIFF/WAVE bytes by two routes that share one header builder
// and one sample encoder. WavFileWriter streams to disk: Open writes the header from the promised
// frame count, Write encodes slices in order, and Finish adds the pad byte and completes the file
// only if the promised count arrived. EncodeWav builds the same bytes in memory, and WriteWav runs
// the three writer steps over complete channels. Because the sizes go out first, nothing seeks
// back, and a count that does not match must end in an error.
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;
constexpr uint32_t kMaxWavChannels = 64;

uint32_t BytesPerSample(WavFormat format) { return format == WavFormat::kFloat32 ? 4 : 3; }

// Float files carry the 18-byte 'fmt ' chunk (cbSize 0) and a 'fact' chunk; PCM the 16-byte one.
uint32_t HeaderBytes(WavFormat format) { return format == WavFormat::kFloat32 ? 12 + 8 + 18 + 12 + 8 : 12 + 8 + 16 + 8; }

// The Put helpers store little-endian by shifting, whatever the machine's byte order, and return
// the position after what they wrote so calls chain. Higher bits are dropped: 0x1234 becomes 34
// 12.
uint8_t* PutU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}

uint8_t* PutU32(uint8_t* p, uint32_t v)
{
    p = PutU16(p, v & 0xFFFF);
    return PutU16(p, v >> 16);
}

// The array-of-5 parameter accepts only four-letter literals at compile time; the terminating zero
// is not copied.
uint8_t* PutTag(uint8_t* p, const char (&tag)[5])
{
    std::memcpy(p, tag, 4);
    return p + 4;
}

bool CheckLayout(int channels, int sampleRate, std::string& error)
{
    if (channels < 1 || static_cast<uint32_t>(channels) > kMaxWavChannels || sampleRate <= 0) {
        error = "WAV needs 1.." + std::to_string(kMaxWavChannels) + " channels and a positive sample rate";
        return false;
    }
    return true;
}

// Appends the complete header of a file of `frames` frames.
bool AppendHeader(int channels, int sampleRate, WavFormat format, uint64_t frames, std::vector<uint8_t>& out,
                  std::string& error)
{
    if (!CheckLayout(channels, sampleRate, error))
        return false;
    // Must come before the multiplication and the 32-bit casts below: within this limit neither
    // the data size nor the RIFF size can overflow its field.
    if (frames > MaxWavFrames(channels, format)) {
        error = "render too long for a WAV file (over 4 GiB)";
        return false;
    }
    const bool isFloat = format == WavFormat::kFloat32;
    const uint32_t bytesPerSample = BytesPerSample(format);
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * bytesPerSample;
    const uint64_t dataBytes = frames * blockAlign;
    const uint32_t headerBytes = HeaderBytes(format);
    const size_t at = out.size();
    out.resize(at + headerBytes);
    uint8_t* p = out.data() + at;
    p = PutTag(p, "RIFF");
    // The RIFF size leaves out its own 8-byte tag and size but counts the pad byte, while the
    // 'data' size further down does not. One mono 24-bit frame gives 44 - 8 + 3 + 1 = 40 here and
    // 3 there.
    p = PutU32(p, static_cast<uint32_t>(headerBytes - 8 + dataBytes + (dataBytes & 1)));
    p = PutTag(p, "WAVE");
    p = PutTag(p, "fmt ");
    p = PutU32(p, isFloat ? 18 : 16);
    p = PutU16(p, isFloat ? 3 : 1);  // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
    p = PutU16(p, static_cast<uint32_t>(channels));
    p = PutU32(p, static_cast<uint32_t>(sampleRate));
    p = PutU32(p, static_cast<uint32_t>(sampleRate) * blockAlign);
    p = PutU16(p, blockAlign);
    p = PutU16(p, bytesPerSample * 8);
    if (isFloat) {
        p = PutU16(p, 0);  // cbSize: no extension
        p = PutTag(p, "fact");
        p = PutU32(p, 4);
        p = PutU32(p, static_cast<uint32_t>(frames));
    }
    p = PutTag(p, "data");
    PutU32(p, static_cast<uint32_t>(dataBytes));
    return true;
}

// Appends `frames` interleaved frames of the channels.
void AppendSamples(const float* const* channels, int count, size_t frames, WavFormat format,
                   std::vector<uint8_t>& out)
{
    // Resized once for the whole stretch, then filled through a raw pointer, so the bytes written
    // per sample must match BytesPerSample exactly.
    const size_t at = out.size();
    out.resize(at + frames * static_cast<size_t>(count) * BytesPerSample(format));
    uint8_t* p = out.data() + at;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < count; ++c) {
            if (format == WavFormat::kFloat32) {
                uint32_t bits;
                static_assert(sizeof(bits) == sizeof(float));
                // Copies the bit pattern, so float files keep values beyond full scale, infinities
                // and NaN unchanged.
                std::memcpy(&bits, &channels[c][i], sizeof(bits));
                p = PutU32(p, bits);
            } else {
                // Going through unsigned keeps the two's complement bits, and the low three bytes
                // are the sample: -1 is stored as FF FF FF, -8388608 as 00 00 80.
                const uint32_t v = static_cast<uint32_t>(ToPcm24(channels[c][i]));
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v >> 16);
                p += 3;
            }
        }
    }
}

// An empty list passes, so callers run CheckLayout first; it rejects zero channels before
// channels[0] is read.
bool SameLengths(const std::vector<std::vector<float>>& channels, std::string& error)
{
    for (const auto& c : channels) {
        if (c.size() != channels[0].size()) {
            error = "WAV channels differ in length";
            return false;
        }
    }
    return true;
}

// The pointers borrow the channels' storage and hold only while those vectors are not resized.
std::vector<const float*> Pointers(const std::vector<std::vector<float>>& channels)
{
    std::vector<const float*> p;
    for (const auto& c : channels)
        p.push_back(c.data());
    return p;
}

} // namespace

// Division rounds down to whole frames. Stereo float: (4294967295 - 58 - 1) / 8 = 536870904
// frames. Fewer than one channel gives 0, which also avoids dividing by zero.
uint64_t MaxWavFrames(int channels, WavFormat format)
{
    if (channels < 1)
        return 0;
    // Room for the header and a pad byte within the 32-bit RIFF size.
    return (kMaxRiffBytes - HeaderBytes(format) - 1) / (static_cast<uint64_t>(channels) * BytesPerSample(format));
}

const char* WavFormatName(WavFormat format) { return format == WavFormat::kFloat32 ? "32-bit float" : "24-bit PCM"; }

// NaN has to leave first, since it would fail both range tests and reach the cast. The clamps run
// on the double because casting an out-of-range value is undefined; they also catch infinities.
// 0.5 becomes 4194304, -1.0 becomes -8388608, and 1.0 scales to 8388608, one too many, so it
// becomes 8388607.
int32_t ToPcm24(float sample)
{
    if (std::isnan(sample))
        return 0;
    constexpr double kScale = 8388608.0; // 2^23
    const double scaled = std::nearbyint(static_cast<double>(sample) * kScale);
    if (scaled >= kScale - 1.0)
        return 8388607;
    if (scaled <= -kScale)
        return -8388608;
    return static_cast<int32_t>(scaled);
}

// Adds to the running totals, so a render can be fed in piece by piece. Exactly 1.0 or -1.0 does
// not count as clipped.
void ClipReport::Add(const float* data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(static_cast<double>(data[i]));
        if (magnitude > 1.0) {  // NaN compares false: it is written as silence, not clipped
            ++samples;
            peak = std::max(peak, magnitude);
        }
    }
}

ClipReport CountPcm24Clipping(const std::vector<std::vector<float>>& channels)
{
    ClipReport report;
    for (const auto& c : channels)
        report.Add(c.data(), c.size());
    return report;
}

bool WavFileWriter::Open(const std::string& utf8Path, int numChannels, int sampleRate, WavFormat wavFormat,
                         uint64_t numFrames, std::string& error)
{
    // Drops whatever an earlier, unfinished use of this writer left behind. The header is then
    // built before the path is opened, so a bad layout or length fails without touching the
    // target.
    file.Abandon();
    bytes.clear();
    if (!AppendHeader(numChannels, sampleRate, wavFormat, numFrames, bytes, error))
        return false;
    if (!file.Open(utf8Path) || !file.Write(bytes.data(), bytes.size())) {
        error = "cannot write " + utf8Path + ": " + file.Error();
        return false;
    }
    path = utf8Path;
    channels = numChannels;
    format = wavFormat;
    frames = numFrames;
    written = 0;
    return true;
}

bool WavFileWriter::Write(const float* const* data, size_t count, std::string& error)
{
    if (!file.IsOpen()) {
        error = "the WAV file is not open";
        return false;
    }
    // written never exceeds frames, so the subtraction cannot wrap; adding count to written
    // instead could. Too many frames abandon the whole file, as the header already states its
    // length.
    if (count > frames - written) {
        file.Abandon();
        error = "more frames than the WAV file was opened for";
        return false;
    }
    // In slices, so the encoded bytes stay small whatever the caller hands over.
    constexpr size_t kSlice = 4096;
    // A local copy of the channel pointers, advanced slice by slice, leaves the caller's array
    // alone. Open admitted at most kMaxWavChannels channels, so the array is large enough.
    const float* at[kMaxWavChannels];
    std::copy(data, data + channels, at);
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kSlice, count - done);
        bytes.clear();
        AppendSamples(at, channels, n, format, bytes);
        if (!file.Write(bytes.data(), bytes.size())) {
            error = "cannot write " + path + ": " + file.Error();
            return false;
        }
        for (int c = 0; c < channels; ++c)
            at[c] += n;
        done += n;
    }
    // Counted only once every slice is out; a Write that fails partway leaves the total short, and
    // Finish compares it with the promised frames.
    written += count;
    return true;
}

bool WavFileWriter::Finish(std::string& error)
{
    if (!file.IsOpen()) {
        error = "the WAV file is not open";
        return false;
    }
    if (written != frames) {
        file.Abandon();
        error = "the WAV file got " + std::to_string(written) + " of its " + std::to_string(frames) + " frames";
        return false;
    }
    const uint64_t dataBytes = frames * static_cast<uint64_t>(channels) * BytesPerSample(format);
    const uint8_t pad = 0;  // RIFF chunks are padded to even sizes
    // Only 24-bit data can be odd: 3 mono frames make 9 bytes and get one pad byte, which the
    // header's RIFF size already includes.
    if (((dataBytes & 1) && !file.Write(&pad, 1)) || !file.Finish()) {
        error = "cannot write " + path + ": " + file.Error();
        return false;
    }
    return true;
}

bool EncodeWav(const std::vector<std::vector<float>>& channels, int sampleRate, WavFormat format,
               std::vector<uint8_t>& out, std::string& error)
{
    // Capping at 65 keeps the cast to int in range while still failing CheckLayout for any larger
    // list.
    const int count = static_cast<int>(std::min<size_t>(channels.size(), kMaxWavChannels + 1));
    if (!CheckLayout(count, sampleRate, error) || !SameLengths(channels, error))
        return false;
    const size_t frames = channels[0].size();
    // Built in a local vector, so out keeps its old content on failure.
    std::vector<uint8_t> image;
    if (!AppendHeader(count, sampleRate, format, frames, image, error))
        return false;
    AppendSamples(Pointers(channels).data(), count, frames, format, image);
    // Both header sizes, 58 and 44, are even, so the image is odd exactly when the sample data is.
    if (image.size() & 1)
        image.push_back(0);
    out = std::move(image);
    return true;
}

bool WriteWav(const std::string& utf8Path, const std::vector<std::vector<float>>& channels, int sampleRate,
              WavFormat format, std::string& error)
{
    const int count = static_cast<int>(std::min<size_t>(channels.size(), kMaxWavChannels + 1));
    if (!CheckLayout(count, sampleRate, error) || !SameLengths(channels, error))
        return false;
    WavFileWriter writer;
    // Each Pointers temporary lives until the end of the full expression, so its data() stays
    // valid throughout the Write call. The && chain stops at the first step that fails, with that
    // step's reason in error.
    return writer.Open(utf8Path, count, sampleRate, format, channels[0].size(), error) &&
           writer.Write(Pointers(channels).data(), channels[0].size(), error) && writer.Finish(error);
}

} // namespace qx::host
