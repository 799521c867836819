// A small test instrument on our VST layer: sine voices driven by MIDI notes, two parameters,
// a chunk, one program and a small editor. It proves the layer and the host tool before the real instrument
// exists. FIXTURE_FAULT builds broken variants the host tool must catch:
//   1 leaves the last sample of the right channel unwritten, 2 writes NaN, 3 main answers null.
// Variant 4 is sound: its editor's window shows only at the third idle after the host's open.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/vst/audioeffect.h"
#include "platform/vst/plugin_main.h"
#include "tests/fixture_plugin/fixture_editor.h"

#ifndef FIXTURE_FAULT
// Zero builds the plain fixture, with its editor. A build defines another value to pick one of the
// variants, and the checks below compare against it at compile time or as constant conditions.
#define FIXTURE_FAULT 0
#endif

namespace {

// Voices sounding at once. When all eight are busy, apply() restarts the first one for the new
// note.
constexpr int kVoices = 8;
constexpr int kMaxEvents = 256;
constexpr VstInt32 kChunkMagic = FourCC('Q', 'X', 'F', 'X');

// The chunk is this struct's raw memory. Any change to its layout changes what hosts have stored,
// and a change in its size makes setChunk refuse chunks saved before it.
struct ChunkData {
    VstInt32 magic;
    VstInt32 version;
    float params[2];
    char programName[kVstMaxProgNameLen];
};

class FixtureSynth : public AudioEffectX {
public:
    explicit FixtureSynth(audioMasterCallback master) : AudioEffectX(master, 1, 2)
    {
        setNumInputs(0);
        setNumOutputs(2);
        setUniqueID(FourCC('Q', 'x', 'F', 'x'));
        isSynth();
        canProcessReplacing();
        programsAreChunks();
        std::strcpy(programName, "Init");
        // The broken variants have no editor (the host tool's refusal of such a plug-in is tested).
        if (FIXTURE_FAULT == 0)
            setEditor(qx::fixture::MakeFixtureEditor(this));
        if (FIXTURE_FAULT == 4)
            setEditor(qx::fixture::MakeFixtureEditor(this, 3));
    }

    void setParameter(VstInt32 index, float value) override
    {
        // Clamps rather than refuses, so 1.7 is stored as 1. setChunk goes through here too, which
        // puts restored values under the same limits.
        if (index >= 0 && index < 2)
            params[index] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
    float getParameter(VstInt32 index) override { return index >= 0 && index < 2 ? params[index] : 0.0f; }
    void getParameterName(VstInt32 index, char* text) override
    {
        std::strcpy(text, index == 0 ? "Volume" : index == 1 ? "Decay" : "");
    }
    void getParameterLabel(VstInt32 index, char* text) override { std::strcpy(text, index == 1 ? "s" : "%"); }
    void getParameterDisplay(VstInt32 index, char* text) override
    {
        if (index == 0)
            std::snprintf(text, kVstMaxParamStrLen, "%d", static_cast<int>(params[0] * 100.0f + 0.5f));
        else if (index == 1)
            std::snprintf(text, kVstMaxParamStrLen, "%.2f", static_cast<double>(params[1] * 4.0f));
        else
            *text = 0;
    }
    void getProgramName(char* name) override { std::strcpy(name, programName); }
    void setProgramName(char* name) override
    {
        std::strncpy(programName, name, kVstMaxProgNameLen - 1);
        programName[kVstMaxProgNameLen - 1] = 0;
    }

    VstInt32 getChunk(void** data, bool isPreset) override
    {
        chunk.magic = kChunkMagic;
        // A program chunk is marked 1 and a bank chunk 2, with the same contents otherwise.
        // setChunk doesn't look at the number, so either kind restores the same state.
        chunk.version = isPreset ? 1 : 2;
        std::memcpy(chunk.params, params, sizeof(params));
        std::memcpy(chunk.programName, programName, sizeof(programName));
        *data = &chunk;
        return static_cast<VstInt32>(sizeof(chunk));
    }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override
    {
        ChunkData in;
        // Only an exact size is accepted, so the copy below can't read past the host's data. Size
        // and magic are both checked before any member changes, and a refused chunk leaves the
        // instrument as it was.
        if (byteSize != static_cast<VstInt32>(sizeof(in)))
            return 0;
        std::memcpy(&in, data, sizeof(in));
        if (in.magic != kChunkMagic)
            return 0;
        for (int i = 0; i < 2; ++i)
            setParameter(i, in.params[i]);
        // Ends the name before it is copied as a string, because the bytes come from outside and
        // may hold no terminator.
        in.programName[kVstMaxProgNameLen - 1] = 0;
        std::strcpy(programName, in.programName);
        return 1;
    }

    bool getEffectName(char* name) override { return copy(name, "Quendrix Fixture"); }
    bool getVendorString(char* text) override { return copy(text, "Nevrolt"); }
    bool getProductString(char* text) override { return copy(text, "Quendrix Fixture"); }
    VstInt32 getVendorVersion() override { return 1000; }
    VstInt32 canDo(char* text) override
    {
        // The two MIDI input abilities answer 1, and any other question gets a definite no with
        // -1.
        return std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : -1;
    }
    VstInt32 getNumMidiInputChannels() override { return 16; }
    bool getOutputProperties(VstInt32 index, VstPinProperties* p) override
    {
        if (index < 0 || index > 1)
            return false;
        std::memset(p, 0, sizeof(*p));
        std::snprintf(p->label, sizeof(p->label), "Fixture %d", static_cast<int>(index + 1));
        p->flags = kVstPinIsActive | kVstPinIsStereo;
        return true;
    }

    // Drops events still queued and silences all voices before the base class resumes, so nothing
    // from an earlier run sounds in the next block.
    void resume() override
    {
        numEvents = 0;
        for (auto& v : voices)
            v = Voice{};
        AudioEffectX::resume();
    }

    // Only queues. The events take effect in the next processReplacing, at their own sample.
    // Several calls before one block add up, and what exceeds 256 events is dropped. The data is
    // copied, so the host's list needn't outlive the call.
    VstInt32 processEvents(VstEvents* ev) override
    {
        for (VstInt32 i = 0; i < ev->numEvents && numEvents < kMaxEvents; ++i) {
            const VstEvent* e = ev->events[i];
            if (!e || e->type != kVstMidiType)
                continue;
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            events[numEvents++] = {m->deltaFrames, static_cast<uint8_t>(m->midiData[0]),
                                   static_cast<uint8_t>(m->midiData[1]), static_cast<uint8_t>(m->midiData[2])};
        }
        return 1;
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override
    {
        float* left = outputs[0];
        float* right = outputs[1];
        int next = 0;
        // Per-sample factor for released voices, with a time constant of 0.05 to 4.05 seconds. At
        // the default 0.1 and 44100 Hz that is 0.45 s or 19845 samples, a factor of 1 - 1/19845.
        // The constant 0.05 keeps the divisor above zero when the parameter is 0.
        const float decay = 1.0f - 1.0f / (sampleRate * (0.05f + params[1] * 4.0f));
        for (VstInt32 i = 0; i < frames; ++i) {
            // Events at or before this sample take effect here: offsets past the block land last.
            while (next < numEvents && (events[next].offset <= i || i == frames - 1))
                apply(events[next++]);
            float sum = 0.0f;
            for (auto& v : voices) {
                if (v.level <= 0.0f)
                    continue;
                sum += v.level * static_cast<float>(std::sin(v.phase));
                v.phase += v.step;
                // One subtraction is enough while a step stays below a full turn. The highest key,
                // about 12544 Hz, advances roughly 1.79 radians per sample at 44100 Hz.
                if (v.phase > 6.283185307179586)
                    v.phase -= 6.283185307179586;
                if (v.releasing)
                    v.level *= decay;
                // An exponential decay doesn't reach zero in useful time, so the level is cut
                // here. Zero is also what marks the voice as free for apply().
                if (v.level < 1e-5f)
                    v.level = 0.0f;
            }
            // A single voice at full velocity peaks at a quarter of the volume, 0.2 with the
            // default of 0.8.
            const float out = sum * params[0] * 0.25f;
            left[i] = out;
            if (FIXTURE_FAULT != 1 || i != frames - 1)
                right[i] = out;
        }
        // The loop has applied the queue by now, since its last frame takes whatever is left.
        // Without this reset the same notes would start again in the next block.
        numEvents = 0;
#if FIXTURE_FAULT == 2
        if (frames > 0)
            left[frames / 2] = std::nanf("");
#endif
    }

private:
    struct Voice {
        uint8_t key = 0;
        bool releasing = false;
        float level = 0.0f;
        double phase = 0.0;
        double step = 0.0;
    };
    struct Event {
        VstInt32 offset;
        uint8_t status, data1, data2;
    };

    static bool copy(char* dst, const char* src)
    {
        std::strncpy(dst, src, kVstMaxVendorStrLen - 1);
        dst[kVstMaxVendorStrLen - 1] = 0;
        return true;
    }

    void apply(const Event& e)
    {
        // Masks off the channel, so notes on all 16 channels play the same voices.
        const uint8_t kind = e.status & 0xF0;
        // A note-on with velocity 0 means note-off in MIDI and falls through to the release
        // branch.
        if (kind == 0x90 && e.data2 > 0) {
            Voice* slot = &voices[0];
            for (auto& v : voices)
                if (v.level <= 0.0f) {
                    slot = &v;
                    break;
                }
            // Equal temperament around key 69 at 440 Hz: key 81 gives 880 and key 57 gives 220.
            const double hz = 440.0 * std::pow(2.0, (e.data1 - 69) / 12.0);
            *slot = Voice{e.data1, false, e.data2 / 127.0f, 0.0, 6.283185307179586 * hz / sampleRate};
        } else if (kind == 0x80 || kind == 0x90) {
            // Releases every sounding voice with this key, so a key struck twice is ended by one
            // note-off.
            for (auto& v : voices)
                if (v.key == e.data1 && v.level > 0.0f)
                    v.releasing = true;
        } else if (kind == 0xB0 && e.data1 >= 120) {
            // Controllers 120 and up are MIDI's channel mode messages. All of them are treated as
            // a release, so the voices fade out rather than stop at once.
            for (auto& v : voices)
                v.releasing = true;
        }
    }

    float params[2] = {0.8f, 0.1f};
    char programName[kVstMaxProgNameLen];
    Voice voices[kVoices];
    Event events[kMaxEvents];
    int numEvents = 0;
    // A member because getChunk hands the host a pointer to it. The bytes must outlive that call,
    // and the next getChunk overwrites them.
    ChunkData chunk{};
};

} // namespace

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster)
{
    // A host that reports version 0, or passes no callback, gets no instrument.
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
#if FIXTURE_FAULT == 3
    return nullptr;
#else
    auto* fx = new FixtureSynth(audioMaster);
    return fx->getAeffect();
#endif
}
