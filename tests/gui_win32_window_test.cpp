// The Win32 backend in a real window: a stand-in host opens the demo tree as a child of its
// top-level window; the pixels read back equal the headless render, and a posted click changes a
// knob. Under wine the test needs a display (the test scripts run it under Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/gui/win32_test_host.h"
#include "tests/support/gui_demo_tree.h"
#include "tests/support/gui_test_kit.h"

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

bool ShowsWithin(Win32TestHost& host, CFrame* frame, const RgbaImage& expected)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    RgbaImage shown;
    do {
        host.pump();
        frame->idle();
        if (host.capture(shown) && shown == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

TEST(GuiWin32Window, ChildWindowShowsTheHeadlessRenderAndTakesAClick)
{
    Win32TestHost host;
    if (!host.create(kHostWidth, kHostHeight)) GTEST_SKIP() << "no display to create a window on";
    Changes changes;
    auto* frame = new CFrame(CRect(0, 0, kHostWidth, kHostHeight), host.parentHandle());
    ASSERT_TRUE(frame->isOpen());
    const DemoTree tree = BuildDemoTree(frame, 4, &changes);
    TestFrame headless(kHostWidth, kHostHeight);
    const DemoTree twin = BuildDemoTree(headless.frame, 4);
    headless->idle();
    EXPECT_TRUE(ShowsWithin(host, frame, headless->image())) << "the window's pixels differ from the headless render";

    const CRect knob = tree.knobs[1]->getVisibleSizeInFrame();
    ASSERT_TRUE(host.click(knob.left + knob.width() / 2, knob.top));
    for (int k = 0; k < 200 && changes.tags.empty(); ++k) {
        host.pump();
        frame->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(changes.tags, std::vector<int32_t>{1});
    EXPECT_EQ(tree.knobs[1]->getValue(), 1.0f);
    twin.knobs[1]->setValue(1.0f);
    headless->idle();
    EXPECT_TRUE(ShowsWithin(host, frame, headless->image())) << "the turned knob is not shown";
    frame->close();
}

TEST(GuiWin32Window, ResizeFollowsTheFrame)
{
    Win32TestHost host;
    if (!host.create(kHostWidth, kHostHeight)) GTEST_SKIP() << "no display to create a window on";
    auto* frame = new CFrame(CRect(0, 0, 200, 100), host.parentHandle());
    ASSERT_TRUE(frame->isOpen());
    int w = 0, h = 0;
    ASSERT_TRUE(host.childSize(w, h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    ASSERT_TRUE(frame->setSize(150, 80));
    ASSERT_TRUE(host.childSize(w, h));
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 80);
    frame->close();
}

// The editor compares the host's window with its own: the backend knows the host window's size
// from the open on, and follows the host's resizes (the parent's client area).
TEST(GuiWin32Window, KnowsTheHostWindowsSizeAndFollowsItsChanges)
{
    Win32TestHost host;
    if (!host.create(kHostWidth + 40, kHostHeight + 30)) GTEST_SKIP() << "no display to create a window on";
    auto* frame = new CFrame(CRect(0, 0, kHostWidth, kHostHeight), host.parentHandle());
    ASSERT_TRUE(frame->isOpen());
    int width = 0, height = 0;
    ASSERT_TRUE(frame->backend().hostWindowSize(width, height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(kHostWidth + 40, kHostHeight + 30));
    ASSERT_TRUE(host.resize(kHostWidth, kHostHeight - 20));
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
