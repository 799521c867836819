// qxhost saving a bank where the file system is unkind: the longest legal name. The built tool is
// run as a user runs it (Linux).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "tests/support/host_tool_run.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/file_io.h"

namespace {

using namespace qx::host;
using qx::test::Quote;

std::vector<std::string> TempFilesIn(const std::string& folder)
{
    std::vector<std::string> temps;
    std::vector<qx::os::FolderEntry> entries;
    if (qx::os::ListFolder(folder, entries))
        for (const qx::os::FolderEntry& e : entries)
            if (e.name.size() > 6 && e.name.compare(e.name.size() - 6, 6, ".qxtmp") == 0)
                temps.push_back(e.name);
    return temps;
}

} // namespace

// A bank saved under a 255-byte name (the most a folder allows) loads back.
TEST(HostSaveFiles, BankUnderTheLongestNameSavesAndLoads)
{
    const std::string dir = qx::test::MakeTempDir("host_long_name");
    const std::string fixture = Quote(qx::test::PluginFile("qx_fixture"));
    const std::string bank = dir + "/" + std::string(250, 'b') + ".bank";
    ASSERT_EQ(bank.size() - dir.size() - 1, 255u);
    const qx::test::ToolRun save = qx::test::RunQxHost(fixture + " --save-bank " + Quote(bank));
    EXPECT_EQ(save.code, kExitOk) << save.err;
    const qx::test::ToolRun load = qx::test::RunQxHost(fixture + " --load-bank " + Quote(bank));
    EXPECT_EQ(load.code, kExitOk) << load.err;
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
}

#endif
