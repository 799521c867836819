#include "tests/support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
constexpr size_t kKeptFileLimit = 16u << 20;  // kept test files are small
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

std::string TestDataFile(const std::string& name)
{
    return std::string(QX_TEST_DATA_DIR) + "/" + name;
}

std::vector<uint8_t> ReadKeptFile(const std::string& name)
{
    std::vector<uint8_t> bytes;
    if (!qx::os::ReadFileBytes(TestDataFile(name), bytes, kKeptFileLimit))
        bytes.clear();
    return bytes;
}

::testing::AssertionResult SameAsKeptFile(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const std::string path = TestDataFile(name);
    if (std::getenv("QX_REWRITE_TEST_DATA")) {
        if (!qx::os::WriteFileAtomically(path, bytes.data(), bytes.size()))
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "rewrote " << path;
    }
    const std::vector<uint8_t> kept = ReadKeptFile(name);
    if (kept.empty())
        return ::testing::AssertionFailure() << "cannot read " << path;
    const size_t common = std::min(kept.size(), bytes.size());
    size_t at = 0;
    while (at < common && kept[at] == bytes[at])
        ++at;
    if (at == common && kept.size() == bytes.size())
        return ::testing::AssertionSuccess();
    char where[96];
    if (at < common)
        std::snprintf(where, sizeof(where), "byte %zu is %02X, the kept file has %02X", at, bytes[at], kept[at]);
    else
        std::snprintf(where, sizeof(where), "equal for %zu bytes", at);
    return ::testing::AssertionFailure() << name << ": " << bytes.size() << " bytes against " << kept.size()
                                         << " kept; " << where;
}

} // namespace qx::test
