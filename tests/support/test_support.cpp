// Small helpers shared by every test program: built-program paths, temporary folders, kept test
// data, environment.
#include "tests/support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/os/file_dialog.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"

#if !defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace qx::test {

namespace {
std::string Utf8(const std::filesystem::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}
std::filesystem::path FromUtf8(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }
constexpr size_t kKeptFileLimit = 16u << 20;  // kept test files are small

// Set up while the program starts, before main and so before any test. A test program that a test
// starts (a child run of itself) inherits its parent's sandbox as the parent set it.
struct ProgramSandbox {
    std::string dir;
    ProgramSandbox()
    {
        if (const char* inherited = std::getenv("QX_TEST_SANDBOX")) {
            dir = inherited;
            return;
        }
        dir = MakeTempDir("sandbox");
        SetEnv("QX_TEST_SANDBOX", dir);
        const std::filesystem::path root = FromUtf8(dir);
        const auto folder = [&root](const char* name) {
            std::filesystem::create_directories(root / name);
            return Utf8(root / name);
        };
        SetEnv("QX_REGISTRY_DIR", folder("settings"));
        SetEnv("QX_REGISTRY_MACHINE_DIR", folder("machine-settings"));
#if !defined(_WIN32)
        SetEnv("HOME", folder("home"));
        SetEnv("XDG_CONFIG_HOME", folder("home/.config"));
        SetEnv("XDG_DATA_HOME", folder("home/.local/share"));
        SetEnv("XDG_CACHE_HOME", folder("home/.cache"));
#endif
        // Messages go to stderr and the records only: a test never opens a window on the
        // developer's display unless it asks for one (nor one that waits for a click, on Windows).
        SetEnv("QX_HEADLESS", "1");
    }
};

// Each test starts with headless messages and dialogs, whatever the test before it left: a
// fixture that may show a message records it on every system, also when it runs alone.
class HeadlessAtEveryTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        qx::os::SetHeadlessMessagesForTesting(true);
        qx::os::SetHeadlessDialogsForTesting(true);
    }
};

bool ListenerInstalled()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new HeadlessAtEveryTest);
    return true;
}
const bool gHeadlessAtEveryTest = ListenerInstalled();

const ProgramSandbox& Sandbox()
{
    static const ProgramSandbox sandbox;
    return sandbox;
}
const ProgramSandbox& gSandboxAtStart = Sandbox();
} // namespace

#if !defined(_WIN32)
bool MakeNullDeviceNode(const std::string& path, std::string& whyNot)
{
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        whyNot = "cannot make a device node here: " + std::string(std::strerror(errno));
        return false;
    }
    const int probe = ::open(path.c_str(), O_WRONLY);
    if (probe < 0) {
        whyNot = "device nodes cannot be opened here (nodev?): " + std::string(std::strerror(errno));
        return false;
    }
    ::close(probe);
    return true;
}
#endif

::testing::AssertionResult GivesSystemReason(const std::string& text, const std::string& step,
                                             std::initializer_list<const char*> words)
{
    const auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string head = step + ": ";
    if (text.compare(0, head.size(), head) != 0)
        return ::testing::AssertionFailure() << "\"" << text << "\" does not start with \"" << head << "\"";
    const std::string reason = lower(text.substr(head.size()));
    for (const char* word : words)
        if (reason.find(lower(word)) != std::string::npos)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" gives another reason than \""
                                         << (words.size() > 0 ? *words.begin() : "") << "\"";
}

void SetEnv(const char* name, const std::string& value)
{
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnv(const char* name)
{
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

ScopedEnv::ScopedEnv(const char* variable, const std::string& value) : name(variable)
{
    if (const char* v = std::getenv(variable)) {
        had = true;
        old = v;
    }
    if (value.empty())
        UnsetEnv(variable);
    else
        SetEnv(variable, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had && !old.empty())
        SetEnv(name.c_str(), old);
    else
        UnsetEnv(name.c_str());
}

std::string ProgramSandboxDir() { return Sandbox().dir; }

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

namespace {
// The folders this program made, removed at its exit so that test runs leave no litter behind. A
// child run of the program inherits its parent's folders through the environment and makes none
// of those, so it never removes what its parent still uses.
struct MadeFolders {
    std::mutex mutex;
    std::vector<std::filesystem::path> folders;
    ~MadeFolders()
    {
        for (const auto& folder : folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

MadeFolders& Made()
{
    static MadeFolders made;
    return made;
}
} // namespace

std::string MakeTempDir(const std::string& tag)
{
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("qx_" + tag + "_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    MadeFolders& made = Made();
    const std::lock_guard<std::mutex> hold(made.mutex);
    made.folders.push_back(dir);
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
