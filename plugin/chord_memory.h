// ChordMem_c: the chord memory of a layer ('CMM1'). In "Learn" it records up to eight played
// notes with their velocities; in "Play" every incoming note becomes that chord, transposed to the
// played key. It remembers which keys it generated for each played key on each MIDI channel, so the
// key's release on that channel releases all of them (and only them).
//
// Threads: notes run on the audio thread (the layer's event replay), which also writes the learnt
// notes into the parameters. Update and ParameterChanged run where the parameters change; the
// mode they derive is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/module_base.h"
#include "framework/note.h"

class Instrument_c;

class ChordMem_c : public Part_c {
public:
    enum Parameter_e : int32_t {
        kVersion = 0,
        kOnOff = 1,
        kMode = 2,
        kPolyphony = 3,
        kFirstNote = 4,      // "Note k" is kFirstNote + 2k
        kFirstVelocity = 5,  // "Velo k" is kFirstVelocity + 2k
        kParameterCount = 20,
    };
    enum Mode_e : int32_t { kModeOff = 0, kModeLearn = 1, kModePlay = 2 };
    static constexpr int32_t kChordNotes = 8;

    explicit ChordMem_c(Instrument_c* owner);
    ~ChordMem_c() override;

    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    int32_t GetModuleCode() const override;
    // Keeps "On/Off" and "Op.Mode" in step; a program loaded in "Learn" comes up "Off".
    bool ParameterChanged(int32_t set, int32_t index) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;

    // Records the note as the next chord note (at most eight).
    virtual void LearnNote(NoteC_c note);
    // The notes a played note becomes: set first before the first call and call again while the
    // answer is true; each call hands out one note.
    virtual bool NextChordNote(bool& first, NoteC_c note, NoteC_c& out);
    // The notes to release for a played key, likewise.
    virtual bool NextReleaseNote(bool& first, NoteC_c note, NoteC_c& out);
    void RememberChordNote(NoteC_c played, int32_t generatedKey);

    int32_t GetMode() const { return mode.load(std::memory_order_acquire); }
    Instrument_c* GetLayer() const { return layer; }

private:
    // Writes a value only when it differs, so the two switches do not chase each other.
    void SetIfDifferent(int32_t set, int32_t index, int32_t value);

    Instrument_c* layer = nullptr;
    std::atomic<int32_t> mode{kModeOff};
    std::atomic<int32_t> previousMode{kModeOff};
    int32_t counter = 0;
    static constexpr int32_t kChannels = 16;

    // Per channel and played key, the keys generated for it in ascending order. A key generated
    // twice (a chord note folded onto another) is kept twice, so the release ends both voices. The
    // same key held on two channels keeps two records: each release ends its own channel's notes.
    uint8_t generated[kChannels][128][kChordNotes] = {};
    uint8_t generatedCount[kChannels][128] = {};
};
