// The module base: declaring parameters per module row, the update protocol and its reasons,
// note-on binding to a layer's set, children and event fan-out, key and velocity scaling, and the
// enable/disable handshake with the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/audio_patch_bay.h"
#include "framework/chunk_block.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "tests/support/fake_engine.h"

namespace {

// The packed code comes back in three forms in the tests: as the set's module code, as the first
// little-endian word of a stored block, and as the text "TST0".
constexpr int32_t kCode = MakeFourCharCode("TST0");

// One recorded call. The defaulted equality lets whole vectors be compared, so a missing, extra or
// reordered call fails a test as surely as a wrong argument does.
struct UpdateCall {
    UpdateReason_e reason;
    int32_t set;
    int32_t index;
    bool operator==(const UpdateCall&) const = default;
};

// A module with four parameters that records what reaches it.
class Probe_c : public Part_c {
public:
    // The version is held in hundredths, so the default 200 is shown as "2.00" and 300 as "3.00".
    explicit Probe_c(int32_t version = 200) : version(version) {}

    int32_t GetModuleCode() const override { return kCode; }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        // A false answer means this object must not define anything: later objects of a row share
        // the set the first one created, and defining again would overwrite it.
        if (!DeclareParameters(holder, sets, 4))
            return;
        ++definitions;
        DefineVersionParameter(version);
        // Rows are addressed per set, and just set 0 is filled in here. The declaration tests then
        // expect the same names and defaults in every other set.
        Parameter_c* row = GetParameterRow(0);
        // The range is 20 to 20000 with a default of 1000. Several tests write 20 or 20000 and
        // look for 1000 after a reset or a refused copy, so changing these numbers breaks them.
        row[1].DefineNumeric("Cutoff", "Hz", 0.0f, 20, 20000, 0, 1000, 0);
        row[2].DefineSwitch("Sync", 0);
        row[3].DefineText("File", false, false, "none");
        FinishDeclaration();
    }
    // Records and does nothing else, so whatever stands in updates is exactly what the base class
    // decided to deliver to this object.
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override { updates.push_back({reason, set, index}); }
    void ClearState() override { ++clears; }
    // This and the other counting overrides count first and then call the base, because the base
    // does the real work, such as passing the event on to children or clearing state.
    void Suspend() override { ++suspends; Part_c::Suspend(); }
    void Resume() override { ++resumes; Part_c::Resume(); }
    void ResetAllParameters() override { ++resets; Part_c::ResetAllParameters(); }
    // Logs the request before the base turns it into Update calls for the row. Keeping changes
    // apart from updates lets a test tell "was announced" from "reached a bound object".
    bool ParameterChanged(int32_t set, int32_t index) override
    {
        changes.push_back({kUpdateParameter, set, index});
        return Part_c::ParameterChanged(set, index);
    }
    void NoteOn(int32_t set, Note_c n, bool stolen, bool legato) override
    {
        ++noteOns;
        lastLegato = legato;
        Part_c::NoteOn(set, n, stolen, legato);
    }
    void NoteOff(int32_t set, Note_c n) override { ++noteOffs; Part_c::NoteOff(set, n); }
    void FadeOut() override { ++fadeOuts; Part_c::FadeOut(); }
    void SetSampleRate(float rate) override { ++rates; Part_c::SetSampleRate(rate); }
    // Gives the tests a public way to switch on the patch bay question, which a module does not
    // ask by default.
    void AskPatchBay(bool on) { SetAskPatchBay(on); }

    int32_t version;
    int32_t definitions = 0;
    std::vector<UpdateCall> updates;
    std::vector<UpdateCall> changes;  // ParameterChanged calls as (1, set, index)
    int32_t clears = 0, suspends = 0, resumes = 0, resets = 0, noteOns = 0, noteOffs = 0, fadeOuts = 0, rates = 0;
    bool lastLegato = false;
};

// A row of probes registered with the engine double, all active.
struct Row {
    // Builds the objects first and hands the engine plain pointers to them; the unique pointers in
    // probes keep the ownership.
    explicit Row(int32_t objects = 3)
    {
        for (int32_t i = 0; i < objects; ++i)
            probes.push_back(std::make_unique<Probe_c>());
        std::vector<Part_c*> parts;
        for (auto& p : probes)
            parts.push_back(p.get());
        index = engine.AddRow(parts);
        // An object starts out inactive, and parameter changes started by an inactive object
        // update nobody, so without this loop most update tests would see empty records.
        for (auto& p : probes)
            p->UpdateActive();
    }
    Probe_c& operator[](size_t i) { return *probes[i]; }
    // Gives direct access to the shared set. Writing through it changes values without any
    // module's ParameterChanged being called, which some tests use to prepare values quietly.
    ParaSet_c* set() { return engine.rows[static_cast<size_t>(index)].paraSet; }

    // Members are destroyed in reverse order, so the probes go before the engine they point to.
    // Swapping these two declarations would turn that round.
    FakeEngine engine;
    std::vector<std::unique_ptr<Probe_c>> probes;
    int32_t index = -1;
};

// --- Declaring parameters ---------------------------------------------------------------------------

TEST(PartDeclaration, FirstObjectOfARowCreatesAndDefinesLaterObjectsOnlyBind)
{
    Row row(3);
    ParaSet_c* set = row.set();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetSetCount(), 4);
    EXPECT_EQ(set->GetParameterCount(), 4);
    EXPECT_EQ(set->GetModuleCode(), kCode);
    EXPECT_TRUE(set->IsFirstSetCopied());
    // The definition body ran once for the whole row, in the first object; the other two were
    // turned away by DeclareParameters.
    EXPECT_EQ(row[0].definitions, 1);
    EXPECT_EQ(row[1].definitions, 0);
    EXPECT_EQ(row[2].definitions, 0);
    // One object owns the set while all three point to it, so exactly one of them may be
    // responsible for its lifetime.
    EXPECT_TRUE(row[0].OwnsParaSet());
    EXPECT_FALSE(row[1].OwnsParaSet());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(row[i].GetParaSet(), set);
    EXPECT_STREQ(row[0].GetModuleCodeText(), "TST0");
}

TEST(PartDeclaration, ParameterZeroIsVersionAndSetZeroIsCopiedToEverySet)
{
    Row row(1);
    Probe_c& p = row[0];
    for (int32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(p.GetName(s, 0), "Version");
        EXPECT_EQ(p.GetValue(s, 0), 200);
        EXPECT_EQ(p.GetDisplayText(s, 0), "2.00");
        EXPECT_FLOAT_EQ(p.GetDisplayValue(s, 0), 2.0f);
        EXPECT_EQ(p.GetUnit(s, 0), "");
        EXPECT_EQ(p.GetValue(s, 1), 1000);
        EXPECT_EQ(p.GetText(s, 3), "none");
    }
    const Parameter_c* version = p.GetParameter(2, 0);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetMinimum(), 200);
    EXPECT_EQ(version->GetMaximum(), 9900);
    // 99999 is cut to the maximum of 9900, which the two-decimal display shows as 99.00.
    p.SetValue(0, 0, 99999);
    EXPECT_EQ(p.GetDisplayText(0, 0), "99.00");
    // Each set has its own text.
    p.SetText(1, 3, "other");
    EXPECT_EQ(p.GetText(1, 3), "other");
    EXPECT_EQ(p.GetText(2, 3), "none");
}

TEST(PartDeclaration, AModuleMayDeclareALaterVersion)
{
    Probe_c p(300);
    // No engine is needed to declare parameters: any holder pointer that starts out null will do.
    ParaSet_c* holder = nullptr;
    p.DefineParameters(&holder, 1);
    EXPECT_EQ(p.GetValue(0, 0), 300);
    EXPECT_EQ(p.GetDisplayText(0, 0), "3.00");
}

TEST(PartDeclaration, SecondOpenHandsBackTheSameSetInsteadOfLeakingANewOne)
{
    Probe_c p;
    ParaSet_c* holder = nullptr;
    EXPECT_TRUE(p.CreateParaSet(&holder, 4, 4));
    ParaSet_c* first = holder;
    p.DefineParameters(&holder, 4);
    p.SetValue(2, 1, 5000);
    ParaSet_c* reopened = nullptr;  // the engine's rows are registered again with empty holders
    // False says that nothing new was created, yet the empty holder is still filled with the
    // existing set. A caller must therefore use the holder and not take false for a failure.
    EXPECT_FALSE(p.CreateParaSet(&reopened, 4, 4));
    EXPECT_EQ(reopened, first);
    // The value written before the second call is still there, which shows that the set was
    // neither rebuilt nor reset.
    EXPECT_EQ(p.GetValue(2, 1), 5000);
    EXPECT_TRUE(p.OwnsParaSet());
}

TEST(PartDeclaration, WithoutAParameterSetEveryOperationIsEmpty)
{
    // This probe is never registered and never declares anything, so it has no set. Setters must
    // do nothing and getters must answer zero, null or empty text.
    Probe_c p;
    p.SetValue(0, 1, 5);
    p.SetNormalized(0, 1, 0.5f);
    EXPECT_EQ(p.GetValue(0, 1), 0);
    EXPECT_EQ(p.GetNormalized(0, 1), 0.0f);
    EXPECT_EQ(p.GetParameter(0, 1), nullptr);
    EXPECT_EQ(p.GetParameterRow(0), nullptr);
    EXPECT_EQ(p.GetText(0, 3), "");
    EXPECT_FALSE(p.IsOn(0, 2));
    EXPECT_EQ(p.GetParameterDataSize(0), 0);
    // The setters gave up before announcing a change, so no ParameterChanged call came out of a
    // write that did not happen.
    EXPECT_TRUE(p.changes.empty());
    EXPECT_FALSE(p.CreateParaSet(nullptr, 4, 4));
}

TEST(PartDeclaration, StoredBlockOfASetRoundTripsThroughTheModule)
{
    Row row(1);
    Probe_c& p = row[0];
    p.SetValue(1, 1, 4321);
    // The block size is asked of the module, and the write must then return that very size, so the
    // buffer is filled exactly.
    std::vector<uint8_t> block(static_cast<size_t>(p.GetParameterDataSize(1)));
    ASSERT_EQ(p.WriteParameterData(block.data(), 1), static_cast<int32_t>(block.size()));
    EXPECT_EQ(ReadWordLE(block.data()), kCode);
    // The block written from set 1 is read into set 3, so the 4321 found there can only have come
    // through the block: set 3 held the default 1000 before.
    EXPECT_EQ(row.set()->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 3), static_cast<int32_t>(block.size()));
    EXPECT_EQ(p.GetValue(3, 1), 4321);
}

TEST(PartDeclaration, AttachBuildsTheCodeTextAndIgnoresAMissingEngine)
{
    struct Tuning_c : Part_c {
        int32_t GetModuleCode() const override { return MakeFourCharCode("TUN0"); }
    } module;
    FakeEngine engine;
    // Without an engine the call leaves both the owner and the code text as they were. The text is
    // built when a real engine is attached, not in the constructor.
    module.Attach(nullptr, nullptr);
    EXPECT_EQ(module.GetOwner(), nullptr);
    EXPECT_STREQ(module.GetModuleCodeText(), "");
    module.Attach(&engine, nullptr);
    EXPECT_EQ(module.GetOwner(), &engine);
    EXPECT_STREQ(module.GetModuleCodeText(), "TUN0");
}

// --- The update protocol ----------------------------------------------------------------------------

TEST(PartUpdate, ParameterChangeUpdatesOnlyTheRowObjectsBoundToThatSet)
{
    Row row(3);
    // OnNoteOn is what ties an object to a layer's set. Here objects 0 and 2 play set 1 and object
    // 1 plays set 2.
    row[0].OnNoteOn(1, Note_c(60, 100), false);
    row[1].OnNoteOn(2, Note_c(60, 100), false);
    row[2].OnNoteOn(1, Note_c(60, 100), false);
    // Start from empty records, so that the exact comparisons below see the one change and nothing
    // from the setup.
    for (size_t i = 0; i < 3; ++i)
        row[i].updates.clear();

    EXPECT_TRUE(row[1].ParameterChanged(1, 2));  // any object of the row starts it
    EXPECT_EQ(row[0].updates, (std::vector<UpdateCall>{{kUpdateParameter, 1, 2}}));
    // Object 1 started the change but is bound to set 2, so it gets no update itself. Being the
    // caller does not matter, the binding does.
    EXPECT_TRUE(row[1].updates.empty());
    EXPECT_EQ(row[2].updates, (std::vector<UpdateCall>{{kUpdateParameter, 1, 2}}));
}

TEST(PartUpdate, NobodyIsUpdatedForAnInactiveModuleAnUnownedOneOrASetOutsideTheLayers)
{
    struct Case { const char* what; int32_t set; bool deactivate; bool unown; };
    // With four layers the valid sets are 0 to 3, so -1 and 4 are the nearest values outside on
    // either side. The other two cases use the valid set 0 and fail for a different reason.
    const Case cases[] = {
        {"set -1", -1, false, false},
        {"set 4 of 4 layers", 4, false, false},
        {"inactive", 0, true, false},
        {"no owner", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row fresh(2);
        for (size_t i = 0; i < 2; ++i) {
            fresh[i].OnNoteOn(0, Note_c(60, 100), false);
            fresh[i].updates.clear();
        }
        if (c.deactivate) {
            // An override that always reports inactive, since the base UpdateActive would switch
            // the object on.
            struct Off_c : Probe_c {
                bool UpdateActive() override { SetActiveFlag(false); return false; }
            };
            Off_c off;
            // Puts the inactive object in the row's second place and gives it the engine as owner,
            // so inactivity is the one thing that can stop the change.
            fresh.engine.rows[static_cast<size_t>(fresh.index)].objects[1] = &off;
            off.SetOwner(&fresh.engine);
            off.UpdateActive();
            EXPECT_FALSE(off.ParameterChanged(c.set, 1));
            // Object 0 is active and bound to set 0, yet hears nothing: the check is made on the
            // object that starts the change, before the row is walked.
            EXPECT_TRUE(fresh[0].updates.empty());
            // The local object dies at the end of this block, so the row must point to the living
            // probe again before the engine is used or destroyed.
            fresh.engine.rows[static_cast<size_t>(fresh.index)].objects[1] = &fresh[1];
            continue;
        }
        // The row is reached through the owner. Without one even the calling object, which is
        // bound to set 0, gets no update.
        if (c.unown)
            fresh[0].SetOwner(nullptr);
        fresh[0].ParameterChanged(c.set, 1);
        EXPECT_TRUE(fresh[0].updates.empty());
        EXPECT_TRUE(fresh[1].updates.empty());
    }
}

TEST(PartUpdate, AllParametersChangedTellsTheChildrenFirst)
{
    Row row(1);
    Probe_c child;
    row[0].AddChild(0, &child);
    row[0].OnNoteOn(2, Note_c(60, 100), false);
    row[0].updates.clear();
    // Index -1 stands for all parameters of the set. The child is not in any row, so it can hear
    // of this only through its parent.
    row[0].ParameterChanged(2, -1);
    EXPECT_EQ(child.changes, (std::vector<UpdateCall>{{kUpdateParameter, 2, -1}}));
    EXPECT_EQ(row[0].updates, (std::vector<UpdateCall>{{kUpdateParameter, 2, -1}}));
}

TEST(PartUpdate, SettersNotifyAndRangeChangesDoNot)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas in the table captures
        // anything.
        void (*apply)(Probe_c&);
        bool notifies;
    };
    const Case cases[] = {
        {"SetValue", [](Probe_c& p) { p.SetValue(2, 1, 700); }, true},
        {"SetNormalized", [](Probe_c& p) { p.SetNormalized(2, 1, 0.5f); }, true},
        {"SetOn", [](Probe_c& p) { p.SetOn(2, 2, true); }, true},
        {"SetText", [](Probe_c& p) { p.SetText(2, 3, "x"); }, true},
        {"SetString", [](Probe_c& p) { p.SetString(2, 3, "y"); }, true},
        {"SetPath", [](Probe_c& p) { p.SetPath(2, 3, FilePath_c("a\\b")); }, true},
        {"SetMaximum", [](Probe_c& p) { p.SetMaximum(2, 1, 5000); }, false},
        {"SetMinimum", [](Probe_c& p) { p.SetMinimum(2, 1, 30); }, false},
        {"SetValue to a set that does not exist", [](Probe_c& p) { p.SetValue(7, 1, 700); }, false},
    };
    // Each case gets its own row bound to set 2, so neither values nor records carry over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row row(1);
        row[0].OnNoteOn(2, Note_c(60, 100), false);
        row[0].updates.clear();
        c.apply(row[0]);
        // Exactly one update is expected per setter. Two would mean that a setter calls another
        // one that also announces.
        if (c.notifies)
            EXPECT_EQ(row[0].updates.size(), 1u);
        else
            EXPECT_TRUE(row[0].updates.empty());
    }
}

TEST(PartUpdate, AnOutOfRangeIndexIsWrittenAndReportedAsTheClampedIndex)
{
    Row row(1);
    row[0].OnNoteOn(0, Note_c(60, 100), false);
    row[0].updates.clear();
    // Parameters run from 0 to 3, so index 99 is pulled down to 3. The update must carry 3 as
    // well, or the receiver would look at a parameter that was not written.
    row[0].SetText(0, 99, "last");  // lands on parameter 3
    EXPECT_EQ(row[0].GetText(0, 3), "last");
    EXPECT_EQ(row[0].updates, (std::vector<UpdateCall>{{kUpdateParameter, 0, 3}}));
}

TEST(PartUpdate, EachReasonComesFromItsSource)
{
    struct Case {
        const char* what;
        void (*apply)(Probe_c&);
        std::vector<UpdateCall> expected;
    };
    // Reasons that concern the whole module carry -1 for both set and index; the parameter case is
    // the one that names them. A note-on by itself is not a reason and gives an empty list.
    const Case cases[] = {
        {"sample rate", [](Probe_c& p) { p.SetSampleRate(48000.0f); }, {{kUpdateSampleRate, -1, -1}}},
        {"enable", [](Probe_c& p) { p.Enable(); }, {{kUpdateEnabled, -1, -1}}},
        {"buses re-attached", [](Probe_c& p) { p.UpdateActiveAndNotify(kUpdateEnabled); }, {{kUpdateEnabled, -1, -1}}},
        {"instrument reset", [](Probe_c& p) { p.UpdateActiveAndNotify(kUpdateInstrumentReset); },
         {{kUpdateInstrumentReset, -1, -1}}},
        {"tempo", [](Probe_c& p) { p.OnTempoChange(); }, {{kUpdateTempo, -1, -1}}},
        {"tempo while disabled", [](Probe_c& p) { p.Disable(); p.updates.clear(); p.OnTempoChange(); }, {}},
        {"parameter", [](Probe_c& p) { p.SetValue(0, 1, 50); }, {{kUpdateParameter, 0, 1}}},
        {"plain note-on", [](Probe_c& p) { p.NoteOn(0, Note_c(60, 1), false, false); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row row(1);
        // The parameter case depends on this binding: a change in set 0 reaches an object only
        // while it is bound to set 0.
        row[0].OnNoteOn(0, Note_c(60, 100), false);
        row[0].updates.clear();
        c.apply(row[0]);
        EXPECT_EQ(row[0].updates, c.expected);
    }
}

TEST(PartUpdate, TempoChangeOfAnInactiveModuleUpdatesNothing)
{
    // UpdateActive is never called here, so the module is still in its initial inactive state,
    // although it is enabled.
    Probe_c p;
    p.OnTempoChange();
    EXPECT_TRUE(p.updates.empty());
}

TEST(PartUpdate, ResetParametersRestoresDefaultsAndAnnouncesEachSet)
{
    Row row(1);
    Probe_c child;
    row[0].AddChild(0, &child);
    row[0].OnNoteOn(1, Note_c(60, 100), false);
    // Writes through the set itself, leaving the module unaware, so the changes seen later come
    // from the reset.
    for (int32_t s = 0; s < 4; ++s)
        row.set()->SetValue(s, 1, 20);
    row[0].changes.clear();
    // The second argument is one past the last set: 1 and 3 reset sets 1 and 2, while sets 0 and 3
    // keep their 20.
    row[0].ResetParameters(1, 3);
    EXPECT_EQ(row[0].GetValue(0, 1), 20);
    EXPECT_EQ(row[0].GetValue(1, 1), 1000);
    EXPECT_EQ(row[0].GetValue(2, 1), 1000);
    EXPECT_EQ(row[0].GetValue(3, 1), 20);
    EXPECT_EQ(row[0].changes, (std::vector<UpdateCall>{{kUpdateParameter, 1, -1}, {kUpdateParameter, 2, -1}}));
    // The child gets one full reset for the whole call, not one for each set in the range.
    EXPECT_EQ(child.resets, 1);
}

TEST(PartUpdate, ResetAllParametersRestoresEverySetSilently)
{
    Row row(1);
    row[0].OnNoteOn(0, Note_c(60, 100), false);
    for (int32_t s = 0; s < 4; ++s)
        row.set()->SetValue(s, 1, 20);
    row[0].updates.clear();
    row[0].ResetAllParameters();
    for (int32_t s = 0; s < 4; ++s)
        EXPECT_EQ(row[0].GetValue(s, 1), 1000);
    // The module is bound to set 0 and its values did change, so the empty record shows that this
    // reset announces nothing, unlike ResetParameters.
    EXPECT_TRUE(row[0].updates.empty());
}

TEST(PartUpdate, CopyParameterToCopiesOnlyForTheChangedIndexOrAll)
{
    Row source(1);
    Row target(1);
    source[0].SetValue(0, 1, 20000);
    target[0].changes.clear();
    // The second argument is the index that changed. It is 2, while the copy concerns parameter 1,
    // so the target keeps its default of 1000.
    source[0].CopyParameterTo(0, 2, 1, &target[0], 1);  // another parameter changed
    EXPECT_EQ(target[0].GetValue(0, 1), 1000);
    // With -1 for "all changed" the copy goes ahead, and the target announces it once like any
    // other write.
    source[0].CopyParameterTo(0, -1, 1, &target[0], 1);
    EXPECT_EQ(target[0].GetValue(0, 1), 20000);
    EXPECT_EQ(target[0].changes.size(), 1u);
}

TEST(PartUpdate, ParameterPairsCopySaveAndRestore)
{
    struct Pairs_c : Part_c {
        void DefineParameters(ParaSet_c** holder, int32_t sets) override
        {
            if (!DeclareParameters(holder, sets, 5))
                return;
            DefineVersionParameter();
            // Parameters 1 to 4 get the defaults 10, 20, 30 and 40, so each value tells which
            // parameter it came from.
            for (int32_t i = 1; i < 5; ++i)
                GetParameterRow(0)[i].DefineNumeric("P", "", 0.0f, 0, 100, 0, i * 10, 0);
            FinishDeclaration();
        }
    } p;
    ParaSet_c* holder = nullptr;
    p.DefineParameters(&holder, 1);
    // Each entry names the first parameter of a pair whose partner is the next index: 1 with 2,
    // and 3 with 4. The -1 ends the list and is not stored.
    const int32_t list[] = {1, 3, -1};
    p.SetParameterPairList(list);
    EXPECT_EQ(p.GetParameterPairList(), (std::vector<int32_t>{1, 3}));
    // Saving has to come before the copy and with the same flag, because the copy overwrites
    // parameters 1 and 3 and the restore brings back their 10 and 30.
    p.SaveParameterPairValues(0, false);
    p.CopyParameterPairs(0, false);  // 2 -> 1, 4 -> 3
    EXPECT_EQ(p.GetValue(0, 1), 20);
    EXPECT_EQ(p.GetValue(0, 3), 40);
    p.RestoreParameterPairValues(0, false);
    EXPECT_EQ(p.GetValue(0, 1), 10);
    EXPECT_EQ(p.GetValue(0, 3), 30);
    // The flag turns the direction round. Parameters 1 and 3 hold 10 and 30 again after the
    // restore, so these are the values that land in 2 and 4.
    p.CopyParameterPairs(0, true);  // 1 -> 2, 3 -> 4
    EXPECT_EQ(p.GetValue(0, 2), 10);
    EXPECT_EQ(p.GetValue(0, 4), 30);
}

// --- Note-on binding --------------------------------------------------------------------------------

TEST(PartNoteOn, BindsTheLayerSetAndStoresTheClampedNote)
{
    Row row(1);
    Probe_c& p = row[0];
    *p.GetModulationInput(0) = 3.0f;
    *p.GetModulationInput(15) = 4.0f;
    // Both note values are out of range on purpose: key 200 becomes 127 and velocity -5 becomes 0.
    // The first and last modulation inputs were filled before, to show that a new note clears
    // them.
    p.OnNoteOn(2, Note_c(200, -5), true);
    EXPECT_EQ(p.GetCurrentSetIndex(), 2);
    EXPECT_EQ(p.GetCurrentRow(), p.GetParameterRow(2));
    EXPECT_NE(p.GetCurrentRow(), nullptr);
    EXPECT_EQ(p.GetNote().key, 127);
    EXPECT_EQ(p.GetNote().velocity, 0);
    EXPECT_EQ(*p.GetModulationInput(0), 0.0f);
    EXPECT_EQ(*p.GetModulationInput(15), 0.0f);
    // There are 16 inputs, 0 to 15. An index outside gives null instead of being clamped, unlike
    // parameter indices.
    EXPECT_EQ(p.GetModulationInput(16), nullptr);
    EXPECT_EQ(p.GetModulationInput(-1), nullptr);
    EXPECT_TRUE(p.IsNoteSounding());
    p.NoteOff(2, Note_c(127, 0));
    EXPECT_FALSE(p.IsNoteSounding());
}

TEST(PartNoteOn, ASetBeyondTheLastIsClampedTo439AndBindsNoRow)
{
    Row row(1);
    row[0].OnNoteOn(1, Note_c(60, 100), false);
    // The set index is limited to 439, but this row has just four sets, so there is no row of
    // parameters to point to. Binding to set 1 first shows that the old pointer is dropped, not
    // kept.
    row[0].OnNoteOn(500, Note_c(60, 100), false);
    EXPECT_EQ(row[0].GetCurrentSetIndex(), 439);
    EXPECT_EQ(row[0].GetCurrentRow(), nullptr);
    row[0].OnNoteOn(-4, Note_c(60, 100), false);
    EXPECT_EQ(row[0].GetCurrentSetIndex(), 0);
}

TEST(PartNoteOn, WithoutAParameterSetOnlyTheRowIsCleared)
{
    Probe_c p;
    // Without a set the call stops early: set index and key keep their initial -1, the velocity
    // factor stays 1, and the note does not count as sounding.
    p.OnNoteOn(1, Note_c(72, 100), false);
    EXPECT_EQ(p.GetCurrentSetIndex(), -1);
    EXPECT_EQ(p.GetCurrentRow(), nullptr);
    EXPECT_EQ(p.GetNote().key, -1);
    EXPECT_FALSE(p.IsNoteSounding());
    EXPECT_FLOAT_EQ(p.GetVelocityFactor(), 1.0f);
}

TEST(PartNoteOn, AsksThePatchBayOnlyWhenItShouldAndItsOutputsAreNotFixed)
{
    InBuffer2_c a, b;
    Row row(2);
    AudioPatchBay_c bay(kPatchBayCapacity, kPatchBayCapacity, row.engine.rows.data(), kModuleRowCapacity);
    row.engine.patchBay = &bay;
    // The connection holds when parameter 2 has the value 1. The next line makes that true in set
    // 3 alone, so sets 2 and 3 give different answers.
    bay.ConnectUnranged("cond", row.index, &a, &b, &row[0], 2, 1);  // "Sync" on routes to a/b
    row.set()->SetValue(3, 2, 1);

    row[0].OnNoteOn(3, Note_c(60, 100), false);  // does not ask
    EXPECT_EQ(row.engine.dispatchCalls, 0);
    EXPECT_EQ(row[0].GetOutput(true), nullptr);

    row[0].AskPatchBay(true);
    row[0].OnNoteOn(3, Note_c(60, 100), false);
    EXPECT_EQ(row.engine.dispatchCalls, 1);
    EXPECT_EQ(row[0].GetOutput(true), &a);
    EXPECT_EQ(row[0].GetOutput(false), &b);
    row[0].OnNoteOn(2, Note_c(60, 100), false);  // the condition does not hold in set 2
    // The bay was asked, making two calls so far, but found no match in set 2. The module then
    // keeps its earlier buses instead of losing its output.
    EXPECT_EQ(row[0].GetOutput(true), &a);

    row[0].SetOutputBuses(&b, nullptr);
    EXPECT_TRUE(row[0].AreOutputsFixed());
    row[0].OnNoteOn(3, Note_c(60, 100), false);
    // Still two calls: once the buses are set directly they count as fixed, and a note-on neither
    // asks the bay nor replaces them.
    EXPECT_EQ(row.engine.dispatchCalls, 2);
    EXPECT_EQ(row[0].GetOutput(true), &b);
}

TEST(PartNoteOn, OutputBusesForASetOnlyReachTheModuleBoundToIt)
{
    InBuffer2_c a;
    Row row(1);
    row[0].OnNoteOn(1, Note_c(60, 100), false);
    // The module is bound to set 1, so buses meant for set 2 are ignored.
    row[0].SetOutputBusesForSet(2, &a, nullptr);
    EXPECT_EQ(row[0].GetOutput(true), nullptr);
    row[0].SetOutputBusesForSet(1, &a, nullptr);
    EXPECT_EQ(row[0].GetOutput(true), &a);
    // Unlike SetOutputBuses, this way of assigning buses leaves them open to be replaced by the
    // patch bay on a later note.
    EXPECT_FALSE(row[0].AreOutputsFixed());
}

// --- Key and velocity scaling -----------------------------------------------------------------------

TEST(PartScaling, VelocityFactorFollowsItsCurve)
{
    struct Case { int32_t velocity; float factor; };
    // The factor is close to 1 near the middle velocity and about 4 at the top. At velocity 0 it
    // is still about a quarter, so scaling by it does not silence anything.
    const Case cases[] = {{0, 0.2508f}, {1, 0.2563f}, {64, 1.0110f}, {100, 2.2268f}, {127, 4.0240f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        Row row(1);
        row[0].OnNoteOn(0, Note_c(60, c.velocity), false);
        EXPECT_NEAR(row[0].GetVelocityFactor(), c.factor, 1e-3);
    }
}

TEST(PartScaling, KeyFollowDoublesPerOctaveAboveTheCentre)
{
    struct Case { int32_t centre; int32_t key; float amount; float keyFollow; float factor; };
    // The follow value is the distance from the centre divided by 96, and the factor is 2 to the
    // power of 8 × value × amount. Key 72 against centre 60 gives 12 / 96 = 0.125; amount 1 then
    // gives 2, and amount 0.5 gives the square root of 2. Key 84 with amount -1 gives 2 to the
    // power of -2, or 0.25.
    const Case cases[] = {
        {60, 72, 1.0f, 0.125f, 2.0f},
        {60, 48, 1.0f, -0.125f, 0.5f},
        {60, 72, 0.5f, 0.125f, 1.41421356f},
        {60, 84, -1.0f, 0.25f, 0.25f},
        {72, 72, 1.0f, 0.0f, 1.0f},
        {10, 36, 1.0f, 0.125f, 2.0f},  // the centre is clamped to 24
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Row row(1);
        row[0].SetKeyFollowCentre(c.centre);
        row[0].OnNoteOn(0, Note_c(c.key, 100), false);
        EXPECT_NEAR(row[0].GetKeyFollowValue(), c.keyFollow, 1e-6);
        float v = 100.0f;
        // The call scales its first argument in place and returns the factor, not the scaled
        // value.
        EXPECT_NEAR(row[0].ApplyKeyFollow(v, c.amount), c.factor, 1e-5);
        EXPECT_NEAR(v, 100.0f * c.factor, 1e-3);
    }
}

TEST(PartScaling, KeyFollowCentreIsClampedInto24To96)
{
    Probe_c p;
    EXPECT_EQ(p.GetKeyFollowCentre(), 60);
    p.SetKeyFollowCentre(10);
    EXPECT_EQ(p.GetKeyFollowCentre(), 24);
    p.SetKeyFollowCentre(120);
    EXPECT_EQ(p.GetKeyFollowCentre(), 96);
}

TEST(PartScaling, VelocityFollowScalesUpOrDividesAndStaysInRange)
{
    // Velocity 127 gives a factor of about 4.024.
    struct Case { float amount; float value; float expected; };
    const Case cases[] = {
        {1.0f, 10.0f, 40.24f},        // × ((f - 1) + 1)
        {0.5f, 10.0f, 25.12f},        // × ((f - 1) × 0.5 + 1)
        {-1.0f, 10.0f, 2.4851f},      // ÷ (1 + (f - 1))
        {0.0f, 10.0f, 10.0f},
        {1.0f, -10.0f, 0.0f},         // a negative result becomes 0
        {1.0f, 1e9f, 1e9f},           // capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        Row row(1);
        row[0].OnNoteOn(0, Note_c(60, 127), false);
        float v = c.value;
        // Here the returned number is the scaled value itself, in contrast to ApplyKeyFollow,
        // which returns the factor.
        const float r = row[0].ApplyVelocityFollow(v, c.amount);
        // The tolerance grows with the expected value, as a float near 1e9 cannot be held to a
        // thousandth; small results keep the fixed limit of 1e-3.
        EXPECT_NEAR(v, c.expected, std::max(1e-3f, c.expected * 1e-4f));
        EXPECT_EQ(r, v);
    }
}

TEST(PartScaling, SampleRateDerivedValuesIncludingZero)
{
    struct Case { float rate; float reciprocal; float twoOver; float scale44k; };
    // The 44.1 kHz scale drops to 0.5 at twice the rate but stays at 1 for 22050 instead of rising
    // to 2. A rate of zero gives the large stand-by value 1e9 for both quotients, so nothing
    // divides by zero.
    const Case cases[] = {
        {44100.0f, 1.0f / 44100.0f, 2.0f / 44100.0f, 1.0f},
        {88200.0f, 1.0f / 88200.0f, 2.0f / 88200.0f, 0.5f},
        {22050.0f, 1.0f / 22050.0f, 2.0f / 22050.0f, 1.0f},
        {0.0f, 1e9f, 1e9f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Probe_c p;
        // -1 marks a sample rate that has not been set yet.
        EXPECT_EQ(p.GetSampleRate(), -1.0f);
        EXPECT_EQ(p.GetTwoOverSampleRate(), -1.0f);
        p.SetSampleRate(c.rate);
        EXPECT_FLOAT_EQ(p.GetSampleRate(), c.rate);
        EXPECT_FLOAT_EQ(p.GetSampleRateReciprocal(), c.reciprocal);
        EXPECT_FLOAT_EQ(p.GetTwoOverSampleRate(), c.twoOver);
        EXPECT_FLOAT_EQ(p.GetRateScale44k(), c.scale44k);
    }
}

TEST(PartScaling, NoteFrequencyComesFromTheTuningTable)
{
    Probe_c p;
    // Without a table the answer is a constant 440, even for key 81, which is an octave above 69.
    EXPECT_EQ(p.GetNoteFrequency(81.0f), 440.0f);  // no table
    FakeEngine engine;
    FakeTuning_s table;
    p.Attach(&engine, table.Handle());
    EXPECT_NEAR(p.GetNoteFrequency(81.0f), 880.0f, 1e-3);
    // Half a key above 69 is 440 × 2^(0.5 / 12), about 452.893. A straight line between keys 69
    // and 70 would give about 453.08 and miss the tolerance.
    EXPECT_NEAR(p.GetNoteFrequency(69.5f), 452.893f, 1e-2);
}

// --- Children ---------------------------------------------------------------------------------------

TEST(PartGroup, ChildIndicesAreClampedAndTheCountFollows)
{
    PartGroup_c group;
    Probe_c a, b;
    // The count is the highest used place plus one, not the number of children: one child at place
    // 3 makes it 4. Loops over the children must therefore expect empty places.
    group.AddChild(3, &a);
    EXPECT_EQ(group.GetChildCount(), 4);
    EXPECT_EQ(a.GetParent(), &group);
    // There are 96 places, so 200 lands on 95. Reading clamps in the same way, which is why 500
    // finds this child and -3 reads place 0.
    group.AddChild(200, &b);
    EXPECT_EQ(group.GetChildCount(), 96);
    EXPECT_EQ(group.GetChild(95), &b);
    EXPECT_EQ(group.GetChild(500), &b);
    EXPECT_EQ(group.GetChild(-3), nullptr);  // slot 0 is empty
    group.AddChild(0, &a);
    EXPECT_EQ(group.GetChild(-3), &a);
    group.AddChild(1, nullptr);  // an empty place is allowed
    EXPECT_EQ(group.GetChild(1), nullptr);
}

TEST(PartGroup, DisabledChildrenMissNotesButHearEverythingElse)
{
    PartGroup_c group;
    Probe_c on, off;
    group.AddChild(0, &on);
    group.AddChild(5, &off);  // slots 1..4 stay empty and are skipped
    // Disabled before any event is sent, so the two children differ in nothing else that matters
    // below.
    off.Disable();

    group.SetSampleRate(48000.0f);
    group.Suspend();
    group.Resume();
    group.ResetAllParameters();
    // A set-wide change is passed on as a ParameterChanged call with index -1, and the disabled
    // child gets it too, so its settings are current when it is enabled again.
    group.NotifyAllParametersChanged(2);
    group.NoteOn(1, Note_c(60, 100), true, true);
    group.NoteOff(1, Note_c(60, 0));
    group.FadeOut();

    for (Probe_c* p : {&on, &off}) {
        EXPECT_EQ(p->rates, 1);
        EXPECT_EQ(p->suspends, 1);
        EXPECT_EQ(p->resumes, 1);
        EXPECT_EQ(p->resets, 1);
        EXPECT_EQ(p->changes, (std::vector<UpdateCall>{{kUpdateParameter, 2, -1}}));
    }
    EXPECT_EQ(on.noteOns, 1);
    EXPECT_TRUE(on.lastLegato);
    EXPECT_EQ(on.noteOffs, 1);
    EXPECT_EQ(on.fadeOuts, 1);
    // Note-on, note-off and fade-out are kept from a disabled child, whereas rate, suspend,
    // resume, reset and parameter changes are not.
    EXPECT_EQ(off.noteOns, 0);
    EXPECT_EQ(off.noteOffs, 0);
    EXPECT_EQ(off.fadeOuts, 0);
    EXPECT_FLOAT_EQ(group.GetSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ(group.GetSampleRateReciprocal(), 1.0f / 48000.0f);
}

TEST(PartGroup, AModuleStartsItsChildrenBeforeItself)
{
    std::vector<std::string> order;
    struct Ordered_c : Part_c {
        Ordered_c(std::vector<std::string>& order, std::string name) : order(order), name(std::move(name)) {}
        void OnNoteOn(int32_t set, Note_c n, bool stolen) override
        {
            // The name is noted on entry, so the list gives the order in which the objects were
            // started.
            order.push_back(name);
            Part_c::OnNoteOn(set, n, stolen);
        }
        std::vector<std::string>& order;
        std::string name;
    };
    Ordered_c parent(order, "parent"), first(order, "first"), second(order, "second");
    parent.AddChild(0, &first);
    parent.AddChild(1, &second);
    // NoteOn passes the note to the children and then calls the module's own OnNoteOn, so a parent
    // can rely on its children having been started for the note.
    parent.NoteOn(0, Note_c(60, 100), false, false);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "parent"}));
}

TEST(PartGroup, SuspendClearsStateOnlyOfActiveModules)
{
    Probe_c inactive, active;
    active.UpdateActive();
    // Suspend itself is called on both, but the base calls ClearState only for the active one.
    inactive.Suspend();
    active.Suspend();
    EXPECT_EQ(inactive.clears, 0);
    EXPECT_EQ(active.clears, 1);
}

// --- Enable / disable handshake ---------------------------------------------------------------------

TEST(PartHandshake, DisableWaitsUntilTheAudioThreadHasLeftTheModule)
{
    Probe_c module;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::thread audio([&] {
        const bool began = module.BeginProcessing();
        EXPECT_TRUE(began);
        inside = true;  // a module that would not begin fails the test rather than leave it waiting here
        if (!began)
            return;
        // Stay inside until Disable has cleared the flag, i.e. until it is waiting.
        while (module.IsEnabled())
            std::this_thread::yield();
        // Set before EndProcessing on purpose. Disable may return only after EndProcessing, so the
        // flag must read true by then; if it reads false, Disable did not wait.
        finished = true;
        module.EndProcessing();
    });
    // Disable must not be called before the audio thread is inside, or there would be nothing to
    // wait for and the test would prove nothing.
    while (!inside)
        std::this_thread::yield();
    // Disable has to clear the enabled flag before it starts waiting, because the audio thread
    // leaves only on seeing it cleared. The other order would leave each thread waiting for the
    // other.
    EXPECT_TRUE(module.Disable());
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(module.IsBusy());
    audio.join();
    // A disabled module does not start processing.
    EXPECT_FALSE(module.BeginProcessing());
    // A refused BeginProcessing leaves no busy mark behind, so it needs no EndProcessing, and a
    // later Disable will not wait for it.
    EXPECT_FALSE(module.IsBusy());
    module.Enable();
    EXPECT_TRUE(module.BeginProcessing());
    module.EndProcessing();
}

TEST(PartHandshake, BuffersFreedAfterDisableAreNeverTouchedByTheAudioThread)
{
    // An effect's pattern: the audio side processes its buffer; the other side disables, frees,
    // reallocates and enables again. Run under AddressSanitizer and ThreadSanitizer.
    struct Effect_c : Part_c {
        void Enable() override
        {
            // The buffer and its counter must be ready before the base Enable, since from that
            // call on the audio thread may enter and use both.
            buffer = AllocSampleBuffer(64);
            blocksOnBuffer = 0;
            Part_c::Enable();
        }
        bool Disable() override
        {
            // The base call comes first: it returns once the audio thread is out and can no longer
            // get in, and only then may the buffer be freed.
            const bool waited = Part_c::Disable();
            FreeSampleBuffer(buffer);
            buffer = nullptr;
            return waited;
        }
        void Process()
        {
            if (!BeginProcessing())
                return;
            // Halfway through, other threads get to run: a disable that did not wait would swap
            // the buffer under the block.
            for (int32_t i = 0; i < 64; ++i) {
                // Every block adds 1 to each sample, so on a buffer that was never swapped midway
                // all 64 samples equal the number of blocks run on it.
                buffer[i] += 1.0f;
                if (i == 31)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            ++blocks;
            // Counted before EndProcessing, while Disable still has to wait. Counting afterwards
            // could hit the counter after Enable has reset it for a new buffer.
            ++blocksOnBuffer;
            EndProcessing();
        }
        float* buffer = nullptr;
        // Counts all blocks and is never reset, which lets the test see that the audio thread has
        // started. The second counter starts again with each buffer.
        std::atomic<int32_t> blocks{0};
        std::atomic<int32_t> blocksOnBuffer{0};
    } effect;
    // Called before the thread starts: a new module already counts as enabled, but its buffer is
    // null until this call.
    effect.Enable();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop)
            effect.Process();
    });
    // Waits for the first whole block, so the rounds below run against a thread that is really
    // processing.
    while (effect.blocks.load() == 0)
        std::this_thread::yield();
    for (int32_t round = 0; round < 200; ++round) {
        EXPECT_TRUE(effect.Disable());
        effect.Enable();
    }
    // The thread must be joined before the samples are read, as the buffer is otherwise still
    // being written.
    stop = true;
    audio.join();
    // Every block ran whole on one buffer: each sample of the last buffer counts the same blocks.
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(effect.buffer[i], static_cast<float>(effect.blocksOnBuffer.load())) << i;
    // Also frees the last buffer, as the override releases it after the base has returned.
    EXPECT_TRUE(effect.Disable());
    EXPECT_FALSE(effect.BeginProcessing());
}

TEST(PartHandshake, DisableFromInsideTheModulesOwnProcessingDoesNotHang)
{
    Probe_c module;
    ASSERT_TRUE(module.BeginProcessing());
    // Waiting here would never end, because the thread that would have to leave is the one asking.
    // False reports that the call did not wait for the module to become idle.
    EXPECT_FALSE(module.Disable());
    // The flag is cleared all the same, so no further block can begin. The block already open must
    // still be closed with EndProcessing.
    EXPECT_FALSE(module.IsEnabled());
    module.EndProcessing();
    // With nobody inside any more the same call succeeds.
    EXPECT_TRUE(module.Disable());
}

TEST(PartHandshake, EnableAnnouncesItself)
{
    Probe_c module;
    EXPECT_TRUE(module.IsEnabled());
    module.Disable();
    EXPECT_FALSE(module.IsEnabled());
    module.Enable();
    EXPECT_TRUE(module.IsEnabled());
    // Enable announces itself even for a module with no owner that is not active, and Disable adds
    // no entry of its own.
    EXPECT_EQ(module.updates, (std::vector<UpdateCall>{{kUpdateEnabled, -1, -1}}));
}

// --- Small services ---------------------------------------------------------------------------------

TEST(PartServices, SampleBuffersHaveSpareClearedFloatsAndRefuseBadSizes)
{
    float* buffer = AllocSampleBuffer(100);
    ASSERT_NE(buffer, nullptr);
    // A request for 100 floats gives 117, with indices 0 to 116. The loop checks 0 to 115, and the
    // write below uses the very last one.
    for (int32_t i = 0; i < 116; ++i)
        EXPECT_EQ(buffer[i], 0.0f) << i;
    buffer[116] = 1.0f;  // n + 17 floats exist
    FreeSampleBuffer(buffer);
    EXPECT_EQ(AllocSampleBuffer(-1), nullptr);
    // A size of zero is valid and still returns memory that has to be freed; a negative size gives
    // null.
    float* empty = AllocSampleBuffer(0);
    EXPECT_NE(empty, nullptr);
    FreeSampleBuffer(empty);
}

TEST(PartServices, SampleWritersAdvanceTheCursor)
{
    Probe_c p;
    float data[3] = {1.0f, 1.0f, 1.0f};
    float* cursor = data;
    // Both writers take the cursor by reference and move it on by one. The first adds, 1 + 2 = 3,
    // the second replaces its 1 with 5, and the third float stays untouched.
    p.AccumulateSample(cursor, 2.0f);
    p.WriteSample(cursor, 5.0f);
    EXPECT_EQ(cursor, data + 2);
    EXPECT_EQ(data[0], 3.0f);
    EXPECT_EQ(data[1], 5.0f);
    EXPECT_EQ(data[2], 1.0f);
}

TEST(PartServices, BaseAnswersOfTheHooks)
{
    Probe_c p;
    EXPECT_EQ(p.GetControlValue(0), 0.0f);
    EXPECT_FALSE(p.IsTempoSynced());
    EXPECT_FALSE(p.IsActive());
    // The base answer is to become active, even without an engine or buses. Until this call the
    // module is inactive.
    EXPECT_TRUE(p.UpdateActive());
    EXPECT_TRUE(p.IsActive());
    InBuffer2_c in, in2;
    p.SetInputBus(&in);
    p.SetSecondInputBus(&in2);
    EXPECT_EQ(p.GetInputBus(), &in);
    // True selects the main input bus and false the second one.
    EXPECT_EQ(p.GetInput(true), &in);
    EXPECT_EQ(p.GetInput(false), &in2);
}

} // namespace
