// RunQxHost: the built tool through the shell, its output through files.
#include "tests/support/host_tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/gui/png_codec.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/file_io.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace qx::test {
namespace {

#if !defined(_WIN32)
// A file that cannot be opened yields an empty string, since the failed stream's iterator already
// equals the end one.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

} // namespace

std::string Quote(const std::string& text)
{
    // For example, it's becomes 'it'\''s', and an empty text becomes '', which the shell still
    // passes as an argument.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> EditorLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    // rfind with position 0 matches at the line's start only; 8 is the length of the prefix.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("editor: ", 0) == 0)
            lines.push_back(line.substr(8));
    return lines;
}

qx::gui::RgbaImage ReadPng(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    qx::gui::RgbaImage image;
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value; decoding is
    // therefore still tried after a failed read.
    EXPECT_TRUE(qx::host::ReadWholeFile(path, 1u << 24, bytes, error)) << error;
    EXPECT_TRUE(qx::gui::DecodePng(bytes.data(), bytes.size(), image, error)) << path << ": " << error;
    return image;
}

ToolRun RunQxHost(const std::string& args)
{
    ToolRun r;
#if defined(_WIN32)
    ADD_FAILURE() << "RunQxHost runs the Linux tool only";
#else
    // One folder serves the whole process, and the counter keeps runs apart: run0.out, run0.err,
    // then run1.out.
    static const std::string dir = MakeTempDir("host_tool_run");
    static int counter = 0;
    const std::string stem = dir + "/run" + std::to_string(counter++);
    const std::string command = Quote(BinDir() + "/qxhost") + " " + args + " >" +
                                Quote(stem + ".out") + " 2>" + Quote(stem + ".err");
    // system waits for the command and returns a wait status, not the exit code: on Linux, exit 3
    // arrives as 768.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << "qxhost died by a signal: " << command;
    // Otherwise code keeps its initial -1.
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    r.out = ReadText(stem + ".out");
    r.err = ReadText(stem + ".err");
#endif
    return r;
}

} // namespace qx::test
