// Bounded whole-file reads and atomic writes for qxhost's input and output files.
#include "tools/qxhost/file_io.h"

#include "platform/os/files.h"

namespace qx::host {

// Moves whole files between disk and memory and turns each failure into a one-line reason that
// names the path. Reading is bounded twice, by the open call's limit and again while the slices
// are gathered; writing is left to the atomic writer in qx::os.
bool ReadWholeFile(const std::string& utf8Path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error)
{
    // Starts as Error, so the general "cannot open" text is the fallback.
    qx::os::ReadOpenResult result = qx::os::ReadOpenResult::Error;
    std::FILE* f = qx::os::OpenRegularFileForReading(utf8Path, maxBytes, &result);
    if (!f) {
        switch (result) {
        case qx::os::ReadOpenResult::Missing:
            error = "file not found: " + utf8Path;
            break;
        case qx::os::ReadOpenResult::NotAFile:
            error = utf8Path + (qx::os::QueryPath(utf8Path) == qx::os::PathKind::Folder ? " is a folder, not a file"
                                                                                     : " is not a regular file");
            break;
        case qx::os::ReadOpenResult::TooLarge:
            error = utf8Path + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
            break;
        case qx::os::ReadOpenResult::Denied:
            error = "access denied: " + utf8Path;
            break;
        default:
            error = "cannot open " + utf8Path;
            break;
        }
        return false;
    }
    // Read in slices up to one byte past the bound: the file may have grown since it was opened.
    std::vector<uint8_t> bytes;
    uint8_t slice[65536];
    bool readError = false;
    for (;;) {
        const size_t n = std::fread(slice, 1, sizeof(slice), f);
        if (n > 0) {
            // Tested before the slice is added, so bytes never grows past maxBytes. With a bound
            // of 100000, a full slice of 65536 followed by 34465 more makes 100001 and is refused.
            if (bytes.size() + n > maxBytes) {
                std::fclose(f);
                error = utf8Path + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
                return false;
            }
            bytes.insert(bytes.end(), slice, slice + n);
        }
        // A short read means the end of the file or an error, and ferror tells them apart; it must
        // be asked before fclose.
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
    // out is replaced on success alone, so a failed read leaves the caller's data as it was.
    out = std::move(bytes);
    return true;
}

bool WriteWholeFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::string reason;
    if (!qx::os::WriteFileAtomically(utf8Path, bytes.data(), bytes.size(), reason)) {
        error = "cannot write " + utf8Path + ": " + reason;
        return false;
    }
    return true;
}

} // namespace qx::host
