// The VST 2.4 binary interface as hosts speak it: the instance record, the opcodes of both
// directions, events, time info and pin properties. Written from what hosts expect on the wire;
// the record layouts are pinned by the static_asserts at the end for both x86-64 and 32-bit x86.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// Declares the binary contract between a plug-in and its host. Both sides share an AEffect record:
// the host calls the function pointers in it, and the plug-in calls back through an
// audioMasterCallback. Most requests in either direction are an opcode with four loosely typed
// arguments, whose meaning depends on the opcode. Field order, field widths and enum values are
// therefore fixed, and the checks at the end stop the build when one of those they cover moves. On
// 32-bit Windows the calling convention is spelled out as well, so that a compiler switch cannot
// change it.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

// The first character lands in the highest byte. Going through uint8_t keeps a character above
// 0x7F from sign-extending over its neighbours, and the shifts are done unsigned so that they
// cannot overflow a signed value.
constexpr VstInt32 FourCC(char a, char b, char c, char d)
{
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// Evaluates to 0x56737450; hosts look for it at offset 0 to recognise the record.
constexpr VstInt32 kEffectMagic = FourCC('V', 's', 't', 'P');
// Version 2.4 written as a four-digit decimal number.
constexpr VstInt32 kVstVersion = 2400;

// Declared early because the function types below take a pointer to the record before its layout
// is known.
struct AEffect;

using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                     VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                       VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                               VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                                     VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);

// The instance record. Hosts read every field, so it is always allocated whole.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating; old hosts still call it
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // A mask of VstAEffectFlags bits.
    VstInt32 flags;
    // Pointer-sized, so on 64-bit four bytes of padding sit between flags and this field.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    // The plug-in's latency in samples, which hosts use for delay compensation.
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object; // the AudioEffect behind this record
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    // Overwrites the output buffers, where process adds to what they already hold.
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Pads the record to its fixed size. A field added before it has to be paid for by shrinking
    // this array.
    char future[56];
};

// The gaps between the bits are part of the interface, so the remaining flags must not be
// renumbered to close them.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to plug-in.
enum AEffectOpcodes : VstInt32 {
    // The numbers count up from here. Removing or inserting an entry shifts every later opcode, so
    // entries the plug-in does not handle still have to stay in place.
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    // A non-zero value switches processing on and zero switches it off.
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    // A non-zero index asks for the current program alone, zero for the whole bank.
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
};

// Plug-in to host.
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion,
    audioMasterCurrentId,
    audioMasterIdle,
    audioMasterPinConnected,
    // Number 5 is skipped, so the explicit 6 is needed to keep audioMasterGetTime at 7 and
    // everything after it in place.
    audioMasterWantMidi = 6,
    audioMasterGetTime,
    audioMasterProcessEvents,
    audioMasterSetTime,
    audioMasterTempoAt,
    audioMasterGetNumAutomatableParameters,
    audioMasterGetParameterQuantization,
    audioMasterIOChanged,
    audioMasterNeedIdle,
    audioMasterSizeWindow,
    audioMasterGetSampleRate,
    audioMasterGetBlockSize,
    audioMasterGetInputLatency,
    audioMasterGetOutputLatency,
    audioMasterGetPreviousPlug,
    audioMasterGetNextPlug,
    audioMasterWillReplaceOrAccumulate,
    audioMasterGetCurrentProcessLevel,
    audioMasterGetAutomationState,
    audioMasterOfflineStart,
    audioMasterOfflineRead,
    audioMasterOfflineWrite,
    audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass,
    audioMasterSetOutputSampleRate,
    audioMasterGetOutputSpeakerArrangement,
    audioMasterGetVendorString,
    audioMasterGetProductString,
    audioMasterGetVendorVersion,
    audioMasterVendorSpecific,
    audioMasterSetIcon,
    audioMasterCanDo,
    audioMasterGetLanguage,
    audioMasterOpenWindow,
    audioMasterCloseWindow,
    audioMasterGetDirectory,
    audioMasterUpdateDisplay,
    audioMasterBeginEdit,
    audioMasterEndEdit,
    audioMasterOpenFileSelector,
    audioMasterCloseFileSelector,
};

// Text lengths hosts allocate for the string opcodes (including the terminating zero).
enum VstStringLengths : VstInt32 {
    // With the terminator counted, 24 leaves room for 23 characters.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
};

// The value travels to the host as the plain result of effGetPlugCategory, so the order is fixed
// like that of the opcodes.
enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,
};

enum VstEventTypes : VstInt32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common shape of an event: read type first, then cast to the matching record. A 32-byte
// record states a byteSize of 24.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize; // of the whole record, minus type and byteSize
    VstInt32 deltaFrames; // sample offset inside the current block
    VstInt32 flags;
    char data[16];
};

// Starts with the same four fields as VstEvent, which is what makes the cast between the two work.
struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    // A raw MIDI message, status byte first: 90 3C 64 is a note-on for key 60 with velocity 100 on
    // the first channel.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A header followed by a variable number of pointers, so sizeof covers just two events. Ten events
// on 64-bit take 16 + 10 * 8 = 96 bytes.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2]; // really numEvents entries
};

// The Valid bits say which fields of VstTimeInfo the host has filled in; the low bits describe the
// transport itself.
enum VstTimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Check the matching Valid bit in flags before using an optional field, for instance
// kVstTempoValid before tempo. Eight doubles and six 32-bit integers make 88 bytes with no
// padding.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Musical position in quarter notes: at 120 beats per minute it advances by 2.0 each second.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// The host allocates this and the plug-in fills it. The sizes add up to 64 + 4 + 4 + 8 + 48 = 128
// bytes.
struct VstPinProperties {
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// Holds edges, not a size: width is right - left and height is bottom - top, all in 16-bit values.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// Six bytes of fields, padded to eight by the alignment of character.
struct VstKeyCode {
    VstInt32 character;
    unsigned char virt; // VKEY_LEFT 11, VKEY_RIGHT 13, ...
    unsigned char modifier;
};

enum VstVirtualKey : unsigned char {
    // Counts up from 1, which puts VKEY_LEFT at 11 and VKEY_DOWN at 14.
    VKEY_BACK = 1, VKEY_TAB, VKEY_CLEAR, VKEY_RETURN, VKEY_PAUSE, VKEY_ESCAPE, VKEY_SPACE,
    VKEY_NEXT, VKEY_END, VKEY_HOME, VKEY_LEFT, VKEY_UP, VKEY_RIGHT, VKEY_DOWN,
};

// VstKeyCode::modifier bits.
enum VstModifierKey : unsigned char {
    // Bits that combine: shift with control is 9.
    MODIFIER_SHIFT = 1, MODIFIER_ALTERNATE = 2, MODIFIER_COMMAND = 4, MODIFIER_CONTROL = 8,
};

// The record sizes hosts assume. A mismatch here breaks every host, so the build refuses it.
#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(AEffect) == 192, "AEffect must be 192 bytes on 64-bit");
// 40 is the 4-byte magic, 4 bytes of padding and four 8-byte function pointers.
static_assert(offsetof(AEffect, numPrograms) == 40 && offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(VstEvents) == 32 && offsetof(VstEvents, events) == 16, "VstEvents header on 64-bit");
#else
static_assert(sizeof(AEffect) == 144, "AEffect must be 144 bytes on 32-bit");
// Without padding the same fields take 4 + 4 * 4 = 20 bytes.
static_assert(offsetof(AEffect, numPrograms) == 20 && offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, resvd1) == 40 && offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, uniqueID) == 72 && offsetof(AEffect, processReplacing) == 80);
static_assert(sizeof(VstEvents) == 16 && offsetof(VstEvents, events) == 8, "VstEvents header on 32-bit");
#endif
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == sizeof(void*));
// Proves that no padding follows the last field.
static_assert(offsetof(AEffect, future) + 56 == sizeof(AEffect));
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstKeyCode) == 8);
// Anchor points along the implicitly numbered lists: an entry added or lost before one of them
// changes its value and stops the build.
static_assert(effGetVendorVersion == 49 && effCanDo == 51 && effIdle == 53 && effGetNumMidiOutputChannels == 79);
static_assert(effEditKeyDown == 59 && effSetEditKnobMode == 61 && effBeginSetProgram == 67);
static_assert(audioMasterGetTime == 7 && audioMasterIOChanged == 13 && audioMasterSizeWindow == 15);
static_assert(audioMasterGetVendorString == 32 && audioMasterCanDo == 37 && audioMasterUpdateDisplay == 42 &&
              audioMasterEndEdit == 44);
