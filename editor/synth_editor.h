// SynthEditor_c: the editor framework behind the plug-in window the host opens, idles and closes.
// For one plug-in instance it owns the window frame and the two pages (main and back) drawn from
// the shared skin cache, the per-parameter control tables and value paths, the numbered
// sub-frames with their switch groups, and the refresh by which engine changes reach the
// controls. The product derives from it, places its controls through the factories and marks the
// editor built.
//
// Threads: the host's user-interface thread (the "editor thread": the one that opened the window)
// calls open, close, idle, the keys, the knob mode and the destructor; the kit's mouse, timer and
// drawing callbacks run there too, and only there are views and controls touched. The engine calls
// ParameterChanged, RequestFullRefresh, ShowNote and ClearKeyboardDisplays from any thread: they
// only record what the next idle shows. The other engine calls (colour scheme, page flip, layout,
// end of drags) act at once on the editor thread and are kept for the next idle on any other;
// an override of one of them starts with KeepForIdle as the base does.
//
// Closing from inside the editor's idle pass or from inside a mouse event of its window (a popup
// menu's, a file dialog's or a question's modal loop, where the host may idle and close the
// editor) ends the drags at once and destroys the views when that pass or event is over, never
// under it; an idle that arrives inside such an event does nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "editor/control_listener.h"
#include "editor/modul_frame.h"
#include "editor/note_queue.h"
#include "editor/parameter_edit.h"
#include "editor/refresh_queue.h"
#include "framework/extension_list.h"
#include "framework/file_path.h"
#include "platform/gui/colour.h"
#include "platform/gui/frame.h"
#include "plugin/editor_services.h"

class CControlJx;
class Synth;
namespace qx::gui {
class CBitmap;
class COptionMenu;
struct CFontDesc;
}

class SynthEditor_c : public EditorServices, public qx::gui::FrameOwner, public CControlListenerJx {
public:
    // The most parameters an editor serves; its per-parameter tables are sized to its own count
    // and every loop over parameters runs 0 .. count - 1.
    static constexpr int32_t kTableSize = 8192;
    static constexpr int32_t kSwitchGroupCapacity = 256;
    // Numbered sub-frames 1 .. kSubFrameSlots - 1.
    static constexpr int32_t kSubFrameSlots = 768;
    static constexpr int32_t kKeyboardDisplays = KeyboardNoteQueue_c::kDisplays;
    // The host's knob modes.
    static constexpr int32_t kKnobModeCircular = 0;
    static constexpr int32_t kKnobModeLinear = 2;
    // A host's window still smaller than the editor, never having shown it since the open (a host
    // that dropped the size it was asked during the open), is told the editor's size again at most
    // this many times, this long after the last size it was told: a host that sizes its window
    // after the open (Ardour, within a few hundred ms) is never told twice.
    static constexpr int32_t kHostSizeRetells = 3;
    static constexpr uint32_t kHostSizeRetellSpacingMs = 1000;
    // A negative back id means no back page. The main background's size is the window's.
    SynthEditor_c(Synth* engine, int32_t parameterCount, int32_t mainBitmapId, int32_t backBitmapId);
    ~SynthEditor_c() override;
    SynthEditor_c(const SynthEditor_c&) = delete;
    SynthEditor_c& operator=(const SynthEditor_c&) = delete;

    // ---- The host's editor calls (synth_editor.cpp) -----------------------------------------------
    bool getRect(ERect** rect) override;
    // False without an engine or a main background. A parent of null opens a window of the kit's
    // headless backend.
    bool open(void* parent) override;
    void close() override;
    // Runs the engine's idle queue, shows what was queued since the last pass, then the kit's idle,
    // then looks at the host's window's size (WatchHostWindowSize).
    void idle() override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    // The host's wheel request: one wheel step for the control under the pointer.
    bool onWheel(float distance) override;
    bool setKnobMode(VstInt32 mode) override;

    // ---- The window frame's owner ---------------------------------------------------------------
    void beginEdit(int32_t tag) override;
    void endEdit(int32_t tag) override;
    bool sizeWindow(int width, int height) override;
    void eventsFinished() override;

    // ---- The engine's calls (synth_editor_refresh.cpp) --------------------------------------------
    void ParameterChanged(int32_t tag, bool updateNow) override;
    void RequestFullRefresh() override;
    void RequestRefresh() { RequestFullRefresh(); }
    virtual void QueueParameterUpdate(int32_t tag, bool updateNow);
    void ShowNote(bool toAll, const NoteC_c& note) override;
    void ClearKeyboardDisplays() override;
    void EditInstrumentChanged(int32_t layer) override {}
    void SetColorScheme(int32_t scheme) override;
    void FlipMainAndBackFrames() override;
    void SetExpanded(bool expanded) override;
    void EndAllDrags() override;

    // ---- Product side --------------------------------------------------------------------------
    virtual void ClearControlTables();
    virtual void ReleaseBitmapCache();
    virtual void DestroyViews();
    virtual void RefreshAllControls();
    // Shows the engine's value and text in the tag's controls; with switch groups it first applies
    // the groups the tag selects (synth_editor_binding.cpp).
    virtual void UpdateParameterControls(int32_t tag, bool withSwitchGroups);
    virtual void SetTextColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    virtual void ApplyKnobMode();
    virtual void ResizeWindow(int32_t width, int32_t height);
    virtual void ClearWindow();
    virtual void OnWindowCleared() {}
    virtual void TextEntered(int32_t tag, const char* text) {}
    virtual void BeginParameterEdit(int32_t tag);
    virtual void EndParameterEdit(int32_t tag);
    // The skin picture of a resource id from the process's cache (null outside 0..600).
    qx::gui::CBitmap* LoadBitmap(int32_t id);

    // ---- Registration (synth_editor_binding.cpp) ----------------------------------------------
    // Each needs an engine, a control and a container, and adds the control to the container,
    // which takes the caller's reference over (on refusal, false, the caller keeps it). Tags are
    // clamped to 0 .. parameter count - 1. The control's default becomes the parameter's, and it
    // shows the parameter's value at once.
    bool PlaceControl(CControlJx* control, int32_t tag, qx::gui::CViewContainer* container);
    // A kit control (menu, text field) as the tag's secondary control.
    bool PlaceSecondaryControl(qx::gui::CControl* control, int32_t tag, qx::gui::CViewContainer* container);
    // Value slot i of the control shows tags[i]; the control is the primary of each tag.
    bool PlaceMultiTagControl(CControlJx* control, std::span<const int32_t> tags, qx::gui::CViewContainer* container);
    bool PlaceTagRangeControl(CControlJx* control, int32_t firstTag, int32_t count, qx::gui::CViewContainer* container);
    // PlaceControl, then the tag is driven as a knob.
    bool AddControl(CControlJx* control, int32_t tag, qx::gui::CViewContainer* container);
    // The product's labelled knob: the control bound through the tag's listener (type 3).
    bool BindControl(CControlJx* control, int32_t tag, qx::gui::CViewContainer* container);

    // ---- Factories (synth_editor_factories.cpp): create, register and add; null when refused ----
    // The texts they place sit in wells the skin paints under them (a value label's a pixel around
    // it), and keep clear of the wells' edges.
    CControlJx* AddSlider(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, int32_t travelX,
                          int32_t travelY, int32_t travelWidth, int32_t travelHeight, qx::gui::CBitmap* pageBackground,
                          qx::gui::CBitmap* handle, qx::gui::CViewContainer* container);
    CControlJx* AddVarDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y, int32_t width,
                              int32_t height, qx::gui::CColor fontColour);
    virtual CControlJx* AddModDepthDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                           int32_t width, int32_t height);
    CControlJx* AddPlusMinusDisplay(qx::gui::CViewContainer* container, int32_t tag, const qx::gui::CRect& size,
                                    qx::gui::CRect textArea, const qx::gui::CRect& minusArea,
                                    const qx::gui::CRect& plusArea, qx::gui::CColor fontColour,
                                    qx::gui::CBitmap* plusBitmap, qx::gui::CBitmap* minusBitmap);

    // Touch areas post their command (code, a, b) to the engine's idle queue when pressed.
    CControlJx* AddTouchArea(qx::gui::CViewContainer* container, int32_t tag, int32_t command, int32_t a, int32_t b,
                             int32_t x, int32_t y, int32_t width, int32_t height, bool autoRepeat,
                             qx::gui::CBitmap* bitmap, int32_t frameCount);
    // A touch area that flips the pages (also by the wheel).
    CControlJx* AddPageFlipArea(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y, int32_t width,
                                int32_t height);
    // The texts are kept by pointer (literals). The registry value name wins over the start folder.
    CControlJx* AddFileDialogControl(qx::gui::CViewContainer* container, int32_t tag, const char* title,
                                     const char* description, const ExtensionList_s& extensions,
                                     const char* registryValueName, const FilePath_c* startFolder, int32_t mode,
                                     qx::gui::CBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height);
    CControlJx* AddFileDialogButton(qx::gui::CViewContainer* container, int32_t tag, const char* title,
                                    const char* description, const ExtensionList_s& extensions,
                                    const char* registryValueName, int32_t mode, int32_t x, int32_t y, int32_t width,
                                    int32_t height);
    // Rows < 0: a bar of columns x -rows pictures; otherwise a grid drawn from two pictures. At
    // least two cells.
    CControlJx* AddRadioButtons(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                int32_t columns, int32_t rows, qx::gui::CBitmap* bitmap, bool rowMajor);
    CControlJx* AddOnOffButton(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                               qx::gui::CBitmap* bitmap, bool transparent);
    // 1 to 16 cells of bitmap A's width.
    CControlJx* AddOnOffBar(qx::gui::CViewContainer* container, int32_t tag, int32_t cells, int32_t x, int32_t y,
                            qx::gui::CBitmap* bitmapA, qx::gui::CBitmap* bitmapB, bool transparent);
    CControlJx* AddWaveDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                               qx::gui::CBitmap* bitmap, const float* const* samples, int32_t sampleCount,
                               qx::gui::CColor lineColour);
    // Four colours; with a colour tag (>= 0) the second value slot follows that parameter and
    // chooses the colour. Needs a container with a background.
    CControlJx* AddLabel(qx::gui::CViewContainer* container, int32_t tag, int32_t colourTag, int32_t x, int32_t y,
                         int32_t width, int32_t height, const qx::gui::CColor* colours);
    CControlJx* AddSingleColorLabel(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                    int32_t width, int32_t height, qx::gui::CColor colour);
    // The kit's text field (the secondary control of the tag); editor-handled: its text goes to
    // TextEntered, not to the engine.
    qx::gui::CControl* AddTextEdit(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                   int32_t width, int32_t height, qx::gui::CColor textColour, int32_t textStyle,
                                   int32_t alignment, bool editorHandled, bool transparent);

    // A menu of the parameter's list entries (grouped into sub-menus by their "group$item" names,
    // the group's prefix left out of the items with prefixSkip); the tag's secondary control.
    qx::gui::COptionMenu* AddGroupedMenu(qx::gui::CViewContainer* container, qx::gui::CColor fontColour, int32_t tag,
                                         qx::gui::CBitmap* background, int32_t x, int32_t y, int32_t width,
                                         int32_t height, int32_t alignment, bool prefixSkip, bool popupStyle,
                                         bool drawText);
    qx::gui::COptionMenu* AddMenu(qx::gui::CViewContainer* container, qx::gui::CColor fontColour, int32_t tag, int32_t x,
                                  int32_t y, int32_t width, int32_t height, bool popupStyle, bool drawText,
                                  int32_t alignment);
    qx::gui::COptionMenu* AddMenuWithBitmap(qx::gui::CViewContainer* container, qx::gui::CColor fontColour,
                                            qx::gui::CBitmap* background, int32_t tag, int32_t x, int32_t y,
                                            bool popupStyle, bool drawText, int32_t alignment);
    // A menu of the files of one of the engine's folder lists: the multi lists (multiList), or the
    // layer's; banks (bankList) or programs. The chosen entry goes to the engine as index / 207.
    qx::gui::COptionMenu* AddFileListMenu(qx::gui::CViewContainer* container, int32_t tag, int32_t layer,
                                          qx::gui::CBitmap* background, int32_t x, int32_t y, int32_t width,
                                          int32_t height, bool bankList, bool multiList, const char* placeholder);
    qx::gui::COptionMenu* AddFileListMenuWithBitmap(qx::gui::CViewContainer* container, int32_t tag, int32_t layer,
                                                    qx::gui::CBitmap* background, int32_t x, int32_t y, bool bankList,
                                                    bool multiList, const char* placeholder);

    // ---- Per-tag settings ------------------------------------------------------------------------
    void EnableParameterControls(int32_t tag, bool enabled);
    void SetDepthDisplayMode(int32_t tag, int32_t mode);
    virtual void SetParameterFont(int32_t tag, const qx::gui::CFontDesc& font);
    virtual void SetFontAll(const qx::gui::CFontDesc& font);
    virtual void SetParameterAlignment(int32_t tag, int32_t alignment);
    // The tag's controls and listener (tags outside the table: null).
    const ParameterControls_s* GetParameterControls(int32_t tag) const;
    Edit* GetParameterListener(int32_t tag);

    // ---- What the controls report (the listener) ---------------------------------------------
    void valueChanged(qx::gui::CControl* control) override;
    void ControlTouched(qx::gui::CControl* control, bool rightButton) override;
    void ControlHovered(qx::gui::CControl* control, const qx::gui::CPoint& where) override {}
    bool PostControlCommand(qx::gui::CControl* control, char code, int32_t a, int32_t b) override;
    bool SendControlCommand(qx::gui::CControl* control, char code, int32_t a, int32_t b, Note_c* note) override;
    // One step, a text or every changed value slot of the control to the engine; a page-flip
    // area flips the pages.
    virtual void HandleControlValue(CControlJx* control);
    virtual void ApplyControlValue(CControlJx* control);
    // A menu's choice to the engine, inside the host's begin and end of an edit.
    void AutomateChoice(int32_t tag, float value);

    // ---- Numbered frames and switch groups (switch_groups.cpp) -----------------------------------
    // Nothing unless 1 <= number < kSubFrameSlots, x, y >= 0, a bitmap of positive size and an
    // empty slot; the new frame hangs in no parent. The table owns it.
    CModulFrameJx* CreateSubFrame(int32_t number, int32_t x, int32_t y, qx::gui::CBitmap* bitmap, const char* name);
    // Names an existing page by a number (the product's main page) so groups can name it as
    // parent; the table does not own it.
    bool StoreSubFrame(int32_t number, CModulFrameJx* page);
    CModulFrameJx* GetSubFrame(int32_t number) const;
    // Takes the frame out of the container; released, it leaves the table too and goes.
    void RemoveSubFrameFrom(qx::gui::CViewContainer* container, int32_t number, bool release);
    void RemoveSubFrame(int32_t parentNumber, int32_t childNumber, bool release);
    virtual void AttachSubFrame(int32_t parentNumber, int32_t childNumber);
    // Shows list[position] (clamped) in the parent and hides the list's other frames; the list
    // ends at its first number <= 0. changed: whether a frame became shown or hidden.
    virtual void SelectSubFrame(qx::gui::CViewContainer* parent, std::span<const int32_t> list, int32_t position,
                                bool& changed);
    // The list ends at its first null; the caller keeps a reference to each listed view.
    virtual void SelectView(qx::gui::CViewContainer* parent, std::span<qx::gui::CView* const> views,
                            int32_t position);
    virtual void DetachSubFrames(int32_t count);
    virtual void DetachSubFrameTree(int32_t number, int32_t count);
    virtual void ReleaseContainer(CModulFrameJx*& slot);
    // Up to 22 frame numbers; a full table ignores further groups.
    void AddSwitchGroup(int32_t selector, int32_t parentNumber, std::span<const int32_t> frames);
    // Applies every group (tag -1) or the groups the tag selects, in passes until a pass changes
    // nothing, at most kSwitchPassLimit passes.
    void ApplySwitchGroups(int32_t tag);
    virtual void OnSwitchGroupsChanged() {}
    int32_t GetSwitchGroupCount() const { return switchGroupCount; }
    // Passes of the last ApplySwitchGroups that got to its groups (tests).
    int32_t GetLastSwitchPassCount() const { return lastSwitchPasses; }

    // ---- State --------------------------------------------------------------------------------
    Synth* GetEngine() const { return engine; }
    int32_t GetParameterCount() const { return parameterCount; }
    bool IsBuilt() const { return built.load(std::memory_order_acquire); }
    // The product marks the editor built once every control is placed.
    void SetBuilt(bool on) { built.store(on, std::memory_order_release); }
    bool IsSkinLoaded() const { return skinLoaded; }
    bool IsBackPageShown() const { return backPageShown; }
    bool IsRefreshing() const { return refreshing; }
    qx::gui::CFrame* GetFrame() const { return frame; }
    CModulFrameJx* GetMainPage() const { return mainPage; }
    CModulFrameJx* GetBackPage() const { return backPage; }
    qx::gui::CBitmap* GetMainBackground() const { return mainBackground; }
    qx::gui::CBitmap* GetBackBackground() const { return backBackground; }
    qx::gui::CColor GetTextColor() const { return textColour; }
    int32_t GetWindowWidth() const { return windowWidth; }
    int32_t GetWindowHeight() const { return windowHeight; }
    void SetKnobModeParameter(int32_t tag) { knobModeParameter.store(tag, std::memory_order_release); }
    int32_t GetKnobModeParameter() const { return knobModeParameter.load(std::memory_order_acquire); }
    const ExtensionList_s& GetTuningExtensions() const { return tuningExtensions; }
    const ExtensionList_s& GetPresetExtensions() const { return presetExtensions; }
    // A keyboard display in slot 0..2 (none exists in this product's pages).
    void SetKeyboardDisplay(int32_t slot, KeyboardDisplay_i* display);
    // Whether the calling thread is the editor thread.
    bool OnEditorThread() const;

    // Most passes of one ApplySwitchGroups; a layout whose groups never settle stops there.
    int32_t GetSwitchPassLimit() const { return switchGroupCount + 2; }

protected:
    // The engine calls that must run on the editor thread: elsewhere they are kept for the next
    // idle (true: kept, the caller returns).
    enum DeferredRequest_e : uint32_t {
        kDeferFlip = 1u << 0,
        kDeferLayout = 1u << 1,
        kDeferColourScheme = 1u << 2,
        kDeferEndDrags = 1u << 3,
    };
    bool KeepForIdle(DeferredRequest_e request, int32_t argument = 0);

    // Whether views may be destroyed now: no idle pass of the editor and no event of its window
    // is on the stack.
    bool IsBusy() const;

    // A tag inside the tables, or -1.
    int32_t ClampTag(int32_t tag) const;
    // Places a newly made kit control as the tag's secondary control driven as `type`; a control
    // that could not be placed is released (null).
    template <class C>
    C* PlacedSecondary(C* control, int32_t tag, int32_t type, qx::gui::CViewContainer* container);

private:
    void ApplyKeptRequests();
    void ApplyRefreshPass();
    void FinishPendingClose();
    // Looks at a change of the host's window's size: the room it keeps around the editor is the
    // host's own, unless the window shows another page's size more closely, which the host restored
    // by itself and is told otherwise once. A window that stays smaller than the editor before it
    // ever showed it is told the editor's size again (kHostSizeRetells); nothing else is.
    void WatchHostWindowSize();
    void NotePageSize(int32_t width, int32_t height);

    // ---- Views ----
    CModulFrameJx* mainPage = nullptr;
    CModulFrameJx* backPage = nullptr;
    qx::gui::CBitmap* mainBackground = nullptr;
    qx::gui::CBitmap* backBackground = nullptr;
    qx::gui::CColor textColour{255, 255, 255, 255};
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    ERect windowRect{};
    qx::gui::CFrame* frame = nullptr;

    // ---- Engine and state ----
    Synth* engine;
    std::atomic<bool> built{false};
    bool skinLoaded = false;
    int32_t parameterCount;
    bool backPageShown = false;
    std::atomic<int32_t> knobModeParameter{-1};
    std::atomic<std::thread::id> editorThread{};

    // ---- Per-parameter tables (sized to the parameter count, at most kTableSize) ----
    std::unique_ptr<Edit[]> listeners;
    std::unique_ptr<ParameterControls_s[]> controls;

    // ---- Switch groups and numbered frames ----
    std::array<FrameSwitchGroup_s, kSwitchGroupCapacity> switchGroups;
    int32_t switchGroupCount = 0;
    std::array<CModulFrameJx*, kSubFrameSlots> subFrames{};
    int32_t lastSwitchPasses = 0;

    // ---- Refresh ----
    bool refreshing = false;
    // Inside a refresh pass a whole-window redraw stands in for another full refresh.
    bool redrawAfterPass = false;
    ParameterRefreshQueue_c refreshQueue;
    std::vector<int32_t> refreshBatch;
    KeyboardNoteQueue_c keyboardNotes;
    std::array<KeyboardDisplay_i*, kKeyboardDisplays> keyboardDisplays{};
    std::atomic<uint32_t> keptRequests{0};
    std::atomic<bool> keptExpanded{false};
    std::atomic<int32_t> keptColourScheme{0};

    // ---- The host's window's size ----
    bool hostSizeKnown = false;
    int32_t hostWindowWidth = 0;
    int32_t hostWindowHeight = 0;
    bool hostMarginKnown = false;  // the room the host's window keeps around the editor
    int32_t hostMarginWidth = 0;
    int32_t hostMarginHeight = 0;
    bool sizeProbed = false;  // told a restored size and the editor's: the next size is the answer
    uint32_t sizeToldAt = 0;  // the gui clock's time of the last size told
    int32_t sizeRetellsLeft = 0;
    // The sizes the editor's pages have had, latest first.
    std::array<std::pair<int32_t, int32_t>, 4> pageSizes{};
    int32_t pageSizeCount = 0;

    // ---- Closing ----
    int32_t idleDepth = 0;
    bool closePending = false;

    ExtensionList_s tuningExtensions;
    ExtensionList_s presetExtensions;
};
