// `WaveROM3C_c`: the wave module of one wavetable-oscillator slot. Per layer it mixes two of the
// 101 band-limited waves ("Wave 1", "Wave 2"), each in its own octave range, at a "Balance" into
// the layer's 25 zone tables, and tells the oscillator which table and octave factor a note plays.
// It also holds the recipes of the 101 waves from which the shared tables are built.
#pragma once

#include <cstdint>

#include "framework/coded_tables.h"
#include "sources/wave_rom.h"

class WaveROM3C_c : public WaveROM3_c {
public:
    enum Param_e : int32_t {
        kParamWave1 = 1,
        kParamRange1 = 2,
        kParamWave2 = 3,
        kParamRange2 = 4,
        kParamBalance = 5,
        kParamCount = 6,
    };
    static constexpr int32_t kModuleCode = ('T' << 24) | ('M' << 16) | ('0' << 8) | '1';

    WaveROM3C_c();
    ~WaveROM3C_c() override;

    int32_t GetModuleCode() const override { return kModuleCode; }
    // Declares the six parameters of every layer, then mixes all four layers.
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // Any change of a layer's set remixes that layer (no update notice goes out).
    bool ParameterChanged(int32_t set, int32_t index) override;
    bool GetTableForNote(int32_t layer, int32_t note, const float** table, float* factor) override;
    bool GetZoneForNote(int32_t layer, int32_t note, int32_t* zone, float* factor) override;
    void BuildWaves() override;

    // Mixes a layer: wave A at weight a and wave B at 1 - a; the wave of the higher range is read
    // at 2^(range difference) times the speed from the zone that many octaves up.
    void BlendWaves(int32_t layer, int32_t waveA, int32_t rangeA, float weightA, int32_t waveB, int32_t rangeB);

    const CodedEnuData_c& GetWaveList() const { return waveList; }

private:
    CodedEnuData_c waveList;
};
