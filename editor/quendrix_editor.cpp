// QuendrixEditor_c: construction and skin, the window's size with and without the layer panel, the
// page flip, the colour schemes and the engine's feedback (matrix depth units, mirrored entries).
#include "editor/quendrix_editor.h"

#include "framework/module_base.h"
#include "platform/gui/bitmap.h"
#include "plugin/synth.h"
#include "resources/skin_table.h"

namespace {

// Pictures the framework loads itself (the page backgrounds) or nobody loads.
bool LoadedByConstructor(int id)
{
    return id != qx::pages::kMainExpandedBitmap && id != qx::pages::kBackBitmap && id != 229 &&
           id != qx::skin::kSkinCopyId;
}

// The reverb rooms of slots 1 to 4 and the room dials: two host entries on one parameter each.
constexpr int32_t kFirstReverbRoom = 516;
constexpr int32_t kFirstRoomDial = 956;
// Matrix destinations: the generators' pitches, the main pitch, and the depths of rows 1 to 4.
constexpr int32_t kMainPitchDestination = 46;
constexpr int32_t kFirstDepthDestination = 24;
constexpr int32_t kDepthDestinations = 4;

bool IsPitchDestination(int32_t d)
{
    return d == 1 || d == 5 || d == 9 || d == 13 || d == kMainPitchDestination;
}

} // namespace

QuendrixEditor_c::QuendrixEditor_c(Synth* engine, const float* const* waveTables)
    : SynthEditor_c(engine, kParameterCount, qx::pages::kMainExpandedBitmap, qx::pages::kBackBitmap),
      waveTables(waveTables)
{
    layerPanelShown = true;
    savedLayerPanelShown = false;
    ClearControlTables();
    SetTextColor(kRedText.red, kRedText.green, kRedText.blue, kRedText.alpha);
    waveLine = kWaveLine;
    for (const qx::skin::SkinImage& image : qx::skin::SkinImages())
        if (LoadedByConstructor(image.id))
            if (qx::gui::CBitmap* bitmap = LoadBitmap(image.id))
                skin.push_back(bitmap);
    SetKnobModeParameter(kKnobModeEntry);
}

QuendrixEditor_c::~QuendrixEditor_c() = default;

// ---- Window --------------------------------------------------------------------------------------

bool QuendrixEditor_c::getRect(ERect** rect)
{
    // While the window is open its size follows its page and panel already. Closed, it answers the
    // size the open shows, the main page without the layer panel (the build hides it), whatever the
    // window showed when it closed: a host may size its window from this answer alone.
    if (!GetFrame())
        if (qx::gui::CBitmap* page = LoadBitmap(qx::pages::kMainCompactBitmap))
            ResizeWindow(page->getWidth(), page->getHeight());
    return SynthEditor_c::getRect(rect);
}

bool QuendrixEditor_c::open(void* parent)
{
    Synth* engine = GetEngine();
    if (!engine || !engine->IsAllocated())
        return false;
    // A host may open its window at a size it kept (a session's) rather than the one it was told:
    // whatever size the pages open at, the host hears it here (and again from the idles, should its
    // window later show a size it kept, or stay smaller than the editor).
    hostWidth = 0;
    hostHeight = 0;
    if (!SynthEditor_c::open(parent))
        return false;
    Synth::HostCallScope scope(*engine);
    BuildAll();
    sizeWindow(GetWindowWidth(), GetWindowHeight());
    UpdateMatrixDepthRanges();
    RequestFullRefresh();
    return true;
}

void QuendrixEditor_c::close()
{
    // Detaching now is only safe when no pass or event of the window is under way; the framework
    // then destroys the views (or does so once the pass is over).
    if (IsBuilt() && !IsBusy())
        DetachSubFrames(kFrameSlotsUsed);
    SynthEditor_c::close();
}

bool QuendrixEditor_c::sizeWindow(int width, int height)
{
    if (quietResize || (width == hostWidth && height == hostHeight))
        return true;
    hostWidth = width;
    hostHeight = height;
    return SynthEditor_c::sizeWindow(width, height);
}

void QuendrixEditor_c::ShowLayerPanel(bool show)
{
    CModulFrameJx* page = GetMainPage();
    if (!page || !IsBuilt())
        return;
    CModulFrameJx* hidden = GetSubFrame(show ? qx::pages::kCompactStrip : qx::pages::kLayerPanel);
    CModulFrameJx* shown = GetSubFrame(show ? qx::pages::kLayerPanel : qx::pages::kCompactStrip);
    if (hidden && page->isChild(hidden))
        page->removeView(hidden, true);
    qx::gui::CBitmap* background =
        LoadBitmap(show ? qx::pages::kMainExpandedBitmap : qx::pages::kMainCompactBitmap);
    if (background) {
        const int32_t width = background->getWidth();
        const int32_t height = background->getHeight();
        // The back page keeps its own size; the main page's takes effect when it is shown again.
        if (!IsBackPageShown()) {
            ResizeWindow(width, height);
            sizeWindow(width, height);
        }
        page->setViewSize(qx::gui::CRect(0, 0, width, height), false);
        page->setBackground(background);
    }
    if (shown && !page->isChild(shown))
        page->addView(shown);
    if (shown)
        shown->invalid();
    page->invalid();
    if (GetFrame())
        GetFrame()->invalid();
    layerPanelShown = show;
}

void QuendrixEditor_c::SetExpanded(bool show)
{
    if (KeepForIdle(kDeferLayout, show ? 1 : 0))
        return;
    ShowLayerPanel(show);
}

void QuendrixEditor_c::FlipMainAndBackFrames()
{
    if (KeepForIdle(kDeferFlip))
        return;
    if (!GetFrame() || !GetMainPage() || !GetBackPage())
        return;
    if (!IsBackPageShown()) {
        savedLayerPanelShown = layerPanelShown;
        if (layerPanelShown)
            ShowLayerPanel(false);
        SynthEditor_c::FlipMainAndBackFrames();
    } else {
        // The framework returns at the expanded background's size; the panel's state decides the
        // size the host hears of.
        quietResize = true;
        SynthEditor_c::FlipMainAndBackFrames();
        quietResize = false;
        ShowLayerPanel(savedLayerPanelShown);
        sizeWindow(GetWindowWidth(), GetWindowHeight());
    }
    if (Synth* engine = GetEngine())
        engine->RefreshEditor();
}

void QuendrixEditor_c::SetColorScheme(int32_t scheme)
{
    if (KeepForIdle(kDeferColourScheme, scheme))
        return;
    static constexpr qx::gui::CColor kSchemes[] = {kRedText, kLightRedText, kWhiteText};
    if (scheme < 0 || scheme > 2)
        return;
    const qx::gui::CColor c = kSchemes[scheme];
    SetTextColor(c.red, c.green, c.blue, c.alpha);
}

// ---- Engine feedback -----------------------------------------------------------------------------

void QuendrixEditor_c::ParameterChanged(int32_t tag, bool updateNow)
{
    if (IsBuilt()) {
        if (tag == kMatrixPageEntry)
            RequestFullRefresh();
        if (tag >= kFirstMatrixDestination && tag < kFirstMatrixDestination + kMatrixRows)
            UpdateMatrixDepthRanges();
        if (tag >= kFirstReverbRoom && tag < kFirstReverbRoom + 4)
            SynthEditor_c::ParameterChanged(tag - kFirstReverbRoom + kFirstRoomDial, updateNow);
        else if (tag >= kFirstRoomDial && tag < kFirstRoomDial + 4)
            SynthEditor_c::ParameterChanged(tag - kFirstRoomDial + kFirstReverbRoom, updateNow);
    }
    SynthEditor_c::ParameterChanged(tag, updateNow);
}

void QuendrixEditor_c::RefreshAllControls()
{
    SynthEditor_c::RefreshAllControls();
    UpdateMatrixDepthRanges();
}

void QuendrixEditor_c::UpdateParameterControls(int32_t tag, bool withSwitchGroups)
{
    SynthEditor_c::UpdateParameterControls(tag, withSwitchGroups);
    if (tag >= kFirstMatrixDestination && tag < kFirstMatrixDestination + kMatrixRows)
        UpdateMatrixDepthRanges();
}

void QuendrixEditor_c::UpdateMatrixDepthRanges()
{
    Synth* engine = GetEngine();
    if (!IsBuilt() || !engine || !OnEditorThread())
        return;
    for (int32_t r = 0; r < kMatrixRows; ++r) {
        const int32_t d = engine->GetParameterIntValue(kFirstMatrixDestination + r);
        int32_t mode = kDepthPlain;
        if (IsPitchDestination(d))
            mode = kDepthSemitones;
        else if (d >= kFirstDepthDestination && d < kFirstDepthDestination + kDepthDestinations)
            mode = FindDepthRange(d - kFirstDepthDestination);
        SetDepthDisplayMode(kFirstMatrixDepth + r, mode);
    }
}

// The destination of matrix row `row` of the edited layer, whichever page the matrix shows: the
// depth destinations scale the first four rows, not the first four visible ones.
int32_t QuendrixEditor_c::MatrixRowDestination(int32_t row)
{
    Synth* engine = GetEngine();
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!engine || !engine->LookUpHostParameter(kFirstMatrixDestination, &module, &parameter, &layer))
        return -1;
    const int32_t page = engine->GetParameterIntValue(kMatrixPageEntry);
    return module->GetValue(layer, parameter - kMatrixRows * page + row);
}

int32_t QuendrixEditor_c::FindDepthRange(int32_t row)
{
    Synth* engine = GetEngine();
    if (!engine)
        return kDepthPlain;
    // Four lookups at most: rows that name each other's depths end as plain numbers.
    for (int32_t lookups = 0; lookups < kDepthDestinations; ++lookups) {
        if (row < 0 || row >= kDepthDestinations)
            return kDepthPlain;
        const int32_t d = MatrixRowDestination(row);
        if (IsPitchDestination(d))
            return kDepthSemitones;
        if (d < kFirstDepthDestination || d >= kFirstDepthDestination + kDepthDestinations)
            return kDepthPlain;
        row = d - kFirstDepthDestination;
    }
    return kDepthPlain;
}
