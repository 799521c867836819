// A VST 2.4 host for one plug-in instance: loads the library through its exported `main`, checks
// the AEffect it returns, answers the plug-in's calls as a real host does, and records them so
// tests can check what the plug-in asked for. Several instances may live in one process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/dynlib.h"
#include "platform/vst/aeffect.h"
#include "tools/qxhost/midi_sequence.h"

namespace qx::host {

// The host's identity as the plug-in sees it.
constexpr const char* kHostVendor = "Quendrix";
constexpr const char* kHostProduct = "Quendrix Test Host";
constexpr VstInt32 kHostVendorVersion = 1000;

// Bounds on the identity numbers a plug-in may report; past them the AEffect is refused.
constexpr VstInt32 kMaxChannels = 256;
constexpr VstInt32 kMaxParamsOrPrograms = 1000000;

// A MIDI message the plug-in sent to the host (audioMasterProcessEvents).
struct PluginMidiOut {
    VstInt32 deltaFrames = 0;
    uint8_t bytes[3] = {0, 0, 0};
    int64_t blockStart = -1; // sample position of the block being rendered, -1 outside rendering
};

// One call of the plug-in into the host.
struct HostCallRecord {
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    float opt = 0.0f;
    std::string text;                // audioMasterCanDo: the text asked about
    std::vector<PluginMidiOut> midi; // audioMasterProcessEvents: the MIDI events passed
    VstIntPtr answer = 0;            // what the host answered
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the library, calls its `main` (or VSTPluginMain) and checks the AEffect: non-null,
    // 'VstP' magic, a dispatcher, processReplacing present and announced, sane channel and
    // parameter counts. False with a one-line reason otherwise (nothing stays loaded then).
    bool Load(const std::string& utf8Path, std::string& error);
    // effOpen, effSetSampleRate, effSetBlockSize (the largest block that will be rendered).
    bool Open(double sampleRate, VstInt32 maxBlockSize, std::string& error);
    void Resume();  // effMainsChanged 1, effStartProcess
    void Suspend(); // effStopProcess, effMainsChanged 0
    // Suspends when resumed, effClose, then unloads the library. The AEffect is gone afterwards.
    void Close();

    bool IsLoaded() const { return effect != nullptr; }
    AEffect* Effect() const { return effect; }
    double SampleRate() const { return sampleRate; }
    VstInt32 BlockSize() const { return blockSize; }
    bool IsResumed() const { return resumed; }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    // A text opcode answered into a generous zeroed buffer; the text up to its first zero.
    std::string GetString(VstInt32 opcode, VstInt32 index = 0);
    std::string ParamName(VstInt32 index) { return GetString(effGetParamName, index); }
    std::string ParamDisplay(VstInt32 index) { return GetString(effGetParamDisplay, index); }
    std::string ParamLabel(VstInt32 index) { return GetString(effGetParamLabel, index); }
    std::string ProgramName() { return GetString(effGetProgramName); }
    float GetParameter(VstInt32 index);
    void SetParameter(VstInt32 index, float value);
    // effGetChunk (index 1 for the current program, 0 for the bank), copied out at once.
    bool GetChunk(bool program, std::vector<uint8_t>& out, std::string& error);
    // effSetChunk; the plug-in's answer (many plug-ins answer 0 even when they took the data).
    VstIntPtr SetChunk(bool program, const std::vector<uint8_t>& data);

    // The transport audioMasterGetTime reports.
    void SetTempo(const TempoMap& tempo, int timeSigNumerator, int timeSigDenominator);
    void SetTransport(int64_t samplePosition, bool playing);
    const VstTimeInfo& CurrentTimeInfo(); // what the next audioMasterGetTime answers

    // effProcessEvents and processReplacing, with the process level answered as realtime during
    // them (they are the calls a host makes from its audio thread).
    VstIntPtr ProcessEvents(VstEvents* events);
    void ProcessReplacing(float** inputs, float** outputs, VstInt32 frames);

    // The callback every plug-in gets in `main`; tests call it as a plug-in would.
    static audioMasterCallback HostCallback() { return &PluginHost::Callback; }

    // How audioMasterSizeWindow is answered: the handler resizes the host's window (width, height)
    // and says whether it did. Without one the call is only recorded (and answered 1).
    void SetSizeWindowHandler(std::function<bool(int, int)> handler) { sizeWindowHandler = std::move(handler); }

    // What the plug-in called (bounded; Dropped() counts calls past the bound).
    std::vector<HostCallRecord> Records() const;
    // The records from position `from` on (a caller keeps the count it has seen).
    std::vector<HostCallRecord> RecordsSince(size_t from) const;
    size_t CountCalls(VstInt32 opcode) const;
    size_t Dropped() const;
    void ClearRecords();

private:
    static VstIntPtr VSTCALLBACK Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void Record(HostCallRecord&& record);
    void Unload();

    std::unique_ptr<qx::os::DynamicLibrary> library;
    AEffect* effect = nullptr;
    bool opened = false;
    bool resumed = false;
    double sampleRate = 44100.0;
    VstInt32 blockSize = 512;

    TempoMap tempo;
    int sigNumerator = 4;
    int sigDenominator = 4;
    int64_t transportSample = 0;
    bool playing = false;
    bool playingReported = false;
    VstTimeInfo timeInfo{};
    std::atomic<bool> inProcess{false};
    std::atomic<int64_t> renderBlockStart{-1};

    std::function<bool(int, int)> sizeWindowHandler;

    mutable std::mutex recordLock;
    std::vector<HostCallRecord> records;
    std::map<VstInt32, size_t> counts;
    size_t dropped = 0;
};

} // namespace qx::host
