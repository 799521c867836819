// MIDI from the host to the layers, and the layers' note decisions to the shared voice pool: channel
// routing, key and velocity zones with their crossfades, voice start and release, the solo and mute
// groups, and notes queued by the editor.
#include <algorithm>
#include <cmath>

#include "framework/command_codes.h"
#include "framework/parameter.h"
#include "framework/voice_base.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"

namespace {

// One past the last channel, 15. It serves both as the setting that listens to every channel and
// as the channel count for clamping.
constexpr int32_t kAllChannels = 16;
constexpr uint8_t kSystemReset = 0xFF;

} // namespace

// --- Host input -----------------------------------------------------------------------------------

VstInt32 Synth::processEvents(VstEvents* events)
{
    // Events that arrive while blocked are dropped, not kept for later. The host gets 1 on every
    // path.
    if (events == nullptr || events->numEvents <= 0 || AreEventsBlocked())
        return 1;
    // Once entered, control must reach LeaveAudio below, so the loop skips unwanted events with
    // continue and has no early return.
    if (!EnterAudio())
        return 1;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType)
            continue;  // system-exclusive and other kinds are ignored
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        // The bytes are copied as unsigned because midiData holds plain char: where char is
        // signed, status 0xFF would read as -1 and not equal kSystemReset.
        uint8_t bytes[4];
        for (int32_t b = 0; b < 4; ++b)
            bytes[b] = static_cast<uint8_t>(midi->midiData[b]);
        DispatchMidiEvent(midi->deltaFrames, bytes);
    }
    LeaveAudio();
    return 1;
}

// Routes an event into the layers' queues with its frame offset. Just the channel decides here;
// key and velocity zones are not tested at this point.
void Synth::DispatchMidiEvent(int32_t offset, const uint8_t bytes[4])
{
    if (bytes == nullptr || !instruments)
        return;
    // Status 0x93 splits into kind 0x90, a note-on, and channel 3.
    const int32_t kind = bytes[0] & 0xF0;
    const int32_t channel = bytes[0] & 0x0F;
    // System messages, and program and bank selection while they select multis, belong to the
    // first layer whatever its channel.
    const bool firstLayerOnly = kind == 0xF0 || (kind == 0xC0 && multiProgramList != nullptr) ||
                                (kind == 0xB0 && (bytes[1] == 0 || bytes[1] == 32) && multiBankList != nullptr);
    // If several layers listen on the channel, each would otherwise queue the same multi program
    // change and it could be carried out more than once.
    if (firstLayerOnly) {
        if (instrumentCount > 0 && instruments[0] != nullptr)
            instruments[0]->QueueMidiEvent(offset, bytes);
        return;
    }
    // One event can go to several layers: with one layer on channel 0 and another on all channels,
    // an event on channel 0 is queued twice.
    for (int32_t layer = 0; layer < instrumentCount; ++layer) {
        if (instruments[layer] != nullptr && InstrumentListensOnChannel(channel, layer))
            instruments[layer]->QueueMidiEvent(offset, bytes);
    }
}

bool Synth::InstrumentListensOnChannel(int32_t channel, int32_t layer)
{
    // With no layers the inner max keeps the upper bound at 0, since clamp needs a lower bound no
    // greater than its upper one. The same guard recurs in the methods below.
    layer = std::clamp(layer, 0, std::max(0, instrumentCount - 1));
    const int32_t listensTo = synGloIns.GetValue(layer, SynGloIns_c::kChannel);
    return listensTo == kAllChannels || std::clamp(channel, 0, kAllChannels - 1) == listensTo;
}

// Both ends of a zone belong to it: with keys 60 to 72, notes 60 and 72 are accepted. A zone whose
// low end lies above its high end accepts nothing.
bool Synth::AcceptsNote(int32_t layer, const NoteC_c& note)
{
    if (!InstrumentListensOnChannel(note.channel, layer))
        return false;
    layer = std::clamp(layer, 0, std::max(0, instrumentCount - 1));
    return synGloIns.GetValue(layer, SynGloIns_c::kNoteLow) <= note.key &&
           note.key <= synGloIns.GetValue(layer, SynGloIns_c::kNoteHigh) &&
           synGloIns.GetValue(layer, SynGloIns_c::kVelocityLow) <= note.velocity &&
           note.velocity <= synGloIns.GetValue(layer, SynGloIns_c::kVelocityHigh);
}

// Acts on the MIDI system reset status alone; other system messages pass without effect.
void Synth::OnMidiSystemMessage(const uint8_t bytes[4])
{
    if (bytes != nullptr && bytes[0] == kSystemReset)
        ResetAllInstruments();
}

// --- Voices ---------------------------------------------------------------------------------------

namespace {

// "NotesOn" is a display of the layer's sounding voices, written on the audio thread: the value is
// stored without the change notification.
void StoreVoiceCount(SynGloIns_c& settings, int32_t layer, int32_t count)
{
    if (Parameter_c* parameter = settings.GetParameter(layer, SynGloIns_c::kNotesOn))
        parameter->SetValueClamped(count);
}

} // namespace

// Returns the voice started, or -1. noteToPlay takes the voice, the display and the last key,
// while notePlayed goes no further than the zone crossfade in StartVoice, so when the two differ
// the level follows notePlayed.
int32_t Synth::NoteOn(int32_t layer, NoteC_c noteToPlay, NoteC_c notePlayed)
{
    layer = std::clamp(layer, 0, std::max(0, instrumentCount - 1));
    Instrument_c* instrument = GetInstrument(layer);
    if (instrument == nullptr)
        return -1;
    // A layer held for a load starts no voice, whatever asks (a mono key's return at a reset).
    if (GetMute(layer, false) != 0 || IsInstrumentBlocked(layer) || !instrument->MayStartVoices())
        return -1;
    bool stolen = false;
    // When no voice is granted, the method leaves before the voice count, the keyboard display and
    // the last key are touched.
    const int32_t voice =
        polyNoteTable.AllocateVoice(layer, instrument, instrument->GetPolyphony(), noteToPlay, &stolen, false);
    if (voice < 0)
        return -1;
    StoreVoiceCount(synGloIns, layer, instrument->GetLiveVoiceCount());
    RefreshVoiceCountDisplay(layer);
    if (EditorServices* editor = GetSynthEditor())
        editor->ShowNote(false, noteToPlay);
    // A first note glides from its own key.
    if (instrument->GetLastKey(noteToPlay.channel) == -1)
        instrument->SetLastKey(noteToPlay.channel, noteToPlay.key);
    // At this point the last key is still the previous note's, which is where a glide starts.
    // After key 60, playing 67 starts the voice with 60 and stores 67 afterwards; storing it first
    // would make every note glide from its own key.
    StartVoice(layer, voice, stolen, notePlayed);
    instrument->SetLastKey(noteToPlay.channel, noteToPlay.key);
    return voice;
}

void Synth::StartVoice(int32_t layer, int32_t voice, bool stolen, NoteC_c notePlayed)
{
    layer = std::clamp(layer, 0, std::max(0, instrumentCount - 1));
    Instrument_c* instrument = GetInstrument(layer);
    if (instrument == nullptr)
        return;
    // Legato needs all four conditions: the voice was taken over, it was still held, the option is
    // on, and polyphony is 1. With two or more voices a stolen voice starts as a new note.
    const bool legato = instrument->WasTakenVoiceHeld() && instrument->GetLegatoOption() &&
                        instrument->GetPolyphony() < 2 && stolen;
    NoteC_c note;
    // The note is read back from the table, so the voice starts with what its slot holds.
    polyNoteTable.GetVoiceNote(voice, &note);
    Tone_c* tone = GetVoice(voice);
    if (tone == nullptr)
        return;
    // With a single layer there is nothing to fade against, so the voice level is not set here.
    if (instrumentCount > 1)
        tone->SetVoiceLevel(GetNoteCrossfade(layer, notePlayed));
    tone->StartNote(layer, note, stolen, legato);
}

void Synth::NoteOff(int32_t layer, NoteC_c note)
{
    layer = std::clamp(layer, 0, std::max(0, instrumentCount - 1));
    Instrument_c* instrument = GetInstrument(layer);
    if (instrument == nullptr)
        return;
    // The display is told before the voice is looked up, so the key also goes up when its voice
    // has already gone, for instance by being stolen. Velocity 0 marks the key as released.
    if (EditorServices* editor = GetSynthEditor())
        editor->ShowNote(false, NoteC_c(note.key, 0, note.channel));
    const int32_t voice = polyNoteTable.NoteOff(layer, note);
    if (voice < 0)
        return;
    StoreVoiceCount(synGloIns, layer, instrument->GetLiveVoiceCount());
    RefreshVoiceCountDisplay(layer);
    if (Tone_c* tone = GetVoice(voice))
        tone->NoteOff(layer, note);
}

// Returns a voice to the pool. The slot record still names the owner after the table has freed it,
// and that owner is needed for the bookkeeping below.
void Synth::FreeVoice(int32_t voice)
{
    const VoiceSlot_s* record = polyNoteTable.FreeVoice(voice);
    if (record == nullptr || record->owner == nullptr)
        return;
    // The owner hears of the loss before its live count is read, so the count displayed no longer
    // includes this voice.
    record->owner->OnVoiceGone(voice);
    StoreVoiceCount(synGloIns, record->ownerIndex, record->owner->GetLiveVoiceCount());
    RefreshVoiceCountDisplay(record->ownerIndex);
}

// Frees the layer's voices directly, without sending a note-off to their tones. ReleaseHeldVoices
// is the gentler way: it goes through NoteOff.
void Synth::StopInstrumentVoices(int32_t layer)
{
    const int32_t count = polyNoteTable.GetVoiceCount();
    for (int32_t voice = 0; voice < count; ++voice) {
        int32_t key = -1;
        if (!polyNoteTable.GetVoiceNoteIfOwned(voice, layer, &key))
            continue;
        if (EditorServices* editor = GetSynthEditor()) {
            // The channel is taken from the slot before FreeVoice below gives the slot up.
            const VoiceSlot_s* record = polyNoteTable.GetVoiceSlot(voice);
            editor->ShowNote(false, NoteC_c(key, 0, record ? record->channel : 0));
        }
        FreeVoice(voice);
    }
}

void Synth::ReleaseInstrumentNotes(int32_t layer)
{
    ReleaseHeldVoices(layer);
}

// The keyboard displays are cleared even when no voice is live, because the early return in
// ReleaseHeldVoices leaves that method alone.
void Synth::AllNotesOff()
{
    ReleaseHeldVoices(-1);
    if (EditorServices* editor = GetSynthEditor())
        editor->ClearKeyboardDisplays();
}

// Sends a note-off for each held voice of one layer, or of all layers when layer is negative.
void Synth::ReleaseHeldVoices(int32_t layer)
{
    if (polyNoteTable.GetLiveCount() == 0)
        return;
    const int32_t count = polyNoteTable.GetVoiceCount();
    for (int32_t voice = 0; voice < count; ++voice) {
        int32_t owner = -1, key = -1;
        if (!polyNoteTable.GetHeldVoice(voice, &owner, &key) || (layer >= 0 && owner != layer))
            continue;
        const VoiceSlot_s* record = polyNoteTable.GetVoiceSlot(voice);
        Instrument_c* instrument = record != nullptr && record->owner != nullptr ? GetInstrument(owner) : nullptr;
        if (instrument == nullptr)
            return;
        // The note is copied out of the slot first, since NoteOff changes the table the record
        // points into and ForgetKey still needs the note afterwards.
        const NoteC_c note(record->key, record->velocity, record->channel);
        NoteOff(owner, note);
        instrument->ForgetKey(note);
    }
}

// The order matters: units are stopped first, then held notes are released while the table still
// knows them, and then the table is cleared.
void Synth::ResetAllInstruments()
{
    for (int32_t layer = 0; layer < instrumentCount; ++layer) {
        if (!instruments || instruments[layer] == nullptr)
            return;
        instruments[layer]->StopAndReset();
    }
    for (int32_t unit = 0; unit < effectUnitCount; ++unit) {
        if (!effectUnits || effectUnits[unit] == nullptr)
            return;
        effectUnits[unit]->StopAndReset();
    }
    AllNotesOff();
    polyNoteTable.ClearAll();
    // Every voice was dropped without passing FreeVoice: the voice-count displays start again at 0.
    for (int32_t layer = 0; layer < instrumentCount; ++layer) {
        StoreVoiceCount(synGloIns, layer, 0);
        RefreshVoiceCountDisplay(layer);
    }
    // MIDI commands still waiting in the queue are cancelled too, so a note queued before the
    // reset does not start after it.
    audioQueue.CancelMidiCommands();
}

// --- Zones ----------------------------------------------------------------------------------------

namespace {

// Both ends of each range are inclusive.
struct Zone_s {
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityLow;
    int32_t velocityHigh;
};

Zone_s ReadZone(SynGloIns_c& settings, int32_t layer)
{
    // The values are assigned by position, so their order must match the fields of Zone_s.
    return {settings.GetValue(layer, SynGloIns_c::kNoteLow), settings.GetValue(layer, SynGloIns_c::kNoteHigh),
            settings.GetValue(layer, SynGloIns_c::kVelocityLow), settings.GetValue(layer, SynGloIns_c::kVelocityHigh)};
}

} // namespace

float Synth::GetNoteCrossfade(int32_t layer, const NoteC_c& note)
{
    layer = std::clamp(layer, 0, std::max(0, instrumentCount - 1));
    const Zone_s zone = ReadZone(synGloIns, layer);
    return ComputeZoneCrossfade(layer, note, zone.keyLow, zone.keyHigh, zone.velocityLow, zone.velocityHigh);
}

// Multiplies up to four ramps, one for each zone edge that overlaps another layer. Outside the
// zone the gain is 0; inside, away from overlaps, it is 1. The bounds are arguments, while the
// neighbours' zones come from the settings.
float Synth::ComputeZoneCrossfade(int32_t layer, const NoteC_c& note, int32_t keyLow, int32_t keyHigh,
                                  int32_t velocityLow, int32_t velocityHigh)
{
    const int32_t k = note.key;
    const int32_t v = note.velocity;
    if (k < keyLow || k > keyHigh || v < velocityLow || v > velocityHigh)
        return 0.0f;
    // Without an overlap the neighbour search returns the key just outside the zone, keyLow - 1 or
    // keyHigh + 1, so the matching ramp test below fails and the gain stays as it is.
    const int32_t lowerKey = FindLowerKeyNeighbour(layer, keyLow);
    const int32_t upperKey = FindUpperKeyNeighbour(layer, keyHigh);
    const int32_t lowerVelocity = FindLowerVelocityNeighbour(layer, velocityLow);
    const int32_t upperVelocity = FindUpperVelocityNeighbour(layer, velocityHigh);
    float gain = 1.0f;
    // With keyLow 60 and a neighbour reaching up to 64, the divisor is 6: key 60 gets 1/6, key 64
    // gets 5/6 and key 65 is at full level.
    if (keyLow <= k && k <= lowerKey)
        gain = static_cast<float>(k - keyLow + 1) / static_cast<float>(lowerKey - keyLow + 2);
    // The mirror image for the other layer: with keyHigh 64 and a neighbour from 60, key 60 gets
    // 5/6 and key 64 gets 1/6. The two gains add up to 1 on each shared key.
    if (upperKey <= k && k <= keyHigh)
        gain *= static_cast<float>(keyHigh - k + 1) / static_cast<float>(keyHigh - upperKey + 2);
    // Key and velocity ramps multiply, so a note halfway through both overlaps plays at 0.5 * 0.5
    // = 0.25.
    if (velocityLow <= v && v <= lowerVelocity)
        gain *= static_cast<float>(v - velocityLow + 1) / static_cast<float>(lowerVelocity - velocityLow + 2);
    if (upperVelocity <= v && v <= velocityHigh)
        gain *= static_cast<float>(velocityHigh - v + 1) / static_cast<float>(velocityHigh - upperVelocity + 2);
    return gain;
}

namespace {

// The other layers' zones that take part in a crossfade: unmuted, and not covering the whole range
// of the searched dimension.
template <typename Visit>
void ForEachOverlappingCandidate(SynGloIns_c& settings, int32_t layers, int32_t layer, bool keys, Visit&& visit)
{
    for (int32_t j = 0; j < layers; ++j) {
        if (j == layer || settings.GetValue(j, SynGloIns_c::kMute) != 0)
            continue;
        const Zone_s zone = ReadZone(settings, j);
        const int32_t lo = keys ? zone.keyLow : zone.velocityLow;
        const int32_t hi = keys ? zone.keyHigh : zone.velocityHigh;
        // The full velocity range starts at 1 because a note-on with velocity 0 means note-off. A
        // layer over the full range is stacked on the others without making them fade.
        const bool fullRange = keys ? (lo == 0 && hi == 127) : (lo == 1 && hi == 127);
        if (!fullRange)
            visit(lo, hi);
    }
}

// Finds how far the zones below reach into this one. Among zones that start under bound and
// include it, the highest upper end wins: for bound 60, zones 0..64 and 40..70 give 70. With none
// the result is 59.
int32_t LowerNeighbour(SynGloIns_c& settings, int32_t layers, int32_t layer, int32_t bound, bool keys)
{
    int32_t result = bound - 1;
    ForEachOverlappingCandidate(settings, layers, layer, keys, [&](int32_t lo, int32_t hi) {
        // The first comparison is strict, so two zones starting at the same value do not fade
        // against each other at that edge.
        if (lo < bound && bound <= hi && hi > result)
            result = hi;
    });
    return result;
}

// The counterpart at the upper edge: among zones that include bound and extend past it, the lowest
// start wins. For bound 64, zones 60..127 and 50..100 give 50; with none the result is 65.
int32_t UpperNeighbour(SynGloIns_c& settings, int32_t layers, int32_t layer, int32_t bound, bool keys)
{
    int32_t result = bound + 1;
    ForEachOverlappingCandidate(settings, layers, layer, keys, [&](int32_t lo, int32_t hi) {
        if (lo <= bound && bound < hi && lo < result)
            result = lo;
    });
    return result;
}

} // namespace

int32_t Synth::FindLowerKeyNeighbour(int32_t layer, int32_t bound)
{
    return LowerNeighbour(synGloIns, instrumentCount, layer, bound, true);
}

int32_t Synth::FindUpperKeyNeighbour(int32_t layer, int32_t bound)
{
    return UpperNeighbour(synGloIns, instrumentCount, layer, bound, true);
}

int32_t Synth::FindLowerVelocityNeighbour(int32_t layer, int32_t bound)
{
    return LowerNeighbour(synGloIns, instrumentCount, layer, bound, false);
}

int32_t Synth::FindUpperVelocityNeighbour(int32_t layer, int32_t bound)
{
    return UpperNeighbour(synGloIns, instrumentCount, layer, bound, false);
}

// --- Solo and mute --------------------------------------------------------------------------------

int32_t Synth::GetSolo(int32_t unit, bool effectUnit)
{
    // The flag decides what unit counts: effect units when set, layers otherwise. The three
    // accessors below follow the same rule.
    if (effectUnit)
        return GetEffectSolo(unit);
    return synGloIns.GetValue(unit, SynGloIns_c::kSolo);
}

int32_t Synth::GetMute(int32_t unit, bool effectUnit)
{
    if (effectUnit)
        return GetEffectMute(unit);
    return synGloIns.GetValue(unit, SynGloIns_c::kMute);
}

void Synth::SetSolo(int32_t unit, bool effectUnit, int32_t value)
{
    if (effectUnit)
        SetEffectSolo(unit, value);
    else
        synGloIns.SetValue(unit, SynGloIns_c::kSolo, value);
}

void Synth::SetMute(int32_t unit, bool effectUnit, int32_t value)
{
    if (effectUnit)
        SetEffectMute(unit, value);
    else
        synGloIns.SetValue(unit, SynGloIns_c::kMute, value);
}

// Runs after a solo or mute value has been stored and brings the rest of the group into line. With
// mutes 0, 0, 1, soloing the first layer gives 0, 1, 1, and ending that solo restores 0, 0, 1.
void Synth::ApplySoloMute(int32_t unit, bool soloChange, int32_t first, int32_t last, bool effectUnit)
{
    if (!CanProcess() || first > unit || unit > last || !savedMuteStates || unit >= instrumentCount)
        return;
    // The saved states hold one entry per layer.
    first = std::max(first, 0);
    last = std::min(last, instrumentCount - 1);
    // Layers and effect units keep separate solo counts, and each count lasts from one call to the
    // next.
    int32_t& remembered = rememberedSoloCount[effectUnit ? 1 : 0];
    const int32_t before = remembered;
    // The mutes are saved just when the first solo begins. Saving again at a second solo would
    // record the mutes forced by the first and lose the user's own.
    if (before <= 0 && soloChange) {
        for (int32_t k = first; k <= last; ++k)
            savedMuteStates[k] = GetMute(k, effectUnit);
    }
    auto countSolos = [&] {
        int32_t n = 0;
        for (int32_t k = first; k <= last; ++k)
            n += GetSolo(k, effectUnit) != 0 ? 1 : 0;
        return n;
    };
    const int32_t soloedBefore = countSolos();
    if (soloChange) {
        // A unit that loses its solo is muted here for now; if no solo remains, the saved state
        // replaces this below.
        SetMute(unit, effectUnit, GetSolo(unit, effectUnit) != 0 ? 0 : 1);
    } else if (GetMute(unit, effectUnit) != 0) {
        // Muting a soloed unit ends its solo; unmuting one while others are soloed adds it to the
        // solo group.
        SetSolo(unit, effectUnit, 0);
    } else if (soloedBefore > 0) {
        SetSolo(unit, effectUnit, 1);
    }
    // Counted again because the step above may have set or cleared a solo.
    const int32_t soloed = countSolos();
    if (soloed > 0) {
        for (int32_t k = first; k <= last; ++k) {
            if (k != unit)
                SetMute(k, effectUnit, GetSolo(k, effectUnit) != 0 ? 0 : 1);
        }
    } else if (before > 0) {
        // The last solo has ended, so the saved mutes return. After a mute change the unit itself
        // is left out, or the mute just set would be overwritten.
        for (int32_t k = first; k <= last; ++k) {
            if (soloChange || k != unit)
                SetMute(k, effectUnit, savedMuteStates[k]);
        }
    }
    remembered = soloed;
}

// --- Editor notes and the arpeggiators' alignment ------------------------------------------------------

bool Synth::QueueGuiNote(int32_t layer, NoteC_c& note, bool zoneCheck)
{
    // The note is a reference, so the caller sees the clamped values and the velocity change
    // below.
    note.key = std::clamp(note.key, 0, 127);
    note.velocity = std::clamp(note.velocity, 0, 127);
    note.channel = std::clamp(note.channel, 0, kAllChannels - 1);
    // With pad velocity off, a press of 20 becomes 127, while 0 stays 0 and still means release.
    if (!sysGlo.IsOn(0, SysGlo_c::kPadVelocity))
        note.velocity = note.velocity > 0 ? 127 : 0;
    Command_s command;
    command.code = zoneCheck ? kCmdMidiZoned : kCmdMidiUnzoned;
    command.a = static_cast<int16_t>(layer);
    // Velocity 0 is sent as a note-off, 0x80. Channel 2 with velocity 100 gives 0x92; the clamp
    // above keeps the channel within the low four bits.
    command.midi[0] = static_cast<uint8_t>((note.velocity > 0 ? 0x90 : 0x80) + note.channel);
    command.midi[1] = static_cast<uint8_t>(note.key);
    command.midi[2] = static_cast<uint8_t>(note.velocity);
    command.midi[3] = 0;
    // Appending keeps a press and its release as two commands in the order they were made. The
    // result of the push goes back to the caller.
    return audioQueue.Push(&command, kPushAppend);
}

// Asks the other layers in order and takes the first offset larger than 0.001 in either direction.
float Synth::FindArpSyncOffset(int32_t askingLayer, float noteValue)
{
    float x = 0.0f;
    if (!instruments)
        return x;
    for (int32_t i = 0; i < instrumentCount; ++i) {
        if (i == askingLayer || instruments[i] == nullptr)
            continue;
        // The first argument tells the asked layer whether it comes before the asking one.
        x = instruments[i]->GetArpSyncOffset(i < askingLayer, noteValue);
        if (std::fabs(x) > 0.001f)
            return x;
    }
    // No layer had a noticeable offset: this is the last near-zero answer, or 0 if no other layer
    // was asked.
    return x;
}
