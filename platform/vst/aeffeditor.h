// Base of a plug-in's editor window. The plug-in base owns it and deletes it last.
#pragma once

#include "platform/vst/aeffect.h"

// Supplies default behaviour for an editor: open() keeps the host's window, close() forgets it and
// isOpen() reports whether one is held. The remaining requests are declined or ignored until a
// subclass overrides them.
class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;

    virtual AudioEffect* getEffect() { return effect; }
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }
    virtual bool open(void* ptr)
    {
        // Kept even though the result is false, so isOpen() turns true.
        systemWindow = ptr;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode& keyCode) { return false; }
    virtual bool onKeyUp(VstKeyCode& keyCode) { return false; }
    virtual bool onWheel(float distance) { return false; }
    virtual bool setKnobMode(VstInt32 val) { return false; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
