// The kit's file dialog on X11: a modal window on a display connection of its own, run on the
// calling thread until the user chooses or cancels; the chooser model does the rest.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>

#include "platform/gui/file_chooser.h"
#include "platform/gui/rgba_image.h"
#include "platform/gui/x11_dialog_window.h"

namespace qx::gui {
namespace {

// Connects the X11 modal window to the FileChooser model: RunKitFileDialog opens the window at the
// model's layout size, turns each input callback into one call on the model, and stays in runModal
// until the outcome is no longer Open. KeyOf separates command keys from the rest, so the key
// callback knows whether to pass on a key or its text. The callbacks refer to locals of
// RunKitFileDialog, which outlive the loop that calls them.
bool KeyOf(unsigned long keysym, ChooserKey& key)
{
    switch (keysym) {
    case XK_Up: case XK_KP_Up: key = ChooserKey::Up; return true;
    case XK_Down: case XK_KP_Down: key = ChooserKey::Down; return true;
    case XK_Page_Up: case XK_KP_Page_Up: key = ChooserKey::PageUp; return true;
    case XK_Page_Down: case XK_KP_Page_Down: key = ChooserKey::PageDown; return true;
    case XK_Home: case XK_KP_Home: key = ChooserKey::Home; return true;
    case XK_End: case XK_KP_End: key = ChooserKey::End; return true;
    case XK_Return: case XK_KP_Enter: key = ChooserKey::Enter; return true;
    case XK_Escape: key = ChooserKey::Escape; return true;
    case XK_BackSpace: key = ChooserKey::BackSpace; return true;
    case XK_Tab: case XK_ISO_Left_Tab: key = ChooserKey::Tab; return true;
    default: return false;
    }
}

} // namespace

std::optional<std::string> RunKitFileDialog(const qx::os::DialogRequest& request)
{
    FileChooser chooser(request);
    const FileChooser::Layout& layout = chooser.layout();
    X11DialogWindow x;
    const X11DialogWindow::Placement placement = PlacementOver(request.ownerWindow, true);
    if (!x.open(request.title, layout.width, layout.height, "quendrix-file-dialog", placement)) return std::nullopt;
    X11DialogWindow::ModalInput input;
    input.draw = [&](RgbaImage& out) { DrawFileChooser(chooser, out); };
    input.press = [&](const CPoint& p, uint32_t timeMs) { chooser.mouseDown(p, timeMs); };
    input.release = [&](const CPoint& p) { chooser.mouseUp(p); };
    input.wheel = [&](int notches) { chooser.wheel(notches); };
    input.key = [&](XKeyEvent& e) {
        unsigned long keysym = 0;
        const std::string text = TypedText(e, &keysym);
        ChooserKey key{};
        // A command key goes first, so the text it may also carry is not typed. Text with Control
        // or Alt (Mod1) held is dropped; Shift passes, so capitals can be typed.
        if (KeyOf(keysym, key))
            chooser.key(key);
        else if (!text.empty() && !(e.state & (ControlMask | Mod1Mask)))
            chooser.type(text);
    };
    input.close = [&] { chooser.cancel(); };
    input.finished = [&] { return chooser.outcome() != FileChooser::Outcome::Open; };
    x.runModal(input);
    // An outcome other than Chosen gives an empty string, distinct from the nullopt above for a
    // window that never opened.
    return chooser.outcome() == FileChooser::Outcome::Chosen ? chooser.chosenPath() : std::string();
}

} // namespace qx::gui
