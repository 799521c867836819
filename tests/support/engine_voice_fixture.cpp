// The voice rig (see engine_voice_fixture.h).
#include "tests/support/engine_voice_fixture.h"

#include <algorithm>

#include "engine/global_part_parameters.h"
#include "engine/module_rows.h"

// Builds voices with their buses and module rows, then plays notes through them and collects the
// sound. The constructor sets up the buses, links the voices to shared memory, registers the rows
// and only then passes on parameters and resumes. Start reads the routes and connects the voice's
// modules, so routes must be set before it. Render runs the voices one at a time over one shared
// set of voice buses, while the effect buses gather them all. Per-voice arrays have eight entries,
// so voice numbers must stay within 0 to 7.
EngineVoiceRig::EngineVoiceRig(int32_t voiceCount)
{
    engine.tuning = &tuning;
    engine.sampleRate = kRate;
    // These pointers, like the links below, lead into the rig's own members, so the rig must stay
    // at its address while voices exist.
    for (int32_t k = 0; k < Generator_c::kMaxSubVoices; ++k)
        syncTable[k] = syncBits[k];

    xmod[0].Setup("XModBuf0", kEngineBlockSize, 1, kUnityBlock, true, false);
    xmod[1].Setup("XModBuf1", kEngineBlockSize, 1, kUnityBlock, true, false);
    for (int32_t g = 0; g < 4; ++g)
        pan[g].Setup("PanBuf", kEngineBlockSize, 1, kGuardBlock, true, false);
    filterIn[0].Setup("FilBuf0", kEngineBlockSize, 1, kGuardBlock, true, false);
    filterIn[1].Setup("FilBuf1", kEngineBlockSize, 2, kGuardBlock, true, false);
    xmodFilter[0].Setup("XModBufF0", kEngineBlockSize, 1, kGuardBlock, true, false);
    xmodFilter[1].Setup("XModBufF1", kEngineBlockSize, 1, kGuardBlock, true, false);
    for (int32_t k = 0; k < 4; ++k)
        effect[k].Setup("EffBuf", kEngineBlockSize, 2, kGuardBlock, false, true);
    effectBoth.Setup("EffBufS", kEngineBlockSize, 2, kGuardBlock, false, true);

    // One set of links goes to every voice: they share the same stream memory, so its content
    // belongs to the voice being rendered.
    QuendrixVoiceLinks_s links;
    for (int32_t s = 0; s < kVoiceControlStreams; ++s)
        links.controlStreams[s] = streamMemory[s];
    for (int32_t g = 0; g < 4; ++g)
        links.waveModules[g] = &waves[g];
    links.layers = &layers;
    links.syncBytesClear = &syncBytesClear;

    for (int32_t v = 0; v < voiceCount; ++v) {
        voices.push_back(std::make_unique<QuendrixTone_c>());
        voices.back()->SetLinks(links);
        voices.back()->Setup(&engine, &global, syncTable, v);
    }
    engine.AddRow({&global});
    for (int32_t k = 0; k < 4; ++k)
        engine.AddRow({&waves[k]}, kModuleInstrument, k);

    // The voice rows, each holding one object per voice.
    auto addRow = [&](ModuleClass_e module, int32_t order) {
        // Objects are gathered in voice order, so place v of each row belongs to voice v. With 3
        // voices, every voice row holds 3 objects.
        std::vector<Part_c*> objects;
        for (auto& v : voices)
            objects.push_back(v->GetModule(module, order));
        engine.AddRow(objects, kModuleInstrument, order);
    };
    // Simple LFOs are looked up and registered under their slot plus kVoiceSimpleLfoOrder; other
    // modules use the slot itself.
    for (const VoiceChild_s& c : GetVoiceChildren())
        addRow(c.module, c.module == ModuleClass_e::kLFOSimp ? kVoiceSimpleLfoOrder + c.slot : c.slot);
    // The LFOs' inner simple LFO and fade-in share their LFO's parameter set.

    for (auto& v : voices) {
        // This comes after all rows are registered. Each voice is told of the parameters of all
        // four layers, so a note can start in any of them.
        v->SetSampleRate(kRate);
        for (int32_t l = 0; l < 4; ++l)
            v->NotifyAllParametersChanged(l);
        v->Resume();
        for (int32_t c = 0; c < v->GetChildCount(); ++c)
            v->GetChild(c)->UpdateActiveAndNotify(kUpdateEnabled);
    }
}

void EngineVoiceRig::UsePlainPatch(int32_t layer)
{
    Set(layer, kGloGenerator0Type, 0);
    Set(layer, kGloGenerator0On, 1);
    // Route 0 leads to the first filter's input in RouteOutputs.
    Set(layer, kGloGenerator0Route, 0);
    for (int32_t g = 1; g < 4; ++g)
        Set(layer, kGloGenerators[g].on, 0);
    Set(layer, kGloFilter0On, 1);
    // Filter route 1 is the first effect bus, effect[0], since route 0 is not an effect bus.
    Set(layer, kGloFilter0Route, 1);
    Set(layer, kGloFilter1On, 0);
}

void EngineVoiceRig::UseEverySlot(int32_t layer)
{
    // Only the on switches change; the routes stay as they were.
    for (const GlobalGeneratorSlot_s& slot : kGloGenerators)
        Set(layer, slot.on, 1);
    for (const GlobalFilterSlot_s& slot : kGloFilters)
        Set(layer, slot.on, 1);
}

// Connects one voice's modules for the layer's current routes. The routes are read only here, so a
// later change has no effect on the voice until its next Start.
void EngineVoiceRig::RouteOutputs(QuendrixTone_c& v, int32_t layer)
{
    for (int32_t g = 0; g < 4; ++g) {
        InBuffer2_c* out = &filterIn[0];
        switch (Get(layer, kGloGenerators[g].route)) {
        case 1: out = &filterIn[1]; break;
        case 2: out = &pan[g]; break;
        case 3:
        // Even generators feed the next generator, odd ones a filter's second input: 0 goes to
        // xmod[0], 1 to xmodFilter[0], 2 to xmod[1] and 3 to xmodFilter[1].
        case 4: out = (g % 2 == 0) ? &xmod[g / 2] : &xmodFilter[g / 2]; break;
        default: break;
        }
        // All three kinds in the slot get the same output, so the connection holds whichever type
        // the slot plays.
        for (Generator_c* gen : {static_cast<Generator_c*>(&v.analog[g]), static_cast<Generator_c*>(&v.wavetable[g]),
                                 static_cast<Generator_c*>(&v.noise[g])})
            gen->SetOutputBuses(out, nullptr);
        // The voice has one audio input, which follows the route of slot 0.
        if (g == 0)
            v.audioInput.SetOutputBuses(out, nullptr);
        // Generators 1 and 3 read what 0 and 2 write to the xmod buses: g / 2 gives bus 0 for
        // generator 1 and bus 1 for generator 3.
        if (g == 1 || g == 3) {
            v.analog[g].SetInputBus(&xmod[g / 2]);
            v.wavetable[g].SetInputBus(&xmod[g / 2]);
            v.noise[g].SetInputBus(&xmod[g / 2]);
        }
        v.panner[g].SetInputBus(&pan[g]);
        // The panner spreads its bus over both filter inputs.
        v.panner[g].SetOutputBuses(&filterIn[0], &filterIn[1]);
    }
    auto effectOut = [&](int32_t route) -> InBuffer2_c* {
        // Routes 1 to 4 choose effect[0] to effect[3] and 5 chooses effectBoth. Any other value
        // goes to the second filter's input, which puts the first filter in series with it.
        if (route >= 1 && route <= 4)
            return &effect[route - 1];
        return route == 5 ? &effectBoth : &filterIn[1];
    };
    for (int32_t k = 0; k < 2; ++k) {
        InBuffer2_c* out = effectOut(Get(layer, kGloFilters[k].route));
        // The saturator reads and writes the same bus, the one the four filter models take as
        // input.
        v.saturator[k].SetInputBus(&filterIn[k]);
        v.saturator[k].SetOutputBuses(&filterIn[k], nullptr);
        VariatorTone_c* models[4] = {&v.silk[k], &v.cream[k], &v.scream[k], &v.comb[k]};
        for (VariatorTone_c* m : models) {
            m->SetInputBus(&filterIn[k]);
            m->SetOutputBuses(out, nullptr);
        }
        v.cream[k].SetSecondInputBus(&xmodFilter[k]);
    }
}

void EngineVoiceRig::Start(int32_t voice, int32_t layer, int32_t key, int32_t velocity, bool taken, bool legato)
{
    QuendrixTone_c& v = *voices[static_cast<size_t>(voice)];
    // The modules must be connected before the note starts. The layer is kept because Release is
    // given only the voice and key.
    RouteOutputs(v, layer);
    voiceLayer[voice] = layer;
    v.StartNote(layer, NoteC_c(key, velocity, 0), taken, legato);
}

void EngineVoiceRig::Release(int32_t voice, int32_t key)
{
    voices[static_cast<size_t>(voice)]->NoteOff(voiceLayer[voice], Note_c(key, 64));
}

void EngineVoiceRig::BeginVoiceBuses(int32_t frames)
{
    // The effect buses are left out on purpose: beginning them here, once per voice, would break
    // the sum of the voices.
    for (InBuffer2_c* b : {&xmod[0], &xmod[1], &xmodFilter[0], &xmodFilter[1], &pan[0], &pan[1], &pan[2], &pan[3],
                           &filterIn[0], &filterIn[1]})
        b->BeginBlock(frames);
}

// The result has n frames even if all voices finish early; the rest is then whatever the effect
// buses still hold, normally silence. The block must be at least 1 and should not exceed
// kEngineBlockSize, the size the buses are set up with.
EngineVoiceRig::Output_s EngineVoiceRig::Render(int64_t n, int32_t block, std::vector<int32_t> which)
{
    if (which.empty())
        for (int32_t v = 0; v < static_cast<int32_t>(voices.size()); ++v)
            which.push_back(v);
    Output_s out;
    out.left.reserve(static_cast<size_t>(n));
    out.right.reserve(static_cast<size_t>(n));
    for (int64_t done = 0; done < n;) {
        // The minimum is taken in 64 bits because n may exceed 32: 1000 frames in blocks of 256
        // end with one of 232.
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, n - done));
        for (InBuffer2_c* b : {&effect[0], &effect[1], &effect[2], &effect[3], &effectBoth})
            b->BeginBlock(frames);
        for (int32_t v : which) {
            // The flags live in this call's result, so a new Render call tries a finished voice
            // again.
            if (out.finished[v])
                continue;
            // Begun anew before each voice, so that none of them takes in what the voice before it
            // left there.
            BeginVoiceBuses(frames);
            out.finished[v] = voices[static_cast<size_t>(v)]->Render(frames);
        }
        std::vector<float> l(static_cast<size_t>(frames), 0.0f), r(static_cast<size_t>(frames), 0.0f);
        // Buses that nothing wrote to are skipped; l and r start at zero, so a block without
        // content is silent.
        for (InBuffer2_c* b : {&effect[0], &effect[1], &effect[2], &effect[3], &effectBoth})
            if (b->HasContent())
                b->AddToStereo(l.data(), r.data(), frames);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
        done += frames;
    }
    return out;
}
