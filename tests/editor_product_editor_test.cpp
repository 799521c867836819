// The product's editor on the real engine, through the kit's headless backend: the window's size
// before and after opening, the frames its switch groups show, the layer panel and the page flip
// with the host's size-window calls, the colour schemes, the mirrored reverb entries, the matrix
// depth units, a loaded program's name in the layer panel, and opening and closing many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

#include "editor/label_wave_display.h"
#include "editor/parameter_menus.h"
#include "editor/quendrix_editor.h"
#include "engine/quendrix.h"
#include "plugin/controller_assignments.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"
#include "platform/gui/text_edit.h"
#include "platform/os/files.h"
#include "resources/skin_table.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"
#include "tests/support/test_support.h"

namespace {

using editortest::EngineUnderHost;
using qx::test::FakeHost;

// The product's editor that also records the tags its refresh shows.
class RecordingProductEditor : public QuendrixEditor_c {
public:
    using QuendrixEditor_c::QuendrixEditor_c;
    void UpdateParameterControls(int32_t tag, bool withSwitchGroups) override
    {
        updates.push_back(tag);
        QuendrixEditor_c::UpdateParameterControls(tag, withSwitchGroups);
    }
    bool PostControlCommand(qx::gui::CControl* control, char code, int32_t a, int32_t b) override
    {
        commands.push_back({code, a, b});
        return QuendrixEditor_c::PostControlCommand(control, code, a, b);
    }
    std::vector<int32_t> updates;
    std::vector<std::tuple<int, int, int>> commands;
};

std::pair<int, int> Size(AEffEditor& editor)
{
    ERect* rect = nullptr;
    if (!editor.getRect(&rect) || !rect)
        return {0, 0};
    return {rect->right - rect->left, rect->bottom - rect->top};
}

class ProductEditor : public editortest::EditorSuite {
protected:
    void SetUp() override
    {
        EditorSuite::SetUp();
        previous = engine->GetSynthEditor();
        engine->SetSynthEditor(editor.get());
        host.ClearCalls();
    }
    void TearDown() override
    {
        editor->close();
        engine->SetSynthEditor(previous);
    }
    bool Shows(int parent, int child)
    {
        qx::gui::CViewContainer* p = editor->ContainerOf(parent);
        CModulFrameJx* c = editor->GetSubFrame(child);
        return p && c && p->isChild(c);
    }
    void Set(int32_t entry, int32_t value)
    {
        // The value as the engine's own reactions write it, then the engine's notice.
        engine->SetParameterIntValue(entry, value);
        engine->NotifyEditorParameter(entry, false);
        editor->idle();
    }
    std::vector<std::pair<int, int>> SizeCalls()
    {
        std::vector<std::pair<int, int>> out;
        for (const qx::test::HostCall& call : host.Calls())
            if (call.opcode == audioMasterSizeWindow)
                out.emplace_back(call.index, static_cast<int>(call.value));
        host.ClearCalls();
        return out;
    }

    qx::gui::test::FakeGuiClock clock;
    FakeHost host;
    EngineUnderHost& engine = SharedEngine();
    std::unique_ptr<RecordingProductEditor> editor =
        std::make_unique<RecordingProductEditor>(engine.get(), editortest::TestWaveTables());
    EditorServices* previous = nullptr;
};

TEST(ProductEditorOfTheEngine, EngineHandsItsEditorToTheHostAtTheSizeItOpensAt)
{
    FakeHost host;
    EngineUnderHost engine;
    auto* editor = dynamic_cast<QuendrixEditor_c*>(engine->GetSynthEditor());
    ASSERT_NE(editor, nullptr);
    AEffect* effect = engine->getAeffect();
    EXPECT_TRUE(effect->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 911);
    EXPECT_EQ(rect->bottom - rect->top, 567);
    EXPECT_EQ(editor->GetLoadedSkinCount(), 117);
    EXPECT_EQ(editor->GetKnobModeParameter(), 944);
    EXPECT_EQ(editor->GetTextColor(), QuendrixEditor_c::kRedText);
    // Opened by the host, it builds every frame and shows the compact strip.
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(editor->IsBuilt());
    ASSERT_EQ(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 1);
    EXPECT_EQ(rect->bottom - rect->top, 567);
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor->IsBuilt());
}

TEST_F(ProductEditor, OpensCompactWithEveryFrameAndGroup)
{
    EXPECT_EQ(Size(*editor), std::make_pair(911, 567));
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(Size(*editor), std::make_pair(911, 567));
    EXPECT_FALSE(editor->IsLayerPanelShown());
    EXPECT_EQ(editor->GetSwitchGroupCount(), 54);
    for (int f = 1; f <= 176; ++f)
        EXPECT_NE(editor->GetSubFrame(f), nullptr) << f;
    EXPECT_TRUE(Shows(176, 2));
    EXPECT_FALSE(Shows(176, 1));
    EXPECT_EQ(editor->GetRefusedRowCount(), 0);
    // The host heard of no size change: the window opened at the size it asked, then the panel
    // went before the host showed the window.
    editor->idle();
    EXPECT_EQ(editor->GetMainPage()->getBackground(), editor->LoadBitmap(128));
}

TEST_F(ProductEditor, SwitchGroupsFollowTheirSelectors)
{
    ASSERT_TRUE(editor->open(nullptr));
    editor->idle();
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> values;
        std::vector<std::pair<int, int>> shown;  // parent, child
        std::vector<std::pair<int, int>> notShown;
    };
    const Case cases[] = {
        {"audio input", {{914, 0}, {454, 3}}, {{176, 3}, {3, 29}, {3, 9}, {3, 34}}, {{3, 5}, {3, 13}, {3, 30}}},
        {"noise below", {{459, 2}}, {{3, 26}, {3, 10}, {3, 35}}, {{3, 31}}},
        {"modulation envelope", {{916, 4}, {485, 1}}, {{176, 50}, {50, 58}}, {{176, 53}, {50, 82}}},
        {"ADSFR sync", {{916, 1}, {482, 0}, {607, 1}}, {{47, 79}, {79, 103}, {79, 111}}, {{79, 87}, {79, 95}}},
        {"reverb in slot 3", {{918, 2}, {491, 6}}, {{176, 126}, {126, 154}}, {{176, 124}, {126, 130}}},
        {"second pair", {{914, 1}}, {{176, 4}}, {{176, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto [entry, value] : c.values)
            Set(entry, value);
        for (auto [parent, child] : c.shown)
            EXPECT_TRUE(Shows(parent, child)) << parent << " " << child;
        for (auto [parent, child] : c.notShown)
            EXPECT_FALSE(Shows(parent, child)) << parent << " " << child;
    }
    Set(454, 0);
    Set(459, 0);
    Set(914, 0);
}

TEST_F(ProductEditor, LayerPanelResizesTheWindowAndTellsTheHost)
{
    ASSERT_TRUE(editor->open(nullptr));
    SizeCalls();
    editor->SetExpanded(true);
    EXPECT_TRUE(editor->IsLayerPanelShown());
    EXPECT_EQ(Size(*editor), std::make_pair(911, 662));
    EXPECT_EQ(editor->GetFrame()->getViewSize().height(), 662);
    EXPECT_TRUE(Shows(176, 1));
    EXPECT_FALSE(Shows(176, 2));
    EXPECT_EQ(SizeCalls(), (std::vector<std::pair<int, int>>{{911, 662}}));
    // Asked again: nothing changes, the host hears nothing.
    editor->SetExpanded(true);
    EXPECT_TRUE(SizeCalls().empty());
    editor->SetExpanded(false);
    EXPECT_EQ(Size(*editor), std::make_pair(911, 567));
    EXPECT_TRUE(Shows(176, 2));
    EXPECT_EQ(SizeCalls(), (std::vector<std::pair<int, int>>{{911, 567}}));
}

// A host may reopen its window at a size it kept (a session's, with the panel open) rather than the
// one the editor told before it opened: every open tells the host the size the editor opened at,
// once.
TEST_F(ProductEditor, EveryOpenTellsTheHostTheSizeItOpensAt)
{
    using Sizes = std::vector<std::pair<int, int>>;
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(SizeCalls(), (Sizes{{911, 567}}));
    editor->close();
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(SizeCalls(), (Sizes{{911, 567}})) << "reopened at the size it had";
    editor->SetExpanded(true);
    editor->close();
    SizeCalls();
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(SizeCalls(), (Sizes{{911, Size(*editor).second}}));
    editor->SetExpanded(false);
}

// A host may size its window from effEditGetRect before the open and never resize it: the answer
// is the size the open shows and tells, whatever page and panel the window showed when it closed.
TEST_F(ProductEditor, AnswersBeforeEachOpenTheSizeTheOpenShows)
{
    using Sizes = std::vector<std::pair<int, int>>;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"before the first open", nullptr},
        {"closed with the layer panel shown", [&] { editor->SetExpanded(true); }},
        {"closed on the back page, the layer panel shown before it",
         [&] {
             editor->SetExpanded(true);
             editor->FlipMainAndBackFrames();
         }},
        {"closed on the back page", [&] { editor->FlipMainAndBackFrames(); }},
        {"closed on the main page without the layer panel", [] {}},
    };
    for (const auto& [what, leave] : cases) {
        SCOPED_TRACE(what);
        if (leave) {
            ASSERT_TRUE(editor->open(nullptr));
            leave();
            editor->close();
        }
        const std::pair<int, int> answered = Size(*editor);
        SizeCalls();
        ASSERT_TRUE(editor->open(nullptr));
        EXPECT_EQ(Size(*editor), answered);
        EXPECT_EQ(SizeCalls(), Sizes{answered});
        editor->close();
    }
}

// A host that heard the size while it listened is not told it again: with no host window to look
// at, idles tell it nothing after an open or a resize.
TEST_F(ProductEditor, TheOpenAndEachResizeTellTheHostOnceAndIdlesNothingMore)
{
    using Sizes = std::vector<std::pair<int, int>>;
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        ASSERT_TRUE(editor->open(nullptr));
        EXPECT_EQ(SizeCalls(), (Sizes{{911, 567}}));
        for (int k = 0; k < 8; ++k) {
            clock.advance(1000);
            editor->idle();
        }
        EXPECT_TRUE(SizeCalls().empty());
        editor->SetExpanded(true);
        EXPECT_EQ(SizeCalls(), (Sizes{{911, 662}}));
        for (int k = 0; k < 8; ++k) {
            clock.advance(1000);
            editor->idle();
        }
        EXPECT_TRUE(SizeCalls().empty());
        editor->SetExpanded(false);
        editor->close();
        SizeCalls();
    }
}

TEST_F(ProductEditor, FlipToTheBackPageAndBackRestoresTheLayerPanel)
{
    ASSERT_TRUE(editor->open(nullptr));
    editor->SetExpanded(true);
    SizeCalls();
    editor->FlipMainAndBackFrames();
    EXPECT_TRUE(editor->IsBackPageShown());
    EXPECT_EQ(Size(*editor), std::make_pair(911, 567));
    EXPECT_EQ(SizeCalls(), (std::vector<std::pair<int, int>>{{911, 567}}));
    editor->FlipMainAndBackFrames();
    EXPECT_FALSE(editor->IsBackPageShown());
    EXPECT_TRUE(editor->IsLayerPanelShown());
    EXPECT_TRUE(Shows(176, 1));
    EXPECT_EQ(Size(*editor), std::make_pair(911, 662));
    EXPECT_EQ(SizeCalls(), (std::vector<std::pair<int, int>>{{911, 662}}));
    // Without the panel the flips keep the compact size and ask the host nothing.
    editor->SetExpanded(false);
    SizeCalls();
    editor->FlipMainAndBackFrames();
    editor->FlipMainAndBackFrames();
    EXPECT_EQ(Size(*editor), std::make_pair(911, 567));
    EXPECT_TRUE(Shows(176, 2));
    EXPECT_TRUE(SizeCalls().empty());
}

TEST_F(ProductEditor, ColourSchemesSetTheTextColour)
{
    ASSERT_TRUE(editor->open(nullptr));
    const std::pair<int, qx::gui::CColor> cases[] = {
        {1, QuendrixEditor_c::kLightRedText}, {3, QuendrixEditor_c::kLightRedText}, {-1, QuendrixEditor_c::kLightRedText},
        {2, QuendrixEditor_c::kWhiteText},    {0, QuendrixEditor_c::kRedText},
    };
    for (auto [scheme, colour] : cases) {
        SCOPED_TRACE(scheme);
        editor->SetColorScheme(scheme);
        EXPECT_EQ(editor->GetTextColor(), colour);
    }
}

TEST_F(ProductEditor, ReverbRoomsAndTheirDialsRefreshTogether)
{
    ASSERT_TRUE(editor->open(nullptr));
    for (int k = 0; k < 4; ++k)
        editor->idle();
    const std::pair<int32_t, std::vector<int32_t>> cases[] = {
        {517, {957, 517}}, {957, {517, 957}}, {520, {520}}, {519, {959, 519}},
    };
    for (const auto& [tag, expected] : cases) {
        SCOPED_TRACE(tag);
        editor->updates.clear();
        editor->ParameterChanged(tag, false);
        editor->idle();
        std::vector<int32_t> seen = editor->updates;
        std::vector<int32_t> want = expected;
        std::sort(seen.begin(), seen.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(seen, want);
    }
}

TEST_F(ProductEditor, MatrixDepthUnitsFollowTheReferencedRows)
{
    ASSERT_TRUE(editor->open(nullptr));
    // Destinations: 1 is "Osc 1 Pitch", 9 "Osc 3 Pitch", 24..27 the depths of rows 1..4.
    struct Case {
        const char* what;
        int32_t destinations[4];
        int32_t row;
        int32_t unit;
    };
    const Case cases[] = {
        {"depth of a pitch row", {25, 9, 0, 0}, 1, QuendrixEditor_c::kDepthSemitones},
        {"pitch itself", {1, 0, 0, 0}, 0, QuendrixEditor_c::kDepthSemitones},
        {"plain destination", {3, 0, 0, 0}, 0, QuendrixEditor_c::kDepthPlain},
        {"rows naming each other", {25, 24, 0, 0}, 0, QuendrixEditor_c::kDepthPlain},
        {"a row naming itself", {0, 0, 0, 27}, 3, QuendrixEditor_c::kDepthPlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int r = 0; r < 4; ++r)
            engine->SetParameterIntValue(QuendrixEditor_c::kFirstMatrixDestination + r, c.destinations[r]);
        EXPECT_EQ(editor->FindDepthRange(c.row), c.unit);
    }
    for (int r = 0; r < 4; ++r)
        engine->SetParameterIntValue(QuendrixEditor_c::kFirstMatrixDestination + r, 0);
}

TEST_F(ProductEditor, MatrixDepthUnitsReadTheFirstFourRowsOnEitherPage)
{
    ASSERT_TRUE(editor->open(nullptr));
    // Rows 1..4 aim at plain destinations, rows 9..12 at a pitch: "Matrix$Depth 1" scales row 1
    // on both pages, so the unit stays plain while the matrix shows rows 9..16.
    const auto writePage = [&](int32_t page, int32_t destination) {
        engine->SetParameterIntValue(QuendrixEditor_c::kMatrixPageEntry, page);
        for (int r = 0; r < 4; ++r)
            engine->SetParameterIntValue(QuendrixEditor_c::kFirstMatrixDestination + r, destination);
    };
    writePage(0, 3);
    writePage(1, 1);
    for (int32_t page : {0, 1}) {
        SCOPED_TRACE(page);
        engine->SetParameterIntValue(QuendrixEditor_c::kMatrixPageEntry, page);
        EXPECT_EQ(editor->MatrixRowDestination(0), 3);
        EXPECT_EQ(editor->MatrixRowDestination(8), 1);
        EXPECT_EQ(editor->FindDepthRange(0), QuendrixEditor_c::kDepthPlain);
    }
    // And the reverse: a pitch in row 1 gives semitones while page 2 shows plain rows.
    writePage(0, 1);
    writePage(1, 3);
    EXPECT_EQ(editor->FindDepthRange(0), QuendrixEditor_c::kDepthSemitones);
    writePage(1, 0);
    writePage(0, 0);
}

TEST_F(ProductEditor, FilterEffectTypeCellsNameTheEffectsTypes)
{
    // The type buttons of the filter effect (picture 257) carry the effect's own list texts.
    const qx::skin::SkinImage* cells = qx::skin::FindSkinImage(257);
    ASSERT_NE(cells, nullptr);
    std::string names = cells->caption;
    const int32_t typeEntry = 430;
    const int32_t before = engine->GetParameterIntValue(typeEntry);
    for (int32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        engine->SetParameterIntValue(typeEntry, v);
        std::string text;
        ASSERT_TRUE(engine->GetParameterDisplayText(typeEntry, text));
        text.erase(text.find_last_not_of(' ') + 1);
        const size_t bar = names.find('|');
        EXPECT_EQ(names.substr(0, bar), text);
        names = bar == std::string::npos ? std::string() : names.substr(bar + 1);
    }
    engine->SetParameterIntValue(typeEntry, before);
}

TEST_F(ProductEditor, ClosingANeverBuiltEditorDoesNothing)
{
    editor->close();
    EXPECT_EQ(editor->GetFrame(), nullptr);
    EXPECT_EQ(Size(*editor), std::make_pair(911, 567));
    editor->ShowLayerPanel(true);  // nothing before the pages are built
    EXPECT_EQ(editor->GetMainPage(), nullptr);
}

TEST_F(ProductEditor, OpensAndClosesAHundredTimes)
{
    // Under ThreadSanitizer 21 rounds still open expanded and not, idle and flip between them.
    const int rounds = qx::test::kThreadSanitizer ? 21 : 100;
    for (int k = 0; k < rounds; ++k) {
        ASSERT_TRUE(editor->open(nullptr)) << k;
        if (k % 10 == 0) {
            editor->SetExpanded(k % 20 == 0);
            editor->idle();
        }
        editor->close();
    }
    EXPECT_EQ(editor->GetFrame(), nullptr);
    ASSERT_TRUE(editor->open(nullptr));
    editor->idle();
    EXPECT_TRUE(Shows(176, 2));
}

TEST_F(ProductEditor, IdlesWhileTheAudioThreadRendersAndAHostThreadAutomates)
{
    ASSERT_TRUE(editor->open(nullptr));
    editor->SetExpanded(true);
    {
        editortest::AudioAndHostThreads threads(engine);
        for (int k = 0; k < 200; ++k) {
            editor->idle();
            if (k % 50 == 25)
                editor->FlipMainAndBackFrames();
        }
    }
    editor->idle();
    EXPECT_TRUE(editor->IsBuilt());
}

// ---- Layer panel, compact strip, main page and back page ----------------------------------

class ProductEditorPages : public ProductEditor {
protected:
    void SetUp() override
    {
        ProductEditor::SetUp();
        ASSERT_TRUE(editor->open(nullptr));
        for (int k = 0; k < 3; ++k)
            editor->idle();
    }
    qx::gui::CFrame* Frame() { return editor->GetFrame(); }
    // A press and release at a point of the window.
    void Click(qx::gui::CPoint p)
    {
        Frame()->mouseDown(p, qx::gui::kLButton);
        Frame()->mouseUp(p, 0);
        clock.advance(1000);
        // The area's command leaves with its next redraw and the engine carries it out at the idle
        // after.
        for (int k = 0; k < 3; ++k)
            editor->idle();
    }
    // The centre of a tag's control in window coordinates.
    qx::gui::CPoint Centre(int32_t tag)
    {
        const ParameterControls_s* c = editor->GetParameterControls(tag);
        qx::gui::CView* view = c && c->primary ? static_cast<qx::gui::CView*>(c->primary) : c ? c->secondary : nullptr;
        if (!view)
            return qx::gui::CPoint(-1, -1);
        const qx::gui::CRect r = view->getVisibleSizeInFrame();
        return qx::gui::CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
    }
};

TEST_F(ProductEditorPages, EveryRowOfTheLayerPagesIsPlaced)
{
    EXPECT_EQ(editor->GetRefusedRowCount(), 0);
    const int32_t tags[] = {941, 747, 748, 752, 753, 914, 915, 916, 917, 918, 739, 742, 735, 738, 725, 726, 727,
                            938, 939, 936, 937, 510, 511, 614, 497, 506, 507, 508, 509, 730, 749, 711, 714, 952,
                            955, 717, 720, 721, 724, 928, 935, 920, 927, 498, 505, 1026, 1029, 994, 1015, 1022,
                            1025, 943, 728, 942, 729, 950, 951, 750, 940, 733, 734, 746, 944, 731, 948, 949, 945};
    for (int32_t tag : tags) {
        const ParameterControls_s* c = editor->GetParameterControls(tag);
        EXPECT_TRUE(c && (c->primary || c->secondary || editor->GetParameterListener(tag)->GetControl())) << tag;
    }
}

TEST_F(ProductEditorPages, LearnSwitchesReachTheControllerAssignments)
{
    ECS2_c& assignments = engine->GetControllerAssignments();
    const ParameterControls_s* learn = editor->GetParameterControls(748);
    ASSERT_TRUE(learn && learn->primary);
    // One frame of the two-frame strip, not the whole picture over the caption below it.
    EXPECT_EQ(learn->primary->getViewSize().height(), 15);
    const int32_t before = assignments.GetValue(0, ECS2_c::kOnOff);
    Click(Centre(748));
    EXPECT_EQ(assignments.GetValue(0, ECS2_c::kOnOff), 1 - before);
    EXPECT_EQ(engine->GetParameterIntValue(748), 1 - before);
    Click(Centre(748));
    EXPECT_EQ(assignments.GetValue(0, ECS2_c::kOnOff), before);
    // The mode menu shows the assignments' mode.
    assignments.SetValue(0, ECS2_c::kMode, ECS2_c::kModeLearn);
    EXPECT_EQ(engine->GetParameterIntValue(747), ECS2_c::kModeLearn);
    assignments.SetValue(0, ECS2_c::kMode, ECS2_c::kModeOff);
}

TEST_F(ProductEditorPages, ProgramStepAreasSendTheirLayerOrTheMulti)
{
    editor->SetExpanded(true);
    editor->idle();
    editor->commands.clear();
    Click(Centre(934));  // next program of layer 3
    Click(Centre(939));  // next multi program
    Click(Centre(928));  // previous program of layer 1
    Click(Centre(941));  // randomise
    const std::vector<std::tuple<int, int, int>> expected = {{15, 2, 0}, {15, -1, 1}, {16, 0, 0}, {50, -1, 0}};
    EXPECT_EQ(editor->commands, expected);
}

TEST_F(ProductEditorPages, StripAndPanelAreasShowAndHideThePanel)
{
    Click(Centre(942));  // "Layers" on the compact strip
    EXPECT_TRUE(editor->IsLayerPanelShown());
    EXPECT_EQ(Size(*editor), std::make_pair(911, 662));
    Click(Centre(943));  // "Hide layers"
    EXPECT_FALSE(editor->IsLayerPanelShown());
    EXPECT_EQ(Size(*editor), std::make_pair(911, 567));
}

TEST_F(ProductEditorPages, SettingsAreaFlipsAndTheWholeReturnAreaComesBack)
{
    for (qx::gui::CPoint back : {qx::gui::CPoint(318, 231), qx::gui::CPoint(578, 295), qx::gui::CPoint(448, 262)}) {
        SCOPED_TRACE(back.x);
        Click(Centre(729));  // "Settings" on the compact strip
        ASSERT_TRUE(editor->IsBackPageShown());
        Click(back);
        EXPECT_FALSE(editor->IsBackPageShown());
        EXPECT_TRUE(Shows(176, 2));
    }
}

TEST_F(ProductEditorPages, VersionTextTakesNoClicks)
{
    const ParameterControls_s* c = editor->GetParameterControls(945);
    ASSERT_TRUE(c && c->secondary);
    EXPECT_FALSE(c->secondary->getMouseEnabled());
}

TEST_F(ProductEditorPages, BackPageShowsTheProductVersion)
{
    editor->FlipMainAndBackFrames();
    editor->idle();
    const ParameterControls_s* c = editor->GetParameterControls(945);
    ASSERT_TRUE(c && c->secondary);
    const auto* field = dynamic_cast<qx::gui::CTextEdit*>(c->secondary);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), QX_VERSION_TEXT);
    // The host's number is the same version's.
    EXPECT_EQ(engine->getVendorVersion(), Synth::ComputeVendorVersion(QX_VERSION_TEXT));
}

TEST_F(ProductEditorPages, EachLfoPanelNamesItsLfo)
{
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        CModulFrameJx* panel = editor->GetSubFrame(118 + k);
        ASSERT_NE(panel, nullptr);
        std::vector<std::string> titles;
        for (int32_t i = 0; i < panel->getNbViews(); ++i)
            if (auto* label = dynamic_cast<CLabelJx*>(panel->getView(i)))
                titles.push_back(label->ShownText());
        EXPECT_NE(std::find(titles.begin(), titles.end(), "LFO " + std::to_string(k + 1)), titles.end());
    }
}

TEST_F(ProductEditorPages, EmptyLayerListsNameTheirLayer)
{
    const ParameterControls_s* c = editor->GetParameterControls(722);
    auto* list = c ? dynamic_cast<CMenuFileList*>(c->secondary) : nullptr;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetPlaceholder(), "Layer 2");
    ASSERT_EQ(list->getNbEntries(), 1);
    EXPECT_EQ(list->getEntry(0), "Layer 2");
}

TEST_F(ProductEditorPages, ArrowKeysStepTheProgramAndOtherKeysGoToTheHost)
{
    const std::pair<unsigned char, bool> cases[] = {{VKEY_LEFT, true}, {VKEY_RIGHT, true}, {VKEY_UP, false},
                                                    {VKEY_SPACE, false}};
    for (auto [virt, handled] : cases) {
        SCOPED_TRACE(static_cast<int>(virt));
        VstKeyCode key{};
        key.virt = virt;
        EXPECT_EQ(editor->onKeyDown(key), handled);
    }
}

TEST_F(ProductEditorPages, TextColourSettingRecoloursTheLabels)
{
    engine->SetParameterIntValue(731, 2);
    editor->SetColorScheme(2);
    editor->idle();
    Edit* master = editor->GetParameterListener(497);
    ASSERT_NE(master->GetLabel(), nullptr);
    EXPECT_EQ(master->GetLabel()->GetColor(), QuendrixEditor_c::kWhiteText);
    editor->SetColorScheme(0);
    EXPECT_EQ(master->GetLabel()->GetColor(), QuendrixEditor_c::kRedText);
    engine->SetParameterIntValue(731, 0);
}

// A suite of its own: the program loaded here stays in its engine's layer lists.
class ProductEditorLayerProgram : public ProductEditorPages {
protected:
    // The field's own pixels: the picture under it and its text.
    static qx::gui::RgbaImage Drawn(qx::gui::CView& field)
    {
        const qx::gui::CRect r = field.getViewSize();
        qx::gui::RgbaImage image(r.width(), r.height());
        qx::gui::CDrawContext context(image);
        context.setOffset(qx::gui::CPoint(-r.left, -r.top));
        field.draw(&context);
        return image;
    }
    // The lowest row where the picture differs from the field's ground; -1 when it does nowhere.
    static int LowestInkRow(const qx::gui::RgbaImage& image, const qx::gui::RgbaImage& ground)
    {
        for (int y = image.height() - 1; y >= 0; --y)
            for (int x = 0; x < image.width(); ++x)
                if (!(image.colourAt(x, y) == ground.colourAt(x, y)))
                    return y;
        return -1;
    }
};

TEST_F(ProductEditorLayerProgram, ProgramFieldShowsTheUnderscoresOfTheFileName)
{
    const std::string bank = qx::test::MakeTempDir("editor_programs") + "/Bank";
    ASSERT_TRUE(qx::os::MakeFolder(bank));
    const FilePath_c preset(bank + "/Pre_set_num_45.fxp");
    ASSERT_TRUE(engine->WriteFxpFile(0, preset));
    ASSERT_TRUE(engine->LoadPresetOfLayerPath(0, preset));
    editor->SetExpanded(true);
    for (int k = 0; k < 3; ++k)
        editor->idle();
    const ParameterControls_s* c = editor->GetParameterControls(721);
    auto* list = c ? dynamic_cast<CMenuFileList*>(c->secondary) : nullptr;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getEntry(list->getCurrent()), "Pre_set_num_45");
    const qx::gui::RgbaImage shown = Drawn(*list);
    const auto showing = [list](const char* text) {
        list->removeAllEntry();
        list->addEntry(text);
        list->setCurrent(0);
        return Drawn(*list);
    };
    const qx::gui::RgbaImage ground = showing("");
    // None of the name's letters reach under the baseline: the underscores are the lowest ink.
    EXPECT_GT(LowestInkRow(shown, ground), LowestInkRow(showing("Pre set num 45"), ground));
}

} // namespace
