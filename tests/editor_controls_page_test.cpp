// Every control kind placed by the factories on a small test page of the product's skin, driven
// with the mouse (or the kit's dialog and text hooks): each reaches the engine by its own value
// path, and the engine's values come back to each at the next idle. Closing during a pad press
// releases the preview note; the factories refuse sizes that cannot work.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "editor/buttons_pads.h"
#include "editor/knob_slider.h"
#include "editor/label_wave_display.h"
#include "editor/step_grid.h"
#include "editor/value_displays.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/text_edit.h"
#include "platform/os/file_dialog.h"
#include "platform/os/files.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"
#include "tests/support/test_support.h"

using editortest::AttachedEditor;
using editortest::EngineUnderHost;
using qx::gui::CPoint;
using qx::gui::CRect;
using qx::test::FakeHost;

namespace {

// The product's entries and skin pictures the page uses.
enum Entry : int32_t {
    kPageCutoff = 72,
    kPageResonance = 74,
    kPageWaveMix = 44,
    kLayerLevel = 498,
    kPagePrecision = 510,
    kPageDepth = 890,
    kRouting = 456,
    kGeneratorOn = 455,
    kGateSteps = 960,
    kPad = 952,
    kShowPanel = 942,
    kBackPage = 728,
    kLoadTuning = 949,
    kTuningFile = 948,
    kRatio = 639,
    kWaveDisplay = 767,
    kVersionText = 945,
};
constexpr int32_t kPageKnobStrip = 130;
constexpr int32_t kPageHandle = 199;
constexpr int32_t kRoutingPicture = 181;  // 28 x 130: one column of five cells
constexpr int32_t kSwitchPicture = 232;   // 23 x 30: off above, on below
constexpr int32_t kGatePicture = 262;     // 9 x 26
constexpr int32_t kPadPicture = 215;      // 16 x 32
constexpr int32_t kWavePicture = 289;     // 73 x 52
// Engine command 63: show the layer panel.
constexpr int32_t kShowPanelCommand = 63;

// Opens the editor on a page that Build fills when the editor asks for it, and keeps a pointer to
// each control for the tests. The menu tests derive from this class and add their controls to the
// same page.
class EditorControlsPage : public editortest::EditorSuite {
protected:
    void SetUp() override
    {
        EditorSuite::SetUp();
        // Read before the editor opens, because Build hands the wave display the address of this
        // member rather than the table pointer itself.
        waveTable = engine->GetWaveDisplayTable(0);
        // Must be set before OpenBuilt, which has the page built through it. The lambda captures
        // this, so the control pointers are filled by the time OpenBuilt returns.
        editor->buildPage = [this](editortest::TestEditor& e) { Build(e); };
        ASSERT_TRUE(editor->OpenBuilt());
        // One idle settles what opening started. Its updates and host calls are then thrown away,
        // so a test counts just what its own actions cause.
        editor->idle();
        editor->TakeUpdates();
        host.ClearCalls();
    }
    void Build(editortest::TestEditor& e)
    {
        CModulFrameJx* page = e.GetMainPage();
        qx::gui::CBitmap* bg = page->getBackground();
        const qx::gui::CColor red{255, 40, 48, 255};
        knob = new CMIKnob(CRect(20, 20, 59, 59), &e, kPageCutoff, bg, e.LoadBitmap(kPageKnobStrip), 65, 270.0f, -15.0f, true);
        e.AddControl(knob, kPageCutoff, page);
        labelled = new CMIKnob(CRect(20, 100, 59, 139), &e, kPageResonance, bg, e.LoadBitmap(kPageKnobStrip), 65, 270.0f,
                               -15.0f, true);
        // Bound instead of added: this knob is registered as kControlListenerBound, and the
        // parameter's listener, which the next statement asks for, makes the label that shows its
        // value as text.
        e.BindControl(labelled, kPageResonance, page);
        valueLabel = e.GetParameterListener(kPageResonance)->CreateValueLabel(page, 40, 150, 36, 10, red, nullptr,
                                                                           CControlJx::kAlignCentre);
        slider = e.AddSlider(kPageWaveMix, 100, 20, 76, 10, 105, 24, 66, 2, bg, e.LoadBitmap(kPageHandle), page);
        varDisplay = e.AddVarDisplay(page, kLayerLevel, 200, 20, 40, 14, red);
        // The first rect spans the whole control; the other three split it without gaps: the
        // number 260..289, then two buttons, 289..303 and 303..317. The click at x 310 in the
        // value-path test lands in the last one, the plus.
        plusMinus = e.AddPlusMinusDisplay(page, kPagePrecision, CRect(260, 20, 317, 34), CRect(260, 20, 289, 34),
                                          CRect(289, 20, 303, 34), CRect(303, 20, 317, 34), red, nullptr, nullptr);
        depth = e.AddModDepthDisplay(page, kPageDepth, 340, 20, 40, 12);
        radio = e.AddRadioButtons(page, kRouting, 400, 20, 1, 5, e.LoadBitmap(kRoutingPicture), true);
        onOff = e.AddOnOffButton(page, kGeneratorOn, 440, 20, e.LoadBitmap(kSwitchPicture), false);
        bar = e.AddOnOffBar(page, kGateSteps, 16, 480, 20, e.LoadBitmap(kGatePicture), e.LoadBitmap(kGatePicture),
                            false);
        pad = new CTriggerPad(CRect(640, 20, 656, 36), &e, kPad, e.LoadBitmap(kPadPicture));
        e.PlaceControl(pad, kPad, page);
        touch = e.AddTouchArea(page, kShowPanel, kShowPanelCommand, 0, 0, 680, 20, 30, 16, false, nullptr, 0);
        flip = e.AddPageFlipArea(page, kBackPage, 720, 20, 40, 20);
        // The button is registered for kLoadTuning, but the chosen path ends up as the text of
        // kTuningFile; that is the entry the test reads back.
        fileButton = e.AddFileDialogButton(page, kLoadTuning, "Load Microtuning Definition", "TUN format",
                                           e.GetTuningExtensions(), "NoteFreqTables", 0, 780, 20, 30, 12);
        label = e.AddSingleColorLabel(page, kRatio, 20, 200, 36, 10, red);
        wave = e.AddWaveDisplay(page, kWaveDisplay, 100, 200, e.LoadBitmap(kWavePicture), &waveTable, 1024,
                                qx::gui::CColor{240, 0, 25, 255});
        text = e.AddTextEdit(page, kVersionText, 200, 200, 120, 14, qx::gui::CColor{127, 127, 127, 255}, 0,
                             CControlJx::kAlignCentre, false, false);
    }
    qx::gui::CFrame* Frame() { return editor->GetFrame(); }
    // Halves are cut to whole pixels: the knob at 20 is 39 wide, so its centre x is 20 + 19 = 39.
    static CPoint Centre(const qx::gui::CView* view)
    {
        const CRect& r = view->getViewSize();
        return CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
    }
    void Click(CPoint p, uint32_t buttons = qx::gui::kLButton)
    {
        Frame()->mouseDown(p, buttons);
        Frame()->mouseUp(p, 0);
        clock.advance(1000);  // no double click with the next press
    }
    // Moves in four parts and multiplies before dividing, so rounding does not add up and the last
    // move is exactly (dx, dy). A dy of -6 gives -1, -3, -4, -6.
    void Drag(CPoint from, int dx, int dy)
    {
        Frame()->mouseDown(from, qx::gui::kLButton);
        for (int k = 1; k <= 4; ++k)
            Frame()->mouseMoved(CPoint(from.x + dx * k / 4, from.y + dy * k / 4), qx::gui::kLButton);
        Frame()->mouseUp(CPoint(from.x + dx, from.y + dy), 0);
        clock.advance(1000);
    }
    std::string DisplayText(int32_t entry)
    {
        std::string t;
        engine->GetParameterDisplayText(entry, t);
        return t;
    }

    // Members are built in this order and destroyed in reverse: the editor gets the engine's
    // pointer, so it comes after the engine, and it is gone before the host and the clock. The
    // engine is a reference to what SharedEngine returns and is not owned here, so a test should
    // set the values it depends on.
    qx::gui::test::FakeGuiClock clock;
    FakeHost host;
    EngineUnderHost& engine = SharedEngine();
    AttachedEditor editor{engine.get()};
    const float* waveTable = nullptr;
    CMIKnob* knob = nullptr;
    CMIKnob* labelled = nullptr;
    CControlJx* valueLabel = nullptr;
    CControlJx* slider = nullptr;
    CControlJx* varDisplay = nullptr;
    CControlJx* plusMinus = nullptr;
    CControlJx* depth = nullptr;
    CControlJx* radio = nullptr;
    CControlJx* onOff = nullptr;
    CControlJx* bar = nullptr;
    CTriggerPad* pad = nullptr;
    CControlJx* touch = nullptr;
    CControlJx* flip = nullptr;
    CControlJx* fileButton = nullptr;
    CControlJx* label = nullptr;
    CControlJx* wave = nullptr;
    qx::gui::CControl* text = nullptr;
};

} // namespace

TEST_F(EditorControlsPage, EveryKindIsPlacedAndRegisteredForItsParameter)
{
    // The explicit list type turns the mixed control pointers into one base type. The null check
    // is an ASSERT, so a factory that returned nothing stops the test before later lines use the
    // pointer.
    for (qx::gui::CView* view : std::initializer_list<qx::gui::CView*>{
             knob, labelled, valueLabel, slider, varDisplay, plusMinus, depth, radio, onOff, bar, pad, touch, flip,
             fileButton, label, wave, text}) {
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(editor->GetMainPage()->isChild(view));
    }
    struct Case {
        int32_t entry;
        int32_t type;
    };
    const Case cases[] = {{kPageCutoff, kControlKnob},           {kPageResonance, kControlListenerBound},
                          {kLayerLevel, kControlVarDisplay}, {kPagePrecision, kControlPlusMinusDisplay},
                          {kPageDepth, kControlModDepthDisplay}, {kRouting, kControlRadioButtons},
                          {kGeneratorOn, kControlOnOffButton}, {kBackPage, kControlPageFlip},
                          {kVersionText, kControlTextEdit},  {kGateSteps, kControlPlain}};
    for (const Case& c : cases)
        EXPECT_EQ(editor->GetParameterControls(c.entry)->type, c.type) << c.entry;
    // Sizes follow from the pictures. The 28 x 130 grid shows five cells of 13, so it is 65 high;
    // the 23 x 30 switch shows one half, so 15 high; sixteen gate cells of 9 make 144 across, and
    // half of 26 makes 13 high.
    EXPECT_EQ(radio->getViewSize(), CRect(400, 20, 428, 85));
    EXPECT_EQ(onOff->getViewSize(), CRect(440, 20, 463, 35));
    EXPECT_EQ(bar->getViewSize(), CRect(480, 20, 624, 33));
    // Asked for y 200, the field lands at 201 and keeps its 14 pixels of height.
    EXPECT_EQ(text->getViewSize(), CRect(200, 201, 320, 215));
    // CreateValueLabel takes the centre, not a corner: 40 less and plus 18, 150 less and plus 5.
    EXPECT_EQ(valueLabel->getViewSize(), CRect(22, 145, 58, 155));
    EXPECT_EQ(flip->GetControlType(), kControlPageFlip);
}

TEST_F(EditorControlsPage, EveryKindReachesTheEngineByItsValuePath)
{
    const std::string tuning = qx::test::MakeTempDir("editor_page") + "/page.tun";
    const std::string tuningText = "note 69=6950\n";
    ASSERT_TRUE(qx::os::WriteFileAtomically(tuning, tuningText.data(), tuningText.size()));
    // The steps run in this order, with an idle and remember between before and act. They capture
    // by reference, so check reads the start values taken for its own case, not those from when
    // the table was built.
    struct Case {
        const char* what;
        std::function<void()> before;  // puts the engine where the action shows
        std::function<void()> act;
        std::function<void()> check;
    };
    float start = 0.0f;
    int32_t startInt = 0;
    std::string startText;
    // Called after the idle and before act; taking these values later would compare the engine
    // with itself.
    const auto remember = [&](int32_t entry) {
        start = engine->GetParameterNormalized(entry);
        startInt = engine->GetParameterIntValue(entry);
        startText = DisplayText(entry);
    };
    // A linear knob covers its range in about 240 pixels: 24 pixels up from 0.5 gives 0.6. The
    // labelled knob starts wherever the engine stands, so its expected value is capped at 1.
    const Case cases[] = {
        {"knob, linear drag",
         [&] { editor->setKnobMode(SynthEditor_c::kKnobModeLinear); engine->setParameterAutomated(kPageCutoff, 0.5f); },
         [&] { Drag(Centre(knob), 0, -24); },
         [&] { EXPECT_NEAR(engine->GetParameterNormalized(kPageCutoff), start + 0.1f, 0.01f); }},
        {"knob, circular drag",
         [&] { editor->setKnobMode(SynthEditor_c::kKnobModeCircular); engine->setParameterAutomated(kPageCutoff, 0.5f); },
         [&] { Drag(CPoint(Centre(knob).x, knob->getViewSize().top), 10, 4); },  // clockwise from the top
         [&] {
             // In circular mode the value follows the angle, so no fixed amount is expected: the
             // engine must have risen by more than 0.05 and agree with the value the knob read
             // from the mouse.
             EXPECT_GT(engine->GetParameterNormalized(kPageCutoff), start + 0.05f);
             EXPECT_NEAR(engine->GetParameterNormalized(kPageCutoff), knob->GetMouseValue(), 0.01f);
         }},
        {"labelled knob", [&] { editor->setKnobMode(SynthEditor_c::kKnobModeLinear); },
         [&] { Drag(Centre(labelled), 0, -24); },
         [&] { EXPECT_NEAR(engine->GetParameterNormalized(kPageResonance), std::min(start + 0.1f, 1.0f), 0.01f); }},
        {"slider", [&] { engine->setParameterAutomated(kPageWaveMix, 0.2f); },
         [&] { Drag(CPoint(slider->getViewSize().left + 4 + 13, Centre(slider).y), 20, 0); },
         [&] { EXPECT_GT(engine->GetParameterNormalized(kPageWaveMix), start + 0.05f); }},
        {"number display", [&] { engine->setParameterAutomated(kLayerLevel, 0.3f); },
         [&] { Drag(Centre(varDisplay), 0, -20); },
         [&] { EXPECT_GT(engine->GetParameterNormalized(kLayerLevel), start); }},
        {"plus/minus display, plus",
         [&] {
             // Starts at the minimum, so one step up has room. An integer set this way is passed
             // on with RefreshEditorParameter; without it the plus could step from an old value.
             engine->SetParameterIntValue(kPagePrecision, engine->GetParameterMin(kPagePrecision));
             engine->RefreshEditorParameter(kPagePrecision, false);
         },
         [&] { Click(CPoint(310, 27)); },
         [&] { EXPECT_EQ(engine->GetParameterIntValue(kPagePrecision), startInt + 1); }},
        {"depth display", [&] { engine->setParameterAutomated(kPageDepth, 0.5f); },
         [&] { Drag(Centre(depth), 0, -6); },
         [&] { EXPECT_NE(engine->GetParameterNormalized(kPageDepth), start); }},
        {"radio grid, fourth cell", nullptr, [&] { Click(CPoint(410, 20 + 3 * 13 + 6)); },
         [&] { EXPECT_EQ(engine->GetParameterIntValue(kRouting), engine->GetParameterMin(kRouting) + 3); }},
        {"on/off button", nullptr, [&] { Click(Centre(onOff)); },
         [&] { EXPECT_EQ(engine->GetParameterIntValue(kGeneratorOn), 1 - startInt); }},
        {"on/off bar, fourth cell", nullptr, [&] { Click(CPoint(480 + 3 * 9 + 4, 26)); },
         [&] {
             // The text has one 0 or 1 for each of the sixteen cells. The click at x 480 + 27 + 4
             // = 511 falls in the cell with index 3, and that character alone may change. The size
             // check keeps expected[3] in range.
             ASSERT_EQ(startText.size(), 16u);
             std::string expected = startText;
             expected[3] = expected[3] == '0' ? '1' : '0';
             EXPECT_EQ(DisplayText(kGateSteps), expected);
         }},
        {"file-dialog button",
         [&] {
             qx::os::SetHeadlessDialogsForTesting(true);  // Windows: the scripted answer, no window
             // Emptied first, so the single request counted in check is the one this click made.
             qx::os::TakeDialogRequests();
             qx::os::ScriptDialogAnswers({tuning});
         },
         [&] { Click(Centre(fileButton)); },
         [&] {
             // Both paths are brought to forward slashes, since the stored one may come back with
             // the platform's separator.
             std::string stored = engine->GetParameterText(kTuningFile), chosen = tuning;
             std::replace(stored.begin(), stored.end(), '\\', '/');
             std::replace(chosen.begin(), chosen.end(), '\\', '/');
             EXPECT_EQ(stored, chosen);
             const auto requests = qx::os::TakeDialogRequests();
             ASSERT_EQ(requests.size(), 1u);
             EXPECT_EQ(requests[0].title, "Load Microtuning Definition");
             EXPECT_EQ(requests[0].filterText, "TUN format");
             EXPECT_EQ(requests[0].extensions, std::vector<std::string>{"*.tun"});
         }},
        {"touch area", nullptr,
         [&] {
             Click(Centre(touch));
             editor->idle();  // the area's first redraw posts its command
             editor->idle();  // the engine's idle queue runs it
         },
         [&] { EXPECT_EQ(editor->layouts, std::vector<bool>{true}); }},
        {"page-flip area", nullptr,
         [&] {
             // Takes the same two idles as the touch area. It leaves the back page showing, so a
             // case that clicks on the main page has to stand above it.
             Click(Centre(flip));
             editor->idle();
             editor->idle();
         },
         [&] { EXPECT_TRUE(editor->IsBackPageShown()); }},
        {"text field", nullptr,
         [&] {
             // No typing is simulated: the text is set and valueChanged called by hand, which
             // takes the editor's path from there on.
             static_cast<qx::gui::CTextEdit*>(text)->setText("Typed");
             editor->valueChanged(text);
         },
         [&] { EXPECT_EQ(engine->GetParameterText(kVersionText), "Typed"); }},
    };
    // Runs parallel to cases, entry i for case i, fourteen in both. A new case needs its entry at
    // the same place, or remember records the wrong parameter; the loop is bounded by cases alone.
    const int32_t entries[] = {kPageCutoff, kPageCutoff, kPageResonance, kPageWaveMix, kLayerLevel, kPagePrecision, kPageDepth,
                               kRouting, kGeneratorOn, kGateSteps, kLoadTuning, kShowPanel, kBackPage, kVersionText};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // An empty std::function throws when called, so cases that need no preparation are skipped
        // here.
        if (c.before)
            c.before();
        // Brings the value set by before to the control, so that the action starts from it;
        // remember then records that same state.
        editor->idle();
        remember(entries[i]);
        c.act();
        c.check();
    }
}

TEST_F(EditorControlsPage, AWheelStepOverThePageFlipAreaFlipsOnce)
{
    // An even number of flips would end on the main page again, so a distance of -2 taken as two
    // flips would be caught.
    for (float distance : {1.0f, 3.0f, -2.0f}) {
        SCOPED_TRACE(distance);
        const bool before = editor->IsBackPageShown();
        if (before)
            editor->FlipMainAndBackFrames();  // the area lies on the main page
        // Unlike the click, the wheel shows the back page at once, before an idle.
        Frame()->mouseWheel(Centre(flip), distance, 0);
        EXPECT_TRUE(editor->IsBackPageShown());
        editor->idle();
        EXPECT_TRUE(editor->IsBackPageShown());  // nothing else was left to flip it back
    }
}

TEST_F(EditorControlsPage, EngineValuesComeBackToEveryKindAtTheNextIdle)
{
    engine->setParameterAutomated(kPageCutoff, 0.25f);
    engine->setParameterAutomated(kPageResonance, 0.75f);
    // An integer value is announced to the editor by hand; the automated sets above need no such
    // call.
    engine->SetParameterIntValue(kRouting, engine->GetParameterMin(kRouting) + 2);
    engine->RefreshEditorParameter(kRouting, false);
    engine->SetParameterText(kVersionText, std::string(400, 'v'));
    editor->idle();
    EXPECT_FLOAT_EQ(knob->GetDisplayValue(), engine->GetParameterNormalized(kPageCutoff));
    EXPECT_FLOAT_EQ(labelled->GetDisplayValue(), engine->GetParameterNormalized(kPageResonance));
    EXPECT_EQ(valueLabel->GetDisplayText(), DisplayText(kPageResonance));
    // Cells count from 0 while the parameter counts from its minimum, so minimum + 2 is cell 2.
    EXPECT_EQ(static_cast<CRadioButtonJx*>(radio)->SelectedCell(), 2);
    EXPECT_EQ(label->GetDisplayText(), DisplayText(kRatio));
    EXPECT_EQ(bar->GetDisplayText(), DisplayText(kGateSteps));
    EXPECT_TRUE(static_cast<CWaveDisplay_c*>(wave)->HasSamples());
    // The field keeps 318 of the 400 characters sent, so a long text arrives cut short.
    EXPECT_EQ(static_cast<qx::gui::CTextEdit*>(text)->getText(), std::string(318, 'v'));
}

TEST_F(EditorControlsPage, ClosingDuringAPadPressReleasesThePreviewNote)
{
    engine->SetParameterIntValue(kGeneratorOn, 1);  // a layer without a sounding generator holds no voice
    Frame()->mouseDown(Centre(pad), qx::gui::kLButton);
    // A block has to be rendered for the engine to act on the press. The ASSERT below makes sure a
    // note is held, as the zero at the end would otherwise prove nothing.
    engine.Render(512);
    ASSERT_EQ(engine->GetPolyNoteTable().GetHeldCount(), 1);
    editor->close();  // the host closes the window while the pad is held
    // No mouse release was sent, so the note can have been let go by the close alone; the second
    // block lets the engine act on that.
    engine.Render(512);
    EXPECT_EQ(engine->GetPolyNoteTable().GetHeldCount(), 0);
}

TEST_F(EditorControlsPage, FactoriesRefuseWhatCannotWork)
{
    CModulFrameJx* page = editor->GetMainPage();
    qx::gui::CBitmap* gate = editor->LoadBitmap(kGatePicture);
    // A bitmap over a default image, used as a picture without a usable size. The test made it, so
    // it gives up its reference at the end.
    qx::gui::CBitmap* empty = new qx::gui::CBitmap(qx::gui::RgbaImage());
    // Build's bar takes 16 cells, so 17 is the first count too many; 0 cells, an empty first
    // picture and a missing second one are refused as well.
    EXPECT_EQ(editor->AddOnOffBar(page, kGateSteps, 17, 0, 300, gate, gate, false), nullptr);
    EXPECT_EQ(editor->AddOnOffBar(page, kGateSteps, 0, 0, 300, gate, gate, false), nullptr);
    EXPECT_EQ(editor->AddOnOffBar(page, kGateSteps, 8, 0, 300, empty, gate, false), nullptr);
    EXPECT_EQ(editor->AddOnOffBar(page, kGateSteps, 8, 0, 300, gate, nullptr, false), nullptr);
    // A radio grid needs two cells at least.
    qx::gui::CBitmap* routing = editor->LoadBitmap(kRoutingPicture);
    // Columns times rows counts: 1 x 1 is one cell, while 1 x -1 and 0 x 5 give none.
    EXPECT_EQ(editor->AddRadioButtons(page, kRouting, 0, 300, 1, 1, routing, true), nullptr);
    EXPECT_EQ(editor->AddRadioButtons(page, kRouting, 0, 300, 1, -1, routing, true), nullptr);
    EXPECT_EQ(editor->AddRadioButtons(page, kRouting, 0, 300, 0, 5, routing, true), nullptr);
    EXPECT_EQ(editor->AddRadioButtons(page, kRouting, 0, 300, 1, 5, nullptr, true), nullptr);
    EXPECT_EQ(editor->AddOnOffButton(page, kGeneratorOn, 0, 300, nullptr, false), nullptr);
    EXPECT_EQ(editor->AddWaveDisplay(page, kWaveDisplay, 0, 300, empty, &waveTable, 1024, {}), nullptr);
    EXPECT_EQ(editor->AddSingleColorLabel(page, kRatio, 0, 300, 0, 10, {}), nullptr);
    EXPECT_EQ(editor->AddTextEdit(page, kVersionText, 0, 300, 0, 14, {}, 0, 1, false, false), nullptr);
    // A label draws on its container's background: none, no label.
    auto* bare = qx::gui::test::Add(page, new CModulFrameJx(0, 400, 50, 50, Frame(), nullptr, "Bare"));
    EXPECT_EQ(editor->AddSingleColorLabel(bare, kRatio, 0, 0, 36, 10, {}), nullptr);
    empty->forget();
}

TEST_F(EditorControlsPage, TextFieldsTakeADarkBackBehindLightText)
{
    struct Case {
        qx::gui::CColor text;
        qx::gui::CColor back;
    };
    // The bright red text gets the dark back; the grey 111 text gets the light one.
    const Case cases[] = {{{255, 40, 48, 255}, {20, 20, 40, 255}}, {{111, 111, 111, 255}, {240, 240, 255, 255}}};
    int32_t y = 300;
    for (const Case& c : cases) {
        // The cast gives null both when the factory refuses and when it returns another kind of
        // control, so one check covers both.
        auto* field = dynamic_cast<qx::gui::CTextEdit*>(
            editor->AddTextEdit(editor->GetMainPage(), kVersionText, 0, y, 100, 14, c.text, 0, 1, false, false));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getBackColor(), c.back);
        EXPECT_EQ(field->getFont().size, 12);
        y += 20;
    }
}

namespace {

// Menus on the page: the digital wave list (grouped), the filter model (plain, on its picture), a
// layer's program list and an editor-handled text field; popups are answered by script.
enum MenuEntry : int32_t {
    kDigitalWave = 28,
    kFilterModel = 474,
    kLayerProgram = 721,
};
constexpr int32_t kMenuPicture = 227;
constexpr int32_t kListPicture = 214;

class EditorMenusPage : public EditorControlsPage {
protected:
    void SetUp() override
    {
        // Runs first, because the menus below are added to the page it opens.
        EditorControlsPage::SetUp();
        CModulFrameJx* page = editor->GetMainPage();
        const qx::gui::CColor red{255, 40, 48, 255};
        grouped = editor->AddGroupedMenu(page, red, kDigitalWave, editor->LoadBitmap(kMenuPicture), 20, 300, 65, 12,
                                         CControlJx::kAlignCentre, true, false, true);
        plain = editor->AddMenuWithBitmap(page, red, editor->LoadBitmap(kMenuPicture), kFilterModel, 120, 300, false,
                                          true, CControlJx::kAlignCentre);
        files = editor->AddFileListMenuWithBitmap(page, kLayerProgram, 0, editor->LoadBitmap(kListPicture), 220, 300,
                                                  false, false, "Layer 1");
        // A second field for kVersionText. The flag that is true here and false in Build sends its
        // text to the editor rather than the engine.
        handled = editor->AddTextEdit(page, kVersionText, 400, 300, 120, 14, red, 0, 1, true, false);
        // Popups from this frame are answered by the script, so a click on a menu returns without
        // a user.
        Frame()->setMenuChooser(&chooser);
        engine->TakeWrites();
    }
    qx::gui::test::ScriptedChooser chooser;
    qx::gui::COptionMenu* grouped = nullptr;
    qx::gui::COptionMenu* plain = nullptr;
    qx::gui::COptionMenu* files = nullptr;
    qx::gui::CControl* handled = nullptr;
};

} // namespace

TEST_F(EditorMenusPage, ChosenEntriesReachTheEngineAsAutomatedValues)
{
    ASSERT_NE(grouped, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(editor->GetParameterControls(kDigitalWave)->type, kControlGroupedMenu);
    EXPECT_EQ(editor->GetParameterControls(kFilterModel)->type, kControlGroupedMenu);
    EXPECT_EQ(plain->getViewSize(), CRect(120, 300, 185, 312));
    struct Case {
        const char* what;
        qx::gui::COptionMenu* menu;
        int32_t entry;
        const char* path;
        int32_t index;  // of the chosen item in the parameter's list
    };
    // The wave list's first group ("Classic") holds its first two waves.
    ASSERT_NE(grouped->getSubMenu(0), nullptr);
    // A path names the row in each level: #0/#1 is the second wave of the first group, index 1 in
    // the whole list. The first group starts the list, so the two positions agree; in a later
    // group they would differ.
    const Case cases[] = {
        {"grouped menu", grouped, kDigitalWave, "#0/#1", 1},
        {"plain menu", plain, kFilterModel, "#2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooser.script = {c.path};
        chooser.shown = 0;
        Click(Centre(c.menu));
        const auto writes = engine->TakeWrites();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].first, c.entry);
        EXPECT_EQ(engine->GetParameterIntValue(c.entry), engine->GetParameterMin(c.entry) + c.index);
        EXPECT_FLOAT_EQ(writes[0].second, engine->GetParameterNormalized(c.entry));
    }
}

// Hosts record touch automation only inside an edit bracket: a choice is a whole edit, as a drag
// is, on the host index the value goes to; a dismissed popup tells the host nothing.
TEST_F(EditorMenusPage, AChoiceReachesTheHostBetweenBeginAndEndEdit)
{
    struct Case {
        const char* what;
        qx::gui::COptionMenu* menu;
        int32_t entry;
        const char* path;
    };
    const Case cases[] = {{"grouped menu", grouped, kDigitalWave, "#0/#1"}, {"plain menu", plain, kFilterModel, "#2"},
                          {"plain menu again", plain, kFilterModel, "#1"}};
    for (int32_t layer : {0, 1}) {
        engine->SelectEditInstrument(layer);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on layer " << layer);
            host.ClearCalls();
            chooser.script = {c.path};
            chooser.shown = 0;
            Click(Centre(c.menu));
            std::vector<qx::test::HostCall> calls;
            // Calls of other kinds are left out; these three are kept in the order they came,
            // which is what the checks below compare.
            for (const qx::test::HostCall& call : host.Calls())
                if (call.opcode == audioMasterAutomate || call.opcode == audioMasterBeginEdit ||
                    call.opcode == audioMasterEndEdit)
                    calls.push_back(call);
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
            EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
            EXPECT_EQ(calls[2].opcode, audioMasterEndEdit);
            // The two layers lie 1280 apart on the host: the filter model, 474, is host index 474
            // on layer 0 and 1754 on layer 1. Begin and end must name the same index as the value,
            // or the bracket would belong to another parameter.
            for (const qx::test::HostCall& call : calls)
                EXPECT_EQ(call.index, c.entry + 1280 * layer);
            EXPECT_FLOAT_EQ(calls[1].opt, engine->GetParameterNormalized(c.entry));
        }
    }
    engine->SelectEditInstrument(0);
    host.ClearCalls();
    chooser.script = {""};
    chooser.shown = 0;
    Click(Centre(plain));
    // The sum is zero only if all three counts are, so a begin without its end would also be
    // caught.
    EXPECT_EQ(host.Count(audioMasterBeginEdit) + host.Count(audioMasterAutomate) + host.Count(audioMasterEndEdit), 0);
}

TEST_F(EditorMenusPage, FileListEntriesGoAsIndexOver207AndALoneEntrySendsNothing)
{
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(editor->GetParameterControls(kLayerProgram)->type, kControlFileListMenu);
    // An empty folder: the placeholder alone, which sends nothing when chosen.
    ASSERT_EQ(files->getNbEntries(), 1);
    EXPECT_EQ(files->getEntry(0), "Layer 1");
    chooser.script = {"#0"};
    Click(Centre(files));
    EXPECT_TRUE(engine->TakeWrites().empty());
    // A full list: index x the single-precision 1/207.
    struct Case {
        int index;
        float sent;
    };
    // 207 is the last index of a list of 208 and sends exactly 1; index 0 sends 0. The comparison
    // below is exact, so the order of operations matters: one over 207 in single precision, then
    // times the index.
    for (const Case& c : {Case{14, 0.0676328465f}, Case{207, 1.0f}, Case{0, 0.0f}}) {
        SCOPED_TRACE(c.index);
        files->removeAllEntry();  // the engine's answer refills the list from its empty folder
        for (int k = 0; k < 208; ++k)
            files->addEntry(("Program " + std::to_string(k)).c_str());
        files->setCurrent(c.index);
        editor->valueChanged(files);
        const auto writes = engine->TakeWrites();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].first, kLayerProgram);
        EXPECT_EQ(writes[0].second, c.sent);
    }
}

TEST_F(EditorMenusPage, EditorHandledTextGoesToTheEditorNotTheEngine)
{
    ASSERT_NE(handled, nullptr);
    const std::string before = engine->GetParameterText(kVersionText);
    static_cast<qx::gui::CTextEdit*>(handled)->setText("Mine");
    editor->valueChanged(handled);
    EXPECT_EQ(editor->enteredTexts, std::vector<std::string>{std::to_string(kVersionText) + " Mine"});
    EXPECT_EQ(engine->GetParameterText(kVersionText), before);
}

TEST_F(EditorControlsPage, StepGridEditsReachTheArpeggiatorsStepText)
{
    // The arpeggiator's 4 x 8 grid of 77 x 13 cells, its step data written whole as text.
    constexpr int32_t kStepData = 754;
    constexpr int32_t kStepMarker = 200;
    // The rect fits the cells exactly: 4 x 77 = 308 across and 8 x 13 = 104 down.
    auto* grid = new CStepSeqJx(CRect(10, 300, 318, 404), editor.get(), kStepData, editor->GetMainPage()->getBackground(),
                                editor->LoadBitmap(kStepMarker), qx::gui::CColor{255, 40, 48, 255}, 4, 8, 17, 2, false,
                                true, true, false);
    ASSERT_TRUE(editor->PlaceControl(grid, kStepData, editor->GetMainPage()));
    const std::string before = engine->GetParameterText(kStepData);
    ASSERT_EQ(before.size(), 258u);
    EXPECT_EQ(grid->GetHeldText(), before);
    // A drag up from the first step's cell centre raises its velocity.
    const CPoint cell(10 + 38, 300 + 6);
    // From y 300 to y 286: the 14 pixels up leave the grid, whose top is 300, while the button is
    // held.
    Frame()->mouseDown(CPoint(cell.x, cell.y - 6), qx::gui::kLButton);
    Frame()->mouseMoved(CPoint(cell.x, cell.y - 20), qx::gui::kLButton);
    Frame()->mouseUp(CPoint(cell.x, cell.y - 20), 0);
    const std::string after = engine->GetParameterText(kStepData);
    // Checked before the text is indexed. An edit rewrites the data whole, so its length must stay
    // the same.
    ASSERT_EQ(after.size(), 258u);
    EXPECT_NE(after[3], before[3]);  // step 0's velocity byte
    // Everything behind that byte must come back unchanged, as the other steps' data is sent along
    // with it.
    EXPECT_EQ(after.substr(4), before.substr(4));
}
