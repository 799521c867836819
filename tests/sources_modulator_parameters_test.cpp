// The module codes and parameter lists of the envelopes, LFOs, glide and the noise and audio-input
// generators: names, ranges, defaults and list entries as stored programs know them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "sources/envelope_adsfr.h"
#include "sources/envelope_delay_attack_decay.h"
#include "sources/envelope_five_point.h"
#include "sources/glide.h"
#include "sources/lfo.h"
#include "sources/osc_audio_input.h"
#include "sources/osc_noise.h"
#include "sources/voice_lfo.h"

namespace {

// One expected parameter. Rows are matched by index and not by name, since names repeat within a
// module: "D Time" is both 1 and 3 in ME06, and "Frequency" both 3 and 5 in ML02.
struct Expected_s {
    int32_t index;
    const char* name;
    int32_t minimum, maximum, defaultValue;
};

// One module type with its factory. The count covers the module's full list, while the rows may
// name just some of it, so a parameter without a row is checked by the count alone.
struct Module_s {
    const char* code;
    std::function<std::unique_ptr<Part_c>()> make;
    int32_t count;
    std::vector<Expected_s> parameters;
};

TEST(ModuleTables, CodesNamesRangesAndDefaults)
{
    // A maximum of 10001 beside times that otherwise end at 10000 marks the extra top step of a
    // decay, which is also its default. Changing a range, default or index here means that stored
    // programs would be read differently.
    const std::vector<Module_s> modules = {
        {"ME03", [] { return std::make_unique<EnvADSFR_c>(); }, 19,
         {{0, "Version", 200, 9900, 200}, {1, "A Time", 1, 10000, 1}, {3, "S Level", 0, 1000, 1000},
          {4, "F Time", -1000, 1000, 0}, {8, "Velocity Attack", 0, 1, 1}, {9, "Log Decay", 0, 1, 1},
          {10, "A c", 15, 185, 71}, {11, "D c", 15, 185, 33}, {12, "F c", 15, 185, 90}, {13, "R c", 15, 185, 33},
          {14, "Sync", 0, 1, 0}, {17, "FSync", -9600, 9600, 0}, {18, "RSync", 0, 9600, 100}}},
        {"ME07", [] { return std::make_unique<Env5s_c>(); }, 21,
         {{1, "P0 Time", 1, 10000, 1}, {8, "P3 Level", 0, 100, 100}, {9, "Rel.Time", 1, 10000, 1},
          {10, "Rel.Level", 0, 100, 0}, {13, "", 0, 1, 0}, {14, "Loop", 0, 1, 0}, {20, "Rel.Sync", 0, 9600, 100}}},
        {"ME06", [] { return std::make_unique<EnvDAD_c>(); }, 6,
         {{1, "D Time", 0, 10000, 0}, {2, "A Time", 0, 10000, 0}, {3, "D Time", 1, 10001, 10001}}},
        {"ML02", [] { return std::make_unique<LFOSimp_c>(); }, 11,
         {{2, "Waveform", 0, 5, 1}, {3, "Frequency", 1, 3200, 100}, {4, "Sync", 0, 1, 1},
          {5, "Frequency", -13, 26, -13}, {10, "Symmetry", 4, 96, 50}}},
        {"ML01", [] { return std::make_unique<AdvLFO_c>(); }, 13,
         {{5, "Frequency", -13, 26, 7}, {6, "Delay", 0, 10000, 0}, {8, "Decay", 0, 10001, 10001},
          {11, "Phase", 0, 99, 0}, {12, "KeyTrack", -100, 100, 0}}},
        {"MRG0", [] { return std::make_unique<RampGlide_c>(); }, 5,
         {{1, "Glide Mode", 0, 3, 0}, {2, "Bend", -48, 48, 0}, {3, "Time", 1, 1200, 30}, {4, "Const", 0, 1, 0}}},
        {"GCN1", [] { return std::make_unique<OscNoiseWPB_c>(); }, 3, {{1, "OffOn", 0, 1, 1}, {2, "Mode", 0, 2, 0}}},
        {"GOI2", [] { return std::make_unique<OscIn_c>(); }, 4,
         {{1, "Auto Volume compensation", 0, 1, 1}, {2, "Level Meter", -40, 0, 0}, {3, "Manual Boost", 0, 180, 0}}},
    };
    for (const Module_s& m : modules) {
        SCOPED_TRACE(m.code);
        std::unique_ptr<Part_c> module = m.make();
        // The holder starts out null and is filled in by DefineParameters, which receives its
        // address; the assertion stops the test before the count is read through a null pointer.
        ParaSet_c* holder = nullptr;
        module->DefineParameters(&holder, 4);
        ASSERT_NE(holder, nullptr);
        // The four characters are copied into an array of five, so that the code passed on ends
        // with a zero.
        char code[5] = {m.code[0], m.code[1], m.code[2], m.code[3], 0};
        EXPECT_EQ(module->GetModuleCode(), MakeFourCharCode(code));
        EXPECT_EQ(holder->GetParameterCount(), m.count);
        for (const Expected_s& e : m.parameters) {
            SCOPED_TRACE(e.index);
            // Four sets were asked for, so index 3 is the last one: the list has to be complete
            // there, not just in the first set.
            const Parameter_c* p = module->GetParameter(3, e.index);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetName(64), e.name);
            EXPECT_EQ(p->GetMinimum(), e.minimum);
            EXPECT_EQ(p->GetMaximum(), e.maximum);
            EXPECT_EQ(p->GetDefault(), e.defaultValue);
            // Nothing has been written yet, so a new set must already hold its defaults.
            EXPECT_EQ(p->GetValue(), e.defaultValue);
        }
    }
}

TEST(ModuleTables, ListEntriesAsStored)
{
    struct Case { std::function<std::unique_ptr<Part_c>()> make; int32_t index; int32_t raw; const char* text; };
    // The spaces are part of each entry and are compared exactly: the plain LFO has "Off  " where
    // the voice LFO has " Off ". Raw values count from the parameter's minimum, not from 0, so -13
    // is the first entry of a list that runs to 26.
    const Case cases[] = {
        {[] { return std::make_unique<LFOSimp_c>(); }, 2, 5, "Sam&Ho"},
        {[] { return std::make_unique<LFOSimp_c>(); }, 5, -13, "Off  "},
        {[] { return std::make_unique<LFOSimp_c>(); }, 5, 7, " 1/4 "},
        {[] { return std::make_unique<LFOSimp_c>(); }, 5, 26, "15/16"},
        {[] { return std::make_unique<AdvLFO_c>(); }, 5, -13, " Off "},
        {[] { return std::make_unique<AdvLFO_c>(); }, 5, 13, "1/16 "},
        {[] { return std::make_unique<RampGlide_c>(); }, 1, 2, " On "},
        {[] { return std::make_unique<RampGlide_c>(); }, 4, 1, "Rate"},
        {[] { return std::make_unique<OscNoiseWPB_c>(); }, 2, 1, "Pink "},
        {[] { return std::make_unique<OscNoiseWPB_c>(); }, 2, 2, "Brown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<Part_c> module = c.make();
        // A new module and holder for each case keep a value written by one case from reaching the
        // next.
        ParaSet_c* holder = nullptr;
        module->DefineParameters(&holder, 4);
        module->SetValue(0, c.index, c.raw);
        EXPECT_EQ(module->GetDisplayText(0, c.index), c.text);
        // The lookup must lead back from the text to the same raw value, including a negative one
        // such as -13. Two entries with the same text in one list could not both pass this.
        EXPECT_EQ(module->FindListValue(0, c.index, c.text), c.raw);
    }
}

} // namespace
