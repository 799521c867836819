// ProcessingPause: holds a module out of the audio thread while its buffers are replaced. It
// switches the module off through the base handshake (which waits until a running block has left),
// and on leaving switches it back on when it was on. Used by the effects whose lines depend on the
// sample rate, so a rate change never frees memory under a running block.
#pragma once

#include "framework/module_base.h"

class ProcessingPause {
public:
    explicit ProcessingPause(Part_c& part) : module(part), wasEnabled(part.IsEnabled())
    {
        // The base handshake only: derived modules may free their lines in their own Disable.
        module.Part_c::Disable();
    }
    ~ProcessingPause()
    {
        if (wasEnabled)
            module.Part_c::Enable();
    }
    ProcessingPause(const ProcessingPause&) = delete;
    ProcessingPause& operator=(const ProcessingPause&) = delete;

private:
    Part_c& module;
    bool wasEnabled;
};
