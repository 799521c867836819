// AdvLFO_c 'ML01': the voice LFO (LFO 1 to 4 of every voice): an LFOSimp_c multiplied by an
// EnvDAD_c fade-in (delay, attack, decay), both held inside it, their product handed to the voice
// as one straight segment up to the next corner of either. It adds a start phase.
#pragma once

#include <cstdint>

#include "framework/modulator_base.h"
#include "sources/envelope_delay_attack_decay.h"
#include "sources/lfo.h"

class AdvLFO_c : public Modulator_c {
public:
    enum Parameter_e : int32_t {
        kOnOff = 1, kWaveform, kFrequency, kSync, kNoteValue, kDelay, kAttack, kDecay, kUndefined9, kSymmetry,
        kPhase, kKeyTrack, kParameterCount
    };
    // The fade-in's delay, attack and decay sit at this offset + 1..3 of the row.
    static constexpr int32_t kFadeParameterOffset = static_cast<int32_t>(kDelay) - static_cast<int32_t>(EnvDAD_c::kDelayTime);

    AdvLFO_c();

    int32_t GetModuleCode() const override;
    // Declares the row and binds both inner modules to the same set: the LFO reads its waveform,
    // rate, sync, note value and symmetry at the same numbers, the fade-in its times at 6..8.
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    bool ParameterChanged(int32_t set, int32_t index) override;
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    void NextSegment() override;

    // Restarts the inner LFO at a phase 0..1 with the fade-in at full level.
    void RestartAtPhase(float phase);
    // One straight segment for the product until the next corner of either input.
    void CombineSegments();
    // Speeds the LFO up by 2^(2x); the voice sets it before each segment.
    void SetRateModulation(float x) { rateModulation = x; }

    LFOSimp_c& GetLfo() { return lfo; }
    EnvDAD_c& GetFadeIn() { return fadeIn; }
    const LinearSegment_s& GetLfoSegment() const { return lfoSegment; }
    const LinearSegment_s& GetFadeSegment() const { return fadeSegment; }
    int32_t GetCombinedLength() const { return combinedLength; }

private:
    // Moves both inner segments through the ticks the voice has played of the combined one.
    void AdvanceInner();

    LFOSimp_c lfo;
    EnvDAD_c fadeIn;
    LinearSegment_s lfoSegment;
    LinearSegment_s fadeSegment;
    int32_t combinedLength = 0;
};
