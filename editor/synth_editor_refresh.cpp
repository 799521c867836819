// SynthEditor_c: the idle pass and the refresh requests by which engine changes reach the
// controls, the knob mode, the colour scheme, the keyboard notes and the engine calls kept for
// the editor thread.
#include <algorithm>

#include "editor/synth_editor.h"
#include "plugin/synth.h"

// ---- Idle ------------------------------------------------------------------------------------------

void SynthEditor_c::idle()
{
    if (!engine || !IsBuilt())
        return;
    // A file dialog, a question or a popup runs inside an event of the window (a press), where a
    // host may go on idling: the pass waits until that event is over, so nothing enters the
    // editor meanwhile.
    if (frame && frame->isInEvent())
        return;
    ++idleDepth;
    {
        Synth::HostCallScope scope(*engine);
        ApplyKeptRequests();
        // The engine's reactions posted for this side run before the controls are refreshed.
        if (IsBuilt())
            engine->DrainIdleQueue();
        if (IsBuilt() && !backPageShown)
            keyboardNotes.Apply(keyboardDisplays);
        if (IsBuilt() && skinLoaded)
            ApplyRefreshPass();
        if (IsBuilt() && frame)
            frame->idle();
        WatchHostWindowSize();
    }
    --idleDepth;
    if (idleDepth == 0 && closePending && !(frame && frame->isInEvent()))
        FinishPendingClose();
}

void SynthEditor_c::ApplyRefreshPass()
{
    // What was queued up to now is taken in one step; what arrives while it is applied waits for
    // the next pass.
    if (!refreshQueue.HasWork())
        return;
    refreshing = true;
    redrawAfterPass = false;
    if (refreshQueue.Take(refreshBatch)) {
        RefreshAllControls();
        if (mainPage)
            mainPage->invalid();
    } else {
        for (int32_t tag : refreshBatch) {
            if (!IsBuilt())
                break;  // closed from inside the pass
            UpdateParameterControls(tag, true);
        }
    }
    refreshing = false;
    if (redrawAfterPass && frame)
        frame->invalid();
    redrawAfterPass = false;
}

// ---- Refresh requests (any thread) -----------------------------------------------------------------

void SynthEditor_c::ParameterChanged(int32_t tag, bool updateNow)
{
    if (!IsBuilt() || tag < 0 || tag >= parameterCount)
        return;
    QueueParameterUpdate(tag, updateNow);
    if (tag == GetKnobModeParameter()) {
        if (OnEditorThread())
            ApplyKnobMode();
        else
            RequestFullRefresh();  // the full refresh applies the knob mode
    }
}

void SynthEditor_c::QueueParameterUpdate(int32_t tag, bool updateNow)
{
    if (!IsBuilt() || tag < 0 || tag >= parameterCount)
        return;
    refreshQueue.Queue(tag);
    if (updateNow && OnEditorThread())
        UpdateParameterControls(tag, false);
}

void SynthEditor_c::RequestFullRefresh()
{
    if (IsBuilt())
        refreshQueue.RequestFull();
}

void SynthEditor_c::RefreshAllControls()
{
    for (int32_t tag = 0; tag < parameterCount; ++tag)
        UpdateParameterControls(tag, false);
    ApplySwitchGroups(-1);
    if (GetKnobModeParameter() >= 0)
        ApplyKnobMode();
}

// ---- Knob mode -----------------------------------------------------------------------------------

bool SynthEditor_c::setKnobMode(VstInt32 mode)
{
    if (!engine || !engine->IsAllocated())
        return true;
    mode = std::clamp<VstInt32>(mode, kKnobModeCircular, kKnobModeLinear);
    Synth::HostCallScope scope(*engine);
    const int32_t parameter = GetKnobModeParameter();
    if (parameter >= 0) {
        engine->SetParameterIntValue(parameter, mode == kKnobModeLinear ? 1 : 0);
        ApplyKnobMode();
        ParameterChanged(parameter, true);
    }
    return true;
}

// ---- Colours -------------------------------------------------------------------------------------

void SynthEditor_c::SetColorScheme(int32_t scheme)
{
    if (KeepForIdle(kDeferColourScheme, scheme))
        return;
    SetTextColor(textColour.red, textColour.green, textColour.blue, textColour.alpha);
}

// ---- Keyboard displays ---------------------------------------------------------------------------

void SynthEditor_c::SetKeyboardDisplay(int32_t slot, KeyboardDisplay_i* display)
{
    if (slot >= 0 && slot < kKeyboardDisplays)
        keyboardDisplays[static_cast<size_t>(slot)] = display;
}

void SynthEditor_c::ShowNote(bool toAll, const NoteC_c& note)
{
    // Called with every note on and off, from the audio thread: recorded here, shown by idle.
    if (!IsBuilt())
        return;
    if (toAll) {
        for (int32_t d = 0; d < kKeyboardDisplays; ++d)
            keyboardNotes.Note(d, note.key, note.velocity);
    } else if (engine) {
        keyboardNotes.Note(engine->GetNoteChannel(note), note.key, note.velocity);
    }
}

void SynthEditor_c::ClearKeyboardDisplays()
{
    if (IsBuilt())
        keyboardNotes.ClearAll();
}

// ---- Calls kept for the editor thread ------------------------------------------------------------

bool SynthEditor_c::KeepForIdle(DeferredRequest_e request, int32_t argument)
{
    if (OnEditorThread())
        return false;
    switch (request) {
    case kDeferFlip:
        keptRequests.fetch_xor(kDeferFlip, std::memory_order_acq_rel);  // two flips cancel out
        return true;
    case kDeferLayout:
        keptExpanded.store(argument != 0, std::memory_order_relaxed);
        break;
    case kDeferColourScheme:
        keptColourScheme.store(argument, std::memory_order_relaxed);
        break;
    case kDeferEndDrags:
        break;
    }
    keptRequests.fetch_or(request, std::memory_order_acq_rel);
    return true;
}

void SynthEditor_c::ApplyKeptRequests()
{
    const uint32_t kept = keptRequests.exchange(0, std::memory_order_acq_rel);
    if (kept == 0)
        return;
    if (kept & kDeferEndDrags)
        EndAllDrags();
    if (kept & kDeferColourScheme)
        SetColorScheme(keptColourScheme.load(std::memory_order_relaxed));
    if (kept & kDeferLayout)
        SetExpanded(keptExpanded.load(std::memory_order_relaxed));
    if (kept & kDeferFlip)
        FlipMainAndBackFrames();
}
