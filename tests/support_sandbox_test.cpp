// The sandbox every test program runs in: settings written by any test land in the program's own
// temporary folder, never in the user's store, also after a test used a store of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_support.h"

namespace {

using qx::test::ProgramSandboxDir;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool Inside(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0;
}

TEST(TestSandbox, SettingsAndHomeLieInTheProgramsOwnFolder)
{
    const std::string sandbox = ProgramSandboxDir();
    ASSERT_FALSE(sandbox.empty());
    for (const char* name : {"QX_REGISTRY_DIR", "QX_REGISTRY_MACHINE_DIR"})
        EXPECT_TRUE(Inside(Env(name), sandbox)) << name << " = " << Env(name);
#if !defined(_WIN32)
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        EXPECT_TRUE(Inside(Env(name), sandbox)) << name << " = " << Env(name);

    // What a module file's dialog remembers, as the store writes it.
    ASSERT_TRUE(qx::os::WriteRegistryString(kRegistryKey, "Zarkel3_MOD_Arpeggiator", "sandboxed"));
    EXPECT_EQ(qx::os::QueryPath(Env("QX_REGISTRY_DIR") + "/user.reg"), qx::os::PathKind::File);
    qx::os::DeleteRegistryValue(kRegistryKey, "Zarkel3_MOD_Arpeggiator");
#endif
}

TEST(TestSandbox, AStoreOfATestsOwnHandsTheProgramsStoreBack)
{
    const std::string user = Env("QX_REGISTRY_DIR");
    const std::string machine = Env("QX_REGISTRY_MACHINE_DIR");
    {
        qx::test::RegistrySandbox own{"SandboxTest"};
        EXPECT_NE(Env("QX_REGISTRY_DIR"), user);
        EXPECT_NE(Env("QX_REGISTRY_MACHINE_DIR"), machine);
    }
    EXPECT_EQ(Env("QX_REGISTRY_DIR"), user);
    EXPECT_EQ(Env("QX_REGISTRY_MACHINE_DIR"), machine);

    // A variable that was not set is unset again.
    ASSERT_EQ(std::getenv("QX_SANDBOX_TEST_UNSET"), nullptr);
    {
        qx::test::ScopedEnv set("QX_SANDBOX_TEST_UNSET", "x");
        EXPECT_EQ(Env("QX_SANDBOX_TEST_UNSET"), "x");
    }
    EXPECT_EQ(std::getenv("QX_SANDBOX_TEST_UNSET"), nullptr);
}

} // namespace
