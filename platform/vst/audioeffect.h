// Plug-in base classes over the VST 2.4 interface: AudioEffect answers the 2.0 core of the
// dispatcher, AudioEffectX the 2.x extensions. Every opcode lands on a virtual method; every host
// call the plug-in makes goes through one of the wrappers below.
#pragma once

#include "platform/vst/aeffect.h"
#include "platform/vst/aeffeditor.h"

// Presents a C++ plug-in object to the host as the C struct that VST expects. The object holds
// that struct, cEffect, and getAeffect hands out its address, while FromAEffect finds the way back
// from the struct to the object. Setters such as setNumInputs and canProcessReplacing write
// straight into the struct, so a subclass describes itself by calling them. The virtual methods
// defined here answer with stored state, an empty string, zero or nothing, which leaves a subclass
// to override what it supports; processReplacing alone has no default body. AudioEffectX follows
// the same pattern and overrides dispatcher and resume.
class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();
    // Copying is barred because the struct inside holds a pointer to its own object; a copied
    // struct would still lead back to the source.
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }
    // The cast is right only if the object field was filled with an AudioEffect pointer, not with
    // a pointer to some other base of the plug-in.
    static AudioEffect* FromAEffect(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // State changes.
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    // Only stores the rate. An override that recomputes its own values must still store it, or
    // getSampleRate goes stale.
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }
    virtual float getSampleRate() { return sampleRate; }
    virtual VstInt32 getBlockSize() { return blockSize; }

    // Processing. The accumulating `process` is answered by adding processReplacing's output.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // The default leaves the output buffers untouched, so canDoubleReplacing belongs with a
    // subclass that overrides this.
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {}

    // Parameters.
    virtual void setParameter(VstInt32 index, float value) {}
    virtual float getParameter(VstInt32 index) { return 0.0f; }
    virtual void setParameterAutomated(VstInt32 index, float value);
    // Writes just the terminator, so the host reads an empty string; the buffer must not be null.
    virtual void getParameterLabel(VstInt32 index, char* label) { *label = 0; }
    virtual void getParameterDisplay(VstInt32 index, char* text) { *text = 0; }
    virtual void getParameterName(VstInt32 index, char* text) { *text = 0; }

    // Programs and chunks.
    virtual VstInt32 getProgram() { return curProgram; }
    // The number is stored unchecked; an override that indexes a table with it has to bound it
    // first.
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* name) {}
    virtual void getProgramName(char* name) { *name = 0; }
    // The result is the chunk's size in bytes. With the default 0 the data pointer is not written,
    // so the size must be looked at first.
    virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }

    // Identity and I/O set-up.
    virtual void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(VstInt32 n) { cEffect.numInputs = n; }
    virtual void setNumOutputs(VstInt32 n) { cEffect.numOutputs = n; }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    virtual void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    virtual void setEditor(AEffEditor* ed);
    virtual AEffEditor* getEditor() { return editor; }

    // Host calls.
    virtual VstInt32 getMasterVersion();
    virtual VstInt32 getCurrentUniqueId();
    virtual void masterIdle();
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);

protected:
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    // Changes one flag and keeps the others: with flags 5 and flag 4, false gives 5 & ~4 = 1, and
    // true gives 5 again.
    void setFlag(VstInt32 flag, bool state)
    {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    // Rate and block size start at usable values, so code that divides by them works before the
    // host has reported its own.
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect;
};

// Adds the 2.x calls on top of the base. The inline defaults decline by returning 0 or false,
// apart from canParameterBeAutomated, which agrees, and getVstVersion, which reports kVstVersion.
class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // 2.x plug-in side.
    virtual VstInt32 processEvents(VstEvents* events) { return 0; }
    virtual bool canParameterBeAutomated(VstInt32 index) { return true; }
    virtual bool string2parameter(VstInt32 index, char* text) { return false; }
    // Returning false leaves the text buffer unwritten, unlike getProgramName, which ends it at
    // once.
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) { return false; }
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual VstPlugCategory getPlugCategory();
    virtual bool setBypass(bool onOff) { return false; }
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) { return 0; }
    // In VST 2 the answer is 1 for yes and -1 for no; 0 means the plug-in does not know.
    virtual VstInt32 canDo(char* text) { return 0; }
    virtual VstInt32 getTailSize() { return 0; }
    virtual VstInt32 fxIdle() { return 0; }
    virtual bool keysRequired() { return false; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual bool setProcessPrecision(VstInt32 precision) { return false; }
    virtual VstInt32 beginLoadBank(void* ptr) { return 0; }
    virtual VstInt32 beginLoadProgram(void* ptr) { return 0; }

    virtual void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    virtual void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

    // 2.x host calls.
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    virtual bool sendVstEventsToHost(VstEvents* events);
    virtual bool ioChanged();
    virtual bool sizeWindow(VstInt32 width, VstInt32 height);
    virtual bool updateDisplay();
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual VstInt32 getHostVendorVersion();
    virtual VstInt32 canHostDo(const char* text);
    virtual bool isInputConnected(VstInt32 input);
    virtual bool isOutputConnected(VstInt32 output);
    virtual double updateSampleRate();
    virtual VstIntPtr updateBlockSize();
    virtual void wantEvents(VstInt32 filter = 1);

    void resume() override;
};
