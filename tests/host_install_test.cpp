// Installing: this build installed into a temporary prefix puts the plug-in into lib/vst, the folder
// Linux hosts scan, stripped as the README installs it, and our host loads it from there, named as
// hosts list it, and plays it.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os/files.h"
#include "tests/support/test_support.h"

namespace {

std::string InQuotes(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its exit code (-1 when it did not exit), stdout and stderr in `output`.
int RunShell(const std::string& command, std::string& output)
{
    static const std::string dir = qx::test::MakeTempDir("host_install_run");
    static int counter = 0;
    const std::string file = dir + "/out" + std::to_string(counter++) + ".txt";
    const int status = std::system((command + " >" + InQuotes(file) + " 2>&1").c_str());
    std::ifstream in(file);
    std::getline(in, output, '\0');
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostInstall, InstalledPluginLoadsFromTheFolderHostsScan)
{
    const std::string prefix = qx::test::MakeTempDir("host_install_prefix");
    std::string output;
    ASSERT_EQ(RunShell(InQuotes(QX_CMAKE_COMMAND) + " --install " + InQuotes(QX_BUILD_DIR) + " --prefix " + InQuotes(prefix) +
                      " --component plugin --strip",
                  output),
              0)
        << output;
    const std::string installed = prefix + "/" + QX_VST_INSTALL_DIR + "/Zarkel2.so";
    ASSERT_EQ(qx::os::QueryPath(installed), qx::os::PathKind::File) << output;
    EXPECT_EQ(std::string(QX_VST_INSTALL_DIR), "lib/vst");
    // The build keeps its debug information (ten times the library's size); the installed copy not.
    ASSERT_EQ(RunShell("readelf -S --wide " + InQuotes(installed), output), 0) << output;
    EXPECT_EQ(output.find(".debug_info"), std::string::npos) << output;
    ASSERT_EQ(RunShell("readelf -S --wide " + InQuotes(qx::test::BinDir() + "/Zarkel2.so"), output), 0) << output;
    EXPECT_NE(output.find(".debug_info"), std::string::npos) << "the build itself should keep them";

    const std::string qxhost = InQuotes(qx::test::BinDir() + "/qxhost") + " " + InQuotes(installed);
    ASSERT_EQ(RunShell(qxhost + " --info", output), 0) << output;
    for (const char* shown : {"\nproduct               \"Zarkel3\"\n", "\nvendor                \"Nevrolt\"\n"})
        EXPECT_NE(output.find(shown), std::string::npos) << shown << "\n" << output;
    ASSERT_EQ(RunShell(qxhost + " --notes 0:60:100:0.3 --seconds 0.5 --levels", output), 0) << output;
    EXPECT_NE(output.find("channel 0: peak"), std::string::npos) << output;
    EXPECT_EQ(output.find("channel 0: peak 0 "), std::string::npos) << output;
}

} // namespace
#endif
