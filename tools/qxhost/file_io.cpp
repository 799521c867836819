#include "tools/qxhost/file_io.h"

#include "platform/os/files.h"

namespace qx::host {

bool ReadWholeFile(const std::string& utf8Path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error)
{
    switch (qx::os::QueryPath(utf8Path)) {
    case qx::os::PathKind::File:
        break;
    case qx::os::PathKind::Missing:
        error = "file not found: " + utf8Path;
        return false;
    case qx::os::PathKind::Folder:
        error = utf8Path + " is a folder, not a file";
        return false;
    case qx::os::PathKind::Denied:
        error = "access denied: " + utf8Path;
        return false;
    default:
        error = "cannot access " + utf8Path;
        return false;
    }
    std::FILE* f = qx::os::OpenFile(utf8Path, "rb");
    if (!f) {
        error = "cannot open " + utf8Path;
        return false;
    }
    // Read in slices up to one byte past the bound, so an oversized file is refused early.
    std::vector<uint8_t> bytes;
    uint8_t slice[65536];
    bool readError = false;
    for (;;) {
        const size_t n = std::fread(slice, 1, sizeof(slice), f);
        if (n > 0) {
            if (bytes.size() + n > maxBytes) {
                std::fclose(f);
                error = utf8Path + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
                return false;
            }
            bytes.insert(bytes.end(), slice, slice + n);
        }
        if (n < sizeof(slice)) {
            readError = std::ferror(f) != 0;
            break;
        }
    }
    std::fclose(f);
    if (readError) {
        error = "cannot read " + utf8Path;
        return false;
    }
    out = std::move(bytes);
    return true;
}

bool WriteWholeFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes, std::string& error)
{
    if (!qx::os::WriteFileAtomically(utf8Path, bytes.data(), bytes.size())) {
        error = "cannot write " + utf8Path;
        return false;
    }
    return true;
}

} // namespace qx::host
