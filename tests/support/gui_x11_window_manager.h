// WindowManager: a real reparenting window manager (xfwm4) on the test's virtual display, started
// with a session bus of its own (it needs one) and private HOME and XDG folders, and ended with its
// whole process group when the test ends.
#pragma once

#include <string>

namespace qx::gui::test {

class WindowManager {
public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager();

    // Starts xfwm4 on DISPLAY and waits (up to timeoutMs) until it manages the screen; false (and a
    // reason) when it cannot.
    bool start(std::string& why, int timeoutMs = 10000);

private:
    void stop();
    int pid_ = -1;  // also the process group's id
    std::string folder_;
};

} // namespace qx::gui::test
