// The shell's calls into its editor: each reaches the editor through its interface, from the
// engine commands, notes, refreshes, settings and the host's editor opcodes.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/command_codes.h"
#include "tests/support/fake_host.h"
#include "tests/support/registry_sandbox.h"

using qx::test::FakeHost;
using qx::test::TestEngine;

namespace {

// Records every call as a line of text.
class RecordingEditor final : public EditorServices {
public:
    using EditorServices::EditorServices;
    // Each override writes one line that the tests compare letter by letter: ParameterChanged(5,
    // true) gives "changed 5 +" and ParameterChanged(7, false) gives "changed 7". Changing a
    // spelling here means changing the expectations below.
    void ParameterChanged(int32_t entry, bool updateNow) override { Add("changed " + Num(entry) + Flag(updateNow)); }
    void RequestFullRefresh() override { Add("full"); }
    void ShowNote(bool toAll, const NoteC_c& note) override
    {
        Add("note " + Num(note.key) + "/" + Num(note.velocity) + "/" + Num(note.channel) + Flag(toAll));
    }
    void ClearKeyboardDisplays() override { Add("clear"); }
    void EditInstrumentChanged(int32_t layer) override { Add("edit layer " + Num(layer)); }
    void SetColorScheme(int32_t scheme) override { Add("scheme " + Num(scheme)); }
    void FlipMainAndBackFrames() override { Add("flip"); }
    void SetExpanded(bool expanded) override { Add("expanded" + Flag(expanded)); }
    void EndAllDrags() override { Add("end drags"); }
    bool onWheel(float distance) override
    {
        // The cast drops any fraction, so a distance of 3.0f is recorded as "wheel 3".
        Add("wheel " + Num(static_cast<int32_t>(distance)));
        return true;
    }
    void idle() override { Add("idle"); }
    bool setKnobMode(VstInt32 mode) override
    {
        Add("knob mode " + Num(mode));
        return true;
    }

    // Swapping under the lock hands over the lines and leaves the list empty, so each Take covers
    // just the calls since the previous one.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // Looks without removing, for steps that may record other lines too. An old line would satisfy
    // it as well, so the tests call Take before a step whose line could already be there.
    bool Saw(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (const std::string& c : calls)
            if (c == line)
                return true;
        return false;
    }

private:
    static std::string Num(int32_t v) { return std::to_string(v); }
    static std::string Flag(bool on) { return on ? " +" : ""; }
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(std::move(line));
    }
    // Guards calls in Add, Take and Saw, so a line recorded on another thread is never seen half
    // stored.
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Switches the colour scheme on while the engine is constructed, before SetUp starts it; the
// scheme expectations run with it on.
class ColourEngine : public TestEngine {
public:
    explicit ColourEngine(audioMasterCallback callback) : TestEngine(callback) { colourSchemeEnabled = true; }
};

class ShellEditorCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.Start();
        editor = new RecordingEditor(&engine);
        engine.SetSynthEditor(editor);  // the plug-in base deletes it with the engine
        // Drops whatever starting and attaching recorded, so every test begins with an empty list.
        editor->Take();
    }
    // Members are destroyed in reverse order: the engine, and the editor it deletes, go before the
    // host and the registry sandbox they were built on.
    qx::test::RegistrySandbox registry{"EditorCalls"};
    FakeHost host;
    ColourEngine engine{FakeHost::Callback()};
    RecordingEditor* editor = nullptr;
};

} // namespace

TEST_F(ShellEditorCalls, EngineCommandsReachTheEditorFramesAndLayout)
{
    struct Case {
        char code;
        const char* call;
    };
    // Expand and compact are one editor call with opposite flags: "expanded +" for true, plain
    // "expanded" for false.
    const Case cases[] = {{kCmdFlipFrames, "flip"}, {kCmdExpand, "expanded +"}, {kCmdCompact, "expanded"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_TRUE(engine.HandleCommand(c.code, -1, 0, nullptr));
        // Comparing the whole list also proves that the command made no second call.
        EXPECT_EQ(editor->Take(), std::vector<std::string>{c.call});
    }
    // Posted by a touch area, they run when the idle queue drains.
    engine.PostIdleCommand(kCmdFlipFrames, 0, 0, nullptr, nullptr, kPushAppend);
    engine.DrainIdleQueue();
    EXPECT_EQ(editor->Take(), std::vector<std::string>{"flip"});
    engine.CancelEditorMouseTracking();
    EXPECT_EQ(editor->Take(), std::vector<std::string>{"end drags"});
}

TEST_F(ShellEditorCalls, RefreshesReachTheEditor)
{
    engine.RefreshEditor();
    EXPECT_EQ(editor->Take(), std::vector<std::string>{"full"});
    engine.RefreshEditorParameter(5, true);
    engine.RefreshEditorParameter(7, false);
    EXPECT_EQ(editor->Take(), (std::vector<std::string>{"changed 5 +", "changed 7"}));
}

TEST_F(ShellEditorCalls, EditLayerColourSchemeAndResumeReachTheEditor)
{
    engine.SelectEditInstrument(2);
    EXPECT_TRUE(editor->Saw("edit layer 2"));
    editor->Take();

    engine.GetSysGlo().SetValue(0, SysGlo_c::kFontColor, 2);
    // SetValue stores the scheme and this call reports the change; together they must give exactly
    // one "scheme 2".
    engine.OnParameterChanged(0, &engine.GetSysGlo(), SysGlo_c::kFontColor);
    EXPECT_EQ(editor->Take(), std::vector<std::string>{"scheme 2"});
    engine.resume();
    // The Take above emptied the list, so this "scheme 2" can only come from resume.
    EXPECT_TRUE(editor->Saw("scheme 2"));
}

TEST_F(ShellEditorCalls, NotesAndAllNotesOffReachTheKeyboardDisplays)
{
    engine.NoteOn(1, NoteC_c(64, 90, 3), NoteC_c(64, 90, 3));
    EXPECT_TRUE(editor->Saw("note 64/90/3"));
    editor->Take();
    engine.NoteOff(1, NoteC_c(64, 0, 3));
    EXPECT_TRUE(editor->Saw("note 64/0/3"));
    // Gives layer 0 a sounding note, so that StopInstrumentVoices has a key to release; its
    // note-on line is then dropped.
    engine.NoteOn(0, NoteC_c(60, 100, 0), NoteC_c(60, 100, 0));
    editor->Take();
    engine.StopInstrumentVoices(0);
    // A stopped voice shows as its own key and channel with velocity 0, the same form as a
    // note-off.
    EXPECT_TRUE(editor->Saw("note 60/0/0"));
    engine.AllNotesOff();
    EXPECT_TRUE(editor->Saw("clear"));
}

TEST_F(ShellEditorCalls, HostEditorRequestsReachTheEditor)
{
    AEffect* effect = engine.getAeffect();
    EXPECT_TRUE(effect->flags & effFlagsHasEditor);
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetEditKnobMode, 0, 2, nullptr, 0.0f);
    // The wheel has no opcode of its own here: it comes as a vendor-specific call marked by index
    // and value, with the distance in the float argument.
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, Synth::kWheelIndex, Synth::kWheelValue, nullptr, 3.0f), 1);
    // One comparison for three requests checks their order too.
    EXPECT_EQ(editor->Take(), (std::vector<std::string>{"idle", "knob mode 2", "wheel 3"}));
}

TEST_F(ShellEditorCalls, DetachedEditorIsNoLongerCalled)
{
    // Detaching ends the engine's ownership but leaves the object alive, so the test can still ask
    // it for recorded calls and must delete it itself at the end.
    engine.SetSynthEditor(nullptr);
    EXPECT_FALSE(engine.HasEditor());
    EXPECT_FALSE(engine.getAeffect()->flags & effFlagsHasEditor);
    // The commands are still the engine's: they answer handled without an editor.
    EXPECT_TRUE(engine.HandleCommand(kCmdFlipFrames, -1, 0, nullptr));
    engine.RefreshEditor();
    engine.RefreshEditorParameter(5, true);
    engine.AllNotesOff();
    EXPECT_TRUE(editor->Take().empty());
    delete editor;
}
