// The engine under two threads: the user-interface side writes host parameters, steps programs and
// randomises while the audio side renders MIDI; two instances at two rates open and play at once;
// bank loads meet effect-slot writes from another thread, and the host's program changes meet the
// audio thread's notes. Run under AddressSanitizer and ThreadSanitizer with the other threaded tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "effects/layer_volume_pan.h"
#include "engine/global_part_parameters.h"
#include "framework/command_codes.h"
#include "framework/module_param_files.h"
#include "plugin/arpeggiator.h"
#include "plugin/controller_assignments.h"
#include "plugin/global_settings.h"
#include "plugin/midi_layer.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_presets_fixture.h"
#include "tests/support/engine_rig.h"
#include "tests/support/registry_sandbox.h"

using enginetest::EnginePresetsTest;
using enginetest::EngineRig;
using enginetest::Stereo;
using enginetest::kCmdRandomise;
using enginetest::kTypeDelay;
using enginetest::kTypeGate;
using enginetest::kTypeReverb;
using enginetest::kTypeStereoDelay;

TEST(EngineThreads, UserInterfaceChangesWhileTheAudioThreadRenders)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    // The first layer sounds through the Silk filter into a Delay, modules whose reset clears state
    // the audio thread renders from. The editor randomises the second layer between the host's
    // writes: no reset of it may reach the first layer's modules from this thread.
    const auto soundThroughSilkAndDelay = [&e] {
        QuendrixGlo_c& global = e.GetGlobalPart();
        for (const auto& [parameter, value] : {std::pair{kGloFilter0Type, 0}, std::pair{kGloEffect0Type, kTypeDelay},
                                              std::pair{kGloEffect0On, 1}}) {
            global.SetValue(0, parameter, value);
            e.OnModuleParameterChanged(0, &global, parameter);
        }
    };
    soundThroughSilkAndDelay();
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int32_t> blocks{0};
    std::thread audio([&] {
        int key = 40;
        std::vector<float> l(256), r(256), i0(256), i1(256);
        float* outputs[2] = {l.data(), r.data()};
        float* inputs[2] = {i0.data(), i1.data()};
        for (int block = 0; !stop.load() || block < 50; ++block) {
            VstMidiEvent on{};
            on.type = kVstMidiType;
            on.byteSize = sizeof(VstMidiEvent);
            on.midiData[0] = static_cast<char>(0x90);
            on.midiData[1] = static_cast<char>(key);
            on.midiData[2] = 100;
            struct {
                VstInt32 numEvents;
                VstIntPtr reserved;
                VstEvent* events[2];
            } events{1, 0, {reinterpret_cast<VstEvent*>(&on), nullptr}};
            if (block % 4 == 0) {
                e.processEvents(reinterpret_cast<VstEvents*>(&events));
                key = 40 + (key - 39) % 40;
            }
            e.processReplacing(inputs, outputs, 256);
            for (float x : l)
                if (!std::isfinite(x))
                    finite.store(false);
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 716; i += 3)
            e.setParameter(i + 1280 * (round % 4), static_cast<float>((i * 37 + round * 11) % 100) / 100.0f);
        soundThroughSilkAndDelay();
        // The first layer's voices and its delay render with them before the second layer changes.
        const int32_t before = blocks.load();
        while (blocks.load() < before + 4)
            std::this_thread::yield();
        for (int32_t press = 0; press < 4; ++press)
            e.HandleCommand(kCmdRandomise, 1, 0, nullptr);
        e.HandleCommand(kCmdRandomise, 0, 0, nullptr);
        e.HandleCommand(kCmdProgramForward, 1, 0, nullptr);
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
}

namespace {

// The first host entry with this name, or -1.
int32_t FindEntry(Quendrix_c& e, const char* name)
{
    for (int32_t entry = 0; entry < 716; ++entry) {
        char text[64] = {};
        e.getParameterName(entry, text);
        if (std::strcmp(text, name) == 0)
            return entry;
    }
    return -1;
}

}  // namespace

TEST(EngineThreads, EveryHostWriteTakesEffectByTheNextBlock)
{
    // The user-interface thread writes the first layer's voice count, legato mode and sound
    // parameters while the audio thread plays notes on that layer. After each round of writes the
    // audio thread finishes one block that began after it; the layer state that block rendered
    // with must be the one the writes asked for.
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const int32_t voicesEntry = FindEntry(e, "Voices");
    const int32_t legatoEntry = FindEntry(e, "Envelope Legato Mode");
    ASSERT_GE(voicesEntry, 0);
    ASSERT_GE(legatoEntry, 0);
    Instrument_c* layer = e.GetInstrument(0);
    ASSERT_NE(layer, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> published{0};
    std::atomic<int32_t> rendered{0};
    std::atomic<int32_t> seenPolyphony{-1};
    std::atomic<bool> seenLegato{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* outputs[2] = {l.data(), r.data()};
        for (int block = 0; !stop.load(); ++block) {
            const int32_t write = published.load(std::memory_order_acquire);
            VstMidiEvent note{};
            note.type = kVstMidiType;
            note.byteSize = sizeof(VstMidiEvent);
            note.midiData[0] = static_cast<char>(block % 2 ? 0x80 : 0x90);
            note.midiData[1] = static_cast<char>(48 + (block / 2) % 24);
            note.midiData[2] = 100;
            VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
            e.processEvents(&events);
            e.processReplacing(nullptr, outputs, 256);
            seenPolyphony.store(layer->GetPolyphony());
            seenLegato.store(layer->GetLegatoOption());
            rendered.store(write, std::memory_order_release);
        }
    });
    const int32_t maxVoices = layer->GetMaxVoices();
    int32_t mismatches = 0;
    for (int32_t k = 1; k <= 120; ++k) {
        e.setParameter(voicesEntry, static_cast<float>(k % 13) / 12.0f);
        e.setParameter(legatoEntry, static_cast<float>(k % 2));
        for (int32_t i = 0; i < 8; ++i)
            e.setParameter((k * 8 + i) % 454, static_cast<float>((k * 37 + i * 11) % 100) / 100.0f);
        const int32_t voices = e.GetParameterIntValue(voicesEntry);
        const int32_t expected = voices >= 13 ? maxVoices : voices;
        const bool legato = e.GetParameterIntValue(legatoEntry) != 0;
        published.store(k, std::memory_order_release);
        while (rendered.load(std::memory_order_acquire) < k)
            std::this_thread::yield();
        if (seenPolyphony.load() != expected || seenLegato.load() != legato)
            ++mismatches;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(EngineThreads, TwoInstancesAtTwoRatesOpenAndPlayAtOnce)
{
    Stereo results[2];
    auto run = [&](int which, float rate) {
        EngineRig rig(true, true, rate);
        rig.Midi(0x90, 69, 100);
        results[which] = rig.Render(static_cast<int32_t>(rate / 4));
    };
    std::thread a(run, 0, 44100.0f);
    std::thread b(run, 1, 96000.0f);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(qxtest::AllFinite(results[i].left.data(), results[i].left.size()));
        EXPECT_GT(qxtest::Peak(results[i].left.data(), results[i].left.size()), 0.05);
    }
    const double f44 = qxtest::PeakFrequency(results[0].left.data() + 2048, 8192, 44100.0, 50.0);
    const double f96 = qxtest::PeakFrequency(results[1].left.data() + 4096, 16384, 96000.0, 50.0);
    EXPECT_NEAR(qxtest::Cents(f44, 440.0), 0.0, 15.0);
    EXPECT_NEAR(qxtest::Cents(f96, 440.0), 0.0, 15.0);
}

namespace {

// Host entries of the four slots' "Effect N Type" and "Effect N On/Off"; both follow the host layer.
constexpr int32_t kFirstTypeEntry = 489;
constexpr int32_t kFirstSwitchEntry = 493;
constexpr int32_t kSlotTypeParameters[QuendrixInst_c::kEffectSlots] = {123, 125, 161, 163};

float TypeValue(int32_t type)
{
    return static_cast<float>(type) / static_cast<float>(QuendrixInst_c::kEffectTypes - 1);
}

int32_t HostIndex(int32_t entry, int32_t layer)
{
    return entry + layer * Quendrix_c::kParameterStride;
}

// A bank whose every layer runs the given types in its four slots, all switched on.
std::vector<uint8_t> BankWithSlotTypes(EngineRig& rig, const int32_t (&types)[QuendrixInst_c::kEffectSlots])
{
    Quendrix_c& e = rig.Engine();
    for (int32_t layer = 0; layer < Quendrix_c::kLayers; ++layer)
        for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k) {
            e.setParameter(HostIndex(kFirstTypeEntry + k, layer), TypeValue(types[k]));
            e.setParameter(HostIndex(kFirstSwitchEntry + k, layer), 1.0f);
        }
    return rig.Chunk(false);
}

// Every slot runs the object its type names, enabled, and a selected delay has its line.
void ExpectSlotsFollowTheirTypes(Quendrix_c& e)
{
    for (int32_t layer = 0; layer < Quendrix_c::kLayers; ++layer)
        for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k) {
            SCOPED_TRACE(testing::Message() << "layer " << layer << " slot " << k);
            QuendrixInst_c& l = e.GetLayer(layer);
            const int32_t type = e.GetGlobalPart().GetValue(layer, kSlotTypeParameters[k]);
            VariatorInst_c* expected = l.GetEffect(type, k);
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(l.GetActiveEffect(k), expected);
            EXPECT_TRUE(expected->IsEnabled());
            if (type == kTypeDelay) {
                EXPECT_GT(l.delay[k].GetLineLength(), 0);
            }
        }
}

}  // namespace

TEST(EngineThreads, BankLoadsAndEffectSlotWritesFromAnotherThreadStaySafe)
{
    // A host loads banks on its user-interface thread while its audio thread automates the slots'
    // types and switches between the blocks it renders. Every load and every write selects and
    // frees delay lines; none may free a line another is filling, and at the end every slot runs
    // what its type says.
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const std::vector<uint8_t> delays = BankWithSlotTypes(rig, {kTypeDelay, kTypeDelay, kTypeDelay, kTypeDelay});
    const std::vector<uint8_t> mixed =
        BankWithSlotTypes(rig, {kTypeReverb, kTypeDelay, kTypeGate, kTypeDelay});
    ASSERT_FALSE(delays.empty());
    ASSERT_FALSE(mixed.empty());

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int32_t> writes{0};
    std::thread host([&] {
        std::vector<float> l(64), r(64);
        float* outputs[2] = {l.data(), r.data()};
        const int32_t types[] = {kTypeDelay, kTypeReverb, kTypeGate, kTypeStereoDelay};
        for (int32_t round = 0; !stop.load(); ++round) {
            for (int32_t layer = 0; layer < Quendrix_c::kLayers; ++layer)
                for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k) {
                    e.setParameter(HostIndex(kFirstTypeEntry + k, layer), TypeValue(types[(round + k + layer) % 4]));
                    e.setParameter(HostIndex(kFirstSwitchEntry + k, layer), static_cast<float>((round + k) % 2));
                }
            writes.fetch_add(1);
            if (round % 8 == 0) {
                e.processReplacing(nullptr, outputs, 64);
                if (!qxtest::AllFinite(l.data(), l.size()))
                    finite.store(false);
            }
        }
    });
    for (int32_t load = 0; load < 40; ++load) {
        // Each load starts while the other thread is writing.
        const int32_t before = writes.load();
        while (writes.load() == before)
            std::this_thread::yield();
        EXPECT_GT(rig.SetChunk(load % 2 ? mixed : delays, false), 0);
    }
    stop.store(true);
    host.join();
    EXPECT_TRUE(finite.load());
    ExpectSlotsFollowTheirTypes(e);
}

TEST(EngineThreads, AControllerOnAnEffectTypeLeavesTheSwapToTheIdleSide)
{
    // A controller writes from the audio thread, which never allocates or frees: the slot's new
    // object is chosen, and a delay's line allocated, when idle work is next drained.
    qx::test::RegistrySandbox registry{"EffectTypeCc"};
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    QuendrixInst_c& layer = e.GetLayer(0);
    e.setParameter(kFirstTypeEntry, TypeValue(kTypeReverb));
    ASSERT_EQ(layer.GetActiveEffect(0), &layer.reverb[0]);
    ASSERT_EQ(layer.delay[0].GetLineLength(), 0);

    ECS2_c& assignments = e.GetControllerAssignments();
    assignments.SetValue(0, ECS2_c::kMode, ECS2_c::kModeLearn);
    e.OnControlClicked(kFirstTypeEntry);
    rig.Midi(0xB0, 20, 127);
    rig.Render(64);
    assignments.SetValue(0, ECS2_c::kMode, ECS2_c::kModeOff);
    e.DrainIdleQueue();
    ASSERT_EQ(assignments.GetActiveCount(), 1);
    VariatorInst_c* before = layer.GetActiveEffect(0);
    ASSERT_NE(before, &layer.delay[0]);

    rig.Midi(0xB0, 20, 0);
    rig.Render(64);
    EXPECT_EQ(e.GetGlobalPart().GetValue(0, kSlotTypeParameters[0]), kTypeDelay);
    EXPECT_EQ(layer.GetActiveEffect(0), before);
    EXPECT_EQ(layer.delay[0].GetLineLength(), 0);

    e.DrainIdleQueue();
    EXPECT_EQ(layer.GetActiveEffect(0), &layer.delay[0]);
    EXPECT_TRUE(layer.delay[0].IsEnabled());
    EXPECT_GT(layer.delay[0].GetLineLength(), 0);
    EXPECT_FALSE(before->IsEnabled());
}

namespace {

using ProgramChangeThreadsTest = EnginePresetsTest;

}  // namespace

TEST_F(ProgramChangeThreadsTest, HostProgramChangesWhileTheAudioThreadPlays)
{
    // The host steps between two multis of the open library (setProgram, carried out when idle
    // work is drained) while its audio thread plays notes on the first layer. A multi load resets
    // and re-initialises every layer and voice; the audio thread must not be rendering them then.
    const std::string library = Folder("Zarkel3Banks/Threads");
    SetMarkers(*engine, 60);
    ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(library + "/1 dawn.fxp")));
    SetMarkers(*engine, 80);
    ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(library + "/2 dusk.fxp")));
    engine->OpenLibraryFolder(FilePath_c(library), false);
    ASSERT_EQ(engine->GetMultiProgramList()->GetCount(), 2);
    ASSERT_EQ(Markers(*engine), (std::vector<int32_t>{60, 61, 62, 63}));

    Quendrix_c& e = *engine;
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int32_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* outputs[2] = {l.data(), r.data()};
        for (int32_t block = 0; !stop.load(); ++block) {
            VstMidiEvent note{};
            note.type = kVstMidiType;
            note.byteSize = sizeof(VstMidiEvent);
            note.midiData[0] = static_cast<char>(block % 4 == 3 ? 0x80 : 0x90);
            note.midiData[1] = static_cast<char>(48 + (block / 4) % 24);
            note.midiData[2] = 100;
            VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
            e.processEvents(&events);
            e.processReplacing(nullptr, outputs, 256);
            if (!qxtest::AllFinite(l.data(), l.size()))
                finite.store(false);
            blocks.fetch_add(1);
        }
    });
    for (int32_t change = 1; change <= 24; ++change) {
        // Each change meets sounding voices.
        const int32_t before = blocks.load();
        while (blocks.load() < before + 2)
            std::this_thread::yield();
        e.setProgram(change % 2);
        e.DrainIdleQueue();
        EXPECT_EQ(e.GetSynGlo().GetValue(0, SynGlo_c::kProgram), change % 2);
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(Markers(e), (std::vector<int32_t>{60, 61, 62, 63}));
}

TEST(EngineThreads, AMultiOfferedAsAProgramLoadsWhileTheAudioThreadAutomates)
{
    // The host hands a whole multi as the edit layer's program on its user-interface thread while
    // its audio thread automates between blocks. Only a reaction on the loading thread itself may
    // refuse a multi for a layer: the other thread's reactions to its writes never do.
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const std::vector<uint8_t> multi = rig.Chunk(false);
    ASSERT_FALSE(multi.empty());
    std::atomic<bool> stop{false};
    std::atomic<int32_t> writes{0};
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* outputs[2] = {l.data(), r.data()};
        for (int32_t round = 0; !stop.load(); ++round) {
            for (int32_t i = 0; i < 8; ++i)
                e.setParameter((round * 8 + i) % 454, static_cast<float>((round * 37 + i * 11) % 100) / 100.0f);
            e.processReplacing(nullptr, outputs, 64);
            writes.fetch_add(1);
        }
    });
    int32_t refused = 0;
    for (int32_t load = 0; load < 30; ++load) {
        // Each load starts while the other thread is writing.
        const int32_t before = writes.load();
        while (writes.load() == before)
            std::this_thread::yield();
        if (rig.SetChunk(multi, true) <= 0)
            ++refused;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(e.IsMultiPresetAccepted());
}

namespace {

enum class OtherLayerChanges { kNone, kEffectsOnly, kWithLoads };

// At 96 kHz in blocks of 64 the first layer holds a chord through a Delay and a Reverb while the
// second, on channel 2 with its level off, plays short notes into four effects of its own. With
// changes, the user-interface thread meanwhile chooses its slots' types again and again (every kind
// in turn), switches its slots off and on, randomises it and, when asked, loads its own program into
// it and pastes its arpeggiator's settings back. The first layer's output, which is all that sounds: it owns its voices before the second
// plays, so no change of the second can move them.
Stereo PlayBesideAnotherLayersRestarts(OtherLayerChanges changes)
{
    constexpr int32_t kFrames = 64;
    constexpr int32_t kBlocks = 1500;
    EngineRig rig(true, true, 96000.0f);
    Quendrix_c& e = rig.Engine();
    SynGloIns_c& settings = e.GetSynGloIns();
    for (int32_t l = 0; l < 2; ++l) {
        settings.SetValue(l, SynGloIns_c::kChannel, l);
        settings.SetValue(l, SynGloIns_c::kMute, 0);
    }
    const int32_t playingTypes[] = {kTypeDelay, kTypeReverb};
    const int32_t otherTypes[] = {kTypeStereoDelay, 1, 4, kTypeReverb};
    for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k) {
        if (k < 2) {
            e.setParameter(HostIndex(kFirstTypeEntry + k, 0), TypeValue(playingTypes[k]));
            e.setParameter(HostIndex(kFirstSwitchEntry + k, 0), 1.0f);
        }
        e.setParameter(HostIndex(kFirstTypeEntry + k, 1), TypeValue(otherTypes[k]));
        e.setParameter(HostIndex(kFirstSwitchEntry + k, 1), 1.0f);
    }
    e.GetLayer(1).volPan.SetNormalized(1, GloVolPan_c::kLevel, 0.0f);
    e.SelectEditInstrument(1);
    const std::vector<uint8_t> program = rig.Chunk(true);

    Stereo out;
    std::atomic<int32_t> rendered{0};
    std::thread audio([&] {
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (block == 0)
                for (int32_t key : {48, 55, 64})
                    rig.Midi(0x90, static_cast<uint8_t>(key), 100);
            if (block % 40 == 4)
                rig.Midi(0x91, static_cast<uint8_t>(60 + block / 40 % 12), 110);
            if (block % 40 == 24)
                rig.Midi(0x81, static_cast<uint8_t>(60 + block / 40 % 12), 0);
            const Stereo part = rig.Render(kFrames, kFrames);
            out.left.insert(out.left.end(), part.left.begin(), part.left.end());
            out.right.insert(out.right.end(), part.right.begin(), part.right.end());
            rendered.store(block + 1);
        }
    });
    for (int32_t round = 0; changes != OtherLayerChanges::kNone && rendered.load() < kBlocks; ++round) {
        // Each change lands somewhere in a block; the next waits for a block or two to pass.
        const int32_t before = rendered.load();
        while (rendered.load() < before + 1 + round % 2 && rendered.load() < kBlocks)
            std::this_thread::yield();
        const int32_t k = round % QuendrixInst_c::kEffectSlots;
        switch (round % 6) {
        case 0: e.setParameter(HostIndex(kFirstTypeEntry + k, 1), TypeValue(round / 5 % QuendrixInst_c::kEffectTypes)); break;
        case 1: e.setParameter(HostIndex(kFirstSwitchEntry + k, 1), 0.0f); break;
        case 2: e.setParameter(HostIndex(kFirstSwitchEntry + k, 1), 1.0f); break;
        case 3: e.HandleCommand(kCmdRandomise, 1, 0, nullptr); break;
        case 4:
            if (changes == OtherLayerChanges::kWithLoads) {
                EXPECT_GT(rig.SetChunk(program, true), 0);
            }
            break;
        case 5:
            // The arpeggiator's own settings pasted back, as its "File IO" does.
            if (changes == OtherLayerChanges::kWithLoads) {
                StepSeq_c* arpeggiator = e.GetLayer(1).GetSequencer(0);
                EXPECT_TRUE(e.GetModuleManager().CopyToBufferA(arpeggiator, 1));
                EXPECT_TRUE(e.GetModuleManager().PasteFromBufferA(arpeggiator, 1));
            }
            break;
        }
    }
    audio.join();
    return out;
}

}  // namespace

TEST(EngineThreads, AnotherLayersEffectsStartingAgainLeaveAPlayingLayerUntouched)
{
    const Stereo alone = PlayBesideAnotherLayersRestarts(OtherLayerChanges::kNone);
    ASSERT_GT(qxtest::Peak(alone.left.data(), alone.left.size()), 1e-2);
    for (OtherLayerChanges changes : {OtherLayerChanges::kEffectsOnly, OtherLayerChanges::kWithLoads}) {
        SCOPED_TRACE(changes == OtherLayerChanges::kWithLoads ? "with loads" : "effects and Random");
        const Stereo beside = PlayBesideAnotherLayersRestarts(changes);
        ASSERT_EQ(alone.left.size(), beside.left.size());
        size_t differing = 0;
        for (size_t i = 0; i < alone.left.size(); ++i)
            if (alone.left[i] != beside.left[i] || alone.right[i] != beside.right[i])
                ++differing;
        EXPECT_EQ(differing, 0u);
    }
}
