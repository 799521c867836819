// The parts of file access that are the same on every system.
#include "platform/os/files.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace {

// The temp names of the writers open in this process: a second writer of the same target waits
// for the first, since they would share the temp file.
struct TempNames {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> inUse;
};

TempNames& Temps()
{
    static TempNames temps;
    return temps;
}

} // namespace

void detail::ClaimTempName(const std::string& temp)
{
    TempNames& t = Temps();
    std::unique_lock<std::mutex> hold(t.mutex);
    t.released.wait(hold, [&] { return t.inUse.count(temp) == 0; });
    t.inUse.insert(temp);
}

void detail::ReleaseTempName(const std::string& temp)
{
    TempNames& t = Temps();
    {
        const std::lock_guard<std::mutex> hold(t.mutex);
        t.inUse.erase(temp);
    }
    t.released.notify_all();
}

bool WriteFileAtomically(const std::string& utf8Path, const void* data, size_t size, std::string& error)
{
    if (!data && size > 0) {
        error = "no data";
        return false;
    }
    FileWriter writer;
    const bool ok = writer.Open(utf8Path) && writer.Write(data, size) && writer.Finish();
    if (!ok)
        error = writer.Error();
    return ok;
}

bool WriteFileAtomically(const std::string& utf8Path, const void* data, size_t size)
{
    std::string ignored;
    return WriteFileAtomically(utf8Path, data, size, ignored);
}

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
