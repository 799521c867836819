// The in-process test host: the recording host callback and the plug-in instances it creates.
#include "tests/support/fake_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/vst/plugin_main.h"

namespace qx::test {

namespace {

// Plays the host's side of the plug-in interface inside the test process. The plug-in calls a
// plain function pointer, so Answer finds the host through this atomic and passes the call to
// Respond, which logs it under the mutex and then answers from the host's fields. In the other
// direction Load creates the effect and Dispatch sends it opcodes, so Start has an effect only
// after Load, until effClose ends it.
std::atomic<FakeHost*> gCurrentHost{nullptr};

void CopyAnswer(void* ptr, const std::string& text, size_t capacity)
{
    if (!ptr)
        return;
    // One byte is kept for the terminator: with capacity 8, a ten-character text is cut to 7.
    // Capacity must be at least 1, since 0 - 1 wraps round in size_t.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = 0;
}

} // namespace

FakeHost::FakeHost() { gCurrentHost.store(this); }

FakeHost::~FakeHost()
{
    // Closing comes before the host is unset, so calls the plug-in makes while shutting down can
    // still be answered here.
    if (effect)
        Close();
    FakeHost* self = this;
    // Clears the pointer only if it still names this host; when a newer host has taken over, that
    // one stays current.
    gCurrentHost.compare_exchange_strong(self, nullptr);
}

AEffect* FakeHost::Load()
{
    effect = VSTPluginMain(Callback());
    return effect;
}

VstIntPtr FakeHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (!effect)
        return 0;
    const VstIntPtr result = effect->dispatcher(effect, opcode, index, value, ptr, opt);
    if (opcode == effClose)
        effect = nullptr;  // the plug-in deleted itself
    return result;
}

std::string FakeHost::GetString(VstInt32 opcode)
{
    // The zeroed buffer makes an unanswered opcode come back as an empty string.
    char buffer[256] = {};
    Dispatch(opcode, 0, 0, buffer);
    return buffer;
}

void FakeHost::Start(float rate, VstInt32 block)
{
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    Dispatch(effSetBlockSize, 0, block);
    Dispatch(effMainsChanged, 0, 1);
}

void FakeHost::Close()
{
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effClose);
}

std::vector<HostCall> FakeHost::Calls() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
}

int32_t FakeHost::Count(VstInt32 opcode) const
{
    std::lock_guard<std::mutex> guard(mutex);
    // Time queries never enter the call list, so their number comes from the separate counter.
    if (opcode == audioMasterGetTime)
        return timeQueries;
    return static_cast<int32_t>(
        std::count_if(calls.begin(), calls.end(), [opcode](const HostCall& c) { return c.opcode == opcode; }));
}

void FakeHost::ClearCalls()
{
    std::lock_guard<std::mutex> guard(mutex);
    calls.clear();
    timeQueries = 0;
    sentMidi.clear();
}

std::vector<VstMidiEvent> FakeHost::SentMidi() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return sentMidi;
}

VstIntPtr VSTCALLBACK FakeHost::Answer(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                       float opt)
{
    FakeHost* host = gCurrentHost.load();
    if (!host)
        return opcode == audioMasterVersion ? 2400 : 0;
    return host->Respond(opcode, index, value, ptr, opt);
}

VstIntPtr FakeHost::Respond(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    HostCall call;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.opt = opt;
    call.thread = std::this_thread::get_id();
    // Only for this opcode is ptr read as text; for others it may be an output buffer or a struct.
    if (opcode == audioMasterCanDo && ptr)
        call.text = static_cast<const char*>(ptr);
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (opcode == audioMasterGetTime)
            ++timeQueries;
        else
            calls.push_back(call);
        if (opcode == audioMasterProcessEvents && ptr) {
            const auto* list = static_cast<const VstEvents*>(ptr);
            // Events are copied by value, so SentMidi does not depend on the plug-in's list after
            // the call. Null entries and other event types are skipped.
            for (VstInt32 i = 0; i < list->numEvents; ++i)
                if (list->events[i] && list->events[i]->type == kVstMidiType)
                    sentMidi.push_back(*reinterpret_cast<const VstMidiEvent*>(list->events[i]));
        }
    }
    // The lock is already released here, so the answer fields are read without it; set them before
    // other threads call in.
    switch (opcode) {
    case audioMasterVersion:
        return version;
    case audioMasterGetProductString:
        CopyAnswer(ptr, product, kVstMaxProductStrLen);
        return product.empty() ? 0 : 1;
    case audioMasterGetVendorString:
        CopyAnswer(ptr, vendor, kVstMaxVendorStrLen);
        return vendor.empty() ? 0 : 1;
    case audioMasterGetVendorVersion:
        return vendorVersion;
    case audioMasterCanDo:
        return call.text == "supplyIdle" && supplyIdle ? 1 : 0;
    // With connectedOutputs at 2, pins 0 and 1 answer 0 and pin 2 answers 1.
    case audioMasterPinConnected:
        // 0 means connected.
        return connectedOutputs < 0 || index < connectedOutputs ? 0 : 1;
    case audioMasterGetTime:
        // The plug-in gets the address of the host's own field, valid only while this host exists.
        return giveTimeInfo ? reinterpret_cast<VstIntPtr>(&timeInfo) : 0;
    case audioMasterIOChanged:
        return acceptIoChange ? 1 : 0;
    case audioMasterProcessEvents:
        return 1;
    default:
        return 0;
    }
}

} // namespace qx::test
