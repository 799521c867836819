// WAV output of a render, written by our own RIFF encoder on every system: 32-bit IEEE float with
// the 18-byte 'fmt ' chunk and the 'fact' chunk float readers expect, or 24-bit PCM with the plain
// 16-byte 'fmt ' chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/files.h"

namespace qx::host {

enum class WavFormat { kFloat32, kPcm24 };

// The most sample frames one WAV file of the format holds (RIFF sizes are 32-bit: 4 GiB).
uint64_t MaxWavFrames(int channels, WavFormat format);
// "32-bit float" or "24-bit PCM".
const char* WavFormatName(WavFormat format);

// A WAV file written as the render goes. Its length is given at Open, so the header is complete
// from the first byte and the file can go to a FIFO or a device as well as to a file; a file is
// written to a temp name and renamed at Finish (qx::os::FileWriter), so a failed write keeps the
// old file. Finish refuses a file whose frames did not all come. PCM: samples clipped to [-1, 1],
// NaN written as 0.
class WavFileWriter {
public:
    bool Open(const std::string& utf8Path, int channels, int sampleRate, WavFormat format, uint64_t frames,
              std::string& error);
    // `frames` frames of each channel (one pointer per channel).
    bool Write(const float* const* channels, size_t frames, std::string& error);
    bool Finish(std::string& error);

private:
    qx::os::FileWriter file;
    std::string path;
    std::vector<uint8_t> bytes;
    int channels = 0;
    WavFormat format = WavFormat::kFloat32;
    uint64_t frames = 0;
    uint64_t written = 0;
};

// The whole file image in memory and the whole file written at once, through the same encoding.
// False with a reason for channels of different lengths or data beyond what RIFF can hold.
bool EncodeWav(const std::vector<std::vector<float>>& channels, int sampleRate, WavFormat format,
               std::vector<uint8_t>& out, std::string& error);
bool WriteWav(const std::string& utf8Path, const std::vector<std::vector<float>>& channels, int sampleRate,
              WavFormat format, std::string& error);

// The 24-bit value a sample becomes: clipped, rounded, NaN as 0.
int32_t ToPcm24(float sample);

// The samples 24-bit PCM cannot hold (beyond full scale, infinities too) and the largest magnitude
// among them; 0 and 0 when nothing clips. Add counts a stretch of samples as it comes.
struct ClipReport {
    uint64_t samples = 0;
    double peak = 0.0;
    void Add(const float* data, size_t count);
};
ClipReport CountPcm24Clipping(const std::vector<std::vector<float>>& channels);

} // namespace qx::host
