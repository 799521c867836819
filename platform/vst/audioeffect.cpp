// AudioEffect and AudioEffectX: the dispatcher's opcodes routed to virtual methods, and the host-
// call wrappers.
#include "platform/vst/audioeffect.h"

#include <cstring>

namespace {

// Buffers hosts pass for names and labels are short; stay inside what every host allocates.
constexpr size_t kHostTextBytes = kVstMaxVendorStrLen;

// The host's C entry point for opcodes. It finds the object behind the record and calls its
// virtual dispatcher, so the most derived class sees the opcode first.
VstIntPtr VSTCALLBACK DispatchThunk(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt)
{
    AudioEffect* fx = AudioEffect::FromAEffect(e);
    if (!fx)
        return 0;
    // For effClose this runs close() while the object is still whole; the delete comes afterwards.
    VstIntPtr result = fx->dispatcher(opcode, index, value, ptr, opt);
    if (opcode == effClose) {
        // The host gives the instance up with effClose: the object and its record go with it.
        delete fx;
        // Neither fx nor e may be touched from here on. The 1 replaces the 0 that the base
        // dispatcher returns for effClose.
        return 1;
    }
    return result;
}

// Frame count and buffers go through unchecked, so the plug-in's own method has to cope with
// whatever the host passes.
void VSTCALLBACK ProcessReplacingThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    if (AudioEffect* fx = AudioEffect::FromAEffect(e))
        fx->processReplacing(inputs, outputs, frames);
}

void VSTCALLBACK ProcessDoubleThunk(AEffect* e, double** inputs, double** outputs, VstInt32 frames)
{
    if (AudioEffect* fx = AudioEffect::FromAEffect(e))
        fx->processDoubleReplacing(inputs, outputs, frames);
}

// The accumulating call of old hosts: render into scratch blocks and add onto the host's buffers.
void VSTCALLBACK ProcessAccumulatingThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    AudioEffect* fx = AudioEffect::FromAEffect(e);
    if (!fx || frames <= 0 || !outputs)
        return;
    // Fixed sizes keep the scratch memory on the stack, 16 * 256 * 4 = 16,384 bytes, so the audio
    // thread does not allocate.
    constexpr VstInt32 kMaxOut = 16;
    constexpr VstInt32 kStep = 256;
    const VstInt32 numOut = e->numOutputs < kMaxOut ? e->numOutputs : kMaxOut;
    float scratch[kMaxOut][kStep];
    float* temp[kMaxOut];
    float* inPart[kMaxOut] = {};
    for (VstInt32 c = 0; c < kMaxOut; ++c)
        temp[c] = scratch[c];
    const VstInt32 numIn = e->numInputs < kMaxOut ? e->numInputs : kMaxOut;
    for (VstInt32 done = 0; done < frames; done += kStep) {
        // A call for 600 frames runs as 256, 256 and 88.
        const VstInt32 n = frames - done < kStep ? frames - done : kStep;
        // A channel the host left out stays null in every step, without the offset being added to
        // it.
        for (VstInt32 c = 0; c < numIn; ++c)
            inPart[c] = inputs && inputs[c] ? inputs[c] + done : nullptr;
        // Cleared for each step, so a channel the plug-in does not write adds silence and not the
        // previous step's sound.
        for (VstInt32 c = 0; c < numOut; ++c)
            for (VstInt32 i = 0; i < n; ++i)
                scratch[c][i] = 0.0f;
        fx->processReplacing(inPart, temp, n);
        for (VstInt32 c = 0; c < numOut; ++c) {
            // The plug-in still renders a channel whose host buffer is null; just the mixing is
            // skipped.
            if (!outputs[c])
                continue;
            for (VstInt32 i = 0; i < n; ++i)
                outputs[c][done + i] += scratch[c][i];
        }
    }
}

void VSTCALLBACK SetParameterThunk(AEffect* e, VstInt32 index, float value)
{
    if (AudioEffect* fx = AudioEffect::FromAEffect(e))
        fx->setParameter(index, value);
}

float VSTCALLBACK GetParameterThunk(AEffect* e, VstInt32 index)
{
    AudioEffect* fx = AudioEffect::FromAEffect(e);
    return fx ? fx->getParameter(index) : 0.0f;
}

// Capacity includes the terminator and must be at least 1. With 64, a text of 64 characters or
// more is cut to 63. A null destination is ignored, but src has to be a valid string.
void CopyText(char* dst, const char* src, size_t capacity)
{
    if (!dst)
        return;
    size_t n = std::strlen(src);
    if (n >= capacity)
        n = capacity - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster(master), numPrograms(programs), numParams(params)
{
    // Must come before the assignments below; it leaves flags, latency and the reserved fields at
    // zero.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = DispatchThunk;
    cEffect.process = ProcessAccumulatingThunk;
    cEffect.setParameter = SetParameterThunk;
    cEffect.getParameter = GetParameterThunk;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Links the record to this object's address, so the object must not be copied or moved while a
    // host holds the record.
    cEffect.object = this;
    cEffect.uniqueID = FourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    // Both render pointers are set while flags is still zero. Hosts go by effFlagsCanReplacing and
    // effFlagsCanDoubleReplacing to decide whether to use them.
    cEffect.processReplacing = ProcessReplacingThunk;
    cEffect.processDoubleReplacing = ProcessDoubleThunk;
}

AudioEffect::~AudioEffect()
{
    // Subclass destructors have already run here, so an editor's destructor must not rely on the
    // derived part of the effect.
    delete editor;
    editor = nullptr;
}

// Ownership passes to the effect, whose destructor deletes the editor. The flag follows the
// pointer, so passing null also tells the host there is no editor.
void AudioEffect::setEditor(AEffEditor* ed)
{
    editor = ed;
    setFlag(effFlagsHasEditor, ed != nullptr);
}

// Host calls go through here. Without a callback the answer is 0, which the wrappers then
// interpret like a host's own 0.
VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// Applies the value first and then reports it, so a host that reads the parameter back during the
// call sees the new one. Calling this from setParameter would recurse without end.
void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

// Falls back to 1 both without a host and when the host answers 0, so callers never see 0.
VstInt32 AudioEffect::getMasterVersion()
{
    if (!audioMaster)
        return 1;
    VstInt32 v = static_cast<VstInt32>(callHost(audioMasterVersion));
    return v ? v : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId() { return static_cast<VstInt32>(callHost(audioMasterCurrentId)); }
void AudioEffect::masterIdle() { callHost(audioMasterIdle); }
// Brackets a user's gesture on one parameter; each beginEdit needs its endEdit with the same
// index.
bool AudioEffect::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }
bool AudioEffect::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

// Handles the basic opcodes and answers 0 for the rest. Text opcodes with a null buffer are
// skipped, so the virtual methods can write without checking.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // Tested at full width before the cast, so a large value cannot wrap into range. With 16
        // programs, 0 to 15 pass and anything else leaves the current program alone.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        // The rate arrives in the float argument, whereas the block size below arrives in value.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor && ptr)
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        // Here ptr is the host's parent window.
        return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effGetChunk:
        // The result is the chunk's size in bytes; its address goes out through ptr.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // An absent or empty chunk never reaches setChunk.
        if (!ptr || value <= 0)
            return 0;
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        return 0;
    }
}

AudioEffectX::AudioEffectX(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : AudioEffect(master, programs, params)
{
}

VstPlugCategory AudioEffectX::getPlugCategory()
{
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

// Takes the extended opcodes and leaves the others to the base class. An override has to forward
// what it does not handle in the same way, or those opcodes stop working.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return text ? (string2parameter(index, text) ? 1 : 0) : 0;
    case effGetProgramNameIndexed:
        // The arguments swap places: value carries the category and index the program.
        return text ? (getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0) : 0;
    case effGetInputProperties:
        return ptr ? (getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case effGetOutputProperties:
        return ptr ? (getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text ? (getEffectName(text) ? 1 : 0) : 0;
    case effGetVendorString:
        return text ? (getVendorString(text) ? 1 : 0) : 0;
    case effGetProductString:
        return text ? (getProductString(text) ? 1 : 0) : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // Passed on as a number, not squeezed to 0 or 1, because a negative answer means a
        // definite no.
        return text ? canDo(text) : 0;
    case effGetTailSize:
        return getTailSize();
    case effIdle:
        return fxIdle();
    case effKeysRequired:
        // The old opcode asks the inverse question: 0 means "yes, send me keys".
        return keysRequired() ? 0 : 1;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
        if (editor) {
            // The key is spread over three arguments: character in index, virtual key in value,
            // modifiers in opt. Shift with the left arrow arrives as value 11 and opt 1.0.
            VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
            return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
        }
        return 0;
    case effSetEditKnobMode:
        return editor ? (editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0) : 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    case effBeginLoadBank:
        return beginLoadBank(ptr);
    case effBeginLoadProgram:
        return beginLoadProgram(ptr);
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// A synth asks for events each time it is switched on, which older hosts depend on. An override
// that does not call this has to ask itself.
void AudioEffectX::resume()
{
    if (cEffect.flags & effFlagsIsSynth)
        wantEvents();
}

// The filter holds the VstTimeInfoFlags the caller wants. The result is null without a host or
// when the host has nothing to offer, and the record belongs to the host.
VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter)
{
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events)
{
    // Just an answer of exactly 1 counts as success.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }
bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height)
{
    // Width travels in index and height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}
bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

bool AudioEffectX::getHostVendorString(char* text)
{
    // 320 bytes, five times the nominal length, leaves room for hosts that write more than 64.
    // Zero-filling makes the text empty when the host writes nothing.
    char buf[kHostTextBytes * 5] = {};
    bool ok = callHost(audioMasterGetVendorString, 0, 0, buf) != 0;
    // The caller's buffer must hold 64 bytes; longer names are cut.
    CopyText(text, buf, kHostTextBytes);
    return ok;
}

bool AudioEffectX::getHostProductString(char* text)
{
    char buf[kHostTextBytes * 5] = {};
    bool ok = callHost(audioMasterGetProductString, 0, 0, buf) != 0;
    CopyText(text, buf, kHostTextBytes);
    return ok;
}

VstInt32 AudioEffectX::getHostVendorVersion()
{
    return static_cast<VstInt32>(callHost(audioMasterGetVendorVersion));
}

VstInt32 AudioEffectX::canHostDo(const char* text)
{
    // The callback takes a non-const pointer for every opcode, hence the cast.
    return static_cast<VstInt32>(callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

bool AudioEffectX::isInputConnected(VstInt32 input)
{
    // The host answers 0 for a connected pin; a plug-in without a host treats pins as connected.
    return callHost(audioMasterPinConnected, input, 1) == 0;
}

bool AudioEffectX::isOutputConnected(VstInt32 output)
{
    // The last argument picks the side: 1 for inputs, 0 for outputs.
    return callHost(audioMasterPinConnected, output, 0) == 0;
}

// The rate comes back as an integer, so any fraction is lost. An answer of 0 or less keeps the
// stored rate.
double AudioEffectX::updateSampleRate()
{
    VstIntPtr r = callHost(audioMasterGetSampleRate);
    if (r > 0)
        sampleRate = static_cast<float>(r);
    return sampleRate;
}

VstIntPtr AudioEffectX::updateBlockSize()
{
    VstIntPtr r = callHost(audioMasterGetBlockSize);
    // Updated just for a positive answer; otherwise the last known size is returned.
    if (r > 0)
        blockSize = static_cast<VstInt32>(r);
    return blockSize;
}

void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }
