// The parts of file access that are the same on every system.
#include "platform/os/files.h"

namespace qx::os {

const char* DescribeReadOpenResult(ReadOpenResult result)
{
    switch (result) {
    case ReadOpenResult::Opened:
        return "opened";
    case ReadOpenResult::Missing:
        return "not found";
    case ReadOpenResult::NotAFile:
        return "not a regular file";
    case ReadOpenResult::TooLarge:
        return "too large";
    case ReadOpenResult::Denied:
        return "access denied";
    case ReadOpenResult::Error:
        break;
    }
    return "cannot be read";
}

bool ReadFileBytes(const std::string& utf8Path, std::vector<uint8_t>& out, size_t maxBytes)
{
    std::FILE* f = OpenRegularFileForReading(utf8Path, maxBytes, nullptr);
    if (!f)
        return false;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof(chunk), f);
        if (n > 0) {
            // The file may have grown since its size was checked.
            if (data.size() + n > maxBytes) {
                ok = false;
                break;
            }
            data.insert(data.end(), chunk, chunk + n);
        }
        if (n < sizeof(chunk)) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (ok)
        out.swap(data);
    return ok;
}

} // namespace qx::os
