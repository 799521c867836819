// The plug-in object as a host sees it: identity, capabilities, host detection, life cycle, and
// the module table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/quendrix.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "tests/support/fake_host.h"
#include "tests/support/shell_config.h"
#include "tests/support/vst_event_list.h"

using qx::test::FakeHost;
using qx::test::TestEngine;
using qx::test::VstEventList;

namespace {

// The cast is not checked at run time. It holds because the effects passed here come from the
// host's Load, which builds a Synth.
Synth* SynthOf(AEffect* effect) { return static_cast<Synth*>(AudioEffect::FromAEffect(effect)); }

} // namespace

// ---- Entry and identity ---------------------------------------------------------------------------------

TEST(SynthEntry, HostWithoutVersionGetsNoPlugin)
{
    FakeHost host;
    // Version 0 is what a plug-in sees when the host does not answer the version question. The
    // entry asks once and gives up.
    host.version = 0;
    EXPECT_EQ(host.Load(), nullptr);
    EXPECT_EQ(host.Count(audioMasterVersion), 1);
    // Nothing was built: the plug-in would have asked for the host's name while constructing.
    EXPECT_EQ(host.Count(audioMasterGetProductString), 0);
}

TEST(SynthIdentity, AnnouncesItselfAsTheInstrument)
{
    FakeHost host;
    AEffect* e = host.Load();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, FourCC('V', 's', 't', 'P'));
    // The count for four layers with the parameters exposed to the host; a single layer announces
    // 716.
    EXPECT_EQ(e->numParams, 6399);
    EXPECT_EQ(e->numPrograms, 208);
    // Masked, so other flags may be set without failing the test.
    EXPECT_EQ(e->flags & (effFlagsProgramChunks | effFlagsCanReplacing | effFlagsIsSynth),
              effFlagsProgramChunks | effFlagsCanReplacing | effFlagsIsSynth);
    EXPECT_EQ(e->uniqueID, FourCC('Z', 'r', 'k', '3'));
    EXPECT_EQ(host.GetString(effGetEffectName), "Zarkel3");
    EXPECT_EQ(host.GetString(effGetProductString), "Zarkel3");
    EXPECT_EQ(host.GetString(effGetVendorString), "Nevrolt");
    EXPECT_EQ(host.Dispatch(effGetVendorVersion), 3210);
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(host.Dispatch(effGetNumMidiInputChannels), 16);
    EXPECT_EQ(host.Dispatch(effGetNumMidiOutputChannels), 16);
    EXPECT_EQ(host.Dispatch(effCanBeAutomated, 4000), 1);
    EXPECT_EQ(host.Dispatch(effKeysRequired), 0);  // the opcode asks the inverse: 0 = "send me keys"
    EXPECT_EQ(e->numOutputs, 8);                   // four stereo pairs until the pins are probed
    EXPECT_EQ(e->numInputs, 0);
}

TEST(SynthIdentity, CanDoAnswers)
{
    struct Case {
        const char* text;
        VstIntPtr answer;
    };
    // The whole text has to match, including its case: a known name with a letter added, the
    // beginning of one and a capital M all answer -1, as does the empty text.
    const Case cases[] = {
        {"receiveVstEvents", 1},   {"receiveVstMidiEvent", 1}, {"sendVstEvents", 1},
        {"sendVstMidiEvent", 1},   {"midiProgramNames", 1},    {"receiveVstTimeInfo", -1},
        {"receiveVstEventsX", -1}, {"receive", -1},            {"", -1},
        {"bypass", -1},            {"MidiProgramNames", -1},
    };
    FakeHost host;
    host.Load();
    for (const Case& c : cases) {
        // The dispatcher takes a writable pointer, so the literal is copied. The buffer is zeroed
        // and at most 63 characters are copied, which leaves a terminator in any case.
        char buffer[64] = {};
        std::strncpy(buffer, c.text, sizeof(buffer) - 1);
        EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, buffer), c.answer) << c.text;
    }
}

TEST(SynthIdentity, AnnouncedParameterCountFollowsLayersAndExposure)
{
    struct Case {
        int32_t layers;
        bool expose;
        VstInt32 numParams;
    };
    // The count depends on the number of layers as long as the parameters are exposed. Without
    // exposure it is 0, even with four layers.
    const Case cases[] = {{4, true, 6399}, {1, true, 716}, {4, false, 0}};
    for (const Case& c : cases) {
        SynthConfig config = qx::test::ShellTestConfig(nullptr, c.layers, 32, "Zrk3");
        config.exposeParameters = c.expose;
        // Built straight from the configuration and never opened: the announced count is already
        // settled by the constructor.
        Synth synth(config);
        EXPECT_EQ(synth.getAeffect()->numParams, c.numParams) << c.layers << " layers";
    }
}

TEST(SynthIdentity, VendorVersionFromVersionText)
{
    struct Case {
        const char* text;
        int32_t version;
    };
    // The first four digits are taken, anything else is skipped, and missing places are filled
    // with zeros on the right: "3.2.1" gives 321 and then 3210, "10" gives 1000, "12345" gives
    // 1234. A text without digits, or none at all, gives 0.
    const Case cases[] = {{"3.2.1", 3210}, {"10", 1000}, {"12345", 1234}, {"1", 1000},  {"v2.0 beta", 2000},
                          {"9999", 9999},  {"0.0", 0},   {"", 0},         {nullptr, 0}, {"abc", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Synth::ComputeVendorVersion(c.text), c.version) << (c.text ? c.text : "(none)");
}

TEST(SynthIdentity, HostDetection)
{
    struct Case {
        const char* product;
        const char* vendor;
        HostKind_e kind;
    };
    // A product is recognized by how its text begins, so version numbers and suffixes do not
    // matter. The vendor can decide too: Muse Research wins even over a product that reads Cubase.
    const Case cases[] = {
        {"Cubase VST", "Steinberg", kHostCubase},
        {"Cubasis", "", kHostCubase},
        {"Nuendo", "", kHostCubase},
        {"ProTools", "", kHostProTools},
        {"Live 9", "Ableton", kHostLive},
        {"Logic Pro", "", kHostLogic},
        {"Fruity Wrapper", "", kHostFruity},
        {"Orion", "", kHostOrion},
        {"Making Waves", "", kHostMakingWaves},
        {"MultitrackStudio", "", kHostMultitrackStudio},
        {"SingerSongWriter", "", kHostSingerSongWriter},
        {"Cakewalk VST", "", kHostCakewalk},
        {"Samplitude", "", kHostSamplitude},
        {"Tracktion", "", kHostTracktion},
        {"GarageBand", "", kHostGarageBand},
        {"REAPER", "Cockos", kHostReaper},
        {"Receptor", "", kHostReceptor},
        {"Cubase", "Muse Research", kHostReceptor},  // the vendor test comes after the products
        {"", "Muse Research", kHostReceptor},
        {"Chainer", "", kHostChainer},
        {"FX Teleport Server", "", kHostFxTeleportServer},
        {"Kore 2", "", kHostKore},
        {"cubase", "", kHostOther},  // case-sensitive
        {"My Cubase", "", kHostOther},  // only the beginning counts
        {"", "", kHostOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyHost(c.product, c.vendor), c.kind) << c.product << " / " << c.vendor;

    FakeHost host;
    // The same detection through a loaded plug-in, which asks the host for its texts. The product
    // text is kept whole although only its beginning decides the kind.
    host.product = "Live 10.1";
    host.Load();
    EXPECT_EQ(SynthOf(host.Effect())->GetHostKind(), kHostLive);
    EXPECT_EQ(SynthOf(host.Effect())->GetHostProductText(), "Live 10.1");

    FakeHost silent;
    // A host that gives neither product nor vendor is still accepted and counts as an unknown one.
    silent.product.clear();
    silent.vendor.clear();
    silent.Load();
    EXPECT_EQ(SynthOf(silent.Effect())->GetHostKind(), kHostOther);
}

TEST(SynthIdentity, OutputPinLabels)
{
    struct Case {
        int32_t pairs;
        int32_t mono;
        VstInt32 index;
        bool answered;
        const char* label;
        VstInt32 flags;
    };
    // A single pair without mono outputs carries the plain name on both pins. Otherwise pins are
    // numbered by pair: pin 5 of four pairs is 5 / 2 + 1 = 3, so S03. Mono pins follow the pairs
    // and count from 1: with one pair, pin 2 is M01, without the stereo flag.
    const Case cases[] = {
        {1, 0, 0, true, "Zarkel", kVstPinIsActive | kVstPinIsStereo},
        {1, 0, 1, true, "Zarkel", kVstPinIsActive | kVstPinIsStereo},
        {4, 0, 0, true, "Za S01", kVstPinIsActive | kVstPinIsStereo},
        {4, 0, 1, true, "Za S01", kVstPinIsActive | kVstPinIsStereo},
        {4, 0, 5, true, "Za S03", kVstPinIsActive | kVstPinIsStereo},
        {4, 0, 7, true, "Za S04", kVstPinIsActive | kVstPinIsStereo},
        {1, 2, 2, true, "Za M01", kVstPinIsActive},
        {1, 2, 3, true, "Za M02", kVstPinIsActive},
        {4, 0, 8, false, "", 0},  // a pin the plug-in does not offer
        {4, 0, -1, false, "", 0},
    };
    FakeHost host;
    host.Load();
    TestEngine engine(FakeHost::Callback());
    for (const Case& c : cases) {
        // One engine is configured anew for each case, so the labels must follow the current
        // configuration and not the one it was built with.
        engine.ConfigureOutputs(c.pairs, c.mono, 0);
        VstPinProperties pin{};
        const VstIntPtr ok = engine.getAeffect()->dispatcher(engine.getAeffect(), effGetOutputProperties, c.index, 0,
                                                              &pin, 0.0f);
        EXPECT_EQ(ok != 0, c.answered) << c.pairs << "/" << c.mono << " pin " << c.index;
        // For a refused pin only the answer counts; the contents of the record are left open.
        if (c.answered) {
            EXPECT_STREQ(pin.label, c.label);
            EXPECT_EQ(pin.flags, c.flags);
        }
    }
}

namespace {

class WheelEditor : public AEffEditor {
public:
    // Returning true marks the wheel as used, which the dispatcher passes on to the host as 1.
    bool onWheel(float distance) override
    {
        lastDistance = distance;
        return true;
    }
    float lastDistance = 0.0f;
};

} // namespace

TEST(SynthIdentity, MouseWheelReachesTheEditorOnly)
{
    FakeHost host;
    host.Load();
    // The wheel arrives as a vendor-specific call: index and value together identify it and the
    // float argument carries the distance. The last two checks replace one of the codes with 0,
    // and the call is then not taken for a wheel.
    const VstInt32 index = FourCC('s', 't', 'C', 'A');
    const VstIntPtr value = FourCC('W', 'h', 'e', 'e');
    // Without an editor there is nobody to take the wheel, so the answer is 0.
    EXPECT_EQ(host.Dispatch(effVendorSpecific, index, value, nullptr, 2.0f), 0);

    // Handed to the effect by setEditor; the test reads it afterwards but does not delete it.
    auto* editor = new WheelEditor();
    SynthOf(host.Effect())->setEditor(editor);
    EXPECT_EQ(host.Dispatch(effVendorSpecific, index, value, nullptr, -3.0f), 1);
    EXPECT_EQ(editor->lastDistance, -3.0f);
    EXPECT_EQ(host.Dispatch(effVendorSpecific, index, 0, nullptr, 1.0f), 0);
    EXPECT_EQ(host.Dispatch(effVendorSpecific, 0, value, nullptr, 1.0f), 0);
}

// ---- Life cycle ---------------------------------------------------------------------------------------------

TEST(SynthLifeCycle, OpenResumeRenderSuspendCloseThroughTheDispatcher)
{
    FakeHost host;
    AEffect* e = host.Load();
    ASSERT_NE(e, nullptr);
    host.Start(48000.0f, 512);
    Synth* synth = SynthOf(e);
    EXPECT_TRUE(synth->IsOpen());
    EXPECT_TRUE(synth->IsResumed());
    EXPECT_EQ(synth->GetEngineSampleRate(), 48000.0f);
    EXPECT_EQ(synth->GetMaxBlockSize(), 512);
    EXPECT_GE(host.Count(audioMasterWantMidi), 1);

    // The table is sized from the announced outputs, and each channel gets a buffer of 512 floats
    // to match the block size given to Start.
    std::vector<float*> outs(static_cast<size_t>(e->numOutputs));
    std::vector<std::vector<float>> buffers(outs.size(), std::vector<float>(512));
    for (size_t i = 0; i < outs.size(); ++i)
        outs[i] = buffers[i].data();
    for (int block = 0; block < 4; ++block)
        e->processReplacing(e, nullptr, outs.data(), 512);
    EXPECT_EQ(host.Dispatch(effIdle), 1);

    host.Dispatch(effMainsChanged, 0, 0);
    EXPECT_FALSE(synth->IsResumed());
    // Both e and synth dangle after this call, so it has to stay the last use of them.
    host.Dispatch(effClose);  // also deletes the plug-in, as hosts expect
}

TEST(SynthLifeCycle, ResumeWithoutOpenOpensAt44100)
{
    FakeHost host;
    host.Load();
    Synth* synth = SynthOf(host.Effect());
    EXPECT_FALSE(synth->IsOpen());
    // Value 1 resumes. A host that skips the open call must still get a working plug-in, so
    // resuming opens it and settles on 44100 Hz.
    host.Dispatch(effMainsChanged, 0, 1);
    EXPECT_TRUE(synth->IsOpen());
    EXPECT_EQ(synth->GetEngineSampleRate(), 44100.0f);
    EXPECT_TRUE(synth->IsSampleRateValid());
}

TEST(SynthLifeCycle, SampleRateValidityAndBlockSize)
{
    FakeHost host;
    host.Load();
    Synth* synth = SynthOf(host.Effect());
    EXPECT_EQ(synth->GetMaxBlockSize(), 256);
    // The lower limit is exclusive: exactly 1000 Hz is not valid, 1000.5 Hz is.
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, 1000.0f);
    EXPECT_TRUE(synth->IsOpen());  // the first sample rate opens the plug-in
    EXPECT_FALSE(synth->IsSampleRateValid());
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, 1000.5f);
    EXPECT_TRUE(synth->IsSampleRateValid());
    host.Dispatch(effSetBlockSize, 0, 512);
    EXPECT_EQ(synth->GetMaxBlockSize(), 512);
}

// A rate beyond what the instrument runs at is refused as a rate of 0 is: the call returns at once
// (nothing is sized from the rate), no module is active, the plug-in renders silence, and a later
// usable rate plays again. The highest usable rate plays. A suite of its own, which runs on one thread:
// ThreadSanitizer skips it (each rate builds the wave tables again), while the other life cycle tests
// still take the same locks under it.
TEST(SynthSampleRates, BeyondTheInstrumentAreRefusedAsZero)
{
    FakeHost host;
    AEffect* e = host.Load();
    ASSERT_NE(e, nullptr);
    host.Start();
    Synth* synth = SynthOf(e);
    std::vector<std::vector<float>> buffers(static_cast<size_t>(e->numOutputs), std::vector<float>(256));
    std::vector<float*> outs;
    for (auto& b : buffers)
        outs.push_back(b.data());
    // The peak of the first output pair over a note of 20 blocks.
    auto playNote = [&] {
        VstEventList on({{0, 0x90, 69, 100}});
        host.Dispatch(effProcessEvents, 0, 0, on.Get());
        double peak = 0.0;
        for (int32_t block = 0; block < 20; ++block) {
            e->processReplacing(e, nullptr, outs.data(), 256);
            // Only the first two channels are measured. A sample that is not finite counts as 1e9,
            // because std::max(peak, NaN) would return the old peak and hide it; this way it fails
            // the silence check.
            for (size_t c = 0; c < 2; ++c)
                for (float x : buffers[c])
                    peak = std::max(peak, std::isfinite(x) ? std::fabs(static_cast<double>(x)) : 1e9);
        }
        VstEventList off({{0, 0x80, 69, 0}});
        host.Dispatch(effProcessEvents, 0, 0, off.Get());
        return peak;
    };
    // Shows that the note is audible at the normal rate. Without this, the silence measured below
    // would prove nothing.
    ASSERT_GT(playNote(), 0.01);
    // NaN fails every ordered comparison, so a check that only asks whether the rate is above the
    // limit would let it through. The last entry is the very next float after the limit, which
    // pins the limit down exactly.
    const float beyond[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e12f, -44100.0f,
                            std::nextafter(kMaxSampleRate, 1e12f)};
    for (float rate : beyond) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        host.Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_FALSE(synth->IsSampleRateValid());
        // The refused rate is not kept: the engine holds 0, so nothing can calculate with it.
        EXPECT_EQ(synth->GetEngineSampleRate(), 0.0f);
        // Compared with a small bound and not with 0, because the guard pattern is still written
        // and is not pure zero.
        EXPECT_LT(playNote(), 1e-6);  // the guard pattern alone
        // Going back to a usable rate after each refused one shows that the refusal leaves no
        // lasting damage, and gives the next rate a playing engine to start from.
        host.Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        EXPECT_TRUE(synth->IsSampleRateValid());
        EXPECT_GT(playNote(), 0.01);
    }
    // The limit itself is usable, so the upper bound is inclusive, unlike the lower one.
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, kMaxSampleRate);
    EXPECT_TRUE(synth->IsSampleRateValid());
    EXPECT_EQ(synth->GetEngineSampleRate(), kMaxSampleRate);
    EXPECT_GT(playNote(), 0.01);
    host.Close();
}

TEST(SynthLifeCycle, IdleTimerRunsOnlyWhenTheHostDoesNotIdle)
{
    struct Case {
        bool hostIdles;
        bool timer;
    };
    // Exactly one source of idle calls is expected in each case: the host's own idle calls, or the
    // timer when the host does not supply them.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        FakeHost host;
        host.supplyIdle = c.hostIdles;
        host.Load();
        host.Dispatch(effOpen);
        Synth* synth = SynthOf(host.Effect());
        EXPECT_EQ(synth->IsIdleTimerRunning(), c.timer);
        EXPECT_TRUE(synth->HasIdleSource());
        host.Close();
    }
}

TEST(SynthLifeCycle, OpenRegistersTheSettingsRowsAndCloseClearsThem)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    // The second round shows that close leaves nothing behind that would be registered twice: the
    // table has 2 rows again, not 4.
    for (int round = 0; round < 2; ++round) {
        engine.open();
        ASSERT_TRUE(engine.IsOpen());
        ASSERT_EQ(engine.GetModuleRowCount(), 2);
        EXPECT_EQ(engine.GetModuleRow(0)->tag, FourCC('S', 'Y', 'G', '0'));
        EXPECT_EQ(engine.GetModuleRow(1)->tag, FourCC('S', 'Y', 'G', '1'));
        EXPECT_EQ(engine.GetModuleRow(1)->kind, kModuleInstrument);
        ASSERT_NE(engine.GetModuleRow(1)->paraSet, nullptr);
        // One set of settings for each of the four layers.
        EXPECT_EQ(engine.GetModuleRow(1)->paraSet->GetSetCount(), 4);
        EXPECT_NE(engine.GetHostMapEntry(1029), nullptr);
        engine.close();
        EXPECT_FALSE(engine.IsOpen());
        // After close, even a row and a map entry that existed a moment ago answer null, so
        // callers must be ready for null while the engine is closed.
        EXPECT_EQ(engine.GetModuleRowCount(), 0);
        EXPECT_EQ(engine.GetModuleRow(0), nullptr);
        EXPECT_EQ(engine.GetHostMapEntry(0), nullptr);
    }
}

TEST(SynthLifeCycle, ConstructionResetsTheSharedTempo)
{
    FakeHost host;
    host.giveTimeInfo = true;
    host.timeInfo.tempo = 97.0;
    host.timeInfo.flags = kVstTempoValid;
    TestEngine first(FakeHost::Callback());
    first.Start();
    std::vector<float> l(64), r(64);
    // Eight channel pointers share two buffers. That is enough here because the test looks at the
    // tempo and not at the samples.
    float* outs[8] = {l.data(), r.data(), l.data(), r.data(), l.data(), r.data(), l.data(), r.data()};
    first.processReplacing(nullptr, outs, 64);
    EXPECT_EQ(Synth::GetTempo(), 97.0);
    // The tempo is shared by all instances, so building a second one puts it back to 120 for the
    // first as well, until a render reads the host's tempo again.
    TestEngine second(FakeHost::Callback());
    EXPECT_EQ(Synth::GetTempo(), 120.0);
    EXPECT_DOUBLE_EQ(Synth::GetTempoReciprocal(), 1.0 / 120.0);
}

TEST(SynthLifeCycle, UnusableCountsNeverOpen)
{
    struct Case {
        int32_t mapEntries;
        int32_t realParameters;
        int32_t layers;
    };
    // In the first case the map has 700 entries for 716 parameters. In the second the map is long
    // enough and the 440 layers are what makes the counts unusable.
    for (const Case c : {Case{700, 716, 4}, Case{1030, 716, 440}}) {
        SynthConfig config = qx::test::ShellTestConfig(nullptr, c.layers, 32, "Zrk3");
        config.mapEntries = c.mapEntries;
        config.realParameters = c.realParameters;
        Synth synth(config);
        synth.open();
        // Resuming opens a plug-in that is still closed, so both ways in are tried and neither may
        // succeed.
        synth.resume();
        EXPECT_FALSE(synth.IsOpen());
    }
}

// ---- Module table -----------------------------------------------------------------------------------------

namespace {

// A module with two parameters: "Version" and one numeric value.
class ProbePart : public Part_c {
public:
    // The row that holds the part takes this code as its tag.
    int32_t GetModuleCode() const override { return FourCC('T', 'S', 'T', '0'); }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        ++defineCalls;
        // The definitions are filled in only when DeclareParameters answers true. The objects of a
        // row share one parameter set, so defineCalls counts the calls, not the sets that were
        // built.
        if (DeclareParameters(holder, sets, 2)) {
            DefineVersionParameter();
            // Parameter 1 ranges from 0 to 100 with a default of 10, the value the reset test
            // expects.
            GetParaSet()->GetParameter(0, 1)->DefineNumeric("Amount", "", 0.0f, 0, 100, 0, 10, 0);
            FinishDeclaration();
        }
    }
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override
    {
        // Other reasons for an update are not counted, so updates tells how often a changed value
        // was reported to this part.
        if (reason == kUpdateParameter)
            ++updates;
    }
    // Chooses the set, that is the layer, this part follows. Values of other sets can still be
    // read and written through it, but their changes are not reported to it.
    void Bind(int32_t set) { BindCurrentSet(set); }
    int32_t defineCalls = 0;
    int32_t updates = 0;
};

class ModuleTableTest : public ::testing::Test {
protected:
    // Opening registers the engine's own two rows, so the first row a test adds has index 2.
    void SetUp() override { engine.open(); }
    FakeHost host;
    TestEngine engine{FakeHost::Callback()};
};

} // namespace

TEST_F(ModuleTableTest, RowOfPlacesIsSetUpWhenItsLastPlaceArrives)
{
    ProbePart parts[4];
    int32_t row = -1;
    // A row of -1 asks for a new row, and its index is written back. The later calls pass that
    // index and fill the remaining places of the same row.
    engine.AddModule(&row, 0, &parts[0], 0, 4, kModuleInstrument);
    ASSERT_EQ(row, 2);
    engine.AddModule(&row, 1, &parts[1], 0, 4, kModuleInstrument);
    engine.AddModule(&row, 2, &parts[2], 0, 4, kModuleInstrument);
    // Nothing is declared while a place is still empty, and the parts do not know their owner yet.
    for (ProbePart& p : parts)
        EXPECT_EQ(p.defineCalls, 0);
    EXPECT_EQ(parts[0].GetOwner(), nullptr);
    engine.AddModule(&row, 3, &parts[3], 0, 4, kModuleInstrument);
    for (ProbePart& p : parts) {
        EXPECT_EQ(p.defineCalls, 1);
        EXPECT_EQ(p.GetOwner(), &engine);
        EXPECT_EQ(p.GetParaSet(), parts[0].GetParaSet());
    }
    EXPECT_EQ(engine.GetModuleRow(row)->tag, FourCC('T', 'S', 'T', '0'));
    // Four ways to be refused: a place after the last (0 to 3 exist), a negative place, no object,
    // and a row that does not exist.
    EXPECT_FALSE(engine.SetModuleInRow(row, 4, &parts[0]));
    EXPECT_FALSE(engine.SetModuleInRow(row, -1, &parts[0]));
    EXPECT_FALSE(engine.SetModuleInRow(row, 1, nullptr));
    EXPECT_FALSE(engine.SetModuleInRow(99, 1, &parts[0]));
}

TEST_F(ModuleTableTest, ObjectsOfARowShareOneSet)
{
    ProbePart parts[3];
    int32_t row = -1;
    // Registers a whole array at once: the address of the first object, the distance between two
    // objects, the order 1 and the number of places.
    engine.RegisterModuleArray(&row, &parts[0], sizeof(ProbePart), 1, 3, kModuleInstrument);
    ASSERT_GE(row, 0);
    EXPECT_EQ(engine.GetModuleRow(row)->paraSet->GetOrder(), 1);
    for (ProbePart& p : parts)
        p.UpdateActive();
    parts[0].Bind(2);
    parts[2].Bind(2);
    parts[1].Bind(1);
    // Written through a part that is bound to layer 1. The value is in the shared set, so all
    // three parts read 42, but only the two bound to layer 2 are told about it.
    parts[1].SetValue(2, 1, 42);
    for (ProbePart& p : parts)
        EXPECT_EQ(p.GetValue(2, 1), 42);
    EXPECT_EQ(parts[0].updates, 1);
    EXPECT_EQ(parts[1].updates, 0);  // bound to another layer
    EXPECT_EQ(parts[2].updates, 1);
    EXPECT_EQ(engine.GetModuleKind(engine.GetModuleRow(row)->paraSet), kModuleInstrument);
    ParaSet_c stranger(FourCC('N', 'O', 'N', 'E'), 1, 1);
    EXPECT_EQ(engine.GetModuleKind(&stranger), kModuleInstrument);  // 0 for a set no row holds
}

TEST_F(ModuleTableTest, FindModuleRowPrefersFirstObjects)
{
    // The first six parts lead a row each, part 9 is put only at a later place, and part 11 is in
    // no row.
    ProbePart parts[12];
    int32_t rows[6];
    // Rows 2..7; the object first in row 7 also sits at place 2 of row 3.
    for (int i = 0; i < 6; ++i)
        engine.RegisterModuleRow(&rows[i], &parts[i], i, 3, kModuleGlobal);
    engine.SetModuleInRow(rows[1], 2, &parts[5]);
    EXPECT_EQ(rows[5], 7);
    // Row 3 comes earlier in the table and also holds this object, but a row it leads has
    // priority. Part 9 leads none, so for it the later place in row 3 counts.
    EXPECT_EQ(engine.FindModuleRow(&parts[5]), 7);
    engine.SetModuleInRow(rows[1], 1, &parts[9]);
    EXPECT_EQ(engine.FindModuleRow(&parts[9]), 3);
    EXPECT_EQ(engine.FindModuleRow(&parts[11]), -1);
}

TEST_F(ModuleTableTest, RowAndKindOfAModuleFollowTheTableWhenItIsBuiltAgain)
{
    ProbePart a;
    ProbePart b;
    ProbePart stranger;
    int32_t rowA = -1;
    int32_t rowB = -1;
    engine.RegisterModuleArray(&rowA, &a, sizeof(ProbePart), 0, 1, kModuleInstrument);
    engine.RegisterModuleArray(&rowB, &b, sizeof(ProbePart), 0, 1, kModuleGlobal);
    EXPECT_EQ(engine.FindModuleRow(&a), rowA);
    EXPECT_EQ(engine.FindModuleRow(&b), rowB);
    EXPECT_EQ(engine.GetModuleKindOf(&a), kModuleInstrument);
    EXPECT_EQ(engine.GetModuleKindOf(&b), kModuleGlobal);
    EXPECT_EQ(engine.GetModuleKindOf(&stranger), kModuleInstrument);  // as for a set no row holds
    EXPECT_EQ(engine.GetModuleKindOf(nullptr), kModuleInstrument);

    // Closed, then opened with the rows in the other order and of other kinds: nothing of the old
    // table is answered.
    engine.close();
    engine.open();
    EXPECT_EQ(engine.FindModuleRow(&a), -1);
    // The variables still hold the row numbers from before the close, and the registration has to
    // replace them: b is registered first now and must get the lower number.
    engine.RegisterModuleArray(&rowB, &b, sizeof(ProbePart), 0, 1, kModuleInstrument);
    engine.RegisterModuleArray(&rowA, &a, sizeof(ProbePart), 0, 1, kModuleGlobal);
    EXPECT_LT(rowB, rowA);
    EXPECT_EQ(engine.FindModuleRow(&a), rowA);
    EXPECT_EQ(engine.FindModuleRow(&b), rowB);
    EXPECT_EQ(engine.GetModuleKindOf(&a), kModuleGlobal);
    EXPECT_EQ(engine.GetModuleKindOf(&b), kModuleInstrument);
    // Asking by object and asking by parameter set must agree, also after the table was built
    // again.
    EXPECT_EQ(engine.GetModuleKindOf(&a), engine.GetModuleKind(a.GetParaSet()));
}

TEST_F(ModuleTableTest, IteratorVisitsTheObjectsBoundToALayer)
{
    ProbePart voices[32];
    int32_t row = -1;
    engine.RegisterModuleArray(&row, &voices[0], sizeof(ProbePart), 0, 32, kModuleInstrument);
    const int bound[] = {3, 7, 8, 20, 31};
    for (int i = 0; i < 32; ++i)
        voices[i].Bind(0);
    for (int i : bound)
        voices[i].Bind(1);
    // Keeps the position between the calls, so each search needs a fresh one.
    ModuleIterator_s it;
    int32_t foundRow = -1;
    int32_t place = 0;
    Part_c* object = nullptr;
    std::vector<Part_c*> seen;
    // voices[5] only tells which row to search. It is bound to layer 0 itself and is not among the
    // five results, which come in the order of their places.
    while (engine.NextModuleForObject(it, 1, &voices[5], &object, &foundRow, &place))
        seen.push_back(object);
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], &voices[bound[i]]);
    EXPECT_EQ(foundRow, row);
    ModuleIterator_s outside;
    // There are layers 0 to 3, so a search for layer 4 ends at once.
    EXPECT_FALSE(engine.NextModuleForObject(outside, 4, &voices[0], &object, &foundRow, &place));
    ModuleIterator_s noEntry;
    EXPECT_FALSE(engine.NextModuleForEntry(noEntry, 1, 5, &object, &foundRow, &place));  // an empty map entry
}

TEST_F(ModuleTableTest, InputBusesAreListedOnceAndAtMost128)
{
    ProbePart parts[3];
    int32_t rows[3];
    for (int i = 0; i < 3; ++i)
        engine.RegisterModuleArray(&rows[i], &parts[i], sizeof(ProbePart), 0, 1, kModuleGlobal);
    InBuffer2_c shared;
    // The same bus is assigned to three rows and is still listed once, while each part gets its
    // own link to it.
    for (int i = 0; i < 3; ++i)
        engine.AssignInputBus(rows[i], &shared, i == 2, -1);
    EXPECT_EQ(engine.GetInputBusCount(), 1);
    EXPECT_EQ(parts[0].GetInputBus(), &shared);
    EXPECT_EQ(parts[2].GetInput(false), &shared);
    // Ignored: the row has a single place, so nothing is linked there, and the bus was listed
    // already.
    engine.AssignInputBus(rows[0], &shared, false, 5);  // a place the row does not have
    // Assigned with row -1, a bus is listed without belonging to a module. The shared bus has
    // taken index 0, so 127 of these 130 fit: many[126] ends up at index 127 and the last three
    // are dropped.
    std::vector<InBuffer2_c> many(130);
    for (InBuffer2_c& bus : many)
        engine.AssignInputBus(-1, &bus, false, -1);
    EXPECT_EQ(engine.GetInputBusCount(), 128);
    EXPECT_EQ(engine.GetInputBus(127), &many[126]);
}

TEST_F(ModuleTableTest, InputBusesAreSplitIntoVoiceAndSharedListsInOrder)
{
    static const float silence[kEngineBlockSize] = {};
    InBuffer2_c buses[4];
    const bool voice[4] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        // Voice and shared are set as opposites, so each bus belongs to exactly one list: 0 and 2
        // to the voices, 1 and 3 to the shared ones.
        buses[i].Setup("probe", kEngineBlockSize, 1, silence, voice[i], !voice[i]);
        engine.AssignInputBus(-1, &buses[i], false, -1);
    }
    // A repeated assignment must neither lengthen the voice list nor move the bus within it.
    engine.AssignInputBus(-1, &buses[2], false, -1);  // listed once only
    const auto voiceBuses = engine.GetVoiceInputBuses();
    const auto sharedBuses = engine.GetSharedInputBuses();
    ASSERT_EQ(voiceBuses.size(), 2u);
    ASSERT_EQ(sharedBuses.size(), 2u);
    EXPECT_EQ(voiceBuses[0], &buses[0]);
    EXPECT_EQ(voiceBuses[1], &buses[2]);
    EXPECT_EQ(sharedBuses[0], &buses[1]);
    EXPECT_EQ(sharedBuses[1], &buses[3]);
}

TEST_F(ModuleTableTest, RegistrationsBeyondCapacityOrMalformedAreIgnored)
{
    static ProbePart part;
    // No registration hands out -7, so finding it unchanged proves that the three calls below did
    // not write a row. They pass no object, no places and no distance between objects.
    int32_t row = -7;
    engine.RegisterModuleArray(&row, nullptr, 8, 0, 1, kModuleGlobal);
    engine.RegisterModuleArray(&row, &part, 8, 0, 0, kModuleGlobal);
    engine.RegisterModuleArray(&row, &part, 0, 0, 1, kModuleGlobal);
    EXPECT_EQ(row, -7);
    // Each pass adds a row with two places of which only the first is filled. The rows stay
    // incomplete, so the one part is not set up again and again.
    while (engine.GetModuleRowCount() < kModuleRowCapacity)
        engine.RegisterModuleRow(&row, &part, 0, 2, kModuleGlobal);
    EXPECT_EQ(row, kModuleRowCapacity - 1);
    // The table is full: neither the count nor the caller's row variable may change.
    engine.RegisterModuleRow(&row, &part, 0, 2, kModuleGlobal);
    EXPECT_EQ(engine.GetModuleRowCount(), kModuleRowCapacity);
    EXPECT_EQ(row, kModuleRowCapacity - 1);
}

TEST_F(ModuleTableTest, ResetAllModulesRestoresDefaultsQuietly)
{
    ProbePart part;
    int32_t row = -1;
    engine.RegisterModuleArray(&row, &part, sizeof(ProbePart), 0, 1, kModuleInstrument);
    part.Bind(0);
    part.SetValue(0, 1, 77);
    // Set 3 is not the one the part is bound to; the reset must reach it as well.
    part.SetValue(3, 1, 55);
    // Taken after the writes above, which may have been reported to the part, so only reports made
    // by the reset itself would show.
    const int32_t updates = part.updates;
    engine.ResetAllModules();
    EXPECT_EQ(part.GetValue(0, 1), 10);
    EXPECT_EQ(part.GetValue(3, 1), 10);
    EXPECT_EQ(part.updates, updates);
}
