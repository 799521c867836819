// Runs the built qxhost as a user does (Linux): its exit code (always one of ours, never a signal),
// what it printed on stdout and stderr; its editor lines and screenshots.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/rgba_image.h"

namespace qx::test {

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs qxhost with the arguments (already shell-quoted where needed).
ToolRun RunQxHost(const std::string& args);
// The text in single quotes for a shell command line (a quote in it closed, escaped and reopened).
std::string Quote(const std::string& text);
// The "editor: " lines of a run, without the prefix.
std::vector<std::string> EditorLines(const std::string& out);
// A PNG file the tool wrote (a failed expectation when it cannot be read).
qx::gui::RgbaImage ReadPng(const std::string& path);

} // namespace qx::test
