// SynthEditor_c: construction, the window's open and close, the key and wheel calls, the window
// size and the tables' reset.
#include "editor/synth_editor.h"

#include <algorithm>
#include <new>

#include "editor/bitmap_cache.h"
#include "framework/command_codes.h"
#include "framework/file_dialog.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/gui_clock.h"
#include "platform/gui/window_backend.h"
#include "plugin/synth.h"

namespace {

constexpr const char* kMainPageName = "MainEditFrame";
constexpr const char* kBackPageName = "MainBackFrame";

// A file dialog, a question or a message opens over the window of the editor of the instance that
// runs it, when it is open. Only the editor thread, which opens and closes the window, may look at
// it: from any other (a host that loads a bank elsewhere) the message opens where it would without
// an editor.
void* EditorWindowOf(EngineServices* owner)
{
    auto* synth = dynamic_cast<Synth*>(owner);
    auto* editor = synth ? dynamic_cast<SynthEditor_c*>(synth->GetSynthEditor()) : nullptr;
    qx::gui::CFrame* frame = editor && editor->OnEditorThread() ? editor->GetFrame() : nullptr;
    return frame ? frame->backend().systemWindow() : nullptr;
}

} // namespace

SynthEditor_c::SynthEditor_c(Synth* engine, int32_t parameterCount, int32_t mainBitmapId, int32_t backBitmapId)
    : EditorServices(engine), engine(engine), parameterCount(std::clamp(parameterCount, 0, kTableSize)),
      listeners(std::make_unique<Edit[]>(static_cast<size_t>(std::max(this->parameterCount, 1)))),
      controls(std::make_unique<ParameterControls_s[]>(static_cast<size_t>(std::max(this->parameterCount, 1)))),
      refreshQueue(std::clamp(parameterCount, 0, kTableSize))
{
    refreshBatch.reserve(static_cast<size_t>(this->parameterCount));
    AssignBlankSeparatedList(tuningExtensions, "*.tun");
    AssignBlankSeparatedList(presetExtensions, "*.fxp");
    SkinBitmapCache_c::Process().Register();
    FileDialog_c::SetParentWindowQuery(&EditorWindowOf);
    mainBackground = LoadBitmap(mainBitmapId);
    backBackground = backBitmapId >= 0 ? LoadBitmap(backBitmapId) : nullptr;
    if (mainBackground) {
        windowWidth = mainBackground->getWidth();
        windowHeight = mainBackground->getHeight();
    }
    windowRect = {0, 0, static_cast<VstInt16>(windowHeight), static_cast<VstInt16>(windowWidth)};
    skinLoaded = mainBackground != nullptr && (backBitmapId < 0 || backBackground != nullptr);
    ClearControlTables();
}

SynthEditor_c::~SynthEditor_c()
{
    built.store(false, std::memory_order_release);
    // A host that deletes the plug-in without closing the window first: the views still go.
    if (frame)
        DestroyViews();
    ReleaseBitmapCache();
}

qx::gui::CBitmap* SynthEditor_c::LoadBitmap(int32_t id)
{
    return SkinBitmapCache_c::Process().Load(id);
}

void SynthEditor_c::ReleaseBitmapCache()
{
    SkinBitmapCache_c::Process().Release();
    mainBackground = nullptr;
    backBackground = nullptr;
}

void SynthEditor_c::ClearControlTables()
{
    built.store(false, std::memory_order_release);
    refreshing = false;
    redrawAfterPass = false;
    refreshQueue.Clear();
    keyboardNotes.Reset();
    switchGroupCount = 0;
    subFrames.fill(nullptr);
    for (int32_t tag = 0; tag < parameterCount; ++tag) {
        controls[static_cast<size_t>(tag)] = ParameterControls_s{};
        listeners[static_cast<size_t>(tag)].ForgetViews();
    }
}

bool SynthEditor_c::OnEditorThread() const
{
    return editorThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool SynthEditor_c::IsBusy() const
{
    return idleDepth > 0 || (frame && frame->isInEvent());
}

// ---- Window ----------------------------------------------------------------------------------------

bool SynthEditor_c::getRect(ERect** rect)
{
    if (!rect)
        return false;
    *rect = &windowRect;
    return true;
}

bool SynthEditor_c::open(void* parent)
{
    if (!engine || !mainBackground)
        return false;
    Synth::HostCallScope scope(*engine);
    if (frame)  // opened again without a close: the old window goes first
        DestroyViews();
    AEffEditor::open(parent);
    editorThread.store(std::this_thread::get_id(), std::memory_order_release);
    const int32_t width = mainBackground->getWidth();
    const int32_t height = mainBackground->getHeight();
    windowWidth = width;
    windowHeight = height;
    windowRect = {0, 0, static_cast<VstInt16>(height), static_cast<VstInt16>(width)};
    backPageShown = false;
    frame = new (std::nothrow) qx::gui::CFrame(qx::gui::CRect(0, 0, width, height), parent, this);
    if (frame) {
        mainPage = new (std::nothrow) CModulFrameJx(0, 0, width, height, frame, mainBackground, kMainPageName);
        if (backBackground)
            backPage = new (std::nothrow) CModulFrameJx(0, 0, backBackground->getWidth(), backBackground->getHeight(),
                                                       frame, backBackground, kBackPageName);
        if (mainPage)
            frame->addView(mainPage);
    }
    SetColorScheme(engine->GetSysGlo().GetValue(0, SysGlo_c::kFontColor));
    // The host's window may be a placeholder the host sizes after the open: what it shows is
    // looked at from the first idle on.
    hostSizeKnown = false;
    hostMarginKnown = false;
    sizeProbed = false;
    sizeRetellsLeft = kHostSizeRetells;
    NotePageSize(width, height);
    if (backBackground)
        NotePageSize(backBackground->getWidth(), backBackground->getHeight());
    return true;
}

void SynthEditor_c::close()
{
    // A held preview note or an open host edit ends with its drag, before anything goes.
    if (IsBuilt())
        EndAllDrags();
    built.store(false, std::memory_order_release);
    AEffEditor::close();
    if (!frame)
        return;
    if (IsBusy()) {
        closePending = true;
        return;
    }
    DestroyViews();
}

void SynthEditor_c::eventsFinished()
{
    if (closePending && idleDepth == 0)
        FinishPendingClose();
}

void SynthEditor_c::FinishPendingClose()
{
    closePending = false;
    if (frame && !IsBuilt())
        DestroyViews();
}

void SynthEditor_c::DestroyViews()
{
    if (!frame)
        return;
    closePending = false;
    for (CModulFrameJx*& slot : subFrames)
        if (slot && slot != mainPage && slot != backPage)
            ReleaseContainer(slot);
    for (CModulFrameJx* page : {mainPage, backPage}) {
        if (!page)
            continue;
        page->removeAll(true);
        if (frame->isChild(page))
            frame->removeView(page, true);
        page->forget();
    }
    mainPage = nullptr;
    backPage = nullptr;
    qx::gui::CFrame* window = frame;
    frame = nullptr;
    window->close();
    for (FrameSwitchGroup_s& group : switchGroups)
        group.Reset();
    ClearControlTables();
}

void SynthEditor_c::ResizeWindow(int32_t width, int32_t height)
{
    NotePageSize(width, height);
    windowWidth = width;
    windowHeight = height;
    if (frame) {
        frame->setSize(width, height);
        frame->setViewSize(qx::gui::CRect(0, 0, width, height), true);
        frame->setMouseableArea(qx::gui::CRect(0, 0, width, height));
    }
    windowRect.right = static_cast<VstInt16>(width);
    windowRect.bottom = static_cast<VstInt16>(height);
}

bool SynthEditor_c::sizeWindow(int width, int height)
{
    sizeToldAt = qx::gui::CurrentGuiClock().milliseconds();
    return engine && engine->sizeWindow(width, height);
}

void SynthEditor_c::NotePageSize(int32_t width, int32_t height)
{
    const std::pair<int32_t, int32_t> size(width, height);
    if (std::find(pageSizes.begin(), pageSizes.begin() + pageSizeCount, size) != pageSizes.begin() + pageSizeCount)
        return;
    if (pageSizeCount < static_cast<int32_t>(pageSizes.size()))
        ++pageSizeCount;
    std::rotate(pageSizes.begin(), pageSizes.begin() + pageSizeCount - 1, pageSizes.begin() + pageSizeCount);
    pageSizes[0] = size;
}

void SynthEditor_c::WatchHostWindowSize()
{
    if (!frame || !IsBuilt())
        return;
    // The backend knows the host's window's size without asking the server each time.
    int width = 0;
    int height = 0;
    if (!frame->backend().hostWindowSize(width, height))
        return;
    if (hostSizeKnown && width == hostWindowWidth && height == hostWindowHeight) {
        // Smaller than the editor all along since the open: the host may have dropped the size it
        // was asked while it opened its window, and hears it again.
        if (!hostMarginKnown && (width < windowWidth || height < windowHeight) && sizeRetellsLeft > 0 &&
            qx::gui::CurrentGuiClock().milliseconds() - sizeToldAt >= kHostSizeRetellSpacingMs) {
            --sizeRetellsLeft;
            SynthEditor_c::sizeWindow(windowWidth, windowHeight);
        }
        return;
    }
    hostSizeKnown = true;
    hostWindowWidth = width;
    hostWindowHeight = height;
    const int32_t marginWidth = width - windowWidth;
    const int32_t marginHeight = height - windowHeight;
    if (hostMarginKnown && marginWidth == hostMarginWidth && marginHeight == hostMarginHeight)
        return;
    // Another page's size that the window shows with less room around it than the editor's: a size
    // the host stored (a session's) and restored by itself. It is told that size and then the
    // editor's, since a host may take a size equal to the one it heard last as no change; what its
    // window shows next is its answer.
    if (!sizeProbed) {
        const std::pair<int32_t, int32_t>* stored = nullptr;
        int32_t storedMargin = 0;
        for (int32_t i = 0; i < pageSizeCount; ++i) {
            const auto& page = pageSizes[static_cast<size_t>(i)];
            const int32_t w = width - page.first;
            const int32_t h = height - page.second;
            const bool closer = marginWidth < 0 || marginHeight < 0 ||
                                (w <= marginWidth && h <= marginHeight && (w < marginWidth || h < marginHeight));
            if (page != std::make_pair(windowWidth, windowHeight) && w >= 0 && h >= 0 && closer &&
                (!stored || w + h < storedMargin)) {
                stored = &page;
                storedMargin = w + h;
            }
        }
        if (stored) {
            sizeProbed = true;
            SynthEditor_c::sizeWindow(stored->first, stored->second);
            SynthEditor_c::sizeWindow(windowWidth, windowHeight);
            return;
        }
    }
    // Smaller than the editor: a placeholder not sized yet. Else the room around the editor is the
    // host's own (its toolbar, an edge, a size its user gave it).
    if (marginWidth < 0 || marginHeight < 0)
        return;
    sizeProbed = false;
    hostMarginKnown = true;
    hostMarginWidth = marginWidth;
    hostMarginHeight = marginHeight;
}

void SynthEditor_c::ClearWindow()
{
    if (!engine || !frame)
        return;
    CModulFrameJx* shown = backPage && frame->isChild(backPage) ? backPage : mainPage;
    if (shown && frame->isChild(shown))
        frame->removeView(shown, true);
    OnWindowCleared();
    if (mainBackground)
        ResizeWindow(mainBackground->getWidth(), mainBackground->getHeight());
    frame->invalid();
    RequestFullRefresh();
}

void SynthEditor_c::FlipMainAndBackFrames()
{
    if (KeepForIdle(kDeferFlip))
        return;
    if (!frame || !backPage || !mainBackground || !backBackground || !mainPage)
        return;
    if (frame->isChild(mainPage)) {
        frame->removeView(mainPage, true);
        if (windowHeight != backBackground->getHeight())
            ResizeWindow(backBackground->getWidth(), backBackground->getHeight());
        frame->addView(backPage);
        backPageShown = true;
    } else {
        frame->removeView(backPage, true);
        if (windowHeight != mainBackground->getHeight())
            ResizeWindow(mainBackground->getWidth(), mainBackground->getHeight());
        frame->addView(mainPage);
        backPageShown = false;
    }
    frame->invalid();
    RequestFullRefresh();
}

void SynthEditor_c::SetExpanded(bool expanded)
{
    KeepForIdle(kDeferLayout, expanded ? 1 : 0);
}

// ---- Keys, wheel and edits -------------------------------------------------------------------------

bool SynthEditor_c::onKeyDown(VstKeyCode& key)
{
    if (!engine)
        return false;
    return engine->HandleCommand(kCmdEditorKey, key.character, key.virt + 256 * key.modifier, nullptr);
}

bool SynthEditor_c::onKeyUp(VstKeyCode& key)
{
    if (!engine)
        return false;
    return engine->HandleCommand(kCmdEditorKeyUp, key.character, key.virt + 256 * key.modifier, nullptr);
}

bool SynthEditor_c::onWheel(float distance)
{
    qx::gui::CPoint where;
    if (!IsBuilt() || !frame || !frame->getLastMousePoint(where))
        return false;
    return frame->mouseWheel(where, distance, qx::gui::CButtonState());
}

void SynthEditor_c::beginEdit(int32_t tag)
{
    BeginParameterEdit(tag);
}

void SynthEditor_c::endEdit(int32_t tag)
{
    EndParameterEdit(tag);
}

void SynthEditor_c::BeginParameterEdit(int32_t tag)
{
    // The host hears the begin, the automated values and the end on one host index.
    if (engine && tag >= 0 && tag < parameterCount)
        engine->beginEdit(engine->GetHostIndexOfEntry(tag));
}

void SynthEditor_c::EndParameterEdit(int32_t tag)
{
    if (engine && tag >= 0 && tag < parameterCount)
        engine->endEdit(engine->GetHostIndexOfEntry(tag));
}
