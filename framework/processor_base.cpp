// VariatorBase_c: the tail time after silence, pass-through when off, and the output bus choice.
#include "framework/processor_base.h"

#include "framework/audio_bus.h"

VariatorBase_c::VariatorBase_c()
{
    SetAskPatchBay(true);
}

bool VariatorBase_c::ProcessWithTail(bool on, int32_t frames)
{
    // Nearly every block finds nothing asked: a read spares the handshake. A processor being
    // swapped out keeps the request for when it next runs.
    if (silentStartPending.load(std::memory_order_acquire) && BeginProcessing()) {
        if (silentStartPending.exchange(false, std::memory_order_acq_rel))
            RestartFromSilence();
        EndProcessing();
    }
    if (on) {
        // A tail still running continues without a restart.
        if (!wasRunning && tailSamplesLeft <= 0)
            RequestRestart();
        wasRunning = true;
        ProcessBlock(frames);
        return true;
    }
    if (wasRunning)
        tailSamplesLeft = static_cast<int32_t>(GetTailSeconds() * sampleRate);
    const bool hadTail = tailSamplesLeft > 0;
    if (hadTail) {
        ProcessBlock(frames);
        tailSamplesLeft -= frames;
    }
    wasRunning = false;
    return hadTail;
}

void VariatorBase_c::ProcessBlock(int32_t frames) {}

bool VariatorBase_c::ProcessFromInput(int32_t frames)
{
    InBuffer2_c* input = GetInputBus();
    if (!input)
        return false;
    return ProcessWithTail(input->HasContent(), frames);
}

void VariatorBase_c::PassThrough(int32_t frames)
{
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* output = GetOutput(true);
    if (!input || !output || !input->HasContent())
        return;
    output->MixFrom(input, frames, false, nullptr);
}

void VariatorBase_c::SetAudioModulationInput(int32_t on)
{
    audioModulationInput = on;
}

float VariatorBase_c::GetTailSeconds() const
{
    return 0.1f;
}

void VariatorBase_c::RequestRestart()
{
    restartPending.store(true, std::memory_order_release);
}

void VariatorBase_c::PrepareReset()
{
    // One that sounds starts again now. An idle one holds nothing audible but may hold a sweep's
    // phase or a detector's level where a fresh one would not: it starts from silence when it next
    // runs, which the layer's unselected effects may never do.
    if (wasRunning || tailSamplesLeft > 0)
        RestartFromSilence();
    else
        RequestSilentStart();
}

void VariatorBase_c::RestartFromSilence()
{
    ClearState();
    // Idle as a fresh object is: input that follows starts it, and a silent input leaves it idle
    // instead of running out a tail of what was cleared.
    wasRunning = false;
    tailSamplesLeft = 0;
    // Its next block starts as from idle: a delay puts its taps back on their targets instead of
    // sweeping from where the clear left them through the fresh line.
    RequestRestart();
}

bool VariatorBase_c::TakeRestart()
{
    if (!restartPending.exchange(false, std::memory_order_acq_rel))
        return false;
    ClearState();
    return true;
}

bool StereoBlock_c::OpenCursors(StereoRead_e read)
{
    if (!entered || open || !input || !output)
        return false;
    switch (read) {
    case StereoRead_e::kPair: oneChannel = false; break;
    case StereoRead_e::kOneUnlessStereo: oneChannel = !input->HasStereoContent(); break;
    case StereoRead_e::kOneIfMono: oneChannel = input->HasMonoContent(); break;
    }
    const bool readable = oneChannel ? input->GetReadMono(&inL, false) : input->GetReadStereo(&inL, &inR);
    if (!readable)
        return false;
    if (oneChannel)
        inR = inL;
    open = output->BeginWriteStereo(&outL, &outR);
    return open;
}

bool StereoBlock_c::OpenMonoCursors()
{
    if (!entered || open || !input || !output || !input->GetReadMono(&inL, false))
        return false;
    inR = inL;
    oneChannel = true;
    open = monoWrite = output->BeginWrite(&outL, false);
    outR = outL;
    return open;
}
