// PluginHost: loading a plug-in, checking its AEffect and answering and recording its host calls.
#include "tools/qxhost/plugin_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/os/files.h"
#include "tools/qxhost/fxp.h"

namespace qx::host {

namespace {

using PluginEntry = AEffect*(VSTCALLBACK*)(audioMasterCallback);

// Limit on stored host calls; later ones are still counted by opcode and as dropped.
constexpr size_t kMaxRecords = 1000000;
constexpr size_t kTextBuffer = 512; // far above every text limit of the interface
// The two answers to audioMasterGetCurrentProcessLevel, chosen by whether a processing call is
// under way.
constexpr VstInt32 kProcessLevelUser = 1;
constexpr VstInt32 kProcessLevelRealtime = 2;

// Which host object a call belongs to: instances by their AEffect, and during `main` (before the
// AEffect is known) the host loading on this thread.
std::mutex registryLock;
// Shared by all hosts in the process, so it is read and changed only under registryLock.
std::map<const AEffect*, PluginHost*> registry;
// One per thread, so hosts loading on two threads at once each get the calls of their own plug-in.
thread_local PluginHost* loadingHost = nullptr;

// Assignment replaces an older entry, so an address used again belongs to the newest host.
void Register(const AEffect* e, PluginHost* h)
{
    std::lock_guard<std::mutex> lock(registryLock);
    registry[e] = h;
}

void Unregister(const AEffect* e)
{
    std::lock_guard<std::mutex> lock(registryLock);
    registry.erase(e);
}

// The registry comes first. A null or unregistered AEffect falls back to the host loading on this
// thread, which is null when no load is running.
PluginHost* Find(const AEffect* e)
{
    if (e) {
        std::lock_guard<std::mutex> lock(registryLock);
        auto it = registry.find(e);
        if (it != registry.end())
            return it->second;
    }
    return loadingHost;
}

// Cuts the text to fit and always ends it when there is a destination: with a capacity of 64, a
// text of 70 characters becomes 63 and the terminator. The capacity must be at least 1.
void CopyText(void* ptr, const char* text, size_t capacity)
{
    if (!ptr)
        return;
    char* dst = static_cast<char*>(ptr);
    size_t n = std::strlen(text);
    if (n >= capacity)
        n = capacity - 1;
    std::memcpy(dst, text, n);
    dst[n] = 0;
}

// Names must match exactly, including case; an unlisted one is answered as not supported.
bool HostCanDo(const char* text)
{
    static const char* const kYes[] = {"sendVstEvents",       "sendVstMidiEvent", "sendVstTimeInfo",
                                       "receiveVstEvents",    "receiveVstMidiEvent", "supplyIdle"};
    if (!text)
        return false;
    for (const char* yes : kYes)
        if (std::strcmp(text, yes) == 0)
            return true;
    return false;
}

std::string Hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%08X", v);
    return buf;
}

} // namespace

PluginHost::PluginHost() = default;

// Closing here lets the plug-in free itself while its library is still loaded.
PluginHost::~PluginHost() { Close(); }

// Keeps the library in a local until the checks have passed and only then fills `library` and
// `effect`, so a failed load leaves the host empty. Calls recorded during a failed load stay
// available, since the records are cleared only at the start.
bool PluginHost::Load(const std::string& utf8Path, std::string& error)
{
    // The old plug-in goes first and the records are cleared afterwards, so calls it makes while
    // closing do not mix with those of the new one.
    Close();
    ClearRecords();
    auto lib = std::make_unique<qx::os::DynamicLibrary>();
    // A bare file name means the file in the current folder, as on any command line (the loader
    // would otherwise search its library path instead).
    const bool bare = utf8Path.find_first_of("/\\") == std::string::npos;
    if (!lib->Open(bare ? qx::os::NativePath("./" + utf8Path) : utf8Path)) {
        error = "cannot load plug-in library " + utf8Path + ": " + lib->Error();
        return false;
    }
    void* symbol = lib->Symbol("main");
    if (!symbol)
        symbol = lib->Symbol("VSTPluginMain");
    if (!symbol) {
        error = utf8Path + " exports neither 'main' nor 'VSTPluginMain': not a VST 2.4 plug-in";
        return false;
    }
    const auto entry = reinterpret_cast<PluginEntry>(symbol);
    // Calls the plug-in makes from inside `main` carry no AEffect yet: they reach this host
    // through the thread's loading pointer.
    PluginHost* const previous = loadingHost;
    // The former value is put back after the call, so a load nested in another on the same thread
    // hands the calls back to the outer host.
    loadingHost = this;
    AEffect* e = entry(&PluginHost::Callback);
    loadingHost = previous;

    if (!e) {
        error = "the plug-in's main returned no AEffect (null): it refused to start";
        return false;
    }
    if (e->magic != kEffectMagic) {
        // Not a VST 2.4 record: nothing in it can be trusted, so it is not touched further.
        error = "the plug-in's AEffect has magic " + Hex32(static_cast<uint32_t>(e->magic)) + " ('" +
                FourCharText(e->magic) + "'), not 'VstP'";
        return false;
    }
    // Checked before the rest because the refusal path below needs the dispatcher to send
    // effClose.
    if (!e->dispatcher) {
        error = "the plug-in's AEffect has no dispatcher";
        return false;
    }
    // Collects the first reason that applies; the single exit below then closes the plug-in for
    // all of them.
    std::string why;
    if (!e->processReplacing)
        why = "the plug-in's AEffect has no processReplacing function";
    else if (!(e->flags & effFlagsCanReplacing))
        why = "the plug-in does not announce processReplacing (effFlagsCanReplacing not set)";
    else if (e->numInputs < 0 || e->numInputs > kMaxChannels || e->numOutputs < 0 || e->numOutputs > kMaxChannels)
        why = "the plug-in reports absurd channel counts (" + std::to_string(e->numInputs) + " in, " +
              std::to_string(e->numOutputs) + " out)";
    else if (e->numParams < 0 || e->numParams > kMaxParamsOrPrograms || e->numPrograms < 0 ||
             e->numPrograms > kMaxParamsOrPrograms)
        why = "the plug-in reports absurd counts (" + std::to_string(e->numParams) + " parameters, " +
              std::to_string(e->numPrograms) + " programs)";
    else if (e->numParams > 0 && (!e->getParameter || !e->setParameter))
        why = "the plug-in has parameters but no getParameter/setParameter function";
    if (!why.empty()) {
        // A real record: let the plug-in free itself before the library goes.
        Register(e, this);
        // Called directly because `effect` is still null and Dispatch would do nothing. The
        // AEffect is registered around the call so that host calls made while closing find this
        // host.
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        Unregister(e);
        error = why;
        return false;
    }
    // From here on Close is responsible for both. The library has to outlive the AEffect, whose
    // functions are code inside it.
    library = std::move(lib);
    effect = e;
    Register(e, this);
    return true;
}

// May be called again to change rate or block size: effOpen is sent once per load, the two
// settings each time.
bool PluginHost::Open(double rate, VstInt32 maxBlock, std::string& error)
{
    if (!effect) {
        error = "no plug-in loaded";
        return false;
    }
    // Written as a negation so that a NaN rate is refused too.
    if (!(rate > 0.0) || maxBlock < 1) {
        error = "invalid sample rate or block size";
        return false;
    }
    // Stored before the first dispatch, so a plug-in that asks for the rate or block size from
    // inside effOpen gets the new values.
    sampleRate = rate;
    blockSize = maxBlock;
    if (!opened) {
        Dispatch(effOpen);
        opened = true;
    }
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    Dispatch(effSetBlockSize, 0, maxBlock);
    return true;
}

// Switches the plug-in on before announcing processing; Suspend undoes the two steps in reverse.
// The `resumed` flag makes a repeated call do nothing.
void PluginHost::Resume()
{
    if (!effect || resumed)
        return;
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
    resumed = true;
}

void PluginHost::Suspend()
{
    if (!effect || !resumed)
        return;
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
    resumed = false;
}

// The order matters: Suspend needs `effect` for its dispatches, effClose needs the library's code,
// and the library goes last. With no plug-in loaded it just resets the state, so it can be called
// repeatedly.
void PluginHost::Close()
{
    if (effect) {
        Suspend();
        AEffect* e = effect;
        // effClose destroys the plug-in object and its AEffect: nothing touches it afterwards.
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        // Done after effClose so that calls made while closing still find this host. The pointer
        // serves only as a map key here and is not followed.
        Unregister(e);
        effect = nullptr;
    }
    opened = false;
    resumed = false;
    Unload();
}

void PluginHost::Unload()
{
    if (library)
        library->Close();
    library.reset();
}

// Answers 0 when no plug-in is loaded, which callers cannot tell from a plug-in that answers 0.
VstIntPtr PluginHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return effect ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

// The buffer starts zeroed, so an opcode the plug-in ignores gives an empty string. The last byte
// is cleared again afterwards in case the plug-in filled the whole buffer.
std::string PluginHost::GetString(VstInt32 opcode, VstInt32 index)
{
    char buffer[kTextBuffer] = {};
    Dispatch(opcode, index, 0, buffer);
    buffer[kTextBuffer - 1] = 0;
    return buffer;
}

float PluginHost::GetParameter(VstInt32 index)
{
    return effect && effect->getParameter ? effect->getParameter(effect, index) : 0.0f;
}

void PluginHost::SetParameter(VstInt32 index, float value)
{
    if (effect && effect->setParameter)
        effect->setParameter(effect, index, value);
}

// The plug-in returns the size and stores a pointer to its own data in `data`. `out` is changed
// only on success.
bool PluginHost::GetChunk(bool program, std::vector<uint8_t>& out, std::string& error)
{
    void* data = nullptr;
    const VstIntPtr size = Dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    const char* what = program ? "program" : "bank";
    if (size <= 0 || !data) {
        error = std::string("the plug-in gave no ") + what + " chunk (effGetChunk answered " + std::to_string(size) +
                (data ? ")" : " with no data)");
        return false;
    }
    // The size is known to be positive here, so the cast to unsigned keeps its value.
    if (static_cast<uint64_t>(size) > kMaxChunkBytes) {
        error = std::string("the plug-in's ") + what + " chunk is absurdly large (" + std::to_string(size) + " bytes)";
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copied at once, so the result does not depend on how long the plug-in keeps its memory.
    out.assign(bytes, bytes + size);
    return true;
}

// Empty data gives 0 without calling the plug-in. Only a program chunk is wrapped in the begin and
// end messages; a bank chunk is sent alone.
VstIntPtr PluginHost::SetChunk(bool program, const std::vector<uint8_t>& data)
{
    if (data.empty())
        return 0;
    // The plug-in may only read the data during the call; it gets its own copy to read.
    std::vector<uint8_t> copy = data;
    if (program)
        Dispatch(effBeginSetProgram);
    const VstIntPtr result =
        Dispatch(effSetChunk, program ? 1 : 0, static_cast<VstIntPtr>(copy.size()), copy.data());
    if (program)
        Dispatch(effEndSetProgram);
    return result;
}

// Values of zero or below become 4, which keeps the bar length in CurrentTimeInfo above zero and
// its divisions valid.
void PluginHost::SetTempo(const TempoMap& map, int numerator, int denominator)
{
    tempo = map;
    sigNumerator = numerator > 0 ? numerator : 4;
    sigDenominator = denominator > 0 ? denominator : 4;
}

// ProcessReplacing does not advance the position, so the caller sets it for each block. A block
// start of -1 marks MIDI output produced while the transport stands still.
void PluginHost::SetTransport(int64_t samplePosition, bool isPlaying)
{
    transportSample = samplePosition;
    playing = isPlaying;
    renderBlockStart = isPlaying ? samplePosition : -1;
}

// Fills the host's own record and returns a reference, because the plug-in receives its address;
// the next query overwrites it. Sample 96000 at 48000 Hz is 2 s, which at a steady 120 bpm is
// quarter note 4.
const VstTimeInfo& PluginHost::CurrentTimeInfo()
{
    VstTimeInfo& t = timeInfo;
    std::memset(&t, 0, sizeof(t));
    const double seconds = static_cast<double>(transportSample) / sampleRate;
    t.samplePos = static_cast<double>(transportSample);
    t.sampleRate = sampleRate;
    t.nanoSeconds = seconds * 1e9;
    t.ppqPos = tempo.PpqAt(seconds);
    t.tempo = tempo.BpmAt(seconds);
    // 6/8 gives 6 * 4 / 8 = 3 quarter notes.
    const double barLength = sigNumerator * 4.0 / sigDenominator; // in quarter notes
    // Rounds down to a whole bar: position 7.2 with bars of 4 gives 4. The small addend keeps a
    // position that rounding left just under a bar line from falling back to the bar before.
    t.barStartPos = std::floor(t.ppqPos / barLength + 1e-9) * barLength;
    t.timeSigNumerator = sigNumerator;
    t.timeSigDenominator = sigDenominator;
    t.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    if (playing)
        t.flags |= kVstTransportPlaying;
    // Reported once per change: the query that raises the flag also stores the state as reported,
    // so the next one no longer carries it.
    if (playing != playingReported)
        t.flags |= kVstTransportChanged;
    playingReported = playing;
    return t;
}

// Goes past Dispatch to set `inProcess` around the call, so a plug-in asking for its process level
// meanwhile is told realtime.
VstIntPtr PluginHost::ProcessEvents(VstEvents* events)
{
    if (!effect)
        return 0;
    inProcess = true;
    const VstIntPtr result = effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
    inProcess = false;
    return result;
}

void PluginHost::ProcessReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    if (!effect)
        return;
    inProcess = true;
    effect->processReplacing(effect, inputs, outputs, frames);
    inProcess = false;
}

// The static function handed to the plug-in's entry point. It finds the host by AEffect and passes
// the call on to that host's Answer.
VstIntPtr VSTCALLBACK PluginHost::Callback(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                           float opt)
{
    PluginHost* host = Find(e);
    if (!host) // a call nobody can own (an instance already closed): answer as a host without state
        return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->Answer(opcode, index, value, ptr, opt);
}

// Works out the answer by opcode and files a record of the call with it. Unknown opcodes are
// answered 0 and recorded as well.
VstIntPtr PluginHost::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    HostCallRecord record;
    record.opcode = opcode;
    record.index = index;
    record.value = value;
    record.opt = opt;
    VstIntPtr result = 0;
    switch (opcode) {
    case audioMasterVersion:
        result = kVstVersion;
        break;
    case audioMasterCurrentId:
        result = effect ? effect->uniqueID : 0;
        break;
    case audioMasterGetTime:
        // The address travels as an integer. Asking has a side effect: it uses up the pending
        // transport-changed flag.
        result = reinterpret_cast<VstIntPtr>(&CurrentTimeInfo());
        break;
    case audioMasterCanDo:
        if (ptr) {
            const char* text = static_cast<const char*>(ptr);
            // Takes the text up to its terminator, or 256 characters if none comes before that.
            record.text.assign(text, std::find(text, text + 256, '\0'));
            result = HostCanDo(record.text.c_str()) ? 1 : 0;
        }
        break;
    case audioMasterGetVendorString:
        CopyText(ptr, kHostVendor, kVstMaxVendorStrLen);
        result = ptr ? 1 : 0;
        break;
    case audioMasterGetProductString:
        CopyText(ptr, kHostProduct, kVstMaxProductStrLen);
        result = ptr ? 1 : 0;
        break;
    case audioMasterGetVendorVersion:
        result = kHostVendorVersion;
        break;
    case audioMasterPinConnected:
        result = 0; // 0 means connected
        break;
    case audioMasterGetSampleRate:
        result = static_cast<VstIntPtr>(std::lround(sampleRate));
        break;
    case audioMasterGetBlockSize:
        result = blockSize;
        break;
    case audioMasterGetCurrentProcessLevel:
        result = inProcess ? kProcessLevelRealtime : kProcessLevelUser;
        break;
    case audioMasterWillReplaceOrAccumulate:
        result = 1; // replace
        break;
    case audioMasterProcessEvents:
        if (const auto* list = static_cast<const VstEvents*>(ptr)) {
            // A count outside 1..65535 is treated as an empty list, so no event pointers are read.
            const VstInt32 n = list->numEvents > 0 && list->numEvents < 65536 ? list->numEvents : 0;
            for (VstInt32 i = 0; i < n; ++i) {
                const VstEvent* ev = list->events[i];
                // The type is tested before the cast below, since only a MIDI event has the
                // VstMidiEvent layout.
                if (!ev || ev->type != kVstMidiType)
                    continue;
                const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
                PluginMidiOut out;
                out.deltaFrames = m->deltaFrames;
                for (int b = 0; b < 3; ++b)
                    out.bytes[b] = static_cast<uint8_t>(m->midiData[b]);
                // `deltaFrames` counts from the start of the block, so both together give the
                // absolute sample of the message.
                out.blockStart = renderBlockStart;
                record.midi.push_back(out);
            }
        }
        result = 1;
        break;
    case audioMasterIdle:
    case audioMasterNeedIdle:
    case audioMasterWantMidi:
    case audioMasterIOChanged:
    case audioMasterUpdateDisplay:
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        result = 1; // taken note of
        break;
    // `index` carries the width and `value` the height. A handler that declines gives 0; without a
    // handler the answer is 1.
    case audioMasterSizeWindow:
        // The editor mode resizes its window; elsewhere the request is only recorded.
        result = sizeWindowHandler ? (sizeWindowHandler(index, static_cast<int>(value)) ? 1 : 0) : 1;
        break;
    default:
        result = 0;
        break;
    }
    // Stored before the record is moved away; the return below uses the local result.
    record.answer = result;
    Record(std::move(record));
    return result;
}

// The opcode counts take in every call, while the list stops growing at its limit, so the counts
// add up to the stored plus the dropped records. The lock is there because calls can arrive on
// different threads.
void PluginHost::Record(HostCallRecord&& record)
{
    std::lock_guard<std::mutex> lock(recordLock);
    ++counts[record.opcode];
    if (records.size() < kMaxRecords)
        records.push_back(std::move(record));
    else
        ++dropped;
}

// Returns a copy, so the caller can go through it without the lock while new calls are recorded.
std::vector<HostCallRecord> PluginHost::Records() const
{
    std::lock_guard<std::mutex> lock(recordLock);
    return records;
}

// `from` is an index into the stored records: with 10 stored, 7 gives the last three and 10 gives
// none.
std::vector<HostCallRecord> PluginHost::RecordsSince(size_t from) const
{
    std::lock_guard<std::mutex> lock(recordLock);
    if (from >= records.size())
        return {};
    return std::vector<HostCallRecord>(records.begin() + static_cast<std::ptrdiff_t>(from), records.end());
}

// Includes calls whose records were dropped, so it can exceed what Records shows; an opcode not
// called gives 0.
size_t PluginHost::CountCalls(VstInt32 opcode) const
{
    std::lock_guard<std::mutex> lock(recordLock);
    auto it = counts.find(opcode);
    return it == counts.end() ? 0 : it->second;
}

size_t PluginHost::Dropped() const
{
    std::lock_guard<std::mutex> lock(recordLock);
    return dropped;
}

// All three are reset under one lock so that they keep agreeing. Indices kept for RecordsSince are
// void afterwards.
void PluginHost::ClearRecords()
{
    std::lock_guard<std::mutex> lock(recordLock);
    records.clear();
    counts.clear();
    dropped = 0;
}

} // namespace qx::host
