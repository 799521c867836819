// On Linux the exported symbol must literally be called `main`; C++ forbids a function of that
// name with this signature, so the symbol is named at assembly level and forwards.
#include "platform/vst/plugin_main.h"

#if !defined(_WIN32)
extern "C" QX_VST_EXPORT AEffect* QxExportedMain(audioMasterCallback audioMaster) __asm__("main");
extern "C" AEffect* QxExportedMain(audioMasterCallback audioMaster) { return VSTPluginMain(audioMaster); }
#endif
