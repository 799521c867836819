// Our RIFF/WAVE encoder: used for the Windows builds' WAV output, and built everywhere so the
// Linux tests can check its files with libsndfile.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/qxhost/wav_writer.h"

namespace qx::host {

namespace {

class LeWriter {
public:
    explicit LeWriter(std::vector<uint8_t>& out) : out(out) {}
    void U16(uint32_t v)
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U24(uint32_t v)
    {
        U16(v & 0xFFFF);
        out.push_back(static_cast<uint8_t>(v >> 16));
    }
    void U32(uint32_t v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Tag(const char* t) { out.insert(out.end(), t, t + 4); }

private:
    std::vector<uint8_t>& out;
};

} // namespace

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

ClipReport CountPcm24Clipping(const std::vector<std::vector<float>>& channels)
{
    ClipReport report;
    for (const auto& c : channels)
        for (const float x : c) {
            const double magnitude = std::fabs(static_cast<double>(x));
            if (magnitude > 1.0) {  // NaN compares false: it is written as silence, not clipped
                ++report.samples;
                report.peak = std::max(report.peak, magnitude);
            }
        }
    return report;
}

bool EncodeWav(const std::vector<std::vector<float>>& channels, int sampleRate, WavFormat format,
               std::vector<uint8_t>& out, std::string& error)
{
    if (channels.empty() || channels.size() > 64 || sampleRate <= 0) {
        error = "WAV needs 1..64 channels and a positive sample rate";
        return false;
    }
    const size_t frames = channels[0].size();
    for (const auto& c : channels) {
        if (c.size() != frames) {
            error = "WAV channels differ in length";
            return false;
        }
    }
    const bool isFloat = format == WavFormat::kFloat32;
    const uint32_t bytesPerSample = isFloat ? 4 : 3;
    const uint64_t numChannels = channels.size();
    const uint64_t dataBytes = uint64_t{frames} * numChannels * bytesPerSample;
    const uint32_t fmtBytes = isFloat ? 18 : 16;
    const uint64_t headerBytes = 12 + 8 + fmtBytes + (isFloat ? 12 : 0) + 8;
    if (headerBytes + dataBytes + (dataBytes & 1) > 0xFFFFFFFFull) {
        error = "render too long for a WAV file (over 4 GiB)";
        return false;
    }
    out.clear();
    out.reserve(static_cast<size_t>(headerBytes + dataBytes + 1));
    LeWriter w(out);
    w.Tag("RIFF");
    w.U32(static_cast<uint32_t>(headerBytes - 8 + dataBytes + (dataBytes & 1)));
    w.Tag("WAVE");
    w.Tag("fmt ");
    w.U32(fmtBytes);
    w.U16(isFloat ? 3 : 1); // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
    w.U16(static_cast<uint32_t>(numChannels));
    w.U32(static_cast<uint32_t>(sampleRate));
    w.U32(static_cast<uint32_t>(sampleRate * numChannels * bytesPerSample));
    w.U16(static_cast<uint32_t>(numChannels * bytesPerSample));
    w.U16(bytesPerSample * 8);
    if (isFloat) {
        w.U16(0); // cbSize
        w.Tag("fact");
        w.U32(4);
        w.U32(static_cast<uint32_t>(frames));
    }
    w.Tag("data");
    w.U32(static_cast<uint32_t>(dataBytes));
    for (size_t i = 0; i < frames; ++i) {
        for (const auto& c : channels) {
            if (isFloat) {
                uint32_t bits;
                static_assert(sizeof(bits) == sizeof(float));
                std::memcpy(&bits, &c[i], sizeof(bits));
                w.U32(bits);
            } else {
                w.U24(static_cast<uint32_t>(ToPcm24(c[i])) & 0xFFFFFFu);
            }
        }
    }
    if (dataBytes & 1)
        out.push_back(0); // RIFF chunks are padded to even sizes
    return true;
}

} // namespace qx::host
