// The arpeggiator heard in the product's audio: the instrument created through its own entry, its
// arpeggiator set through the host-parameter entries, a held chord played and rendered, and the
// steps found in the sound: where each note starts and ends (to a few samples) at several tempos
// and rates, its pitch by FFT for every play mode, gate, swing and ties, the bar-synced start while
// the transport plays, the seeded "Random" order, and silence once the arpeggiator or its layer is
// switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/random.h"
#include "platform/vst/audioeffect.h"
#include "plugin/arpeggiator.h"
#include "plugin/sequenced_layer.h"
#include "plugin/synth.h"
#include "tests/support/audio_measure.h"
#include "tests/support/fake_host.h"

using qx::test::FakeHost;

namespace {

// Host-parameter entries of the edited layer's arpeggiator and of the sound used here.
constexpr int32_t kArpMode = 755;
constexpr int32_t kArpResolution = 756;
constexpr int32_t kArpLength = 757;
constexpr int32_t kArpNoteLength = 758;
constexpr int32_t kArpOctaves = 759;
constexpr int32_t kArpSwing = 760;
constexpr int32_t kAmpAttack = 209;   // "ADSFR Amp Attack"
constexpr int32_t kAmpDecay = 217;    // "ADSFR Amp Decay"
constexpr int32_t kAmpSustain = 225;  // "ADSFR Amp Sustain"
constexpr int32_t kAmpRelease = 241;  // "ADSFR Amp Release"
constexpr int32_t kFirstEffectOn = 493;  // "Effect k On/Off", four
constexpr int32_t kLayerOneMute = 711;
constexpr int32_t kHostEntries = 716;  // entries the host writes; the editor's lie beyond

constexpr int32_t kBlock = 256;
// A sample counts as sounding above this level; the gaps between steps fall far below it.
constexpr double kLevel = 1e-3;
// The amplitude envelope's 1 ms attack and release and the filter's settling move the measured
// start and end of a note by up to this many samples past the step's own sample.
constexpr int64_t kOnsetSlack = 8;

// Samples of one step as the arpeggiator counts them: beats × 60 / tempo × rate in single
// precision, rounded to whole samples per step.
int64_t StepSamples(float beats, double bpm, double rate)
{
    const float l = beats * 60.0f * static_cast<float>(1.0 / bpm) * static_cast<float>(rate);
    return static_cast<int64_t>(l + 0.5f);
}

// Samples of the gate: its share of the (unrounded) step, at least one.
int64_t GateSamples(float fraction, float beats, double bpm, double rate)
{
    const float l = beats * 60.0f * static_cast<float>(1.0 / bpm) * static_cast<float>(rate);
    return std::max<int64_t>(1, static_cast<int64_t>(fraction * l + 0.5f));
}

// How long a released note stays above kLevel: the 1 ms release with room to spare.
int64_t ReleaseSamples(double rate) { return static_cast<int64_t>(0.0015 * rate); }

int NearestKey(double hz) { return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0))); }

// One stretch of sound between gaps of silence.
struct Note {
    int64_t start = 0;  // first sample at or above kLevel
    int64_t end = 0;    // one past the last such sample
    int key = -1;       // nearest key of its FFT pitch
};

// The notes of a render: runs above kLevel, split where the signal stays below it for `gap`
// samples; each gets its pitch from its middle (start + 3 ms up to end - 3 ms).
std::vector<Note> FindNotes(const std::vector<float>& x, double rate, int64_t gap)
{
    std::vector<Note> notes;
    const auto n = static_cast<int64_t>(x.size());
    int64_t quiet = gap;
    for (int64_t i = 0; i < n; ++i) {
        if (std::fabs(x[static_cast<size_t>(i)]) >= kLevel) {
            if (quiet >= gap)
                notes.push_back({i, i + 1, -1});
            notes.back().end = i + 1;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    const auto margin = static_cast<int64_t>(0.003 * rate);
    for (Note& note : notes) {
        const int64_t from = note.start + margin, to = note.end - margin;
        if (to - from > 256)
            note.key = NearestKey(qxtest::PeakFrequency(x.data() + from, static_cast<size_t>(to - from), rate));
    }
    return notes;
}

// The keys from A#4 to B5 whose fundamentals stand out in the note's spectrum (within 12 dB of
// the strongest); the harmonics of keys in that range all lie above it.
std::vector<int> SoundingKeys(const std::vector<float>& x, const Note& note, double rate)
{
    const auto margin = static_cast<int64_t>(0.003 * rate);
    const auto n = static_cast<size_t>(note.end - note.start - 2 * margin);
    const std::vector<double> spectrum = qxtest::MagnitudeSpectrum(x.data() + note.start + margin, n, true, 16384);
    const double binHz = rate / static_cast<double>(2 * (spectrum.size() - 1));
    std::map<int, double> level;
    double strongest = 0.0;
    for (int key = 70; key <= 83; ++key) {
        const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        const auto bin = static_cast<size_t>(std::lround(hz / binHz));
        level[key] = std::max({spectrum[bin - 1], spectrum[bin], spectrum[bin + 1]});
        strongest = std::max(strongest, level[key]);
    }
    std::vector<int> keys;
    for (const auto& [key, magnitude] : level)
        if (magnitude > 0.25 * strongest)
            keys.push_back(key);
    return keys;
}

std::vector<int> Keys(const std::vector<Note>& notes, size_t count)
{
    std::vector<int> keys;
    for (size_t i = 0; i < notes.size() && i < count; ++i)
        keys.push_back(notes[i].key);
    return keys;
}

// The product created through its own entry under the test host at a rate and tempo, with a plain
// sound: the default program's wavetable voice, its amplitude envelope at 1 ms attack and release
// with full sustain, and every layer effect off. The host's own writes reach only the first 716
// entries; the arpeggiator's entries lie beyond them and are written as the editor writes them.
class ArpRig {
public:
    ArpRig(double rateIn, double bpmIn) : rate(rateIn), bpm(bpmIn)
    {
        host.giveTimeInfo = true;
        effect = host.Load();
        synth = dynamic_cast<Synth*>(AudioEffect::FromAEffect(effect));
        ok = synth != nullptr;
        if (!ok) {
            ADD_FAILURE() << "the product was not created";
            return;
        }
        host.Start(static_cast<float>(rate), kBlock);
        ok = Set(kAmpAttack, "0.001") && Set(kAmpDecay, "0.001") && Set(kAmpSustain, "1.000") &&
             Set(kAmpRelease, "0.001");
        for (int32_t k = 0; k < 4; ++k)
            Write(kFirstEffectOn + k, 0.0f);
        for (auto& c : channels)
            c.assign(kBlock, 0.0f);
        for (size_t i = 0; i < 8; ++i)
            outputs[i] = channels[i].data();
    }

    void Write(int32_t entry, float value)
    {
        if (entry < kHostEntries)
            effect->setParameter(effect, entry, value);
        else
            synth->setParameterAutomated(entry, value);
    }
    std::string Display(int32_t entry)
    {
        char text[256] = {};
        effect->dispatcher(effect, effGetParamDisplay, entry, 0, text, 0.0f);
        std::string shown = text;
        shown.erase(0, shown.find_first_not_of(' '));
        shown.erase(shown.find_last_not_of(' ') + 1);
        return shown;
    }
    // Sets an entry to the value whose display text reads `text` (spaces around it aside).
    bool Set(int32_t entry, const std::string& text)
    {
        // 200 steps reach every entry of the lists and every whole percent used here.
        for (int step = 0; step <= 200; ++step) {
            Write(entry, static_cast<float>(step) / 200.0f);
            if (Display(entry) == text)
                return true;
        }
        ADD_FAILURE() << "entry " << entry << " shows no \"" << text << "\"";
        return false;
    }
    bool Arp(const std::string& mode, int octaves = 1, int noteLength = 50, int swing = 0)
    {
        return Set(kArpMode, mode) && Set(kArpOctaves, std::to_string(octaves)) &&
               Set(kArpNoteLength, std::to_string(noteLength)) && Set(kArpSwing, std::to_string(swing));
    }

    // MIDI at an absolute sample of the render; an action between blocks at an absolute sample.
    void Midi(int64_t at, uint8_t status, uint8_t data1, uint8_t data2) { midi.push_back({at, {status, data1, data2}}); }
    void Chord(int64_t at, const std::vector<int>& keys)
    {
        for (int k : keys)
            Midi(at, 0x90, static_cast<uint8_t>(k), 100);
    }
    void At(int64_t at, std::function<void()> action) { actions.emplace(at, std::move(action)); }

    // Starts again from silence at sample 0 with another tempo, as after a host's suspend and
    // resume: every voice and the arpeggio end, the settings stay.
    void Restart(double newBpm)
    {
        host.Dispatch(effMainsChanged, 0, 0);
        host.Dispatch(effMainsChanged, 0, 1);
        midi.clear();
        actions.clear();
        position = 0;
        playing = false;
        bpm = newBpm;
    }

    // Renders on from where the last render ended. The host reports the tempo, 4/4 and a position
    // that runs with the rendered samples from 0; `playing` is its transport. Blocks end where an
    // action is due, so it lands on its sample.
    std::vector<float> Render(int64_t frames)
    {
        std::vector<float> out;
        out.reserve(static_cast<size_t>(frames));
        const int64_t end = position + frames;
        while (position < end) {
            for (auto a = actions.begin(); a != actions.end() && a->first <= position;) {
                a->second();
                a = actions.erase(a);
            }
            int64_t n = std::min<int64_t>(kBlock, end - position);
            if (!actions.empty())
                n = std::min(n, std::max<int64_t>(1, actions.begin()->first - position));
            Transport();
            SendMidi(position, n);
            effect->processReplacing(effect, nullptr, outputs, static_cast<VstInt32>(n));
            out.insert(out.end(), channels[0].begin(), channels[0].begin() + n);
            position += n;
        }
        host.ClearCalls();
        return out;
    }

    FakeHost host;
    AEffect* effect = nullptr;
    Synth* synth = nullptr;
    double rate;
    double bpm;
    bool ok = false;
    bool playing = false;
    int64_t position = 0;

private:
    struct Timed {
        int64_t at;
        uint8_t bytes[3];
    };
    void Transport()
    {
        VstTimeInfo& t = host.timeInfo;
        t = VstTimeInfo{};
        t.samplePos = static_cast<double>(position);
        t.sampleRate = rate;
        t.tempo = bpm;
        t.ppqPos = static_cast<double>(position) / rate * bpm / 60.0;
        t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
        t.timeSigNumerator = 4;
        t.timeSigDenominator = 4;
        t.flags = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid |
                  (playing ? kVstTransportPlaying : 0);
    }

    void SendMidi(int64_t from, int64_t n)
    {
        std::vector<VstMidiEvent> events;
        for (const Timed& t : midi) {
            if (t.at < from || t.at >= from + n)
                continue;
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = static_cast<VstInt32>(t.at - from);
            for (int b = 0; b < 3; ++b)
                e.midiData[b] = static_cast<char>(t.bytes[b]);
            events.push_back(e);
        }
        if (events.empty())
            return;
        std::vector<unsigned char> storage(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<VstInt32>(events.size());
        for (size_t i = 0; i < events.size(); ++i)
            list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
        effect->dispatcher(effect, effProcessEvents, 0, 0, list, 0.0f);
    }

    std::vector<Timed> midi;
    std::multimap<int64_t, std::function<void()>> actions;
    std::vector<float> channels[8];
    float* outputs[8] = {};
};

constexpr int C5 = 72, E5 = 76, G5 = 79;

} // namespace

TEST(ArpeggiatorAudio, EachModePlaysTheHeldChordInItsOrder)
{
    struct Case {
        const char* mode;
        int octaves;
        std::vector<int> pressed;  // in this order, all at one sample
        std::vector<int> expected;  // a key per step; for "Chord" the keys of every step
    };
    const Case cases[] = {
        {"Up", 1, {C5, E5, G5}, {72, 76, 79, 72, 76, 79}},
        // The first key pressed starts the arpeggio; the order then climbs from it.
        {"Up", 2, {G5, C5, E5}, {79, 84, 88, 91, 72, 76, 79}},
        {"Down", 1, {C5, E5, G5}, {72, 79, 76, 72, 79, 76}},
        {"Up/Down", 1, {C5, E5, G5}, {72, 76, 79, 76, 72, 76, 79}},
        {"Up/Down+", 1, {C5, E5, G5}, {72, 76, 79, 79, 76, 72, 72}},
        {"Down/Up", 1, {C5, E5, G5}, {72, 76, 79, 76, 72, 76}},
        {"Down/Up+", 1, {C5, E5, G5}, {72, 72, 76, 79, 79, 76, 72}},
        {"AsPlayed", 1, {G5, C5, E5}, {79, 72, 76, 79, 72, 76}},
        {"Chord", 1, {G5, C5, E5}, {72, 76, 79}},
    };
    ArpRig rig(44100.0, 120.0);
    ASSERT_TRUE(rig.ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << ", " << c.octaves << " octave(s)");
        rig.Restart(120.0);
        ASSERT_TRUE(rig.Arp(c.mode, c.octaves));
        rig.Chord(0, c.pressed);
        const int64_t step = StepSamples(0.25f, 120.0, 44100.0);
        const std::vector<float> out = rig.Render(step * static_cast<int64_t>(c.expected.size() + 1));
        const std::vector<Note> notes = FindNotes(out, rig.rate, step / 4);
        ASSERT_GE(notes.size(), c.expected.size());
        if (std::string(c.mode) == "Chord") {
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ(SoundingKeys(out, notes[i], rig.rate), c.expected) << i;
        } else {
            EXPECT_EQ(Keys(notes, c.expected.size()), c.expected);
        }
    }
}

TEST(ArpeggiatorAudio, StepsAndGatesLandOnTheirSamplesAtEveryTempoAndRate)
{
    struct Case {
        double bpm;
        double rate;
        const char* resolution;
        float beats;  // quarter notes per step; a triplet as stored, 0.3333, a little short
    };
    // Grouped by rate: one instrument per rate, started again for each case.
    const Case cases[] = {
        {60.0, 44100.0, "1/16", 0.25f},  {120.0, 44100.0, "1/16", 0.25f}, {173.5, 44100.0, "1/16", 0.25f},
        {120.0, 44100.0, "1/8T", 0.3333f},
        {60.0, 48000.0, "1/16", 0.25f},  {120.0, 48000.0, "1/16", 0.25f}, {173.5, 48000.0, "1/16", 0.25f},
        {60.0, 48000.0, "1/8T", 0.3333f},
        {60.0, 96000.0, "1/16", 0.25f},  {120.0, 96000.0, "1/16", 0.25f}, {173.5, 96000.0, "1/16", 0.25f},
        {173.5, 96000.0, "1/32", 0.125f},
    };
    std::unique_ptr<ArpRig> rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, " << c.rate << " Hz, " << c.resolution);
        if (!rig || rig->rate != c.rate) {
            rig.reset();  // one test host at a time
            rig = std::make_unique<ArpRig>(c.rate, c.bpm);
            ASSERT_TRUE(rig->ok);
        }
        rig->Restart(c.bpm);
        ASSERT_TRUE(rig->Arp("Up", 1, 50) && rig->Set(kArpResolution, c.resolution));
        const int64_t t0 = 300;  // inside the second block
        rig->Chord(t0, {C5, G5});
        const int64_t step = StepSamples(c.beats, c.bpm, c.rate);
        const int64_t gate = GateSamples(0.5f, c.beats, c.bpm, c.rate);
        const std::vector<float> out = rig->Render(t0 + 6 * step);
        const std::vector<Note> notes = FindNotes(out, c.rate, step / 4);
        ASSERT_GE(notes.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            const int64_t due = t0 + static_cast<int64_t>(i) * step;
            EXPECT_GE(notes[i].start, due) << i;
            EXPECT_LE(notes[i].start, due + kOnsetSlack) << i;
            EXPECT_GE(notes[i].end, due + gate) << i;
            EXPECT_LE(notes[i].end, due + gate + ReleaseSamples(c.rate)) << i;
            EXPECT_EQ(notes[i].key, i % 2 == 0 ? C5 : G5) << i;
        }
    }
}

TEST(ArpeggiatorAudio, NoteLengthAndSwingShapeTheSteps)
{
    struct Case {
        int noteLength;  // %
        int swing;       // %
    };
    const Case cases[] = {{50, 0}, {10, 0}, {90, 0}, {50, 50}, {25, 100}};
    constexpr double kRate = 44100.0, kBpm = 120.0;
    const float l = 0.25f * 60.0f * static_cast<float>(1.0 / kBpm) * static_cast<float>(kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note length " << c.noteLength << " %, swing " << c.swing << " %");
        ArpRig rig(kRate, kBpm);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up", 1, c.noteLength, c.swing));
        rig.Chord(0, {C5, E5});
        const std::vector<float> out = rig.Render(5 * static_cast<int64_t>(l));
        const std::vector<Note> notes = FindNotes(out, kRate, 40);
        ASSERT_GE(notes.size(), 4u);
        // Even steps last (1 + swing / 2) steps and odd ones (1 - swing / 2), each rounded to
        // whole samples; the gate is its share of the step it starts.
        int64_t due = 0;
        for (size_t i = 0; i < 4; ++i) {
            const float swing = static_cast<float>(c.swing) / 100.0f;
            const float length = i % 2 == 0 ? l * (1.0f + swing * 0.5f) : l * (1.0f - swing * 0.5f);
            const auto gate =
                std::max<int64_t>(1, static_cast<int64_t>(static_cast<float>(c.noteLength) / 100.0f * length + 0.5f));
            EXPECT_GE(notes[i].start, due) << i;
            EXPECT_LE(notes[i].start, due + kOnsetSlack) << i;
            EXPECT_GE(notes[i].end, due + gate) << i;
            EXPECT_LE(notes[i].end, due + gate + ReleaseSamples(kRate)) << i;
            due += static_cast<int64_t>(length + 0.5f);
        }
    }
}

TEST(ArpeggiatorAudio, TiedStepsHoldTheirNoteAndRestsStaySilent)
{
    constexpr double kRate = 44100.0;
    const int64_t step = StepSamples(0.25f, 120.0, kRate);
    const int64_t gate = GateSamples(0.5f, 0.25f, 120.0, kRate);
    ArpRig rig(kRate, 120.0);
    ASSERT_TRUE(rig.ok);
    ASSERT_TRUE(rig.Arp("Up") && rig.Set(kArpLength, "4"));
    // The pattern is a text no host entry carries: written into the parameter as the editor's
    // step grid writes it. Step 1 plays, 2 ties, 3 rests, 4 plays.
    auto* layer = dynamic_cast<InstrumentWithSeq_c*>(rig.synth->GetInstrument(0));
    ASSERT_NE(layer, nullptr);
    StepSeq_c* arp = layer->GetSequencer(0);
    ASSERT_NE(arp, nullptr);
    std::string pattern = arp->GetText(0, StepSeq_c::kStepData);
    ASSERT_EQ(pattern.size(), static_cast<size_t>(StepSeq_c::kStepDataLength));
    const int velocities[4] = {100, StepSeq_c::kStepTie, StepSeq_c::kStepOff, 90};
    for (size_t i = 0; i < 4; ++i)
        pattern[3 + 2 * i] = static_cast<char>(static_cast<uint8_t>(velocities[i] + 1));
    arp->SetText(0, StepSeq_c::kStepData, pattern);
    const int64_t t0 = 700;
    rig.Chord(t0, {C5, E5});
    const std::vector<float> out = rig.Render(t0 + 5 * step);
    const std::vector<Note> notes = FindNotes(out, kRate, step / 4);
    ASSERT_GE(notes.size(), 3u);
    // The tied note sounds on through the second step and ends with that step's gate.
    EXPECT_GE(notes[0].start, t0);
    EXPECT_LE(notes[0].start, t0 + kOnsetSlack);
    EXPECT_GE(notes[0].end, t0 + step + gate);
    EXPECT_LE(notes[0].end, t0 + step + gate + ReleaseSamples(kRate));
    EXPECT_EQ(notes[0].key, C5);
    // The rest is silent; the fourth step plays the next key; then the pattern starts again.
    EXPECT_GE(notes[1].start, t0 + 3 * step);
    EXPECT_LE(notes[1].start, t0 + 3 * step + kOnsetSlack);
    EXPECT_EQ(notes[1].key, E5);
    EXPECT_GE(notes[2].start, t0 + 4 * step);
    EXPECT_LE(notes[2].start, t0 + 4 * step + kOnsetSlack);
    EXPECT_EQ(notes[2].key, C5);
}

TEST(ArpeggiatorAudio, StartsOnTheBarGridWhileTheTransportPlaysAndKeepsTimeWhenItStartsOrStops)
{
    constexpr double kRate = 48000.0, kBpm = 120.0;
    const int64_t step = StepSamples(0.25f, kBpm, kRate);  // 6000: the grid of sixteenths
    {
        SCOPED_TRACE("pressed off the grid with the transport playing");
        ArpRig rig(kRate, kBpm);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up"));
        rig.playing = true;
        const int64_t t0 = 4 * 24000 + 1700;  // into the third bar, off the grid
        rig.Chord(t0, {C5, E5});
        const std::vector<float> out = rig.Render(t0 + 5 * step);
        const std::vector<Note> notes = FindNotes(out, kRate, step / 4);
        ASSERT_GE(notes.size(), 4u);
        EXPECT_GE(notes[0].start, t0);
        EXPECT_LE(notes[0].start, t0 + kOnsetSlack);
        // The first step is cut short so the second starts on the host's grid; the rest follow it.
        const int64_t grid = (t0 / step + 1) * step;
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_GE(notes[i].start, grid + static_cast<int64_t>(i - 1) * step - 2) << i;
            EXPECT_LE(notes[i].start, grid + static_cast<int64_t>(i - 1) * step + kOnsetSlack) << i;
        }
    }
    {
        SCOPED_TRACE("transport started and stopped while the arpeggio runs");
        ArpRig rig(kRate, kBpm);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up"));
        const int64_t t0 = 1234;
        rig.Chord(t0, {C5, E5});
        rig.At(t0 + 2 * step + 2500, [&rig] { rig.playing = true; });
        rig.At(t0 + 5 * step + 700, [&rig] { rig.playing = false; });
        rig.Midi(t0 + 7 * step + 100, 0x80, C5, 0);
        rig.Midi(t0 + 7 * step + 100, 0x80, E5, 0);
        const std::vector<float> out = rig.Render(t0 + 9 * step);
        const std::vector<Note> notes = FindNotes(out, kRate, step / 4);
        // Free-running from the note whatever the transport does, and silent once released.
        ASSERT_EQ(notes.size(), 8u);
        for (size_t i = 0; i < notes.size(); ++i) {
            const int64_t due = t0 + static_cast<int64_t>(i) * step;
            EXPECT_GE(notes[i].start, due) << i;
            EXPECT_LE(notes[i].start, due + kOnsetSlack) << i;
            EXPECT_EQ(notes[i].key, i % 2 == 0 ? C5 : E5) << i;
        }
        EXPECT_LE(notes.back().end, t0 + 7 * step + GateSamples(0.5f, 0.25f, kBpm, kRate) + ReleaseSamples(kRate));
    }
}

TEST(ArpeggiatorAudio, RandomOrderRepeatsWithTheSameSeed)
{
    constexpr double kRate = 44100.0;
    const int64_t step = StepSamples(0.25f, 120.0, kRate);
    auto play = [&](uint32_t seed) {
        ArpRig rig(kRate, 120.0);
        EXPECT_TRUE(rig.ok);
        EXPECT_TRUE(rig.Arp("Random", 2));
        qx::os::SeedRandom(seed);
        rig.Chord(0, {C5, E5, G5});
        return Keys(FindNotes(rig.Render(16 * step), kRate, step / 4), 16);
    };
    const std::vector<int> first = play(4242);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(play(4242), first);
    EXPECT_NE(play(977), first);
    std::map<int, int> seen;
    for (int key : first) {
        EXPECT_TRUE(key == C5 || key == E5 || key == G5 || key == C5 + 12 || key == E5 + 12 || key == G5 + 12) << key;
        ++seen[key];
    }
    EXPECT_GE(seen.size(), 4u);  // not one note over and over
}

TEST(ArpeggiatorAudio, SwitchingTheArpeggiatorOrItsLayerOffLeavesNoNoteSounding)
{
    constexpr double kRate = 44100.0;
    const int64_t step = StepSamples(0.25f, 120.0, kRate);
    struct Case {
        const char* name;
        int32_t entry;
        const char* value;
        int64_t silentFrom;  // samples after the switch, at the latest
    };
    const Case cases[] = {
        // Off stops the arpeggio at once: its notes are released where they are.
        {"arpeggiator Off mid-gate", kArpMode, "Off", ReleaseSamples(kRate)},
        // A muted layer starts no new note; the sounding one ends with its gate.
        {"layer muted mid-gate", kLayerOneMute, "On", GateSamples(0.5f, 0.25f, 120.0, kRate) + ReleaseSamples(kRate)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArpRig rig(kRate, 120.0);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up"));
        rig.Chord(0, {C5, E5, G5});
        const int64_t at = 2 * step + 500;  // inside the third step's gate
        rig.At(at, [&rig, &c] { rig.Set(c.entry, c.value); });
        // The keys stay held for a while, then are let go.
        for (int key : {C5, E5, G5})
            rig.Midi(at + 3 * step, 0x80, static_cast<uint8_t>(key), 0);
        const std::vector<float> out = rig.Render(at + 5 * step);
        EXPECT_GT(qxtest::Peak(out.data() + at - 100, 100), 0.01);  // sounding when switched
        EXPECT_TRUE(qxtest::IsSilent(out.data() + at + c.silentFrom, out.size() - static_cast<size_t>(at + c.silentFrom), kLevel))
            << "sounds " << (qxtest::EndIndex(out.data(), out.size(), kLevel) - static_cast<size_t>(at)) << " samples on";
    }
}
