// The library's one export. A plug-in defines VSTPluginMain; the build publishes it as `main`,
// the name VST 2.4 hosts look up.
#pragma once

#include "platform/vst/aeffect.h"

#if defined(_WIN32)
#define QX_VST_EXPORT __declspec(dllexport)
#else
#define QX_VST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QX_VST_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);
