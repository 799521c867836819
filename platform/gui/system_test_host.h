// SystemTestHost: the stand-in host window of the system the build is for (X11 or Win32). Both
// offer the same calls: create, parentHandle, resize, pump, capture, mouseDown/Move/Up, wheel.
#pragma once

#if defined(_WIN32)
#include "platform/gui/win32_test_host.h"
namespace qx::gui {
using SystemTestHost = Win32TestHost;
}
#else
#include "platform/gui/x11_test_host.h"
namespace qx::gui {
using SystemTestHost = X11TestHost;
}
#endif
