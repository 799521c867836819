// LFOSimp_c 'ML02': the basic low-frequency oscillator. Sine, triangle, sawtooth and square are
// played from breakpoint tables as straight segments in control ticks; smooth noise and
// sample-and-hold from 256 random values. Its rate is free in Hz or locked to the host tempo by a
// note value. Two per voice, one inside every AdvLFO_c, and one in each effect that sweeps.
#pragma once

#include <cstdint>

#include "framework/modulator_base.h"

// The packed entry texts of "Waveform" (6 characters each), shared with AdvLFO_c.
extern const char kLfoWaveformText[];

class LFOSimp_c : public Modulator_c {
public:
    enum Parameter_e : int32_t {
        kOnOff = 1, kWaveform, kFrequency, kSync, kNoteValue, kUnused6, kReserve7, kReserve8, kUnused9,
        kSymmetry, kParameterCount
    };
    enum Waveform_e : int32_t { kSine = 0, kTriangle, kSawtooth, kSquare, kNoise, kSampleHold, kWaveformCount };
    static constexpr int32_t kMaxEntries = 16;
    static constexpr int32_t kNoteValueOff = -13;
    // "Frequency" in hundredths of a hertz: 0.01..32 Hz.
    static constexpr int32_t kMinRate = 1;
    static constexpr int32_t kMaxRate = 3200;

    struct Entry_s {
        int32_t duration = 0;  // % of the period
        int32_t level = 0;     // × 0.02 gives -1..1
        int32_t half = 0;      // 0 first half, 1 second half (symmetry)
    };

    LFOSimp_c();

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // Switching "Sync" off unlocks the rate: the note value goes to "Off" and "Sync" shows on again.
    bool ParameterChanged(int32_t set, int32_t index) override;
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    void NextSegment() override;

    // Advance per control tick in cycles for a set (no rate modulation); a 32nd of it for noise and
    // sample-and-hold; 0 without a control rate or a parameter row.
    virtual double GetRate(int32_t set);
    // Restarts the waveform at a phase 0..1 and writes the cells.
    virtual void SetPhase(float phase);

    // The breakpoint tables and 256 random values.
    void InitTables();
    // For an effect that sweeps with this LFO, in the set the effect plays: the rate in hundredths
    // of a hertz and the note value ("Off" runs free). Returns the rate as the LFO holds it, within
    // "Frequency"'s range, also when the LFO has no parameter sets.
    int32_t DriveRate(int32_t set, int32_t hundredths, int32_t noteValue = kNoteValueOff);
    // For such an effect: "Triang" in the set, then a fresh start of the waveform bound to that set.
    void RestartTriangle(int32_t set);
    // For such an effect, from its block or while none runs: the waveform of the set the LFO is
    // bound to starts again as a fresh LFO's does, no fraction of a tick carried. It writes no
    // parameter, so the audio thread may call it.
    void RestartWaveform();
    // Speeds the LFO up by 2^(2x); written by the voice's modulation routing.
    void SetRateModulation(float x) { rateModulation = x; }

    void NextShapeSegment(int32_t entry);
    // Noise and sample-and-hold: moves to the next random level (target) and answers the ticks
    // until the one after, at least 1; 0 (nothing moved) without a row or a sample rate.
    int32_t NextRandomStage();
    void NextNoiseSegment();
    void NextSampleHoldSegment();
    void SeekRandomPhase(float x, bool smooth);
    void SeekShapePhase(float x);

    int32_t GetEntryCount(int32_t waveform) const;
    const Entry_s& GetEntry(int32_t waveform, int32_t i) const;
    uint8_t GetRandomValue(int32_t i) const { return randomValues[i & 255]; }
    float GetRemainder() const { return remainder; }
    int32_t GetOwnTicks() const { return ownTicks; }
    float GetOwnValue() const { return ownValue; }
    float GetOwnStep() const { return ownStep; }

protected:
    // The rate in Hz the segments use: tempo-locked from 6 bpm up.
    float SegmentRate(const Parameter_c* row) const;
    // Ticks of entry i with the carried fraction; updates the remainder.
    int32_t EntryTicks(const Parameter_c* row, int32_t waveform, int32_t i, float rate);
    // The entry's share of the period, symmetry applied.
    float EntryShare(const Parameter_c* row, int32_t waveform, int32_t i) const;
    float RandomLevel(int32_t i) const { return static_cast<float>(randomValues[i & 255]) / 255.0f * 2.0f - 1.0f; }
    int32_t CurrentWaveform(const Parameter_c* row) const;
    void WriteOwnSegment();
    // The first segment of the current waveform, as a note that is not legato starts it.
    void StartWaveform(const Parameter_c* row);
    void ReadCells();
    float RateModulationFactor() const;

    Entry_s entries[kWaveformCount][kMaxEntries];
    int32_t entryCounts[kWaveformCount] = {};
    uint8_t randomValues[256] = {};
    int32_t ownTicks = 0;
    float ownValue = 0.0f;
    float ownStep = 0.0f;
    float remainder = 0.0f;
};
