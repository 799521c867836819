// What a benchmark changes around itself for a run, put back afterwards: a temporary folder and
// environment variables.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qxbench {

// A fresh folder under /tmp, removed with all it holds at the end; an empty path when none could be
// made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag)
    {
        std::string pattern = "/tmp/qx_bench_" + tag + "_XXXXXX";
        if (const char* made = ::mkdtemp(pattern.data()))
            path_ = made;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An environment variable set for the object's lifetime, then given its old value back, or removed
// when it had none.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* before = std::getenv(name)) {
            had_ = true;
            old_ = before;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

} // namespace qxbench
