// Synth: construction, the host's identity questions, host detection and the life cycle
// (open, sample rate, block size, resume, suspend, close).
#include "plugin/synth.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "framework/file_dialog.h"
#include "framework/host_param_entry.h"
#include "framework/message_box.h"
#include "framework/parameter_set.h"
#include "framework/render_thread.h"
#include "framework/runtime_random.h"
#include "framework/safe_divide.h"
#include "framework/settings_registry.h"
#include "framework/system_clock.h"
#include "framework/voice_base.h"
#include "plugin/midi_layer.h"

namespace {

// Drives a plug-in instance from construction to release and answers the host's questions about
// it. The constructor stores the counts and sets `usable` only when its checks pass; `open`
// depends on that flag, builds the per-open tables and sets `opened`. `setSampleRate` and `resume`
// open on demand and then pass the rate or state on to voices, layers and effect units. Two
// atomics, `audioInside` and `eventsBlocked`, keep the audio thread away while `resume` resets
// what that thread uses. `UpdateCanProcess` condenses the separate conditions into the one flag
// that permits rendering.
constexpr int32_t kMaxInstruments = 440;
// Layer settings touched here (SynGloIns_c, one set per layer).
constexpr int32_t kLayerNotesOn = 6;

// The texts canDo answers 1 for; every other text, also one that only begins like them, gets -1.
constexpr const char* kCanDos[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent",
                                   "midiProgramNames"};

// Several layers get one block of `stride` indices each plus one further block, less one index:
// stride 100 with 16 layers announces 100 * 17 - 1 = 1699. A single layer announces just its real
// parameters. It runs in the base class initialiser, before any member exists, so everything it
// needs comes in as arguments.
int32_t AnnouncedParameters(bool expose, int32_t realParameters, int32_t stride, int32_t instruments)
{
    if (!expose)
        return 0;
    if (instruments == 1)
        return realParameters;
    return stride * (instruments + 1) - 1;
}

// Case matters, and the prefix must stand at the very start. An empty text matches none of the
// rules, since their prefixes are all non-empty.
bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Copies a host text answer, always ending it inside the buffer.
std::string AskHostText(audioMasterCallback master, AEffect* effect, VstInt32 opcode)
{
    if (!master)
        return {};
    // Zero-filled, so a host that leaves the buffer untouched yields an empty text.
    char buffer[Synth::kHostTextBytes] = {};
    master(effect, opcode, 0, 0, buffer, 0.0f);
    // The last byte is overwritten whatever the host wrote, which limits the answer to 319
    // characters.
    buffer[Synth::kHostTextBytes - 1] = 0;
    return buffer;
}

} // namespace

// No prefix in the two tables begins another, so a product text matches at most one rule. The
// order therefore matters only against the vendor: "Cubase" from "Muse Research" becomes
// kHostReceptor, while "REAPER" from the same vendor stays kHostReaper.
HostKind_e ClassifyHost(const char* product, const char* vendor)
{
    struct Rule {
        const char* prefix;
        HostKind_e kind;
    };
    // In this order; a later match overrides an earlier one.
    static constexpr Rule kProductRules[] = {
        {"Cubase", kHostCubase},
        {"Cubasis", kHostCubase},
        {"Nuendo", kHostCubase},
        {"ProTools", kHostProTools},
        {"Live", kHostLive},
        {"Fruity", kHostFruity},
        {"Orion", kHostOrion},
        {"Logic", kHostLogic},
        {"Making Waves", kHostMakingWaves},
        {"MultitrackStudio", kHostMultitrackStudio},
        {"SingerSongWriter", kHostSingerSongWriter},
        {"Cakewalk", kHostCakewalk},
        {"Samplitude", kHostSamplitude},
        {"Tracktion", kHostTracktion},
        {"GarageBand", kHostGarageBand},
        {"Receptor", kHostReceptor},
    };
    // Kept apart from the first table because these must be tested after the vendor, whose match
    // they override.
    static constexpr Rule kLateProductRules[] = {
        {"REAPER", kHostReaper},
        {"Chainer", kHostChainer},
        {"FX Teleport Server", kHostFxTeleportServer},
        {"Kore", kHostKore},
    };
    // A null text counts as empty, so two nulls end as kHostOther.
    const char* p = product ? product : "";
    const char* v = vendor ? vendor : "";
    HostKind_e kind = kHostOther;
    for (const Rule& rule : kProductRules)
        if (StartsWith(p, rule.prefix))
            kind = rule.kind;
    if (StartsWith(v, "Muse Research"))
        kind = kHostReceptor;
    for (const Rule& rule : kLateProductRules)
        if (StartsWith(p, rule.prefix))
            kind = rule.kind;
    return kind;
}

// Members are built in the order the class declares them, not in the order of this list.
// `bankBuffer` has to precede `moduleManager`, which takes its pointer, and `moduleRows` has to
// precede `patchBay`. An early return from the body leaves `usable` false, and `open` then does
// nothing.
Synth::Synth(const SynthConfig& config)
    : AudioEffectX(config.audioMaster, config.programs,
                   AnnouncedParameters(config.exposeParameters, config.realParameters, config.parameterStride,
                                       config.instruments)),
      sysGlo(config.folderName ? config.folderName : ""),
      synGlo(config.stereoPairs + config.monoOutputs),
      synGloIns(config.programs, config.stereoPairs, config.monoOutputs),
      polyNoteTable(config.voices),
      bankBuffer(new (std::nothrow) uint8_t[kBankBufferBytes]),
      moduleManager(this, bankBuffer.get(), ProcessCopyBufferA(), ProcessCopyBufferB()),
      patchBay(kPatchBayEntries, kPatchBayEntries, moduleRows.data(), kModuleRowCapacity),
      fileDialog(this),
      outputRouting(*this, config.audioMaster != nullptr),
      parameterMap(*this, config.mapEntries, config.realParameters, config.parameterStride),
      programLibrary(*this),
      controllerAssignments(this, config.folderName ? config.folderName : "")
{
    instrumentSlotCount = config.instrumentSlots;
    effectSlotCount = config.effectSlots;
    programCount = config.programs;
    instrumentCount = config.instruments;
    voiceCount = config.voices;
    effectUnitCount = config.effectUnits;
    // The name, id and version pointers are stored as they are, so their texts must outlive the
    // instance; the folder name is copied.
    productName = config.productName;
    acceptedIds = config.acceptedIds;
    versionText = config.versionText;
    folderName = config.folderName ? config.folderName : "";
    // Old hosts call the accumulating entry: it renders like processReplacing but adds.
    cEffect.process = &Synth::ProcessThunk;

    // Virtual calls in a constructor reach the version of this class, not an override in the
    // product's engine.
    ConfigureOutputs(config.stereoPairs, config.monoOutputs, config.inputs);

    // Accepted layer counts run from 1 to 439. The real parameters are the first entries of the
    // map, so there cannot be more of them than map entries.
    if (config.realParameters > config.mapEntries || config.instruments >= kMaxInstruments ||
        config.instruments <= 0)
        return;

    const int32_t layers = config.instruments;
    // The trailing parentheses zero the array, so each layer starts with a saved mute state of 0.
    // A failed allocation gives null instead of throwing.
    savedMuteStates.reset(new (std::nothrow) int32_t[static_cast<size_t>(layers)]());
    if (!savedMuteStates || !programLibrary.AllocateLists(layers))
        return;

    sampleCounter.store(0);
    editLayer.store(0);
    std::memset(&timeInfo, 0, sizeof(timeInfo));
    ResetProcessTempo();
    for (ModuleRow_s& row : moduleRows)
        row.Reset();
    moduleRowCount = 0;

    SeedRuntimeRandomForInstance();

    if (config.audioMaster) {
        programsAreChunks(true);
        canProcessReplacing(true);
        isSynth(config.isSynth);
    }
    DetectHost();
    // Set last, after every check. The bank buffer was allocated without throwing in the
    // initialiser list, so its failure shows up here.
    usable = bankBuffer != nullptr;
    constructionCounter.store(0);
}

// The members are destroyed after this body, so the services that an idle tick uses still exist
// while the timer is being stopped.
Synth::~Synth()
{
    // The timer calls back into this object: it goes first.
    idleTimer.Stop();
    programLibrary.ReleaseLists();
    savedMuteStates.reset();
}

// ---- Identity ---------------------------------------------------------------------------------------

bool Synth::getEffectName(char* name)
{
    // The limit includes the terminator, so a longer name is cut to one character less. Passing
    // the name through "%s" keeps a percent sign in it from being read as a format.
    std::snprintf(name, kVstMaxEffectNameLen, "%s", ProductText());
    return true;
}

bool Synth::getProductString(char* text)
{
    std::snprintf(text, kVstMaxProductStrLen, "%s", ProductText());
    return true;
}

bool Synth::getVendorString(char* text)
{
    std::snprintf(text, kVstMaxVendorStrLen, "%s", "Nevrolt");
    return true;
}

// The result is 0 or lies within 1000..9999. Separators are skipped and leading zeros vanish:
// "0.9" gives 9 and then 9000, while "1" and "1.0" both give 1000.
int32_t Synth::ComputeVendorVersion(const char* text)
{
    int32_t number = 0;
    // Stops once four digits are significant, so a long text cannot overflow: "12.34.5" ends at
    // 1234 and the 5 is not read.
    for (const char* c = text ? text : ""; *c && number < 1000; ++c)
        if (*c >= '0' && *c <= '9')
            number = number * 10 + (*c - '0');
    // Without a non-zero digit the widening below would never end.
    if (number == 0)
        return 0;
    while (number < 1000)
        number *= 10;
    return number;
}

VstInt32 Synth::getVendorVersion() { return ComputeVendorVersion(versionText); }

VstPlugCategory Synth::getPlugCategory() { return kPlugCategSynth; }

VstInt32 Synth::canDo(char* text)
{
    if (!text)
        return -1;
    for (const char* known : kCanDos)
        if (std::strcmp(text, known) == 0)
            return 1;
    // In VST, -1 is a definite no, whereas 0 would mean "don't know".
    return -1;
}

bool Synth::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    return outputRouting.DescribePin(index, ProductText(), properties);
}

VstInt32 Synth::fxIdle()
{
    // The watchdog comes first so that a timer the render asked for is started even if the queue
    // is empty. The 1 returned asks the host to keep calling.
    HostCallScope scope(*this);
    ServiceIdleWatchdog();
    DrainIdleQueue();
    return 1;
}

VstIntPtr Synth::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    HostCallScope scope(*this);
    // Both codes must match, and `opt` carries the wheel movement. Without an editor the request
    // counts as unhandled.
    if (index == kWheelIndex && value == kWheelValue && editor)
        return editor->onWheel(opt) ? 1 : 0;
    return 0;
}

void Synth::DetectHost()
{
    hostProduct = AskHostText(audioMaster, &cEffect, audioMasterGetProductString);
    hostVendor = AskHostText(audioMaster, &cEffect, audioMasterGetVendorString);
    hostVendorVersion = audioMaster ? getHostVendorVersion() : 0;
    hostKind.store(ClassifyHost(hostProduct.c_str(), hostVendor.c_str()));
}

// ---- Life cycle -----------------------------------------------------------------------------------------

void Synth::open()
{
    // A repeated call changes nothing. After a failed allocation `opened` is still false, so a
    // later call tries again and replaces the arrays made so far.
    if (opened.load() || !usable)
        return;
    constructionCounter.store(1);
    // Resets the counter on every way out, including the early returns after a failed allocation.
    struct OpeningScope {
        std::atomic<int32_t>& counter;
        ~OpeningScope() { counter.store(0); }
    } opening{constructionCounter};

    InitConstantBlocks();

    if (!parameterMap.Allocate())
        return;

    if (!programLibrary.AllocateSlots(instrumentSlotCount, effectSlotCount))
        return;
    if (voiceCount > 0) {
        // The cells start as null and are filled by the derived engine, so loops over them test
        // each pointer. The extra cell lies outside the range `GetVoice` accepts.
        voices.reset(new (std::nothrow) Tone_c*[static_cast<size_t>(voiceCount + 1)]());
        if (!voices)
            return;
    }
    instruments.reset(new (std::nothrow) Instrument_c*[static_cast<size_t>(instrumentCount + 1)]());
    if (!instruments)
        return;
    if (effectUnitCount > 0) {
        effectUnits.reset(new (std::nothrow) Instrument_c*[static_cast<size_t>(effectUnitCount + 1)]());
        if (!effectUnits)
            return;
    }

    const uint32_t now = GetSystemMilliseconds();
    openTime.store(now);
    // Starting from the current time gives the idle watchdog its full 1000 ms before it can find
    // idle work overdue.
    lastIdleTime.store(now);

    // Both settings modules hold one set per layer ("SynGloIns_c" needs them; the global one
    // defines its single set whatever it is asked for).
    int32_t row = -1;
    RegisterModuleArray(&row, &synGlo, static_cast<intptr_t>(sizeof(SynGlo_c)), 0, 1, kModuleInstrument);
    RegisterModuleArray(&row, &synGloIns, static_cast<intptr_t>(sizeof(SynGloIns_c)), 0, 1, kModuleInstrument);

    noteFreqTable.SetOwner(this);
    noteFreqTable.DefineGlobalParameters(&tuningSet);
    if (tuningSet)
        tuningSet->SetOrder(0);
    sysGlo.SetOwner(this);
    sysGlo.DefineGlobalParameters(&systemSet);
    if (systemSet)
        systemSet->SetOrder(0);
    controllerAssignments.DefineGlobalParameters(&controllerSet);

    // Repeats the constructor's detection; by now the virtual call reaches an override in the
    // derived engine.
    DetectHost();
    if (!sysGlo.IsLoadAttempted())
        sysGlo.LoadFromRegistry();
    // The version shown is this build's, never one the stored settings carried from another; set
    // without a change notice, so opening writes nothing to the stored settings.
    if (versionText && sysGlo.GetParaSet())
        sysGlo.GetParaSet()->SetText(0, SysGlo_c::kVersionText, versionText);

    // Only a positive answer counts as support. With 0 or -1 the plug-in starts its own timer, so
    // the queue is not left without a source of idle calls.
    const bool hostIdles = audioMaster && canHostDo("supplyIdle") > 0;
    const bool timerStarted = hostIdles ? false : StartIdleTimer();
    idleSourcePresent.store(hostIdles || timerStarted);
    // Stored last, so whoever sees `opened` set finds the tables in place. `IsAllocated` is
    // virtual, which lets the engine add conditions of its own.
    opened.store(IsAllocated());
}

void Synth::close()
{
    if (opened.load())
        ReleaseResources();
}

// The arrays hold plain pointers, so freeing them deletes no voice, layer or unit. An override
// that still needs those objects through the arrays must deal with them before calling this
// version. The constructor's allocations stay, so the instance can be opened again.
void Synth::ReleaseResources()
{
    // Stopped first, so that no tick drains commands while the tables below are being emptied.
    if (idleTimer.IsRunning()) {
        idleTimer.Stop();
        idleSourcePresent.store(false);
    }
    for (ModuleRow_s& row : moduleRows)
        row.Reset();
    moduleRowCount = 0;
    programLibrary.ReleaseSlots();
    voices.reset();
    instruments.reset();
    effectUnits.reset();
    parameterMap.Release();
    opened.store(false);
    canProcess.store(false);
}

// Voices are not tested here, because `open` returns early when that array fails. An effect unit
// count of 0 or less needs no array.
bool Synth::IsAllocated() const
{
    return programLibrary.HasSlots(effectSlotCount) && parameterMap.IsAllocated() &&
           instruments && (effectUnitCount <= 0 || effectUnits);
}

// Works the flag out afresh from all its conditions, so it can be called after any one of them
// changes. The loops stop at the first missing layer or unit.
void Synth::UpdateCanProcess()
{
    bool ready = !eventsBlocked.load() && sampleRateValid.load() && outputsProbed.load() && instruments;
    for (int32_t i = 0; ready && i < instrumentCount; ++i)
        ready = instruments[static_cast<size_t>(i)] != nullptr;
    for (int32_t i = 0; ready && i < effectUnitCount; ++i)
        ready = effectUnits && effectUnits[static_cast<size_t>(i)] != nullptr;
    canProcess.store(ready);
}

void Synth::setSampleRate(float rate)
{
    // A host may set the rate before it opens the plug-in; the arrays must exist before the rate
    // can be handed out.
    if (!opened.load())
        open();
    if (!opened.load())
        return;
    HostCallScope scope(*this);
    // A rate beyond what the instrument runs at is refused as 0 is: nothing is sized from it.
    rate = UsableSampleRate(rate);
    sampleRate = rate;
    engineSampleRate.store(rate);
    // The rate can be 0 here after a refusal, hence the guarded division.
    engineSampleRateReciprocal.store(SafeDivide(1.0f, rate));
    // Exactly 1000 Hz is still invalid. A refused rate of 0 fails as well, and the next call then
    // turns processing off before the objects receive it.
    sampleRateValid.store(rate > 1000.0f);
    UpdateCanProcess();

    for (int32_t i = 0; i < voiceCount; ++i)
        if (Tone_c* voice = GetVoice(i))
            voice->SetSampleRate(rate);
    for (int32_t i = 0; instruments && i < instrumentCount; ++i)
        if (Instrument_c* layer = instruments[static_cast<size_t>(i)])
            layer->SetSampleRate(rate);
    for (int32_t i = 0; effectUnits && i < effectUnitCount; ++i)
        if (Instrument_c* unit = effectUnits[static_cast<size_t>(i)])
            unit->SetSampleRate(rate);
    for (int32_t r = 0; r < moduleRowCount; ++r) {
        const ModuleRow_s& row = moduleRows[static_cast<size_t>(r)];
        for (int32_t p = 0; p < row.count; ++p)
            if (Part_c* object = row.GetObject(p))
                object->SetSampleRate(rate);
    }
    // Comes after all the objects have the new rate, so the engine can derive its timing from
    // them.
    OnTimebaseChanged();
}

void Synth::setBlockSize(VstInt32 size)
{
    // `blockSize` belongs to the SDK base; the atomic copy is the one `GetMaxBlockSize` reads.
    blockSize = size;
    maxBlockSize.store(size);
    // Hosts change the block size only while the plug-in is suspended.
    outputRouting.ReserveOwnInputs(size);
}

void Synth::resume()
{
    if (!opened.load())
        open();
    if (!opened.load())
        return;
    {
        HostCallScope scope(*this);
        // Covers a host that resumes without having set a usable rate. The nested call raises the
        // host-call counter a second time, and its own scope lowers it again.
        if (!sampleRateValid.load())
            setSampleRate(44100.0f);
        resumed.store(true);
        // A resuming host reads the instance record again: from now on it passes that many outputs.
        outputRouting.AcceptRecordOnResume();
        if (!sysGlo.IsLoadAttempted())
            sysGlo.LoadFromRegistry();
        if (EditorServices* editor = GetSynthEditor())
            editor->SetColorScheme(sysGlo.GetValue(0, SysGlo_c::kFontColor));
        // Settings that act elsewhere (knob movement, note names, pad velocity, pan law) are applied
        // again: another instance may have changed them in the registry meanwhile.
        for (int32_t setting : {SysGlo_c::kKnobMode, SysGlo_c::kNoteDisplayType, SysGlo_c::kPadVelocity,
                                SysGlo_c::kPanMode})
            OnParameterChanged(0, &sysGlo, setting);
        PrepareResume();

        // Unlike the system settings, the assignments are read again at every resume.
        controllerAssignments.LoadFromRegistry();
        // The resets from here to `UnblockEvents` touch state that the audio thread uses, such as
        // the NRPN decoders, so they must stay between the two calls.
        BlockEventsAndWaitForAudio();
        for (NrpnState_s& state : nrpnStates)
            state.Reset();
        ResetAllInstruments();
        for (int32_t i = 0; i < voiceCount; ++i)
            if (Tone_c* voice = GetVoice(i))
                voice->Resume();
        for (int32_t i = 0; instruments && i < instrumentCount; ++i) {
            // Cleared even for a layer whose cell is empty, so no count from before the resume
            // remains.
            synGloIns.SetValue(i, kLayerNotesOn, 0);
            if (Instrument_c* layer = instruments[static_cast<size_t>(i)])
                layer->Resume();
        }
        for (int32_t i = 0; effectUnits && i < effectUnitCount; ++i)
            if (Instrument_c* unit = effectUnits[static_cast<size_t>(i)])
                unit->Resume();
        // Must precede `UpdateCanProcess`, which reads this flag: in the opposite order
        // `canProcess` would stay false after the resume.
        UnblockEvents();
        UpdateCanProcess();
        // Unless the host has asked for a program name already, the first resume opens the default
        // library (once: a library that is open stays so).
        if (!IsDefaultLibraryLoaded())
            LoadDefaultLibrary();
        ServiceIdleWatchdog();
    }
    wantEvents();
    AudioEffectX::resume();
}

void Synth::suspend()
{
    if (!opened.load())
        return;
    HostCallScope scope(*this);
    // The flag drops first; then units, layers and voices are suspended, the reverse of the order
    // in which `resume` starts them.
    resumed.store(false);
    for (int32_t i = 0; effectUnits && i < effectUnitCount; ++i)
        if (Instrument_c* unit = effectUnits[static_cast<size_t>(i)])
            unit->Suspend();
    for (int32_t i = 0; instruments && i < instrumentCount; ++i)
        if (Instrument_c* layer = instruments[static_cast<size_t>(i)])
            layer->Suspend();
    for (int32_t i = 0; i < voiceCount; ++i)
        if (Tone_c* voice = GetVoice(i))
            voice->Suspend();
}

// Must not be called by a thread that `EnterAudio` has counted in, as it would wait for itself. On
// false the block remains in force, so the caller has to undo it in either case.
bool Synth::BlockEventsAndWaitForAudio()
{
    // The flag is raised before the count is read, while `EnterAudio` counts before it reads the
    // flag. Whichever way the two threads interleave, either the audio thread sees the block or
    // this loop sees the audio thread.
    eventsBlocked.store(true);
    canProcess.store(false);
    int32_t waited = 0;
    while (audioInside.load() > 0) {
        // With steps of 30 and a limit of 5000 it gives up after 167 sleeps, when `waited` has
        // reached 5010.
        if (waited >= kAudioWaitLimitMs)
            return false;
        SleepMilliseconds(kAudioWaitStepMs);
        waited += kAudioWaitStepMs;
    }
    return true;
}

// Does not restore `canProcess`, which the block cleared; `UpdateCanProcess` has to follow.
void Synth::UnblockEvents() { eventsBlocked.store(false); }

// A true answer must be matched by one `LeaveAudio`. After false there must be none, because the
// count has been taken back already.
bool Synth::EnterAudio()
{
    audioInside.fetch_add(1);
    OnAudioCountedIn();
    if (eventsBlocked.load()) {
        audioInside.fetch_sub(1);
        return false;
    }
    return true;
}

void Synth::LeaveAudio() { audioInside.fetch_sub(1); }

bool Synth::IsRenderingThread() { return IsRenderThread(); }

void Synth::SetRenderingThread(bool rendering) { SetRenderThread(rendering); }

// ---- Idle timer -----------------------------------------------------------------------------------------

bool Synth::StartIdleTimer()
{
    if (idleTimer.IsRunning())
        return true;
    // The callback gets this object as a raw pointer, so the timer must not outlive it.
    return idleTimer.Start(&Synth::OnIdleTimer, kIdleTimerIntervalMs, this);
}

void Synth::ServiceIdleWatchdog()
{
    // The exchange comes first and consumes the request even when the plug-in is closed or the
    // start fails; the audio side then has to ask again.
    if (!idleTimerWanted.exchange(false) || !opened.load())
        return;
    if (StartIdleTimer())
        idleSourcePresent.store(true);
}

void Synth::OnIdleTimer(void* user, uint32_t message, uintptr_t timerId, uint32_t time)
{
    auto* synth = static_cast<Synth*>(user);
    if (!synth)
        return;
    HostCallScope scope(*synth);
    synth->DrainIdleQueue();
}

// ---- Queries ----------------------------------------------------------------------------------------------

Instrument_c* Synth::GetInstrument(int32_t index) const
{
    if (!instruments || instrumentCount <= 0)
        return nullptr;
    // With 16 layers, index 20 gives layer 15 and -3 gives layer 0. The result can still be null
    // while a cell is unfilled.
    if (index < 0)
        index = 0;
    if (index >= instrumentCount)
        index = instrumentCount - 1;
    return instruments[static_cast<size_t>(index)];
}

// Does not clamp as `GetInstrument` does: an index outside the voices gives null, as does an
// unfilled cell.
Tone_c* Synth::GetVoice(int32_t index) const
{
    if (!voices || index < 0 || index >= voiceCount)
        return nullptr;
    return voices[static_cast<size_t>(index)];
}

// The leading :: selects the free function; without it the name would find this two-argument
// member.
void Synth::ShowErrorMessage(const char* caption, const char* text)
{
    ::ShowErrorMessage(caption, text, FileDialog_c::ParentWindowOf(this));
}

void Synth::RegisterModuleFolder(const char* moduleName)
{
    if (!moduleName || !moduleName[0] || dataPath.IsEmpty())
        return;
    const std::string product = ProductText();
    // For product "P" and module "M" the value is "P_MOD_M", and the folder is built from the data
    // path, "P Banks", "Modules" and "M".
    const std::string valueName = product + "_MOD_" + moduleName;
    FilePath_c folder = CombinePathText(dataPath, product + " Banks");
    folder = CombinePathText(folder, "Modules");
    folder = CombinePathText(folder, moduleName);
    std::string existing;
    // Written only when the value cannot be read, so a folder already registered is kept.
    if (!ReadRegistryString(valueName, existing))
        WriteRegistryString(valueName, folder.Text());
}
