// The settings modules: their parameters (names, types, ranges, defaults, list texts), the
// output list, and the system settings that live in the registry: written after every change,
// read back by a new instance, and foreign or damaged stored values ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/settings_registry.h"
#include "platform/os/registry.h"
#include "plugin/global_settings.h"
#include "tests/support/test_support.h"

namespace {

// Checks the parameter tables of the layer, global and system settings modules, then how the
// system settings are kept in the registry. Each table row is an Expect_s, which CheckParameters
// compares with a freshly defined set, so a table test must not change values before that call.
// The registry tests build a SysGlo_c through Make, change it, and read the stored hex text back
// directly or through another instance. The fixture redirects both registry stores to temporary
// folders and gives each test its own value name, so nothing carries over from one test to the
// next.
struct Expect_s {
    int32_t index;
    const char* name;
    int32_t type;
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
    const char* listText;  // lists only
    int32_t width = -1;     // checked when not -1 (decimals or entry width)
};

// Also expects the current value to equal the default, so the set must be untouched. The ASSERT
// leaves only this function: a missing parameter ends the table here, while the calling test goes
// on.
void CheckParameters(ParaSet_c* set, int32_t setIndex, const std::vector<Expect_s>& table)
{
    for (const Expect_s& e : table) {
        const Parameter_c* p = set->GetParameter(setIndex, e.index);
        ASSERT_NE(p, nullptr) << e.index;
        EXPECT_EQ(p->GetName(64), e.name) << e.index;
        EXPECT_EQ(p->GetType(), e.type) << e.index << " " << e.name;
        // Text and string parameters have no range to compare; the zeros in their rows are
        // fillers.
        if (e.type != kParamText && e.type != kParamString) {
            EXPECT_EQ(p->GetMinimum(), e.minimum) << e.index << " " << e.name;
            EXPECT_EQ(p->GetMaximum(), e.maximum) << e.index << " " << e.name;
            EXPECT_EQ(p->GetDefault(), e.defaultValue) << e.index << " " << e.name;
            EXPECT_EQ(p->GetValue(), e.defaultValue) << e.index << " " << e.name;
        }
        if (e.listText) {
            EXPECT_STREQ(p->GetListText(), e.listText) << e.index << " " << e.name;
        }
        if (e.width != -1) {
            EXPECT_EQ(p->GetWidth(), e.width) << e.index << " " << e.name;
        }
    }
}

// Entries are 4 characters wide and the list's minimum is -1, so value v starts at character (v +
// 1) * 4: -1 is "link" and 5 starts at character 24. Changing the width of one entry would shift
// all those after it.
constexpr const char* kBendDown =
    "link  0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20  21  22  23  24 ";

// Unique registry names per test, removed afterwards (under wine the registry is shared).
class SystemSettings : public ::testing::Test {
protected:
    // The stores are redirected before a test touches the registry. In the prefix, the counter
    // separates tests within one process and the clock value separates runs.
    void SetUp() override
    {
        userStore.emplace("QX_REGISTRY_DIR", qx::test::MakeTempDir("settings_user"));
        machineStore.emplace("QX_REGISTRY_MACHINE_DIR", qx::test::MakeTempDir("settings_machine"));
        static int counter = 0;
        prefix = "QxSettingsTest" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007) + "_" +
                 std::to_string(counter++);
    }
    // The value is deleted while the redirections still hold; after the resets the same call would
    // go to the restored store. The resets then run in reverse order of SetUp.
    void TearDown() override
    {
        qx::os::DeleteRegistryValue(kRegistryKey, ValueName());
        machineStore.reset();
        userStore.reset();
    }
    std::optional<qx::test::ScopedEnv> userStore, machineStore;
    // Has to match the name the module builds for itself, the given prefix followed by "SysGlo",
    // or the tests would look at another value than the one it writes.
    std::string ValueName() const { return prefix + "SysGlo"; }

    // A fresh instance, as a new plug-in object would build it.
    struct Instance {
        // Filled in by DefineGlobalParameters; Instance itself does not delete it.
        ParaSet_c* holder = nullptr;
        std::unique_ptr<SysGlo_c> module;
    };
    // Defines the parameters but does not load, so each test decides whether a load or a change
    // comes first.
    Instance Make() const
    {
        Instance i;
        i.module = std::make_unique<SysGlo_c>(prefix);
        i.module->DefineGlobalParameters(&i.holder);
        return i;
    }
    // The result of the read is not checked: a value that does not exist gives an empty string,
    // which the first start test relies on.
    std::string Stored() const
    {
        std::string text;
        ReadRegistryString(ValueName(), text);
        return text;
    }
    // The size is asked for first because WriteBlock fills a buffer the caller provides. These are
    // the bytes the registry text is expected to encode.
    std::vector<uint8_t> BlockOf(const Instance& i) const
    {
        std::vector<uint8_t> block(static_cast<size_t>(i.holder->GetBlockSize(0)));
        i.holder->WriteBlock(block.data(), 0);
        return block;
    }

    std::string prefix;
};

} // namespace

// --- Parameters -------------------------------------------------------------------------------

TEST(SettingsModules, LayerSettingsParameters)
{
    // 208 programs make Program and Bank end at 207, and 4 stereo pairs with no mono output make
    // Output Selection end at 3.
    SynGloIns_c module(208, 4, 0);
    ParaSet_c* holder = nullptr;
    module.DefineParameters(&holder, 4);
    EXPECT_EQ(module.GetModuleCode(), MakeFourCharCode("SYG1"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetSetCount(), 4);
    // Indices 0 to 36. The table has 36 rows, as it leaves out index 30, the level, which is
    // checked by itself below.
    EXPECT_EQ(holder->GetParameterCount(), 37);
    const std::vector<Expect_s> table = {
        {0, "Version", kParamNumeric, 200, 9900, 200, nullptr, 2},
        {1, "Program", kParamNumeric, 0, 207, 0, nullptr},
        {2, "Accept Program Change", kParamSwitch, 0, 1, 1, nullptr},
        {3, "unused ", kParamNumeric, 0, 3, 0, nullptr},
        {4, "Mute", kParamSwitch, 0, 1, 0, nullptr},
        {5, "Solo", kParamSwitch, 0, 1, 0, nullptr},
        {6, "NotesOn", kParamNumeric, 0, 32, 0, nullptr},
        {7, "Choke", kParamList, 0, 12, 0, " - me prvnxt 1  2  3  4  5  6  7  8  9 ", 3},
        {8, "InsChIdx", kParamMidiChannel, 0, 16, 16, nullptr},
        {9, "", kParamNumeric, -99999999, 99999999, 0, nullptr},
        {10, "Edited", kParamSwitch, 0, 1, 0, nullptr},
        {11, "Legato", kParamSwitch, 0, 1, 0, nullptr},
        {12, "Pitch Bend Up Amount", kParamNumeric, 0, 24, 2, nullptr},
        {13, "Unused", kParamText, 0, 0, 0, nullptr},
        {14, "Preset Load Path", kParamText, 0, 0, 0, nullptr},
        {15, "Preset Save Path", kParamText, 0, 0, 0, nullptr},
        {16, "Global Display", kParamText, 0, 0, 0, nullptr},
        {17, "Trigger", kParamNote, 0, 127, 36, nullptr},
        {18, "Bank", kParamNumeric, 0, 207, 0, nullptr},
        {19, "Note Lo", kParamNote, 0, 127, 0, nullptr},
        {20, "Note Lo", kParamNote, 0, 127, 127, nullptr},
        {21, "Velo Lo", kParamNumeric, 1, 127, 1, nullptr},
        {22, "Velo Hi", kParamNumeric, 1, 127, 127, nullptr},
        {23, "Note Fade", kParamNumeric, -24, 24, 0, nullptr},
        {24, "Velo Fade", kParamNumeric, -127, 127, 0, nullptr},
        {25, "Pitch Bend Down Amount", kParamList, -1, 24, -1, kBendDown, 4},
        {26, "Receive ModWheel", kParamSwitch, 0, 1, 1, nullptr},
        {27, "Receive Pitchwheel", kParamSwitch, 0, 1, 1, nullptr},
        {28, "Receive AT/Pressure", kParamSwitch, 0, 1, 1, nullptr},
        {29, "Receive SustainPed", kParamSwitch, 0, 1, 1, nullptr},
        {31, "Output Selection", kParamList, 0, 3, 0, "S01S02S03S04", 3},
        {32, "MIDI Mod Wheel", kParamNumeric, 0, 127, 0, nullptr},
        {33, "Usage Velocity", kParamSwitch, 0, 1, 0, nullptr},
        {34, "Usage ModWheel", kParamSwitch, 0, 1, 0, nullptr},
        {35, "Usage PitWheel", kParamSwitch, 0, 1, 0, nullptr},
        {36, "Usage AT/Pressure", kParamSwitch, 0, 1, 0, nullptr},
    };
    // Every layer starts with the same settings: the whole key and velocity range, every channel.
    for (int32_t layer = 0; layer < 4; ++layer)
        CheckParameters(holder, layer, table);
    // The lowest step of this level means off, so it is tested through the flag and not as a
    // number in the table.
    const Parameter_c* volume = holder->GetParameter(0, 30);
    EXPECT_EQ(volume->GetName(64), "Master Vol");
    EXPECT_EQ(volume->GetType(), kParamLevel);
    EXPECT_EQ(volume->GetValue(), 0);
    EXPECT_EQ(volume->GetMaximum(), 30);  // +6 dB in 0.2 dB steps
    EXPECT_TRUE(volume->GetFlags() & kFlagMinIsOff);
    EXPECT_EQ(holder->GetUnit(0, 12), "semitones");
    EXPECT_EQ(holder->GetUnit(0, 25), "semitones");
    // The default -1 shows as the first entry, "link".
    EXPECT_EQ(holder->GetDisplayText(0, 25), "link");
    // The choke list still reads entries stored under their older names.
    holder->GetParameter(1, 7)->SelectListEntry("N  ");
    // With entries of 3 characters the list starts " - ", "me ", "prv", "nxt", so the older name
    // "N  " has to land on index 3, "nxt".
    EXPECT_EQ(holder->GetValue(1, 7), 3);
}

TEST(SettingsModules, OutputListNamesPairsThenMonoOutputs)
{
    struct Case {
        int32_t pairs, mono;
        const char* text;
    };
    // Each output takes 3 characters, pairs first and mono outputs after them, each kind numbered
    // from 01. One pair and two mono outputs give "S01M01M02": 3 outputs, so the selection runs
    // from 0 to 2.
    for (const Case& c : {Case{4, 0, "S01S02S03S04"}, Case{1, 2, "S01M01M02"}, Case{0, 1, "M01"},
                          Case{12, 0, "S01S02S03S04S05S06S07S08S09S10S11S12"}}) {
        SynGloIns_c module(208, c.pairs, c.mono);
        ParaSet_c* holder = nullptr;
        module.DefineParameters(&holder, 1);
        EXPECT_EQ(module.GetOutputListText(), c.text);
        EXPECT_EQ(module.GetOutputCount(), c.pairs + c.mono);
        const Parameter_c* selection = holder->GetParameter(0, SynGloIns_c::kOutputSelection);
        // The parameter must show the same text as the module reports, since the selected index is
        // a position in that list.
        EXPECT_STREQ(selection->GetListText(), c.text);
        EXPECT_EQ(selection->GetMaximum(), c.pairs + c.mono - 1);
    }
}

TEST(SettingsModules, InstrumentSettingsParameters)
{
    SynGlo_c module(4);
    ParaSet_c* holder = nullptr;
    module.DefineParameters(&holder, 4);  // one set whatever is asked
    EXPECT_EQ(module.GetModuleCode(), MakeFourCharCode("SYG0"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetSetCount(), 1);
    // Every index from 0 to 34 has a row in the table, so a new parameter needs both a row and a
    // higher count here.
    EXPECT_EQ(holder->GetParameterCount(), 35);
    const std::vector<Expect_s> table = {
        {0, "Version", kParamNumeric, 200, 9900, 200, nullptr, 2},
        {1, "Edit Ins", kParamNumeric, 0, 64, 0, nullptr},
        {2, "Undo/Redo", kParamSwitch, 0, 1, 0, nullptr},
        {3, "Glo Tune", kParamNumeric, 4153, 4662, 4400, nullptr, 1},
        {4, "CCAssignActive", kParamSwitch, 0, 1, 0, nullptr},
        {5, "Saved or Loaded Presets", kParamSwitch, 0, 1, 0, nullptr},
        {6, "CPU Load", kParamNumeric, 0, 1000, 0, nullptr, 1},
        {7, "SRFactor", kParamNumeric, 10, 100, 100, nullptr, 2},
        {8, "VelCurve", kParamNumeric, 0, 9, 5, nullptr},
        {9, "Automatik 1", kParamSwitch, 0, 1, 0, nullptr},
        {10, "keyboard", kParamNumeric, 0, 1000000, 0, nullptr},
        {11, "Stereo Outs", kParamNumeric, 0, 4, 1, nullptr},
        {12, "Mono Outs", kParamNumeric, 0, 4, 0, nullptr},
        {13, "Vexor Ins MPD", kParamList, 0, 2, 0, "Pan  LevelTune ", 5},
        {14, "", kParamList, 0, 2, 0, "Circular Linear KitVers5", 8},
        {15, "", kParamSwitch, 0, 1, 0, nullptr},
        {16, "Generation Range", kParamNumeric, 0, 100, 5, nullptr, 2},
        {17, "ECS Save Path", kParamText, 0, 0, 0, nullptr},
        {18, "ECS Load Path", kParamText, 0, 0, 0, nullptr},
        {19, "Version string to display", kParamText, 0, 0, 0, nullptr},
        {20, "System Error Code", kParamNumeric, 0, 65535, 0, nullptr},
        {21, "SynthEdited", kParamSwitch, 0, 1, 0, nullptr},
        {22, "Choke", kParamSwitch, 0, 1, 1, nullptr},
        {23, "Sample Display", kParamList, 0, 1, 0, "Off Norm", 4},
        {24, "Kit Name Display", kParamText, 0, 0, 0, nullptr},
        {25, "Edit Page", kParamNumeric, 0, 99, 0, nullptr},
        {26, "Program", kParamNumeric, 0, 207, 0, nullptr},
        {27, "Bank", kParamNumeric, 0, 207, 0, nullptr},
        {28, "Master Vol", kParamLevel, -120, 30, 0, nullptr},
        {29, "Multi Save", kParamText, 0, 0, 0, nullptr},
        {30, "Multi Load", kParamText, 0, 0, 0, nullptr},
        {31, "Pitch Bend Up Amount", kParamNumeric, 0, 24, 2, nullptr},
        {32, "Pitch Bend Down Amount", kParamList, -1, 24, -1, kBendDown, 4},
        {33, "MIDI CC Mode", kParamList, 0, 1, 1, "receive onlyreceive+send", 12},
        {34, "Allow Host to set program", kParamSwitch, 0, 1, 1, nullptr},
    };
    // The level's lowest step is its "off" one below -24 dB.
    std::vector<Expect_s> checked = table;
    // The exact number of the off step is taken from the parameter, which makes that row's minimum
    // match by itself; the line below is what holds it to -120 or lower.
    checked[28].minimum = holder->GetParameter(0, 28)->GetMinimum();
    EXPECT_LE(checked[28].minimum, -120);
    CheckParameters(holder, 0, checked);
    // One decimal place: the stored 4400 reads as "440.0".
    EXPECT_EQ(holder->GetDisplayText(0, 3), "440.0");
    // Entries are 12 characters wide, so the default 1 shows characters 12 to 23 of the list text.
    EXPECT_EQ(holder->GetDisplayText(0, 33), "receive+send");
    EXPECT_EQ(holder->GetUnit(0, 6), "%");
    EXPECT_TRUE(holder->GetParameter(0, 24)->GetFlags() & kFlagFileNameOnly);
    EXPECT_TRUE(holder->GetParameter(0, 24)->GetFlags() & kFlagNoExtension);
}

TEST(SettingsModules, SystemSettingsParameters)
{
    SysGlo_c module("Zarkel3");
    // The value name is the given name with "SysGlo" appended; the registry fixture builds its
    // names in the same way.
    EXPECT_EQ(module.GetValueName(), "Zarkel3SysGlo");
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_FALSE(module.LoadFromRegistry());  // no set yet
    ParaSet_c* holder = nullptr;
    module.DefineGlobalParameters(&holder);
    EXPECT_EQ(module.GetModuleCode(), MakeFourCharCode("SYPS"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetSetCount(), 1);
    EXPECT_EQ(holder->GetParameterCount(), 20);
    // The order is also written to the stored block, as the third word of its header.
    EXPECT_EQ(holder->GetOrder(), 0);
    const std::vector<Expect_s> table = {
        {0, "Version", kParamNumeric, 200, 9900, 200, nullptr, 2},
        {1, "", kParamText, 0, 0, 0, nullptr},
        {2, "Cir/Lin Knob Movement", kParamList, 0, 1, 1, "Circular Linear ", 8},
        {3, "NoteDisplayType", kParamSwitch, 0, 1, 0, nullptr},
        {4, "Pad Velocity", kParamSwitch, 0, 1, 1, nullptr},
        {5, "PanMode", kParamList, 0, 1, 1, "EqVolEqPow", 5},
        {6, "Jump To Save Dir", kParamSwitch, 0, 1, 1, nullptr},
        {7, "Font Color", kParamList, 0, 2, 0, "Red     LightRedWhite   ", 8},
        {8, "Default Preset Path", kParamText, 0, 0, 0, nullptr},
        {9, "", kParamText, 0, 0, 0, nullptr},
        {10, "unused", kParamNumeric, 0, 9, 0, nullptr},
        {11, "Data Path", kParamText, 0, 0, 0, nullptr},
        {12, "Version string to display", kParamText, 0, 0, 0, nullptr},
        {13, "", kParamSwitch, 0, 1, 0, nullptr},
        {14, "EditIns follows Morp", kParamSwitch, 0, 1, 0, nullptr},
        {15, "ECS follows EditIns", kParamSwitch, 0, 1, 0, nullptr},
        {16, "Default Library Path", kParamString, 0, 0, 0, nullptr},
        {17, "Advance on Bank Select", kParamSwitch, 0, 1, 1, nullptr},
        {18, "Close on Preset Select", kParamSwitch, 0, 1, 1, nullptr},
        {19, "GUI Resolution", kParamList, 0, 2, 0, "S M L ", 2},
    };
    CheckParameters(holder, 0, table);
    // These are the preset, data and library paths; the first two are text parameters and the
    // third a string, but all carry the same display flags.
    for (int32_t i : {8, 11, 16}) {
        EXPECT_TRUE(holder->GetParameter(0, i)->GetFlags() & kFlagFileNameOnly) << i;
        EXPECT_TRUE(holder->GetParameter(0, i)->GetFlags() & kFlagNoExtension) << i;
    }
}

// --- The system settings in the registry -------------------------------------------------------

TEST_F(SystemSettings, FirstStartKeepsDefaultsAndTheFirstChangeStoresTheWholeBlock)
{
    Instance a = Make();
    // With nothing stored the load fails, yet it counts as attempted. The two states are kept
    // apart, so a failed first load can be told from one that has not been tried.
    EXPECT_FALSE(a.module->LoadFromRegistry());
    EXPECT_FALSE(a.module->IsLoaded());
    EXPECT_TRUE(a.module->IsLoadAttempted());
    EXPECT_EQ(a.holder->GetValue(0, SysGlo_c::kPadVelocity), 1);
    // Trying to load must not write anything; the value appears with the first change.
    EXPECT_TRUE(Stored().empty());

    // Changing one setting stores all of them, so the text must equal the encoding of the complete
    // block.
    a.module->SetValue(0, SysGlo_c::kFontColor, 2);
    const std::string text = Stored();
    EXPECT_EQ(text, EncodeHexText(BlockOf(a).data(), BlockOf(a).size()));
    // 'SYPS' (stored with its characters reversed), its size, order 0, then Version 200.
    EXPECT_EQ(text.substr(0, 8), "53505953");
    // A 32-bit word takes 8 hex digits: the tag is at 0, the size at 8, the order at 16 and the
    // first parameter at 24.
    EXPECT_EQ(text.substr(16, 8), "00000000");
    // 200 is 0xC8, and the low byte comes first, which gives C8000000.
    EXPECT_EQ(text.substr(24, 8), "C8000000");
    EXPECT_EQ(text.size(), 2 * BlockOf(a).size());
    // Digits and capital letters only, with no separators or prefix.
    for (char c : text)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
}

TEST_F(SystemSettings, ChangesSurviveIntoANewInstance)
{
    {
        // The block ends this instance before the next is built, so only the registry can carry
        // the settings over. No save call is made: each change stores itself.
        Instance a = Make();
        a.module->LoadFromRegistry();
        a.module->SetValue(0, SysGlo_c::kFontColor, 1);
        a.module->SetValue(0, SysGlo_c::kPadVelocity, 0);
        a.module->SetText(0, SysGlo_c::kDataPath, "C:\\Data\\Nevrolt");
        a.module->SetValue(0, SysGlo_c::kGuiResolution, 2);
    }
    Instance b = Make();
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kFontColor), 0);  // defaults until loaded
    EXPECT_TRUE(b.module->LoadFromRegistry());
    EXPECT_TRUE(b.module->IsLoaded());
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kFontColor), 1);
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kPadVelocity), 0);
    EXPECT_EQ(b.holder->GetText(0, SysGlo_c::kDataPath), "C:\\Data\\Nevrolt");
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kGuiResolution), 2);
}

TEST_F(SystemSettings, EveryChangeOfAFirstRunSticks)
{
    // No stored value, and no load before the changes: the second change is not undone by a load
    // of what the first one wrote.
    {
        Instance a = Make();
        a.module->SetValue(0, SysGlo_c::kFontColor, 1);
        a.module->SetValue(0, SysGlo_c::kKnobMode, 0);
        // Checked on the same instance first, where a late load would have put Font Color back,
        // and then on a new one to show that both changes were stored.
        EXPECT_EQ(a.holder->GetValue(0, SysGlo_c::kFontColor), 1);
        EXPECT_EQ(a.holder->GetValue(0, SysGlo_c::kKnobMode), 0);
    }
    Instance b = Make();
    b.module->LoadFromRegistry();
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kFontColor), 1);
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kKnobMode), 0);
}

TEST_F(SystemSettings, AChangeBeforeTheFirstLoadKeepsItselfAndBringsTheRestIn)
{
    {
        Instance a = Make();
        // Leaves Font Color 2 and PanMode 0 in the registry, both different from their defaults of
        // 0 and 1.
        a.module->SetValue(0, SysGlo_c::kFontColor, 2);
        a.module->SetValue(0, SysGlo_c::kPanMode, 0);
    }
    Instance b = Make();
    // The instance still holds defaults here. Storing its block without loading first would
    // replace the stored PanMode 0 with 1; loading without keeping the change would bring Font
    // Color 2 back.
    b.module->SetValue(0, SysGlo_c::kFontColor, 1);  // no load yet: it loads, keeping this change
    EXPECT_TRUE(b.module->IsLoaded());
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kFontColor), 1);
    EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kPanMode), 0);
    // A third instance shows that the merged result, Font Color 1 with PanMode 0, was stored and
    // not just held in memory.
    Instance c = Make();
    c.module->LoadFromRegistry();
    EXPECT_EQ(c.holder->GetValue(0, SysGlo_c::kFontColor), 1);
    EXPECT_EQ(c.holder->GetValue(0, SysGlo_c::kPanMode), 0);
}

TEST_F(SystemSettings, ForeignOrDamagedStoredValuesAreIgnored)
{
    // A good block to damage: Font Color 2.
    std::vector<uint8_t> good;
    {
        Instance a = Make();
        a.module->LoadFromRegistry();
        a.module->SetValue(0, SysGlo_c::kFontColor, 2);
        // Font Color 2 differs from the default 0, so any part of a damaged block that was applied
        // would show.
        good = BlockOf(a);
    }
    // The header is three words, 12 bytes. A longer block makes sure that the word writes at
    // offsets 0 and 4 and the cut of 8 bytes stay within it.
    ASSERT_GT(good.size(), 12u);
    struct Case {
        const char* name;
        std::string text;
    };
    auto withTag = good;
    WriteWordLE(withTag.data(), MakeFourCharCode("SYG0"));
    auto cut = good;
    // The size word still gives the full length, so the block now claims 8 bytes more than it has.
    cut.resize(good.size() - 8);
    auto longer = good;
    // The reverse case: 4 bytes follow the end that the size word gives.
    longer.insert(longer.end(), {1, 2, 3, 4});
    auto bigSize = good;
    // Offset 4 is the size word. One copy claims 400 bytes more than exist, the other only 4, less
    // than the header itself.
    WriteWordLE(bigSize.data() + 4, static_cast<int32_t>(good.size()) + 400);
    auto tinySize = good;
    WriteWordLE(tinySize.data() + 4, 4);
    // The short text is the correct tag alone, "ZZ" replaces the first byte without changing the
    // length, and the extra "A" leaves half a byte at the end.
    const std::vector<Case> cases = {
        {"another module's tag", EncodeHexText(withTag.data(), withTag.size())},
        {"cut short", EncodeHexText(cut.data(), cut.size())},
        {"bytes beyond its size", EncodeHexText(longer.data(), longer.size())},
        {"a size past the bytes", EncodeHexText(bigSize.data(), bigSize.size())},
        {"a size below the header", EncodeHexText(tinySize.data(), tinySize.size())},
        {"shorter than a header", "53505953"},
        {"not hex", "ZZ" + EncodeHexText(good.data(), good.size()).substr(2)},
        {"odd length", EncodeHexText(good.data(), good.size()) + "A"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // Written as plain text, since a blob writer could not produce the entries that are not
        // valid hex.
        ASSERT_TRUE(WriteRegistryString(ValueName(), c.text)) << c.name;
        Instance b = Make();
        EXPECT_FALSE(b.module->LoadFromRegistry()) << c.name;
        EXPECT_FALSE(b.module->IsLoaded()) << c.name;
        // A rejected value must leave all defaults in place, not a partly filled set.
        EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kFontColor), 0) << c.name;
        EXPECT_EQ(b.holder->GetValue(0, SysGlo_c::kPadVelocity), 1) << c.name;
        // The next change replaces the damaged value with a good one.
        b.module->SetValue(0, SysGlo_c::kNoteDisplayType, 1);
        // Read through another instance, as only that shows the registry now holds a block that
        // loads.
        Instance d = Make();
        EXPECT_TRUE(d.module->LoadFromRegistry()) << c.name;
        EXPECT_EQ(d.holder->GetValue(0, SysGlo_c::kNoteDisplayType), 1) << c.name;
    }
    // The undamaged block loads.
    ASSERT_TRUE(WriteRegistryHexBlob(ValueName(), good.data(), static_cast<int32_t>(good.size())));
    Instance e = Make();
    EXPECT_TRUE(e.module->LoadFromRegistry());
    EXPECT_EQ(e.holder->GetValue(0, SysGlo_c::kFontColor), 2);
}

TEST_F(SystemSettings, LibraryPathIsTwoFoldersAboveThePresetPath)
{
    // Two folders are taken off the end, stopping at the drive root: C:\Music\Library\Presets
    // gives C:\Music, while C:\Music has only one to lose and gives C:\. An empty path stays
    // empty.
    struct Case {
        const char* preset;
        const char* library;
    };
    const std::vector<Case> cases = {
        {"C:\\Music\\Library\\Presets", "C:\\Music"},
        {"C:\\Music", "C:\\"},
        {"C:\\Music\\Presets", "C:\\"},
        {"C:\\", "C:\\"},
        {"", ""},
    };
    Instance a = Make();
    a.module->LoadFromRegistry();  // nothing stored: the first start
    for (const Case& c : cases) {
        a.module->SetText(0, SysGlo_c::kDefaultPresetPath, c.preset);
        // The library path follows as soon as the preset path is written, with no load in between.
        EXPECT_EQ(a.holder->GetString(0, SysGlo_c::kDefaultLibraryPath), c.library) << c.preset;
    }
    // Derived again when the stored settings are read.
    a.module->SetText(0, SysGlo_c::kDefaultPresetPath, "D:\\A\\B\\C");
    Instance b = Make();
    b.module->LoadFromRegistry();
    // Removing C and then B from D:\A\B\C leaves D:\A.
    EXPECT_EQ(b.holder->GetString(0, SysGlo_c::kDefaultLibraryPath), "D:\\A");
}
