// Synth: the two command queues (audio and idle), their drains, the engine commands the editor
// sends and the choice of the layer shown in the editor.
#include "framework/command_codes.h"
#include "plugin/synth.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/module_base.h"
#include "framework/system_clock.h"
#include "plugin/midi_layer.h"

namespace {

// Set while any instance in the process drains its idle queue.
std::atomic<bool> gIdleDrainRunning{false};


} // namespace

// Builds the command on the stack and pushes it to the audio or idle queue. False means it was
// refused here or by the queue, so a caller that handed over memory still owns it. The data and
// text pointers are stored as given, not what they point to, so they must stay valid until the
// queue is drained.
bool Synth::PostCommand(bool toAudio, char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode)
{
    // Controller feedback means nothing before the first block.
    if (code == kCmdControllerFeedback && sampleCounter.load() == 0)
        return false;
    Command_s command;
    command.Clear();
    command.code = code;
    command.a = a;
    command.b = b;
    command.data = data;
    command.text = text;
    return (toAudio ? audioQueue : idleQueue).Push(&command, pushMode);
}

bool Synth::PostIdleCommand(char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode)
{
    return PostCommand(false, code, a, b, data, text, pushMode);
}

bool Synth::PostAudioCommand(char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode)
{
    return PostCommand(true, code, a, b, data, text, pushMode);
}

// The text is copied because the caller's buffer may be gone by the time the idle drain shows it;
// a null text becomes an empty string in a one-byte copy. The caption is not copied, so it must
// outlive the queued command, as a literal does.
bool Synth::PostErrorMessage(const char* caption, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy)
        return false;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    // Once the push succeeds, the copy belongs to the queue and ExecuteIdleCommand deletes it
    // after showing it; on failure it is deleted here.
    if (!PostIdleCommand(kCmdErrorMessage, 0, 0, copy, const_cast<char*>(caption), kPushReplace)) {
        delete[] copy;
        return false;
    }
    return true;
}

// RenderBlock calls this before any layer renders, so queued notes and resets take effect in the
// same block. The loop runs until the queue is empty, including commands pushed meanwhile.
void Synth::DrainAudioQueue()
{
    Command_s command;
    while (audioQueue.Pop(&command))
        ExecuteAudioCommand(command);
}

void Synth::DrainIdleQueue()
{
    // Comes before the test of the flag, so the configuration is applied even while another
    // instance is draining.
    ApplyIoConfiguration();
    // The exchange sets the flag and returns its former value in one step. A nested call, or one
    // from another instance, leaves at once and its commands stay queued for a later drain.
    if (gIdleDrainRunning.exchange(true))
        return;
    if (engineLock.Lock()) {
        // Read before the commands run, so time spent in a long drain counts as idle time elapsed
        // for the watchdog in RenderBlock.
        const uint32_t started = GetSystemMilliseconds();
        Command_s command;
        while (idleQueue.Pop(&command))
            ExecuteIdleCommand(command);
        lastIdleTime.store(started);
        engineLock.Unlock();
    }
    // Cleared whether or not the lock was obtained; otherwise no instance could drain its idle
    // queue again.
    gIdleDrainRunning.store(false);
}

void Synth::ExecuteAudioCommand(const Command_s& command)
{
    switch (command.code) {
    case 0:
        return;
    case kCmdMidiZoned:
    case kCmdMidiUnzoned:
        // The layer number travelled through the queue, so it is checked against the current
        // count, and an empty layer slot is skipped.
        if (instruments && command.a >= 0 && command.a < instrumentCount)
            if (Instrument_c* layer = instruments[static_cast<size_t>(command.a)])
                layer->ParseQueuedCommand(command.midi, command.code == kCmdMidiZoned);
        return;
    case kCmdResetLayers:
        ResetAllInstruments();
        return;
    case kCmdClearLayerModules:
        if (instruments && command.a >= 0 && command.a < instrumentCount)
            if (Instrument_c* layer = instruments[static_cast<size_t>(command.a)])
                layer->ClearModuleStates();
        return;
    case kCmdReleaseNotes:
        // 255 stands for all layers; other values name a single one.
        if (command.a == 255)
            AllNotesOff();
        else
            ReleaseInstrumentNotes(command.a);
        return;
    case kCmdControllerFeedback:
        // a: the layer, b: the map entry; -1 asks for every assignment.
        if (command.b == -1)
            SendAllControllerFeedback();
        else
            SendControllerFeedback(command.a, command.b);
        return;
    default:
        // Codes not handled here move on to the idle queue. The text pointer is dropped on the
        // way, so a command that needs it must be posted to the idle queue directly.
        PostIdleCommand(command.code, command.a, command.b, command.data, nullptr, kPushAppend);
        return;
    }
}

void Synth::ExecuteIdleCommand(const Command_s& command)
{
    switch (command.code) {
    case 0:
        return;
    case kCmdLevelMeter:
        // The text field carries a pointer to a double here, not characters. If it or the module
        // is null, the command does nothing.
        if (auto* module = static_cast<Part_c*>(command.data); module && command.text)
            module->SetNormalized(command.a, command.b, static_cast<float>(*static_cast<const double*>(command.text)));
        return;
    case kCmdHostValue: {
        Part_c* module = nullptr;
        int32_t parameter = -1;
        int32_t layer = -1;
        // The map turns the host's index into module, parameter and layer. The write and its
        // reaction share one hold on that layer, which ends before the editor is refreshed; the
        // refresh happens even when the index maps to nothing.
        if (LookUpHostParameter(command.a, &module, &parameter, &layer)) {
            LayerWriteHold writes(*this, layer, layer + 1);
            module->SetValue(layer, parameter, command.b);
            OnParameterChanged(layer, module, parameter);
        }
        RefreshEditorParameter(command.a, false);
        return;
    }
    case kCmdSelectMultiProgram:
        SelectMultiProgram(command.b);
        return;
    case kCmdSelectMultiBank:
        SelectMultiBank(command.b);
        return;
    case kCmdHostProgram:
        if (synGlo.IsOn(0, SynGlo_c::kAllowHostProgram))
            ChangeProgramFromHost(command.b);
        return;
    case kCmdSelectProgram:
        SelectProgram(command.a, command.b);
        return;
    case kCmdSelectBank:
        SelectBank(command.a, command.b, false);
        return;
    case kCmdParameterReaction: {
        // A reaction runs inside its layer's parameter lock, as it would inside the write.
        LayerWriteHold writes(*this, command.a, command.a + 1);
        OnParameterChanged(command.a, static_cast<Part_c*>(command.data), command.b);
        return;
    }
    case kCmdModuleReaction: {
        // A write that reached the module on the audio thread, whose reaction touches files or the
        // registry, shows a message or asks the user: it runs here, under the lock its write would
        // have taken.
        auto* module = static_cast<Part_c*>(command.data);
        if (!module)
            return;
        const bool layered = GetModuleKindOf(module) != kModuleGlobal;
        // A global module belongs to no layer, so it passes the empty range 0 to 0; a layered one
        // passes its own layer, for example 2 to 3.
        LayerWriteHold writes(*this, layered ? command.a : 0, layered ? command.a + 1 : 0);
        module->ParameterChanged(command.a, command.b);
        RefreshEditor();
        return;
    }
    case kCmdMidiProgramChange:
        // With a multi program list present, the program number selects a multi and the layer in a
        // is ignored.
        if (multiProgramList)
            SelectMultiProgram(command.b);
        else
            SelectProgram(command.a, command.b);
        return;
    case kCmdMidiBankSelect:
        if (multiBankList)
            SelectMultiBank(command.b);
        else
            SelectBank(command.a, command.b, true);
        return;
    case kCmdSelectEditLayer:
        SelectEditInstrument(command.a);
        return;
    case kCmdErrorMessage: {
        char* message = static_cast<char*>(command.data);
        ShowErrorMessage(static_cast<const char*>(command.text), message);
        delete[] message;
        return;
    }
    default:
        HandleCommand(command.code, command.a, command.b, command.data);
        return;
    }
}

// Returns true when the command was handled. ExecuteIdleCommand sends its unmatched codes here and
// ignores the result, so an unknown code is dropped.
bool Synth::HandleCommand(char code, int32_t a, int32_t b, void* data)
{
    HostCallScope scope(*this);
    ServiceIdleWatchdog();
    switch (code) {
    case kCmdEditorKey:
        return HandleEditorKey(static_cast<uint8_t>(b));
    case kCmdNothing62:
    case kCmdLayerNotice:
        return true;
    case kCmdPresetPath:
    case kCmdProgramForward:
    case kCmdProgramBackward:
        // Program stepping and preset paths are the engine's.
        return false;
    case kCmdFlipFrames:
        if (EditorServices* editor = GetSynthEditor())
            editor->FlipMainAndBackFrames();
        return true;
    case kCmdExpand:
    case kCmdCompact:
        if (EditorServices* editor = GetSynthEditor())
            editor->SetExpanded(code == kCmdExpand);
        return true;
    case kCmdPreviewNote:
        if (const auto* note = static_cast<const Note_c*>(data))
            PlayPreviewNote(a, Note_c(note->key, note->velocity));
        return true;
    default:
        return false;
    }
}

bool Synth::HandleEditorKey(uint8_t virtualKey)
{
    if (virtualKey == VKEY_LEFT) {
        HandleCommand(kCmdProgramBackward, 0, 0, nullptr);
        return true;
    }
    if (virtualKey == VKEY_RIGHT) {
        HandleCommand(kCmdProgramForward, 0, 0, nullptr);
        return true;
    }
    return false;
}

void Synth::SelectEditInstrument(int32_t layer)
{
    // With 4 layers, 7 becomes 3 and -2 becomes 0. The inner max keeps the upper bound from
    // falling below the lower one when there are no layers, which std::clamp does not allow.
    layer = std::clamp(layer, 0, std::max(0, instrumentCount - 1));
    if (layer == editLayer.load())
        return;
    // Stored before the calls below, so whatever they run already reads the new layer, and a
    // nested request for the same layer returns at once.
    editLayer.store(layer);
    synGlo.SetValue(0, SynGlo_c::kEditInstrument, layer);
    if (EditorServices* editor = GetSynthEditor())
        editor->EditInstrumentChanged(layer);
    // Every layer is written, not just the old and new ones, so exactly one is left marked as
    // edited.
    for (int32_t k = 0; k < instrumentCount; ++k)
        synGloIns.SetValue(k, SynGloIns_c::kEdited, k == layer ? 1 : 0);
}
