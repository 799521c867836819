// CControlListenerJx: what the editor's own controls report to. It is the kit's control listener
// (value changes, modifier clicks, edit begin and end) plus a touch notice sent on every press (for
// MIDI controller learn), a hover notice, and the two ways a button or a pad hands the engine a
// command. The editor implements it, and so does each parameter's binding; tests use a recording
// fake. Controls talk to the engine only through it.
//
// Threads: the user-interface thread only (the kit's mouse, timer and draw callbacks).
#pragma once

#include <cstdint>

#include "platform/gui/control.h"
#include "platform/gui/geometry.h"

class Note_c;

class CControlListenerJx : public qx::gui::CControlListener {
public:
    // A press on the control (a menu included), before it acts; rightButton: the press used the
    // right button.
    virtual void ControlTouched(qx::gui::CControl* control, bool rightButton) {}
    // The pointer over a control that asked for hover notices (none does in this product).
    virtual void ControlHovered(qx::gui::CControl* control, const qx::gui::CPoint& where) {}

    // A command for the engine's idle pass, appended to its queue (touch areas, page flips).
    // False when nobody took it (no engine, full queue): the command is dropped.
    virtual bool PostControlCommand(qx::gui::CControl* control, char code, int32_t a, int32_t b) { return false; }
    // A command the engine carries out at once, with an optional note (preview pads). False when
    // nobody took it.
    virtual bool SendControlCommand(qx::gui::CControl* control, char code, int32_t a, int32_t b, Note_c* note)
    {
        return false;
    }
};
