// Note_c, NoteC_c and NoteBitSet_c: notes passed by value from the layers to the voices and modules, and a set of MIDI keys.
#pragma once

#include <cstdint>

#include "framework/safe_divide.h"

// Key and velocity; both -1 when reset. Every handler works on its own copy.
class Note_c {
public:
    Note_c() = default;
    Note_c(int32_t key, int32_t velocity) : key(key), velocity(velocity) {}
    virtual ~Note_c() = default;

    // The three-argument form only means something for notes that carry a channel.
    virtual void Set(int32_t key, int32_t velocity, int32_t channel);
    // Stores key and velocity, then clamps them into a valid note (MakeNote).
    virtual void Set(int32_t key, int32_t velocity);
    virtual void Reset();
    virtual bool IsValidNoteOn() const;  // key 0..127, velocity 1..127
    virtual bool IsValidNote() const;    // key 0..127, velocity 0..127 (note-offs included)
    virtual void ClampNoteOn();          // velocity 0 and below become 1
    virtual void ClampNote();            // velocity below 0 becomes 0
    // The operations callers use: they reach the clamping of the object's own class.
    virtual void MakeNoteOn() { ClampNoteOn(); }
    virtual void MakeNote() { ClampNote(); }

    int32_t key = -1;
    int32_t velocity = -1;
};

// A note with its MIDI channel (0..15; -1 when reset).
class NoteC_c : public Note_c {
public:
    NoteC_c() = default;
    NoteC_c(int32_t key, int32_t velocity, int32_t channel) : Note_c(key, velocity), channel(channel) {}

    using Note_c::Set;
    void Set(int32_t key, int32_t velocity, int32_t channel) override;
    void Reset() override;
    bool IsValidNoteOn() const override;
    bool IsValidNote() const override;
    void ClampNoteOn() override;
    void ClampNote() override;

    int32_t channel = -1;
};

// The 128 MIDI keys as four 32-bit words; bit n is bit (n mod 32) of word n / 32.
class NoteBitSet_c {
public:
    NoteBitSet_c() { Clear(); }
    void Clear();
    void Add(int32_t n);                 // ignores anything outside 0..127
    bool Contains(int32_t n) const;      // false outside 0..127

private:
    uint32_t words[4] = {};
};

