// A stand-in for another plug-in's window system, loaded and unloaded by a test as a host loads
// plug-ins: when it starts it sets X error and I/O error handlers of its own, which only count what
// they hear (after an I/O error Xlib then ends the process), and when it stops it puts back the
// handlers it found. Once it is unloaded its handlers' code is gone: a call to one crashes.
#include <X11/Xlib.h>

namespace {

int* gErrors = nullptr;
XErrorHandler gFoundError = nullptr;
XIOErrorHandler gFoundIOError = nullptr;

int StandInError(Display*, XErrorEvent*)
{
    ++*gErrors;
    return 0;
}

int StandInIOError(Display*)
{
    ++*gErrors;
    return 0;
}

} // namespace

// Counts into `heard` every error and loss its handlers hear.
extern "C" __attribute__((visibility("default"))) void StandInStart(int* heard)
{
    gErrors = heard;
    gFoundError = XSetErrorHandler(&StandInError);
    gFoundIOError = XSetIOErrorHandler(&StandInIOError);
}

extern "C" __attribute__((visibility("default"))) void StandInStop()
{
    XSetErrorHandler(gFoundError);
    XSetIOErrorHandler(gFoundIOError);
}
