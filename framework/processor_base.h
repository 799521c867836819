// VariatorBase_c: base of every module that processes a signal (voice filters, saturator, panner, layer effects):
// it keeps processing for a tail time after its input falls silent, and passes its input through
// unchanged while switched off. Its output bus is chosen by the patch bay at every note-on. And
// StereoBlock_c, the frame of one block that a processor renders into a stereo pair.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/audio_bus.h"
#include "framework/module_base.h"

class VariatorBase_c : public Part_c {
public:
    VariatorBase_c();

    // on: a module starting from idle (not running, no tail left) requests a restart, then
    // processes. off: the first block after running starts a tail of GetTailSeconds × sample
    // rate samples, processed block by block until spent. Returns whether it processed.
    virtual bool ProcessWithTail(bool on, int32_t frames);
    // The DSP of every processor; empty in the base. Derived modules take a pending restart
    // (ConsumeRestart) and bracket the work with BeginProcessing / EndProcessing.
    virtual void ProcessBlock(int32_t frames);
    // With an input bus: ProcessWithTail, on while the input bus holds content this chunk.
    virtual bool ProcessFromInput(int32_t frames);
    // With both buses and content on the input: the input is mixed into the output.
    virtual void PassThrough(int32_t frames);
    // The state-variable filter then uses its kernels with an audio-rate modulation input.
    virtual void SetAudioModulationInput(int32_t on);
    // 0.1 s in the base; effects with a longer decay answer their own.
    virtual float GetTailSeconds() const;
    virtual void RequestRestart();

    // A layer's reset: a processor that sounds (running, or in its tail) starts again from silence
    // (RestartFromSilence) at once; an idle one when it next processes (RequestSilentStart).
    void PrepareReset() override;
    // Where a fresh object stands: its state cleared (ClearState), no tail left, and a restart for
    // its next block. On the audio thread inside the busy handshake, or while no block can run.
    // ClearState must not pass over the memories, so this costs the audio thread little whatever
    // their size.
    void RestartFromSilence();
    // Any thread: the next block that reaches the processor (ProcessWithTail) starts it again from
    // silence first. A slot that chooses the processor, or is switched off, asks this, so it never
    // plays what it held before.
    void RequestSilentStart() { silentStartPending.store(true, std::memory_order_release); }

    // Takes a pending restart: clears the module's state and answers true once per request. Most
    // blocks have none: a load tells, where the exchange would be a locked write every block.
    bool ConsumeRestart() { return restartPending.load(std::memory_order_acquire) && TakeRestart(); }
    bool IsRestartPending() const { return restartPending.load(std::memory_order_acquire); }
    bool IsSilentStartPending() const { return silentStartPending.load(std::memory_order_acquire); }
    bool IsRunning() const { return wasRunning; }
    int32_t GetTailSamplesLeft() const { return tailSamplesLeft; }
    int32_t GetAudioModulationInput() const { return audioModulationInput; }

protected:
    // ConsumeRestart once a restart was seen pending.
    bool TakeRestart();

    // Requested from the user-interface side too (layer set-up, note-on of effects).
    std::atomic<bool> restartPending{false};
    std::atomic<bool> silentStartPending{false};
    bool wasRunning = false;
    int32_t tailSamplesLeft = 0;
    int32_t audioModulationInput = 0;
};

// How a processor reads its input bus for a stereo block.
enum class StereoRead_e : uint8_t {
    kPair,             // the pair; a mono bus hands out its one channel as both
    kOneUnlessStereo,  // the first channel alone, unless the bus holds stereo content
    kOneIfMono,        // the first channel alone, only when the bus holds mono content
};

// One block of a processor that renders into a stereo pair (every layer effect, the layer's volume
// and pan stage, the comb and ladder filters), as a scope: it enters the busy handshake
// (Part_c::BeginProcessing), Open takes the input's read cursors and opens the output's stereo
// write, and on leaving it commits an open write and then leaves the handshake. An input read as
// one channel gives inR = inL.
//     StereoBlock_c block(*this, frames);
//     if (!block.Open(StereoRead_e::kPair))
//         return;
//     ...render from block.inL / inR into block.outL / outR...
class StereoBlock_c {
public:
    StereoBlock_c(Part_c& processor, int32_t frames)
        : module(processor), entered(processor.BeginProcessing()), input(processor.GetInputBus()),
          output(processor.GetOutput(true)), frames(frames)
    {
    }
    ~StereoBlock_c()
    {
        if (open)
            monoWrite ? output->EndWrite() : output->EndWriteStereo();
        if (entered)
            module.EndProcessing();
    }
    StereoBlock_c(const StereoBlock_c&) = delete;
    StereoBlock_c& operator=(const StereoBlock_c&) = delete;

    // Inside the handshake: the module is enabled.
    bool Entered() const { return entered; }
    // Inside the handshake, active, with both buses and frames to render.
    bool Ready() const { return entered && module.IsActive() && input && output && frames > 0; }
    // Ready, then the cursors (OpenCursors).
    bool Open(StereoRead_e read) { return Ready() && OpenCursors(read); }
    // Inside the handshake with both buses: the input's read cursors, then the output's stereo
    // write. False, with nothing opened, when a bus refuses a cursor.
    bool OpenCursors(StereoRead_e read);
    // The same for effects that keep a mono input mono: the input's one channel (inL) and a mono
    // write on the output (outL), committed as such.
    bool OpenMonoCursors();

    // The four cursors at once, for renders that work on local copies.
    struct Cursors_s {
        const float* inL;
        const float* inR;
        float* outL;
        float* outR;
    };
    Cursors_s Cursors() const { return {inL, inR, outL, outR}; }

    Part_c& module;
    const bool entered;
    InBuffer2_c* const input;
    InBuffer2_c* const output;
    const int32_t frames;
    float* inL = nullptr;
    float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    bool oneChannel = false;  // the input was read as one channel
    bool open = false;        // the output's write is open, to be committed on leaving
    bool monoWrite = false;   // the open write is a mono one
};
