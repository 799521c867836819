// The editor's life cycle: open and close, again and again; the page flip and the window size the
// host is asked for; the host's knob mode, keys and wheel; closing from inside an idle pass or
// while a popup menu is open; two instances with their editors open at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "framework/file_dialog.h"
#include "platform/os/file_dialog.h"
#include "plugin/controller_assignments.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/option_menu.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"
#include "tests/support/test_support.h"

using editortest::AttachedEditor;
using editortest::EngineUnderHost;
using qx::gui::CPoint;
using qx::gui::CRect;
using qx::test::FakeHost;

namespace {

// Opens, idles and closes an editor through the effect's dispatcher, as a host does, and checks
// which views are alive after each step. Parameter changes wait for the next idle, so several
// tests run one idle first to clear what opening left behind and then look at the updates of a
// single pass. A close that arrives during a pass, a popup or a dialog is held back until the
// outer call is over. The editor member stands last because it is built from the engine.
class EditorLifeCycle : public editortest::EditorSuite {
protected:
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        AEffect* effect = engine->getAeffect();
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // If the dispatcher leaves the pointer null, the result is a rectangle of zeros, which fails
    // the size checks instead of crashing.
    ERect Rect()
    {
        ERect* rect = nullptr;
        Dispatch(effEditGetRect, 0, 0, &rect);
        return rect ? *rect : ERect{};
    }

    FakeHost host;
    EngineUnderHost& engine = SharedEngine();
    AttachedEditor editor{engine.get()};
};

// Chooses an entry through a callback run while the popup is open (the host's idle and close may
// come then).
class CallbackChooser final : public qx::gui::MenuChooser {
public:
    // Runs inside choose, while the frame's mouseDown is still on the stack, so whatever it
    // dispatches is nested in the press.
    std::function<void()> whileOpen;
    int32_t index = 0;
    bool choose(qx::gui::COptionMenu& root, const CRect&, qx::gui::MenuChoice& choice) override
    {
        if (whileOpen)
            whileOpen();
        choice.menu = &root;
        choice.index = index;
        return true;
    }
};

#if !defined(_WIN32)
// The dialogs as a desktop without zenity or kdialog shows them: the kit's own window, here a
// stand-in that runs the test's callback while it is open and then is cancelled.
std::function<void()> gWhileDialogOpen;

// The cancel is an empty string inside a filled optional, not an empty optional.
std::optional<std::string> CancelledKitDialog(const qx::os::DialogRequest&)
{
    if (gWhileDialogOpen)
        gWhileDialogOpen();
    return std::string();
}

class ShownDialogs {
public:
    // PATH leads to a directory made for the test, so that no dialog program is found there, and
    // DISPLAY is set so that a desktop seems to be present. The kit's dialog is then the one left
    // to use.
    ShownDialogs()
        : noChooser("PATH", qx::test::MakeTempDir("no_chooser")), display("DISPLAY", ":77"),
          wayland("WAYLAND_DISPLAY", "")
    {
        qx::os::SetHeadlessDialogsForTesting(false);
        qx::os::SetKitFileDialog(&CancelledKitDialog);
    }
    // The callback refers to locals of the test, so it has to be dropped here too, in case a
    // failed ASSERT leaves the test before its own reset.
    ~ShownDialogs()
    {
        qx::os::SetHeadlessDialogsForTesting(true);
        qx::os::SetKitFileDialog(nullptr);
        gWhileDialogOpen = nullptr;
    }

private:
    qx::test::ScopedEnv noChooser, display, wayland;
};
#endif

} // namespace

TEST_F(EditorLifeCycle, OpensAndClosesAHundredTimes)
{
    const ERect before = Rect();
    EXPECT_EQ(before.right, 911);
    EXPECT_EQ(before.bottom, 567);
    // Under ThreadSanitizer 21 rounds still flip the frames, the last close on the back page.
    const int rounds = qx::test::kThreadSanitizer ? 21 : 100;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(Dispatch(effEditOpen), 1) << i;
        ASSERT_NE(editor->GetFrame(), nullptr);
        ASSERT_TRUE(editor->GetFrame()->isChild(editor->GetMainPage()));
        // Set by hand, so that the IsBuilt check after the close shows that closing resets it.
        editor->SetBuilt(true);
        editor->RequestFullRefresh();
        Dispatch(effEditIdle);
        // Rounds 0, 10, 20 and so on close with the back page showing, so the isChild check of the
        // round after them proves that opening starts from the main page again.
        if (i % 10 == 0)
            editor->FlipMainAndBackFrames();
        Dispatch(effEditClose);
        ASSERT_EQ(editor->GetFrame(), nullptr);
        ASSERT_EQ(editor->GetMainPage(), nullptr);
        ASSERT_FALSE(editor->IsBuilt());
    }
    // Opened again after a close on the back page, it shows the main page.
    ASSERT_EQ(Dispatch(effEditOpen), 1);
    EXPECT_FALSE(editor->IsBackPageShown());
    EXPECT_EQ(Rect().bottom, 567);
}

TEST(EditorOpen, FailsWithoutAnEngineOrAMainPicture)
{
    SynthEditor_c noEngine(nullptr, 1030, editortest::kMainPageBitmap, -1);
    EXPECT_FALSE(noEngine.open(nullptr));
    FakeHost host;
    EngineUnderHost engine(host);
    SynthEditor_c noPicture(engine.get(), 1030, 601, -1);
    EXPECT_FALSE(noPicture.open(nullptr));
    EXPECT_EQ(noPicture.GetFrame(), nullptr);
}

TEST_F(EditorLifeCycle, HostKnobModeSetsTheKnobParameter)
{
    ASSERT_TRUE(editor->OpenBuilt());
    struct Case {
        VstIntPtr mode;
        int32_t stored;
    };
    // Modes from 2 upwards store 1 and lower ones 0, negative values included. Since 2 comes
    // first, the 0 after it has to be written and cannot be a leftover.
    for (const Case& c : {Case{2, 1}, Case{0, 0}, Case{1, 0}, Case{-5, 0}, Case{7, 1}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Dispatch(effSetEditKnobMode, 0, c.mode), 1);
        EXPECT_EQ(engine->GetParameterIntValue(editortest::kKnobModeEntry), c.stored);
    }
}

TEST_F(EditorLifeCycle, FlipsBetweenThePagesAndAsksTheHostForTheirSize)
{
    // A back page of another size than the main page: the panel picture.
    AttachedEditor panelBack(engine.get(), editortest::kPanelBitmap);
    ASSERT_TRUE(panelBack->OpenBuilt());
    host.ClearCalls();
    panelBack->FlipMainAndBackFrames();
    EXPECT_TRUE(panelBack->IsBackPageShown());
    EXPECT_TRUE(panelBack->GetFrame()->isChild(panelBack->GetBackPage()));
    EXPECT_FALSE(panelBack->GetFrame()->isChild(panelBack->GetMainPage()));
    EXPECT_EQ(Rect().right, 406);
    EXPECT_EQ(Rect().bottom, 239);
    EXPECT_EQ(panelBack->GetFrame()->getViewSize(), CRect(0, 0, 406, 239));
    EXPECT_EQ(host.Count(audioMasterSizeWindow), 1);
    panelBack->FlipMainAndBackFrames();
    EXPECT_FALSE(panelBack->IsBackPageShown());
    EXPECT_EQ(Rect().bottom, 567);
    EXPECT_EQ(host.Count(audioMasterSizeWindow), 2);
    // Every page keeps only the editor's reference and the window's.
    EXPECT_EQ(panelBack->GetMainPage()->getNbReference(), 2);
    EXPECT_EQ(panelBack->GetBackPage()->getNbReference(), 1);
}

TEST_F(EditorLifeCycle, ClearingTheWindowTakesThePageOutAndRefreshesAtTheMainSize)
{
    AttachedEditor panelBack(engine.get(), editortest::kPanelBitmap);
    ASSERT_TRUE(panelBack->OpenBuilt());
    panelBack->idle();
    panelBack->FlipMainAndBackFrames();
    panelBack->idle();
    // Idles have run after the opening and after the flip, so the one refresh counted below is the
    // work of ClearWindow.
    const int32_t refreshes = panelBack->fullRefreshes;
    panelBack->ClearWindow();
    EXPECT_FALSE(panelBack->GetFrame()->isChild(panelBack->GetBackPage()));
    EXPECT_FALSE(panelBack->GetFrame()->isChild(panelBack->GetMainPage()));
    EXPECT_EQ(Rect().bottom, 567);
    panelBack->idle();
    EXPECT_EQ(panelBack->fullRefreshes, refreshes + 1);
}

TEST_F(EditorLifeCycle, FlipWithoutABackPageDoesNothing)
{
    AttachedEditor single(engine.get(), -1);
    ASSERT_TRUE(single->OpenBuilt());
    single->FlipMainAndBackFrames();
    EXPECT_FALSE(single->IsBackPageShown());
    EXPECT_TRUE(single->GetFrame()->isChild(single->GetMainPage()));
}

TEST_F(EditorLifeCycle, EngineCallsFromAnotherThreadWaitForTheEditorsIdle)
{
    ASSERT_TRUE(editor->OpenBuilt());
    std::thread host([&] {
        engine->HandleCommand(kCmdFlipFrames, -1, 0, nullptr);  // a drain of the idle queue there
        engine->CancelEditorMouseTracking();
    });
    // Joining first makes the order certain: the command has returned on its own thread, yet the
    // old page must still be shown until the idle runs on this one.
    host.join();
    EXPECT_FALSE(editor->IsBackPageShown());
    Dispatch(effEditIdle);
    EXPECT_TRUE(editor->IsBackPageShown());
    // Two flips before an idle cancel out.
    std::thread twice([&] {
        editor->FlipMainAndBackFrames();
        editor->FlipMainAndBackFrames();
    });
    twice.join();
    Dispatch(effEditIdle);
    EXPECT_TRUE(editor->IsBackPageShown());
}

TEST_F(EditorLifeCycle, KeysGoToTheEngineFirst)
{
    ASSERT_TRUE(editor->OpenBuilt());
    struct Case {
        VstInt32 opcode;
        unsigned char virt;
        VstIntPtr handled;
    };
    // The result tells the host whether the key was used. Of these, the engine takes the presses
    // of left and right, while up and the release of right are left to the host.
    const Case cases[] = {{effEditKeyDown, VKEY_RIGHT, 1}, {effEditKeyDown, VKEY_LEFT, 1},
                          {effEditKeyDown, VKEY_UP, 0},    {effEditKeyUp, VKEY_RIGHT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.virt));
        EXPECT_EQ(Dispatch(c.opcode, 0, c.virt, nullptr, 0.0f), c.handled);
    }
}

TEST_F(EditorLifeCycle, HostWheelStepsTheControlUnderThePointer)
{
    ASSERT_TRUE(editor->OpenBuilt());
    auto* control = qx::gui::test::Add(editor->GetMainPage(), new qx::gui::test::RecordingControl(CRect(100, 100, 140, 140)));
    // No pointer over the window yet: nothing takes the step.
    EXPECT_EQ(Dispatch(effVendorSpecific, Synth::kWheelIndex, Synth::kWheelValue, nullptr, 1.0f), 0);
    // The wheel command carries no position, so the editor goes by the last mouse move, which has
    // to come first; (120, 110) lies inside the control. The step itself travels in the float
    // argument.
    editor->GetFrame()->mouseMoved(CPoint(120, 110), 0);
    EXPECT_EQ(Dispatch(effVendorSpecific, Synth::kWheelIndex, Synth::kWheelValue, nullptr, -1.0f), 1);
    ASSERT_EQ(control->calls.size(), 1u);
    EXPECT_EQ(control->calls[0].substr(0, 5), "wheel");
}

TEST_F(EditorLifeCycle, CloseFromInsideAnIdlePassDestroysAfterThePass)
{
    ASSERT_TRUE(editor->OpenBuilt());
    Dispatch(effEditIdle);
    bool viewsLiveUnderThePass = false;
    editor->onUpdate = [&](int32_t tag) {
        if (tag != 12)
            return;
        // The pass is still at work on the editor when this close comes, so frame and page must be
        // there when the dispatch returns.
        Dispatch(effEditClose);  // the host closes from a modal loop reached during the pass
        viewsLiveUnderThePass = editor->GetFrame() && editor->GetMainPage() &&
                                editor->GetFrame()->isChild(editor->GetMainPage());
    };
    // 12 lies between the other two, so whether the pass goes up or down through the tags, one is
    // left after it. That 12 is the last update shows that the close kept the remaining one from
    // being refreshed.
    editor->ParameterChanged(13, false);
    editor->ParameterChanged(12, false);
    editor->ParameterChanged(11, false);
    Dispatch(effEditIdle);
    EXPECT_TRUE(viewsLiveUnderThePass);
    EXPECT_EQ(editor->TakeUpdates().back(), 12);  // the pass stopped with the close
    EXPECT_EQ(editor->GetFrame(), nullptr);
    EXPECT_EQ(editor->GetMainPage(), nullptr);
}

TEST_F(EditorLifeCycle, CloseWhileAPopupMenuIsOpenDestroysAfterThePress)
{
    ASSERT_TRUE(editor->OpenBuilt());
    auto* menu = qx::gui::test::Add(editor->GetMainPage(),
                                    new qx::gui::COptionMenu(CRect(10, 10, 80, 24), nullptr, 3));
    menu->addEntry("One");
    CallbackChooser chooser;
    bool menuLiveUnderThePopup = false;
    // The idle before the close must not disturb the open menu, and the one after it must not
    // finish the close early, because the press is still using the menu.
    chooser.whileOpen = [&] {
        Dispatch(effEditIdle);  // the host keeps idling during the modal popup
        Dispatch(effEditClose);
        Dispatch(effEditIdle);
        menuLiveUnderThePopup = editor->GetMainPage() && editor->GetMainPage()->isChild(menu) &&
                                menu->getFrame() == editor->GetFrame();
    };
    editor->GetFrame()->setMenuChooser(&chooser);
    // mouseDown runs on the frame itself, so the frame may go when its work is over and not
    // sooner. The checks below find it gone without a further idle.
    editor->GetFrame()->mouseDown(CPoint(20, 15), qx::gui::kLButton);
    EXPECT_TRUE(menuLiveUnderThePopup);
    EXPECT_EQ(editor->GetFrame(), nullptr);
    EXPECT_FALSE(editor->isOpen());
}

#if !defined(_WIN32)
TEST_F(EditorLifeCycle, WhileAButtonsFileDialogIsOpenTheIdleWaitsAndACloseWaitsForThePress)
{
    // A file-dialog button, and the controller assignments' mode menu whose "Load" shows the
    // module file dialog: the host idles while the dialog is open, and may close the editor.
    constexpr int32_t kTuningLoad = 949, kAssignmentMode = 747, kLoadEntry = 4;
    const CRect buttonPlace(700, 420, 730, 432), menuPlace(726, 405, 760, 424);
    struct Case {
        const char* name;
        bool menu;
        bool hostCloses;
    };
    // Two cases close the editor under the dialog, each through a different control; the third
    // leaves it open to show that the refresh held back is not lost.
    const Case cases[] = {{"file-dialog button", false, true},
                          {"mode menu's Load", true, true},
                          {"file-dialog button, left open", false, false}};
    ShownDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx::gui::CView* pressed = nullptr;
        // Each opening builds the page anew, so the control is made in this callback and pressed
        // is set again; the pointer from the case before belongs to a closed editor.
        editor->buildPage = [&](editortest::TestEditor& e) {
            if (c.menu)
                pressed = e.AddMenu(e.GetMainPage(), qx::gui::CColor{255, 255, 255, 255}, kAssignmentMode,
                                    menuPlace.left, menuPlace.top, menuPlace.width(), menuPlace.height(), true, true, 0);
            else
                pressed = e.AddFileDialogButton(e.GetMainPage(), kTuningLoad, "Load Microtuning Definition",
                                                "TUN format", e.GetTuningExtensions(), "NoteFreqTables", kDialogOpen,
                                                buttonPlace.left, buttonPlace.top, buttonPlace.width(),
                                                buttonPlace.height());
        };
        ASSERT_TRUE(editor->OpenBuilt());
        ASSERT_NE(pressed, nullptr);
        // Clears the updates left from opening, so that the list read under the dialog speaks of
        // what happened there.
        Dispatch(effEditIdle);
        editor->TakeUpdates();
        CallbackChooser chooser;
        chooser.index = kLoadEntry;
        editor->GetFrame()->setMenuChooser(&chooser);

        bool shown = false, idleWaited = false, viewsLive = false;
        gWhileDialogOpen = [&] {
            shown = true;
            // Tag 12 falls due while the dialog is open. The updates are read before the close, so
            // that the close cannot be the reason for an empty list.
            editor->ParameterChanged(12, false);
            Dispatch(effEditIdle);
            idleWaited = editor->TakeUpdates().empty();
            if (c.hostCloses)
                Dispatch(effEditClose);
            Dispatch(effEditIdle);
            viewsLive = editor->GetMainPage() && editor->GetMainPage()->isChild(pressed) &&
                        pressed->getFrame() == editor->GetFrame();
        };
        const CRect& place = c.menu ? menuPlace : buttonPlace;
        // The press lands in the middle of the control, (715, 426) for the button and (743, 414)
        // for the menu. The dialog and its callback run inside this call.
        editor->GetFrame()->mouseDown(CPoint((place.left + place.right) / 2, (place.top + place.bottom) / 2),
                                      qx::gui::kLButton);
        gWhileDialogOpen = nullptr;
        EXPECT_TRUE(shown);
        EXPECT_TRUE(idleWaited) << "the idle refreshed the editor under the dialog";
        EXPECT_TRUE(viewsLive);
        if (c.hostCloses) {
            EXPECT_EQ(editor->GetFrame(), nullptr) << "the close finishes once the press is over";
            EXPECT_FALSE(editor->isOpen());
        } else {
            // The pass that waited runs at the next idle.
            Dispatch(effEditIdle);
            const std::vector<int32_t> updates = editor->TakeUpdates();
            EXPECT_NE(std::find(updates.begin(), updates.end(), 12), updates.end());
            Dispatch(effEditClose);
        }
    }
    // Load was picked from the mode menu, but with the dialog cancelled the mode itself must stay
    // off.
    EXPECT_EQ(engine->GetControllerAssignments().GetValue(0, ECS2_c::kMode), ECS2_c::kModeOff);
}
#endif

TEST(EditorTwoInstances, EditorsOfTwoInstancesOpenAtOnceEachFollowTheirOwnEngine)
{
    FakeHost host;
    EngineUnderHost first(host), second(host);
    AttachedEditor a(first.get()), b(second.get());
    ASSERT_TRUE(a->OpenBuilt());
    ASSERT_TRUE(b->OpenBuilt());
    // Both editors hold the same bitmap object, which is why the test ends by closing a and then
    // reading the picture's width through b.
    EXPECT_EQ(a->GetMainBackground(), b->GetMainBackground());
    a->idle();
    b->idle();
    a->TakeUpdates();
    b->TakeUpdates();
    // The two engines change different tags, so a change that reached the wrong editor shows up in
    // its list.
    first->setParameterAutomated(3, 0.25f);
    second->setParameterAutomated(4, 0.75f);
    a->idle();
    b->idle();
    const auto contains = [](const std::vector<int32_t>& tags, int32_t tag) {
        return std::find(tags.begin(), tags.end(), tag) != tags.end();
    };
    const std::vector<int32_t> shownByA = a->TakeUpdates(), shownByB = b->TakeUpdates();
    EXPECT_TRUE(contains(shownByA, 3));
    EXPECT_FALSE(contains(shownByA, 4));
    EXPECT_TRUE(contains(shownByB, 4));
    EXPECT_FALSE(contains(shownByB, 3));
    a->close();
    b->idle();
    EXPECT_NE(b->GetFrame(), nullptr);
    EXPECT_EQ(b->GetMainBackground()->getWidth(), 911);
}
