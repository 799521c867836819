// The library's never-destroyed process-wide state (LibraryStatic, StaticLock) for the sound
// modules, which reach the OS services only through the framework (platform/os/library_static.h).
#pragma once

#include "platform/os/library_static.h"

using qx::os::LibraryStatic;
using qx::os::StaticLock;
