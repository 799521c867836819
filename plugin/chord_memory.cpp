// ChordMem_c: learning a chord and playing it from one key.
#include "plugin/chord_memory.h"

#include <algorithm>

#include "framework/chunk_block.h"
#include "framework/engine_services.h"
#include "framework/module_row.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"

namespace {

// Each entry fills five characters, padded with blanks, which is the entry width DefineList is
// given below. A mode added here needs the same padding.
constexpr const char* kChordModeList = "Off  LearnPlay ";
constexpr const char* kNoteNames[ChordMem_c::kChordNotes] = {"Note 0", "Note 1", "Note 2", "Note 3",
                                                             "Note 4", "Note 5", "Note 6", "Note 7"};
constexpr const char* kVelocityNames[ChordMem_c::kChordNotes] = {"Velo 0", "Velo 1", "Velo 2", "Velo 3",
                                                                 "Velo 4", "Velo 5", "Velo 6", "Velo 7"};
// With the default Polyphony of 0 these pitches stay unused, because NextChordNote then hands out
// just the played note. Raising Polyphony to 3 by hand gives the major triad 60, 64, 67.
constexpr int32_t kDefaultNotes[ChordMem_c::kChordNotes] = {60, 64, 67, 60, 60, 60, 60, 60};

int32_t ChannelIndex(const NoteC_c& note)
{
    return std::clamp(note.channel, 0, 15);
}

} // namespace

ChordMem_c::ChordMem_c(Instrument_c* owner) : layer(owner) {}

ChordMem_c::~ChordMem_c() = default;

int32_t ChordMem_c::GetModuleCode() const
{
    return MakeFourCharCode("CMM1");
}

void ChordMem_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (!DeclareParameters(holder, sets, kParameterCount))
        return;
    ParaSet_c* set = GetParaSet();
    auto p = [set](int32_t index) -> Parameter_c& { return *set->GetParameter(0, index); };
    DefineVersionParameter(200);
    p(kOnOff).DefineSwitch("On/Off", 0);
    p(kMode).DefineList("Op.Mode", "", 0, 2, 5, kModeOff, kChordModeList, nullptr);
    p(kPolyphony).DefineNumeric("Polyphony", "", 0.0f, 0, kChordNotes, 0, 1, 0);
    for (int32_t k = 0; k < kChordNotes; ++k) {
        p(kFirstNote + 2 * k).DefineNote(kNoteNames[k], 0, 127, 0, kDefaultNotes[k]);
        p(kFirstVelocity + 2 * k).DefineNumeric(kVelocityNames[k], "", 0.0f, 0, 127, 0, 100, 0);
    }
    FinishDeclaration();
}

void ChordMem_c::SetIfDifferent(int32_t set, int32_t index, int32_t value)
{
    if (GetValue(set, index) != value)
        SetValue(set, index, value);
}

// Each branch writes the other switch only where it disagrees. Switching on from "Off" selects
// "Play", while a mode that is already "Learn" or "Play" stays as it is.
bool ChordMem_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool wasActive = Part_c::ParameterChanged(set, index);
    // A chord memory that is "Off" must still hear that it was switched on.
    if (!wasActive)
        NotifyBound(set, index);
    if (GetParaSet() == nullptr || !GetParaSet()->HasSet(set))
        return wasActive;
    if (index == kOnOff) {
        const int32_t m = GetValue(set, kMode);
        if (GetValue(set, kOnOff) == 0)
            SetIfDifferent(set, kMode, kModeOff);
        else if (m == kModeOff)
            SetIfDifferent(set, kMode, kModePlay);
    } else if (index == kMode) {
        SetIfDifferent(set, kOnOff, GetValue(set, kMode) == kModeOff ? 0 : 1);
    } else if (index == -1) {
        if (GetValue(set, kMode) == kModeLearn) {
            SetIfDifferent(set, kMode, kModeOff);
            SetIfDifferent(set, kOnOff, 0);
        }
    }
    return wasActive;
}

// Publishes the mode for the audio thread. The exchange returns the former mode, so the chord is
// emptied only on entering "Learn"; further updates while learning keep the notes recorded so far.
void ChordMem_c::Update(UpdateReason_e reason, int32_t, int32_t)
{
    if (reason == kUpdateTempo)
        return;
    const int32_t set = GetCurrentSetIndex();
    if (GetParaSet() == nullptr || set < 0 || GetCurrentRow() == nullptr)
        return;
    const int32_t newMode = std::clamp(GetValue(set, kMode), 0, static_cast<int32_t>(kModePlay));
    const int32_t oldMode = mode.exchange(newMode, std::memory_order_acq_rel);
    previousMode.store(oldMode, std::memory_order_relaxed);
    SetActiveFlag(newMode != kModeOff);
    // Learning starts a new chord.
    if (newMode == kModeLearn && oldMode != kModeLearn)
        SetIfDifferent(set, kPolyphony, 0);
}

// Polyphony is both the number of learnt notes and the next free slot. With two notes stored, the
// third goes to parameters 8 and 9 and Polyphony becomes 3. It is raised last, so it never counts
// a slot that is not yet filled. A ninth note is ignored.
void ChordMem_c::LearnNote(NoteC_c note)
{
    const int32_t set = GetCurrentSetIndex();
    if (GetParaSet() == nullptr || set < 0)
        return;
    const int32_t n = GetValue(set, kPolyphony);
    if (n < 0 || n >= kChordNotes)
        return;
    SetValue(set, kFirstNote + 2 * n, std::clamp(note.key, 0, 127));
    SetValue(set, kFirstVelocity + 2 * n, std::clamp(note.velocity, 0, 127));
    SetValue(set, kPolyphony, n + 1);
}

// Outside "Play" the sequence is the played note alone, which is still recorded so that its
// release is found the same way. The counter is shared with NextReleaseNote, so one sequence has
// to be finished before another begins.
bool ChordMem_c::NextChordNote(bool& first, NoteC_c note, NoteC_c& out)
{
    const int32_t set = GetCurrentSetIndex();
    if (GetParaSet() == nullptr || set < 0 || GetCurrentRow() == nullptr)
        return false;
    const int32_t played = std::clamp(note.key, 0, 127);
    if (first) {
        // The record is emptied before the first note is generated, because RememberChordNote only
        // adds to it.
        generatedCount[ChannelIndex(note)][played] = 0;
        counter = 0;
        first = false;
    }
    const bool due = GetMode() == kModePlay ? counter < std::max(1, GetValue(set, kPolyphony)) : counter == 0;
    if (!due || counter >= kChordNotes)
        return false;
    const int32_t k = counter;
    // The first chord note is the reference for the transposition: the chord 60, 64, 67 played
    // from key 62 gives 62, 66, 69.
    int32_t key = GetValue(set, kFirstNote + 2 * k) - GetValue(set, kFirstNote) + note.key;
    // Whole octaves into the keyboard; the parameters keep the distance within 127.
    if (key < 0)
        key += 12 * ((-key + 11) / 12);
    // Adding 11 before the division rounds up to whole octaves: key 130 gives 14 / 12 = 1 octave
    // and becomes 118.
    if (key > 127)
        key -= 12 * ((key - 127 + 11) / 12);
    // Velocities follow the first chord note in the same way: stored 100 and 80, played at 90,
    // give 90 and 70. The lower bound is 1 because MIDI reads a note-on with velocity 0 as a
    // note-off.
    const int32_t velocity =
        std::clamp(GetValue(set, kFirstVelocity + 2 * k) - GetValue(set, kFirstVelocity) + note.velocity, 1, 127);
    out = NoteC_c(key, velocity, note.channel);
    RememberChordNote(note, key);
    ++counter;
    return true;
}

void ChordMem_c::RememberChordNote(NoteC_c played, int32_t generatedKey)
{
    const int32_t key = std::clamp(played.key, 0, 127);
    const auto g = static_cast<uint8_t>(std::clamp(generatedKey, 0, 127));
    uint8_t& count = generatedCount[ChannelIndex(played)][key];
    uint8_t* keys = generated[ChannelIndex(played)][key];
    // Insertion from the top end: with 62 and 66 stored, 59 moves both up and takes the first
    // place. Equal keys are not moved, so a duplicate lands behind its twin.
    if (count < kChordNotes) {
        int32_t at = count;
        while (at > 0 && keys[at - 1] > g) {
            keys[at] = keys[at - 1];
            --at;
        }
        keys[at] = g;
        ++count;
    }
}

// Reads the record and not the parameters, so a key releases what it started even if the chord or
// the mode changed while it was held. The record stays in place afterwards; the next chord on this
// key and channel empties it.
bool ChordMem_c::NextReleaseNote(bool& first, NoteC_c note, NoteC_c& out)
{
    const int32_t played = std::clamp(note.key, 0, 127);
    if (first) {
        counter = 0;
        first = false;
    }
    const int32_t channel = ChannelIndex(note);
    if (counter < 0 || counter >= generatedCount[channel][played])
        return false;
    out = NoteC_c(generated[channel][played][counter], 0, note.channel);
    ++counter;
    return true;
}
