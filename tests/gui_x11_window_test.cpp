// The X11 backend in a real window: under a virtual display a stand-in host opens the demo tree as a
// child of its top-level window; the window's pixels equal the headless render, and a click sent
// to the window changes a knob; a choice made in a menu's popup window reaches its listener.
// The last capture is kept as build/.../artifacts/gui_x11_capture.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/gui/menu_layout.h"
#include "platform/gui/png_codec.h"
#include "platform/gui/x11_test_host.h"
#include "tests/support/gui_demo_tree.h"
#include "tests/support/gui_test_kit.h"
#include "tests/support/gui_x11_virtual_display.h"

namespace qx::gui {
namespace {

using test::BuildDemoTree;
using test::DemoTree;
using test::TestFrame;

constexpr int kHostWidth = 320;
constexpr int kHostHeight = 180;

struct Changes : CControlListener {
    std::vector<int32_t> tags;
    void valueChanged(CControl* c) override { tags.push_back(c->getTag()); }
};

// Pumps the frame's idle until the window shows `expected` (the server works asynchronously).
bool ShowsWithin(X11TestHost& host, CFrame* frame, const RgbaImage& expected, RgbaImage& shown)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        frame->idle();
        if (host.capture(shown) && shown == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void KeepArtifact(const RgbaImage& image)
{
    const std::filesystem::path dir = std::filesystem::path(QX_BIN_DIR) / "artifacts";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string error;
    EXPECT_TRUE(WritePngFile(image, (dir / "gui_x11_capture.png").string(), error)) << error;
}

TEST(GuiX11Window, ChildWindowShowsTheHeadlessRenderAndAnswersKnobAndMenu)
{
    test::VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(why)) << why;
    X11TestHost host;
    ASSERT_TRUE(host.create(kHostWidth, kHostHeight)) << "cannot open " << display.name();

    Changes changes;
    auto* frame = new CFrame(CRect(0, 0, kHostWidth, kHostHeight), host.parentHandle());
    ASSERT_TRUE(frame->isOpen());
    const DemoTree tree = BuildDemoTree(frame, 4, &changes);
    TestFrame headless(kHostWidth, kHostHeight);
    const DemoTree twin = BuildDemoTree(headless.frame, 4);
    headless->idle();

    RgbaImage shown;
    const bool same = ShowsWithin(host, frame, headless->image(), shown);
    KeepArtifact(shown);
    EXPECT_TRUE(same) << "the window's pixels differ from the headless render";

    // A click at the top of knob 1 turns it fully up, on screen as headless.
    const CRect knob = tree.knobs[1]->getVisibleSizeInFrame();
    ASSERT_TRUE(host.click(knob.left + knob.width() / 2, knob.top));
    for (int k = 0; k < 200 && changes.tags.empty(); ++k) {
        frame->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(changes.tags, std::vector<int32_t>{1});
    EXPECT_EQ(tree.knobs[1]->getValue(), 1.0f);
    twin.knobs[1]->setValue(1.0f);
    headless->idle();
    EXPECT_TRUE(ShowsWithin(host, frame, headless->image(), shown)) << "the turned knob is not shown";
    KeepArtifact(shown);

    // A click on the menu opens its popup window; choosing "Pulse" there makes it current.
    const CRect m = tree.menu->getVisibleSizeInFrame();
    changes.tags.clear();
    ASSERT_TRUE(host.click(m.left + 5, m.top + 5));
    const CRect pulse = MenuLayout::of(*tree.menu).entryRect(2, *tree.menu);
    bool picked = false;
    std::thread user([&] { picked = host.pickInPopup(pulse.left + 5, pulse.top + 5); });
    for (int k = 0; k < 200 && changes.tags.empty(); ++k) {
        frame->idle();  // runs the popup's own event loop once the press arrives
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    user.join();
    EXPECT_TRUE(picked);
    EXPECT_EQ(changes.tags, std::vector<int32_t>{1000});
    EXPECT_EQ(tree.menu->getCurrent(), 2);
    frame->close();
}

// The editor compares the host's window with its own: the backend knows the host window's size
// from the open on, and follows the host's resizes (without asking the server on every idle).
TEST(GuiX11Window, KnowsTheHostWindowsSizeAndFollowsItsChanges)
{
    test::VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(why)) << why;
    X11TestHost host;
    ASSERT_TRUE(host.create(kHostWidth + 40, kHostHeight + 30)) << "cannot open " << display.name();
    auto* frame = new CFrame(CRect(0, 0, kHostWidth, kHostHeight), host.parentHandle());
    ASSERT_TRUE(frame->isOpen());
    int width = 0, height = 0;
    ASSERT_TRUE(frame->backend().hostWindowSize(width, height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(kHostWidth + 40, kHostHeight + 30));
    ASSERT_TRUE(host.resize(kHostWidth, kHostHeight - 20));
    host.sync();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        frame->idle();
        ASSERT_TRUE(frame->backend().hostWindowSize(width, height));
    } while (height != kHostHeight - 20 && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(kHostWidth, kHostHeight - 20));
    frame->close();
}

} // namespace
} // namespace qx::gui
