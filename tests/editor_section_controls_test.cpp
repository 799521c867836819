// The synthesis sections' controls as the product editor builds them on the engine: the noise
// knobs' short sweep, the envelope curve knobs that stay linear whatever the knob mode, the
// filter 2 routing buttons whose first cell is the route's minimum, and the arpeggiator's step
// grid, which edits velocities only.
#include <gtest/gtest.h>

#include "editor/knob_slider.h"
#include "editor/step_grid.h"
#include "editor/quendrix_editor.h"
#include "platform/gui/frame.h"
#include "tests/support/product_editor_suite.h"

namespace {

constexpr int32_t kKnobMode = 944;

class SectionControls : public editortest::ProductEditorSuite {
protected:
    void TearDown() override
    {
        engine->SetParameterIntValue(kKnobMode, knobMode);
        engine->SetParameterIntValue(479, routing);
        ProductEditorSuite::TearDown();
    }
    CMIKnob* Knob(int32_t tag)
    {
        const ParameterControls_s* c = editor->GetParameterControls(tag);
        CControlJx* control = c && c->primary ? c->primary : editor->GetParameterListener(tag)->GetControl();
        return dynamic_cast<CMIKnob*>(control);
    }
    void SetKnobMode(bool circular)
    {
        const int32_t value = circular ? engine->GetParameterMin(kKnobMode) : engine->GetParameterMax(kKnobMode);
        engine->SetParameterIntValue(kKnobMode, value);
        editor->ApplyKnobMode();
    }

    const int32_t knobMode = engine->GetParameterIntValue(kKnobMode);
    const int32_t routing = engine->GetParameterIntValue(479);
};

TEST_F(SectionControls, NoiseKnobsSweepInEightyPixelsTheOthersInTwoHundredForty)
{
    for (int32_t tag : {984, 985, 986, 987}) {
        SCOPED_TRACE(tag);
        CMIKnob* knob = Knob(tag);
        ASSERT_NE(knob, nullptr);
        EXPECT_FLOAT_EQ(knob->GetSensitivity(), 40.0f);
    }
    ASSERT_NE(Knob(0), nullptr);  // the first analog generator's wave
    EXPECT_FLOAT_EQ(Knob(0)->GetSensitivity(), CMIKnob::kDefaultSensitivity);
}

TEST_F(SectionControls, CurveKnobsStayLinearWhenTheKnobModeTurnsCircular)
{
    SetKnobMode(true);
    for (int32_t slot = 0; slot < 8; ++slot)
        for (int32_t first : {779, 787, 795, 803}) {
            SCOPED_TRACE(first + slot);
            CMIKnob* knob = Knob(first + slot);
            ASSERT_NE(knob, nullptr);
            EXPECT_FALSE(knob->IsCircular());
        }
    // The stage knobs beside them follow the mode.
    for (int32_t tag : {202, 218, 114, 106, 843}) {
        SCOPED_TRACE(tag);
        ASSERT_NE(Knob(tag), nullptr);
        EXPECT_TRUE(Knob(tag)->IsCircular());
    }
    SetKnobMode(false);
    EXPECT_FALSE(Knob(202)->IsCircular());
    EXPECT_FALSE(Knob(779)->IsCircular());
}

TEST_F(SectionControls, FilterTwoRoutingFirstCellSelectsTheLowestRoute)
{
    const ParameterControls_s* c = editor->GetParameterControls(479);
    ASSERT_TRUE(c && c->primary);
    const qx::gui::CRect r = c->primary->getVisibleSizeInFrame();
    ASSERT_EQ(r.height(), 65);  // five cells of 13
    engine->SetParameterIntValue(479, 3);
    editor->idle();
    struct Case {
        int cell;
        int32_t route;
    };
    for (const Case k : {Case{0, 1}, Case{4, 5}, Case{1, 2}}) {
        SCOPED_TRACE(k.cell);
        const qx::gui::CPoint p(r.left + r.width() / 2, r.top + 13 * k.cell + 6);
        editor->GetFrame()->mouseDown(p, qx::gui::kLButton);
        editor->GetFrame()->mouseUp(p, 0);
        clock.advance(1000);
        editor->idle();
        EXPECT_EQ(engine->GetParameterIntValue(479), k.route);
    }
}

// The page offers a step's velocity, not its note: a press anywhere in a cell, its left half
// included, edits the velocity.
TEST_F(SectionControls, ArpeggiatorGridEditsVelocitiesAnywhereInACellAndNeverTheNote)
{
    constexpr int32_t kStepData = 754;
    const ParameterControls_s* c = editor->GetParameterControls(kStepData);
    auto* grid = dynamic_cast<CStepSeqJx*>(c ? c->primary : nullptr);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetCellWidth(), 77);
    ASSERT_EQ(grid->GetCellHeight(), 13);
    const std::string original = engine->GetParameterText(kStepData);
    ASSERT_EQ(original.size(), 258u);
    const qx::gui::CRect r = grid->getViewSize();
    struct Case {
        const char* what;
        int step;
        int dx;  // from the cell's left edge
    };
    const Case cases[] = {{"left edge of step 1", 0, 2}, {"left half of step 10", 9, 20}, {"right half of step 27", 26, 60}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string text = original;
        text[2 + 2 * k.step] = static_cast<char>(61);   // note 60
        text[3 + 2 * k.step] = static_cast<char>(101);  // velocity 100
        engine->SetParameterText(kStepData, text);
        editor->idle();
        ASSERT_EQ(grid->GetHeldText(), text);
        // Six pixels above the cell's centre: three up.
        qx::gui::CPoint p(r.left + (k.step / 8) * 77 + k.dx, r.top + (k.step % 8) * 13 + 6 - 6);
        grid->onMouseDown(p, qx::gui::kLButton);
        grid->onMouseUp(p, 0);
        const std::string after = engine->GetParameterText(kStepData);
        ASSERT_EQ(after.size(), 258u);
        EXPECT_EQ(static_cast<unsigned char>(after[3 + 2 * k.step]) - 1, 103);
        EXPECT_EQ(static_cast<unsigned char>(after[2 + 2 * k.step]) - 1, 60);
    }
    engine->SetParameterText(kStepData, original);
}

} // namespace
