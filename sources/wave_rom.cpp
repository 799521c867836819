// `WaveROM3_c`: the process-wide band-limited wave sets and the per-module layer tables
// (see wave_rom.h).
#include "sources/wave_rom.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "framework/library_static.h"
#include "framework/safe_divide.h"

namespace {

// Process-wide: one build at a time, the live sets by rate, the partial bank of the running build.
// None is ever destroyed, as a host's thread may still make or resume a module while exit() runs
// the library's static destructors; what they hold of the heap goes with its last user (the live
// sets with the last module, the partial bank with its build), so an unload leaves nothing behind.
StaticLock& BuildLock()
{
    static StaticLock lock;
    return lock;
}
using LiveSetList = std::vector<std::weak_ptr<const WaveROM3_c::WaveSet_s>>;
LiveSetList* g_liveSets = nullptr;  // made by the first set registered, freed with the last module
LiveSetList& LiveSets()  // build lock held
{
    if (!g_liveSets) g_liveSets = new LiveSetList;
    return *g_liveSets;
}
float* g_partials[WaveROM3_c::kPartialRows] = {};
std::atomic<int32_t> g_users{0};

void FreePartialBank()  // build lock held
{
    for (float*& row : g_partials) {
        delete[] row;
        row = nullptr;
    }
}
std::atomic<float> g_buildRate{0.0f};
std::atomic<int32_t> g_builds{0};

constexpr int32_t kLayerStride = WaveROM3_c::kTableSize + 1;

// The live set of a rate (build lock held).
std::shared_ptr<const WaveROM3_c::WaveSet_s> FindSet(float rate)
{
    // The newest set of the rate.
    if (!g_liveSets)
        return nullptr;
    auto& sets = *g_liveSets;
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
        if (auto set = it->lock(); set && set->rate == rate)
            return set;
    return nullptr;
}

void RegisterSet(const std::shared_ptr<const WaveROM3_c::WaveSet_s>& set)
{
    auto& sets = LiveSets();
    sets.erase(std::remove_if(sets.begin(), sets.end(), [](const auto& weak) { return weak.expired(); }),
               sets.end());
    sets.push_back(set);
}

} // namespace

WaveROM3_c::WaveROM3_c()
{
    g_users.fetch_add(1);
    for (LayerTables_s& t : layers) {
        t.buffer[0].reset(new float[kZones * kLayerStride]());
        t.buffer[1].reset(new float[kZones * kLayerStride]());
    }
}

WaveROM3_c::~WaveROM3_c()
{
    {
        std::lock_guard<std::mutex> lock(mixLock);
        waveSet.reset();
    }
    std::lock_guard<StaticLock> lock(BuildLock());
    if (g_users.fetch_sub(1) == 1) {
        // The last module: the sets it knew of have gone with the modules, and so goes their list.
        delete g_liveSets;
        g_liveSets = nullptr;
    }
}

int32_t WaveROM3_c::MapNoteToZone(int32_t note)
{
    if (note <= kFirstZoneNote)
        return 0;
    return std::min(kZones - 1, (note - kFirstZoneNote + 2) / 3);
}

int32_t WaveROM3_c::ZoneOfNote(int32_t note)
{
    return std::clamp((note - kFirstZoneNote) / 3, 0, kZones - 1);
}

void WaveROM3_c::Prepare(bool builds)
{
    if (GetSampleRate() < kMinimumBuildRate)
        Part_c::SetSampleRate(44100.0f);
    buildsShared = builds;
    if (builds)
        RebuildShared();
    else
        AcquireSetForRate();
    SetActiveFlag(true);
}

bool WaveROM3_c::GetTableForNote(int32_t, int32_t, const float**, float*)
{
    return false;
}

bool WaveROM3_c::GetZoneForNote(int32_t, int32_t, int32_t*, float*)
{
    return false;
}

const float* WaveROM3_c::GetWaveTable(int32_t note, int32_t wave)
{
    std::shared_ptr<const WaveSet_s> set = CurrentSet();
    if (!set)
        return nullptr;
    // The set stays alive while the module holds it; it is only replaced on the module's own side.
    return set->Table(ZoneOfNote(note), std::clamp(wave, 0, kWaves - 1));
}

const float* WaveROM3_c::GetSlotTable(int32_t layer, int32_t note)
{
    if (layer < 0 || layer >= kLayers)
        return nullptr;
    const LayerTables_s& t = layers[layer];
    return t.buffer[t.published.load(std::memory_order_seq_cst)].get() + ZoneOfNote(note) * kLayerStride;
}

void WaveROM3_c::BuildWaves() {}

void WaveROM3_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    Part_c::SetSampleRate(rate);
    if (rate == GetTableRate())
        return;
    if (buildsShared)
        RebuildShared();
    else
        AcquireSetForRate();
    RemixAllLayers();
}

void WaveROM3_c::RemixAllLayers()
{
    for (int32_t s = 0; s < kLayers; ++s)
        ParameterChanged(s, -1);
}

std::shared_ptr<const WaveROM3_c::WaveSet_s> WaveROM3_c::CurrentSet() const
{
    std::lock_guard<std::mutex> lock(mixLock);
    return waveSet;
}

float WaveROM3_c::GetTableRate() const
{
    std::shared_ptr<const WaveSet_s> set = CurrentSet();
    return set ? set->rate : 0.0f;
}

void WaveROM3_c::RebuildShared()
{
    const float rate = GetSampleRate();
    std::shared_ptr<const WaveSet_s> fresh;
    {
        std::lock_guard<StaticLock> lock(BuildLock());
        if (rate > kMinimumBuildRate) {
            auto set = std::make_shared<WaveSet_s>();
            set->rate = rate;
            set->tables.reset(new float[static_cast<size_t>(kZones) * kWaves * kTableSize]());
            building = set.get();
            BuildWaves();
            building = nullptr;
            FreePartialBank();
            RegisterSet(set);
            g_builds.fetch_add(1);
            fresh = std::move(set);
        }
        g_buildRate.store(rate);
    }
    std::lock_guard<std::mutex> lock(mixLock);
    waveSet = std::move(fresh);
}

void WaveROM3_c::AcquireSetForRate()
{
    std::shared_ptr<const WaveSet_s> set;
    {
        std::lock_guard<StaticLock> lock(BuildLock());
        set = FindSet(GetSampleRate());
    }
    if (!set) {
        // No module of the process built this rate yet: build it here.
        RebuildShared();
        return;
    }
    std::lock_guard<std::mutex> lock(mixLock);
    waveSet = std::move(set);
}

void WaveROM3_c::BuildPartialBank()
{
    if (!building)
        return;
    constexpr double kTwoPi = 6.283185307179586;
    for (int32_t row = 0; row < kPartialRows; ++row) {
        delete[] g_partials[row];
        g_partials[row] = new (std::nothrow) float[kTableSize + 1]();
        if (!g_partials[row])
            return;
    }
    float* first = g_partials[0];
    for (int32_t j = 0; j < kTableSize; ++j)
        first[j] = static_cast<float>(std::sin(j * kTwoPi / kTableSize));
    for (int32_t k = 2; k <= kPartialRows; ++k) {
        const double c = std::cos((k - 1) * (kTwoPi / 4.0) / 256.0);
        const double taper = c * c;
        float* row = g_partials[k - 1];
        for (int32_t j = 0; j < kTableSize; ++j)
            row[j] = static_cast<float>(first[(k * j) % kTableSize] * taper);
    }
    bankBuilt = true;
}

void WaveROM3_c::AddPartial(int32_t wave, int32_t harmonic, float amplitude, bool reciprocal)
{
    if (!building || !IsActive())
        return;
    wave = std::clamp(wave, 0, kWaves - 1);
    if (harmonic < 1 || harmonic >= kPartialRows || !g_partials[harmonic - 1])
        return;
    if (reciprocal)
        amplitude = SafeDivide(1.0f, amplitude);
    const float* partial = g_partials[harmonic - 1];
    const float rate = building->rate;
    for (int32_t zone = 0; zone < kZones; ++zone) {
        const int32_t note = kFirstZoneNote + 3 * zone;
        const double f = 8.175798915643707 * std::exp2(note * 0.08333333333333333);
        const int32_t limit = static_cast<int32_t>(rate / static_cast<float>(f) * 0.475f);
        if (harmonic >= limit)
            break;
        float* table = building->tables.get() + (zone * kWaves + wave) * kTableSize;
        for (int32_t j = 0; j < kTableSize; ++j)
            table[j] += amplitude * partial[j];
    }
}

void WaveROM3_c::NormalizeBuilding()
{
    if (!building)
        return;
    for (int32_t table = 0; table < kZones * kWaves; ++table)
        Normalize(building->tables.get() + table * kTableSize, kTableSize);
}

int32_t WaveROM3_c::GetUserCount()
{
    return g_users.load();
}

int32_t WaveROM3_c::GetLiveSetCount()
{
    std::lock_guard<StaticLock> lock(BuildLock());
    int32_t n = 0;
    if (!g_liveSets)
        return 0;
    for (auto& weak : *g_liveSets)
        n += weak.expired() ? 0 : 1;
    return n;
}

float WaveROM3_c::GetBuildRate()
{
    return g_buildRate.load();
}

int32_t WaveROM3_c::GetBuildCount()
{
    return g_builds.load();
}
