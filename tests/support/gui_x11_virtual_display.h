// VirtualDisplay: an Xvfb server of the test's own, started on a free display number and stopped
// with the test; DISPLAY points at it meanwhile.
#pragma once

#include <string>

namespace qx::gui::test {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();

    // Starts Xvfb with a 24-bit screen; false (and a reason) when it cannot.
    bool start(std::string& why);
    const std::string& name() const { return name_; }
    // Ends the server now (a test that must end its process at once leaves none behind).
    void stop();

private:
    int pid_ = -1;
    std::string name_;
    std::string oldDisplay_;
    bool hadDisplay_ = false;
};

} // namespace qx::gui::test
