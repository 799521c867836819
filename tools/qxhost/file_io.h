// Bounded whole-file reading and atomic writing for the host's input and output files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::host {

// Reads the whole file at a UTF-8 path. False with a reason when it is missing, unreadable, or
// larger than maxBytes (then nothing is read).
bool ReadWholeFile(const std::string& utf8Path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error);

// Writes the bytes to a temp file beside the target and renames it over the target, so a failed
// save never destroys an older file (a link is followed; a device or FIFO is written in place, as
// qx::os::FileWriter does). False with "cannot write PATH: REASON".
bool WriteWholeFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes, std::string& error);

} // namespace qx::host
