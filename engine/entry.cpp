// The library's entry: hosts call it once per plug-in instance with their callback.
#include <new>

#include "engine/quendrix.h"
#include "platform/gui/message_window.h"
#include "platform/vst/plugin_main.h"

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster)
{
    // A host that does not tell its VST version gets no plug-in.
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    // Inside a host the user sees no stderr: messages (a refused bank, a bad tuning file) open a
    // small window of the GUI kit where a display is at hand.
    qx::gui::UseMessageWindows();
    auto* effect = new (std::nothrow) Quendrix_c(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
}
