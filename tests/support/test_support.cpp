#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include "platform/os/files.h"

namespace qx::test {

namespace {
std::string Utf8(const std::filesystem::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}
std::filesystem::path FromUtf8(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }
} // namespace

std::string BinDir()
{
    return Utf8(FromUtf8(qx::os::OwnModulePath()).parent_path());
}

std::string PluginFile(const std::string& name)
{
#if defined(_WIN32)
    return BinDir() + "/" + name + ".dll";
#else
    return BinDir() + "/" + name + ".so";
#endif
}

std::string MakeTempDir(const std::string& tag)
{
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("qx_" + tag + "_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return Utf8(dir);
}

} // namespace qx::test
