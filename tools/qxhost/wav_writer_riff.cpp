// WAV output without libsndfile (the Windows builds): our encoder, written atomically.
#include "tools/qxhost/file_io.h"
#include "tools/qxhost/wav_writer.h"

namespace qx::host {

bool WriteWav(const std::string& utf8Path, const std::vector<std::vector<float>>& channels, int sampleRate,
              WavFormat format, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!EncodeWav(channels, sampleRate, format, bytes, error))
        return false;
    return WriteWholeFile(utf8Path, bytes, error);
}

} // namespace qx::host
