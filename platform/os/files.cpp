// The parts of file access that are the same on every system.
#include "platform/os/files.h"

#include <mutex>
#include <set>

#include "platform/os/library_static.h"
#include "platform/os/os_internal.h"

namespace qx::os {

namespace {

// The temp names of the writers open in this process: a second writer of the same target waits
// for the first, since they would share the temp file. Never destroyed: a host's thread may still
// save while exit() runs the library's static destructors; with no writer open it holds nothing of
// the heap, so an unload leaves nothing behind.
struct TempNames {
    StaticLock lock;
    StaticCondition released;
    std::set<std::string> inUse;
};

TempNames& Temps()
{
    static LibraryStatic<TempNames> temps;
    return *temps;
}

} // namespace

void detail::ClaimTempName(const std::string& temp)
{
    TempNames& t = Temps();
    const std::lock_guard<StaticLock> hold(t.lock);
    t.released.wait(t.lock, [&] { return t.inUse.count(temp) == 0; });
    t.inUse.insert(temp);
}

void detail::ReleaseTempName(const std::string& temp)
{
    TempNames& t = Temps();
    {
        const std::lock_guard<StaticLock> hold(t.lock);
        t.inUse.erase(temp);
    }
    t.released.notifyAll();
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
