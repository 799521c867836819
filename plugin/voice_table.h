// PolyNoteTable_c: the voice table: one record per voice of the shared pool, telling which layer owns the voice,
// which note it plays and whether the note is held, released or stolen. It enforces each layer's
// polyphony, chooses the voice to steal, and keeps every layer's live and held voice counts and its
// per-channel fresh-start flags.
//
// Threads: the table has no lock. Voices are allocated, released, stolen and freed on the audio
// thread (the engine's note paths, its audio command drain and the layers' render loops); callers on
// the user-interface side must route such changes through the audio command queue. Nothing here
// allocates, blocks or touches files after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/note.h"

// The side of a layer that the voice table keeps up to date. `Instrument_c` derives from it, so
// the table can count and tell a layer without knowing the layer class.
class VoiceOwner_c {
public:
    static constexpr int32_t kChannels = 16;

    VoiceOwner_c() = default;
    virtual ~VoiceOwner_c() = default;
    VoiceOwner_c(const VoiceOwner_c&) = delete;
    VoiceOwner_c& operator=(const VoiceOwner_c&) = delete;

    // Voices of this layer that are not free (held, released or stolen), and those held.
    int32_t GetLiveVoiceCount() const { return liveVoices_.load(std::memory_order_relaxed); }
    int32_t GetHeldVoiceCount() const { return heldVoices_.load(std::memory_order_relaxed); }
    void SetLiveVoiceCount(int32_t n) { liveVoices_.store(n, std::memory_order_relaxed); }
    void SetHeldVoiceCount(int32_t n) { heldVoices_.store(n, std::memory_order_relaxed); }

    // True when the channel's latest note started while no other voice on that channel was held.
    // A channel outside 0..15 reads false and writes nothing.
    bool GetFreshStart(int32_t channel) const;
    void SetFreshStart(int32_t channel, bool fresh);
    void ClearFreshStarts();

    // This layer is about to take the voice (which played `key`) for its new note, or the table
    // has freed the layer's excess voice.
    virtual void OnVoiceTaken(int32_t voice, int32_t key);
    // A voice of this layer has gone: freed, or about to be taken for another note, of this layer or
    // another. Each going is told once; ClearAll tells nobody.
    virtual void OnVoiceGone(int32_t voice);

private:
    std::atomic<int32_t> liveVoices_{0};
    std::atomic<int32_t> heldVoices_{0};
    std::atomic<bool> freshStart_[kChannels] = {};
};

enum VoiceState_e : int32_t {
    kVoiceFree = 0,
    kVoiceHeld = 1,
    kVoiceReleased = 2,
    kVoiceStolen = 3,  // fading out after a steal: still live and rendering, never chosen again
};

// One record per voice. Times are `GetSystemMilliseconds` stamps stored as int (-1 when cleared);
// they are compared by wrap-safe age, so a clock wrap never makes a voice unstealable.
struct VoiceSlot_s {
    int32_t state = kVoiceFree;
    int32_t ownerIndex = -1;
    VoiceOwner_c* owner = nullptr;  // kept when the voice is freed, cleared by ClearAll
    int32_t key = -1;
    int32_t velocity = -1;  // note-on velocity; the release velocity once released
    int32_t channel = -1;
    int32_t startTime = -1;
    int32_t releaseTime = -1;
};

class PolyNoteTable_c {
public:
    static constexpr int32_t kAnyKey = 128;
    static constexpr int32_t kAnyChannel = 16;
    // Iteration results.
    static constexpr int32_t kIterationEnd = -2;
    static constexpr int32_t kIterationEmpty = -3;

    // Allocates voices + 1 records and clears them; without records every operation answers none.
    explicit PolyNoteTable_c(int32_t voices);
    virtual ~PolyNoteTable_c();
    PolyNoteTable_c(const PolyNoteTable_c&) = delete;
    PolyNoteTable_c& operator=(const PolyNoteTable_c&) = delete;

    bool IsValid() const { return valid_; }
    int32_t GetVoiceCount() const { return valid_ ? voices_ : 0; }
    int32_t GetLiveCount() const { return live_.load(std::memory_order_relaxed); }
    int32_t GetHeldCount() const { return held_.load(std::memory_order_relaxed); }

    // Every record free and ownerless; every former owner's counts and the table's go to 0.
    void ClearAll();

    // A voice for the note (key, velocity, channel) of the layer: frees the layer's excess voices
    // when its live count is above the limit (0 counts as 1), steals when the layer is at its limit
    // or the pool is full, otherwise takes a free record (or, when preferred, the layer's released
    // voice of the same key and channel). `reused` (may be null) is true when the voice was not
    // free. The voice is started for the layer. -1 when no voice can be had.
    int32_t AllocateVoice(int32_t layerIndex, VoiceOwner_c* layer, int32_t limit, const NoteC_c& note,
                          bool* reused, bool preferReleasedSameNote);
    // Releases the layer's first held voice of the note's key and channel (channel 16: any);
    // the record takes the note's velocity as release velocity. The voice, or -1.
    int32_t NoteOff(int32_t layerIndex, const NoteC_c& note);
    // State changes of one voice (index clamped into 0..n-1). FreeVoice returns the record, whose
    // owner and key stay readable; null without records.
    const VoiceSlot_s* FreeVoice(int32_t voice);
    void MarkStolen(int32_t voice);

    // The layer's voices that are not free, in index order, through one cursor shared by all
    // callers (so one iteration at a time). First: -3 when no voice is live at all; the voice, or
    // -2 at the end. Next: -1 when no iteration is running, else as First. `key` may be null.
    int32_t FirstVoiceOf(int32_t layerIndex, int32_t* key);
    int32_t NextVoiceOf(int32_t layerIndex, int32_t* key);
    // The same walk without the shared cursor: the layer's first live voice at or after `from`,
    // or -2. Safe for callers that may run while another iteration is in progress.
    int32_t FindLiveVoiceFrom(int32_t layerIndex, int32_t from, int32_t* key) const;

    // The layer's first held or released voice with the key (128: any) and channel (16: any).
    int32_t FindVoice(int32_t layerIndex, int32_t key, int32_t channel) const;
    // Key, velocity and channel of the record (index clamped); false without records.
    bool GetVoiceNote(int32_t voice, NoteC_c* note) const;
    // True when the voice is live and belongs to the layer; its key then goes to `key`.
    bool GetVoiceNoteIfOwned(int32_t voice, int32_t layerIndex, int32_t* key) const;
    // True when the voice is held; owner index and key go out (-1 each when it is not).
    bool GetHeldVoice(int32_t voice, int32_t* layerIndex, int32_t* key) const;
    const VoiceSlot_s* GetVoiceSlot(int32_t voice) const;
    // Held records on the channel (16: any channel).
    int32_t CountHeldVoices(int32_t channel) const;

private:
    void SetVoiceState(int32_t voice, int32_t state, VoiceOwner_c* layer);
    void StartVoice(int32_t layerIndex, VoiceOwner_c* layer, int32_t voice, const NoteC_c& note);
    int32_t FreeExcessVoices(int32_t layerIndex, int32_t count);
    int32_t StealVoice(int32_t layerIndex, int32_t key, int32_t channel) const;
    int32_t ClampVoice(int32_t voice) const;
    int32_t NextLiveVoiceOf(int32_t layerIndex, int32_t from, int32_t* key) const;

    int32_t voices_ = 0;
    std::unique_ptr<VoiceSlot_s[]> slots_;
    std::atomic<int32_t> live_{0};
    std::atomic<int32_t> held_{0};
    std::atomic<int32_t> cursor_{kIterationEnd};
    // No record at or above this index is live: walks over the live voices stop here.
    std::atomic<int32_t> liveEnd_{0};
    bool valid_ = false;
};
