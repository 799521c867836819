// Synth: the audio callbacks, the render of one host block, the outputs and inputs the host sees,
// and the host's tempo and transport.
#include "plugin/synth.h"

#include <cmath>
#include <cstring>

#include "framework/module_base.h"
#include "framework/process_tempo.h"
#include "framework/safe_divide.h"
#include "framework/system_clock.h"
#include "plugin/midi_layer.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define QX_HAVE_MXCSR 1
#endif

namespace {

// The host tempo, shared by every instance in the process.

// Denormal numbers flushed to zero (FTZ and DAZ) for the duration of a callback; the host's mode is
// restored afterwards.
class DenormalScope {
public:
#if defined(QX_HAVE_MXCSR)
    DenormalScope() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~DenormalScope() { _mm_setcsr(saved); }

private:
    unsigned int saved;
#else
    DenormalScope() = default;
#endif
};

// Marks the audio thread inside for resume and bank loads, and this thread as rendering; the
// block's controllers share one reading of the clock.
class AudioScope {
public:
    explicit AudioScope(Synth& synth) : synth(synth), inside(synth.EnterAudio())
    {
        Synth::SetRenderingThread(true);
        if (inside)
            synth.GetControllerAssignments().BeginBlock();
    }
    ~AudioScope()
    {
        Synth::SetRenderingThread(false);
        if (inside) {
            synth.GetControllerAssignments().EndBlock();
            synth.LeaveAudio();
        }
    }
    bool IsInside() const { return inside; }

private:
    Synth& synth;
    bool inside;
};

void FillGuard(float* channel, int32_t frames)
{
    for (int32_t done = 0; done < frames; done += kEngineBlockSize) {
        const int32_t n = frames - done < kEngineBlockSize ? frames - done : kEngineBlockSize;
        std::memcpy(channel + done, kGuardBlock, static_cast<size_t>(n) * sizeof(float));
    }
}

int32_t ClampToInt(double x)
{
    if (!(x > -2147483000.0))
        return x != x ? 0 : -2147483000;
    if (x > 2147483000.0)
        return 2147483000;
    return static_cast<int32_t>(x);
}

} // namespace

double Synth::GetTempo() { return GetProcessTempo(); }
double Synth::GetTempoReciprocal() { return GetProcessTempoReciprocal(); }

void Synth::ResetProcessTempo()
{
    ::ResetProcessTempo();
}

// ---- Callbacks -------------------------------------------------------------------------------------------

void Synth::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    if (frames <= 0)
        return;
    DenormalScope denormals;
    AudioScope audio(*this);
    if (!audio.IsInside()) {
        // Resume or a bank load is resetting the engine: the host still gets every sample written.
        const int32_t channels = GetWrittenOutputCount();
        for (int32_t i = 0; outputs && i < channels; ++i) {
            if (!outputs[i])
                break;
            FillGuard(outputs[i], frames);
        }
        return;
    }
    if (inputCount > 0)
        SetInputBuffers(inputs, frames);
    ClearOutputs(outputs, frames);
    SetOutputBuffers(outputs);
    RenderBlock(outputTable.data(), frames);
}

void Synth::process(float** inputs, float** outputs, VstInt32 frames)
{
    if (frames <= 0)
        return;
    DenormalScope denormals;
    AudioScope audio(*this);
    if (!audio.IsInside())
        return;
    if (inputCount > 0)
        SetInputBuffers(inputs, frames);
    SetOutputBuffers(outputs);
    RenderBlock(outputTable.data(), frames);
}

void VSTCALLBACK Synth::ProcessThunk(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    if (auto* synth = static_cast<Synth*>(AudioEffect::FromAEffect(effect)))
        synth->process(inputs, outputs, frames);
}

void Synth::RenderBlock(float** table, int32_t frames)
{
    if (!canProcess.load()) {
        if (!outputsProbed.load())
            ProbeHostOutputs();
        UpdateCanProcess();
        if (!canProcess.load())
            return;
    }
    UpdateTransport();
    DrainAudioQueue();
    for (int32_t i = 0; instruments && i < instrumentCount; ++i)
        if (Instrument_c* layer = instruments[static_cast<size_t>(i)])
            layer->ProcessBlock(frames);
    for (int32_t i = 0; effectUnits && i < effectUnitCount; ++i)
        if (Instrument_c* unit = effectUnits[static_cast<size_t>(i)])
            unit->ProcessBlock(frames);
    sampleCounter.fetch_add(frames);

    // Idle watchdog. The audio thread cannot own a timer (it has no message loop and timer
    // services take locks), so it only asks; the user-interface side starts the timer.
    if (!idleTimer.IsRunning()) {
        const uint32_t since = GetSystemMilliseconds() - lastIdleTime.load();
        if (!idleSourcePresent.load() || since > kIdleWatchdogMs)
            idleTimerWanted.store(true);
    }
}

// ---- Outputs and inputs ---------------------------------------------------------------------------------

void Synth::ClearOutputs(float** outputs, int32_t frames)
{
    if (!outputsProbed.load())
        ProbeHostOutputs();
    if (!outputs || frames <= 0)
        return;
    const int32_t channels = GetWrittenOutputCount();
    for (int32_t i = 0; i < channels; ++i) {
        if (!outputs[i])
            return;
        FillGuard(outputs[i], frames);
    }
}

void Synth::SetOutputBuffers(float** outputs)
{
    if (!outputsProbed.load())
        ProbeHostOutputs();
    const int32_t channels = outputChannels.load();
    bool changed = false;
    for (int32_t i = 0; i < channels; ++i) {
        float* pointer = outputs ? outputs[i] : nullptr;
        outputUnchanged[static_cast<size_t>(i)] = outputTable[static_cast<size_t>(i)] == pointer;
        if (!outputUnchanged[static_cast<size_t>(i)]) {
            outputTable[static_cast<size_t>(i)] = pointer;
            changed = true;
        }
    }
    if (changed)
        OnOutputBuffersChanged();
}

int32_t Synth::GetWrittenOutputCount() const
{
    return std::max(outputChannels.load(), hostOutputCount.load());
}

void Synth::ConfigureOutputs(int32_t pairs, int32_t mono, int32_t inputs)
{
    SetOutputConfiguration(pairs, mono, inputs);
    ioChangeToTell.store(false);
    ApplyIoConfiguration();
    hostOutputCount.store(outputChannels.load());
}

void Synth::ApplyIoConfiguration()
{
    if (!ioConfigPending.exchange(false) || !audioMaster)
        return;
    setNumOutputs(outputChannels.load());
    setNumInputs(inputCount.load());
    // A host that takes the change passes the new count from now on; one that does not keeps
    // passing the old buffers until it resumes the plug-in, and every one of them stays written.
    if (ioChangeToTell.exchange(false) && ioChanged())
        hostOutputCount.store(outputChannels.load());
}

void Synth::SetOutputConfiguration(int32_t pairs, int32_t mono, int32_t inputs)
{
    pairs = pairs < 0 ? 0 : pairs;
    mono = mono < 0 ? 0 : mono;
    // The table never grows: whatever is asked stays within what was reserved.
    if (2 * pairs > kMaxOutputChannels)
        pairs = kMaxOutputChannels / 2;
    if (2 * pairs + mono > kMaxOutputChannels)
        mono = kMaxOutputChannels - 2 * pairs;
    stereoPairs.store(pairs);
    monoOutputs.store(mono);
    outputChannels.store(2 * pairs + mono);
    inputCount.store(inputs < 0 ? 0 : inputs);
    outputTable.fill(nullptr);
    outputUnchanged.fill(false);
    ioConfigPending.store(true);
}

void Synth::ProbeHostOutputs()
{
    const HostKind_e kind = hostKind.load();
    if (kind == kHostCubase || kind == kHostLive) {
        outputsProbed.store(true);
        return;
    }
    int32_t pairs = stereoPairs.load();
    int32_t mono = monoOutputs.load();
    for (int32_t j = 0; j < pairs; ++j)
        if (!isOutputConnected(2 * j) || !isOutputConnected(2 * j + 1))
            pairs = j;
    for (int32_t k = 0; k < mono; ++k)
        if (!isOutputConnected(2 * pairs + k))
            mono = k;
    if (2 * pairs + mono < 2)
        pairs = 1;
    // The host reads the instance record from its user-interface thread: the record and the
    // host's notice are left to the idle side.
    if (pairs != stereoPairs.load() || mono != monoOutputs.load()) {
        SetOutputConfiguration(pairs, mono, inputCount.load());
        ioChangeToTell.store(true);
        idleTimerWanted.store(true);
    }
    for (int32_t layer = 0; layer < instrumentCount; ++layer) {
        if (synGloIns.GetValue(layer, SynGloIns_c::kOutputSelection) >= pairs + mono) {
            synGloIns.SetValue(layer, SynGloIns_c::kOutputSelection, 0);
            RouteInstrumentOutput(layer);
        }
    }
    outputsProbed.store(true);
}

void Synth::RouteInstrumentOutput(int32_t layer)
{
    const int32_t pairs = stereoPairs.load();
    const int32_t mono = monoOutputs.load();
    int32_t selection = synGloIns.GetValue(layer, SynGloIns_c::kOutputSelection);
    if (selection >= pairs + mono || selection < 0) {
        synGloIns.SetValue(layer, SynGloIns_c::kOutputSelection, 0);
        selection = 0;
    }
    if (!instruments || layer < 0 || layer >= instrumentCount)
        return;
    if (Instrument_c* object = instruments[static_cast<size_t>(layer)])
        object->SetOutputChannel(selection < pairs ? 2 * selection : pairs + selection);
}

void Synth::SetInputBuffers(float** inputs, int32_t frames)
{
    if (!inputs || !inputs[0] || !inputs[1])
        return;
    // The own buffers stand in only where they can hold the whole block.
    if (hostKind.load() == kHostFxTeleportServer && ownInputs[0] && ownInputs[1] && frames <= ownInputFrames) {
        inputChannels[0] = ownInputs[0].get();
        inputChannels[1] = ownInputs[1].get();
        return;
    }
    inputChannels[0] = inputs[0];
    inputChannels[1] = inputs[1];
}

const float* Synth::GetInputChannel(int32_t index) const
{
    return index == 0 || index == 1 ? inputChannels[static_cast<size_t>(index)] : nullptr;
}

void Synth::InitConstantBlocks()
{
    // kGuardBlock and kUnityBlock are constants of the program: they hold their values from the
    // start and never change while another instance renders.
}

// ---- Tempo and transport --------------------------------------------------------------------------------

void Synth::ReadHostTimeInfo(VstInt32 requestFlags)
{
    if (!audioMaster)
        return;
    if (const VstTimeInfo* info = getTimeInfo(requestFlags | kVstTimeSigValid))
        std::memcpy(&timeInfo, info, sizeof(timeInfo));
}

void Synth::UpdateTransport()
{
    ReadHostTimeInfo(kVstTempoValid | kVstTransportPlaying);
    if (!(timeInfo.flags & kVstTempoValid))
        return;
    const double tempo = timeInfo.tempo;
    if (tempo > 1.0 && std::isfinite(tempo) && (!tempoReceived || tempo != GetProcessTempo())) {
        tempoReceived = true;
        SetProcessTempo(tempo);
        OnTempoChanged(1.0 / tempo);
    }
    const bool playing = (timeInfo.flags & kVstTransportPlaying) != 0;
    if (playing && !transportPlaying)
        OnTransportStart();
    else if (!playing && transportPlaying)
        OnTransportStop();
    transportPlaying = playing;
}

bool Synth::GetBarTiming(int32_t* samplesPerBar, int32_t* samplesIntoBar, int32_t* numerator, int32_t* denominator)
{
    const double rate = engineSampleRate.load();
    int32_t num = 4;
    int32_t den = 4;
    int32_t perBar = ClampToInt(std::trunc(rate * 2.0 + 0.1));
    int32_t into = 0;
    bool playing = false;
    ReadHostTimeInfo(kVstTimeSigValid | kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying);
    const double tempo = timeInfo.tempo;
    if ((timeInfo.flags & kVstTempoValid) && tempo > 0.0 && std::isfinite(tempo)) {
        if ((timeInfo.flags & kVstTimeSigValid) && timeInfo.timeSigNumerator > 0 && timeInfo.timeSigDenominator > 0) {
            num = timeInfo.timeSigNumerator;
            den = timeInfo.timeSigDenominator;
        }
        const double k = 1.0 / tempo;
        const double ratio = SafeDivideDouble(num, den);
        perBar = ClampToInt(std::trunc(rate * ratio * 240.0 * k + 0.1));
        // The position wraps at the bar's length in quarter notes, so it never leaves the bar.
        const double barQuarters = ratio * 4.0;
        double position = std::isfinite(timeInfo.ppqPos) ? std::fmod(timeInfo.ppqPos, barQuarters) : 0.0;
        if (position < 0.0)
            position += barQuarters;
        into = ClampToInt(std::trunc(position * rate * k * 60.0));
        if (into >= perBar && perBar > 0)
            into = perBar - 1;
        playing = (timeInfo.flags & kVstTransportPlaying) != 0;
    }
    if (samplesPerBar)
        *samplesPerBar = perBar;
    if (samplesIntoBar)
        *samplesIntoBar = into;
    if (numerator)
        *numerator = num;
    if (denominator)
        *denominator = den;
    return playing;
}

void Synth::OnTempoChanged(double reciprocalTempo)
{
    for (int32_t i = 0; instruments && i < instrumentCount; ++i)
        if (Instrument_c* layer = instruments[static_cast<size_t>(i)])
            layer->OnTempoChange();
    for (int32_t r = 0; r < moduleRowCount; ++r) {
        const ModuleRow_s& row = moduleRows[static_cast<size_t>(r)];
        Part_c* first = row.GetObject(0);
        if (!first || !first->IsTempoSynced())
            continue;
        for (int32_t p = 0; p < row.count; ++p)
            if (Part_c* object = row.GetObject(p))
                object->OnTempoChange();
    }
    OnTimebaseChanged();
}
