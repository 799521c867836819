// SynthVoiceLayers_c: the voice's view of the shell's layers (see voice_layer_services.h).
#include "engine/voice_layer_services.h"

#include "plugin/midi_layer.h"
#include "plugin/synth.h"

namespace {

// With no synth there is no layer, so every lookup below goes through here and answers a neutral
// value for null.
Instrument_c* LayerOf(Synth* synth, int32_t layer)
{
    return synth ? synth->GetInstrument(layer) : nullptr;
}

}  // namespace

const float* SynthVoiceLayers_c::GetLayerSourceAddress(int32_t layer, int32_t source)
{
    Instrument_c* l = LayerOf(synth, layer);
    if (!l)
        return nullptr;
    // Sources 4 to 8 become controller signals 0 to 4, so source 7 reads signal 3. The cast relies
    // on the enum keeping that order.
    if (source >= 4 && source <= 8)
        return l->GetControllerAddress(static_cast<Instrument_c::ControllerSignal_e>(source - 4));
    if (source >= 9 && source <= 12)
        return l->GetGeneralControllerAddress(source - 9);
    // The layer indexes this object's own array here, hence the range test. The pointer sees later
    // SetArpeggiatorValue writes without a new lookup.
    if (source == 25 && layer >= 0 && layer < kLayers)
        return &arpeggiatorValues[layer];
    return nullptr;
}

int32_t SynthVoiceLayers_c::GetLastKey(int32_t layer, int32_t channel)
{
    Instrument_c* l = LayerOf(synth, layer);
    return l ? l->GetLastKey(channel) : -1;
}

bool SynthVoiceLayers_c::GetFreshStart(int32_t layer, int32_t channel)
{
    Instrument_c* l = LayerOf(synth, layer);
    return l ? l->GetFreshStart(channel) : false;
}

double SynthVoiceLayers_c::GetRunningLfoPhase(int32_t layer, int32_t lfo)
{
    Instrument_c* l = LayerOf(synth, layer);
    return l ? l->GetSyncPhase(lfo) : 0.0;
}

void SynthVoiceLayers_c::SetRunningLfoPhase(int32_t layer, int32_t lfo, double phase)
{
    if (Instrument_c* l = LayerOf(synth, layer))
        l->SetSyncPhase(lfo, phase);
}

float SynthVoiceLayers_c::GetPitchWheel(int32_t layer)
{
    Instrument_c* l = LayerOf(synth, layer);
    return l ? l->GetPitchBend() : 0.0f;
}

// By the interface's scale (value / 127 - 1), the 0 given without a layer stands for controller
// value 127, not for silence.
float SynthVoiceLayers_c::GetVolumeController(int32_t layer)
{
    Instrument_c* l = LayerOf(synth, layer);
    return l ? l->GetVolume() : 0.0f;
}

float SynthVoiceLayers_c::GetPanController(int32_t layer)
{
    Instrument_c* l = LayerOf(synth, layer);
    return l ? l->GetPan() : 0.0f;
}

// Looks the layer up once instead of once per controller. The values must follow the field order
// of LayerControls_s; the tuning belongs to the engine, so it is passed on even without a layer.
LayerControls_s SynthVoiceLayers_c::GetControls(int32_t layer)
{
    Instrument_c* l = LayerOf(synth, layer);
    if (!l)
        return {0.0f, 0.0f, 0.0f, masterTuning};
    return {l->GetPitchBend(), l->GetVolume(), l->GetPan(), masterTuning};
}

void SynthVoiceLayers_c::SetArpeggiatorValue(int32_t layer, float value)
{
    if (layer >= 0 && layer < kLayers)
        arpeggiatorValues[layer] = value;
}
