// RunQxHost: the built tool through the shell, its output through files.
#include "tests/support/host_tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace qx::test {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

ToolRun RunQxHost(const std::string& args)
{
    ToolRun r;
#if defined(_WIN32)
    ADD_FAILURE() << "RunQxHost runs the Linux tool only";
#else
    static const std::string dir = MakeTempDir("host_tool_run");
    static int counter = 0;
    const std::string stem = dir + "/run" + std::to_string(counter++);
    const std::string command = kToolRunPrefix + Quote(BinDir() + "/qxhost") + " " + args + " >" +
                                Quote(stem + ".out") + " 2>" + Quote(stem + ".err");
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << "qxhost died by a signal: " << command;
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    r.out = ReadText(stem + ".out");
    r.err = ReadText(stem + ".err");
#endif
    return r;
}

} // namespace qx::test
