// InBuffer2_c: channel storage and clearing of the audio buses, and the process-wide silence
// blocks.
#include "framework/audio_bus.h"

#include <cstdint>
#include <cstring>
#include <new>

// Each chunk a bus is begun, takes signal through begin and end pairs, and is read in whatever
// width the reader asks for. Content widens from mono to stereo or six channels when a wider write
// arrives, while narrower writes over wider content collect in temporaries that the end call adds
// in. The content, write state and temporary flags record what was touched, so the next begin
// restores only that much silence. Transfers between buses run through these same pairs. Setup
// must come first, and external buses also need their channel pointers attached before channels
// can be used.
#define QX_GUARD_4 -1e-7f, 1e-7f, -1e-7f, 1e-7f
#define QX_GUARD_16 QX_GUARD_4, QX_GUARD_4, QX_GUARD_4, QX_GUARD_4
// Four of these fill the 256 elements of a table. A larger kEngineBlockSize would still compile
// but leave the added elements at 0.0f, so the lists must grow with it.
#define QX_GUARD_64 QX_GUARD_16, QX_GUARD_16, QX_GUARD_16, QX_GUARD_16
#define QX_UNITY_4 1.0f, 1.0f, 1.0f, 1.0f
#define QX_UNITY_16 QX_UNITY_4, QX_UNITY_4, QX_UNITY_4, QX_UNITY_4
#define QX_UNITY_64 QX_UNITY_16, QX_UNITY_16, QX_UNITY_16, QX_UNITY_16

// Constant from the start: every plug-in instance in the process reads them while others open.
alignas(16) const float kGuardBlock[kEngineBlockSize] = {QX_GUARD_64, QX_GUARD_64, QX_GUARD_64, QX_GUARD_64};
alignas(16) const float kUnityBlock[kEngineBlockSize] = {QX_UNITY_64, QX_UNITY_64, QX_UNITY_64, QX_UNITY_64};

#undef QX_GUARD_4
#undef QX_GUARD_16
#undef QX_GUARD_64
#undef QX_UNITY_4
#undef QX_UNITY_16
#undef QX_UNITY_64

namespace {

// Both thresholds lie well above the 1e-7 guard signal, so a guard block alone counts as silence.
// They differ on purpose of use: a peak of 0.0005 is loud enough for WriteMonoIfAudible to write
// it, yet IsSilent still reports the bus as silent.
constexpr float kAudibleLevel = 1e-5f;
constexpr float kSilentLevel = 0.001f;

// Buffer slots needed for a channel count, following the order in kChannelSlot. Mono needs slot 0
// only and has no temporary; stereo needs slots 0 to 2, which brings in temporary A but not B;
// from three channels on both temporaries are included, so six channels give 8 slots.
int32_t SlotCountFor(int32_t channels)
{
    if (channels < 1) {
        return 0;
    }
    if (channels == 1) {
        return 1;
    }
    if (channels == 2) {
        return 3;
    }
    return channels + 2;
}

inline int32_t Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

// Adds n floats in place. A count of zero or less does nothing, because bytes becomes 0 and
// neither loop runs.
void AddInto(float* destination, const float* source, int32_t n)
{
    int32_t i = 0;
    // Four at a time where the two ranges are apart or the same (each sum is the one below); a
    // partial overlap keeps the order of one at a time.
    const uintptr_t to = reinterpret_cast<uintptr_t>(destination);
    const uintptr_t from = reinterpret_cast<uintptr_t>(source);
    const uintptr_t bytes = static_cast<uintptr_t>(n > 0 ? n : 0) * sizeof(float);
    // With a partial overlap, such as a destination one float after the source, each sum feeds the
    // next one. Four at a time would read the old values instead, so that case falls through to
    // the single loop.
    if (to == from || from + bytes <= to || to + bytes <= from) {
        typedef float Quad __attribute__((vector_size(16)));
        for (; i + 4 <= n; i += 4) {
            Quad a, b;
            // The copies through memcpy let the vectors load from and store to addresses that are
            // not 16-byte aligned, as happens once a bus offset is added.
            std::memcpy(&a, destination + i, sizeof a);
            std::memcpy(&b, source + i, sizeof b);
            a += b;
            std::memcpy(destination + i, &a, sizeof a);
        }
    }
    for (; i < n; ++i) {
        destination[i] += source[i];
    }
}

// The memmove keeps overlapping ranges correct, and the test on n keeps a negative count from
// turning into a huge size_t.
void CopyInto(float* destination, const float* source, int32_t n)
{
    if (destination != source && n > 0) {
        std::memmove(destination, source, static_cast<size_t>(n) * sizeof(float));
    }
}

// Short clears sixteen floats a step: for a few dozen floats a block copy's start-up costs more than
// the copy itself.
inline void CopySilence(float* destination, const float* source, int32_t n)
{
    if (n >= 64) {
        std::memcpy(destination, source, static_cast<size_t>(n) * sizeof(float));
        return;
    }
    typedef float Quad __attribute__((vector_size(16)));
    // Rounds down to a multiple of 16: for n = 40 the vector loop copies 32 floats and the loop
    // after it the last 8.
    const int32_t whole = n & ~15;
    for (int32_t i = 0; i < whole; i += 16) {
        Quad a, b, c, d;
        std::memcpy(&a, source + i, sizeof a);
        std::memcpy(&b, source + i + 4, sizeof b);
        std::memcpy(&c, source + i + 8, sizeof c);
        std::memcpy(&d, source + i + 12, sizeof d);
        std::memcpy(destination + i, &a, sizeof a);
        std::memcpy(destination + i + 4, &b, sizeof b);
        std::memcpy(destination + i + 8, &c, sizeof c);
        std::memcpy(destination + i + 12, &d, sizeof d);
    }
    for (int32_t i = whole; i < n; ++i) {
        destination[i] = source[i];
    }
}

// n floats of a silence block, repeated every kEngineBlockSize floats.
inline void RepeatSilence(float* buffer, const float* silence, int32_t n)
{
    // For n = 600 the steps copy 256, 256 and 88 floats. Each step starts again at element 0, and
    // since the block length is even the guard's alternating signs carry on across the seam.
    for (int32_t done = 0; done < n; done += kEngineBlockSize) {
        CopySilence(buffer + done, silence, Min(kEngineBlockSize, n - done));
    }
}

bool AnyAbove(const float* samples, int32_t n, float level)
{
    // From the end: a block that sounds usually still sounds at its end, so the scan stops early.
    for (int32_t i = n - 1; i >= 0; --i) {
        const float x = samples[i];
        if (x > level || x < -level) {
            return true;
        }
    }
    return false;
}

// One gain per control tick of 8 frames, held across the tick; kAdd adds into the destination,
// otherwise the destination is overwritten.
template <bool kAdd>
void ApplyTickGains(float* destination, const float* source, int32_t n, const float* gains)
{
    // For n = 20 there are two full ticks using gains[0] and gains[1], and the remainder loop
    // takes frames 16 to 19 with gains[2]. When n is a multiple of 8, gains[full] is not read, so
    // 256 frames need exactly 32 gains.
    const int32_t full = n / 8;
    for (int32_t tick = 0; tick < full; ++tick) {
        const float gain = gains[tick];
        float* d = destination + tick * 8;
        const float* s = source + tick * 8;
        for (int32_t i = 0; i < 8; ++i) {
            if constexpr (kAdd)
                d[i] += gain * s[i];
            else
                d[i] = gain * s[i];
        }
    }
    if (full * 8 < n) {
        const float gain = gains[full];
        for (int32_t i = full * 8; i < n; ++i) {
            if constexpr (kAdd)
                destination[i] += gain * source[i];
            else
                destination[i] = gain * source[i];
        }
    }
}

} // namespace

InBuffer2_c::InBuffer2_c() = default;

InBuffer2_c::~InBuffer2_c()
{
    // OwnsSlot limits this to buffers the bus allocated, so the host's channels outlive an
    // external bus.
    FreeBuffers();
}

void InBuffer2_c::SetupExternal(const char* busName, int32_t frames, int32_t channelCount, const float* silenceBlock)
{
    // The mark is dropped ahead of the checks, so even a rejected call makes BeginBlockIfTouched
    // begin the bus again. A new method that changes the bus must do the same.
    begunFor = -1;
    // More than six channels would index past kChannelSlot. A rejected call leaves the earlier
    // setup in place, whereas a capacity or channel count of zero or less goes through and ends as
    // an invalid bus in Validate.
    if (channelCount > kMaxChannels || silenceBlock == nullptr) {
        return;
    }
    // An external bus is flagged as a layer bus, so AdvanceOffset returns false for it although
    // its offset does move.
    Configure(busName, frames, channelCount, silenceBlock, true, false, true);
}

void InBuffer2_c::Setup(const char* busName, int32_t frames, int32_t channelCount, const float* silenceBlock,
                        bool isVoiceBus, bool isLayerBus)
{
    begunFor = -1;
    if (frames <= 0 || channelCount < 1 || channelCount > kMaxChannels || silenceBlock == nullptr) {
        return;
    }
    Configure(busName, frames, channelCount, silenceBlock, false, isVoiceBus, isLayerBus);
}

void InBuffer2_c::Configure(const char* busName, int32_t frames, int32_t channelCount, const float* silenceBlock,
                            bool isExternal, bool isVoiceBus, bool isLayerBus)
{
    begunFor = -1;
    // A second setup replaces the first; the host's pointers are forgotten, never freed.
    FreeBuffers();
    // FreeBuffers leaves the host's pointers in their slots; they must go before a bus that now
    // owns its channels would take them for its own and delete them.
    for (float*& buffer : buffers) {
        buffer = nullptr;
    }
    // OwnsSlot answers from external and slotCount, so both may change only after FreeBuffers has
    // released the old buffers under the old ownership. AllocateBuffers then needs the new values.
    external = isExternal;
    attached = false;
    name = busName != nullptr ? busName : "unnamed";
    capacity = frames;
    channels = channelCount;
    slotCount = SlotCountFor(channelCount);
    silence = silenceBlock;
    if (capacity > 0) {
        AllocateBuffers();
    }
    voiceBus = isVoiceBus;
    layerBus = isLayerBus;
    ResetChunkState();
    Validate();
    // Fresh buffers hold zeros, not the silence block, and BeginBlock restores only what a chunk
    // wrote. The whole capacity therefore has to be filled once here.
    ClearAll();
}

// Replaces the owned buffers and loses their content. An invalid bus is refused, so one whose
// allocation failed needs a new Setup rather than a Resize.
void InBuffer2_c::Resize(int32_t frames)
{
    begunFor = -1;
    if (!valid || external || frames <= 0) {
        return;
    }
    FreeBuffers();
    capacity = frames;
    AllocateBuffers();
    // The old chunk's lengths may not fit the new buffers, and ClearAll restores everything anyway.
    ResetChunkState();
    Validate();
    ClearAll();
}

void InBuffer2_c::AttachChannels(float* const* pointers)
{
    begunFor = -1;
    if (!external || pointers == nullptr) {
        return;
    }
    attached = true;
    // The array must hold one entry per configured channel. A single null entry leaves attached
    // false, which makes ChannelsReady refuse reads and writes until a complete set arrives.
    for (int32_t i = 0; i < channels; ++i) {
        buffers[kChannelSlot[i]] = pointers[i];
        if (pointers[i] == nullptr) {
            attached = false;
        }
    }
}

int32_t InBuffer2_c::GetChannelCount() const
{
    return channels;
}

void InBuffer2_c::CopyLeftToRight(int32_t n)
{
    begunFor = -1;
    if (!valid || channels < 2 || !ChannelsReady() || !FramesFit(n)) {
        return;
    }
    CopyInto(Channel(1), Channel(0), n);
}

void InBuffer2_c::WriteMonoIfAudible(const float* samples, int32_t n)
{
    begunFor = -1;
    if (samples == nullptr || n <= 0 || !valid || channels < 1) {
        return;
    }
    // An open pair must be closed first: beginning another one here would overwrite its write
    // state and its choice of temporary A.
    if (writeState != kBusIdle && writeState != kBusWritten) {
        return;
    }
    // An inaudible block is dropped before the pair opens, so an unused bus keeps no content and
    // costs nothing to restore at the next begin.
    if (!FramesFit(n) || !AnyAbove(samples, n, kAudibleLevel)) {
        return;
    }
    float* target = nullptr;
    if (BeginWrite(&target, false)) {
        // Over no content or mono the samples replace channel 1; over stereo or six channels the
        // target is temporary A, and EndWrite adds them to what is there.
        CopyInto(target, samples, n);
        EndWrite();
    }
}

void InBuffer2_c::WriteStereoIfAudible(const float* left, const float* right, int32_t n)
{
    begunFor = -1;
    if (left == nullptr || right == nullptr || n <= 0 || !valid || channels < 1) {
        return;
    }
    if (writeState != kBusIdle && writeState != kBusWritten) {
        return;
    }
    // One audible side is enough to write both, so a signal panned hard to one side keeps its
    // quiet channel.
    if (!FramesFit(n) || !(AnyAbove(left, n, kAudibleLevel) || AnyAbove(right, n, kAudibleLevel))) {
        return;
    }
    float* targetLeft = nullptr;
    float* targetRight = nullptr;
    if (BeginWriteStereo(&targetLeft, &targetRight)) {
        CopyInto(targetLeft, left, n);
        CopyInto(targetRight, right, n);
        EndWriteStereo();
    }
}

void InBuffer2_c::MixFrom(InBuffer2_c* source, int32_t n, bool forceStereo, const float* gains)
{
    begunFor = -1;
    Transfer(source, n, forceStereo, gains, false);
}

void InBuffer2_c::CopyFrom(InBuffer2_c* source, int32_t n, bool forceStereo, const float* gains)
{
    begunFor = -1;
    Transfer(source, n, forceStereo, gains, true);
}

// Shared body of MixFrom and CopyFrom. The source's content picks the width of the pair, and
// forceStereo makes a mono or empty source travel as stereo. Copy replaces what the write pointers
// show, so over wider content a copied mono signal still ends up added, by way of temporary A.
void InBuffer2_c::Transfer(InBuffer2_c* source, int32_t n, bool forceStereo, const float* gains, bool copy)
{
    begunFor = -1;
    // Both sides must hold n frames: the source is read where this bus is written.
    if (source == nullptr || !FramesFit(n) || !source->FramesFit(n)) {
        return;
    }
    const BusContent_e layout = source->content;
    if (!forceStereo && layout == kContentMono) {
        float* target = nullptr;
        if (BeginWrite(&target, false)) {
            float* from = nullptr;
            if (source->GetReadMono(&from, false)) {
                Apply(target, from, n, gains, copy);
            }
            // The end call runs even when the read was refused, so that a begun pair is not left
            // open.
            EndWrite();
        }
    } else if (layout == kContentStereo || forceStereo) {
        float* targetLeft = nullptr;
        float* targetRight = nullptr;
        if (BeginWriteStereo(&targetLeft, &targetRight)) {
            float* fromLeft = nullptr;
            float* fromRight = nullptr;
            if (source->GetReadStereo(&fromLeft, &fromRight)) {
                Apply(targetLeft, fromLeft, n, gains, copy);
                Apply(targetRight, fromRight, n, gains, copy);
            }
            EndWriteStereo();
        }
    } else if (layout == kContentSix) {
        float* targets[kMaxChannels] = {};
        if (BeginWriteSix(targets)) {
            float* from[kMaxChannels] = {};
            if (source->GetReadSix(from)) {
                for (int32_t c = 0; c < kMaxChannels; ++c) {
                    Apply(targets[c], from[c], n, gains, copy);
                }
            }
            EndWriteSix();
        }
    }
    // A pair above has already set kBusWritten, so this acts only when none was opened on an idle
    // bus, for example because the source has no content or this bus has too few channels.
    if (writeState == kBusIdle) {
        writeState = source->writeState;
    }
}

void InBuffer2_c::Apply(float* destination, const float* source, int32_t n, const float* gains, bool copy)
{
    begunFor = -1;
    if (gains != nullptr) {
        if (copy) {
            MultiplyCopy(destination, source, n, gains);
        } else {
            MultiplyAdd(destination, source, n, gains);
        }
    } else if (copy) {
        CopyInto(destination, source, n);
    } else {
        AddInto(destination, source, n);
    }
}

void InBuffer2_c::AddStereoScaled(InBuffer2_c* source, int32_t n, float gain)
{
    begunFor = -1;
    // Only stereo content is taken; mono, six-channel and empty sources add nothing. One gain
    // holds for all n frames, unlike the tick gains of MixFrom.
    if (source == nullptr || source->content != kContentStereo || !FramesFit(n) || !source->FramesFit(n)) {
        return;
    }
    float* left = nullptr;
    float* right = nullptr;
    if (!BeginWriteStereo(&left, &right)) {
        return;
    }
    float* fromLeft = nullptr;
    float* fromRight = nullptr;
    if (source->GetReadStereo(&fromLeft, &fromRight)) {
        for (int32_t i = 0; i < n; ++i) {
            left[i] += gain * fromLeft[i];
            right[i] += gain * fromRight[i];
        }
    }
    EndWriteStereo();
}

bool InBuffer2_c::AdvanceOffset(int32_t n)
{
    begunFor = -1;
    const bool walks = !voiceBus && !layerBus;
    // Owned voice and layer buses stay at their offset; external buses move whatever their flags
    // say.
    if ((external || walks) && n > 0) {
        offset += n;
        // Owned channels end at the capacity; the host's block is the caller's to respect.
        if (!external && offset > capacity) {
            offset = capacity;
        }
    }
    return walks;
}

void InBuffer2_c::ResetOffset()
{
    begunFor = -1;
    offset = 0;
}

// Adds the bus into plain buffers: mono goes to both sides at full level, while six-channel or
// empty content adds nothing. It changes no bus state, so the BeginBlockIfTouched mark survives.
void InBuffer2_c::AddToStereo(float* left, float* right, int32_t n) const
{
    if (left == nullptr || right == nullptr || !valid || !ChannelsReady() || !FramesFit(n)) {
        return;
    }
    if (content == kContentMono) {
        const float* mono = Channel(0);
        for (int32_t i = 0; i < n; ++i) {
            left[i] += mono[i];
            right[i] += mono[i];
        }
    } else if (content == kContentStereo) {
        AddInto(left, Channel(0), n);
        AddInto(right, Channel(1), n);
    }
}

// Narrows stereo to mono in place. With average, samples of 0.5 and 0.25 become 0.375; without it
// the left channel is kept as it is and the right one is dropped.
void InBuffer2_c::MixDownToMono(bool average)
{
    begunFor = -1;
    if (!valid || content != kContentStereo || !ChannelsReady()) {
        return;
    }
    const int32_t n = Span();
    float* left = Channel(0);
    float* right = Channel(1);
    if (average) {
        writeState = kBusMonoOpen;
        for (int32_t i = 0; i < n; ++i) {
            left[i] = (left[i] + right[i]) * 0.5f;
        }
        writeState = kBusWritten;
    }
    content = kContentMono;
    // Clearing the flag hides temporary A from the next ClearTemps, so its silence has to be
    // restored before that.
    if (tempAUsed) {
        FillSilence(buffers[kTempA], clearedLength);
        tempAUsed = false;
    }
    // Mono content makes ClearContent restore channel 1 only. Right samples left here would
    // survive into the next chunk and sound as soon as stereo is written.
    FillSilence(right, n);
}

bool InBuffer2_c::IsSilent() const
{
    if (!valid || content == kContentNone || !ChannelsReady()) {
        return true;
    }
    const int32_t n = Span();
    // Only the channels that the content covers are scanned; the others hold silence or are not
    // part of the signal.
    const int32_t count = content == kContentMono ? 1 : (content == kContentStereo ? 2 : kMaxChannels);
    for (int32_t c = 0; c < count; ++c) {
        if (AnyAbove(Channel(c), n, kSilentLevel)) {
            return false;
        }
    }
    return true;
}

bool InBuffer2_c::BeginWriteSix(float** out)
{
    begunFor = -1;
    if (out == nullptr || !valid || channels < kMaxChannels || !ChannelsReady()) {
        return false;
    }
    const int32_t n = Span();
    // Existing content is spread before the pointers go out, so that the caller can add to it.
    // Mono fills channels 1, 2, 5 and 6 and stereo repeats its pair in 5 and 6; channels 3 and 4
    // get nothing.
    if (content == kContentMono) {
        CopyInto(Channel(1), Channel(0), n);
        CopyInto(Channel(4), Channel(0), n);
        CopyInto(Channel(5), Channel(0), n);
        content = kContentSix;
    } else if (content == kContentStereo) {
        CopyInto(Channel(4), Channel(0), n);
        CopyInto(Channel(5), Channel(1), n);
        content = kContentSix;
    }
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        out[c] = Channel(c);
    }
    writeState = kBusSixOpen;
    return true;
}

bool InBuffer2_c::GetReadSix(float** out)
{
    begunFor = -1;
    if (out == nullptr || !valid || channels < kMaxChannels || !ChannelsReady()) {
        return false;
    }
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        out[c] = Channel(c);
    }
    // Narrower content is widened by pointing several outputs at the same channel, without copying
    // or changing the content. Writing through one of these pointers would therefore change the
    // others too.
    if (content == kContentMono) {
        out[1] = out[4] = out[5] = Channel(0);
    } else if (content == kContentStereo) {
        out[4] = Channel(0);
        out[5] = Channel(1);
    }
    return true;
}

void InBuffer2_c::OpenMonoWriteInTempA(float** out)
{
    // A mono signal joins wider content through A, which EndWrite adds into every channel.
    if (tempAUsed) {
        FillSilence(buffers[kTempA], clearedLength);
    }
    tempAUsed = true;
    monoWriteInTempA = true;
    *out = buffers[kTempA];
}

void InBuffer2_c::OpenWideStereoWrite(float** left, float** right)
{
    if (content == kContentMono) {
        // Widen: the mono part is heard on both sides from now on.
        CopyInto(Channel(1), Channel(0), Span());
        // Set at once rather than in EndWriteStereo, which names the content only when there was
        // none and would leave it mono.
        content = kContentStereo;
        *left = Channel(0);
        *right = Channel(1);
        return;
    }
    // Six channels: stereo goes through both temporaries, which EndWriteStereo spreads.
    if (tempAUsed || tempBUsed) {
        FillSilence(buffers[kTempA], clearedLength);
    }
    if (tempBUsed) {
        FillSilence(buffers[kTempB], clearedLength);
    }
    // The flags make BeginBlock restore both temporaries for the next chunk and a second stereo
    // write in this chunk clear them first.
    tempAUsed = true;
    tempBUsed = true;
    *left = buffers[kTempA];
    *right = buffers[kTempB];
}

// Averages channels 1 and 2 into temporary A, also for six-channel content, where the other four
// are left out. The result is a snapshot: the next use of A overwrites it, so it must be consumed
// before another mono write over wide content.
void InBuffer2_c::ReadMixedDown(float** out)
{
    const int32_t n = Span();
    const float* left = Channel(0);
    const float* right = Channel(1);
    float* mix = buffers[kTempA];
    for (int32_t i = 0; i < n; ++i) {
        mix[i] = (left[i] + right[i]) * 0.5f;
    }
    tempAUsed = true;
    *out = mix;
}

// Runs at the end of a mono write over wider content. The temporary is read from its first frame
// while Channel adds the offset, which places the samples at the right position in the chunk.
void InBuffer2_c::AddTempAIntoContent()
{
    const int32_t n = Span();
    const float* mono = buffers[kTempA];
    if (content == kContentStereo) {
        AddInto(Channel(0), mono, n);
        AddInto(Channel(1), mono, n);
    } else if (content == kContentSix) {
        for (int32_t c = 0; c < kMaxChannels; ++c) {
            AddInto(Channel(c), mono, n);
        }
    }
}

void InBuffer2_c::AddTempsIntoSix()
{
    // Stereo into six: left lands in channels 1 and 5, right in 2 and 6.
    const int32_t n = Span();
    // Channels 3 and 4 take no part of a stereo write, matching how BeginWriteSix widens stereo.
    AddInto(Channel(0), buffers[kTempA], n);
    AddInto(Channel(4), buffers[kTempA], n);
    AddInto(Channel(1), buffers[kTempB], n);
    AddInto(Channel(5), buffers[kTempB], n);
}

void InBuffer2_c::EndWriteSix()
{
    begunFor = -1;
    content = kContentSix;
    writeState = kBusWritten;
}

void InBuffer2_c::MultiplyAdd(float* destination, const float* source, int32_t n, const float* gains)
{
    begunFor = -1;
    ApplyTickGains<true>(destination, source, n, gains);
}

void InBuffer2_c::MultiplyCopy(float* destination, const float* source, int32_t n, const float* gains)
{
    begunFor = -1;
    ApplyTickGains<false>(destination, source, n, gains);
}

void InBuffer2_c::AllocateBuffers()
{
    begunFor = -1;
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        // On an external bus this leaves just the temporaries within slotCount: A for stereo, A
        // and B for six channels.
        if (OwnsSlot(slot)) {
            AllocateBuffer(slot);
        }
    }
}

void InBuffer2_c::AllocateBuffer(int32_t slot)
{
    begunFor = -1;
    if (slot < 0 || slot >= kSlotCount || capacity <= 0) {
        return;
    }
    delete[] buffers[slot];
    // A failed allocation leaves a null pointer instead of throwing, and Validate then marks the
    // bus invalid. For a capacity of 256 the buffer has 261 floats; the last five stay zero
    // because clears stop at the capacity.
    buffers[slot] = new (std::nothrow) float[static_cast<size_t>(capacity) + kBufferPad]();
}

void InBuffer2_c::FreeBuffers()
{
    begunFor = -1;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (OwnsSlot(slot)) {
            delete[] buffers[slot];
            // The null makes a repeated call harmless and lets the Validate below see that the
            // storage is gone.
            buffers[slot] = nullptr;
        }
    }
    Validate();
}

void InBuffer2_c::ClearAll()
{
    begunFor = -1;
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        if (OwnsSlot(slot)) {
            FillSilence(buffers[slot], capacity);
        }
    }
}

void InBuffer2_c::ClearTemps()
{
    begunFor = -1;
    if (tempAUsed || tempBUsed) {
        // BeginBlock calls this before it updates clearedLength, so the length is still that of
        // the chunk that dirtied the temporaries. After 256 frames all 256 are restored even if
        // the new chunk has 64.
        FillSilence(buffers[kTempA], clearedLength);
    }
    if (tempBUsed) {
        FillSilence(buffers[kTempB], clearedLength);
    }
}

void InBuffer2_c::ClearContent()
{
    begunFor = -1;
    if (tempAUsed || tempBUsed) {
        ClearTemps();
    }
    // The host clears its own channels; restoring them here could run past a short host block.
    if (external) {
        return;
    }
    // The length of the previous chunk, as in ClearTemps. Content counts from the start of each
    // buffer, not from the offset, so pieces written at different offsets are all covered: 128
    // frames of mono restore 128 floats of a single buffer.
    const int32_t n = clearedLength;
    const int32_t written = content == kContentMono     ? 1
                            : content == kContentStereo ? 2
                            : content == kContentSix    ? kMaxChannels
                                                        : 0;
    for (int32_t c = 0; c < written && silence != nullptr; ++c) {
        if (float* channel = buffers[kChannelSlot[c]]) {
            RepeatSilence(channel, silence, n);
        }
    }
}

void InBuffer2_c::Validate()
{
    begunFor = -1;
    bool ok = capacity > 0 && channels > 0 && silence != nullptr;
    for (int32_t slot = 0; ok && slot < slotCount; ++slot) {
        // Only owned slots are checked. Missing host channels do not make an external bus invalid;
        // they show up in attached instead.
        if (OwnsSlot(slot) && buffers[slot] == nullptr) {
            ok = false;
        }
    }
    valid = ok;
}

void InBuffer2_c::FillSilence(float* buffer, int32_t n) const
{
    if (buffer == nullptr || silence == nullptr) {
        return;
    }
    RepeatSilence(buffer, silence, n);
}

// Decides what may be allocated, filled and deleted. The answer depends on the current external
// and slotCount, which must still be those the buffers were allocated under.
bool InBuffer2_c::OwnsSlot(int32_t slot) const
{
    if (slot < 0 || slot >= slotCount) {
        return false;
    }
    return !external || slot == kTempA || slot == kTempB;
}

bool InBuffer2_c::FramesFit(int32_t n) const
{
    if (n <= 0 || n > capacity) {
        return false;
    }
    // On an owned bus with capacity 256 and offset 192, 64 frames fit and 65 do not. For external
    // channels the offset is left to the caller.
    return external || n <= capacity - offset;
}

void InBuffer2_c::ResetChunkState()
{
    begunFor = -1;
    writeState = kBusIdle;
    content = kContentNone;
    tempAUsed = false;
    tempBUsed = false;
    monoWriteInTempA = false;
    blockLength = 0;
    // A zero length leaves the next begin nothing to restore, so the buffers themselves must be
    // refilled with ClearAll after this, as Configure and Resize do.
    clearedLength = 0;
    offset = 0;
}
