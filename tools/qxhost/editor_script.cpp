// Parsing of the editor mode's steps.
#include "tools/qxhost/editor_script.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/gui/mouse.h"
#include "platform/vst/aeffect.h"
#include "tools/qxhost/number_text.h"

namespace qx::host {
namespace {

// Turns the text of an editor script into a list of EditorStep records. ParseEditorScript drops
// comments, cuts the text into steps and hands each trimmed piece to ParseStep, which splits it
// into words and branches on the first one. Each branch sets the kind, then checks the word count,
// then reads the values, and the input verbs finish with the modifier words. The helpers report
// failure by returning false, and the reason travels up through a string until ParseEditorScript
// adds the step's text and line number to it.
bool WholeNumber(const std::string& text, long lo, long hi, int& value)
{
    long v = 0;
    // The parsed number goes through a local long, so value keeps its old content when the text is
    // refused.
    if (!ParseLong(text, lo, hi, v))
        return false;
    value = static_cast<int>(v);
    return true;
}

// "X,Y" in window coordinates.
bool Point(const std::string& text, int& x, int& y)
{
    // The first comma splits the text: "12,34" gives x 12 and y 34, while "1,2,3" would pass "2,3"
    // on as the y text. x may already be written when y fails, so a caller must drop the step on
    // false.
    const size_t comma = text.find(',');
    return comma != std::string::npos && WholeNumber(text.substr(0, comma), 0, kMaxCoordinate, x) &&
           WholeNumber(text.substr(comma + 1), 0, kMaxCoordinate, y);
}

// Button and modifier words after a step's arguments; false on a word it does not know.
bool Modifiers(const std::vector<std::string>& words, size_t from, bool buttonsAllowed, EditorStep& step,
               std::string& bad)
{
    // Left is the default, so a click or drag without a button word uses the left button.
    uint32_t button = qx::gui::kLButton;
    uint32_t mods = 0;
    uint8_t keyMods = 0;
    // The words may come in any order. A repeated modifier sets the same bit again, and of several
    // button words the last one wins.
    for (size_t k = from; k < words.size(); ++k) {
        const std::string& w = words[k];
        if (buttonsAllowed && w == "left") button = qx::gui::kLButton;
        else if (buttonsAllowed && w == "right") button = qx::gui::kRButton;
        else if (buttonsAllowed && w == "middle") button = qx::gui::kMButton;
        else if (w == "shift") { mods |= qx::gui::kShift; keyMods |= MODIFIER_SHIFT; }
        else if (w == "control") { mods |= qx::gui::kControl; keyMods |= MODIFIER_CONTROL; }
        else if (w == "alt") { mods |= qx::gui::kAlt; keyMods |= MODIFIER_ALTERNATE; }
        else {
            bad = w;
            return false;
        }
    }
    // Each modifier is kept in two forms: the GUI kit's bits for mouse steps in buttons, and the
    // VstModifierKey bits for key steps in keyModifiers. Where button words are not allowed, no
    // button bit is set, but the modifier bits are still stored.
    step.buttons = (buttonsAllowed ? button : 0u) | mods;
    step.keyModifiers = keyMods;
    return true;
}

// On failure why holds a phrase such as "needs a point X,Y ...", worded to follow the quoted step
// in the final message.
bool ParseStep(const std::string& text, EditorStep& step, std::string& why)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    step = EditorStep{};
    step.text = text;
    const std::string& verb = w[0];
    // Counts the words after the verb. It has to pass before a branch indexes w[1] or w[2], since
    // those words may not exist.
    auto args = [&](size_t lo, size_t hi, const char* usage) {
        if (w.size() - 1 < lo || w.size() - 1 > hi) {
            why = std::string("needs ") + usage;
            return false;
        }
        return true;
    };
    std::string bad;
    // The list of known words in the message names the buttons just for steps that take one, so it
    // matches what Modifiers accepts.
    auto mods = [&](size_t from, bool buttons) {
        if (Modifiers(w, from, buttons, step, bad))
            return true;
        why = "does not know \"" + bad + "\" (" + (buttons ? "left, right, middle, " : "") + "shift, control, alt)";
        return false;
    };
    if (verb == "wait") {
        step.kind = EditorStepKind::kWait;
        if (!args(1, 1, "a time in ms: wait MS"))
            return false;
        if (!WholeNumber(w[1], 0, kMaxWaitMs, step.count)) {
            why = "needs a whole number of ms in 0.." + std::to_string(kMaxWaitMs);
            return false;
        }
        return true;
    }
    if (verb == "click") {
        step.kind = EditorStepKind::kClick;
        // At most five words: the point, one button and three modifiers.
        if (!args(1, 5, "a point: click X,Y [right|middle] [shift] [control] [alt]"))
            return false;
        if (!Point(w[1], step.x, step.y)) {
            why = "needs a point X,Y of whole numbers 0.." + std::to_string(kMaxCoordinate);
            return false;
        }
        return mods(2, true);
    }
    if (verb == "drag") {
        step.kind = EditorStepKind::kDrag;
        // At most seven words: two points, the step count, one button and three modifiers.
        if (!args(2, 7, "two points: drag X1,Y1 X2,Y2 [STEPS] [right|middle] [shift] [control] [alt]"))
            return false;
        if (!Point(w[1], step.x, step.y) || !Point(w[2], step.x2, step.y2)) {
            why = "needs two points X,Y of whole numbers 0.." + std::to_string(kMaxCoordinate);
            return false;
        }
        step.count = 10;
        size_t next = 3;
        // A third word that starts with a digit is the step count; other words are left for
        // Modifiers. "drag 1,1 5,5 20 right" gives count 20 and reads modifiers from word 4, while
        // "drag 1,1 5,5 right" keeps count 10 and reads them from word 3. The cast matters because
        // isdigit is undefined for negative char values.
        if (w.size() > 3 && !w[3].empty() && std::isdigit(static_cast<unsigned char>(w[3][0]))) {
            if (!WholeNumber(w[3], 1, kMaxDragSteps, step.count)) {
                why = "needs a number of steps in 1.." + std::to_string(kMaxDragSteps);
                return false;
            }
            next = 4;
        }
        return mods(next, true);
    }
    if (verb == "wheel") {
        step.kind = EditorStepKind::kWheel;
        if (!args(2, 5, "a point and notches: wheel X,Y NOTCHES [shift] [control] [alt]"))
            return false;
        if (!Point(w[1], step.x, step.y)) {
            why = "needs a point X,Y of whole numbers 0.." + std::to_string(kMaxCoordinate);
            return false;
        }
        // Zero lies inside the parsed range but would be a wheel turn without movement, so it is
        // refused separately.
        if (!WholeNumber(w[2], -100, 100, step.count) || step.count == 0) {
            why = "needs a number of notches in -100..100 other than 0 (positive: up)";
            return false;
        }
        // A wheel step takes no button, so "left" or "right" here is reported as an unknown word.
        return mods(3, false);
    }
    if (verb == "key" || verb == "keydown" || verb == "keyup") {
        step.kind = verb == "key" ? EditorStepKind::kKey
                    : verb == "keydown" ? EditorStepKind::kKeyDown
                                        : EditorStepKind::kKeyUp;
        // The three key verbs share this branch and differ in kind alone. The limit of four is the
        // key name and three modifiers.
        if (!args(1, 4, "a key: key NAME [shift] [control] [alt]"))
            return false;
        // The first word is read as a key name, so "key left" means the arrow key and not a mouse
        // button.
        if (!KeyFromName(w[1], step.character, step.virtualKey)) {
            why = "does not know the key \"" + w[1] +
                  "\" (left, right, up, down, return, escape, space, tab, back, home, end, next, or one character)";
            return false;
        }
        return mods(2, false);
    }
    if (verb == "set") {
        step.kind = EditorStepKind::kSet;
        if (!args(1, 1, "INDEX=VALUE"))
            return false;
        const size_t eq = w[1].find('=');
        double v = 0.0;
        // The test for a missing '=' must come first, because the substr calls after it rely on a
        // valid position. "3=0.5" gives index 3 and value 0.5.
        if (eq == std::string::npos || !WholeNumber(w[1].substr(0, eq), 0, 100000000, step.index) ||
            !ParseDouble(w[1].substr(eq + 1), 0.0, 1.0, v)) {
            why = "needs INDEX=VALUE with a parameter index and a value 0..1";
            return false;
        }
        step.value = static_cast<float>(v);
        return true;
    }
    if (verb == "shot" || verb == "expect") {
        step.kind = verb == "shot" ? EditorStepKind::kShot : EditorStepKind::kExpect;
        if (!args(1, 1, "a PNG file name"))
            return false;
        // The name is a single word, since the step was split at white space; a file name with a
        // space in it fails the count check above.
        step.file = w[1];
        return true;
    }
    if (verb == "choose") {
        step.kind = EditorStepKind::kChoose;
        if (!args(2, 2, "two points: choose X,Y PX,PY"))
            return false;
        if (!Point(w[1], step.x, step.y) || !Point(w[2], step.x2, step.y2)) {
            why = "needs two points X,Y of whole numbers 0.." + std::to_string(kMaxCoordinate);
            return false;
        }
        // A choose step takes no button or modifier words, so the left button is set here directly
        // instead of through Modifiers.
        step.buttons = qx::gui::kLButton;
        return true;
    }
    if (verb == "close" || verb == "open") {
        step.kind = verb == "close" ? EditorStepKind::kClose : EditorStepKind::kOpen;
        return args(0, 0, "no arguments");
    }
    if (verb == "reopen") {
        step.kind = EditorStepKind::kReopen;
        step.count = 1;
        if (!args(0, 1, "at most a count: reopen [N]"))
            return false;
        // Without a number the count stays at the 1 set above, so a bare "reopen" runs once.
        if (w.size() == 2 && !WholeNumber(w[1], 1, kMaxReopen, step.count)) {
            why = "needs a count in 1.." + std::to_string(kMaxReopen);
            return false;
        }
        return true;
    }
    why = "is not a step (wait, click, drag, wheel, key, keydown, keyup, choose, set, shot, expect, close, open, "
          "reopen)";
    return false;
}

} // namespace

// Names are compared exactly, lower case, before the single-character rule. On success one of the
// two outputs is set and the other is 0: "a" gives character 97 and virtualKey 0, "tab" gives
// character 0 and VKEY_TAB.
bool KeyFromName(const std::string& name, int32_t& character, uint8_t& virtualKey)
{
    static const struct {
        const char* name;
        uint8_t key;
    } kKeys[] = {{"left", VKEY_LEFT},     {"right", VKEY_RIGHT},   {"up", VKEY_UP},       {"down", VKEY_DOWN},
                 {"return", VKEY_RETURN}, {"escape", VKEY_ESCAPE}, {"space", VKEY_SPACE}, {"tab", VKEY_TAB},
                 {"back", VKEY_BACK},     {"home", VKEY_HOME},     {"end", VKEY_END},     {"next", VKEY_NEXT}};
    for (const auto& k : kKeys)
        if (name == k.name) {
            character = 0;
            virtualKey = k.key;
            return true;
        }
    // Accepts '!' to '~'. The space character is left out, as it separates words in a script; the
    // name "space" stands for it. A byte above 126 fails whether char is signed or not.
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
        character = name[0];
        virtualKey = 0;
        return true;
    }
    return false;
}

// The list is emptied first. After a failure it still holds the steps parsed before the faulty
// one, so the return value decides whether it may be used.
bool ParseEditorScript(const std::string& text, std::vector<EditorStep>& steps, std::string& error)
{
    steps.clear();
    std::string current;
    int line = 1;
    bool comment = false;
    // Closes the step collected so far. A blank one is accepted and adds nothing, which allows
    // empty lines, a trailing ';' and lines holding just a comment.
    auto finish = [&]() {
        const size_t first = current.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            const size_t last = current.find_last_not_of(" \t\r");
            const std::string stepText = current.substr(first, last - first + 1);
            EditorStep step;
            std::string why;
            if (!ParseStep(stepText, step, why)) {
                error = "editor step \"" + stepText + "\"" + (line > 1 ? " (line " + std::to_string(line) + ")" : "") +
                        " " + why;
                return false;
            }
            steps.push_back(step);
        }
        current.clear();
        return true;
    };
    for (char c : text) {
        // The line end is tested before the comment flag, as it is what ends a comment. The step
        // is closed before line is raised, so an error names the line the step stands on.
        if (c == '\n') {
            if (!finish())
                return false;
            comment = false;
            ++line;
        } else if (comment) {
            // This skips a ';' inside a comment too, so commented-out steps are not split off and
            // parsed.
            continue;
        } else if (c == '#') {
            // Text before the '#' stays in current and is parsed at the line end: "wait 5 # pause"
            // becomes "wait 5".
            comment = true;
        } else if (c == ';') {
            if (!finish())
                return false;
        } else {
            current += c;
        }
    }
    // The last step needs no ';' or line end after it, so what is left over is parsed here.
    return finish();
}

} // namespace qx::host
