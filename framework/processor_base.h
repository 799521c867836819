// VariatorBase_c: base of every module that processes a signal (voice filters, saturator, panner, layer effects):
// it keeps processing for a tail time after its input falls silent, and passes its input through
// unchanged while switched off. Its output bus is chosen by the patch bay at every note-on.
#pragma once

#include <atomic>
#include <cstdint>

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

    // Resets before a layer's modules are reset clear the processing state.
    void PrepareReset() override;

    // Takes a pending restart: clears the module's state and answers true once per request.
    bool ConsumeRestart();
    bool IsRestartPending() const { return restartPending.load(std::memory_order_acquire); }
    bool IsRunning() const { return wasRunning; }
    int32_t GetTailSamplesLeft() const { return tailSamplesLeft; }
    int32_t GetAudioModulationInput() const { return audioModulationInput; }

protected:
    // Requested from the user-interface side too (layer set-up, note-on of effects).
    std::atomic<bool> restartPending{false};
    bool wasRunning = false;
    int32_t tailSamplesLeft = 0;
    int32_t audioModulationInput = 0;
};
