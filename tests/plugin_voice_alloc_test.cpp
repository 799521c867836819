// The voice table: allocation from the shared pool under each layer's polyphony, the order in
// which voices are stolen, the live and held counts and fresh-start flags it keeps in the layers,
// releases, look-ups and the shared iteration cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "plugin/voice_table.h"

namespace {

// A layer as the table sees it, remembering which voices it was told it took and which of its
// own voices it was told had gone.
class FakeLayer : public VoiceOwner_c {
public:
    // Receives the voice and the key it was playing before, not the new key. Both lists keep the
    // order of the calls, which the tests compare as well.
    void OnVoiceTaken(int32_t voice, int32_t key) override { taken.emplace_back(voice, key); }
    void OnVoiceGone(int32_t voice) override { gone.push_back(voice); }
    std::vector<std::pair<int32_t, int32_t>> taken;
    std::vector<int32_t> gone;
};

class VoiceAlloc : public ::testing::Test {
protected:
    // With a fake clock, time moves only when a test calls Wait, so start and release stamps are
    // exact and voices can be given equal ages on purpose.
    void SetUp() override { qx::os::InstallFakeClock(100000); }
    void TearDown() override { qx::os::RemoveFakeClock(); }

    // A new table with layers that own no voice yet.
    void Build(int32_t voices)
    {
        // The live and held counts and the fresh-start flags are stored in the layers, not in the
        // table. A new table therefore needs its layers cleared too, or their counts would still
        // include voices of the old one.
        table = std::make_unique<PolyNoteTable_c>(voices);
        for (FakeLayer& layer : layers) {
            layer.SetLiveVoiceCount(0);
            layer.SetHeldVoiceCount(0);
            layer.ClearFreshStarts();
            layer.taken.clear();
            layer.gone.clear();
        }
    }
    // Plays a note at velocity 100 and returns the voice index, or -1 if there is none. The limit
    // is the layer's polyphony for this one call, so a test can lower it from note to note.
    int32_t On(int32_t layer, int32_t key, int32_t limit, int32_t channel = 0, bool* reused = nullptr,
               bool preferReleased = false)
    {
        bool flag = false;
        const int32_t v = table->AllocateVoice(layer, &layers[layer], limit, NoteC_c(key, 100, channel), &flag,
                                               preferReleased);
        if (reused)
            *reused = flag;
        return v;
    }
    // Returns the released voice, or -1 if the layer holds no matching note.
    int32_t Off(int32_t layer, int32_t key, int32_t channel = 0, int32_t velocity = 64)
    {
        return table->NoteOff(layer, NoteC_c(key, velocity, channel));
    }
    static void Wait(uint32_t ms) { qx::os::AdvanceFakeClock(ms); }
    // Reads the state straight from the slot, so the checks do not depend on the table's own
    // counts or look-ups.
    int32_t State(int32_t v) const { return table->GetVoiceSlot(v)->state; }

    std::unique_ptr<PolyNoteTable_c> table;
    FakeLayer layers[4];
};

} // namespace

TEST_F(VoiceAlloc, FreeVoicesAreHandedOutInIndexOrder)
{
    Build(32);
    bool reused = true;
    EXPECT_EQ(On(0, 60, 8, 0, &reused), 0);
    EXPECT_FALSE(reused);
    EXPECT_EQ(On(1, 62, 8, 1, &reused), 1);
    EXPECT_FALSE(reused);
    EXPECT_EQ(On(0, 64, 8), 2);
    // The table counts voices of all layers together, while each layer counts its own: three in
    // total, two of them in layer 0 and one in layer 1.
    EXPECT_EQ(table->GetLiveCount(), 3);
    EXPECT_EQ(table->GetHeldCount(), 3);
    EXPECT_EQ(layers[0].GetLiveVoiceCount(), 2);
    EXPECT_EQ(layers[1].GetHeldVoiceCount(), 1);
    const VoiceSlot_s* s = table->GetVoiceSlot(2);
    EXPECT_EQ(s->state, kVoiceHeld);
    EXPECT_EQ(s->ownerIndex, 0);
    EXPECT_EQ(s->owner, &layers[0]);
    EXPECT_EQ(s->key, 64);
    EXPECT_EQ(s->velocity, 100);
    EXPECT_EQ(s->startTime, 100000);
    // A layer is told of a taken voice when that voice was in use before; handing out a free one
    // makes no such call.
    EXPECT_TRUE(layers[0].taken.empty());
}

TEST_F(VoiceAlloc, FreshStartMeansNoOtherVoiceHeldOnTheChannel)
{
    Build(32);
    On(0, 60, 8, 3);
    EXPECT_TRUE(layers[0].GetFreshStart(3));
    On(0, 64, 8, 3);
    // The note on key 60 is still held on channel 3, so the second note does not start fresh. The
    // flag is kept per channel and rewritten by each new note.
    EXPECT_FALSE(layers[0].GetFreshStart(3));
    // Another channel starts fresh even while channel 3 holds notes.
    On(0, 67, 8, 4);
    EXPECT_TRUE(layers[0].GetFreshStart(4));
    // Released notes do not count as held.
    Off(0, 60, 3);
    // Both notes are still live as released voices, yet the next start on channel 3 is fresh,
    // because the flag looks at held voices alone.
    Off(0, 64, 3);
    On(0, 72, 8, 3);
    EXPECT_TRUE(layers[0].GetFreshStart(3));
}

TEST_F(VoiceAlloc, MonoLayerReusesItsVoiceAsALegatoStart)
{
    Build(32);
    EXPECT_EQ(On(0, 60, 1), 0);
    EXPECT_TRUE(layers[0].GetFreshStart(0));
    Wait(10);
    bool reused = false;
    // With a polyphony of 1, the voice is taken over although 31 others are free: the layer's
    // limit applies before the pool is searched. Its counts stay at 1 because one note replaces
    // the other.
    EXPECT_EQ(On(0, 62, 1, 0, &reused), 0);
    EXPECT_TRUE(reused);
    EXPECT_EQ(layers[0].GetLiveVoiceCount(), 1);
    EXPECT_EQ(layers[0].GetHeldVoiceCount(), 1);
    // Key 60 was still held on the same channel when its voice was taken, so the new note is a
    // legato continuation. The taken voice counts here even though it is the one being reused.
    EXPECT_FALSE(layers[0].GetFreshStart(0));
    ASSERT_EQ(layers[0].taken.size(), 1u);
    // The layer gets the old key, 60, while the slot already shows 62 after the call.
    EXPECT_EQ(layers[0].taken[0], std::make_pair(0, 60));
    EXPECT_EQ(table->GetVoiceSlot(0)->key, 62);
    // A limit of 0 counts as 1.
    EXPECT_EQ(On(0, 64, 0), 0);
    EXPECT_EQ(table->GetLiveCount(), 1);
}

// Each case plays a short history with the fake clock, then asks for one more note.
TEST_F(VoiceAlloc, StealingOrder)
{
    // One record type serves all four kinds of step, so the unused fields are left at zero, and
    // the meaning of the last field depends on the kind.
    struct Step {
        enum Kind { kOn, kOff, kStolen, kWait } kind;
        int32_t layer;
        int32_t key;
        int32_t channel;
        int32_t limit;  // kOn: the layer's polyphony; kStolen: the voice; kWait: milliseconds
    };
    struct Case {
        const char* name;
        int32_t voices;
        std::vector<Step> history;
        int32_t layer, key, channel, limit;
        int32_t expected;
    };
    using S = Step;
    // Together the cases fix a ranking. A layer at its limit takes from itself, released before
    // held, preferring the same key and then the oldest. If the pool is full but the limit is not
    // reached, the layer still gives up its own held voice before touching another layer, and only
    // then come released and held voices elsewhere. The channel is weighed before age, and voices
    // marked stolen are skipped. In the second and third cases the history is the same: key 60
    // gets voice 0, which matches, while key 70 gets voice 1, which was released 5 ms earlier.
    const std::vector<Case> cases = {
        {"below the limit a free voice is taken",
         4, {{S::kOn, 0, 60, 0, 4}, {S::kWait, 0, 0, 0, 5}}, 0, 62, 0, 4, 1},
        {"released voice of the same key and channel before an older released one",
         8, {{S::kOn, 0, 60, 0, 2}, {S::kOn, 0, 62, 0, 2}, {S::kWait, 0, 0, 0, 5}, {S::kOff, 0, 62, 0, 0},
             {S::kWait, 0, 0, 0, 5}, {S::kOff, 0, 60, 0, 0}, {S::kWait, 0, 0, 0, 5}},
         0, 60, 0, 2, 0},
        {"oldest released voice of the layer",
         8, {{S::kOn, 0, 60, 0, 2}, {S::kOn, 0, 62, 0, 2}, {S::kWait, 0, 0, 0, 5}, {S::kOff, 0, 62, 0, 0},
             {S::kWait, 0, 0, 0, 5}, {S::kOff, 0, 60, 0, 0}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 2, 1},
        {"a released voice before an older held one",
         8, {{S::kOn, 0, 60, 0, 2}, {S::kWait, 0, 0, 0, 5}, {S::kOn, 0, 62, 0, 2}, {S::kWait, 0, 0, 0, 5},
             {S::kOff, 0, 62, 0, 0}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 2, 1},
        {"held voice of the same key before an older held one",
         8, {{S::kOn, 0, 60, 0, 2}, {S::kWait, 0, 0, 0, 5}, {S::kOn, 0, 64, 0, 2}, {S::kWait, 0, 0, 0, 5}},
         0, 64, 0, 2, 1},
        {"oldest held voice of the layer",
         8, {{S::kOn, 0, 60, 0, 2}, {S::kWait, 0, 0, 0, 5}, {S::kOn, 0, 64, 0, 2}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 2, 0},
        {"the note's channel before an older voice of another channel",
         8, {{S::kOn, 0, 60, 1, 2}, {S::kWait, 0, 0, 0, 5}, {S::kOn, 0, 62, 0, 2}, {S::kWait, 0, 0, 0, 5},
             {S::kOff, 0, 60, 1, 0}, {S::kOff, 0, 62, 0, 0}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 2, 1},
        {"channel 16 matches voices of every channel",
         8, {{S::kOn, 0, 60, 5, 2}, {S::kWait, 0, 0, 0, 5}, {S::kOn, 0, 62, 9, 2}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 16, 2, 0},
        {"pool full: another layer's released voice",
         3, {{S::kOn, 0, 60, 0, 8}, {S::kOn, 0, 62, 0, 8}, {S::kOn, 0, 64, 0, 8}, {S::kWait, 0, 0, 0, 5},
             {S::kOff, 0, 64, 0, 0}, {S::kWait, 0, 0, 0, 5}},
         1, 70, 1, 8, 2},
        {"pool full: another layer's oldest held voice",
         3, {{S::kOn, 0, 60, 0, 8}, {S::kWait, 0, 0, 0, 5}, {S::kOn, 0, 62, 0, 8}, {S::kOn, 0, 64, 0, 8},
             {S::kWait, 0, 0, 0, 5}},
         1, 70, 1, 8, 0},
        {"pool full: released anywhere before held anywhere",
         4, {{S::kOn, 1, 60, 3, 8}, {S::kOn, 2, 62, 7, 8}, {S::kOn, 3, 64, 9, 8}, {S::kOn, 1, 66, 3, 8},
             {S::kWait, 0, 0, 0, 5}, {S::kOff, 2, 62, 7, 0}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 8, 1},
        {"pool full: the layer's own held voice before another layer's released one",
         4, {{S::kOn, 1, 60, 3, 8}, {S::kOn, 2, 62, 7, 8}, {S::kOn, 0, 64, 0, 8}, {S::kOn, 1, 66, 3, 8},
             {S::kWait, 0, 0, 0, 5}, {S::kOff, 2, 62, 7, 0}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 8, 2},
        {"equal times: the lowest index",
         4, {{S::kOn, 0, 60, 0, 3}, {S::kOn, 0, 62, 0, 3}, {S::kOn, 0, 64, 0, 3}, {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 3, 0},
        {"a stolen voice is never taken again",
         2, {{S::kOn, 0, 60, 0, 8}, {S::kWait, 0, 0, 0, 5}, {S::kOn, 0, 62, 0, 8}, {S::kStolen, 0, 0, 0, 0},
             {S::kWait, 0, 0, 0, 5}},
         0, 70, 0, 8, 1},
        {"every voice stolen: no voice",
         2, {{S::kOn, 0, 60, 0, 8}, {S::kOn, 0, 62, 0, 8}, {S::kStolen, 0, 0, 0, 0}, {S::kStolen, 0, 0, 0, 1}},
         1, 70, 0, 8, -1},
    };
    for (const Case& c : cases) {
        // The clock is not reset between cases. That does no harm, since the expected choices
        // depend on time differences within one history.
        Build(c.voices);
        for (const Step& step : c.history) {
            switch (step.kind) {
            // A history step that fails would leave the case testing something else, so the setup
            // asserts instead of merely expecting.
            case Step::kOn: ASSERT_GE(On(step.layer, step.key, step.limit, step.channel), 0) << c.name; break;
            case Step::kOff: ASSERT_GE(Off(step.layer, step.key, step.channel), 0) << c.name; break;
            // A stolen step carries the voice index in the limit field, so its layer, key and
            // channel are ignored.
            case Step::kStolen: table->MarkStolen(step.limit); break;
            case Step::kWait: Wait(static_cast<uint32_t>(step.limit)); break;
            }
        }
        // The old key and state must be read before the next allocation, which overwrites the
        // slot.
        const int32_t previousKey = c.expected >= 0 ? table->GetVoiceSlot(c.expected)->key : -1;
        const bool wasFree = c.expected >= 0 && State(c.expected) == kVoiceFree;
        bool reused = false;
        EXPECT_EQ(On(c.layer, c.key, c.limit, c.channel, &reused), c.expected) << c.name;
        if (c.expected < 0) {
            EXPECT_TRUE(layers[c.layer].taken.empty()) << c.name;
            // Slot indices are clamped, so looking up voice -1 would return slot 0 and check the
            // wrong voice.
            continue;
        }
        EXPECT_EQ(reused, !wasFree) << c.name;
        EXPECT_EQ(table->GetVoiceSlot(c.expected)->key, c.key) << c.name;
        EXPECT_EQ(table->GetVoiceSlot(c.expected)->ownerIndex, c.layer) << c.name;
        if (!wasFree) {
            // Build emptied the list and none of the histories steals a voice, so the single entry
            // comes from the allocation being tested.
            ASSERT_EQ(layers[c.layer].taken.size(), 1u) << c.name;
            EXPECT_EQ(layers[c.layer].taken[0], std::make_pair(c.expected, previousKey)) << c.name;
        }
    }
}

TEST_F(VoiceAlloc, TakingAnotherLayersVoiceMovesTheCounts)
{
    Build(2);
    On(0, 60, 8);
    Wait(5);
    On(0, 62, 8);
    Wait(5);
    // Both layers are far below their limit of 8, but the pool holds just two voices, so layer 1
    // takes the older one from layer 0.
    EXPECT_EQ(On(1, 70, 8, 1), 0);
    EXPECT_EQ(layers[0].GetLiveVoiceCount(), 1);
    EXPECT_EQ(layers[0].GetHeldVoiceCount(), 1);
    EXPECT_EQ(layers[1].GetLiveVoiceCount(), 1);
    EXPECT_EQ(layers[1].GetHeldVoiceCount(), 1);
    // Moving a voice between layers lowers one layer's counts and raises the other's by the same
    // amount, so the table's totals stay at 2.
    EXPECT_EQ(table->GetLiveCount(), 2);
    EXPECT_EQ(table->GetHeldCount(), 2);
    // The only voice held on channel 1 is the taken one: a fresh start there.
    EXPECT_TRUE(layers[1].GetFreshStart(1));
}

TEST_F(VoiceAlloc, PreferringReleasedVoiceOfTheSameNote)
{
    Build(8);
    On(0, 60, 8);
    On(0, 62, 8);
    Off(0, 62);
    bool reused = false;
    // The released voice 1 is started again although six voices are free. This is the effect of
    // the preference flag: the same note does not use up a second voice.
    EXPECT_EQ(On(0, 62, 8, 0, &reused, true), 1);
    EXPECT_TRUE(reused);
    // Restarting a released voice leaves the live count alone, since released voices are live, and
    // raises only the held count, from 1 back to 2.
    EXPECT_EQ(layers[0].GetLiveVoiceCount(), 2);
    EXPECT_EQ(table->GetHeldCount(), 2);
    // Without such a voice, or without the preference, a free one.
    EXPECT_EQ(On(0, 64, 8, 0, &reused, true), 2);
    EXPECT_FALSE(reused);
    Off(0, 64);
    // Voice 2 is now a released voice of exactly this note, but without the preference it is
    // passed over for the free voice 3.
    EXPECT_EQ(On(0, 64, 8, 0, &reused, false), 3);
    EXPECT_FALSE(reused);
}

TEST_F(VoiceAlloc, LoweringPolyphonyFreesTheExcessOldestFirst)
{
    Build(32);
    // Voice k plays key 60 + k and the starts are 10 ms apart, so a lower index means an older
    // voice.
    for (int32_t k = 0; k < 8; ++k) {
        On(0, 60 + k, 8);
        Wait(10);
    }
    // Voices 5 and 2 released, 5 first.
    Off(0, 65);
    Wait(10);
    Off(0, 62);
    Wait(10);
    // The lists checked at the end must contain just what the next allocation reports.
    layers[0].taken.clear();
    const int32_t v = On(0, 80, 2);
    // Freed: 5 and 2 (released, oldest release first), then held 0, 1, 3, 4; left: 6 and 7, of
    // which 6 is the older and is stolen.
    EXPECT_EQ(v, 6);
    for (int32_t freed : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(State(freed), kVoiceFree) << freed;
    EXPECT_EQ(State(7), kVoiceHeld);
    // The limit includes the new note. Eight live voices are cut down to two, and the new note
    // then takes over one of those instead of adding a third.
    EXPECT_EQ(layers[0].GetLiveVoiceCount(), 2);
    EXPECT_EQ(table->GetLiveCount(), 2);
    // The list of taken voices does not hold one entry per freed voice: five of the six freed ones
    // are missing from it. A layer that has to follow each voice that leaves it must use
    // OnVoiceGone.
    ASSERT_EQ(layers[0].taken.size(), 2u);
    EXPECT_EQ(layers[0].taken[0], std::make_pair(4, 64));  // the last voice freed
    EXPECT_EQ(layers[0].taken[1], std::make_pair(6, 66));  // the stolen one
}

// Whoever takes a voice, the layer that owned it hears that it has gone: a steal by another layer,
// and each of the excess voices freed as well as the stolen one.
TEST_F(VoiceAlloc, EveryVoiceThatLeavesALayerIsToldToItsOwner)
{
    Build(4);
    for (int32_t k = 0; k < 4; ++k) {
        On(0, 60 + k, 8);
        Wait(10);
    }
    EXPECT_EQ(On(1, 70, 8, 1), 0);  // the pool is full: layer 0's oldest
    EXPECT_EQ(layers[0].gone, std::vector<int32_t>({0}));
    // The layer that takes the voice gets OnVoiceTaken; OnVoiceGone goes to the former owner
    // alone.
    EXPECT_TRUE(layers[1].gone.empty());
    Wait(10);
    layers[0].gone.clear();
    // Layer 0 has voices 1, 2 and 3 left. A limit of 1 frees the two oldest, and the last one is
    // reused for the new note.
    EXPECT_EQ(On(0, 80, 1), 3);  // voices 1 and 2 freed, then voice 3 taken
    // Voice 3 is reported as gone although the same layer gets it straight back: its old note has
    // ended. The order of the calls is the order in which the voices left.
    EXPECT_EQ(layers[0].gone, std::vector<int32_t>({1, 2, 3}));
    EXPECT_TRUE(layers[1].gone.empty());
}

TEST_F(VoiceAlloc, StateChangesKeepTheCounts)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*act)(PolyNoteTable_c&);
        int32_t tableLive, tableHeld, layerLive, layerHeld, state;
    };
    // Voice 0 starts held by layer 0 in every case.
    const std::vector<Case> cases = {
        {"held", [](PolyNoteTable_c&) {}, 1, 1, 1, 1, kVoiceHeld},
        {"held to released", [](PolyNoteTable_c& t) { t.NoteOff(0, NoteC_c(60, 0, 0)); }, 1, 0, 1, 0,
         kVoiceReleased},
        {"held to stolen", [](PolyNoteTable_c& t) { t.MarkStolen(0); }, 1, 0, 1, 0, kVoiceStolen},
        {"held to free", [](PolyNoteTable_c& t) { t.FreeVoice(0); }, 0, 0, 0, 0, kVoiceFree},
        {"released to free", [](PolyNoteTable_c& t) { t.NoteOff(0, NoteC_c(60, 0, 0)); t.FreeVoice(0); }, 0, 0, 0, 0,
         kVoiceFree},
        {"stolen to free", [](PolyNoteTable_c& t) { t.MarkStolen(0); t.FreeVoice(0); }, 0, 0, 0, 0, kVoiceFree},
        {"released to stolen changes nothing",
         [](PolyNoteTable_c& t) { t.NoteOff(0, NoteC_c(60, 0, 0)); t.MarkStolen(0); }, 1, 0, 1, 0, kVoiceStolen},
        {"freeing twice", [](PolyNoteTable_c& t) { t.FreeVoice(0); t.FreeVoice(0); }, 0, 0, 0, 0, kVoiceFree},
        {"a free voice cannot be stolen", [](PolyNoteTable_c& t) { t.FreeVoice(0); t.MarkStolen(0); }, 0, 0, 0, 0,
         kVoiceFree},
    };
    for (const Case& c : cases) {
        Build(4);
        On(0, 60, 8);
        c.act(*table);
        // Table and layer counts are checked separately, because each change has to update both
        // and one could be missed.
        EXPECT_EQ(table->GetLiveCount(), c.tableLive) << c.name;
        EXPECT_EQ(table->GetHeldCount(), c.tableHeld) << c.name;
        EXPECT_EQ(layers[0].GetLiveVoiceCount(), c.layerLive) << c.name;
        EXPECT_EQ(layers[0].GetHeldVoiceCount(), c.layerHeld) << c.name;
        EXPECT_EQ(State(0), c.state) << c.name;
    }
}

TEST_F(VoiceAlloc, FreedVoiceKeepsItsOwnerAndKeyForTheCaller)
{
    Build(4);
    On(2, 61, 8, 5);
    // The returned slot is already free but still names the layer and key, so the caller can
    // finish off the note. These values last until the slot is reused or ClearAll blanks it.
    const VoiceSlot_s* s = table->FreeVoice(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, kVoiceFree);
    EXPECT_EQ(s->owner, &layers[2]);
    EXPECT_EQ(s->key, 61);
}

TEST_F(VoiceAlloc, NoteOffReleasesTheHeldVoiceOfTheNote)
{
    Build(8);
    // The same key is held three times, told apart by channel and layer, and becomes voices 0, 1
    // and 2.
    On(0, 60, 8, 2);
    On(0, 60, 8, 3);
    On(1, 60, 8, 2);
    Wait(7);
    EXPECT_EQ(Off(0, 60, 3, 33), 1);
    const VoiceSlot_s* s = table->GetVoiceSlot(1);
    EXPECT_EQ(s->state, kVoiceReleased);
    // The release velocity replaces the start velocity of 100 in the slot, and the release is
    // stamped 7 ms after the start.
    EXPECT_EQ(s->velocity, 33);
    EXPECT_EQ(s->releaseTime, 100007);
    EXPECT_EQ(Off(0, 60, 3), -1);  // already released
    EXPECT_EQ(Off(0, 61, 2), -1);  // no such key
    // Voice 1 is already released, so the search across channels ends at voice 0, which was
    // started on channel 2.
    EXPECT_EQ(Off(0, 60, 16), 0);  // channel 16: any channel
    EXPECT_EQ(State(2), kVoiceHeld);  // the other layer's voice of the same note
}

TEST_F(VoiceAlloc, LookUps)
{
    Build(8);
    On(0, 60, 8, 1);  // 0
    On(0, 64, 8, 2);  // 1
    On(1, 67, 8, 1);  // 2
    Off(0, 64, 2);
    table->MarkStolen(2);

    EXPECT_EQ(table->FindVoice(0, 64, 2), 1);  // released voices are found
    // Key 128 lies above the highest note and matches any key, as channel 16 matches any channel.
    // With both, the look-up returns the layer's first voice that is not free or stolen.
    EXPECT_EQ(table->FindVoice(0, 128, 16), 0);
    EXPECT_EQ(table->FindVoice(0, 64, 1), -1);
    EXPECT_EQ(table->FindVoice(1, 67, 1), -1);  // stolen voices are not

    // The start value 9 is neither a valid answer here nor the -1 written on failure, so both
    // outcomes show that the call set the variables.
    int32_t layer = 9, key = 9;
    EXPECT_TRUE(table->GetHeldVoice(0, &layer, &key));
    EXPECT_EQ(layer, 0);
    EXPECT_EQ(key, 60);
    // Voice 1 is live but released, which is not enough for this look-up.
    EXPECT_FALSE(table->GetHeldVoice(1, &layer, &key));
    EXPECT_EQ(layer, -1);
    EXPECT_EQ(key, -1);

    EXPECT_TRUE(table->GetVoiceNoteIfOwned(2, 1, &key));  // stolen is still live
    EXPECT_EQ(key, 67);
    EXPECT_FALSE(table->GetVoiceNoteIfOwned(2, 0, &key));
    EXPECT_FALSE(table->GetVoiceNoteIfOwned(5, 0, &key));  // free

    NoteC_c note;
    // This look-up asks neither for an owner nor for a held note, so the released voice still
    // gives its key and channel.
    ASSERT_TRUE(table->GetVoiceNote(1, &note));
    EXPECT_EQ(note.key, 64);
    EXPECT_EQ(note.channel, 2);

    // Voice 2 was also started on channel 1, but it is marked stolen and no longer counts as held.
    // Over all channels the count stays at 1 because voice 1 has been released.
    EXPECT_EQ(table->CountHeldVoices(1), 1);
    EXPECT_EQ(table->CountHeldVoices(16), 1);

    // Voice indices are clamped into the table.
    EXPECT_EQ(table->GetVoiceSlot(-5), table->GetVoiceSlot(0));
    EXPECT_EQ(table->GetVoiceSlot(99), table->GetVoiceSlot(7));
    // The index -1 is clamped to voice 0, which is held, so the call succeeds instead of reporting
    // no voice.
    EXPECT_TRUE(table->GetHeldVoice(-1, &layer, &key));
}

TEST_F(VoiceAlloc, IterationWalksTheLayersLiveVoicesThroughOneCursor)
{
    Build(8);
    int32_t key = -1;
    // Two different codes end a walk before it begins: this one when the table has no live voice
    // at all, and kIterationEnd when there are live voices but none belongs to the layer.
    EXPECT_EQ(table->FirstVoiceOf(0, &key), PolyNoteTable_c::kIterationEmpty);
    EXPECT_EQ(table->NextVoiceOf(0, &key), -1);  // nothing running

    On(1, 50, 8);  // 0
    On(0, 60, 8);  // 1
    On(1, 51, 8);  // 2
    On(0, 62, 8);  // 3
    On(0, 64, 8);  // 4
    Off(0, 62);
    table->MarkStolen(4);
    On(0, 66, 8);  // 5
    // Voice 5 was the highest live voice, so after freeing it the walk has to end at voice 4 and
    // must not list the freed slot.
    table->FreeVoice(5);

    EXPECT_EQ(table->FirstVoiceOf(3, &key), PolyNoteTable_c::kIterationEnd);  // only other layers
    EXPECT_EQ(table->NextVoiceOf(3, &key), -1);

    std::vector<std::pair<int32_t, int32_t>> seen;
    // Both end codes are negative, so the same loop condition handles an empty table, a layer
    // without voices and the normal end of a walk.
    for (int32_t v = table->FirstVoiceOf(0, &key); v >= 0; v = table->NextVoiceOf(0, &key))
        seen.emplace_back(v, key);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 60}, {3, 62}, {4, 64}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(table->NextVoiceOf(0, &key), -1);  // the walk has ended

    // The cursor is shared: a walk of another layer in between moves it.
    EXPECT_EQ(table->FirstVoiceOf(0, &key), 1);
    EXPECT_EQ(table->FirstVoiceOf(1, &key), 0);
    // The walk of layer 1 left the cursor on voice 0, so the next voice of layer 0 is 1 again.
    // Without that interruption it would have been 3. Nested walks must use FindLiveVoiceFrom
    // instead.
    EXPECT_EQ(table->NextVoiceOf(0, &key), 1);

    // The cursor-free walk is not disturbed by anybody.
    seen.clear();
    // The caller keeps the position itself and passes v + 1 to continue, so there is no shared
    // state that another walk could move.
    for (int32_t v = table->FindLiveVoiceFrom(0, 0, &key); v >= 0; v = table->FindLiveVoiceFrom(0, v + 1, &key))
        seen.emplace_back(v, key);
    EXPECT_EQ(seen, expected);
}

TEST_F(VoiceAlloc, IterationFindsEveryLiveVoiceWhereverStartsStealsAndFreesLeaveThem)
{
    // Seeded starts, releases, steals and frees over four layers, with the highest live record freed
    // and refilled often; after every step each layer's walk must list exactly its live records.
    Build(16);
    // The fixed seed makes the same build repeat the same run, so a failure reported for a step
    // can be reproduced. The unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a short period, so the lowest eight are
        // dropped before the range is applied.
        return (seed >> 8) % range;
    };
    for (int32_t step = 0; step < 3000; ++step) {
        const int32_t layer = static_cast<int32_t>(next(4));
        const int32_t v = static_cast<int32_t>(next(16));
        switch (next(5)) {
        case 0:
        // Four layers with a limit of 6 could ask for 24 voices, but the pool has 16. Both kinds
        // of steal can therefore occur, within a layer at its limit and across layers when the
        // pool is full.
        case 1: On(layer, 40 + static_cast<int32_t>(next(24)), 6, static_cast<int32_t>(next(2))); break;
        case 2: Off(layer, 40 + static_cast<int32_t>(next(24)), static_cast<int32_t>(next(2))); break;
        case 3: table->MarkStolen(v); break;
        // Every seventh step is steered to voice 15, the last slot, so a free on that step puts
        // the table's upper end to the test.
        default: table->FreeVoice(step % 7 == 0 ? 15 : v); break;
        }
        // Six times during the run the table is emptied, so the walk is also checked on an empty
        // table and as it fills up again.
        if (step % 500 == 499)
            table->ClearAll();
        for (int32_t l = 0; l < 4; ++l) {
            std::vector<std::pair<int32_t, int32_t>> walked, expected;
            int32_t key = -1;
            for (int32_t w = table->FirstVoiceOf(l, &key); w >= 0; w = table->NextVoiceOf(l, &key))
                walked.emplace_back(w, key);
            // The expected list is built from the raw slots in index order, without the cursor or
            // any count, so it can show an error in either.
            for (int32_t u = 0; u < 16; ++u) {
                const VoiceSlot_s* s = table->GetVoiceSlot(u);
                if (s->state != kVoiceFree && s->ownerIndex == l)
                    expected.emplace_back(u, s->key);
            }
            ASSERT_EQ(walked, expected) << "step " << step << " layer " << l;
        }
    }
}

TEST_F(VoiceAlloc, ClearAllFreesEverythingAndZeroesTheLayers)
{
    Build(8);
    On(0, 60, 8);
    On(1, 62, 8);
    Off(1, 62);
    table->ClearAll();
    EXPECT_EQ(table->GetLiveCount(), 0);
    EXPECT_EQ(table->GetHeldCount(), 0);
    for (int32_t l = 0; l < 2; ++l) {
        EXPECT_EQ(layers[l].GetLiveVoiceCount(), 0);
        EXPECT_EQ(layers[l].GetHeldVoiceCount(), 0);
    }
    // FreeVoice keeps owner and key for its caller, but ClearAll blanks them, so no slot still
    // points to a layer afterwards.
    const VoiceSlot_s* s = table->GetVoiceSlot(0);
    EXPECT_EQ(s->state, kVoiceFree);
    EXPECT_EQ(s->owner, nullptr);
    EXPECT_EQ(s->ownerIndex, -1);
    EXPECT_EQ(s->key, -1);
    EXPECT_EQ(s->startTime, -1);
    // A null key pointer is accepted when the caller does not need the key.
    EXPECT_EQ(table->FirstVoiceOf(0, nullptr), PolyNoteTable_c::kIterationEmpty);
    EXPECT_EQ(On(0, 70, 8), 0);
}

TEST_F(VoiceAlloc, StealingStaysOldestFirstAcrossAClockWrap)
{
    // The millisecond clock wraps as uint32; stamps read as int also turn negative halfway.
    for (uint32_t start : {0x7FFFFFF0u, 0xFFFFFFF0u}) {
        qx::os::RemoveFakeClock();
        // The first start value crosses 0x80000000 after 32 ms, where a signed stamp turns
        // negative, and the second passes through zero to 0x10.
        qx::os::InstallFakeClock(start);
        Build(3);
        On(0, 60, 8);  // stamped just before the wrap
        Wait(0x20);
        On(0, 62, 8);  // just after it
        On(0, 64, 8);
        Wait(5);
        // Comparing the raw stamps would make voice 0 look newest in one of the two runs,
        // depending on signedness. The unsigned difference from the current time is 37 ms for
        // voice 0 and 5 ms for the others in both runs, so voice 0 is the oldest.
        EXPECT_EQ(On(1, 70, 8), 0) << start;
    }
}

TEST(VoiceAllocEmpty, ATableWithoutVoicesAnswersNone)
{
    // With no slots there is nothing to clamp an index to, so each call has to answer with its
    // "none" value: -1, null, false or zero.
    PolyNoteTable_c table(0);
    FakeLayer layer;
    EXPECT_FALSE(table.IsValid());
    EXPECT_EQ(table.AllocateVoice(0, &layer, 8, NoteC_c(60, 100, 0), nullptr, false), -1);
    EXPECT_EQ(table.NoteOff(0, NoteC_c(60, 0, 0)), -1);
    EXPECT_EQ(table.FreeVoice(0), nullptr);
    EXPECT_EQ(table.GetVoiceSlot(0), nullptr);
    EXPECT_EQ(table.FirstVoiceOf(0, nullptr), -1);
    EXPECT_EQ(table.FindVoice(0, 128, 16), -1);
    int32_t l = 0, k = 0;
    EXPECT_FALSE(table.GetHeldVoice(0, &l, &k));
    EXPECT_EQ(table.CountHeldVoices(16), 0);
    // These two return nothing to compare; the test is that they run on an empty table without
    // failing.
    table.MarkStolen(0);
    table.ClearAll();

    PolyNoteTable_c ok(4);
    // There are four free voices, yet a missing owner is refused: the counts and flags are kept in
    // the layer, so a voice without one could not be accounted for.
    EXPECT_EQ(ok.AllocateVoice(0, nullptr, 8, NoteC_c(60, 100, 0), nullptr, false), -1);
}
