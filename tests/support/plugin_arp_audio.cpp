// The arpeggiator rigs that play timed MIDI into the product, and the measures that find its notes
// in the sound.
#include "tests/support/plugin_arp_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/vst/audioeffect.h"
#include "plugin/synth.h"
#include "tests/support/audio_measure.h"
#include "tests/support/test_support.h"

namespace qx::test {

namespace {

// Counts twelve keys to the octave from A at 440 Hz, key 69, and rounds to the closest: 523.25 Hz
// lies 3 semitones up and gives 72.
int NearestKey(double hz) { return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0))); }

// At 48000 Hz and 120 bpm a quarter beat is 0.25 × 60 / 120 × 48000 = 6000 samples. The factors
// are floats, so a length near a half sample may round differently than in double.
float StepLength(float beats, double bpm, double rate)
{
    return beats * 60.0f * static_cast<float>(1.0 / bpm) * static_cast<float>(rate);
}

} // namespace

int64_t StepSamples(float beats, double bpm, double rate)
{
    return static_cast<int64_t>(StepLength(beats, bpm, rate) + 0.5f);
}

int64_t GateSamples(float fraction, float beats, double bpm, double rate)
{
    return std::max<int64_t>(1, static_cast<int64_t>(fraction * StepLength(beats, bpm, rate) + 0.5f));
}

int64_t ReleaseSamples(double rate) { return static_cast<int64_t>(0.0015 * rate); }

std::vector<Note> FindNotes(const std::vector<float>& x, double rate, int64_t gap)
{
    std::vector<Note> notes;
    const auto n = static_cast<int64_t>(x.size());
    // Starts as if a full gap had passed, so sound at sample 0 opens a note and notes.back() below
    // is not reached on an empty list.
    int64_t quiet = gap;
    for (int64_t i = 0; i < n; ++i) {
        if (std::fabs(x[static_cast<size_t>(i)]) >= kLevel) {
            if (quiet >= gap)
                notes.push_back({i, i + 1, -1});
            // The end follows the last loud sample, so dips shorter than the gap, such as the
            // waveform's zero crossings, stay inside one note.
            notes.back().end = i + 1;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    const auto margin = static_cast<int64_t>(0.003 * rate);
    // At 44100 Hz the margin is 132 samples at each end, so a note of 520 samples or fewer leaves
    // at most 256 to measure and keeps key -1.
    for (Note& note : notes) {
        const int64_t from = note.start + margin, to = note.end - margin;
        if (to - from > 256)
            note.key = NearestKey(qxtest::PeakFrequency(x.data() + from, static_cast<size_t>(to - from), rate));
    }
    return notes;
}

std::vector<int> SoundingKeys(const std::vector<float>& x, const Note& note, double rate)
{
    const auto margin = static_cast<int64_t>(0.003 * rate);
    const auto n = static_cast<size_t>(note.end - note.start - 2 * margin);
    const std::vector<double> spectrum = qxtest::MagnitudeSpectrum(x.data() + note.start + margin, n, true, 16384);
    // The spectrum runs from 0 Hz to half the rate, so its size less one, doubled, is the
    // transform length; 8193 bins at 44100 Hz would be about 2.69 Hz apart.
    const double binHz = rate / static_cast<double>(2 * (spectrum.size() - 1));
    std::map<int, double> level;
    double strongest = 0.0;
    for (int key = 70; key <= 83; ++key) {
        const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        const auto bin = static_cast<size_t>(std::lround(hz / binHz));
        // A key's frequency seldom falls on a bin centre, so the neighbours are read too and the
        // largest of the three counts.
        level[key] = std::max({spectrum[bin - 1], spectrum[bin], spectrum[bin + 1]});
        strongest = std::max(strongest, level[key]);
    }
    std::vector<int> keys;
    // The map walks keys upwards, so the result is sorted whatever order the chord was pressed in;
    // a spectrum of zeros yields no keys.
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

// ---- ArpPlayer ------------------------------------------------------------------------------------

void ArpPlayer::Write(int32_t entry, float value) { effect->setParameter(effect, entry, value); }

std::string ArpPlayer::Display(int32_t entry)
{
    char text[256] = {};
    effect->dispatcher(effect, effGetParamDisplay, entry, 0, text, 0.0f);
    std::string shown = text;
    shown.erase(0, shown.find_first_not_of(' '));
    shown.erase(shown.find_last_not_of(' ') + 1);
    return shown;
}

// Tries values from 0 to 1 in steps of 1/200 and stops at the first whose display matches; without
// a match the entry is left at 1.
bool ArpPlayer::Set(int32_t entry, const std::string& text)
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

void ArpPlayer::Midi(int64_t at, uint8_t status, uint8_t data1, uint8_t data2)
{
    midi.push_back({at, {status, data1, data2}});
}

// The note-ons share one sample and keep the order of the list, which is what tells "AsPlayed" its
// order.
void ArpPlayer::Chord(int64_t at, const std::vector<int>& keys)
{
    for (int k : keys)
        Midi(at, 0x90, static_cast<uint8_t>(k), 100);
}

void ArpPlayer::At(int64_t at, std::function<void()> action) { actions.emplace(at, std::move(action)); }

// Clears only the schedule and the clock; the plug-in's voices are not touched, so both Restart
// methods suspend and resume it first. The transport is stopped too.
void ArpPlayer::Rewind(double newBpm)
{
    midi.clear();
    actions.clear();
    position = 0;
    playing = false;
    bpm = newBpm;
}

std::vector<float> ArpPlayer::Render(int64_t frames)
{
    if (outputs.empty()) {
        inputs.assign(static_cast<size_t>(std::max(effect->numInputs, 2)), std::vector<float>(kArpBlock, 0.0f));
        outputs.assign(static_cast<size_t>(std::max(effect->numOutputs, 2)), std::vector<float>(kArpBlock, 0.0f));
    }
    std::vector<float*> in, out;
    for (auto& c : inputs)
        in.push_back(c.data());
    for (auto& c : outputs)
        out.push_back(c.data());
    std::vector<float> rendered;
    rendered.reserve(static_cast<size_t>(frames));
    const int64_t end = position + frames;
    while (position < end) {
        // Erased only after it has run, so an action may schedule another for the same sample and
        // it still runs in this pass.
        for (auto a = actions.begin(); a != actions.end() && a->first <= position;) {
            a->second();
            a = actions.erase(a);
        }
        // With an action at 300, rendering from 0 makes blocks of 256 and 44 samples, then runs
        // it. The minimum of 1 keeps the loop moving if an action added one that is already past.
        int64_t n = std::min<int64_t>(kArpBlock, end - position);
        if (!actions.empty())
            n = std::min(n, std::max<int64_t>(1, actions.begin()->first - position));
        Transport();
        SendMidi(position, n);
        Process(in.data(), out.data(), static_cast<int32_t>(n));
        rendered.insert(rendered.end(), outputs[0].begin(), outputs[0].begin() + n);
        position += n;
    }
    return rendered;
}

void ArpPlayer::SendMidi(int64_t from, int64_t n)
{
    std::vector<VstMidiEvent> events;
    for (const Timed& t : midi) {
        // The window is half-open, so an event on a block boundary goes out once, with the later
        // block. Sample 300 in a block from 256 gets deltaFrames 44.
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
    // Pointers are taken only now that the vector has stopped growing, as a reallocation would
    // leave them dangling.
    for (size_t i = 0; i < events.size(); ++i)
        list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    SendEvents(list);
}

// ---- ArpRig ---------------------------------------------------------------------------------------

ArpRig::ArpRig(double rateIn, double bpmIn) : ArpPlayer(rateIn, bpmIn)
{
    host.giveTimeInfo = true;
    effect = host.Load();
    synth = dynamic_cast<Synth*>(AudioEffect::FromAEffect(effect));
    ok = synth != nullptr;
    if (!ok) {
        ADD_FAILURE() << "the product was not created";
        return;
    }
    host.Start(static_cast<float>(rate), kArpBlock);
    // Stops at the first entry whose text is not found, leaving ok false for the test to check.
    ok = Set(kAmpAttack, "0.001") && Set(kAmpDecay, "0.001") && Set(kAmpSustain, "1.000") &&
         Set(kAmpRelease, "0.001");
    for (int32_t k = 0; k < 4; ++k)
        Write(kFirstEffectOn + k, 0.0f);
}

void ArpRig::Write(int32_t entry, float value)
{
    if (entry < kHostEntries)
        ArpPlayer::Write(entry, value);
    else
        synth->setParameterAutomated(entry, value);
}

bool ArpRig::Arp(const std::string& mode, int octaves, int noteLength, int swing)
{
    return Set(kArpMode, mode) && Set(kArpOctaves, std::to_string(octaves)) &&
           Set(kArpNoteLength, std::to_string(noteLength)) && Set(kArpSwing, std::to_string(swing));
}

void ArpRig::Restart(double newBpm)
{
    host.Dispatch(effMainsChanged, 0, 0);
    host.Dispatch(effMainsChanged, 0, 1);
    Rewind(newBpm);
}

std::vector<uint8_t> ArpRig::Chunk(bool program)
{
    void* data = nullptr;
    const VstIntPtr size = host.Dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data)
        return {};
    // The block belongs to the plug-in, so its bytes are copied out at once.
    const auto* bytes = static_cast<const uint8_t*>(data);
    return {bytes, bytes + size};
}

void ArpRig::Transport()
{
    VstTimeInfo& t = host.timeInfo;
    t = VstTimeInfo{};
    t.samplePos = static_cast<double>(position);
    t.sampleRate = rate;
    t.tempo = bpm;
    // At 48000 Hz and 120 bpm, sample 120000 is beat 5, whose bar starts at beat 4. The position
    // advances even while playing is false; only the flag differs.
    t.ppqPos = static_cast<double>(position) / rate * bpm / 60.0;
    t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid |
              (playing ? kVstTransportPlaying : 0);
}

void ArpRig::SendEvents(VstEvents* list) { host.Dispatch(effProcessEvents, 0, 0, list); }

void ArpRig::Process(float** in, float** out, int32_t frames)
{
    effect->processReplacing(effect, in, out, frames);
    host.ClearCalls();  // the time info asked for every block would pile up
}

// ---- LibraryArpRig --------------------------------------------------------------------------------

LibraryArpRig::LibraryArpRig(double rateIn, double bpmIn) : ArpPlayer(rateIn, bpmIn)
{
    std::string error;
    // Opening is tried only after a successful load; on failure effect stays null, so ok must be
    // checked before the rig is used.
    ok = host.Load(PluginFile("Zarkel2"), error) && host.Open(rate, kArpBlock, error);
    if (!ok) {
        ADD_FAILURE() << error;
        return;
    }
    host.Resume();
    effect = host.Effect();
}

bool LibraryArpRig::Load(const std::vector<uint8_t>& chunk, bool program)
{
    return host.SetChunk(program, chunk) > 0;
}

void LibraryArpRig::Restart(double newBpm)
{
    host.Suspend();
    host.Resume();
    Rewind(newBpm);
}

void LibraryArpRig::Transport()
{
    // Sent again before every block, so a changed bpm takes effect from the next one.
    host.SetTempo(qx::host::TempoMap(bpm), 4, 4);
    host.SetTransport(position, playing);
}

void LibraryArpRig::SendEvents(VstEvents* list) { host.ProcessEvents(list); }

void LibraryArpRig::Process(float** in, float** out, int32_t frames)
{
    host.ProcessReplacing(in, out, frames);
    host.ClearRecords();
}

// ---- Shared checks --------------------------------------------------------------------------------

const std::vector<ModeOrderCase>& ModeOrderCases()
{
    // "Up/Down" turns at 79 and 72 without repeating them, while the plus forms play the turning
    // key twice.
    static const std::vector<ModeOrderCase> cases = {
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
    return cases;
}

void ExpectModeOrder(ArpPlayer& rig, const ModeOrderCase& c)
{
    rig.Chord(0, c.pressed);
    const int64_t step = StepSamples(0.25f, 120.0, rig.rate);
    const std::vector<float> out = rig.Render(step * static_cast<int64_t>(c.expected.size() + 1));
    // A quarter step, 1500 of 6000 samples, has to be shorter than the silence after each gate, or
    // neighbouring steps would merge into one note.
    const std::vector<Note> notes = FindNotes(out, rig.rate, step / 4);
    ASSERT_GE(notes.size(), c.expected.size());
    if (std::string(c.mode) == "Chord") {
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(SoundingKeys(out, notes[i], rig.rate), c.expected) << i;
    } else {
        EXPECT_EQ(Keys(notes, c.expected.size()), c.expected);
    }
}

void ExpectSteps(const std::vector<Note>& notes, int64_t t0, int64_t step, int64_t gate, double rate,
                 const std::vector<int>& cycle, size_t count)
{
    ASSERT_GE(notes.size(), count);
    for (size_t i = 0; i < count; ++i) {
        // With t0 0, a step of 6000 and a gate of 3000, note 2 is due at 12000, may start up to
        // 12008 and may not end before 15000.
        const int64_t due = t0 + static_cast<int64_t>(i) * step;
        EXPECT_GE(notes[i].start, due) << i;
        EXPECT_LE(notes[i].start, due + kOnsetSlack) << i;
        EXPECT_GE(notes[i].end, due + gate) << i;
        EXPECT_LE(notes[i].end, due + gate + ReleaseSamples(rate)) << i;
        EXPECT_EQ(notes[i].key, cycle[i % cycle.size()]) << i;
    }
}

void ExpectSilenceAfterSwitchingOff(ArpPlayer& rig, int64_t silentFrom, const std::function<void()>& off)
{
    const int64_t step = StepSamples(0.25f, 120.0, rig.rate);
    rig.Chord(0, {C5, E5, G5});
    // At 48000 Hz this is sample 12500 of a gate from 12000. The keys go up at 30500, so three
    // further steps would be heard if the arpeggio went on.
    const int64_t at = 2 * step + 500;  // inside the third step's gate
    rig.At(at, off);
    // The keys stay held for a while, then are let go.
    for (int key : {C5, E5, G5})
        rig.Midi(at + 3 * step, 0x80, static_cast<uint8_t>(key), 0);
    const std::vector<float> out = rig.Render(at + 5 * step);
    // Without sound just before the switch, the silence check would prove nothing.
    EXPECT_GT(qxtest::Peak(out.data() + at - 100, 100), 0.01);  // sounding when switched
    EXPECT_TRUE(qxtest::IsSilent(out.data() + at + silentFrom, out.size() - static_cast<size_t>(at + silentFrom), kLevel))
        << "sounds " << (qxtest::EndIndex(out.data(), out.size(), kLevel) - static_cast<size_t>(at)) << " samples on";
}

} // namespace qx::test
