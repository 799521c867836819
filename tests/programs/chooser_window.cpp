// A stand-in for a desktop chooser's window, as Debian 12's zenity maps its file selection: a
// dialog that names its process in _NET_WM_PID and belongs to no window (no WM_TRANSIENT_FOR). The
// window manager's close cancels it (status 1). Like zenity, it runs on when its window is
// destroyed by another client; it ends by itself (status 3) only after twenty seconds, so a test
// that fails never hangs. Usage: qx_test_chooser_window TITLE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

int KeepGoing(Display*, XErrorEvent*) { return 0; }
int Broken(Display*) { _exit(1); }

} // namespace

int main(int argc, char** argv)
{
    const std::string title = argc > 1 ? argv[1] : "Stand-in Chooser";
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    XSetErrorHandler(&KeepGoing);
    XSetIOErrorHandler(&Broken);
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(d, screen);
    attrs.event_mask = ExposureMask | StructureNotifyMask;
    const Window w = XCreateWindow(d, RootWindow(d, screen), 120, 90, 360, 240, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint;
    hints->input = True;
    Xutf8SetWMProperties(d, w, title.c_str(), title.c_str(), argv, argc, nullptr, hints, nullptr);
    XFree(hints);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &close, 1);
    XMapWindow(d, w);
    XFlush(d);

    int status = 3;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (status == 3 && std::chrono::steady_clock::now() < until) {
        while (status == 3 && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == close) status = 1;
        }
        pollfd readable{ConnectionNumber(d), POLLIN, 0};
        if (status == 3) poll(&readable, 1, 100);
    }
    XCloseDisplay(d);
    return status;
}
