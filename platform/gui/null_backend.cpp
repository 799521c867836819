// The Null backend: a frame without a window.
#include "platform/gui/option_menu.h"
#include "platform/gui/window_backend.h"

namespace qx::gui {
namespace {

// Gives a frame a backend that succeeds at everything and shows nothing: opening returns true,
// presenting discards the image, and its menu chooser answers every popup as dismissed.
class NoChoice final : public MenuChooser {
public:
    bool choose(COptionMenu&, const CRect&, MenuChoice&) override { return false; }
};

class NullBackend final : public WindowBackend {
public:
    bool open(CFrame&, void*, int, int) override { return true; }
    void close() override {}
    void setSize(int, int) override {}
    void present(const RgbaImage&, const std::vector<CRect>&) override {}
    void pumpEvents() override {}
    // Points into this backend, so the chooser lives exactly as long as the backend does.
    MenuChooser* menuChooser() override { return &chooser_; }
    void* systemWindow() const override { return nullptr; }

private:
    NoChoice chooser_;
};

} // namespace

std::unique_ptr<WindowBackend> MakeNullBackend()
{
    return std::make_unique<NullBackend>();
}

} // namespace qx::gui
