// Value paths between controls and the engine, through the kit's mouse and a recording host: a
// drag of an entry the host may automate gives the host's begin, the automated values and the
// end, all on one host index; other entries change the engine without the host; Control-click,
// Alt-click and the wheel take their own routes; engine changes come back to the controls; the
// factories place what they are asked for and refuse what cannot work; knob mode and text colour
// reach every control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/knob_slider.h"
#include "editor/value_displays.h"
#include "platform/gui/bitmap.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"

using editortest::AttachedEditor;
using editortest::EngineUnderHost;
using qx::gui::CPoint;
using qx::gui::CRect;
using qx::test::FakeHost;
using qx::test::HostCall;

namespace {

// Entries of the product: two filter settings the host automates (they follow the edit layer),
// and the velocity curve, a global setting past the host's entries.
constexpr int32_t kCutoff = 72;
constexpr int32_t kResonance = 74;
constexpr int32_t kVelocityCurve = 746;
constexpr int32_t kLevel = 498;
constexpr int32_t kDepth = 890;
constexpr int32_t kPrecision = 510;
constexpr int32_t kWaveMix = 44;
constexpr int32_t kKnobStrip = 130;
constexpr int32_t kHandle = 199;

// The knobs' places on the main page (window coordinates).
const CRect kCutoffKnob(100, 100, 139, 139);
const CRect kResonanceKnob(200, 100, 239, 139);
const CRect kCurveKnob(300, 100, 339, 139);

class EditorBinding : public editortest::EditorSuite {
protected:
    void SetUp() override
    {
        EditorSuite::SetUp();
        editor->buildPage = [this](editortest::TestEditor& e) {
            CModulFrameJx* page = e.GetMainPage();
            cutoff = NewKnob(e, kCutoffKnob, kCutoff);
            ASSERT_TRUE(e.AddControl(cutoff, kCutoff, page));
            resonance = NewKnob(e, kResonanceKnob, kResonance);
            ASSERT_TRUE(e.BindControl(resonance, kResonance, page));
            curve = NewKnob(e, kCurveKnob, kVelocityCurve);
            ASSERT_TRUE(e.AddControl(curve, kVelocityCurve, page));
        };
        ASSERT_TRUE(editor->OpenBuilt());
        editor->setKnobMode(SynthEditor_c::kKnobModeLinear);
        editor->idle();
        editor->TakeUpdates();
        host.ClearCalls();
    }
    CMIKnob* NewKnob(SynthEditor_c& e, const CRect& r, int32_t tag)
    {
        return new CMIKnob(r, &e, tag, e.GetMainPage()->getBackground(), e.LoadBitmap(kKnobStrip), 65, 270.0f,
                           -15.0f, true);
    }
    qx::gui::CFrame* Frame() { return editor->GetFrame(); }
    void Drag(const CRect& r, std::initializer_list<int> rises, uint32_t modifiers = 0)
    {
        CPoint p(r.left + r.width() / 2, r.top + r.height() / 2);
        Frame()->mouseDown(p, qx::gui::kLButton | modifiers);
        for (int rise : rises) {
            p.y -= rise;
            Frame()->mouseMoved(p, qx::gui::kLButton | modifiers);
        }
        Frame()->mouseUp(p, modifiers);
    }
    // The host calls of the kinds a control causes, in order.
    std::vector<HostCall> EditCalls()
    {
        std::vector<HostCall> out;
        for (const HostCall& c : host.Calls())
            if (c.opcode == audioMasterAutomate || c.opcode == audioMasterBeginEdit || c.opcode == audioMasterEndEdit)
                out.push_back(c);
        return out;
    }

    qx::gui::test::FakeGuiClock clock;
    FakeHost host;
    EngineUnderHost& engine = SharedEngine();
    AttachedEditor editor{engine.get()};
    CMIKnob* cutoff = nullptr;
    CMIKnob* resonance = nullptr;
    CMIKnob* curve = nullptr;
};

} // namespace

TEST_F(EditorBinding, DragGivesTheHostBeginValuesAndEndOnOneIndex)
{
    struct Case {
        const char* what;
        CRect knob;
        int32_t entry;
    };
    const Case cases[] = {{"knob", kCutoffKnob, kCutoff}, {"labelled knob", kResonanceKnob, kResonance}};
    for (int32_t layer : {0, 2}) {
        engine->SelectEditInstrument(layer);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on layer " << layer);
            engine->setParameterAutomated(c.entry, 0.5f);
            editor->idle();
            host.ClearCalls();
            const float before = engine->GetParameterNormalized(c.entry);
            Drag(c.knob, {12, 12});
            const std::vector<HostCall> calls = EditCalls();
            const VstInt32 index = c.entry + 1280 * layer;
            ASSERT_EQ(calls.size(), 4u);
            EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
            EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
            EXPECT_EQ(calls[2].opcode, audioMasterAutomate);
            EXPECT_EQ(calls[3].opcode, audioMasterEndEdit);
            for (const HostCall& call : calls)
                EXPECT_EQ(call.index, index);
            // 12 pixels up is a twentieth of the sweep each.
            EXPECT_NEAR(calls[1].opt, before + 0.05f, 0.002f);
            EXPECT_GT(calls[2].opt, calls[1].opt);
            EXPECT_NEAR(engine->GetParameterNormalized(c.entry), calls[2].opt, 0.01f);
        }
    }
}

TEST_F(EditorBinding, EntriesTheHostCannotAutomateChangeTheEngineAlone)
{
    engine->setParameterAutomated(kVelocityCurve, 0.2f);
    editor->idle();
    host.ClearCalls();
    const float before = engine->GetParameterNormalized(kVelocityCurve);
    Drag(kCurveKnob, {24});  // a tenth of the sweep: one of its nine steps
    EXPECT_TRUE(EditCalls().empty());
    EXPECT_NEAR(engine->GetParameterNormalized(kVelocityCurve), before + 1.0f / 9.0f, 1e-4f);
}

TEST_F(EditorBinding, ModifierClicksResetOrStepThroughTheEngine)
{
    struct Case {
        const char* what;
        uint32_t modifiers;
        int dy;  // from the knob's centre
        int direction;  // 0: the default
    };
    const Case cases[] = {
        {"Control-click: the default", qx::gui::kControl, 0, 0},
        {"Alt-click above the middle: one step up", qx::gui::kAlt, -10, 1},
        {"Alt-click below the middle: one step down", qx::gui::kAlt, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->setParameterAutomated(kCutoff, 0.5f);
        editor->idle();
        const float before = engine->GetParameterNormalized(kCutoff);
        const float step = engine->GetParameterStep(kCutoff, c.direction > 0);
        host.ClearCalls();
        const CPoint p(kCutoffKnob.left + 19, kCutoffKnob.top + 19 + c.dy);
        Frame()->mouseDown(p, qx::gui::kLButton | c.modifiers);
        Frame()->mouseUp(p, c.modifiers);
        const float after = engine->GetParameterNormalized(kCutoff);
        if (c.direction == 0)
            EXPECT_FLOAT_EQ(after, engine->GetParameterDefaultNormalized(kCutoff));
        else
            EXPECT_NEAR(after, before + c.direction * std::fabs(step), 1e-4f);
        EXPECT_EQ(host.Count(audioMasterAutomate), 1);
        clock.advance(1000);  // no double click with the next case
    }
}

TEST_F(EditorBinding, EngineChangesReachTheirControlsAtTheNextIdle)
{
    engine->setParameter(kCutoff, 0.25f);       // the host's write, edit layer 0
    engine->setParameter(kResonance, 0.75f);
    editor->idle();
    EXPECT_FLOAT_EQ(cutoff->GetDisplayValue(), engine->GetParameterNormalized(kCutoff));
    EXPECT_FLOAT_EQ(resonance->GetDisplayValue(), engine->GetParameterNormalized(kResonance));
    // The listener-bound knob is updated through its listener: the table has no primary for it.
    const ParameterControls_s* bound = editor->GetParameterControls(kResonance);
    EXPECT_EQ(bound->type, kControlListenerBound);
    EXPECT_EQ(bound->primary, nullptr);
    EXPECT_EQ(editor->GetParameterListener(kResonance)->GetControl(), resonance);
}

TEST_F(EditorBinding, HostKnobModeSwitchesEveryKnobUnlessLocked)
{
    curve->LockKnobMode(true);
    AEffect* effect = engine->getAeffect();
    struct Case {
        VstIntPtr mode;
        bool circular;
    };
    for (const Case& c : {Case{0, true}, Case{2, false}, Case{1, true}}) {
        SCOPED_TRACE(c.mode);
        effect->dispatcher(effect, effSetEditKnobMode, 0, c.mode, nullptr, 0.0f);
        EXPECT_EQ(cutoff->IsCircular(), c.circular);
        EXPECT_EQ(resonance->IsCircular(), c.circular);
        EXPECT_FALSE(curve->IsCircular());  // locked as it was set up: linear
    }
}

TEST_F(EditorBinding, TagsOutsideTheParametersAreRefusedOrClampedToTheLast)
{
    for (int32_t tag : {-1, 1030, 8191, 8192, 100000}) {
        SCOPED_TRACE(tag);
        editor->ParameterChanged(tag, true);
        editor->QueueParameterUpdate(tag, true);
    }
    editor->idle();
    EXPECT_TRUE(editor->TakeUpdates().empty());
    EXPECT_EQ(editor->GetParameterControls(1030), nullptr);
    // A control registered past the last parameter shows the last one.
    auto* late = NewKnob(*editor, CRect(400, 100, 439, 139), 5000);
    ASSERT_TRUE(editor->AddControl(late, 5000, editor->GetMainPage()));
    EXPECT_EQ(editor->GetParameterControls(1029)->primary, late);
}

TEST_F(EditorBinding, EndingAllDragsClosesTheHostsEdit)
{
    const CPoint p(kCutoffKnob.left + 19, kCutoffKnob.top + 19);
    Frame()->mouseDown(p, qx::gui::kLButton);
    Frame()->mouseMoved(CPoint(p.x, p.y - 12), qx::gui::kLButton);
    engine->CancelEditorMouseTracking();
    EXPECT_EQ(host.Count(audioMasterBeginEdit), 1);
    EXPECT_EQ(host.Count(audioMasterEndEdit), 1);
    EXPECT_FALSE(cutoff->IsTracking());
    // Closing during a drag ends it the same way.
    Frame()->mouseDown(p, qx::gui::kLButton);
    editor->close();
    EXPECT_EQ(host.Count(audioMasterBeginEdit), 2);
    EXPECT_EQ(host.Count(audioMasterEndEdit), 2);
}

TEST_F(EditorBinding, FactoriesPlaceDisplaysAndSliders)
{
    CModulFrameJx* page = editor->GetMainPage();
    const qx::gui::CColor white{255, 255, 255, 255};
    struct Size {
        int32_t height;
        int font;
    };
    int32_t level = kLevel;  // one layer's level per size
    for (const Size& s : {Size{10, 9}, Size{11, 11}, Size{13, 11}, Size{14, 12}}) {
        SCOPED_TRACE(s.height);
        CControlJx* display = editor->AddVarDisplay(page, level, 450, 40, 40, s.height, white);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->GetFont().size, s.font);
        EXPECT_EQ(display->GetColor(), white);
        EXPECT_EQ(display->GetTextAlignment(), CControlJx::kAlignCentre);
        EXPECT_EQ(editor->GetParameterControls(level)->type, kControlVarDisplay);
        ++level;
    }
    EXPECT_EQ(editor->AddVarDisplay(page, kLevel, 0, 0, 0, 14, white), nullptr);
    EXPECT_EQ(editor->AddVarDisplay(page, kLevel, 0, 0, 40, -1, white), nullptr);

    CControlJx* depth = editor->AddModDepthDisplay(page, kDepth, 164, 28, 40, 12);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getViewSize(), CRect(164, 29, 204, 41));
    EXPECT_EQ(depth->GetColor(), editor->GetTextColor());
    editor->SetDepthDisplayMode(kDepth, 48);
    EXPECT_EQ(static_cast<CModDepthDisp*>(depth)->GetDisplayMode(), 48);

    auto* plusMinus = static_cast<CPlusMinusDisplay*>(editor->AddPlusMinusDisplay(
        page, kPrecision, CRect(624, 408, 681, 422), CRect(624, 408, 653, 422), CRect(653, 408, 667, 422),
        CRect(667, 408, 681, 422), white, nullptr, nullptr));
    ASSERT_NE(plusMinus, nullptr);
    EXPECT_EQ(plusMinus->GetTextArea(), CRect(624, 409, 653, 422));
    EXPECT_EQ(editor->GetParameterControls(kPrecision)->type, kControlPlusMinusDisplay);

    // The slider's rectangle is its travel widened by its handle (8 x 6): horizontal here.
    qx::gui::CBitmap* handle = editor->LoadBitmap(kHandle);
    CControlJx* slider =
        editor->AddSlider(kWaveMix, 72, 64, 76, 10, 77, 68, 66, 2, page->getBackground(), handle, page);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getViewSize(), CRect(74, 66, 146, 72));
    CControlJx* upright =
        editor->AddSlider(kWaveMix + 1, 10, 10, 10, 76, 12, 15, 2, 66, page->getBackground(), handle, page);
    ASSERT_NE(upright, nullptr);
    EXPECT_EQ(upright->getViewSize(), CRect(9, 13, 9 + 2 + 3 + 3, 15 + 2 + 66));
}

TEST_F(EditorBinding, TextColourReachesControlsAndTheSchemeKeepsIt)
{
    CControlJx* display =
        editor->AddVarDisplay(editor->GetMainPage(), kLevel, 450, 40, 40, 14, qx::gui::CColor{0, 0, 0, 255});
    ASSERT_NE(display, nullptr);
    editor->SetTextColor(255, 40, 48, 255);
    EXPECT_EQ(display->GetColor(), (qx::gui::CColor{255, 40, 48, 255}));
    EXPECT_EQ(cutoff->GetColor(), (qx::gui::CColor{255, 40, 48, 255}));
    for (int32_t scheme : {0, 1, 2, 7}) {
        editor->SetColorScheme(scheme);
        EXPECT_EQ(editor->GetTextColor(), (qx::gui::CColor{255, 40, 48, 255})) << scheme;
    }
}
