// Synth: the audio callbacks, the render of one host block, the calls on its outputs and inputs
// (kept by OutputRouting, plugin/output_routing.h), and the host's tempo and transport.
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
        outputRouting.GuardOutputs(outputs, frames);
        return;
    }
    if (outputRouting.GetInputCount() > 0)
        SetInputBuffers(inputs, frames);
    ClearOutputs(outputs, frames);
    SetOutputBuffers(outputs);
    RenderBlock(outputRouting.GetOutputChannelTable(), frames);
}

void Synth::process(float** inputs, float** outputs, VstInt32 frames)
{
    if (frames <= 0)
        return;
    DenormalScope denormals;
    AudioScope audio(*this);
    if (!audio.IsInside())
        return;
    if (outputRouting.GetInputCount() > 0)
        SetInputBuffers(inputs, frames);
    SetOutputBuffers(outputs);
    RenderBlock(outputRouting.GetOutputChannelTable(), frames);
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
    // Voices a layer's load left to free go before anything renders or the queued commands run, so
    // no layer's note finds them in the pool.
    for (int32_t i = 0; instruments && i < instrumentCount; ++i)
        if (Instrument_c* layer = instruments[static_cast<size_t>(i)])
            layer->ApplyPendingVoiceStop();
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
    outputRouting.GuardOutputs(outputs, frames);
}

void Synth::SetOutputBuffers(float** outputs)
{
    if (!outputsProbed.load())
        ProbeHostOutputs();
    if (outputRouting.TakeOutputBuffers(outputs))
        OnOutputBuffersChanged();
}

void Synth::ConfigureOutputs(int32_t pairs, int32_t mono, int32_t inputs)
{
    outputRouting.Configure(pairs, mono, inputs);
}

void Synth::ApplyIoConfiguration()
{
    outputRouting.ApplyToRecord();
}

void Synth::SetOutputConfiguration(int32_t pairs, int32_t mono, int32_t inputs)
{
    outputRouting.SetConfiguration(pairs, mono, inputs);
}

void Synth::ProbeHostOutputs()
{
    const HostKind_e kind = hostKind.load();
    if (kind == kHostCubase || kind == kHostLive) {
        outputsProbed.store(true);
        return;
    }
    // The host reads the instance record from its user-interface thread: the idle side tells it.
    if (outputRouting.ProbeConnectedPins())
        idleTimerWanted.store(true);
    const int32_t offered = outputRouting.GetStereoPairs() + outputRouting.GetMonoOutputs();
    for (int32_t layer = 0; layer < instrumentCount; ++layer) {
        if (synGloIns.GetValue(layer, SynGloIns_c::kOutputSelection) >= offered) {
            synGloIns.SetValue(layer, SynGloIns_c::kOutputSelection, 0);
            RouteInstrumentOutput(layer);
        }
    }
    outputsProbed.store(true);
}

void Synth::RouteInstrumentOutput(int32_t layer)
{
    int32_t selection = synGloIns.GetValue(layer, SynGloIns_c::kOutputSelection);
    if (!outputRouting.IsOfferedSelection(selection)) {
        synGloIns.SetValue(layer, SynGloIns_c::kOutputSelection, 0);
        selection = 0;
    }
    if (!instruments || layer < 0 || layer >= instrumentCount)
        return;
    if (Instrument_c* object = instruments[static_cast<size_t>(layer)])
        object->SetOutputChannel(outputRouting.FirstChannelOf(selection));
}

void Synth::SetInputBuffers(float** inputs, int32_t frames)
{
    outputRouting.TakeInputBuffers(inputs, frames, hostKind.load() == kHostFxTeleportServer);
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
