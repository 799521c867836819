// Frames and switch groups: the switch-group record, the attachment test of a named frame, the
// numbered sub-frames, the choice of one frame of a list, and groups that follow their selectors
// through nested frames, settle, and stop when a layout never settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/gui/bitmap.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"

using editortest::AttachedEditor;
using editortest::EngineUnderHost;
using qx::gui::CRect;
using qx::test::FakeHost;

namespace {

// Selectors of the product's pages: "Mod Sel" and "Fx Sel" (list parameters from 0).
constexpr int32_t kModSelector = 917;
constexpr int32_t kFxSelector = 918;
// The number under which the tests name the main page, as the product names its own.
constexpr int32_t kMainPageNumber = 176;

} // namespace

TEST(EditorSwitchGroupRecord, IsFilledOnceAndEndsWithMinusOne)
{
    FrameSwitchGroup_s group;
    EXPECT_EQ(group.GetSelector(), -1);
    std::vector<int32_t> ids(21);
    for (int32_t i = 0; i < 21; ++i)
        ids[static_cast<size_t>(i)] = 100 + i;
    group.Set(916, 176, ids);
    const int32_t other[] = {1, 2};
    group.Set(917, 3, other);  // filled already: ignored
    EXPECT_EQ(group.GetSelector(), 916);
    EXPECT_EQ(group.GetParent(), 176);
    EXPECT_EQ(group.GetFrames()[20], 120);
    EXPECT_EQ(group.GetFrames()[21], -1);
    group.Reset();
    group.Set(917, 3, other);
    EXPECT_EQ(group.GetParent(), 3);
    EXPECT_EQ(group.GetFrames()[1], 2);
    EXPECT_EQ(group.GetFrames()[2], -1);
}

TEST(EditorModulFrame, RemovedFrameIsNotAttachedUntilAddedAgain)
{
    qx::gui::test::TestFrame window(200, 200);
    auto* page = qx::gui::test::Add(window.frame, new CModulFrameJx(0, 0, 200, 200, window.frame, nullptr, "Page"));
    auto* panel = qx::gui::test::Add(page, new CModulFrameJx(10, 10, 50, 50, window.frame, nullptr, "Panel"));
    auto* inner = new CModulFrameJx(5, 5, 20, 20, window.frame, nullptr, "Inner");
    EXPECT_FALSE(inner->IsAttachedTo(window.frame));
    panel->addView(inner);
    EXPECT_TRUE(inner->IsAttachedTo(window.frame));
    EXPECT_EQ(panel->getViewSize(), CRect(10, 10, 60, 60));
    EXPECT_STREQ(panel->GetName(), "Panel");
    page->removeView(panel, false);  // panel still names the page
    EXPECT_FALSE(inner->IsAttachedTo(window.frame));
    EXPECT_FALSE(panel->IsAttachedTo(window.frame));
    page->addView(panel);
    EXPECT_TRUE(inner->IsAttachedTo(window.frame));
    inner->forget();
    panel->forget();  // the reference kept while it was removed
}

class EditorNumberedFrames : public editortest::EditorSuite {
protected:
    void SetUp() override
    {
        EditorSuite::SetUp();
        ASSERT_TRUE(editor->open(nullptr));
        panel = editor->LoadBitmap(editortest::kPanelBitmap);
        slot = editor->LoadBitmap(editortest::kSlotBitmap);
        ASSERT_TRUE(editor->StoreSubFrame(kMainPageNumber, editor->GetMainPage()));
    }
    // Creates frames numbered first .. last from the panel picture.
    void CreateFrames(int32_t first, int32_t last, qx::gui::CBitmap* bitmap)
    {
        for (int32_t n = first; n <= last; ++n)
            ASSERT_NE(editor->CreateSubFrame(n, 0, 0, bitmap, "Test"), nullptr) << n;
    }
    // The frames among `numbers` that `parent` shows.
    std::vector<int32_t> Shown(qx::gui::CViewContainer* parent, std::initializer_list<int32_t> numbers)
    {
        std::vector<int32_t> out;
        for (int32_t n : numbers)
            if (parent->isChild(editor->GetSubFrame(n)))
                out.push_back(n);
        return out;
    }
    void SetSelector(int32_t selector, int32_t value)
    {
        engine->SetParameterIntValue(selector, value);
        engine->RefreshEditorParameter(selector, false);
    }

    FakeHost host;
    EngineUnderHost& engine = SharedEngine();
    AttachedEditor editor{engine.get()};
    qx::gui::CBitmap* panel = nullptr;
    qx::gui::CBitmap* slot = nullptr;
};

TEST_F(EditorNumberedFrames, CreateRefusesBadNumbersPositionsPicturesAndTakenSlots)
{
    qx::gui::CBitmap* empty = new qx::gui::CBitmap(qx::gui::RgbaImage());
    struct Case {
        const char* what;
        int32_t number;
        int32_t x;
        int32_t y;
        qx::gui::CBitmap* bitmap;
        bool created;
    };
    const Case cases[] = {
        {"number 0", 0, 0, 0, panel, false},        {"number 768", 768, 0, 0, panel, false},
        {"negative x", 5, -1, 0, panel, false},     {"negative y", 5, 0, -1, panel, false},
        {"no picture", 5, 0, 0, nullptr, false},    {"empty picture", 5, 0, 0, empty, false},
        {"number 1", 1, 3, 4, panel, true},         {"number 767", 767, 0, 0, panel, true},
        {"number 1 again", 1, 0, 0, panel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(editor->CreateSubFrame(c.number, c.x, c.y, c.bitmap, "Test") != nullptr, c.created);
    }
    ASSERT_NE(editor->GetSubFrame(1), nullptr);
    EXPECT_EQ(editor->GetSubFrame(1)->getViewSize(), CRect(3, 4, 3 + 406, 4 + 239));
    EXPECT_EQ(editor->GetSubFrame(768), nullptr);
    EXPECT_EQ(editor->GetSubFrame(0), nullptr);
    empty->forget();
}

TEST_F(EditorNumberedFrames, SelectionShowsOneFrameOfTheListAndHidesTheOthers)
{
    CreateFrames(1, 30, slot);
    CModulFrameJx* page = editor->GetMainPage();
    struct Case {
        std::array<int32_t, 5> list;
        int32_t position;
        int32_t shown;
    };
    const Case cases[] = {
        {{5, 17, 25, 29, 0}, 2, 25},   {{5, 17, 25, 29, 0}, 0, 5},    {{5, 17, 25, 29, 0}, -3, 5},
        {{5, 17, 25, 29, 0}, 99, 29},  {{13, 21, 9, 9, 0}, 2, 9},     {{13, 21, 9, 9, 0}, 3, 9},
        {{13, 21, 9, 9, 0}, 1, 21},    {{13, 21, 0, 9, 9}, 3, 21},  // the list ends at its first 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list[0] << "," << c.list[1] << " at " << c.position);
        bool changed = false;
        editor->SelectSubFrame(page, c.list, c.position, changed);
        EXPECT_EQ(Shown(page, {5, 9, 13, 17, 21, 25, 29}), std::vector<int32_t>{c.shown});
        // Showing the same frame again is no change.
        changed = false;
        editor->SelectSubFrame(page, c.list, c.position, changed);
        EXPECT_FALSE(changed);
        for (int32_t n : {5, 9, 13, 17, 21, 25, 29})
            editor->RemoveSubFrameFrom(page, n, false);
    }
}

TEST_F(EditorNumberedFrames, SelectingInADetachedParentShowsNothingUntilItIsAttached)
{
    CreateFrames(1, 1, panel);
    CreateFrames(5, 6, slot);
    CModulFrameJx* holder = editor->GetSubFrame(1);
    const int32_t list[] = {5, 6};
    bool changed = false;
    holder->addView(editor->GetSubFrame(5));  // shown from before; its parent is not in the window
    editor->SelectSubFrame(holder, list, 1, changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(Shown(holder, {5, 6}).empty());
    editor->AttachSubFrame(kMainPageNumber, 1);
    changed = false;
    editor->SelectSubFrame(holder, list, 1, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(Shown(holder, {5, 6}), std::vector<int32_t>{6});
    // A number without a frame in the list ends the selection before anything is shown.
    const int32_t broken[] = {5, 40, 6};
    editor->SelectSubFrame(holder, broken, 0, changed);
    EXPECT_EQ(Shown(holder, {5, 6}), std::vector<int32_t>{6});
}

TEST_F(EditorNumberedFrames, SelectViewShowsOneOfItsViews)
{
    CModulFrameJx* page = editor->GetMainPage();
    qx::gui::CView* views[] = {new qx::gui::CView(CRect(0, 0, 5, 5)), new qx::gui::CView(CRect(5, 0, 10, 5)),
                               new qx::gui::CView(CRect(10, 0, 15, 5)), nullptr};
    for (int32_t position : {1, 7, -2, 0}) {
        SCOPED_TRACE(position);
        editor->SelectView(page, views, position);
        const size_t shown = static_cast<size_t>(std::clamp(position, 0, 2));
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(page->isChild(views[k]), k == shown);
    }
    for (size_t k = 0; k < 3; ++k) {
        page->removeView(views[k]);
        EXPECT_EQ(views[k]->getNbReference(), 1);  // the test's own: none was kept twice
        views[k]->forget();
    }
}

TEST_F(EditorNumberedFrames, GroupsFollowTheirSelectorsThroughNestedFrames)
{
    ASSERT_EQ(engine->GetParameterMin(kFxSelector), 0);
    ASSERT_GE(engine->GetParameterMax(kFxSelector), 3);
    ASSERT_EQ(engine->GetParameterMin(kModSelector), 0);
    CreateFrames(1, 4, panel);
    CreateFrames(5, 6, slot);
    // The inner group comes first: its parent is shown only by the outer group's pass.
    const int32_t inner[] = {5, 6};
    const int32_t outer[] = {1, 2, 3, 4};
    editor->AddSwitchGroup(kModSelector, 1, inner);
    editor->AddSwitchGroup(kFxSelector, kMainPageNumber, outer);
    engine->SetParameterIntValue(kFxSelector, 0);
    engine->SetParameterIntValue(kModSelector, 1);
    editor->SetBuilt(true);
    editor->ApplySwitchGroups(-1);
    EXPECT_EQ(editor->GetLastSwitchPassCount(), 3);  // outer, then inner, then a pass without change
    EXPECT_EQ(Shown(editor->GetMainPage(), {1, 2, 3, 4}), std::vector<int32_t>{1});
    EXPECT_EQ(Shown(editor->GetSubFrame(1), {5, 6}), std::vector<int32_t>{6});

    // A selector's change reaches the frames at the next idle.
    editor->idle();
    SetSelector(kFxSelector, 2);
    editor->idle();
    EXPECT_EQ(Shown(editor->GetMainPage(), {1, 2, 3, 4}), std::vector<int32_t>{3});
    // A tag that selects nothing runs no pass.
    const int32_t passes = editor->GetLastSwitchPassCount();
    editor->ApplySwitchGroups(5);
    EXPECT_EQ(editor->GetLastSwitchPassCount(), passes);
}

TEST_F(EditorNumberedFrames, GroupsThatNeverSettleStopAtThePassLimit)
{
    CreateFrames(7, 8, slot);
    // Two groups of one parent fight over frames 7 and 8 with the same selector value.
    const int32_t first[] = {7, 8};
    const int32_t second[] = {8, 7};
    editor->AddSwitchGroup(kModSelector, kMainPageNumber, first);
    editor->AddSwitchGroup(kModSelector, kMainPageNumber, second);
    engine->SetParameterIntValue(kModSelector, 0);
    editor->SetBuilt(true);
    editor->ApplySwitchGroups(-1);
    EXPECT_EQ(editor->GetLastSwitchPassCount(), editor->GetSwitchPassLimit());
    EXPECT_EQ(Shown(editor->GetMainPage(), {7, 8}).size(), 1u);
}

TEST_F(EditorNumberedFrames, DetachingLeavesEveryNumberedFrameFreeToRelease)
{
    CreateFrames(1, 2, panel);
    CreateFrames(5, 6, slot);
    editor->AttachSubFrame(kMainPageNumber, 1);
    editor->AttachSubFrame(1, 5);
    editor->AttachSubFrame(5, 6);
    editor->AttachSubFrame(kMainPageNumber, 2);
    editor->DetachSubFrames(177);
    EXPECT_TRUE(Shown(editor->GetMainPage(), {1, 2}).empty());
    EXPECT_TRUE(Shown(editor->GetSubFrame(1), {5}).empty());
    EXPECT_TRUE(Shown(editor->GetSubFrame(5), {6}).empty());
    for (int32_t n : {1, 2, 5, 6})
        EXPECT_EQ(editor->GetSubFrame(n)->getNbReference(), 1) << n;  // the table's own
    editor->close();
    EXPECT_EQ(editor->GetSubFrame(1), nullptr);
}

TEST(EditorHostKindSix, SwitchGroupsAskForOneFullRefreshNotOnePerPass)
{
    FakeHost host;
    host.product = "Fruity Loops";
    EngineUnderHost engine(host);
    ASSERT_EQ(engine->GetHostKind(), kHostFruity);
    AttachedEditor editor(engine.get());
    ASSERT_TRUE(editor->OpenBuilt());
    editor->idle();  // the opening refresh
    EXPECT_EQ(editor->fullRefreshes, 1);
    // Outside a refresh pass, even a tag that selects nothing asks for a full refresh.
    editor->ApplySwitchGroups(5);
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 2);
    // That refresh re-applied the groups inside its pass: it ends with the whole window drawn
    // again, and no refresh is left for the next idle.
    EXPECT_EQ(editor->GetFrame()->lastPainted(), std::vector<CRect>{CRect(0, 0, 911, 567)});
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 2);
}
