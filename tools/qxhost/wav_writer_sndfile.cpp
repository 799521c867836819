// WAV output through libsndfile (Linux): encoded into memory by libsndfile's virtual I/O, then
// written atomically like every file the host saves.
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "tools/qxhost/file_io.h"
#include "tools/qxhost/wav_writer.h"

namespace qx::host {

namespace {

// A growable in-memory file for libsndfile's virtual I/O (it seeks back to finish the header).
struct MemoryFile {
    // The callbacks below get this object as their user pointer. pos may lie beyond the end of
    // bytes after a seek; reads there return nothing and a write fills the gap.
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t VioLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

// Any whence other than SEEK_CUR and SEEK_END counts from the start. A target before the start
// returns -1 and leaves pos where it was.
sf_count_t VioSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size()) : 0;
    const sf_count_t target = base + offset;
    if (target < 0)
        return -1;
    f->pos = target;
    return f->pos;
}

sf_count_t VioRead(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
    // With pos past the end the difference is negative, so it is raised to 0 and nothing is
    // copied.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f->pos));
    if (n > 0)
        std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t VioWrite(const void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    if (count <= 0)
        return 0;
    // Grows only when the write passes the end, so rewriting header fields keeps the data after
    // them. With 44 bytes held, 3 bytes at pos 50 grow it to 53, with 44 to 49 zeroed.
    const size_t end = static_cast<size_t>(f->pos + count);
    if (end > f->bytes.size())
        f->bytes.resize(end, 0);
    std::memcpy(f->bytes.data() + f->pos, ptr, static_cast<size_t>(count));
    f->pos += count;
    return count;
}

sf_count_t VioTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

} // namespace

// Checks the input, has libsndfile encode into a MemoryFile slice by slice, and hands the finished
// bytes to WriteWholeFile only if every slice was taken, so an encoding failure never reaches the
// target path. Zero frames skip the loop and still yield a file.
bool WriteWav(const std::string& utf8Path, const std::vector<std::vector<float>>& channels, int sampleRate,
              WavFormat format, std::string& error)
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
    // Counts 4 bytes a sample for 24-bit PCM too, so both formats share one limit, 536870880
    // frames in stereo. The bound stays 255 bytes below the 32-bit maximum.
    if (uint64_t{frames} * channels.size() * 4 > 0xFFFFFF00ull) {
        error = "render too long for a WAV file (over 4 GiB)";
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | (format == WavFormat::kFloat32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    SF_VIRTUAL_IO vio{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    MemoryFile memory;
    SNDFILE* file = sf_open_virtual(&vio, SFM_WRITE, &info, &memory);
    if (!file) {
        // There is no handle after a failed open; a null one asks libsndfile for that failure's
        // message.
        error = std::string("libsndfile cannot encode the WAV: ") + sf_strerror(nullptr);
        return false;
    }
    // Interleave in slices; PCM samples are clipped and NaN-cleaned by us so both writers agree.
    constexpr size_t kSlice = 4096;
    std::vector<float> interleaved;
    std::vector<int32_t> pcm;
    bool ok = true;
    for (size_t start = 0; start < frames && ok; start += kSlice) {
        const size_t n = std::min(kSlice, frames - start);
        if (format == WavFormat::kFloat32) {
            interleaved.resize(n * channels.size());
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < channels.size(); ++c)
                    interleaved[i * channels.size() + c] = channels[c][start + i];
            ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
        } else {
            // sf_writef_int takes samples scaled to the full 32 bits and keeps the top 24 for this
            // format, hence the shift: 8388607 becomes 0x7FFFFF00. Shifting as unsigned keeps
            // negative values well defined.
            pcm.resize(n * channels.size());
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < channels.size(); ++c)
                    pcm[i * channels.size() + c] = static_cast<int32_t>(
                        static_cast<uint32_t>(ToPcm24(channels[c][start + i])) << 8);
            ok = sf_writef_int(file, pcm.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
        }
    }
    // The message has to be read before sf_close, which frees the handle.
    if (!ok)
        error = std::string("libsndfile failed while encoding: ") + sf_strerror(file);
    // Closing completes the header through the callbacks, so memory must still be alive here and
    // its bytes are final only afterwards. It runs on failure too, to release the handle.
    sf_close(file);
    if (!ok)
        return false;
    return WriteWholeFile(utf8Path, memory.bytes, error);
}

} // namespace qx::host
