// What the Linux file functions share between files_linux.cpp and files_in_place_linux.cpp.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qx::os::detail {

// Writes everything through write(p, size, offset) (a negative offset: at the descriptor's
// position), again after an interruption; false with errno set.
template <typename Write>
bool WriteEverything(Write&& write, const uint8_t* p, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = write(p, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

// Writes everything at the descriptor's position, or from `offset` on when it is not negative.
bool WriteAll(int fd, const void* data, size_t size, off_t offset = -1);
// The folder that holds the path ("." for a bare name, "/" for the root's entries).
std::string ParentOf(const std::string& path);
// Makes the folder's entries durable (a created or renamed file's name).
void SyncFolder(const std::string& folder);
// Creates the folder and any missing parents; true when it exists as a folder afterwards.
bool MakeFolderNative(const std::string& path, int depth);
// "<what>: <the system's text for err>".
std::string Reason(const char* what, int err);

// Writes a whole new content over a regular file in place (files_in_place_linux.cpp).
bool WriteInPlace(int fd, const std::string& target, const std::vector<uint8_t>& data, std::string& error);

} // namespace qx::os::detail
