// Note_c, NoteC_c and NoteBitSet_c: setting, validating and clamping notes, and the set of MIDI keys.
#include "framework/note.h"

namespace {

// Keeps keys, velocities and channels inside their MIDI ranges and tracks keys in a bit set. The
// setters store raw values and then call the virtual MakeNote, so the clamping of the object's own
// class applies.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

bool InRange(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

} // namespace

// Does nothing on a plain note, whose key and velocity stay as they were.
void Note_c::Set(int32_t, int32_t, int32_t) {}

void Note_c::Set(int32_t k, int32_t v)
{
    key = k;
    velocity = v;
    // Set(130, -5) ends as key 127, velocity 0. On a NoteC_c this also clamps the channel, turning
    // a reset -1 into 0.
    MakeNote();
}

void Note_c::Reset()
{
    // Assigned directly, since Set would clamp -1 to 0 and make the note valid.
    key = -1;
    velocity = -1;
}

bool Note_c::IsValidNoteOn() const
{
    return InRange(key, 0, 127) && InRange(velocity, 1, 127);
}

bool Note_c::IsValidNote() const
{
    return InRange(key, 0, 127) && InRange(velocity, 0, 127);
}

void Note_c::ClampNoteOn()
{
    key = Clamp(key, 0, 127);
    velocity = Clamp(velocity, 1, 127);
}

void Note_c::ClampNote()
{
    key = Clamp(key, 0, 127);
    velocity = Clamp(velocity, 0, 127);
}

void NoteC_c::Set(int32_t k, int32_t v, int32_t c)
{
    key = k;
    velocity = v;
    channel = c;
    MakeNote();
}

void NoteC_c::Reset()
{
    Note_c::Reset();
    channel = -1;
}

bool NoteC_c::IsValidNoteOn() const
{
    return Note_c::IsValidNoteOn() && InRange(channel, 0, 15);
}

bool NoteC_c::IsValidNote() const
{
    return Note_c::IsValidNote() && InRange(channel, 0, 15);
}

void NoteC_c::ClampNoteOn()
{
    Note_c::ClampNoteOn();
    channel = Clamp(channel, 0, 15);
}

void NoteC_c::ClampNote()
{
    Note_c::ClampNote();
    channel = Clamp(channel, 0, 15);
}

void NoteBitSet_c::Clear()
{
    for (uint32_t& w : words) w = 0;
}

void NoteBitSet_c::Add(int32_t n)
{
    if (n < 0 || n > 127) return;
    // Key 60 is bit 28 of word 1.
    words[n / 32] |= 1u << (n % 32);
}

bool NoteBitSet_c::Contains(int32_t n) const
{
    if (n < 0 || n > 127) return false;
    return (words[n / 32] >> (n % 32)) & 1u;
}

