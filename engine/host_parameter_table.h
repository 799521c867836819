// The host-parameter table: the map from one flat entry index (0..1029) to one parameter of one
// module row, for one layer or for the layer the caller names. Hosts see entries 0..715 in every
// block of 1280 host indices; the editor tags its controls with entry indices; the engine names
// entries in its reactions. The table is given as families of runs (HostParameterFamily_s) and
// expanded once, at compile time, into one record per entry.
#pragma once

#include <cstdint>
#include <span>

#include "engine/module_classes.h"

class EPAS_c;
class Part_c;

constexpr int32_t kHostParameterEntries = 1030;
// Entries below this are the host's parameters; the rest serve only the editor and the engine.
constexpr int32_t kVisibleHostParameters = 716;
// Host indices per layer block; indices 1030..1279 of a block hold no entry.
constexpr int32_t kHostParameterBlock = 1280;
// Layer code of an entry that follows the layer its caller names.
constexpr int8_t kFollowLayer = -1;

// How a family's run steps through its entries.
enum class FamilyLayout_e : uint8_t {
    // For each listed parameter, the row orders 0..orders-1 (the order steps fastest).
    kOrdersFastest,
    // For each listed parameter, the layers 0..3 as fixed layers (the layer steps fastest).
    kLayersFastest,
    // For each layer 0..3 as fixed layer, the listed parameters (the parameter steps fastest).
    kLayersSlowest,
    // Generator slot g = 0..3 owns five entries: the four global parameters p + 4g of the first four
    // listed parameters, then the fifth listed parameter on the pan stage of order g.
    kGeneratorSlots,
};

struct HostParameterList_s {
    int16_t count = 0;
    int16_t values[12] = {};
};

// One run of entries first..last.
struct HostParameterFamily_s {
    int16_t first;
    int16_t last;
    const char* firstName;   // the name of entry `first`
    ModuleClass_e module;
    int8_t orders;           // row orders stepped through; 1 = order 0 only
    int8_t layer;            // kFollowLayer or a fixed layer 0..3 (ignored by the layer layouts)
    FamilyLayout_e layout;
    HostParameterList_s parameters;  // -1 where there is no module
};

// One entry, with the columns the engine hands to EPAS_c::Set (the name comes from
// GetHostParameterName; group is always -1 and no entry has a change callback).
struct HostParameterEntry_s {
    int16_t index = -1;
    bool displayFlag = false;
    int8_t layer = kFollowLayer;  // kFollowLayer or 0..3
    bool selectLayerOnEdit = true;
    int8_t selector = 0;          // 1: the parameter number moves by 8 per matrix page
    ModuleClass_e module = ModuleClass_e::kNone;
    int8_t order = 0;             // the module row's order (instance number)
    int16_t parameter = -1;       // parameter number within the module; -1 without a module
    bool notAutomatable = false;
    int8_t group = -1;
};

// A refresh of `source` in the editor also refreshes `target` (one level, in table order).
struct HostParameterLink_s {
    int16_t source;
    int16_t target;
};

// Entries the engine and the editor name. Each is checked against the table where the table is
// built (host_parameter_table.cpp), so a moved family cannot leave a name behind.
// The framework hears of these when the engine opens.
constexpr int32_t kPresetActivityEntry = 715;
constexpr int32_t kMatrixPageEntry = 732;          // selector 1; a page moves 8 parameters
constexpr int32_t kMatrixPageStep = 8;
constexpr int32_t kLearnSwitchEntries[2] = {747, 748};  // never controller-learn targets
constexpr int32_t kFirstVoiceCountEntry = 952;     // one per layer, step 1
// The layer's arpeggiator and chord memory; they follow the layer of their caller.
constexpr int32_t kArpeggiatorFileEntry = 751;
constexpr int32_t kChordModeEntry = 752;
constexpr int32_t kChordOnOffEntry = 753;
constexpr int32_t kStepGridEntry = 754;            // sequencer position 0 of every layer
constexpr int32_t kArpeggiatorModeEntry = 755;
constexpr int32_t kArpeggiatorResolutionEntry = 756;
constexpr int32_t kArpeggiatorLengthEntry = 757;
constexpr int32_t kArpeggiatorNoteLengthEntry = 758;
constexpr int32_t kArpeggiatorOctavesEntry = 759;
constexpr int32_t kArpeggiatorSwingEntry = 760;
constexpr int32_t kArpeggiatorVelocityEntry = 761;
constexpr int32_t kArpeggiatorRestartEntry = 762;
// The wave displays of wave modules 0..3 at kFirstWaveDisplayEntry + k: entries without a module
// that the editor draws from the engine's tables.
constexpr int32_t kFirstWaveDisplayEntry = 767;
constexpr int32_t kWaveDisplayEntries = 4;
// Each layer's zone entries, one run per layer: lowest key, highest key, lowest and highest
// velocity, then three more of the layer's settings.
constexpr int32_t kFirstZoneEntry = 994;
constexpr int32_t kZoneEntriesPerLayer = 7;
constexpr int32_t LowestKeyEntry(int32_t layer)
{
    return kFirstZoneEntry + kZoneEntriesPerLayer * layer;
}
constexpr int32_t HighestKeyEntry(int32_t layer)
{
    return LowestKeyEntry(layer) + 1;
}

// The entry at an index; null outside 0..1029.
const HostParameterEntry_s* FindHostParameterEntry(int32_t index);
std::span<const HostParameterEntry_s> GetHostParameterEntries();
std::span<const HostParameterFamily_s> GetHostParameterFamilies();
// The 32 refresh links in the order they are added.
std::span<const HostParameterLink_s> GetHostParameterLinks();
// The parameter an entry addresses on a matrix page (0 or 1): entries with selector 1 move by
// kMatrixPageStep per page, the others stay. -1 for an index without an entry.
int32_t HostParameterOnPage(int32_t index, int32_t page);

// The first object of the module row of a class and order, as the engine holds it; null when the
// engine has no such row.
using ModuleRowResolver_f = Part_c* (*)(void* context, ModuleClass_e module, int32_t order);

// Fills map entries 0..1029 in index order with their names, flags, layer codes and the resolved
// modules. A map shorter than the table is filled as far as it goes. Entries whose module does not
// resolve keep their parameter number but no module, so they resolve to nothing.
void FillHostParameterMap(EPAS_c* map, int32_t entries, ModuleRowResolver_f resolve, void* context);
