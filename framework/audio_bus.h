// InBuffer2_c: audio buses: the float channels that carry signal from one module to the next during a render
// chunk, and the process-wide blocks they clear to.
#pragma once

#include <cstdint>

// Frames of a render chunk, of the silence blocks and the capacity of every engine bus.
inline constexpr int32_t kEngineBlockSize = 256;

// Silence for audio buses: alternating -1e-7 and +1e-7 (element 0 is -1e-7). The tiny signal keeps
// everything that accumulates it away from denormal numbers.
extern const float kGuardBlock[kEngineBlockSize];
// Silence for multiplicative modulation buses: 1.0 everywhere.
extern const float kUnityBlock[kEngineBlockSize];

enum BusWriteState_e : int32_t {
    kBusIdle = 0,
    kBusMonoOpen = 1,
    kBusStereoOpen = 2,
    kBusSixOpen = 3,
    kBusWritten = 4,
};

// Layout of what was written into a bus in the current chunk.
enum BusContent_e : int32_t {
    kContentNone = 0,
    kContentMono = 1,
    kContentStereo = 2,
    kContentSix = 3,
};

// A bus of 1 to 6 channels. Content widens lazily: mono stays one channel until somebody writes
// stereo into it, and each chunk restores only what the previous chunk wrote. Every write goes
// through a begin/end pair, so a mono writer can add into a stereo bus without knowing its layout.
// Per chunk: BeginBlock(n), write pairs (closed before the next opens), reads, and on an external
// bus AdvanceOffset(n). Pointers handed out for channels include the offset; the temporaries are
// scratch for one chunk and are always handed out from their first frame. Final: nothing derives
// from it, so the engine's many calls per chunk are direct and the bus's own calls inline.
class InBuffer2_c final {
public:
    InBuffer2_c();
    virtual ~InBuffer2_c();
    InBuffer2_c(const InBuffer2_c&) = delete;
    InBuffer2_c& operator=(const InBuffer2_c&) = delete;

    // Channels come from outside (AttachChannels); only the temporaries are owned.
    virtual void SetupExternal(const char* name, int32_t capacity, int32_t channels, const float* silence);
    virtual void Setup(const char* name, int32_t capacity, int32_t channels, const float* silence, bool voiceBus,
                       bool layerBus);
    virtual void Resize(int32_t capacity);
    // One pointer per channel; external buses only. Call again whenever the host's pointers change.
    virtual void AttachChannels(float* const* channels);
    virtual int32_t GetChannelCount() const;
    virtual void CopyLeftToRight(int32_t n);
    void BeginBlock(int32_t n)
    {
        if (!valid || n < 0 || n > capacity) {
            return;
        }
        blockLength = n;
        if (external) {
            ClearTemps();
        } else if (writeState != kBusIdle) {
            ClearContent();
        }
        clearedLength = n;
        content = kContentNone;
        tempAUsed = false;
        tempBUsed = false;
        monoWriteInTempA = false;
        writeState = kBusIdle;
        offset = 0;
        // An external bus clears its temporaries at every begin, so it is always begun again.
        begunFor = external ? -1 : n;
    }
    // BeginBlock(n) unless it would change nothing: an owned bus begun for n frames that nobody
    // has touched since (every other call that may change it forgets the mark). Voices restart some
    // ten buses each per chunk and most of them stay unused.
    void BeginBlockIfTouched(int32_t n)
    {
        if (begunFor != n)
            BeginBlock(n);
    }
    virtual void WriteMonoIfAudible(const float* samples, int32_t n);
    virtual void WriteStereoIfAudible(const float* left, const float* right, int32_t n);
    // gains: one value per 8 frames, or null for unity.
    virtual void MixFrom(InBuffer2_c* source, int32_t n, bool forceStereo, const float* gains);
    virtual void CopyFrom(InBuffer2_c* source, int32_t n, bool forceStereo, const float* gains);
    virtual void AddStereoScaled(InBuffer2_c* source, int32_t n, float gain);
    // True exactly when the bus is neither a voice bus nor a layer bus.
    virtual bool AdvanceOffset(int32_t n);
    virtual void ResetOffset();
    virtual void AddToStereo(float* left, float* right, int32_t n) const;
    virtual void MixDownToMono(bool average);
    virtual bool IsSilent() const;
    // direct: an external bus hands out channel 1 itself even over wider content.
    // The begin, read and end calls run some hundred times per chunk: their common paths are
    // inline, what widens or mixes is not.
    bool BeginWrite(float** out, bool direct)
    {
        begunFor = -1;
        if (out == nullptr || !valid || (direct && !external) || channels < 1 || !ChannelsReady()) {
            return false;
        }
        if ((content == kContentStereo || content == kContentSix) && !direct) {
            OpenMonoWriteInTempA(out);
        } else {
            monoWriteInTempA = false;
            *out = Channel(0);
        }
        writeState = kBusMonoOpen;
        return true;
    }
    // Whether BeginWriteStereo would begin a write.
    bool CanWriteStereo() const { return valid && channels >= 2 && ChannelsReady(); }
    bool BeginWriteStereo(float** left, float** right)
    {
        begunFor = -1;
        if (left == nullptr || right == nullptr || !CanWriteStereo()) {
            return false;
        }
        if (content == kContentMono || content == kContentSix) {
            OpenWideStereoWrite(left, right);
        } else {
            *left = Channel(0);
            *right = Channel(1);
        }
        writeState = kBusStereoOpen;
        return true;
    }
    virtual bool BeginWriteSix(float** out);
    bool GetReadMono(float** out, bool mixDown)
    {
        begunFor = -1;
        if (out == nullptr || !valid || channels < 1 || !ChannelsReady()) {
            return false;
        }
        if (content == kContentNone || content == kContentMono) {
            *out = Channel(0);
            return true;
        }
        if (!mixDown) {
            return false;
        }
        ReadMixedDown(out);
        return true;
    }
    bool GetReadStereo(float** left, float** right)
    {
        begunFor = -1;
        if (left == nullptr || right == nullptr || !valid || channels < 2 || content == kContentSix ||
            !ChannelsReady()) {
            return false;
        }
        *left = Channel(0);
        *right = content == kContentMono ? Channel(0) : Channel(1);
        return true;
    }
    virtual bool GetReadSix(float** out);
    void EndWrite()
    {
        begunFor = -1;
        if (monoWriteInTempA && valid && ChannelsReady()) {
            AddTempAIntoContent();
        }
        monoWriteInTempA = false;
        writeState = kBusWritten;
        if (content == kContentNone) {
            content = kContentMono;
        }
    }
    void EndWriteStereo()
    {
        begunFor = -1;
        if (content == kContentSix && valid && ChannelsReady()) {
            AddTempsIntoSix();
        }
        writeState = kBusWritten;
        if (content == kContentNone) {
            content = kContentStereo;
        }
    }
    virtual void EndWriteSix();
    // destination[i] += gains[i / 8] * source[i]
    virtual void MultiplyAdd(float* destination, const float* source, int32_t n, const float* gains);
    // destination[i] = gains[i / 8] * source[i]
    virtual void MultiplyCopy(float* destination, const float* source, int32_t n, const float* gains);
    virtual void AllocateBuffers();
    virtual void FreeBuffers();
    virtual void ClearAll();
    virtual void ClearTemps();
    virtual void ClearContent();
    virtual void Validate();

    const char* GetName() const { return name; }
    bool IsValid() const { return valid; }
    bool IsExternal() const { return external; }
    bool IsVoiceBus() const { return voiceBus; }
    bool IsLayerBus() const { return layerBus; }
    int32_t GetCapacity() const { return capacity; }
    int32_t GetBlockLength() const { return blockLength; }
    int32_t GetOffset() const { return offset; }
    BusWriteState_e GetWriteState() const { return writeState; }
    BusContent_e GetContent() const { return content; }
    bool HasContent() const { return content != kContentNone; }
    bool HasMonoContent() const { return content == kContentMono; }
    bool HasStereoContent() const { return content == kContentStereo; }
    bool HasSixContent() const { return content == kContentSix; }
    const float* GetSilenceBlock() const { return silence; }

    static constexpr int32_t kMaxChannels = 6;
    static constexpr int32_t kSlotCount = 8;
    // Extra floats behind every owned buffer.
    static constexpr int32_t kBufferPad = 5;

private:
    // The common part of both setups.
    void Configure(const char* name, int32_t capacity, int32_t channels, const float* silence, bool external,
                   bool voiceBus, bool layerBus);
    void AllocateBuffer(int32_t slot);
    // Copies the silence block over n floats, 256 at a time.
    void FillSilence(float* buffer, int32_t n) const;
    bool OwnsSlot(int32_t slot) const;
    // index 0..5, offset included
    float* Channel(int32_t index) const { return buffers[kChannelSlot[index]] + offset; }
    // Frames of the current chunk that the channels can take at the offset.
    int32_t Span() const
    {
        const int32_t room = capacity - offset;
        return external ? blockLength : (blockLength < room ? blockLength : room);
    }
    // False unless 0 < n <= capacity and, on owned channels, n fits behind the offset.
    bool FramesFit(int32_t n) const;
    // The channels exist and the chunk fits behind the offset.
    bool ChannelsReady() const { return external ? attached : blockLength <= capacity - offset; }
    // The uncommon halves of the inline calls above.
    void OpenMonoWriteInTempA(float** out);
    void OpenWideStereoWrite(float** left, float** right);
    void ReadMixedDown(float** out);
    void AddTempAIntoContent();
    void AddTempsIntoSix();

    // Buffer slots: channels 1 and 2 sit around temporary A, temporary B follows, then channels 3..6.
    static constexpr int32_t kTempA = 1;
    static constexpr int32_t kTempB = 3;
    static constexpr int32_t kChannelSlot[kMaxChannels] = {0, 2, 4, 5, 6, 7};
    void ResetChunkState();
    void Transfer(InBuffer2_c* source, int32_t n, bool forceStereo, const float* gains, bool copy);
    void Apply(float* destination, const float* source, int32_t n, const float* gains, bool copy);

    const char* name = "unnamed";
    bool voiceBus = false;
    bool layerBus = false;
    const float* silence = nullptr;
    int32_t channels = 0;
    int32_t slotCount = 0;
    int32_t capacity = 0;
    BusWriteState_e writeState = kBusIdle;
    bool valid = false;
    bool external = false;
    bool attached = false;  // external: every channel pointer is set
    BusContent_e content = kContentNone;
    bool tempAUsed = false;
    bool tempBUsed = false;
    bool monoWriteInTempA = false;  // the open mono write went to temporary A
    int32_t blockLength = 0;
    int32_t clearedLength = 0;
    int32_t offset = 0;
    float* buffers[kSlotCount] = {};
    int32_t begunFor = -1;  // the n of the last BeginBlock, while nothing else was called since
};
