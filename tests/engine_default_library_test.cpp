// The default library at resume: the first resume opens "Ambient Sounds" below the data folder and
// loads its remembered or first preset as the multi, once; a default library without presets loads
// nothing and leaves every remembered and stored path as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/message_box.h"
#include "tests/support/engine_presets_fixture.h"

using enginetest::EnginePresetsTest;

namespace {

class DefaultLibraryTest : public EnginePresetsTest {
protected:
    // Two multis in the default library: "1 dawn" with markers from 60, "2 dusk" from 80.
    void WriteDefaultLibrary()
    {
        ambient = Folder("Zarkel3Banks/Ambient Sounds");
        SetMarkers(*engine, 60);
        ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(ambient + "/1 dawn.fxp")));
        SetMarkers(*engine, 80);
        ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(ambient + "/2 dusk.fxp")));
    }
    std::string ambient;
};

}  // namespace

TEST_F(DefaultLibraryTest, TheFirstResumeLoadsTheLibrarysFirstMultiOnce)
{
    WriteDefaultLibrary();
    Quendrix_c& fresh = *MakeEngine(Library::kAtResume);
    EXPECT_TRUE(fresh.IsDefaultLibraryLoaded());
    EXPECT_EQ(fresh.GetMultiProgramList()->GetCount(), 2);
    EXPECT_EQ(Markers(fresh), (std::vector<int32_t>{60, 61, 62, 63}));
    EXPECT_EQ(fresh.GetMultiLoadPath().Text(), FilePath_c(ambient + "/1 dawn.fxp").Text());
    EXPECT_EQ(fresh.GetSynGlo().GetValue(0, SynGlo_c::kProgram), 0);

    // Neither a later resume nor the host's program names load it again.
    SetMarkers(fresh, 20);
    fresh.suspend();
    fresh.resume();
    char name[64] = {};
    ASSERT_TRUE(fresh.getProgramNameIndexed(0, 1, name));
    EXPECT_STREQ(name, "2 dusk");
    EXPECT_EQ(Markers(fresh), (std::vector<int32_t>{20, 21, 22, 23}));
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

TEST_F(DefaultLibraryTest, ResumeLoadsThePresetRememberedFromEarlierUse)
{
    WriteDefaultLibrary();
    // An earlier instance of the process chose "2 dusk"; every later one starts from it.
    engine->RememberPresetPath(FilePath_c(ambient + "/2 dusk.fxp"), false);
    for (int32_t instance = 0; instance < 2; ++instance) {
        SCOPED_TRACE(instance);
        Quendrix_c& fresh = *MakeEngine(Library::kAtResume);
        EXPECT_EQ(Markers(fresh), (std::vector<int32_t>{80, 81, 82, 83}));
        EXPECT_EQ(fresh.GetMultiLoadPath().Text(), FilePath_c(ambient + "/2 dusk.fxp").Text());
        EXPECT_EQ(fresh.GetSynGlo().GetValue(0, SynGlo_c::kProgram), 1);
        EXPECT_EQ(fresh.GetMultiProgramList()->GetCount(), 2);
    }
}

TEST_F(DefaultLibraryTest, ResumeWithoutPresetsInTheDefaultLibraryChangesNothing)
{
    // A preset remembered from another library must not be loaded in place of the missing ones.
    const std::string own = Folder("Mine/Bank") + "/own.fxp";
    SetMarkers(*engine, 70);
    ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(own)));
    engine->RememberPresetPath(FilePath_c(own), false);
    const std::string storedLibrary = data + "/Stored";

    struct Case {
        const char* what;
        bool makeFolder;
    } cases[] = {{"no default folder", false}, {"an empty default folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.makeFolder)
            Folder("Zarkel3Banks/Ambient Sounds");
        Quendrix_c& fresh = *MakeEngine(Library::kNotResumed);
        fresh.GetSysGlo().SetPath(0, SysGlo_c::kDefaultPresetPath, FilePath_c(own));
        fresh.GetSysGlo().SetPath(0, SysGlo_c::kDefaultLibraryPath, FilePath_c(storedLibrary));
        SetMarkers(fresh, 40);
        fresh.resume();
        EXPECT_TRUE(fresh.IsDefaultLibraryLoaded());
        EXPECT_EQ(fresh.GetMultiProgramList()->GetCount(), 0);
        EXPECT_EQ(Markers(fresh), (std::vector<int32_t>{40, 41, 42, 43}));
        EXPECT_TRUE(fresh.GetMultiLoadPath().IsEmpty());
        EXPECT_EQ(fresh.GetSysGlo().GetPath(0, SysGlo_c::kDefaultPresetPath).Text(), FilePath_c(own).Text());
        EXPECT_EQ(fresh.GetSysGlo().GetPath(0, SysGlo_c::kDefaultLibraryPath).Text(),
                  FilePath_c(storedLibrary).Text());
        EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
        // The process still remembers the same preset.
        EXPECT_EQ(fresh.RememberPresetPath(FilePath_c(), true).Text(), FilePath_c(own).Text());
    }
}
