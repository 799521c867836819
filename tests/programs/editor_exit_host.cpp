// A host that ends its process with the plug-in's editor open, as one does that exits after a fatal
// X error (GDK calls exit at a BadWindow): its GUI thread may still idle, close and open the editor
// while exit() runs the plug-in library's static destructors. Usage:
//   qx_test_editor_exit_host PLUGIN after-destructors
//     An exit handler registered before the library is loaded runs after the library's static
//     destructors: there it frees Xlib's global locks, as Xlib's own destructor does later in
//     exit(), idles the open editor, as a host's GUI thread would, closes it, opens it again (which
//     may fail now) and idles it, and closes the editor and the plug-in.
//   qx_test_editor_exit_host PLUGIN thread IDLES
//     A GUI thread opens the editor and idles it without pause; the main thread calls exit() once
//     that thread has idled IDLES times.
// Exits 0 when the process ended as asked; a crash ends it by a signal. A step that cannot happen
// (no display, no plug-in) exits 2.
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/vst/aeffect.h"

namespace {

constexpr int kCannot = 2;

AEffect* gEffect = nullptr;
void* gParent = nullptr;  // the host's window the editor opens in

VstIntPtr VSTCALLBACK HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterSizeWindow: return 1;
    default: return 0;
    }
}

VstIntPtr Call(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr)
{
    return gEffect->dispatcher(gEffect, opcode, 0, value, ptr, 0.0f);
}

[[noreturn]] void Cannot(const char* what)
{
    std::fprintf(stderr, "editor exit host: %s\n", what);
    _exit(kCannot);
}

// The host's window, on a connection of the host's own.
void* MakeHostWindow()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) Cannot("no display");
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1000, 700, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(w));
}

void LoadPlugIn(const char* file)
{
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) Cannot(dlerror());
    using Main = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Main>(dlsym(library, "VSTPluginMain"));
    if (!entry) entry = reinterpret_cast<Main>(dlsym(library, "main"));
    if (!entry) Cannot("no entry");
    gEffect = entry(&HostCallback);
    if (!gEffect || gEffect->magic != kEffectMagic) Cannot("no instance");
    Call(effOpen);
    gEffect->dispatcher(gEffect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Call(effSetBlockSize, 512);
    Call(effMainsChanged, 1);
}

bool OpenEditor()
{
    return Call(effEditOpen, 0, gParent) != 0;
}

void Idle(int times)
{
    for (int k = 0; k < times; ++k) {
        Call(effEditIdle);
        // Long enough between some idles for the editor's timers to come due.
        if (k % 4 == 3) usleep(20000);
    }
}

// Runs after the library's static destructors: what a host's GUI thread still does then.
void AfterTheLibrarysDestructors()
{
    // Xlib's destructor runs after every exit handler, while a host's GUI thread may still idle the
    // editor: here it comes first.
    XFreeThreads();
    Idle(12);
    Call(effEditClose);
    OpenEditor();
    Idle(12);
    Call(effEditClose);
    Call(effMainsChanged, 0);
    Call(effClose);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) Cannot("usage: qx_test_editor_exit_host PLUGIN after-destructors | thread IDLES");
    const std::string mode = argv[2];
    gParent = MakeHostWindow();
    if (mode == "after-destructors") {
        // Registered before the library is loaded, so it runs after every destructor the library
        // registers.
        std::atexit(&AfterTheLibrarysDestructors);
        LoadPlugIn(argv[1]);
        if (!OpenEditor()) Cannot("the editor did not open");
        Idle(8);
        std::exit(0);
    }
    if (mode == "thread" && argc > 3) {
        const int idles = std::atoi(argv[3]);
        LoadPlugIn(argv[1]);
        std::atomic<int> idled{0};
        std::thread gui([&idled] {
            if (!OpenEditor()) Cannot("the editor did not open");
            for (;;) {
                Call(effEditIdle);
                idled.fetch_add(1);
            }
        });
        gui.detach();
        while (idled.load() < idles) usleep(1000);
        std::exit(0);
    }
    Cannot("unknown mode");
}
