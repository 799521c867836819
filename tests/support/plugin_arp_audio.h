// The arpeggiator heard in rendered audio: rigs that play timed MIDI into the product block by block
// under a host transport (the product created in-process through its own entry, or the library
// loaded by our host tool), and the measures that find the arpeggio's notes in the sound: where
// each starts and ends, and its pitch by FFT. The checks shared by the in-process and the library
// tests live here too, so both hear the same things.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/host_parameter_table.h"
#include "platform/vst/aeffect.h"
#include "tests/support/fake_host.h"
#include "tools/qxhost/plugin_host.h"

namespace qx::test {

// Host-parameter entries of the edited layer's arpeggiator and of the sound used here.
constexpr int32_t kArpMode = kArpeggiatorModeEntry;
constexpr int32_t kArpResolution = kArpeggiatorResolutionEntry;
constexpr int32_t kArpLength = kArpeggiatorLengthEntry;
constexpr int32_t kArpNoteLength = kArpeggiatorNoteLengthEntry;
constexpr int32_t kArpOctaves = kArpeggiatorOctavesEntry;
constexpr int32_t kArpSwing = kArpeggiatorSwingEntry;
constexpr int32_t kAmpAttack = 209;      // "ADSFR Amp Attack"
constexpr int32_t kAmpDecay = 217;       // "ADSFR Amp Decay"
constexpr int32_t kAmpSustain = 225;     // "ADSFR Amp Sustain"
constexpr int32_t kAmpRelease = 241;     // "ADSFR Amp Release"
constexpr int32_t kFirstEffectOn = 493;  // "Effect k On/Off", four
constexpr int32_t kLayerOneMute = 711;
constexpr int32_t kHostEntries = 716;  // entries the host writes; the editor's lie beyond

constexpr int32_t kArpBlock = 256;
// A sample counts as sounding above this level; the gaps between steps fall far below it.
constexpr double kLevel = 1e-3;
// The amplitude envelope's 1 ms attack and release and the filter's settling move the measured
// start and end of a note by up to this many samples past the step's own sample.
constexpr int64_t kOnsetSlack = 8;

constexpr int C5 = 72, E5 = 76, G5 = 79;

// Samples of one step as the arpeggiator counts them: beats × 60 / tempo × rate in single
// precision, rounded to whole samples per step.
int64_t StepSamples(float beats, double bpm, double rate);
// Samples of the gate: its share of the (unrounded) step, at least one.
int64_t GateSamples(float fraction, float beats, double bpm, double rate);
// How long a released note stays above kLevel: the 1 ms release with room to spare.
int64_t ReleaseSamples(double rate);

// One stretch of sound between gaps of silence.
struct Note {
    int64_t start = 0;  // first sample at or above kLevel
    int64_t end = 0;    // one past the last such sample
    int key = -1;       // nearest key of its FFT pitch
};

// The notes of a render: runs above kLevel, split where the signal stays below it for `gap`
// samples; each gets its pitch from its middle (start + 3 ms up to end - 3 ms).
std::vector<Note> FindNotes(const std::vector<float>& x, double rate, int64_t gap);
// The keys from A#4 to B5 whose fundamentals stand out in the note's spectrum (within 12 dB of
// the strongest); the harmonics of keys in that range all lie above it.
std::vector<int> SoundingKeys(const std::vector<float>& x, const Note& note, double rate);
// The keys of the first `count` notes.
std::vector<int> Keys(const std::vector<Note>& notes, size_t count);

// Plays timed MIDI and actions into a plug-in block by block under a transport the host reports:
// the tempo, 4/4 and a position that runs with the rendered samples from 0; `playing` is its
// transport. What differs between an in-process product and a loaded library is how the host
// answers and calls it.
class ArpPlayer {
public:
    ArpPlayer(double rateIn, double bpmIn) : rate(rateIn), bpm(bpmIn) {}
    virtual ~ArpPlayer() = default;
    ArpPlayer(const ArpPlayer&) = delete;
    ArpPlayer& operator=(const ArpPlayer&) = delete;

    // A host write of an entry.
    virtual void Write(int32_t entry, float value);
    std::string Display(int32_t entry);
    // Sets an entry to the value whose display text reads `text` (spaces around it aside).
    bool Set(int32_t entry, const std::string& text);

    // MIDI at an absolute sample of the render; an action between blocks at an absolute sample.
    void Midi(int64_t at, uint8_t status, uint8_t data1, uint8_t data2);
    void Chord(int64_t at, const std::vector<int>& keys);
    void At(int64_t at, std::function<void()> action);

    // Renders on from where the last render ended; the first output. Blocks end where an action is
    // due, so it lands on its sample.
    std::vector<float> Render(int64_t frames);

    AEffect* effect = nullptr;
    double rate;
    double bpm;
    bool ok = false;
    bool playing = false;
    int64_t position = 0;

protected:
    // Forgets the scheduled MIDI and actions and counts from sample 0 again at another tempo.
    void Rewind(double newBpm);
    // What the host reports for the block starting at `position`.
    virtual void Transport() = 0;
    virtual void SendEvents(VstEvents* list) = 0;
    virtual void Process(float** inputs, float** outputs, int32_t frames) = 0;

private:
    struct Timed {
        int64_t at;
        uint8_t bytes[3];
    };
    void SendMidi(int64_t from, int64_t n);

    std::vector<Timed> midi;
    std::multimap<int64_t, std::function<void()>> actions;
    std::vector<std::vector<float>> inputs, outputs;
};

// The product created through its own entry under the test host at a rate and tempo, with a plain
// sound: the default program's wavetable voice, its amplitude envelope at 1 ms attack and release
// with full sustain, and every layer effect off. The host's own writes reach only the first 716
// entries; the arpeggiator's entries lie beyond them and are written as the editor writes them.
class ArpRig : public ArpPlayer {
public:
    ArpRig(double rateIn, double bpmIn);

    void Write(int32_t entry, float value) override;
    bool Arp(const std::string& mode, int octaves = 1, int noteLength = 50, int swing = 0);
    // Starts again from silence at sample 0 with another tempo, as after a host's suspend and
    // resume: every voice and the arpeggio end, the settings stay.
    void Restart(double newBpm);
    // The state as a host saves it: the bank, or the edited layer's program.
    std::vector<uint8_t> Chunk(bool program);

    FakeHost host;
    Synth* synth = nullptr;

protected:
    void Transport() override;
    void SendEvents(VstEvents* list) override;
    void Process(float** in, float** out, int32_t frames) override;
};

// The library Zarkel2 loaded, opened and resumed by our host tool's core at a rate; its state comes
// from chunks, its tempo and transport from the host's time info.
class LibraryArpRig : public ArpPlayer {
public:
    LibraryArpRig(double rateIn, double bpmIn);

    // effSetChunk with a bank, or with a program for the edited layer; whether it was taken.
    bool Load(const std::vector<uint8_t>& chunk, bool program);
    // Suspend and resume: every voice and the arpeggio end; counting starts at sample 0 again.
    void Restart(double newBpm);

    qx::host::PluginHost host;

protected:
    void Transport() override;
    void SendEvents(VstEvents* list) override;
    void Process(float** in, float** out, int32_t frames) override;
};

// --- Checks both rigs share ---------------------------------------------------------------------

struct ModeOrderCase {
    const char* mode;
    int octaves;
    std::vector<int> pressed;   // in this order, all at one sample
    std::vector<int> expected;  // a key per step; for "Chord" the keys of every step
};
// Every play mode with the order it plays a held chord in.
const std::vector<ModeOrderCase>& ModeOrderCases();
// Plays the case's chord at sample 0 on a rig already set to its mode (1/16 at 120 bpm) and
// expects its keys step by step.
void ExpectModeOrder(ArpPlayer& rig, const ModeOrderCase& c);

// Expects `count` notes starting at t0 + i × step (to kOnsetSlack), each sounding through its gate
// and ending within the release after it, their keys taking turns through `cycle`.
void ExpectSteps(const std::vector<Note>& notes, int64_t t0, int64_t step, int64_t gate, double rate,
                 const std::vector<int>& cycle, size_t count);

// With "Up" at 1/16 and 120 bpm set: a held C–E–G, `off` run inside the third step's gate, the keys
// let go three steps later. Expects sound when switched and silence from `silentFrom` samples
// after the switch on.
void ExpectSilenceAfterSwitchingOff(ArpPlayer& rig, int64_t silentFrom, const std::function<void()>& off);

} // namespace qx::test
