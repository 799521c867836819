// The modulation matrix's two lists: the sources a row reads and the destinations it changes. The
// value of a row's "Mod.Source" or "Mod.Dest." parameter is the index here; -1 is "- - -", no
// source or no destination. Each record carries the list text the editor shows (16 characters;
// before the '$' the category, after it the name), the older texts stored programs may carry, and
// how the voice registers it.
#pragma once

#include <cstdint>
#include <span>

constexpr int32_t kModulationSources = 26;       // values 0..25
constexpr int32_t kModulationDestinations = 47;  // values 0..46
constexpr int32_t kModulationListWidth = 16;
// The voice's live destination values, grouped by kind (see ModulationDestination_s::liveSlot): the
// first value of each group; slot s of a group is its first + s.
enum LiveValue_e : int32_t {
    kLiveGeneratorLevel = 0,    // generator slots 0..3
    kLiveGeneratorPitch = 4,
    kLiveGeneratorSymmetry = 8,
    kLivePannerBalance = 12,
    kLiveFilterCutoff = 16,     // filter slots 0 and 1
    kLiveFilterResonance = 18,
    kLiveFilterBalance = 20,
    kLiveVoiceLevel = 21,
    kLiveMainPitch = 22,
    kLiveLfoSpeed = 23,         // LFOs 0..3
    kLiveFilterPan = 27,        // filter slots 0 and 1
    kLiveSaturatorDrive = 29,
};
constexpr int32_t kLiveDestinationValues = 31;
// The destinations that scale the amounts of matrix rows 0..3: kFirstDepthDestination + row.
constexpr int32_t kFirstDepthDestination = 24;
constexpr int32_t kDepthDestinations = 4;

// Where a source's value comes from.
enum class SourceOrigin_e : uint8_t {
    kNone,        // "- - -"
    kNote,        // the voice's note: key curve, key, velocity, key pressure
    kLayer,       // the layer's controllers and arpeggiator, registered afresh at every note start
    kSegmentCell, // a modulator's output cell of the voice
};

struct ModulationSource_s {
    int8_t value;
    const char* listText;
    const char* olderTexts[2];  // the texts of two older versions
    SourceOrigin_e origin;
    int8_t cell;                // the segment cell for kSegmentCell, else -1
    bool blockRate;             // constant within a render block
    bool unipolar;
};

// What a destination changes.
enum class DestinationTarget_e : uint8_t {
    kNoTarget,
    kGeneratorLevel,
    kGeneratorPitch,
    kGeneratorSymmetry,
    kPannerBalance,
    kFilterCutoff,
    kFilterResonance,
    kFilterPan,
    kSaturatorDrive,
    kMatrixDepth,        // the amount of matrix row `slot`
    kLfoSpeed,
    kEnvelopeTime,       // modulation input `input` of the ADSFR envelope of envelope slot `slot`
    kFilterBalance,
    kVoiceLevel,
    kMainPitch,
};

struct ModulationDestination_s {
    int8_t value;
    const char* listText;
    const char* olderText;
    DestinationTarget_e target;
    int8_t slot;       // generator, filter, LFO (0-based), matrix row or envelope slot; -1 for none
    int8_t input;      // envelope modulation input 0 attack, 1 decay, 2 release; else -1
    bool additive;     // false: the value is multiplied by 1 + source × amount
    int8_t liveSlot;   // place among the voice's 31 live destination values; -1 when not one of them
};

// Value -1 first, then 0..25.
std::span<const ModulationSource_s> GetModulationSourceList();
// Value -1 first, then 0..46.
std::span<const ModulationDestination_s> GetModulationDestinationList();
// The record of a value (-1 included); null outside the list.
const ModulationSource_s* FindModulationSource(int32_t value);
const ModulationDestination_s* FindModulationDestination(int32_t value);
