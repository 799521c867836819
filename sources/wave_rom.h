// `WaveROM3_c`: the band-limited single-cycle wave tables. For every sample rate in use the process
// holds one set of 101 waves × 25 key zones of 1024 samples, each zone holding only the harmonics
// that stay below 0.475 × the rate at its note; every module holds four layer tables (one per
// layer) that its wavetable oscillators play.
//
// Threads: builds run on the user-interface side, one at a time in the process, always into fresh
// storage; a finished set is never written again and lives while any module uses it, so a build
// for one rate never disturbs modules mixing or playing at another. Layer tables are double
// buffered: a mix writes the buffer no reader holds, then publishes it, so the audio thread never
// reads a table while it is written (see BeginRead).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "sources/wave_base.h"

class WaveROM3_c : public WaveBase_c {
public:
    static constexpr int32_t kTableSize = 1024;
    static constexpr int32_t kZones = 25;
    static constexpr int32_t kFirstZoneNote = 41;
    static constexpr int32_t kWaves = 101;
    static constexpr int32_t kLayers = 4;
    static constexpr int32_t kHighestHarmonic = 255;
    static constexpr int32_t kPartialRows = 256;
    // At or below this rate nothing is built.
    static constexpr float kMinimumBuildRate = 10000.0f;

    // One process-wide set of band-limited waves for one sample rate; read-only once built.
    struct WaveSet_s;

    WaveROM3_c();
    ~WaveROM3_c() override;

    // Called when the plug-in opens: gives the module a rate (44100 Hz when it has none), builds the
    // shared waves when `buildsShared` (the engine's first wave module), otherwise takes the set of
    // its rate (built when the process has none), maps the notes and marks the module active.
    virtual void Prepare(bool buildsShared);
    // The table a note plays and the frequency factor of the octave range; false (outputs left as
    // they were) while the module cannot tell. The pointer is valid until the next mix of the layer
    // (the audio thread reads through BeginRead instead).
    virtual bool GetTableForNote(int32_t layer, int32_t note, const float** table, float* factor);
    // The shared table of a wave at a note's zone; null before a build.
    virtual const float* GetWaveTable(int32_t note, int32_t wave);
    // The layer table at a note's zone (zone from the note as GetWaveTable takes it).
    virtual const float* GetSlotTable(int32_t layer, int32_t note);
    // Adds the harmonics of every wave to the set under construction; empty here.
    virtual void BuildWaves();

    // A new rate rebuilds (the first module) or takes the set of that rate, then remixes every layer.
    void SetSampleRate(float rate) override;

    // The sine harmonics 1..256, tapered, for the build in progress.
    void BuildPartialBank();
    // Adds a harmonic of a wave to every zone whose limit it stays below.
    void AddPartial(int32_t wave, int32_t harmonic, float amplitude, bool reciprocal);

    // Zone index of a note map entry: notes up to 41 play zone 0, zone z serves 41 + 3z - 2 .. 41 + 3z,
    // notes from 114 zone 24.
    static int32_t MapNoteToZone(int32_t note);
    // Zone of a note as GetWaveTable takes it: (note - 41) / 3 truncated, kept within 0..24.
    static int32_t ZoneOfNote(int32_t note);
    // The zone and factor a note of a layer plays, as GetTableForNote chooses them.
    virtual bool GetZoneForNote(int32_t layer, int32_t note, int32_t* zone, float* factor);

    // Audio side: pins the published tables of a layer until EndRead; returns a token for both.
    int32_t BeginRead(int32_t layer);
    // The pinned table of a zone (zone kept within 0..24).
    const float* ReadTable(int32_t layer, int32_t token, int32_t zone) const;
    void EndRead(int32_t layer, int32_t token);

    bool BuildsShared() const { return buildsShared; }
    bool HasBuiltPartialBank() const { return bankBuilt; }
    // The rate of the set this module mixes from; 0 without one.
    float GetTableRate() const;
    // Process-wide figures: modules alive, sets alive, the rate of the last build, builds so far.
    static int32_t GetUserCount();
    static int32_t GetLiveSetCount();
    static float GetBuildRate();
    static int32_t GetBuildCount();

protected:
    // Writes a layer's 25 zone tables: fill(zone, destination) for each zone into the buffer no
    // reader holds, then publishes it. Serialised per module.
    template <typename Fill>
    void WriteLayer(int32_t layer, Fill fill);
    // The set the module mixes from (null before one exists); held under the mix lock.
    std::shared_ptr<const WaveSet_s> CurrentSet() const;
    // The same with mixLock already held.
    const std::shared_ptr<const WaveSet_s>& CurrentSetLocked() const { return waveSet; }
    // Normalises every table of the set under construction.
    void NormalizeBuilding();
    // Serialises mixes of this module and the change of its set.
    mutable std::mutex mixLock;

private:
    struct LayerTables_s {
        std::unique_ptr<float[]> buffer[2];
        std::atomic<int32_t> published{0};
        std::atomic<int32_t> readers[2] = {0, 0};
    };

    // Builds a fresh set at the module's rate (process lock held) and makes it this module's.
    void RebuildShared();
    // Takes the live set of the module's rate, building one when none exists.
    void AcquireSetForRate();
    void RemixAllLayers();

    bool buildsShared = false;
    bool bankBuilt = false;
    std::shared_ptr<const WaveSet_s> waveSet;  // under mixLock
    WaveSet_s* building = nullptr;             // the set BuildWaves fills, during a build only
    LayerTables_s layers[kLayers];
};

struct WaveROM3_c::WaveSet_s {
    float rate = 0.0f;
    std::unique_ptr<float[]> tables;  // zone-major: (zone z, wave w) at z × 101 × 1024 + w × 1024
    const float* Table(int32_t zone, int32_t wave) const { return tables.get() + (zone * kWaves + wave) * kTableSize; }
};

template <typename Fill>
void WaveROM3_c::WriteLayer(int32_t layer, Fill fill)
{
    if (layer < 0 || layer >= kLayers)
        return;
    LayerTables_s& t = layers[layer];
    const int32_t spare = 1 - t.published.load(std::memory_order_seq_cst);
    // A reader that pinned the spare buffer before the last publication finishes within one
    // render call; new readers only pin the published one.
    while (t.readers[spare].load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    float* destination = t.buffer[spare].get();
    for (int32_t zone = 0; zone < kZones; ++zone)
        fill(zone, destination + zone * (kTableSize + 1));
    t.published.store(spare, std::memory_order_seq_cst);
}

// The audio side's pins and reads, inline: every oscillator takes them once per block.
inline int32_t WaveROM3_c::BeginRead(int32_t layer)
{
    LayerTables_s& t = layers[std::clamp(layer, 0, kLayers - 1)];
    for (;;) {
        const int32_t i = t.published.load(std::memory_order_seq_cst);
        t.readers[i].fetch_add(1, std::memory_order_seq_cst);
        if (t.published.load(std::memory_order_seq_cst) == i)
            return i;
        t.readers[i].fetch_sub(1, std::memory_order_seq_cst);
    }
}

inline const float* WaveROM3_c::ReadTable(int32_t layer, int32_t token, int32_t zone) const
{
    const LayerTables_s& t = layers[std::clamp(layer, 0, kLayers - 1)];
    return t.buffer[token & 1].get() + std::clamp(zone, 0, kZones - 1) * (kTableSize + 1);
}

inline void WaveROM3_c::EndRead(int32_t layer, int32_t token)
{
    layers[std::clamp(layer, 0, kLayers - 1)].readers[token & 1].fetch_sub(1, std::memory_order_seq_cst);
}
