// A registry of its own for one test: fresh folders where the registry is kept in files, and a
// value-name prefix no other test uses; the values named through it are removed at the end, and the
// program's own sandboxed store is put back.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "framework/settings_registry.h"
#include "platform/os/registry.h"
#include "tests/support/test_support.h"

namespace qx::test {

class RegistrySandbox {
public:
    explicit RegistrySandbox(const std::string& tag)
        : user("QX_REGISTRY_DIR", MakeTempDir(tag + "_user")),
          machine("QX_REGISTRY_MACHINE_DIR", MakeTempDir(tag + "_machine"))
    {
        static int counter = 0;
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
        prefix = "Qx" + tag + std::to_string(tick) + "_" + std::to_string(counter++);
    }
    ~RegistrySandbox()
    {
        for (const std::string& name : names)
            qx::os::DeleteRegistryValue(kRegistryKey, name);
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // Registry names (as the modules' value names start) unique to this test.
    std::string Name(const std::string& tag = "") const { return prefix + tag; }
    // Removes the value of that name at the end.
    void Forget(const std::string& valueName) { names.push_back(valueName); }

private:
    ScopedEnv user;
    ScopedEnv machine;
    std::string prefix;
    std::vector<std::string> names;
};

} // namespace qx::test
