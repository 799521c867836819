// WAV output of a render. Linux writes through libsndfile (wav_writer_sndfile.cpp); Windows, which
// has no libsndfile here, through our own RIFF encoder (wav_writer_riff.cpp). CMake picks one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::host {

enum class WavFormat { kFloat32, kPcm24 };

// Writes the channels (all of equal length) as one interleaved WAV file, atomically (temp file,
// then rename). PCM: samples clipped to [-1, 1], NaN written as 0. False with a reason otherwise.
bool WriteWav(const std::string& utf8Path, const std::vector<std::vector<float>>& channels, int sampleRate,
              WavFormat format, std::string& error);

// Our own encoder of the whole file image: RIFF/WAVE with a 'fmt ' chunk (IEEE float with a 'fact'
// chunk, or 24-bit PCM) and a 'data' chunk. False when the data exceeds what RIFF can hold.
bool EncodeWav(const std::vector<std::vector<float>>& channels, int sampleRate, WavFormat format,
               std::vector<uint8_t>& out, std::string& error);

// The 24-bit value a sample becomes: clipped, rounded, NaN as 0.
int32_t ToPcm24(float sample);

// The samples 24-bit PCM cannot hold (beyond full scale, infinities too) and the largest magnitude
// among them; 0 and 0 when nothing clips.
struct ClipReport {
    uint64_t samples = 0;
    double peak = 0.0;
};
ClipReport CountPcm24Clipping(const std::vector<std::vector<float>>& channels);

} // namespace qx::host
