// EditorServices: what the shell calls of its editor window. The product's editor implements it
// (editor/ sits above plugin/, which never includes it), so the shell's calls go down through this
// one interface. It is also the host's editor (AEffEditor): the plug-in base owns it and deletes
// it last.
//
// Threads: ParameterChanged, RequestFullRefresh, ShowNote and ClearKeyboardDisplays come from any
// thread, the audio thread among them: they allocate nothing, never wait, and only record what the
// editor's next idle shows. The other calls belong to the host's user-interface thread; an editor
// that receives one on another thread (a host that resumes or loads chunks from its audio thread)
// keeps it for its next idle instead of touching its views there.
#pragma once

#include <cstdint>

#include "framework/note.h"
#include "platform/vst/aeffeditor.h"

class EditorServices : public AEffEditor {
public:
    using AEffEditor::AEffEditor;

    // A map entry's value changed; updateNow: the change was made inside a host or editor call.
    virtual void ParameterChanged(int32_t entry, bool updateNow) = 0;
    // Every control is to show the engine's values at the next idle.
    virtual void RequestFullRefresh() = 0;
    // A note started (velocity > 0) or ended (velocity 0), for the keyboard displays; toAll: every
    // display, otherwise the one of the note's channel.
    virtual void ShowNote(bool toAll, const NoteC_c& note) = 0;
    virtual void ClearKeyboardDisplays() = 0;
    // The layer the editor shows became `layer`.
    virtual void EditInstrumentChanged(int32_t layer) = 0;
    // The "Font Color" setting: 0 red, 1 light red, 2 white.
    virtual void SetColorScheme(int32_t scheme) = 0;
    // Swaps the main page and the back page (engine command 51).
    virtual void FlipMainAndBackFrames() = 0;
    // Expanded (true) or compact window layout (engine commands 63 and 64).
    virtual void SetExpanded(bool expanded) = 0;
    // Ends every running mouse drag of the editor's controls.
    virtual void EndAllDrags() = 0;
};
