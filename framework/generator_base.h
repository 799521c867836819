// Generator_c: base of the oscillators: unison sub-voices with fixed detune factors, three render modes chosen
// by what the input bus carries (nothing, a frequency modulator, an amplitude modulator), the
// voice's oscillator-sync bit buffers, and the pitch of a note from the module's key-tracking,
// octave, semitone and fine parameters. Its output bus is chosen by the patch bay at every note-on.
#pragma once

#include <cstdint>

#include "framework/module_base.h"

enum GeneratorRenderMode_e : int32_t {
    kRenderPlain = 0,
    kRenderFrequencyModulated = 1,  // the input bus multiplies the phase increment
    kRenderAmplitudeModulated = 2,  // the input bus multiplies the output
};

class Generator_c : public Part_c {
public:
    static constexpr int32_t kMaxSubVoices = 5;
    // The note played when key tracking is off.
    static constexpr int32_t kFixedNote = 24;
    // Spreads up to this render one sub-voice.
    static constexpr float kUnisonThreshold = 0.001f;

    // outputEnabled is ANDed into every render result.
    explicit Generator_c(bool outputEnabled = true);

    // Attach with the engine and no tuning table, then keeps the voice's sync-bit table: one bit
    // buffer per sub-voice, one bit per frame.
    virtual void AttachToVoice(EngineServices* engine, uint8_t* const* syncBitTable);
    virtual void SetRenderMode(int32_t mode);
    // Set by the voice with the paired filter's audio modulation input; the oscillators ignore it.
    virtual void SetAudioModulationSource(int32_t mode);
    // Unison when the spread is above 0.001, otherwise sub-voice 0 at factor 1. True when the
    // generator has nothing more to play (and its output is enabled).
    virtual bool Render(int32_t frames);
    // Sub-voices 0, 1, 2 and, with five, 3 and 4, each at its detune factor; the factor is 1 after.
    // True when every sub-voice reported that it has finished.
    virtual bool RenderUnison(int32_t frames, float spread);
    // 1, 1 + 0.0011 s, 1 - 0.00117 s, 1 - 0.00056 s, 1 + 0.0006 s for sub-voices 0..4; 1 otherwise.
    virtual float GetDetuneFactor(int32_t subVoice, float spread);
    // Clears a sync source's bit buffer of the sub-voice, then runs the kernel of the render mode;
    // an unknown mode renders nothing and answers false.
    virtual bool RenderSubVoice(int32_t frames, int32_t subVoice);
    // The kernels; false in the base.
    virtual bool RenderPlain(int32_t frames, int32_t subVoice);
    virtual bool RenderAmplitudeModulated(int32_t frames, int32_t subVoice);
    virtual bool RenderFrequencyModulated(int32_t frames, int32_t subVoice);

    // The base note-on, then Update (kUpdateNoteOn, set, -1).
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;

    // The note to play. The parameter arguments index the current parameter row; a negative index
    // means none. 60 without a tuning table; otherwise the note (the fixed note 24 when the key
    // track parameter is given and off) + octave raw × notes per octave + semitone raw.
    float GetPitchNote(float noteNumber, int32_t keyTrack, int32_t octave, int32_t semitone) const;
    // GetPitchNote + fine display value × 0.01, as a frequency (440 without a tuning table).
    float GetPitchFrequency(float noteNumber, int32_t keyTrack, int32_t octave, int32_t semitone,
                            int32_t fine) const;

    int32_t GetRenderMode() const { return renderMode; }
    int32_t GetAudioModulationSource() const { return audioModulationSource; }
    float GetCurrentDetuneFactor() const { return detuneFactor; }
    int32_t GetSubVoiceCount() const { return subVoiceCount; }
    void SetSubVoiceCount(int32_t count) { subVoiceCount = count == 3 ? 3 : kMaxSubVoices; }
    float GetUnisonSpread() const { return unisonSpread; }
    void SetUnisonSpread(float spread) { unisonSpread = spread; }
    bool IsSyncSource() const { return syncSource; }
    bool IsSyncSlave() const { return syncSlave; }
    void SetSyncSource(bool on) { syncSource = on; }
    void SetSyncSlave(bool on) { syncSlave = on; }
    uint8_t* const* GetSyncBitTable() const { return syncBits; }
    bool IsOutputEnabled() const { return outputEnabled; }

protected:
    bool outputEnabled;
    int32_t subVoiceCount = kMaxSubVoices;
    float detuneFactor = 1.0f;  // of the sub-voice being rendered; kernels scale their increment
    int32_t renderMode = kRenderPlain;
    int32_t audioModulationSource = 0;
    float unisonSpread = 0.0f;
    int32_t fixedNote = kFixedNote;
    bool syncSource = false;  // writes its cycle restarts into the sync bits
    bool syncSlave = false;   // restarts at the bits of its source
    uint8_t* const* syncBits = nullptr;
};
