// The suites that ThreadSanitizer skips (QX_SINGLE_THREAD_SUITES, set in tests/CMakeLists.txt) must
// run on one thread: with a single thread there is no race for it to find, and those suites' work
// (wave tables, long renders) is most of its time. The plain Linux build of every test program
// counts the threads it starts and fails the program when a test of such a suite started one, so a
// suite cannot lose its race checks unseen. QX_LIST_SINGLE_THREAD_SUITES=1 prints, at the end, the
// suites of the run whose tests started no thread.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::atomic<long> gThreadsStarted{0};

std::set<std::string> ListedSuites()
{
    std::set<std::string> suites;
    std::istringstream list(QX_SINGLE_THREAD_SUITES);
    for (std::string suite; std::getline(list, suite, ':');)
        if (!suite.empty())
            suites.insert(suite);
    return suites;
}

class ThreadStartCheck : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { before_ = gThreadsStarted.load(); }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        const std::string suite = info.test_suite_name();
        if (gThreadsStarted.load() == before_) {
            if (!threaded_.count(suite))
                single_.insert(suite);
            return;
        }
        threaded_.insert(suite);
        single_.erase(suite);
        if (listed_.count(suite)) {
            std::printf("FAILED: %s.%s started a thread, but ThreadSanitizer skips its suite as one that runs on one "
                        "thread only: take %s off QX_SINGLE_THREAD_SUITES in tests/CMakeLists.txt\n",
                        suite.c_str(), info.name(), suite.c_str());
            failed_ = true;
        }
    }
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        if (const char* list = std::getenv("QX_LIST_SINGLE_THREAD_SUITES"); list && *list == '1')
            for (const std::string& suite : single_)
                std::printf("single-thread suite: %s\n", suite.c_str());
        if (failed_) {
            std::fflush(stdout);
            std::_Exit(1);
        }
    }

private:
    const std::set<std::string> listed_ = ListedSuites();
    std::set<std::string> threaded_, single_;
    long before_ = 0;
    bool failed_ = false;
};

// Installed while the program starts, before GoogleTest's main runs any test.
const bool gInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ThreadStartCheck);
    return true;
}();

} // namespace

// Every thread of the program starts here (std::thread, the kit's message windows, libraries).
// Exported, so that the libraries' calls reach it too.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attributes,
                                                                     void* (*start)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    gThreadsStarted.fetch_add(1);
    return real(thread, attributes, start, argument);
}
