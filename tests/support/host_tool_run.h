// Runs the built qxhost as a user does (Linux): its exit code (always one of ours, never a signal),
// what it printed on stdout and stderr.
#pragma once

#include <string>

namespace qx::test {

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs qxhost with the arguments (already shell-quoted where needed).
ToolRun RunQxHost(const std::string& args);
// The text in single quotes for a shell command line.
std::string Quote(const std::string& text);

} // namespace qx::test
