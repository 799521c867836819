// Tone_c: the voice base: one sounding note. A voice is a group of modules (generators, filters,
// envelopes, LFOs, glide) with its own modulation sources (key, velocity, pressure), its pitch-bend
// ranges, and the routing that connects source values to destination values through the rows of a
// modulation matrix.
//
// The engine's voice derives from it: its constructor registers sources and destinations, Setup
// runs once, and at every note StartNote, then BuildModulationLists. Each block the voice writes the
// base values of its destinations and calls ApplyBlockModulation; then at every tick of 8 samples
// (ticks at samples 0, 8, 16 ... of each block) ApplyControlModulation restores that block result
// and applies the control-rate rows on top, so modulated values are refreshed every 8 samples.
//
// Audio thread only (the pressure setters come from the layer's MIDI parsing on the same thread).
// The per-tick work is a walk of flat pointer lists: nothing is looked up, allocated or locked.
#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/linear_segment.h"
#include "framework/module_group.h"
#include "framework/note.h"

class Instrument_c;
class Parameter_c;
class Part_c;

class Tone_c : public PartGroup_c {
public:
    static constexpr int32_t kRowAmounts = 24;
    static constexpr int32_t kSourceSlots = 48;
    static constexpr int32_t kDestinationSlots = 160;
    // At most kRowAmounts rows per list, and one empty entry that ends it.
    static constexpr int32_t kListEntries = kRowAmounts + 1;
    static constexpr int32_t kControlTickFrames = 8;
    // Ticks between two loads of the layer's controller values (64 samples).
    static constexpr int32_t kControllerStepFrames = 64;
    // A row whose depth-changing rows nest deeper than this counts as block-rate.
    static constexpr int32_t kMaxBlockRateDepth = 6;

    // The nine lists: group (block, control, deferred) by kind (additive, multiplicative,
    // bipolar multiplicative).
    enum RoutingList_e : int32_t {
        kBlockAdditive = 0,
        kBlockMultiplicative,
        kBlockBipolar,
        kControlAdditive,
        kControlMultiplicative,
        kControlBipolar,
        kDeferredAdditive,
        kDeferredMultiplicative,
        kDeferredBipolar,
        kRoutingListCount,
    };

    // One list: three parallel arrays, ended by an entry whose source is empty.
    struct RoutingList_s {
        const float* source[kListEntries];
        const float* amount[kListEntries];
        float* destination[kListEntries];
    };

    // The voice's own modulation sources.
    struct VoiceSources_s {
        float keySignedSquare = -1.0f;   // clamp(2 × |kb| × kb, −1, 1)
        float keyBipolar = -1.0f;        // kb = key × 2/127 − 1
        float keyFollow = 0.0f;          // (key − 60) / 48
        float velocityBipolar = -1.0f;   // 2 × unipolar − 1
        float velocityUnipolar = 0.0f;   // 0..1 through the velocity curve
        float polyPressure = 0.0f;
        float channelPressure = 0.0f;
        float totalPressure = 0.0f;      // poly + channel
        float smoothedPressure = 0.0f;   // follows the total every 64 samples
    };

    // bipolarMode: sources flagged bipolar get the bipolar multiplicative kind (lists 3, 6, 9).
    explicit Tone_c(bool bipolarMode);
    ~Tone_c() override;

    // The group's rate, then the pressure smoothing coefficient 1400 / rate within 0.0025..0.25.
    void SetSampleRate(float rate) override;

    // Stores the engine (as owner), the parameter holder, the voice index, the live destination
    // area with its base copy and their byte count, and the byte count of the row amounts that take
    // part in the copies (at most all 24). Ignored without an engine or a holder, for a negative
    // count, or when liveBytes is not 0 and either area is missing.
    virtual void Setup(EngineServices* engine, Part_c* holder, int32_t voiceIndex, float* baseArea, float* liveArea,
                       int32_t liveBytes, int32_t amountBytes);
    // Starts the note: sources, pressures, the modules' note-on, pitch-bend ranges. Without an
    // engine only the layer index, the note and the tick counter are set.
    virtual void StartNote(int32_t layer, NoteC_c note, bool stolen, bool legato);
    // True (finished) in the base; the engine's voice renders.
    virtual bool Render(int32_t frames);
    // Address of row amount 0..23; null otherwise.
    virtual float* GetModAmount(int32_t row);
    virtual void SetPolyPressure(float x);
    virtual void SetChannelPressure(float x);
    // The address registered for a destination slot (the scratch cell when unregistered); null
    // outside 0..159. The row is not used.
    virtual float* GetModDestination(int32_t row, int32_t destination);

    // Slots outside 0..47 or a missing address are ignored.
    void RegisterModSource(int32_t slot, const float* address, bool blockRate, bool bipolar);
    // Slots outside 0..159 or a missing address are ignored.
    void RegisterModDestination(int32_t slot, float* address, bool additive, bool deferred);

    // Files the routing rows of the holder's set for the voice's layer into the nine lists. Row j
    // takes its source slot from parameter firstSource + j and its destination slot from parameter
    // firstDestination + j (negative: off). Destinations firstDepth .. firstDepth + depthCount − 1 are
    // the amounts of rows 0..depthCount − 1; rows that change a depth are filed before the rows whose
    // depth they change. At most 24 rows. Nothing happens when the holder has no row for the layer.
    void BuildModulationLists(Part_c* holder, int32_t firstSource, int32_t firstDestination, int32_t firstDepth,
                              int32_t rows, int32_t depthCount);
    // A row is block-rate when its source is, and every other row that changes its depth is too
    // (checked to a nesting of kMaxBlockRateDepth; deeper counts as block-rate).
    bool IsBlockRateRow(Part_c* holder, int32_t row, int32_t firstSource, int32_t firstDestination, int32_t rows,
                        int32_t firstDepth, int32_t depth, int32_t depthCount) const;

    // Once per block, after the base values of all destinations are written: the block-rate rows,
    // then the block result becomes the base that every tick restores.
    void ApplyBlockModulation();
    // Every tick of 8 samples: ControlTick, the block result restored, the control-rate rows.
    void ApplyControlModulation();
    // Pressure smoothing every 64 samples, the tick counter, and the layer's next controller step
    // each time the counter reaches a multiple of 64. Six ticks in eight only count, inline.
    void ControlTick()
    {
        const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(tickCounter) + kControlTickFrames);
        if (tickCounter % kControllerStepFrames != 0 && next % kControllerStepFrames != 0)
            tickCounter = next;
        else
            ControlTickAtStep();
    }

    // Ticks of a block of `frames` samples: one at every 8th sample from sample 0.
    static int32_t GetControlTickCount(int32_t frames)
    {
        return frames > 0 ? (frames + kControlTickFrames - 1) / kControlTickFrames : 0;
    }

    // The control-rate part of one block of the voice's render. Ticks start at samples 0, 8, 16 ...
    // of the block, whatever the previous block's length; the last may be shorter than 8. At each
    // tick every segment takes its step, the control rows are applied on top of the block result,
    // and perTick (tick, first frame, frames) reads the modulated values into the per-tick streams.
    // Returns the ticks run; the voice then hands them to its modulators (Modulator_c::EndStretch).
    template <typename PerTick>
    int32_t RunControlTicks(int32_t frames, LinearSegment_s* segments, int32_t segmentCount, PerTick&& perTick)
    {
        const int32_t ticks = GetControlTickCount(frames);
        for (int32_t t = 0; t < ticks; ++t) {
            for (int32_t i = 0; i < segmentCount; ++i)
                AdvanceSegment(segments[i]);
            ApplyControlModulation();
            const int32_t first = t * kControlTickFrames;
            perTick(t, first, std::min(kControlTickFrames, frames - first));
        }
        return ticks;
    }

    const RoutingList_s& GetRoutingList(RoutingList_e list) const { return lists[list]; }
    // Entries before the empty one.
    int32_t GetRoutingListLength(RoutingList_e list) const;

    const VoiceSources_s& GetSources() const { return sources; }
    float GetVoiceLevel() const { return voiceLevel; }
    void SetVoiceLevel(float level) { voiceLevel = level; }
    int32_t GetVoiceIndex() const { return voiceIndex; }
    int32_t GetLayerIndex() const { return layerIndex; }
    Instrument_c* GetLayer() const { return layer; }
    NoteC_c GetNote() const { return note; }
    int32_t GetTickCounter() const { return tickCounter; }
    Part_c* GetHolder() const { return holder; }
    Parameter_c* GetHolderRow() const { return holderRow; }
    float GetNotePolarity() const { return notePolarity; }
    float GetPitchBendUp() const { return pitchBendUp; }
    float GetPitchBendDown() const { return pitchBendDown; }
    float GetPressureSmoothing() const { return pressureSmoothing; }
    bool IsBipolarMode() const { return bipolarMode; }
    const float* GetConstantSource() const { return &constantOne; }
    const float* GetScratchDestination() const { return &scratch; }

protected:
    VoiceSources_s sources;
    // The matrix rows' amounts (the engine writes them every block) and the copy every tick
    // restores them from.
    float rowAmounts[kRowAmounts] = {};
    float rowAmountsBase[kRowAmounts] = {};
    float voiceLevel = 1.0f;  // the zone crossfade gain, set when the voice starts
    int32_t voiceIndex = -1;
    int32_t layerIndex = -1;
    Instrument_c* layer = nullptr;
    NoteC_c note;
    int32_t tickCounter = 0;  // samples, in steps of 8 from 0 at note start
    Part_c* holder = nullptr;
    Parameter_c* holderRow = nullptr;
    float notePolarity = -1.0f;
    float pitchBendUp = -1.0f;    // in units of 48 semitones
    float pitchBendDown = -1.0f;

private:
    // Source and destination slots of the routing rows, read once from the holder's set.
    struct RowTable_s {
        int32_t source[kRowAmounts];
        int32_t destination[kRowAmounts];
        int32_t rows;
    };

    bool ReadRowTable(Part_c* from, int32_t firstSource, int32_t firstDestination, int32_t rows,
                      RowTable_s& table) const;
    bool IsBlockRate(const RowTable_s& table, int32_t row, int32_t firstDepth, int32_t depth, int32_t depthCount,
                     int8_t (*memo)[kRowAmounts]) const;
    void ClearLists();
    // ControlTick at a tick that smooths the pressure or takes the controllers' next step.
    void ControlTickAtStep();

    float constantOne = 1.0f;  // what unregistered sources read
    float scratch = 1.0f;      // where unregistered destinations write

    const float* sourceAddress[kSourceSlots];
    bool sourceBlockRate[kSourceSlots] = {};
    bool sourceBipolar[kSourceSlots] = {};
    float* destinationAddress[kDestinationSlots];
    bool destinationAdditive[kDestinationSlots] = {};
    bool destinationDeferred[kDestinationSlots] = {};
    RoutingList_s lists[kRoutingListCount];

    bool bipolarMode = false;
    float* baseArea = nullptr;
    float* liveArea = nullptr;
    int32_t liveBytes = 0;
    int32_t amountBytes = 0;
    float pressureSmoothing = 0.0025f;
};
