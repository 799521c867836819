// Small helpers shared by every test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qx::test {

// Whether this program runs under ThreadSanitizer, which makes code several times slower. A loop that
// repeats one thread's work many times to show that nothing piles up (leaks, handles, stale state)
// shows it in the other builds; there a few rounds give the sanitizer every race a hundred would.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// Folder holding the test programs, the tools and the built plug-ins (all land in one bin/).
std::string BinDir();
// Full path of a plug-in library built in bin/, given its target name ("qx_fixture").
std::string PluginFile(const std::string& name);
// A fresh empty folder under the system's temp folder, named uniquely; removed with everything in
// it when the program that made it exits.
std::string MakeTempDir(const std::string& tag);
// Path of a file kept with the tests (tests/data/<name>).
std::string TestDataFile(const std::string& name);
// Whether the bytes equal the kept file tests/data/<name>; a mismatch names the first differing
// byte. With QX_REWRITE_TEST_DATA set in the environment the file is written instead: only after a
// deliberate change of the stored format, and the new file is reviewed before it is committed.
::testing::AssertionResult SameAsKeptFile(const std::vector<uint8_t>& bytes, const std::string& name);
// The bytes of tests/data/<name>; empty when it cannot be read.
std::vector<uint8_t> ReadKeptFile(const std::string& name);

#if !defined(_WIN32)
// Makes a character device node like /dev/null at the path (root may; the tests run as root in
// CI). False with the reason when nodes cannot be made or opened here: the test then skips.
bool MakeNullDeviceNode(const std::string& path, std::string& whyNot);
#endif

// Whether a failure's text is "<step>: <the system's reason>", the reason holding one of the
// words, compared case-insensitively: the system's own text, as wine gives it ("Access denied",
// "Path not found", "Disk full") and as Windows does ("Access is denied", ...).
::testing::AssertionResult GivesSystemReason(const std::string& text, const std::string& step,
                                             std::initializer_list<const char*> words);

// Sets or removes an environment variable (Windows knows no empty value: it removes the variable).
void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

// Sets an environment variable for a scope, then puts back what was there before (its value, or
// its absence). An empty value unsets the variable on Windows, whose runtime knows no empty one.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::string old;
    bool had = false;
};

// Every test program keeps the settings store, and on Linux the home and XDG folders a store or
// data folder would fall back to, in a temporary folder of its own, set up before any test runs:
// no test reaches the user's own settings. Messages and file dialogs are headless in every test
// program, and each test starts with them so whatever ran before it: a message is recorded, never
// shown as a box that waits for a click; a test that wants a real one turns it on itself. A test that
// points these elsewhere puts them back with ScopedEnv. The program's folder:
std::string ProgramSandboxDir();

} // namespace qx::test
