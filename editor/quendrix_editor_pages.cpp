// QuendrixEditor_c: building the pages. Every control comes from a row of the page tables
// (editor/pages); the builders walk their placements in order and turn each row into the
// framework's factory call of its kind.
#include <new>
#include <string_view>

#include "editor/buttons_pads.h"
#include "editor/knob_slider.h"
#include "editor/label_wave_display.h"
#include "editor/quendrix_editor.h"
#include "editor/step_grid.h"
#include "framework/file_dialog.h"
#include "platform/gui/bitmap.h"
#include "plugin/synth.h"
#include "resources/skin_table.h"

namespace {

using qx::gui::CPoint;
using qx::gui::CRect;
using qx::pages::PageRow;
using qx::pages::RowKind;

// Knobs turn over 270 degrees from -15; the reverb's room dial over 330 from 0.
constexpr float kKnobRange = 270.0f;
constexpr float kKnobStart = -15.0f;
constexpr float kDialRange = 330.0f;
constexpr float kDialStart = 0.0f;
// A linear drag of the noise knobs crosses the range in 80 pixels.
constexpr float kNoiseKnobSensitivity = 40.0f;
constexpr int32_t kWaveSamples = 1024;
// Tags 767 to 770 select the four wave tables: PlaceRow subtracts this value to get an index of 0
// to 3.
constexpr int32_t kFirstWaveEntry = 767;
constexpr qx::gui::CColor kGreyText{127, 127, 127, 255};
// Empty texts of file lists of a layer ("Layer %d" of members 0..7).
constexpr const char* kLayerTexts[] = {"Layer 1", "Layer 2", "Layer 3", "Layer 4",
                                       "Layer 5", "Layer 6", "Layer 7", "Layer 8"};

// Falls back to one frame when the skin table has no row for the picture, so the picture is then
// used whole instead of being cut into a strip.
int32_t FramesOf(int32_t strip)
{
    const qx::skin::SkinImage* image = qx::skin::FindSkinImage(strip);
    return image ? image->frames : 1;
}

// The page tables store a position and a size, while CRect takes four edges.
CRect ToRect(const qx::pages::Rect16& r)
{
    return CRect(r.x, r.y, r.right(), r.bottom());
}

} // namespace

// ---- BuildAll ------------------------------------------------------------------------------------

void QuendrixEditor_c::BuildAll()
{
    CModulFrameJx* mainPage = GetMainPage();
    // Reset on each build, so GetRefusedRowCount speaks of the latest build and does not add up
    // over reopened windows.
    refusedRows = 0;
    // Registers the main page under its own number among the numbered frames. ContainerOf does not
    // depend on this, as it asks GetMainPage directly.
    StoreSubFrame(qx::pages::kMainPage, mainPage);
    // The back page is filled before any numbered frame is created, so its placements have to name
    // a page and not a numbered frame; PlaceAll would skip those.
    BuildBackPage(GetBackPage());
    BuildFrames(mainPage);
    // These two frames are left out by BuildFrames and made here. Each frame must exist before its
    // builder runs, because the builder's rows find their container by frame number.
    for (int32_t number : {qx::pages::kLayerPanel, qx::pages::kCompactStrip}) {
        const qx::pages::FrameRow* row = qx::pages::FindFrame(number);
        // A number without a frame row gives null, and the builder called below then places
        // nothing.
        CModulFrameJx* frame = row ? CreateSubFrame(number, row->x, row->y, LoadBitmap(row->bitmap), row->name) : nullptr;
        if (number == qx::pages::kLayerPanel)
            BuildLayerPanel(frame);
        else
            BuildCompactStrip(frame);
    }
    // The frame numbers are copied into a local int32_t array so that they can be passed as a span
    // of exactly n entries. The group's count has to stay within kMaxFrames, the size of that
    // array.
    for (const qx::pages::SwitchGroupRow& group : qx::pages::SwitchGroups()) {
        int32_t frames[qx::pages::SwitchGroupRow::kMaxFrames] = {};
        const int n = group.count();
        for (int k = 0; k < n; ++k)
            frames[k] = group.frames[k];
        AddSwitchGroup(group.selector, group.parent, std::span<const int32_t>(frames, static_cast<size_t>(n)));
    }
    // Must come before the steps below: ShowLayerPanel does nothing until the pages count as
    // built. ApplyKnobMode also waits until here, when every knob it may have to change exists.
    SetBuilt(true);
    ApplyKnobMode();
    // With an engine the window starts with the compact strip. Without one the flag keeps its
    // earlier value and no panel is switched here.
    if (GetEngine()) {
        layerPanelShown = false;
        if (mainPage && IsBuilt())
            ShowLayerPanel(false);
    }
    if (IsBuilt()) {
        // The depth units are settled first, so that the full refresh requested next already works
        // with them.
        UpdateMatrixDepthRanges();
        RequestFullRefresh();
    }
}

void QuendrixEditor_c::BuildFrames(CModulFrameJx* mainPage)
{
    // All the frames are created before the first builder runs, since PlaceAll silently skips a
    // placement whose frame does not exist yet. Numbers up to kCompactStrip are excluded because
    // BuildAll creates the panel and the strip itself, and creating them here too would make them
    // twice.
    for (const qx::pages::FrameRow& row : qx::pages::Frames())
        if (row.number > qx::pages::kCompactStrip)
            CreateSubFrame(row.number, row.x, row.y, LoadBitmap(row.bitmap), row.name);
    BuildSelectors(mainPage);
    BuildMasterArea(mainPage);
    BuildGenerators();
    BuildFilters();
    BuildEnvelopes();
    BuildModulation();
    BuildEffects();
}

// The page argument is unused: each placement carries its frame number, and ContainerOf turns that
// into the container. The master area works the same way.
void QuendrixEditor_c::BuildSelectors(CModulFrameJx*)
{
    PlaceAll(qx::pages::SelectorPlacements());
}

void QuendrixEditor_c::BuildMasterArea(CModulFrameJx*)
{
    PlaceAll(qx::pages::MasterAreaPlacements());
}

void QuendrixEditor_c::BuildGenerators()
{
    PlaceAll(qx::pages::GeneratorPlacements());
}

void QuendrixEditor_c::BuildFilters()
{
    PlaceAll(qx::pages::FilterPlacements());
}

void QuendrixEditor_c::BuildEnvelopes()
{
    PlaceAll(qx::pages::EnvelopePlacements());
}

void QuendrixEditor_c::BuildModulation()
{
    PlaceAll(qx::pages::ModulationPlacements());
}

void QuendrixEditor_c::BuildEffects()
{
    PlaceAll(qx::pages::EffectPlacements());
}

// The pointer only tells whether the panel could be created. The rows themselves reach it through
// ContainerOf, so the frame has to be registered under its number by then.
void QuendrixEditor_c::BuildLayerPanel(CModulFrameJx* panel)
{
    if (panel)
        PlaceAll(qx::pages::LayerPanelPlacements());
}

void QuendrixEditor_c::BuildCompactStrip(CModulFrameJx* strip)
{
    if (strip)
        PlaceAll(qx::pages::CompactStripPlacements());
}

void QuendrixEditor_c::BuildBackPage(CModulFrameJx* backPage)
{
    if (backPage)
        PlaceAll(qx::pages::BackPagePlacements());
}

// ---- Rows ----------------------------------------------------------------------------------------

qx::gui::CViewContainer* QuendrixEditor_c::ContainerOf(int32_t frame) const
{
    // The two pages have accessors of their own; any other number is looked up among the numbered
    // frames. A null result makes PlaceAll pass over the whole placement.
    if (frame == qx::pages::kBackPage)
        return GetBackPage();
    if (frame == qx::pages::kMainPage)
        return GetMainPage();
    return GetSubFrame(frame);
}

// Repeated copies count up both the member and the place. A placement with member 4, place 0 and
// repeat 3 builds members 4, 5 and 6 at places 0, 1 and 2.
void QuendrixEditor_c::PlaceAll(std::span<const qx::pages::Placement> placements)
{
    for (const qx::pages::Placement& placement : placements) {
        qx::gui::CViewContainer* container = ContainerOf(placement.frame);
        // Rows skipped here are not added to refusedRows, so a missing frame does not show in that
        // count.
        if (!container)
            continue;
        // Rows are the outer loop: with rows A and B and a repeat of 2 the order is A0, A1, B0,
        // B1. This is also the order in which the controls are added to the container.
        for (const PageRow& row : placement.rows)
            for (int k = 0; k < placement.repeat; ++k) {
                const int member = placement.member + k;
                // PlaceRow takes no colour argument; its Title case reads this member, so the
                // accent has to be set before the call.
                placingAccent = qx::skin::SectionAccent(static_cast<int>(qx::pages::SectionOf(placement)));
                // An empty result means the row does not apply to this copy and is passed over
                // without being counted. Only a row that PlaceRow turned down raises refusedRows.
                if (const auto built = qx::pages::Instantiate(row, member, placement.place + k))
                    if (!PlaceRow(container, *built, member))
                        ++refusedRows;
            }
    }
}

// Builds a knob over the container's background and hands it to the framework. A labelled knob
// also gets a value label made by the parameter's listener; for an unlabelled one labelCentre and
// labelFormat are ignored. Returns null when the container, the film or the memory is lacking, or
// when the framework refuses the knob.
CControlJx* QuendrixEditor_c::PlaceKnob(qx::gui::CViewContainer* frame, int32_t tag, const CRect& area, int32_t strip,
                                        int32_t frames, bool labelled, CPoint labelCentre, const char* labelFormat)
{
    qx::gui::CBitmap* film = LoadBitmap(strip);
    if (!frame || !film)
        return nullptr;
    auto* knob = new (std::nothrow)
        CMIKnob(area, this, tag, frame->getBackground(), film, frames, kKnobRange, kKnobStart, true);
    if (!knob)
        return nullptr;
    // On refusal nobody else holds the knob, so the reference from new is dropped here; otherwise
    // it would leak.
    if (!(labelled ? BindControl(knob, tag, frame) : AddControl(knob, tag, frame))) {
        knob->forget();
        return nullptr;
    }
    if (!labelled)
        return knob;
    // The label is an extra: if the listener or the label is missing, the knob still stands and is
    // returned, so the row counts as placed.
    if (Edit* listener = GetParameterListener(tag)) {
        CControlJx* label =
            listener->CreateValueLabel(frame, labelCentre.x, labelCentre.y, qx::pages::kValueLabelWidth,
                                       qx::pages::kValueLabelHeight, GetTextColor(), nullptr, CControlJx::kAlignCentre);
        // A unit after the value ("%s:1"): the label is the listener's own CLabelJx.
        if (label && labelFormat)
            static_cast<CLabelJx*>(label)->SetFormat(labelFormat);
    }
    return knob;
}

CControlJx* QuendrixEditor_c::PlaceSmallKnob(qx::gui::CViewContainer* frame, int32_t tag, const CRect& area,
                                             int32_t strip)
{
    // The frame count comes from the skin table, and no value label is made, hence the empty label
    // point.
    CControlJx* knob = PlaceKnob(frame, tag, area, strip, FramesOf(strip), false, CPoint());
    if (knob) {
        // Always dragged up and down: the knob-mode setting never turns it circular.
        knob->SetCircularMode(false);
        // BuildAll calls ApplyKnobMode after the rows are placed, so setting the mode above would
        // not be enough without this lock.
        knob->LockKnobMode(true);
    }
    return knob;
}

// Turns one row into the control of its kind. Each case sets placed, and a kind without a case
// leaves it false, so the row is reported as refused.
bool QuendrixEditor_c::PlaceRow(qx::gui::CViewContainer* container, const PageRow& row, int32_t member)
{
    using qx::pages::RowFlags;
    const CRect area = ToRect(row.rect);
    const int x = row.rect.x;
    const int y = row.rect.y;
    const qx::gui::CColor text = GetTextColor();
    // A negative number means that the row has no picture. A row that names one which cannot be
    // loaded is refused before any control is made, so below a null bitmap can only mean that none
    // was asked for.
    qx::gui::CBitmap* bitmap = row.bitmap >= 0 ? LoadBitmap(row.bitmap) : nullptr;
    if (row.bitmap >= 0 && !bitmap)
        return false;
    const bool popup = (row.flags & qx::pages::kPopupStyle) != 0;
    const bool drawText = (row.flags & qx::pages::kNoText) == 0;
    bool placed = false;
    switch (row.kind) {
    case RowKind::Knob:
        placed = PlaceKnob(container, row.tag, area, row.bitmap, FramesOf(row.bitmap), false, CPoint()) != nullptr;
        break;
    // For this kind row.text is the format of the value label, not a text of its own. Null leaves
    // the label's format as the listener made it.
    case RowKind::LabelledKnob:
        placed = PlaceKnob(container, row.tag, area, row.bitmap, FramesOf(row.bitmap), true,
                           CPoint(row.label.x, row.label.y), row.text) != nullptr;
        break;
    case RowKind::SmallKnob:
        placed = PlaceSmallKnob(container, row.tag, area, row.bitmap) != nullptr;
        break;
    case RowKind::NoiseKnob: {
        // The cast holds because PlaceKnob creates nothing but CMIKnob objects; a null result
        // stays null.
        auto* knob = static_cast<CMIKnob*>(
            PlaceKnob(container, row.tag, area, row.bitmap, FramesOf(row.bitmap), false, CPoint()));
        if (knob)
            knob->SetSensitivity(kNoiseKnobSensitivity);
        placed = knob != nullptr;
        break;
    }
    // Built here and not through PlaceKnob, which has the 270 degree range and the -15 degree
    // start built in. The reference is therefore also dropped here when the dial is refused.
    case RowKind::Dial: {
        auto* dial = new (std::nothrow) CMIKnob(area, this, row.tag, container->getBackground(), bitmap,
                                                FramesOf(row.bitmap), kDialRange, kDialStart, true);
        placed = dial && PlaceControl(dial, row.tag, container);
        if (dial && !placed)
            dial->forget();
        break;
    }
    // The rect is the control's whole area; the travel values are passed on separately, as a
    // position and a size of their own.
    case RowKind::Slider:
        placed = AddSlider(row.tag, x, y, row.rect.w, row.rect.h, row.travel.x, row.travel.y, row.travel.w,
                           row.travel.h, container->getBackground(), bitmap, container) != nullptr;
        break;
    case RowKind::Menu:
        // With a picture only the position is passed, and the row's width and height go unused.
        // Without one they give the menu its size.
        placed = (bitmap ? AddMenuWithBitmap(container, text, bitmap, row.tag, x, y, popup, drawText,
                                             CControlJx::kAlignCentre)
                         : AddMenu(container, text, row.tag, x, y, row.rect.w, row.rect.h, popup, drawText,
                                   CControlJx::kAlignCentre)) != nullptr;
        break;
    case RowKind::GroupedMenu:
        placed = AddGroupedMenu(container, text, row.tag, bitmap, x, y, row.rect.w, row.rect.h,
                                CControlJx::kAlignCentre, (row.flags & qx::pages::kPrefixSkip) != 0, popup,
                                drawText) != nullptr;
        break;
    case RowKind::FileListMenu: {
        // A multiple list belongs to no single member, so -1 is passed in place of the member
        // number.
        const bool multi = (row.flags & qx::pages::kMultiList) != 0;
        const char* empty = row.text ? row.text : "";
        // A text containing %d is not formatted but replaced as a whole by a ready-made one:
        // "Layer %d" with member 2 becomes "Layer 3". The ready-made texts are constants, so the
        // pointer outlives this call. The mask keeps the index within the eight entries.
        if (empty[0] != '\0' && std::string_view(empty).find("%d") != std::string_view::npos)
            empty = kLayerTexts[member & 7];
        placed = AddFileListMenuWithBitmap(container, row.tag, multi ? -1 : member, bitmap, x, y,
                                           (row.flags & qx::pages::kBankList) != 0, multi, empty) != nullptr;
        break;
    }
    case RowKind::OnOffButton:
        placed = AddOnOffButton(container, row.tag, x, y, bitmap, false) != nullptr;
        break;
    case RowKind::OnOffBar:
        placed = AddOnOffBar(container, row.tag, row.columns, x, y, bitmap, bitmap, false) != nullptr;
        break;
    case RowKind::RadioButtons:
        placed = AddRadioButtons(container, row.tag, x, y, row.columns, row.rows, bitmap, true) != nullptr;
        break;
    case RowKind::PlusMinus: {
        // A text area, then the minus and the plus areas, 13 pixels each with a pixel between.
        const int right = area.right;
        const int button = qx::pages::kPlusMinusButton;
        placed = AddPlusMinusDisplay(container, row.tag, area, CRect(x, y, right - 2 * button - 2, area.bottom),
                                     CRect(right - 2 * button - 1, y, right - button - 1, area.bottom),
                                     CRect(right - button, y, right, area.bottom), text, nullptr,
                                     nullptr) != nullptr;
        break;
    }
    case RowKind::ValueDisplay:
        placed = AddVarDisplay(container, row.tag, x, y, row.rect.w, row.rect.h, text) != nullptr;
        break;
    case RowKind::DepthDisplay:
        placed = AddModDepthDisplay(container, row.tag, x, y, row.rect.w, row.rect.h) != nullptr;
        break;
    case RowKind::WaveDisplay: {
        // Tag 769, for example, gives wave 2. A tag outside the four waves, or an editor made
        // without wave tables, leaves samples null, and the row is refused.
        const int wave = row.tag - kFirstWaveEntry;
        // The address of the table pointer is passed, not the pointer itself, so that the display
        // follows when the engine changes it.
        const float* const* samples = waveTables && wave >= 0 && wave < 4 ? &waveTables[wave] : nullptr;
        placed = samples && AddWaveDisplay(container, row.tag, x, y, bitmap, samples, kWaveSamples, waveLine);
        break;
    }
    // The picture is optional here; without one the frame count is 0.
    case RowKind::TouchArea:
        placed = AddTouchArea(container, row.tag, row.command, row.argA, row.argB, x, y, row.rect.w, row.rect.h,
                              (row.flags & qx::pages::kAutoRepeat) != 0, bitmap, bitmap ? FramesOf(row.bitmap) : 0);
        break;
    case RowKind::PageFlip:
        placed = AddPageFlipArea(container, row.tag, x, y, row.rect.w, row.rect.h) != nullptr;
        break;
    case RowKind::FileButton:
        // A row without a dialog description is refused. The description chooses between tuning
        // and preset extensions and between saving and opening.
        placed = row.dialog &&
                 AddFileDialogButton(container, row.tag, row.dialog->title, row.dialog->description,
                                     row.dialog->tuningFiles ? GetTuningExtensions() : GetPresetExtensions(),
                                     row.dialog->registryValue, row.dialog->save ? kDialogSave : kDialogOpen, x,
                                     y, row.rect.w, row.rect.h);
        break;
    case RowKind::TriggerPad: {
        // PlaceControl failing leaves the pad with its creator, so it is released below, as with
        // the dial and the step grid.
        auto* pad = new (std::nothrow) CTriggerPad(area, this, row.tag, bitmap);
        placed = pad && PlaceControl(pad, row.tag, container);
        if (pad && !placed)
            pad->forget();
        break;
    }
    case RowKind::StepGrid: {
        // Velocities only, numbered down each column: the page offers no note, so no press may edit one.
        auto* grid = new (std::nothrow)
            CStepSeqJx(area, this, row.tag, container->getBackground(), bitmap, text, row.columns, row.rows,
                       qx::pages::kStepTextOffset, FramesOf(row.bitmap), false, true, true, false);
        placed = grid && PlaceControl(grid, row.tag, container);
        if (grid && !placed)
            grid->forget();
        break;
    }
    case RowKind::Label:
        placed = AddSingleColorLabel(container, row.tag, x, y, row.rect.w, row.rect.h, text) != nullptr;
        break;
    case RowKind::Title: {
        // No entry: the label is the container's alone, and no refresh ever reaches it.
        const qx::gui::CColor accent[1] = {placingAccent};
        auto* title = new (std::nothrow) CLabelJx(area, nullptr, -1, -1, container->getBackground(),
                                                  qx::gui::CFontDesc{qx::skin::kTitleSize}, accent, 1,
                                                  CControlJx::kAlignLeft);
        placed = false;
        if (title) {
            title->SetText(-1, row.caption ? row.caption : "");
            // Added to the container directly, since without an entry there is no tag to register
            // the label under.
            placed = container->addView(title);
            title->forget();  // the container holds it now, or it is gone when refused
        }
        break;
    }
    // Uses the fixed grey and not the current text colour, unlike the other text controls here.
    case RowKind::TextField:
        placed = AddTextEdit(container, row.tag, x, y, row.rect.w, row.rect.h, kGreyText, 0, CControlJx::kAlignCentre,
                             false, false) != nullptr;
        break;
    }
    // Works by tag and not on the control just made, so it has to follow the placing. A refused
    // row leaves the parameter's controls as they were.
    if (placed && (row.flags & qx::pages::kReadOnly))
        EnableParameterControls(row.tag, false);
    return placed;
}
