// The arpeggiator's step grid as its page places it (4 x 8 cells of 77 x 13, velocities only,
// numbered down each column): the texts it shows, the playhead and length, velocity by drag,
// Control-click, Alt-click with its repeat, the wheel, the tie and rest ends, and transpose mode.
#include <gtest/gtest.h>

#include "editor/step_grid.h"
#include "platform/gui/view_container.h"
#include "tests/support/editor_control_rig.h"

using namespace qx::gui;

namespace qx::editor_test {
namespace {

using Calls = std::vector<std::string>;

constexpr CColor kBright{255, 40, 48, 255};

// A step text: playhead and length, every step note 60 and the given velocity (or second value).
std::string StepText(int playhead, int length, int second = 100)
{
    std::string t(CStepSeqJx::kTextLength, '\0');
    t[0] = static_cast<char>(playhead + 1);
    t[1] = static_cast<char>(length + 1);
    for (int s = 0; s < CStepSeqJx::kSteps; ++s) {
        t[2 + 2 * s] = static_cast<char>(61);
        t[3 + 2 * s] = static_cast<char>(second + 1);
    }
    return t;
}

// The grid at the page's place, inside the 400 x 300 frame.
struct StepGridTest : ::testing::Test, ControlRig {
    TestBitmap page{400, 300};
    TestBitmap marker{10, 24};  // playing step above, other steps below
    CViewContainer* panel = Place(new CViewContainer(CRect(0, 0, 400, 300)));
    const CRect r{10, 28, 318, 132};
    CStepSeqJx* grid = nullptr;

    StepGridTest()
    {
        panel->setBackground(page);
        grid = Place(new CStepSeqJx(r, &log, 754, page, marker, kBright, 4, 8, 17, 2, false, true, true, false),
                     panel);
        grid->SetText(754, StepText(0, 32));
    }
    // The centre of step s's cell (numbered down each column).
    CPoint Centre(int s) const { return CPoint(r.left + (s / 8) * 77 + 40, r.top + (s % 8) * 13 + 6); }
    // The second value of step s in the last reported text.
    int Reported(int s) const
    {
        const std::string& t = grid->GetText();
        return t.size() == 258 ? static_cast<unsigned char>(t[3 + 2 * s]) - 1 : -1;
    }
    void Echo() { grid->SetText(754, grid->GetText()); }
};

TEST_F(StepGridTest, ShowsVelocitiesWithRestAndTieByName)
{
    std::string t = StepText(0, 32);
    t[3 + 2 * 0] = 1;
    t[3 + 2 * 1] = static_cast<char>(129);
    t[3 + 2 * 2] = 101;
    t[3 + 2 * 3] = 8;
    grid->SetText(754, t);
    EXPECT_EQ(grid->SecondText(0), "Off");
    EXPECT_EQ(grid->SecondText(1), "Tie");
    EXPECT_EQ(grid->SecondText(2), "100");
    EXPECT_EQ(grid->SecondText(3), "007");
    EXPECT_EQ(grid->StepAt(1, 0), 8);
    EXPECT_EQ(grid->StepAt(3, 7), 31);
}

TEST_F(StepGridTest, StepsBeyondTheLengthAreDimAndThePlayheadShowsTheFirstMarker)
{
    grid->SetText(754, StepText(5, 16));
    const RgbaImage& screen = Render();
    auto count = [&](int s, CColor c) {
        const CPoint p = Centre(s);
        return CountColour(screen, CRect(p.x - 40, p.y - 6, p.x + 37, p.y + 7), c);
    };
    for (int s : {0, 5, 15}) {
        SCOPED_TRACE(s);
        EXPECT_GT(count(s, kBright), 0);
        EXPECT_EQ(count(s, grid->GetDimColour()), 0);
    }
    for (int s : {16, 20, 31}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(count(s, kBright), 0);
        EXPECT_GT(count(s, grid->GetDimColour()), 0);
    }
    EXPECT_EQ(grid->GetDimColour(), (CColor{127, 20, 24, 255}));
    // The marker sits at the text offset of each cell.
    const auto markerAt = [&](int s) { return CRect::fromSize(r.left + 17 + (s / 8) * 77, r.top + (s % 8) * 13, 10, 12); };
    EXPECT_TRUE(ShowsBitmap(screen, markerAt(5), *marker.get(), CPoint(0, 0)));
    EXPECT_TRUE(ShowsBitmap(screen, markerAt(4), *marker.get(), CPoint(0, 12)));
    EXPECT_TRUE(ShowsBitmap(screen, markerAt(30), *marker.get(), CPoint(0, 12)));
}

TEST_F(StepGridTest, DragSetsTheVelocityFromTheDistanceAboveTheCellCentre)
{
    const CPoint c = Centre(9);
    Press(c.x, c.y - 6);
    EXPECT_EQ(Reported(9), 103);
    EXPECT_EQ(static_cast<unsigned char>(grid->GetText()[3 + 2 * 9]), 104);
    Move(c.x, c.y - 7);  // still 3: two pixels per step, towards zero
    EXPECT_EQ(Reported(9), 103);
    Move(c.x + 200, c.y + 5);  // absolute from the press: 100 - 2
    EXPECT_EQ(Reported(9), 98);
    Move(c.x, c.y - 300);
    EXPECT_EQ(Reported(9), 128);
    Move(c.x, c.y + 900);
    EXPECT_EQ(Reported(9), 0);
    Release(c.x, c.y + 900);
    // Only texts: no touch notice, no edit bracket; the grid itself still shows what the engine
    // sent.
    for (const std::string& call : log.Take()) EXPECT_EQ(call.rfind("text 754 ", 0), 0u) << call;
    EXPECT_EQ(grid->SecondValueOf(9), 100);
}

TEST_F(StepGridTest, ControlClickWritesTheDefaultVelocity)
{
    grid->SetText(754, StepText(0, 32, 7));
    const CPoint c = Centre(30);
    Click(c.x, c.y + 5, kLButton | kControl);
    EXPECT_EQ(Reported(30), 100);
    Move(c.x, c.y - 40);  // the press was not tracked
    EXPECT_EQ(Reported(30), 100);
}

TEST_F(StepGridTest, AltClickStepsOnceAndAgainEvery200MsWhileHeld)
{
    struct Case {
        int start;
        int dy;  // from the cell centre
        std::vector<int> written;  // at the press, then every 200 ms
    };
    const Case cases[] = {
        {100, 3, {99, 98, 97, 96}},
        {100, 0, {101, 102, 103, 104}},   // on the centre: up
        {127, -4, {128, 128, 128, 128}},
        {1, 5, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start << " dy " << k.dy);
        grid->SetText(754, StepText(0, 32, k.start));
        const CPoint c = Centre(12);
        clock.advance(1000);
        Press(c.x, c.y + k.dy, kLButton | kAlt);
        std::vector<int> written{Reported(12)};
        for (int i = 0; i < 3; ++i) {
            Echo();
            Advance(200);
            written.push_back(Reported(12));
        }
        EXPECT_EQ(written, k.written);
        Release(c.x, c.y + k.dy, kLButton | kAlt);
        Advance(400);
        EXPECT_EQ(Reported(12), k.written.back());
    }
}

TEST_F(StepGridTest, MovingTheHeldPointerDecidesTheNextRepeatsDirection)
{
    const CPoint c = Centre(3);
    Press(c.x, c.y - 2, kLButton | kAlt);
    EXPECT_EQ(Reported(3), 101);
    Move(c.x, c.y + 4);
    Advance(200);
    EXPECT_EQ(Reported(3), 100);
    Release(c.x, c.y + 4);
}

TEST_F(StepGridTest, WheelStepsOnceAndStopsAtRestAndTie)
{
    struct Case {
        int start;
        float distance;
        int written;
    };
    for (const Case& k : {Case{128, 1.0f, 128}, Case{0, -1.0f, 0}, Case{50, 3.0f, 51}, Case{50, -0.1f, 49}}) {
        SCOPED_TRACE(testing::Message() << k.start << " " << k.distance);
        grid->SetText(754, StepText(0, 32, k.start));
        const CPoint c = Centre(17);
        Wheel(c.x, c.y, k.distance);
        EXPECT_EQ(Reported(17), k.written);
    }
}

TEST_F(StepGridTest, OnlyAComplete258CharacterTextIsShownOrEdited)
{
    const std::string shown = grid->GetHeldText();
    grid->SetText(754, StepText(3, 8).substr(0, 257));
    grid->SetText(754, StepText(3, 8) + "x");
    EXPECT_EQ(grid->GetHeldText(), shown);

    auto* blank = Place(new CStepSeqJx(CRect(0, 150, 308, 254), &log, 754, page, marker, kBright, 4, 8, 17, 2, false,
                                       true, true, false));
    log.Take();
    Click(50, 160);
    Wheel(50, 160, 1.0f);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(blank->GetText().empty());
}

TEST_F(StepGridTest, EditShowsWhileTheButtonIsStillDown)
{
    // The engine answers at once, as it does inside the editor's call; the grid's own idle pass
    // paints the answer before the release.
    struct Answering : RecordingListener {
        CStepSeqJx* grid = nullptr;
        void valueChanged(CControl* c) override
        {
            RecordingListener::valueChanged(c);
            grid->SetText(754, grid->GetText());
        }
    } answering;
    auto* live = Place(new CStepSeqJx(CRect(0, 150, 308, 254), &answering, 754, page, marker, kBright, 4, 8, 17, 2,
                                      false, true, true, false));
    answering.grid = live;
    live->SetText(754, StepText(0, 32));
    Render();
    Press(50, 150 + 6 - 4);
    EXPECT_EQ(live->SecondValueOf(0), 102);
    ASSERT_FALSE(frame->lastPainted().empty());
    EXPECT_TRUE(frame->lastPainted()[0].rectOverlap(live->getViewSize()));
    Release(50, 152);
}

TEST(StepGridModesTest, TransposeModeEditsSemitonesWithinFourOctavesAndNotesCanBeShownToo)
{
    ControlRig rig;
    TestBitmap page(400, 300);
    // Two columns of numbers: the left half of a cell edits the note, the right half the second value.
    auto* grid = rig.Place(new CStepSeqJx(CRect(0, 0, 160, 26), &rig.log, 754, page, nullptr, kBright, 2, 2, 0, 1,
                                          true, false, false, true));
    std::string t = StepText(0, 4, 72);
    grid->SetText(754, t);
    EXPECT_EQ(grid->SecondText(0), "12");
    EXPECT_EQ(grid->NoteText(0), "060");
    EXPECT_EQ(grid->StepAt(1, 0), 1);  // row by row
    auto second = [&](int s) { return static_cast<unsigned char>(grid->GetText()[3 + 2 * s]) - 1; };
    auto note = [&](int s) { return static_cast<unsigned char>(grid->GetText()[2 + 2 * s]) - 1; };
    rig.Wheel(60, 5, 1.0f);  // right half of cell 0: the transposition
    EXPECT_EQ(second(0), 73);
    rig.Wheel(10, 5, 1.0f);  // left half: the note
    EXPECT_EQ(note(0), 61);

    grid->SetText(754, StepText(0, 4, 108));
    rig.Wheel(60, 5, 1.0f);
    EXPECT_EQ(second(0), 108);
    grid->SetText(754, StepText(0, 4, 12));
    rig.Wheel(60, 5, -1.0f);
    EXPECT_EQ(second(0), 12);
    grid->SetText(754, StepText(0, 4, 12));
    EXPECT_EQ(grid->SecondText(0), "-48");
    rig.Click(150, 20, kLButton | kControl);  // step 3, right half: no transposition
    EXPECT_EQ(second(3), 60);
}

} // namespace
} // namespace qx::editor_test
