// The VST layer: record layouts hosts rely on, every dispatcher opcode reaching its virtual
// method, and every host call leaving through the callback with the right arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vst/audioeffect.h"

namespace {

// Tests the plug-in layer from both sides: as a host, through the function pointers of the AEffect
// record, and as a plug-in, through the host callback. ProbeEffect logs the methods that opcodes
// reach or gives fixed answers, while RecordingHost stores the outgoing calls in a static list
// that the tests search by opcode. The VstLayer fixture clears that list, creates a plug-in for
// each test and ends it with effClose, which deletes it. The tests without the fixture check
// record layouts, opcode numbers and a plug-in that has no callback.
struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

// A host callback that records each call and answers a few the way a host does.
struct RecordingHost {
    // These are static because the callback is a plain function with no object of its own. They
    // outlive a test: SetUp clears the calls, but time and pinAnswer keep whatever the last test
    // left in them.
    static inline std::vector<HostCall> calls;
    static inline VstTimeInfo time{};
    static inline VstIntPtr pinAnswer = 0;

    static VstIntPtr VSTCALLBACK Callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt)
    {
        // Recorded before the switch, so calls that get the default answer of 0 can be found too.
        calls.push_back({opcode, index, value, ptr, opt});
        switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetTime:
            // The pointer travels back as an integer of pointer width. It stays valid after the
            // call because time is static.
            return reinterpret_cast<VstIntPtr>(&time);
        case audioMasterGetProductString:
            std::strcpy(static_cast<char*>(ptr), "Test Host");
            return 1;
        case audioMasterGetVendorString:
            std::strcpy(static_cast<char*>(ptr), "Test Vendor");
            return 1;
        case audioMasterGetVendorVersion:
            return 1234;
        case audioMasterCanDo:
            // One known name gets a yes and everything else 0, so a test can see both answers.
            return std::strcmp(static_cast<char*>(ptr), "supplyIdle") == 0 ? 1 : 0;
        case audioMasterPinConnected:
            return pinAnswer;
        case audioMasterProcessEvents:
            return 1;
        case audioMasterGetSampleRate:
            return 48000;
        case audioMasterGetBlockSize:
            return 512;
        default:
            return 0;
        }
    }
    // Searches from the newest call back and gives null when the opcode was not sent. The result
    // points into the vector, so read it before the plug-in makes another host call, which may
    // move the elements.
    static const HostCall* Last(VstInt32 opcode)
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->opcode == opcode)
                return &*it;
        return nullptr;
    }
};

// A plug-in that writes down which virtual method each opcode reached.
class ProbeEffect : public AudioEffectX {
public:
    // Static, so that it can still be read once the object is gone.
    static inline bool destroyed = false;
    std::vector<std::string> log;
    // A member, so the address given out by getChunk stays valid as long as the plug-in does.
    char chunk[4] = {'a', 'b', 'c', 'd'};
    float param = 0.25f;

    // Three programs and five parameters; valid program numbers are therefore 0 to 2. The calls in
    // the body set the flags that RecordCarriesIdentityAndFlags looks for.
    ProbeEffect() : AudioEffectX(RecordingHost::Callback, 3, 5)
    {
        isSynth();
        canProcessReplacing();
        programsAreChunks();
    }
    ~ProbeEffect() override { destroyed = true; }

    void open() override { log.push_back("open"); }
    void close() override { log.push_back("close"); }
    void suspend() override { log.push_back("suspend"); }
    // The base method must run as well: the request for MIDI that
    // LifeCycleOpcodesReachTheirMethods expects comes from there, not from this class.
    void resume() override
    {
        log.push_back("resume");
        AudioEffectX::resume();
    }
    // The log takes the rate as a whole number, so 48000.0f reads "rate 48000". The base call
    // stores the value that getSampleRate returns later.
    void setSampleRate(float rate) override
    {
        log.push_back("rate " + std::to_string(static_cast<int>(rate)));
        AudioEffectX::setSampleRate(rate);
    }
    void setBlockSize(VstInt32 size) override
    {
        log.push_back("block " + std::to_string(size));
        AudioEffectX::setBlockSize(size);
    }
    void setProgram(VstInt32 p) override
    {
        log.push_back("program " + std::to_string(p));
        AudioEffectX::setProgram(p);
    }
    // One value serves all indices; the index only goes into the log. Reading any parameter
    // therefore returns the last value written to any of them.
    void setParameter(VstInt32 index, float value) override
    {
        log.push_back("set " + std::to_string(index));
        param = value;
    }
    float getParameter(VstInt32) override { return param; }
    void getParameterName(VstInt32 index, char* text) override { std::sprintf(text, "P%d", static_cast<int>(index)); }
    void getParameterDisplay(VstInt32, char* text) override { std::strcpy(text, "0.25"); }
    void getParameterLabel(VstInt32, char* text) override { std::strcpy(text, "dB"); }
    void getProgramName(char* name) override { std::strcpy(name, "Init"); }
    void setProgramName(char* name) override { log.push_back(std::string("name ") + name); }
    // Gives out the address of the member and its length without copying, which lets a test
    // compare pointers.
    VstInt32 getChunk(void** data, bool isPreset) override
    {
        log.push_back(isPreset ? "getchunk preset" : "getchunk bank");
        *data = chunk;
        return 4;
    }
    // The data is not looked at; the logged size and preset flag show what arrived.
    VstInt32 setChunk(void* data, VstInt32 size, bool isPreset) override
    {
        log.push_back((isPreset ? "setchunk preset " : "setchunk bank ") + std::to_string(size));
        return 1;
    }
    VstInt32 processEvents(VstEvents* ev) override
    {
        log.push_back("events " + std::to_string(ev->numEvents));
        return 1;
    }
    VstInt32 canDo(char* text) override { return std::strcmp(text, "receiveVstEvents") == 0 ? 1 : -1; }
    // strcpy returns its destination, which is not null here, so this copies the text and answers
    // true in one expression.
    bool getVendorString(char* text) override { return std::strcpy(text, "Nevrolt") != nullptr; }
    bool getProductString(char* text) override { return std::strcpy(text, "Zarkel3") != nullptr; }
    bool getEffectName(char* text) override { return std::strcpy(text, "Zarkel3") != nullptr; }
    VstInt32 getVendorVersion() override { return 3210; }
    bool keysRequired() override { return true; }
    VstInt32 getNumMidiInputChannels() override { return 16; }
    // The pin record is filled for every index, but only output 0 is reported as existing.
    bool getOutputProperties(VstInt32 index, VstPinProperties* p) override
    {
        std::strcpy(p->label, "Out");
        p->flags = kVstPinIsActive | kVstPinIsStereo;
        return index == 0;
    }
    // Answers 1 only if both codes and a positive float arrive in their own places, so arguments
    // swapped on the way would show as 0.
    VstIntPtr vendorSpecific(VstInt32 a, VstIntPtr b, void*, float f) override
    {
        return a == FourCC('s', 't', 'C', 'A') && b == FourCC('W', 'h', 'e', 'e') && f > 0.0f ? 1 : 0;
    }
    VstInt32 fxIdle() override
    {
        log.push_back("idle");
        return 1;
    }
    // Writes a constant over the outputs and ignores the inputs, which is why the tests can pass
    // null for them.
    void processReplacing(float**, float** outputs, VstInt32 frames) override
    {
        for (VstInt32 c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] = 0.5f;
    }
};

class VstLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the plug-in is made, so the list holds nothing sent by the one before it.
        RecordingHost::calls.clear();
        // The previous test's plug-in left this true; without the reset TearDown would skip
        // closing the new one.
        ProbeEffect::destroyed = false;
        fx = new ProbeEffect;
        e = fx->getAeffect();
    }
    void TearDown() override
    {
        // A test may have closed the plug-in itself. Closing again would call through a plug-in
        // that is already deleted.
        if (!ProbeEffect::destroyed)
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    }
    // Calls through the record's function pointer, the entry a host uses, so the routing is tested
    // along with the method. The defaults let a test name just the arguments its opcode reads.
    VstIntPtr Dispatch(VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return e->dispatcher(e, op, index, value, ptr, opt);
    }
    ProbeEffect* fx = nullptr;
    AEffect* e = nullptr;
};

TEST(VstRecords, LayoutsMatchWhatHostsRead)
{
    // Pointers and pointer-sized integers change the offsets. numPrograms follows a 4-byte magic
    // and four pointers: 4 + 4 * 4 = 20 with 32-bit pointers, and 8 (with padding) + 4 * 8 = 40
    // with 64-bit ones.
    const bool wide = sizeof(void*) == 8;
    EXPECT_EQ(sizeof(AEffect), wide ? 192u : 144u);
    EXPECT_EQ(offsetof(AEffect, numPrograms), wide ? 40u : 20u);
    EXPECT_EQ(offsetof(AEffect, flags), wide ? 56u : 36u);
    EXPECT_EQ(offsetof(AEffect, object), wide ? 96u : 64u);
    EXPECT_EQ(offsetof(AEffect, uniqueID), wide ? 112u : 72u);
    EXPECT_EQ(offsetof(AEffect, processReplacing), wide ? 120u : 80u);
    EXPECT_EQ(offsetof(VstEvents, events), wide ? 16u : 8u);
    // The same on both widths, as the record holds no pointers: six 4-byte fields put midiData at
    // 24, and its four bytes plus four single-byte fields make 32.
    EXPECT_EQ(sizeof(VstMidiEvent), 32u);
    EXPECT_EQ(offsetof(VstMidiEvent, midiData), 24u);
    EXPECT_EQ(sizeof(VstTimeInfo), 88u);
    EXPECT_EQ(offsetof(VstTimeInfo, flags), 84u);
    EXPECT_EQ(sizeof(VstPinProperties), 128u);
    EXPECT_EQ(kEffectMagic, 0x56737450);
}

TEST(VstRecords, OpcodeNumbers)
{
    // Hosts are built with these numbers, so they must not move. The samples are spread over both
    // lists because an enumerator added or lost in the middle would shift those that follow it.
    const std::pair<VstInt32, VstInt32> cases[] = {
        {effOpen, 0},           {effClose, 1},           {effSetProgram, 2},          {effGetParamDisplay, 7},
        {effSetSampleRate, 10}, {effMainsChanged, 12},   {effEditGetRect, 13},        {effEditIdle, 19},
        {effGetChunk, 23},      {effSetChunk, 24},       {effProcessEvents, 25},      {effCanBeAutomated, 26},
        {effGetProgramNameIndexed, 29}, {effGetOutputProperties, 34}, {effGetPlugCategory, 35},
        {effGetEffectName, 45}, {effGetVendorString, 47}, {effGetProductString, 48}, {effVendorSpecific, 50},
        {effKeysRequired, 57},  {effGetVstVersion, 58},  {effEditKeyUp, 60},         {effEndSetProgram, 68},
        {effGetNumMidiInputChannels, 78},
        {audioMasterAutomate, 0}, {audioMasterVersion, 1}, {audioMasterIdle, 3}, {audioMasterPinConnected, 4},
        {audioMasterWantMidi, 6}, {audioMasterProcessEvents, 8}, {audioMasterGetSampleRate, 16},
        {audioMasterGetBlockSize, 17}, {audioMasterGetProductString, 33}, {audioMasterGetVendorVersion, 34},
        {audioMasterBeginEdit, 43},
    };
    for (auto [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST_F(VstLayer, RecordCarriesIdentityAndFlags)
{
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->numPrograms, 3);
    EXPECT_EQ(e->numParams, 5);
    EXPECT_EQ(e->object, fx);
    // Masked, so that other flags set by the base class do not matter.
    EXPECT_EQ(e->flags & (effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks),
              effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks);
    // Must be read before setEditor below, which turns this flag on.
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
    fx->setUniqueID(FourCC('Z', 'k', 'l', '3'));
    fx->setNumInputs(2);
    fx->setNumOutputs(8);
    EXPECT_EQ(e->uniqueID, FourCC('Z', 'k', 'l', '3'));
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 8);
    fx->setEditor(new AEffEditor(fx));
    EXPECT_NE(e->flags & effFlagsHasEditor, 0);
}

TEST_F(VstLayer, LifeCycleOpcodesReachTheirMethods)
{
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Dispatch(effSetBlockSize, 0, 512);
    // One opcode serves both directions: value 1 reaches resume and 0 reaches suspend.
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effSetProgram, 0, 2);
    Dispatch(effSetProgram, 0, 3); // past the last program: ignored
    // Still 2, since the rejected 3 neither reached setProgram nor changed the stored number.
    EXPECT_EQ(Dispatch(effGetProgram), 2);
    EXPECT_EQ(Dispatch(effIdle), 1);
    const std::vector<std::string> expected = {"open", "rate 48000", "block 512", "resume", "suspend", "program 2",
                                               "idle"};
    EXPECT_EQ(fx->log, expected);
    EXPECT_EQ(fx->getSampleRate(), 48000.0f);
    EXPECT_EQ(fx->getBlockSize(), 512);
    // A synth asks for MIDI when resumed.
    EXPECT_NE(RecordingHost::Last(audioMasterWantMidi), nullptr);
}

TEST_F(VstLayer, CloseDestroysThePlugin)
{
    // From here on fx and e point to a deleted object; the flag is static and can still be
    // checked.
    EXPECT_EQ(Dispatch(effClose), 1);
    EXPECT_TRUE(ProbeEffect::destroyed);
}

TEST_F(VstLayer, TextOpcodesFillHostBuffers)
{
    struct Case {
        VstInt32 op;
        VstInt32 index;
        const char* text;
    } cases[] = {
        {effGetParamName, 4, "P4"},     {effGetParamDisplay, 0, "0.25"}, {effGetParamLabel, 0, "dB"},
        {effGetProgramName, 0, "Init"}, {effGetVendorString, 0, "Nevrolt"}, {effGetProductString, 0, "Zarkel3"},
        {effGetEffectName, 0, "Zarkel3"},
    };
    for (const Case& c : cases) {
        // Filled anew for each case, so an opcode that leaves the buffer alone fails instead of
        // passing on the previous text.
        char buf[256] = "stale";
        Dispatch(c.op, c.index, 0, buf);
        EXPECT_STREQ(buf, c.text) << "opcode " << c.op;
    }
    // Null text pointers from a careless host are ignored, not written through.
    for (const Case& c : cases)
        Dispatch(c.op, c.index, 0, nullptr);
    char name[] = "Lead";
    Dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(fx->log.back(), "name Lead");
}

TEST_F(VstLayer, ParametersGoThroughTheRecordProcs)
{
    // Parameters have function pointers of their own in the record and do not pass through the
    // dispatcher.
    e->setParameter(e, 1, 0.75f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.75f);
    EXPECT_EQ(Dispatch(effCanBeAutomated, 1), 1);
}

TEST_F(VstLayer, ChunksKeepTheirPresetFlagAndSize)
{
    void* data = nullptr;
    // The index carries the preset flag, 1 for a single preset and 0 for the whole bank, and the
    // return value is the size in bytes.
    EXPECT_EQ(Dispatch(effGetChunk, 1, 0, &data), 4);
    EXPECT_EQ(data, fx->chunk);
    EXPECT_EQ(Dispatch(effGetChunk, 0, 0, &data), 4);
    char in[10] = {};
    // The size travels in the value argument, here 10 bytes.
    EXPECT_EQ(Dispatch(effSetChunk, 1, sizeof(in), in), 1);
    EXPECT_EQ(Dispatch(effSetChunk, 0, 7, in), 1);
    // No data or no size never reaches the plug-in.
    EXPECT_EQ(Dispatch(effSetChunk, 0, 0, in), 0);
    EXPECT_EQ(Dispatch(effSetChunk, 0, 5, nullptr), 0);
    EXPECT_EQ(Dispatch(effGetChunk, 0, 0, nullptr), 0);
    const std::vector<std::string> expected = {"getchunk preset", "getchunk bank", "setchunk preset 10",
                                               "setchunk bank 7"};
    EXPECT_EQ(fx->log, expected);
}

TEST_F(VstLayer, ExtensionOpcodes)
{
    // The 17 is the sample offset, followed by a note-on for key 60 at velocity 100. The cast is
    // needed because 0x90 does not fit a signed char and braces reject narrowing.
    VstMidiEvent note{kVstMidiType, sizeof(VstMidiEvent), 17, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    VstEvents list{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, &list), 1);
    EXPECT_EQ(fx->log.back(), "events 1");
    // The second text only adds a letter, so a comparison of the beginning alone would wrongly
    // accept it.
    char yes[] = "receiveVstEvents", no[] = "receiveVstEventsX";
    EXPECT_EQ(Dispatch(effCanDo, 0, 0, yes), 1);
    EXPECT_EQ(Dispatch(effCanDo, 0, 0, no), -1);
    EXPECT_EQ(Dispatch(effGetVendorVersion), 3210);
    // ProbeEffect does not override the category, so this answer comes from the base class.
    EXPECT_EQ(Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(Dispatch(effGetVstVersion), kVstVersion);
    EXPECT_EQ(Dispatch(effKeysRequired), 0); // inverse question: 0 = keys wanted
    EXPECT_EQ(Dispatch(effGetNumMidiInputChannels), 16);
    VstPinProperties pin{};
    EXPECT_EQ(Dispatch(effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Out");
    EXPECT_EQ(Dispatch(effGetOutputProperties, 1, 0, &pin), 0);
    EXPECT_EQ(Dispatch(effVendorSpecific, FourCC('s', 't', 'C', 'A'), FourCC('W', 'h', 'e', 'e'), nullptr, 1.0f), 1);
    EXPECT_EQ(Dispatch(effVendorSpecific, 1, 2, nullptr, 1.0f), 0);
    // Editor opcodes without an editor answer 0.
    ERect* rect = reinterpret_cast<ERect*>(1);
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(Dispatch(effEditOpen), 0);
    // An unknown opcode is answered with 0 too.
    EXPECT_EQ(Dispatch(9999), 0);
}

TEST_F(VstLayer, EditorOpcodesReachTheEditor)
{
    struct ProbeEditor : AEffEditor {
        using AEffEditor::AEffEditor;
        ERect r{0, 0, 567, 911};
        VstKeyCode lastKey{};
        int knobMode = -1;
        // Passes out the address of its own rectangle, which therefore has to live as long as the
        // host may read it.
        bool getRect(ERect** out) override
        {
            *out = &r;
            return true;
        }
        bool onKeyDown(VstKeyCode& k) override
        {
            // Copied, because the reference need not be valid after the call while the test reads
            // the key later.
            lastKey = k;
            return true;
        }
        bool setKnobMode(VstInt32 mode) override
        {
            knobMode = mode;
            return true;
        }
    };
    auto* ed = new ProbeEditor(fx);
    fx->setEditor(ed);
    ERect* rect = nullptr;
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &rect), 1);
    // Stops the test here if no rectangle was given, as the next line reads through the pointer.
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 911);
    // Its address serves as the parent window; ProbeEditor itself creates no window.
    int window = 0;
    Dispatch(effEditOpen, 0, 0, &window);
    EXPECT_TRUE(ed->isOpen());
    // A key press is spread over three arguments: the character in index, the virtual key in value
    // and the modifiers in the float, so 2.0f arrives as modifier 2.
    EXPECT_EQ(Dispatch(effEditKeyDown, 'a', VKEY_LEFT, nullptr, 2.0f), 1);
    EXPECT_EQ(ed->lastKey.character, 'a');
    EXPECT_EQ(ed->lastKey.virt, VKEY_LEFT);
    EXPECT_EQ(ed->lastKey.modifier, 2);
    Dispatch(effSetEditKnobMode, 0, 2);
    EXPECT_EQ(ed->knobMode, 2);
    Dispatch(effEditClose);
    EXPECT_FALSE(ed->isOpen());
}

TEST_F(VstLayer, HostCallsLeaveThroughTheCallback)
{
    EXPECT_EQ(fx->getMasterVersion(), kVstVersion);
    // Does two things, both checked below: it sets the plug-in's own parameter and reports the
    // change to the host.
    fx->setParameterAutomated(3, 0.5f);
    const HostCall* automate = RecordingHost::Last(audioMasterAutomate);
    ASSERT_NE(automate, nullptr);
    EXPECT_EQ(automate->index, 3);
    EXPECT_FLOAT_EQ(automate->opt, 0.5f);
    EXPECT_FLOAT_EQ(fx->param, 0.5f);

    fx->beginEdit(7);
    fx->endEdit(7);
    EXPECT_EQ(RecordingHost::Last(audioMasterBeginEdit)->index, 7);
    EXPECT_EQ(RecordingHost::Last(audioMasterEndEdit)->index, 7);

    // Set on the host's static record, to which getTimeInfo returns a pointer.
    RecordingHost::time.tempo = 133.0;
    VstTimeInfo* t = fx->getTimeInfo(kVstTempoValid | kVstPpqPosValid);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tempo, 133.0);
    // The flags asked for go to the host in the value argument.
    EXPECT_EQ(RecordingHost::Last(audioMasterGetTime)->value, kVstTempoValid | kVstPpqPosValid);

    VstMidiEvent cc{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0, {char(0xB0), 7, 100, 0}, 0, 0, 0, 0};
    VstEvents out{1, 0, {reinterpret_cast<VstEvent*>(&cc), nullptr}};
    EXPECT_TRUE(fx->sendVstEventsToHost(&out));
    // The host gets the caller's own list, not a copy.
    EXPECT_EQ(RecordingHost::Last(audioMasterProcessEvents)->ptr, &out);

    fx->ioChanged();
    fx->sizeWindow(911, 662);
    fx->updateDisplay();
    fx->masterIdle();
    // The width goes out in index and the height in value.
    EXPECT_EQ(RecordingHost::Last(audioMasterSizeWindow)->index, 911);
    EXPECT_EQ(RecordingHost::Last(audioMasterSizeWindow)->value, 662);
    EXPECT_NE(RecordingHost::Last(audioMasterIOChanged), nullptr);
    EXPECT_NE(RecordingHost::Last(audioMasterUpdateDisplay), nullptr);
    EXPECT_NE(RecordingHost::Last(audioMasterIdle), nullptr);

    char text[320] = {};
    EXPECT_TRUE(fx->getHostProductString(text));
    EXPECT_STREQ(text, "Test Host");
    EXPECT_TRUE(fx->getHostVendorString(text));
    EXPECT_STREQ(text, "Test Vendor");
    EXPECT_EQ(fx->getHostVendorVersion(), 1234);
    EXPECT_EQ(fx->canHostDo("supplyIdle"), 1);
    EXPECT_EQ(fx->canHostDo("sizeWindow"), 0);
    // Both update calls ask the host and return its answer, 48000 and 512 from the callback above.
    EXPECT_EQ(fx->updateSampleRate(), 48000.0);
    EXPECT_EQ(fx->updateBlockSize(), 512);
}

TEST_F(VstLayer, PinConnectedMeansTheHostAnsweredZero)
{
    RecordingHost::pinAnswer = 0;
    EXPECT_TRUE(fx->isOutputConnected(1));
    EXPECT_EQ(RecordingHost::Last(audioMasterPinConnected)->value, 0); // 0 = output pin
    RecordingHost::pinAnswer = 1;
    EXPECT_FALSE(fx->isOutputConnected(1));
    EXPECT_FALSE(fx->isInputConnected(0));
    EXPECT_EQ(RecordingHost::Last(audioMasterPinConnected)->value, 1);
    // SetUp does not reset this static, so a 1 left here would reach the tests that run later.
    RecordingHost::pinAnswer = 0;
}

TEST_F(VstLayer, AccumulatingProcessAddsOntoTheHostBuffers)
{
    // Longer than the internal scratch block, to cover the split.
    constexpr int kFrames = 600;
    // Different starting values tell the cases apart: adding 0.5 gives 1.5 and -0.5, whereas
    // overwriting would give 0.5 in both and swapped channels would change places.
    std::vector<float> left(kFrames, 1.0f), right(kFrames, -1.0f);
    float* outs[2] = {left.data(), right.data()};
    e->process(e, nullptr, outs, kFrames);
    // Every frame is checked, so a gap or a doubled frame where the blocks meet cannot slip
    // through.
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_FLOAT_EQ(left[i], 1.5f) << i;
        ASSERT_FLOAT_EQ(right[i], -0.5f) << i;
    }
    // Run on the same buffers, which now hold 1.5: replacing gives 0.5, adding would give 2.0.
    e->processReplacing(e, nullptr, outs, kFrames);
    EXPECT_FLOAT_EQ(left[kFrames - 1], 0.5f);
}

TEST(VstLayerNoHost, WorksWithoutACallback)
{
    struct Bare : AudioEffectX {
        Bare() : AudioEffectX(nullptr, 1, 1) {}
        void processReplacing(float**, float**, VstInt32) override {}
    } bare;
    // With no host to ask, the version falls back to 1.
    EXPECT_EQ(bare.getMasterVersion(), 1);
    EXPECT_EQ(bare.getTimeInfo(0), nullptr);
    // The same result as a host that answers 0, so pins count as connected.
    EXPECT_TRUE(bare.isOutputConnected(0));
    // Starts non-empty to show that the text is cleared even though the call reports failure.
    char text[64] = "x";
    EXPECT_FALSE(bare.getHostProductString(text));
    EXPECT_STREQ(text, "");
}

} // namespace
