// VirtualDisplay: Xvfb started with -displayfd, so it picks a free display and reports it.
#include "tests/support/gui_x11_virtual_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qx::gui::test {

VirtualDisplay::~VirtualDisplay()
{
    stop();
    if (hadDisplay_) setenv("DISPLAY", oldDisplay_.c_str(), 1);
    else unsetenv("DISPLAY");
}

void VirtualDisplay::stop()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // A TERM that comes just before the server's wait is seen only when that wait times out, ten
    // minutes later: after five seconds it is killed.
    for (int waitedMs = 0; waitpid(pid_, nullptr, WNOHANG) == 0; waitedMs += 10) {
        if (waitedMs >= 5000) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        poll(nullptr, 0, 10);
    }
    pid_ = -1;
}

bool VirtualDisplay::start(std::string& why)
{
    if (const char* d = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        oldDisplay_ = d;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe";
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
        why = "cannot fork";
        return false;
    }
    if (pid_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        why = "Xvfb did not start (is the xvfb package installed? scripts/setup.sh installs it)";
        return false;
    }
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    return true;
}

} // namespace qx::gui::test
