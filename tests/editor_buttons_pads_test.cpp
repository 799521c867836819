// The click controls: touch areas (the command on the first redraw, the shrinking auto-repeat,
// the 750 ms pressed look), the file-dialog button (answered through the dialog test hook), radio
// grids and bars, on/off buttons and bars, and the preview pads.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "editor/buttons_pads.h"
#include "framework/command_codes.h"
#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "tests/support/editor_control_rig.h"
#include "tests/support/fake_engine.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_support.h"

using namespace qx::gui;

namespace qx::editor_test {
namespace {

using Calls = std::vector<std::string>;

struct TouchAreaTest : ::testing::Test, ControlRig {
    TestBitmap picture{33, 32};  // 33 x 16, released above pressed
    // Places an area over the fixture's picture unless a bitmap is given. The command and its two
    // arguments 2 and 0 are what the log later shows as "post 15 2 0".
    CTouchAreaJx* MakeArea(bool autoRepeat, CBitmap* bitmap = nullptr, int32_t frames = 0)
    {
        return Place(new CTouchAreaJx(CRect(24, 6, 57, 22), &log, 932, kCmdProgramForward, 2, 0, autoRepeat,
                                      bitmap ? bitmap : picture.get(), frames));
    }
};

// The press only marks the command as pending; the redraw sends it. The clock is moved by hand, so
// the send times can be compared exactly.
TEST_F(TouchAreaTest, CommandLeavesOnTheFirstRedrawThenRepeatsSoonerEachTimeWhileHeld)
{
    CTouchAreaJx* area = MakeArea(true);
    Press(30, 10);
    EXPECT_TRUE(area->IsPending());
    EXPECT_EQ(log.Take(), Calls{});  // no touch notice, no edit bracket, nothing sent yet
    const uint32_t pressed = clock.milliseconds();
    std::vector<uint32_t> sent;
    // Checks that nothing but the command was logged and notes how long after the press each one
    // came.
    auto collect = [&] {
        for (const std::string& call : log.Take()) {
            EXPECT_EQ(call, "post 15 2 0");
            sent.push_back(clock.milliseconds() - pressed);
        }
    };
    // Moving the clock by 0 lets the redraw happen without time passing, which is why the first
    // send is expected at 0.
    Advance(0);  // the redraw
    collect();
    // The expected times are multiples of 10, so steps of 10 ms can meet them exactly. The last
    // step reaches 4600 and is still collected.
    while (clock.milliseconds() - pressed < 4600) {
        Move(30, 10);
        Advance(10);
        collect();
    }
    // The gaps start at 600 ms and shrink by 40 each time (600, 560, 520 and so on) until they
    // reach 200, where they stay: 4200, 4400, 4600.
    EXPECT_EQ(sent, (std::vector<uint32_t>{0, 600, 1160, 1680, 2160, 2600, 3000, 3360, 3680, 3960, 4200, 4400, 4600}));
    EXPECT_TRUE(area->IsPressedLook());
    Release(30, 10);
    EXPECT_FALSE(area->IsPressedLook());
    // Longer than the longest gap of 600 ms, so a repeat that outlived the release would show up
    // in the log.
    Advance(1000);
    EXPECT_TRUE(log.Take().empty());
}

// Checks both sides of the limit: at 749 ms the lower, pressed half of the picture still shows,
// and 1 ms later the upper half is back although the button was released long before.
TEST_F(TouchAreaTest, PlainPressSendsOnceAndShowsItsPressedPictureFor750Ms)
{
    const CRect at(24, 6, 57, 22);
    MakeArea(false);
    Click(30, 10);
    EXPECT_TRUE(ShowsBitmap(Render(), at, *picture.get(), CPoint(0, 16)));
    EXPECT_EQ(log.Take(), Calls{"post 15 2 0"});
    Advance(749);
    // The frame's image is read as it stands, without another Render, so the area has to bring its
    // own repaint about when the time runs out.
    EXPECT_TRUE(ShowsBitmap(frame->image(), at, *picture.get(), CPoint(0, 16)));
    Advance(1);
    EXPECT_TRUE(ShowsBitmap(frame->image(), at, *picture.get(), CPoint(0, 0)));
    Advance(2000);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(TouchAreaTest, StripOfSeveralPicturesShowsTheWholePictureOfTheValue)
{
    TestBitmap strip(33, 64);  // four pictures of 33 x 16
    const CRect at(24, 6, 57, 22);
    CTouchAreaJx* area = MakeArea(false, strip, 4);
    struct Case {
        float value;
        int picture;
    };
    // The picture is value × 3 truncated and kept within 0..3: 0.5 gives 1.5 and so picture 1,
    // while 2.0 gives 6 and is held at picture 3.
    for (const Case& k : {Case{0.0f, 0}, Case{1.0f / 3.0f, 1}, Case{0.5f, 1}, Case{1.0f, 3}, Case{2.0f, 3}}) {
        SCOPED_TRACE(k.value);
        area->setValue(k.value);
        EXPECT_TRUE(ShowsBitmap(Render(), at, *strip.get(), CPoint(0, 16 * k.picture)));
    }
}

// A refused command must still clear the pending mark; if it stayed, each of the further redraws
// would send the command again and the log would hold more than one post.
TEST_F(TouchAreaTest, CommandNobodyTakesIsDroppedOnce)
{
    log.acceptCommands = false;
    CTouchAreaJx* area = MakeArea(false);
    Click(30, 10);
    Render();
    Render();
    EXPECT_EQ(log.Take(), Calls{"post 15 2 0"});
    EXPECT_FALSE(area->IsPending());
}

// The control type alone decides whether the wheel is taken. A wheel distance of 2 still gives a
// single step up, inside its own edit bracket.
TEST_F(TouchAreaTest, PageFlipAreaTakesTheWheelButPlainAreasDoNot)
{
    CTouchAreaJx* area = MakeArea(false);
    Wheel(30, 10, 2.0f);
    EXPECT_TRUE(log.Take().empty());
    area->SetControlType(kControlPageFlip);
    Wheel(30, 10, 2.0f);
    EXPECT_EQ(log.Take(), (Calls{"begin 932", "up 932", "end 932"}));
}

struct FileDialogButtonTest : ::testing::Test, ControlRig {
    qx::test::RegistrySandbox registry{"edfiledlg"};
    FakeEngine owner;
    TestBitmap picture{30, 24};
    // After the offset the button covers 280..310 by 123..135, so the clicks at (290, 128) land on
    // it. Its height of 12 is half the picture's 24: released above pressed.
    CFileDialog4Jx* button = Place(new CFileDialog4Jx(CRect(780, 423, 810, 435).offset(-500, -300), &log, 949,
                                                      &owner, picture));
    FileDialogButtonTest()
    {
        qx::os::SetHeadlessMessagesForTesting(true);
        qx::os::SetHeadlessDialogsForTesting(true);
        // The result is dropped on purpose: requests left by an earlier test would otherwise be
        // counted in this one's.
        qx::os::TakeDialogRequests();
        FileDialog_c& d = button->Dialog();
        d.title = "Load Microtuning Definition";
        d.description = "TUN format";
        d.SetExtensionsText("*.tun");
        d.SetRegistryValueName(registry.Name("NoteFreqTables").c_str());
        registry.Forget(registry.Name("NoteFreqTables"));
    }
    ~FileDialogButtonTest() override
    {
        // The dialog stores its last folder when it goes: while this test's registry still stands.
        frame->removeView(button);
        // Clears the scripted answers, so that one left unused cannot answer a dialog of a later
        // test.
        qx::os::ScriptDialogAnswers({});
    }
};

// The script answers the first dialog with a path and the second with nullopt, which stands for
// cancel. The path goes through FilePath_c first because the report is compared as text and must
// have the same spelling.
TEST_F(FileDialogButtonTest, ChosenPathIsReportedAsTheParametersTextAndCancelReportsNothing)
{
    const std::string folder = qx::test::MakeTempDir("edfiledlg");
    const std::string chosen = FilePath_c(folder + "/just intonation.tun").Text();
    qx::os::ScriptDialogAnswers({chosen, std::nullopt});
    Click(290, 128);
    EXPECT_EQ(log.Take(), Calls{"text 949 " + chosen});
    const std::vector<qx::os::DialogRequest> requests = qx::os::TakeDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Load Microtuning Definition");
    EXPECT_EQ(requests[0].mode, qx::os::DialogMode::Open);
    EXPECT_FALSE(button->IsTracking());
    EXPECT_FALSE(button->IsPressedLook());

    Click(290, 128);  // cancelled
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(ShowsBitmap(Render(), button->getViewSize(), *picture.get(), CPoint(0, 0)));
}

// The first answer lies in the temporary folder, so the second request must name that folder as
// its start. Both sides pass through FilePath_c to be compared in one spelling.
TEST_F(FileDialogButtonTest, DialogOpensInItsLastFolderWithoutMovingTheHostsWorkingFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    const std::string folder = qx::test::MakeTempDir("edfiledlg_last");
    qx::os::ScriptDialogAnswers({FilePath_c(folder + "/a.tun").Text(), FilePath_c(folder + "/b.tun").Text()});
    Click(290, 128);
    Click(290, 128);
    const std::vector<qx::os::DialogRequest> requests = qx::os::TakeDialogRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(FilePath_c(requests[1].initialFolder).Text(), FilePath_c(folder).Text());
    EXPECT_EQ(std::filesystem::current_path(), before);
}

struct RadioTest : ::testing::Test, ControlRig {
    TestBitmap grid{80, 52};  // 4 x 2 cells of 20 x 13, all off above all on
    CRadioButtonJx* MakeRadio(int32_t columns, int32_t rows, bool rowMajor, CBitmap* bitmap, CRect r)
    {
        return Place(new CRadioButtonJx(r, &log, 732, columns, rows, rowMajor, bitmap, false));
    }
};

// With 4 columns and 2 rows, cell (2, 1) is 1 × 4 + 2 = 6 counted by rows but 2 × 2 + 1 = 5
// counted by columns. The value is that index over 7, the last index.
TEST_F(RadioTest, CellUnderThePointerReportsItsIndexInTheGridsOrder)
{
    struct Case {
        bool rowMajor;
        CPoint cell;  // column, row
        const char* reported;
    };
    const Case cases[] = {
        {true, {2, 1}, "value 732=0.8571429"},   // 6 / 7
        {false, {2, 1}, "value 732=0.7142857"},  // 5 / 7
        {true, {3, 1}, "value 732=1"},
        {false, {0, 1}, "value 732=0.1428571"},  // 1 / 7
    };
    const CRect r(10, 10, 90, 36);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "row-major " << k.rowMajor << " cell " << k.cell.x << "," << k.cell.y);
        CRadioButtonJx* radio = MakeRadio(4, 2, k.rowMajor, grid, r);
        Click(r.left + 1 + k.cell.x * 20 + 5, r.top + 1 + k.cell.y * 13 + 5);
        EXPECT_EQ(log.Take(), (Calls{"touch 732", "begin 732", k.reported, "end 732"}));
        // The next case uses the same rectangle, so the old grid has to go before it can be
        // clicked.
        frame->removeView(radio);
    }
}

// A value is reported only when the cell changes: the press lands in cell 0, which is already
// selected, and x = 36 is still in cell 1 like x = 35. Cell 3 then gives 3 / 3 = 1.
TEST_F(RadioTest, DragSelectsEachCellItCrossesAndOutsideKeepsTheValue)
{
    MakeRadio(4, 1, true, grid, CRect(10, 10, 90, 23));
    Press(15, 15);
    Move(35, 15);
    Move(36, 16);
    Move(200, 15);  // outside: the value stays
    Move(75, 12);
    Release(75, 12);
    EXPECT_EQ(log.Take(), (Calls{"touch 732", "begin 732", "value 732=0.3333333", "value 732=1", "end 732"}));
}

// With one cell the last index is 0 and cannot serve as a divisor, so the value has to stay 0; the
// click still opens and closes an edit but reports no value.
TEST_F(RadioTest, SingleCellRadioHasOnlyTheValueZero)
{
    TestBitmap one(20, 26);
    CRadioButtonJx* radio = MakeRadio(1, 1, true, one, CRect(10, 10, 30, 23));
    radio->setValue(0.0f);
    Click(15, 15);
    EXPECT_EQ(log.Take(), (Calls{"touch 732", "begin 732", "end 732"}));
}

TEST_F(RadioTest, GridDrawsTheSelectedCellFromTheLowerPicture)
{
    const CRect r(10, 10, 90, 36);
    CRadioButtonJx* radio = MakeRadio(4, 2, true, grid, r);
    struct Case {
        float value;
        CPoint cell;
    };
    // 6/7 selects index 6, column 2 of row 1, and 3.0 is held at the last cell. The lower picture
    // starts at y = 26, so that cell is taken from (40, 39).
    for (const Case& k : {Case{6.0f / 7.0f, {2, 1}}, Case{0.0f, {0, 0}}, Case{1.0f, {3, 1}}, Case{3.0f, {3, 1}},
                          Case{2.0f / 7.0f, {2, 0}}}) {
        SCOPED_TRACE(k.value);
        radio->setValue(k.value);
        const RgbaImage& screen = Render();
        const CRect cell = CRect::fromSize(r.left + k.cell.x * 20, r.top + k.cell.y * 13, 20, 13);
        EXPECT_TRUE(ShowsBitmap(screen, cell, *grid.get(), CPoint(k.cell.x * 20, 26 + k.cell.y * 13)));
        // Picks a top-row cell that is not selected: column 1 when the selection is in column 0,
        // otherwise column 0. It must come from the upper, unlit picture.
        const CRect other = CRect::fromSize(k.cell.x == 0 ? r.left + 20 : r.left, r.top, 20, 13);
        EXPECT_TRUE(ShowsBitmap(screen, other, *grid.get(), CPoint(other.left - r.left, 0)));
    }
}

// The negative row count selects bar mode: the rectangle is one frame of 16 x 15 and value f / 3
// shows frame f whole, instead of lighting one cell among four.
TEST_F(RadioTest, BarDrawsTheWholeFrameOfTheValue)
{
    TestBitmap bar(16, 60);  // 1 x 4 frames of 16 x 15
    const CRect r(10, 10, 26, 25);
    CRadioButtonJx* radio = MakeRadio(1, -4, true, bar, r);
    EXPECT_TRUE(radio->IsBarMode());
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        radio->setValue(static_cast<float>(f) / 3.0f);
        EXPECT_TRUE(ShowsBitmap(Render(), r, *bar.get(), CPoint(0, 15 * f)));
    }
}

struct OnOffTest : ::testing::Test, ControlRig {
    TestBitmap states{23, 81};  // three states of 23 x 27
    COnOffButtonJx* button = Place(new COnOffButtonJx(CRect(23, 4, 46, 31), &log, 731, states, 3));
};

// Three states give steps of 0.5. The left button goes up and wraps from 1 to 0, the right button
// goes down and wraps from 0 to 1.
TEST_F(OnOffTest, StepsThroughItsStatesWrappingEachWay)
{
    struct Case {
        uint32_t buttons;
        std::vector<float> values;
    };
    const Case cases[] = {{kLButton, {0.5f, 1.0f, 0.0f}}, {kRButton, {1.0f, 0.5f, 0.0f}}};
    for (const Case& k : cases) {
        button->setValue(0.0f);
        log.values.clear();
        for (int i = 0; i < 3; ++i) {
            // Keeps successive clicks far enough apart not to count as a double click.
            clock.advance(1000);
            Click(30, 10, k.buttons);
            button->setValue(log.values.back());  // the engine's echo
        }
        EXPECT_EQ(log.values, k.values);
    }
    const Calls calls = log.Take();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "touch 731");
    EXPECT_EQ(calls[1], "begin 731");
    EXPECT_EQ(calls[2], "value 731=0.5 default");
    EXPECT_EQ(calls[3], "end 731");
    EXPECT_EQ(calls.back(), "end 731");
}

// A button with a single state has nothing to step to, so it declines the press, yet its listener
// still gets the touch notice.
TEST_F(OnOffTest, DrawsThePictureOfItsStateAndASingleStateTakesNoPress)
{
    for (int s = 0; s < 3; ++s) {
        button->setValue(0.5f * static_cast<float>(s));
        EXPECT_TRUE(ShowsBitmap(Render(), button->getViewSize(), *states.get(), CPoint(0, 27 * s)));
    }
    TestBitmap single(23, 27);
    auto* one = Place(new COnOffButtonJx(CRect(60, 4, 83, 31), &log, 12, single, 1));
    CPoint p(65, 10);
    EXPECT_EQ(one->onMouseDown(p, CButtonState(kLButton)), kMouseEventNotHandled);
    EXPECT_EQ(log.Take(), Calls{"touch 12"});
}

struct OnOffBarTest : ::testing::Test, ControlRig {
    TestBitmap a{9, 26};
    TestBitmap b{9, 26, 255, 40};
    const CRect r{142, 10, 142 + 16 * 9, 23};
    COnOffBar* bar = Place(new COnOffBar(r, &log, 960, a, b, 16));
};

// A press flips the character at the cell's index and reports the text even when it is too short
// to have one there. Clicks land 4 pixels into a 9 pixel cell, near its middle.
TEST_F(OnOffBarTest, PressTogglesOneCellAndReportsTheWholeText)
{
    struct Case {
        const char* shown;
        int cell;
        const char* reported;
    };
    const Case cases[] = {
        {"0101000000000000", 3, "0100000000000000"},
        {"0101000000000000", 15, "0101000000000001"},
        {"0101000000000000", 0, "1101000000000000"},
        {"01010000000000001111", 2, "0111000000000000"},  // a longer text is cut to the cells
        {"0101", 9, "0101"},                              // past a shorter text: unchanged
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.shown << " cell " << k.cell);
        bar->SetText(960, k.shown);
        clock.advance(1000);
        Click(r.left + k.cell * 9 + 4, 15);
        EXPECT_EQ(log.Take(), (Calls{"begin 960", std::string("text 960 ") + k.reported, "end 960"}));
    }
}

// Cells 0..3 and 8..11 come from the first bitmap, 4..7 and 12..15 from the second. Each bitmap
// holds off above on, 13 high, so a '1' is taken from y = 13.
TEST_F(OnOffBarTest, DrawsCellsInGroupsOfFourFromBothBitmapsOnlyForAFullText)
{
    bar->SetText(960, "1100110000000001");
    const RgbaImage& screen = Render();
    const char* text = "1100110000000001";
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const CBitmap& from = (i / 4) % 2 == 0 ? *a.get() : *b.get();
        const int state = text[i] == '1' ? 1 : 0;
        EXPECT_TRUE(ShowsBitmap(screen, CRect::fromSize(r.left + i * 9, r.top, 9, 13), from, CPoint(0, 13 * state)));
    }
    // Six characters do not fill sixteen cells, so no cell is drawn and the area stays black.
    bar->SetText(960, "110011");
    EXPECT_TRUE(qx::gui::test::RegionIs(Render(), r, kBlackCColor));
}

struct TriggerPadTest : ::testing::Test, ControlRig {
    TestBitmap lit{102, 32};
    CTriggerPad* pad = Place(new CTriggerPad(CRect(73, 27, 175, 43), &log, 953, lit));
};

TEST_F(TriggerPadTest, PressPlaysTheVelocityOfWhereItLandedAndReleaseStopsIt)
{
    struct Case {
        int x;  // from the left edge
        const char* note;
    };
    // The figures fit x × 127 / 100 truncated and kept within 1..127: 50 gives 63.5 and so 63, 101
    // is held at 127. Position 0 is raised to 1 because velocity 0 is what stops the note.
    const Case cases[] = {{50, "send 61 953 0 60/63"}, {0, "send 61 953 0 60/1"},  {1, "send 61 953 0 60/1"},
                          {100, "send 61 953 0 60/127"}, {101, "send 61 953 0 60/127"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        Press(73 + k.x, 30);
        // The pointer leaves the pad before the release: the move must not send a new velocity,
        // and the note must still be stopped.
        Move(10, 10);
        Release(10, 10);
        EXPECT_EQ(log.Take(), (Calls{k.note, "send 61 953 0 60/0"}));
    }
}

// The second CancelDrag stops the held note, so the Release after it must not send another stop.
// The press is 7 pixels in: 7 × 1.27 = 8.89, velocity 8.
TEST_F(TriggerPadTest, EndingDragsReleasesOnlyAHeldNote)
{
    pad->CancelDrag();
    EXPECT_TRUE(log.Take().empty());
    Press(80, 30);
    pad->CancelDrag();
    Release(80, 30);
    EXPECT_EQ(log.Take(), (Calls{"send 61 953 0 60/8", "send 61 953 0 60/0"}));
}

// A pad 2 pixels wide has no room to grade velocity by position, so its left edge plays 127 where
// a wide pad plays 1. Without a listener there is nowhere to send a note, and the press is
// declined.
TEST_F(TriggerPadTest, NarrowPadPlaysFullVelocityAndAPadWithoutListenerTakesNoPress)
{
    auto* narrow = Place(new CTriggerPad(CRect(200, 27, 202, 43), &log, 954, lit));
    EXPECT_EQ(narrow->VelocityAt(0), 127);
    Click(200, 30);
    EXPECT_EQ(log.Take(), (Calls{"send 61 954 0 60/127", "send 61 954 0 60/0"}));

    auto* loose = Place(new CTriggerPad(CRect(300, 27, 402, 43), nullptr, 955, lit));
    CPoint p(320, 30);
    EXPECT_EQ(loose->onMouseDown(p, CButtonState(kLButton)), kMouseEventNotHandled);
}

TEST_F(TriggerPadTest, LightsWhileTheEngineSaysItPlays)
{
    // A value this close to zero still counts as not playing, so the upper, unlit picture shows;
    // 0.5 switches to the lower one at y = 16.
    pad->setValue(0.00005f);
    EXPECT_TRUE(ShowsBitmap(Render(), pad->getViewSize(), *lit.get(), CPoint(0, 0)));
    pad->setValue(0.5f);
    EXPECT_TRUE(ShowsBitmap(Render(), pad->getViewSize(), *lit.get(), CPoint(0, 16)));
    Wheel(80, 30, 1.0f);
    EXPECT_TRUE(log.Take().empty());
}

} // namespace
} // namespace qx::editor_test
