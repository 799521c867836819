// An in-process VST 2.4 host for tests: a host callback that records every call the plug-in makes
// (but counts the time-info queries it makes at every block) and answers from fields the test sets (version, product and vendor texts, idle support, which
// output pins are connected, time info). One host is current at a time; every plug-in created
// while it is current talks to it, including from other threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffect.h"

namespace qx::test {

struct HostCall {
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    float opt = 0.0f;
    std::string text;  // canDo questions
    std::thread::id thread;  // the thread the plug-in called from
};

class FakeHost {
public:
    FakeHost();   // becomes the current host
    ~FakeHost();  // no host is current afterwards

    static audioMasterCallback Callback() { return &FakeHost::Answer; }

    // Creates a plug-in through the library entry with this host's callback.
    AEffect* Load();
    // The dispatcher of the loaded plug-in (effClose also deletes it, as hosts expect).
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    std::string GetString(VstInt32 opcode);
    // open, sample rate, block size, resume.
    void Start(float rate = 44100.0f, VstInt32 block = 256);
    void Close();  // suspend and effClose; the plug-in is gone afterwards
    AEffect* Effect() const { return effect; }

    // What the host answers.
    VstIntPtr version = 2400;
    std::string product = "QxTestHost";
    std::string vendor = "Quendrix Tests";
    VstIntPtr vendorVersion = 1;
    bool supplyIdle = true;
    // Output pins reported as connected (pin index below this); negative: every pin.
    int32_t connectedOutputs = -1;
    bool giveTimeInfo = false;
    // The answer to audioMasterIOChanged: whether the host takes a changed input or output count.
    bool acceptIoChange = true;
    VstTimeInfo timeInfo{};

    // What the plug-in asked, but for its time-info queries: a plug-in asks at every block, and a
    // test that renders for as long as another thread takes would keep a record of each. Count
    // tells how many there were.
    std::vector<HostCall> Calls() const;
    // The MIDI events the plug-in sent (audioMasterProcessEvents), in the order they came.
    std::vector<VstMidiEvent> SentMidi() const;
    int32_t Count(VstInt32 opcode) const;
    void ClearCalls();

private:
    static VstIntPtr VSTCALLBACK Answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                       float opt);
    VstIntPtr Respond(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    mutable std::mutex mutex;
    std::vector<HostCall> calls;
    int32_t timeQueries = 0;
    std::vector<VstMidiEvent> sentMidi;
    AEffect* effect = nullptr;
};

} // namespace qx::test

// ---- A shell with real layers and no voices, so the render path runs end to end. ------------------
#include <memory>

#include "plugin/midi_layer.h"
#include "plugin/synth.h"
#include "tests/support/shell_config.h"

namespace qx::test {

class TestEngine : public Synth {
public:
    explicit TestEngine(audioMasterCallback callback, int32_t layers = 4)
        : Synth(ShellTestConfig(callback, layers, 32, "Zrk1,Zrk2,Zrk3"))
    {
    }

    void open() override
    {
        if (IsOpen())
            return;
        Synth::open();
        if (!IsOpen())
            return;
        for (int32_t i = 0; i < GetInstrumentCount(); ++i) {
            if (!layers[i]) {
                layers[i] = MakeLayer();
                layers[i]->Attach(this, i, 32, false);
            }
            instruments[static_cast<size_t>(i)] = layers[i].get();
        }
    }

    // Opens at 44.1 kHz with blocks of up to 256 and resumes, as a host does.
    void Start()
    {
        open();
        setSampleRate(44100.0f);
        setBlockSize(256);
        resume();
    }

    Instrument_c* Layer(int32_t i) { return layers[i].get(); }
    using Synth::ConfigureOutputs;

protected:
    // The layer object open() attaches at each place; tests put their own kind of layer here.
    virtual std::unique_ptr<Instrument_c> MakeLayer() { return std::make_unique<Instrument_c>(2); }

private:
    std::unique_ptr<Instrument_c> layers[8];
};

} // namespace qx::test
