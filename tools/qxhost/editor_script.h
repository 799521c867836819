// The steps of qxhost's editor mode, as written on the command line or in a script file: waits,
// clicks, drags, wheel turns and keys at window coordinates, choices in a popup menu, host parameter
// writes, screenshots and their comparison, closing and reopening the editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::host {

enum class EditorStepKind {
    kWait,    // wait MS: idle the editor for MS milliseconds
    kClick,   // click X,Y [right|middle] [shift] [control] [alt]
    kDrag,    // drag X1,Y1 X2,Y2 [STEPS] [right|middle] [shift] [control] [alt]
    kWheel,   // wheel X,Y NOTCHES [shift] [control] [alt]
    kKey,     // key NAME [shift] [control] [alt]: effEditKeyDown then effEditKeyUp
    kKeyDown, // keydown NAME ...
    kKeyUp,   // keyup NAME ...
    kSet,     // set INDEX=VALUE: setParameter from the host
    kShot,    // shot FILE.png: the window's pixels
    kExpect,  // expect FILE.png: the window's pixels must equal the picture
    kClose,   // close: effEditClose
    kOpen,    // open: effEditGetRect and effEditOpen again
    kReopen,  // reopen N: N times close, open and one idle
    kChoose,  // choose X,Y PX,PY: click a menu at X,Y, then the entry at PX,PY of the popup it shows
};

struct EditorStep {
    EditorStepKind kind = EditorStepKind::kWait;
    std::string text; // the step as written, for reports
    int x = 0, y = 0, x2 = 0, y2 = 0; // drag: the end; choose: the point in the popup
    int count = 0;          // wait: ms; drag: steps; wheel: notches (positive up); reopen: times
    uint32_t buttons = 0;   // click, drag: the GUI kit's button and modifier bits
    int32_t character = 0;  // key: effEditKeyDown's index (the character, 0 for a virtual key)
    uint8_t virtualKey = 0; // key: VKEY_ value, 0 for a character
    uint8_t keyModifiers = 0; // key: VstModifierKey bits
    int32_t index = 0;      // set
    float value = 0.0f;     // set
    std::string file;       // shot, expect
};

// Limits on a script.
constexpr int kMaxWaitMs = 600000;
constexpr int kMaxDragSteps = 1000;
constexpr int kMaxReopen = 10000;
constexpr int kMaxCoordinate = 32767;

// Parses steps separated by ';' or line ends; '#' starts a comment running to the line's end.
// False with a one-line reason naming the step at fault.
bool ParseEditorScript(const std::string& text, std::vector<EditorStep>& steps, std::string& error);

// The effEditKeyDown arguments for a key name: a virtual key name (left, right, up, down, return,
// escape, space, tab, back, home, end, next) or one printable character. False when unknown.
bool KeyFromName(const std::string& name, int32_t& character, uint8_t& virtualKey);

} // namespace qx::host
