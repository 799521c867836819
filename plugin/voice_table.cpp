// VoiceOwner_c and PolyNoteTable_c: taking, stealing and freeing voices of the shared pool.
#include "plugin/voice_table.h"

#include <algorithm>
#include <new>

#include "framework/system_clock.h"

// ---------------------------------------------------------------------------------------------
// VoiceOwner_c

bool VoiceOwner_c::GetFreshStart(int32_t channel) const
{
    if (channel < 0 || channel >= kChannels)
        return false;
    return freshStart_[channel].load(std::memory_order_relaxed);
}

void VoiceOwner_c::SetFreshStart(int32_t channel, bool fresh)
{
    if (channel < 0 || channel >= kChannels)
        return;
    freshStart_[channel].store(fresh, std::memory_order_relaxed);
}

void VoiceOwner_c::ClearFreshStarts()
{
    for (auto& flag : freshStart_)
        flag.store(false, std::memory_order_relaxed);
}

// Empty defaults, so a layer overrides only the notices it needs.
void VoiceOwner_c::OnVoiceTaken(int32_t, int32_t) {}

void VoiceOwner_c::OnVoiceGone(int32_t) {}

// ---------------------------------------------------------------------------------------------
// PolyNoteTable_c

namespace {

// Narrowed to 32 bits to fit the record's stamps. A single value may come out negative, so stamps
// are only compared through AgeOf.
int32_t Now()
{
    return static_cast<int32_t>(GetSystemMilliseconds());
}

// Age of a stamp in milliseconds; unsigned difference, so a clock wrap between the stamp and now
// does not turn an old voice into the youngest.
uint32_t AgeOf(int32_t stamp, int32_t now)
{
    // Example: stamp 2147483646 and now -2147483647 (2147483649 unsigned) give an age of 3 ms.
    return static_cast<uint32_t>(now) - static_cast<uint32_t>(stamp);
}

// The wildcard works on the wanted side only: a record that itself stores channel 16 matches no
// request for a channel 0..15.
bool ChannelMatches(int32_t recordChannel, int32_t wanted)
{
    return wanted == PolyNoteTable_c::kAnyChannel || recordChannel == wanted;
}

// Each count is loaded and then stored, not added atomically, so two threads changing voices at
// once could lose an update. A record that never had an owner passes null here and is skipped.
void AddCounts(VoiceOwner_c* layer, int32_t live, int32_t held)
{
    if (!layer)
        return;
    layer->SetLiveVoiceCount(layer->GetLiveVoiceCount() + live);
    layer->SetHeldVoiceCount(layer->GetHeldVoiceCount() + held);
}

void ClampCounts(VoiceOwner_c* layer, int32_t n)
{
    if (!layer)
        return;
    layer->SetLiveVoiceCount(std::clamp(layer->GetLiveVoiceCount(), 0, n));
    layer->SetHeldVoiceCount(std::clamp(layer->GetHeldVoiceCount(), 0, n));
}

} // namespace

// The table counts as valid only once the records exist and are cleared. With a count below 1 or a
// failed allocation voices_ stays 0 and valid_ stays false, which the public calls test before
// touching a record. The extra record at index voices_ is cleared but never handed out, because
// the searches and ClampVoice stop at voices_ - 1.
PolyNoteTable_c::PolyNoteTable_c(int32_t voices)
{
    if (voices < 1)
        return;
    slots_.reset(new (std::nothrow) VoiceSlot_s[static_cast<size_t>(voices) + 1]);
    if (!slots_)
        return;
    voices_ = voices;
    ClearAll();
    valid_ = true;
}

PolyNoteTable_c::~PolyNoteTable_c() = default;

void PolyNoteTable_c::ClearAll()
{
    if (!slots_)
        return;
    for (int32_t v = 0; v <= voices_; ++v) {
        VoiceSlot_s& s = slots_[v];
        // Freed records keep their owner pointer, so a layer named by any record, even a free one,
        // must still exist when this runs.
        if (valid_ && s.owner) {
            s.owner->SetLiveVoiceCount(0);
            s.owner->SetHeldVoiceCount(0);
        }
        s = VoiceSlot_s{};
    }
    live_.store(0, std::memory_order_relaxed);
    held_.store(0, std::memory_order_relaxed);
    cursor_.store(kIterationEnd, std::memory_order_relaxed);
    liveEnd_.store(0, std::memory_order_relaxed);
}

// Needs at least one voice, since std::clamp is undefined when the upper bound lies below the
// lower. Callers check valid_ first.
int32_t PolyNoteTable_c::ClampVoice(int32_t voice) const
{
    return std::clamp(voice, 0, voices_ - 1);
}

// The one place where a record's state changes after construction other than by ClearAll, so that
// the table's counts, the owners' counts and liveEnd_ move with it. For a held voice `layer` is
// the new owner while the record still names the old one; for the other states the counts are
// taken from the record's owner.
void PolyNoteTable_c::SetVoiceState(int32_t voice, int32_t state, VoiceOwner_c* layer)
{
    if (state == kVoiceHeld && !layer)
        return;
    VoiceSlot_s& s = slots_[voice];
    const int32_t from = s.state;
    VoiceOwner_c* owner = s.owner;
    const auto tableLive = [this](int32_t d) { live_.fetch_add(d, std::memory_order_relaxed); };
    const auto tableHeld = [this](int32_t d) { held_.fetch_add(d, std::memory_order_relaxed); };

    if (state == kVoiceHeld) {
        switch (from) {
        case kVoiceFree:
            // The record is not yet marked held, so the count covers only other voices. It spans
            // all layers: a note held by another layer on this channel also makes the start not
            // fresh.
            layer->SetFreshStart(s.channel, CountHeldVoices(s.channel) == 0);
            tableLive(1);
            tableHeld(1);
            AddCounts(layer, 1, 1);
            break;
        case kVoiceHeld:
            // A held voice is retaken directly: the table's totals stay as they are and one live
            // and one held voice move from the old owner to the new. If both are the same layer
            // the two calls cancel out.
            AddCounts(owner, -1, -1);
            AddCounts(layer, 1, 1);
            // This record is still marked held and already carries the new channel, so a count of
            // 1 means itself alone. When a layer retakes its own held voice the flag keeps the
            // false set by StartVoice: with a limit of 1, key 64 played over held key 60 is no
            // fresh start.
            if (layer != owner)
                layer->SetFreshStart(s.channel, CountHeldVoices(s.channel) == 1);
            break;
        default:  // released or stolen
            layer->SetFreshStart(s.channel, CountHeldVoices(s.channel) == 0);
            // A released or stolen voice was still counted as live but no longer as held, so the
            // old owner loses one live voice and the table gains only a held one.
            AddCounts(owner, -1, 0);
            AddCounts(layer, 1, 1);
            tableHeld(1);
            break;
        }
        s.state = state;
        if (voice >= liveEnd_.load(std::memory_order_relaxed))
            liveEnd_.store(voice + 1, std::memory_order_relaxed);
        ClampCounts(owner, voices_);
        ClampCounts(layer, voices_);
        return;
    }

    if (from == kVoiceHeld && state == kVoiceFree) {
        tableLive(-1);
        tableHeld(-1);
        AddCounts(owner, -1, -1);
    } else if (from == kVoiceHeld && (state == kVoiceReleased || state == kVoiceStolen)) {
        // The voice goes on sounding, so only the held counts drop; the live counts follow when it
        // is freed.
        tableHeld(-1);
        AddCounts(owner, 0, -1);
    } else if ((from == kVoiceReleased || from == kVoiceStolen) && state == kVoiceFree) {
        tableLive(-1);
        AddCounts(owner, -1, 0);
    } else if (from == kVoiceFree) {
        // A free record cannot become released or stolen: it would be live without being counted.
        return;
    }
    // Also reached by changes between released and stolen, which alter no count because both
    // states are live and not held.
    s.state = state;
    if (state == kVoiceFree) {
        int32_t end = liveEnd_.load(std::memory_order_relaxed);
        // Must run after the state is stored, or the record just freed would stop the walk.
        // Example: with voices 0 and 4 live the end is 5; freeing voice 4 brings it down to 1.
        while (end > 0 && slots_[end - 1].state == kVoiceFree)
            --end;
        liveEnd_.store(end, std::memory_order_relaxed);
    }
    ClampCounts(owner, voices_);
}

// The order matters: the channel must be in the record before SetVoiceState counts held voices on
// it, and the owner may be replaced only afterwards, because SetVoiceState takes the counts from
// the previous owner.
void PolyNoteTable_c::StartVoice(int32_t layerIndex, VoiceOwner_c* layer, int32_t voice, const NoteC_c& note)
{
    layer->SetFreshStart(note.channel, false);
    VoiceSlot_s& s = slots_[voice];
    s.ownerIndex = layerIndex;
    s.key = note.key;
    s.velocity = note.velocity;
    s.channel = note.channel;
    s.startTime = Now();
    SetVoiceState(voice, kVoiceHeld, layer);
    s.owner = layer;
}

int32_t PolyNoteTable_c::AllocateVoice(int32_t layerIndex, VoiceOwner_c* layer, int32_t limit, const NoteC_c& note,
                                       bool* reused, bool preferReleasedSameNote)
{
    if (!valid_ || !layer)
        return -1;
    bool reuse = true;
    if (limit < 1)
        limit = 1;

    // Happens when the limit was lowered while voices sound. With 6 live voices and a limit of 4,
    // two are freed here; the layer is then exactly at its limit, so the new note still steals one
    // below. Only the last voice freed is reported through OnVoiceTaken.
    if (layer->GetLiveVoiceCount() > limit) {
        const int32_t freed = FreeExcessVoices(layerIndex, layer->GetLiveVoiceCount() - limit);
        if (freed >= 0)
            layer->OnVoiceTaken(freed, slots_[freed].key);
    }

    int32_t voice = -1;
    if (layer->GetLiveVoiceCount() >= limit || GetLiveCount() >= voices_) {
        voice = StealVoice(layerIndex, note.key, note.channel);
        if (voice >= 0) {
            // Both notices go out before StartVoice overwrites the record, so the old owner and
            // old key can still be read from it.
            if (slots_[voice].owner)
                slots_[voice].owner->OnVoiceGone(voice);
            layer->OnVoiceTaken(voice, slots_[voice].key);
        }
    } else {
        // Retaking the released voice of the same key keeps a repeated note from spreading over
        // several voices while its earlier release still sounds.
        if (preferReleasedSameNote) {
            for (int32_t v = 0; v < voices_; ++v) {
                const VoiceSlot_s& s = slots_[v];
                if (s.state == kVoiceReleased && s.ownerIndex == layerIndex && s.key == note.key &&
                    ChannelMatches(s.channel, note.channel)) {
                    voice = v;
                    if (s.owner)
                        s.owner->OnVoiceGone(v);
                    break;
                }
            }
        }
        if (voice < 0) {
            reuse = false;
            // A free record exists here, since this branch is reached only while fewer than
            // voices_ records are live.
            for (int32_t v = 0; v < voices_; ++v) {
                if (slots_[v].state == kVoiceFree) {
                    voice = v;
                    break;
                }
            }
        }
    }

    if (reused)
        *reused = reuse;
    if (voice >= 0)
        StartVoice(layerIndex, layer, voice, note);
    return voice;
}

// Frees up to `count` voices of the layer, one per pass: the longest released first and, once none
// is released, the longest held. Stolen voices are passed over, so fewer may be freed than asked.
// Returns the last one freed, or -1.
int32_t PolyNoteTable_c::FreeExcessVoices(int32_t layerIndex, int32_t count)
{
    int32_t last = -1;
    const int32_t now = Now();
    for (int32_t pass = 0; pass < count; ++pass) {
        int32_t candidate = -1;
        uint32_t oldest = 0;
        for (int32_t wanted : {static_cast<int32_t>(kVoiceReleased), static_cast<int32_t>(kVoiceHeld)}) {
            for (int32_t v = 0; v < voices_; ++v) {
                const VoiceSlot_s& s = slots_[v];
                if (s.state != wanted || s.ownerIndex != layerIndex)
                    continue;
                const uint32_t age = AgeOf(wanted == kVoiceReleased ? s.releaseTime : s.startTime, now);
                if (candidate < 0 || age > oldest) {
                    candidate = v;
                    oldest = age;
                }
            }
            if (candidate >= 0)
                break;
        }
        if (candidate < 0)
            break;
        // The state changes before the notice, so the layer sees its reduced counts in
        // OnVoiceGone.
        SetVoiceState(candidate, kVoiceFree, slots_[candidate].owner);
        if (slots_[candidate].owner)
            slots_[candidate].owner->OnVoiceGone(candidate);
        last = candidate;
    }
    return last;
}

// Only chooses a voice; the caller retakes it. The searches run in order and the first with a
// match decides, so age is compared only among voices of equal rank.
int32_t PolyNoteTable_c::StealVoice(int32_t layerIndex, int32_t key, int32_t channel) const
{
    struct Search_s {
        int32_t state;
        bool sameLayer;
        bool sameKey;
        bool sameChannel;
    };
    // Within the layer and channel, released voices go before held ones, and the same key before
    // other keys. The last two searches ignore layer, key and channel and take the oldest
    // released, then the oldest held voice of the pool. Stolen voices appear in no search, so the
    // result is -1 when nothing else is live.
    static constexpr Search_s kSearches[] = {
        {kVoiceReleased, true, true, true}, {kVoiceReleased, true, false, true}, {kVoiceHeld, true, true, true},
        {kVoiceHeld, true, false, true},    {kVoiceReleased, false, false, false}, {kVoiceHeld, false, false, false},
    };
    const int32_t now = Now();
    for (const Search_s& search : kSearches) {
        int32_t candidate = -1;
        uint32_t oldest = 0;
        for (int32_t v = 0; v < voices_; ++v) {
            const VoiceSlot_s& s = slots_[v];
            if (s.state != search.state)
                continue;
            if (search.sameLayer && s.ownerIndex != layerIndex)
                continue;
            if (search.sameKey && s.key != key)
                continue;
            if (search.sameChannel && !ChannelMatches(s.channel, channel))
                continue;
            const uint32_t age = AgeOf(search.state == kVoiceReleased ? s.releaseTime : s.startTime, now);
            // The first match is taken whatever its age, as an age of 0 would never exceed the
            // starting value. On equal ages the lower index stays.
            if (candidate < 0 || age > oldest) {
                candidate = v;
                oldest = age;
            }
        }
        if (candidate >= 0)
            return candidate;
    }
    return -1;
}

// Releases one voice per call, so a key held by two voices of the layer needs two note-offs. The
// release stamp set here is what later ranks the voice for stealing.
int32_t PolyNoteTable_c::NoteOff(int32_t layerIndex, const NoteC_c& note)
{
    if (!valid_)
        return -1;
    for (int32_t v = 0; v < voices_; ++v) {
        VoiceSlot_s& s = slots_[v];
        if (s.state != kVoiceHeld || s.ownerIndex != layerIndex || s.key != note.key ||
            !ChannelMatches(s.channel, note.channel))
            continue;
        s.releaseTime = Now();
        s.velocity = note.velocity;
        SetVoiceState(v, kVoiceReleased, s.owner);
        return v;
    }
    return -1;
}

// Sends no OnVoiceGone itself; the returned record still tells whose voice it was. Freeing a voice
// that is already free changes nothing.
const VoiceSlot_s* PolyNoteTable_c::FreeVoice(int32_t voice)
{
    if (!valid_)
        return nullptr;
    voice = ClampVoice(voice);
    SetVoiceState(voice, kVoiceFree, slots_[voice].owner);
    return &slots_[voice];
}

void PolyNoteTable_c::MarkStolen(int32_t voice)
{
    if (!valid_)
        return;
    voice = ClampVoice(voice);
    SetVoiceState(voice, kVoiceStolen, slots_[voice].owner);
}

// Stolen voices are included, since they still render.
int32_t PolyNoteTable_c::NextLiveVoiceOf(int32_t layerIndex, int32_t from, int32_t* key) const
{
    const int32_t end = liveEnd_.load(std::memory_order_relaxed);
    for (int32_t v = std::max(from, 0); v < end; ++v) {
        const VoiceSlot_s& s = slots_[v];
        if (s.state != kVoiceFree && s.ownerIndex == layerIndex) {
            if (key)
                *key = s.key;
            return v;
        }
    }
    return kIterationEnd;
}

int32_t PolyNoteTable_c::FirstVoiceOf(int32_t layerIndex, int32_t* key)
{
    if (!valid_)
        return -1;
    if (GetLiveCount() == 0)
        return kIterationEmpty;
    const int32_t v = NextLiveVoiceOf(layerIndex, 0, key);
    cursor_.store(v, std::memory_order_relaxed);
    return v;
}

// The cursor holds the voice returned last, so the caller may free that voice before going on. For
// a layer with voices 1 and 3, FirstVoiceOf gives 1, then this gives 3, then -2, and -1 on further
// calls.
int32_t PolyNoteTable_c::NextVoiceOf(int32_t layerIndex, int32_t* key)
{
    if (!valid_)
        return -1;
    const int32_t at = cursor_.load(std::memory_order_relaxed);
    if (at < -1)
        return -1;
    const int32_t v = NextLiveVoiceOf(layerIndex, at + 1, key);
    cursor_.store(v, std::memory_order_relaxed);
    return v;
}

int32_t PolyNoteTable_c::FindLiveVoiceFrom(int32_t layerIndex, int32_t from, int32_t* key) const
{
    if (!valid_)
        return -1;
    return NextLiveVoiceOf(layerIndex, from, key);
}

// Unlike the iteration, this skips stolen voices.
int32_t PolyNoteTable_c::FindVoice(int32_t layerIndex, int32_t key, int32_t channel) const
{
    if (!valid_)
        return -1;
    for (int32_t v = 0; v < voices_; ++v) {
        const VoiceSlot_s& s = slots_[v];
        if ((s.state == kVoiceHeld || s.state == kVoiceReleased) && s.ownerIndex == layerIndex &&
            (key == kAnyKey || s.key == key) && ChannelMatches(s.channel, channel))
            return v;
    }
    return -1;
}

// Does not look at the state: a freed voice still reports its last note, and a cleared one reports
// -1 in each field.
bool PolyNoteTable_c::GetVoiceNote(int32_t voice, NoteC_c* note) const
{
    if (!valid_ || !note)
        return false;
    const VoiceSlot_s& s = slots_[ClampVoice(voice)];
    note->key = s.key;
    note->velocity = s.velocity;
    note->channel = s.channel;
    return true;
}

bool PolyNoteTable_c::GetVoiceNoteIfOwned(int32_t voice, int32_t layerIndex, int32_t* key) const
{
    if (!valid_)
        return false;
    const VoiceSlot_s& s = slots_[ClampVoice(voice)];
    if (s.state == kVoiceFree || s.ownerIndex != layerIndex)
        return false;
    if (key)
        *key = s.key;
    return true;
}

bool PolyNoteTable_c::GetHeldVoice(int32_t voice, int32_t* layerIndex, int32_t* key) const
{
    const VoiceSlot_s* s = valid_ ? &slots_[ClampVoice(voice)] : nullptr;
    const bool held = s && s->state == kVoiceHeld;
    if (layerIndex)
        *layerIndex = held ? s->ownerIndex : -1;
    if (key)
        *key = held ? s->key : -1;
    return held;
}

const VoiceSlot_s* PolyNoteTable_c::GetVoiceSlot(int32_t voice) const
{
    return valid_ ? &slots_[ClampVoice(voice)] : nullptr;
}

int32_t PolyNoteTable_c::CountHeldVoices(int32_t channel) const
{
    if (!slots_)
        return 0;
    int32_t n = 0;
    for (int32_t v = 0; v < voices_; ++v)
        if (slots_[v].state == kVoiceHeld && ChannelMatches(slots_[v].channel, channel))
            ++n;
    return n;
}
