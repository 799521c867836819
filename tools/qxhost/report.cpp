// What --info, --params, --program and --calls print about a loaded plug-in.
#include "tools/qxhost/report.h"

#include <cstdio>

#include "tools/qxhost/fxp.h"

namespace qx::host {

namespace {

// The canDo texts a host asks plug-ins about.
const char* const kPluginCanDos[] = {"sendVstEvents",    "sendVstMidiEvent",   "receiveVstEvents",
                                     "receiveVstMidiEvent", "receiveVstTimeInfo", "offline",
                                     "midiProgramNames", "bypass"};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Pads the label to 22 columns so the values line up. The value bypasses the fixed buffer, so a
// long path is printed whole.
void Line(std::ostream& out, const char* label, const std::string& value)
{
    char pad[32];
    std::snprintf(pad, sizeof(pad), "%-22s", label);
    out << pad << value << '\n';
}

// Each word carries its own leading space, which lets the caller append the result straight after
// the quoted short label.
std::string PinFlags(VstInt32 flags)
{
    std::string s;
    if (flags & kVstPinIsActive)
        s += " active";
    if (flags & kVstPinIsStereo)
        s += " stereo";
    if (flags & kVstPinUseSpeaker)
        s += " use-speaker";
    return s.empty() ? " (no flags)" : s;
}

} // namespace

// Names the known bits, gathers the rest as one hex number, and ends with the full value. For
// example, 0x111 gives "HasEditor CanReplacing IsSynth (0x111)"; adding bit 0x800 gives "HasEditor
// CanReplacing IsSynth unknown 0x800 (0x911)", and 0 gives "none (0x0)".
std::string FlagWords(VstInt32 flags)
{
    struct Named {
        VstInt32 bit;
        const char* name;
    };
    static const Named kNames[] = {{effFlagsHasEditor, "HasEditor"},         {effFlagsCanReplacing, "CanReplacing"},
                                   {effFlagsProgramChunks, "ProgramChunks"}, {effFlagsIsSynth, "IsSynth"},
                                   {effFlagsNoSoundInStop, "NoSoundInStop"}, {effFlagsCanDoubleReplacing, "CanDoubleReplacing"}};
    std::string s;
    VstInt32 rest = flags;
    for (const Named& n : kNames) {
        if (flags & n.bit) {
            if (!s.empty())
                s += ' ';
            s += n.name;
            // Clears the bit just named, so what remains in `rest` after the loop has no entry in
            // the table.
            rest &= ~n.bit;
        }
    }
    if (rest) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%sunknown 0x%X", s.empty() ? "" : " ", static_cast<unsigned>(rest));
        s += buf;
    }
    char hex[24];
    std::snprintf(hex, sizeof(hex), " (0x%X)", static_cast<unsigned>(flags));
    return (s.empty() ? "none" : s) + hex;
}

const char* CategoryName(VstIntPtr category)
{
    static const char* const kNames[] = {"unknown",  "effect",      "synth",   "analysis",
                                         "mastering", "spacializer", "room fx", "surround fx",
                                         "restoration", "offline process", "shell", "generator"};
    // The literal 12 is the number of names above and must change with the table. The range is
    // tested before indexing because the category comes from the plug-in.
    return category >= 0 && category < 12 ? kNames[category] : "out of range";
}

// The position in the table is the opcode, so "(5)" has to hold its slot: removing it would shift
// the later names by one. GetTime, for instance, sits at index 7.
const char* HostOpcodeName(VstInt32 opcode)
{
    static const char* const kNames[] = {
        "Automate", "Version", "CurrentId", "Idle", "PinConnected", "(5)", "WantMidi", "GetTime", "ProcessEvents",
        "SetTime", "TempoAt", "GetNumAutomatableParameters", "GetParameterQuantization", "IOChanged", "NeedIdle",
        "SizeWindow", "GetSampleRate", "GetBlockSize", "GetInputLatency", "GetOutputLatency", "GetPreviousPlug",
        "GetNextPlug", "WillReplaceOrAccumulate", "GetCurrentProcessLevel", "GetAutomationState", "OfflineStart",
        "OfflineRead", "OfflineWrite", "OfflineGetCurrentPass", "OfflineGetCurrentMetaPass",
        "SetOutputSampleRate", "GetOutputSpeakerArrangement", "GetVendorString", "GetProductString",
        "GetVendorVersion", "VendorSpecific", "SetIcon", "CanDo", "GetLanguage", "OpenWindow", "CloseWindow",
        "GetDirectory", "UpdateDisplay", "BeginEdit", "EndEdit", "OpenFileSelector", "CloseFileSelector"};
    constexpr VstInt32 kCount = static_cast<VstInt32>(sizeof(kNames) / sizeof(kNames[0]));
    return opcode >= 0 && opcode < kCount ? kNames[opcode] : "(unknown)";
}

// Requires a loaded plug-in, as the AEffect is dereferenced without a check. Some lines read
// AEffect fields directly, while others dispatch opcodes and so run plug-in code.
void PrintInfo(PluginHost& host, const std::string& path, std::ostream& out)
{
    AEffect* e = host.Effect();
    char buf[160];
    Line(out, "plug-in", path);
    Line(out, "magic", FourCharText(e->magic));
    Line(out, "effect name", Quoted(host.GetString(effGetEffectName)));
    Line(out, "vendor", Quoted(host.GetString(effGetVendorString)));
    Line(out, "product", Quoted(host.GetString(effGetProductString)));
    Line(out, "vendor version", std::to_string(host.Dispatch(effGetVendorVersion)));
    // Shows the same 32 bits as text, signed decimal and hex; the cast to unsigned matches what %X
    // expects.
    std::snprintf(buf, sizeof(buf), "'%s' (%d, 0x%08X)", FourCharText(e->uniqueID).c_str(), static_cast<int>(e->uniqueID),
                  static_cast<unsigned>(e->uniqueID));
    Line(out, "unique ID", buf);
    Line(out, "version", std::to_string(e->version));
    Line(out, "VST version", std::to_string(host.Dispatch(effGetVstVersion)));
    // Asked once and kept, so the name and the number on the line come from the same answer.
    const VstIntPtr category = host.Dispatch(effGetPlugCategory);
    Line(out, "category", std::string(CategoryName(category)) + " (" + std::to_string(category) + ")");
    Line(out, "flags", FlagWords(e->flags));
    Line(out, "parameters", std::to_string(e->numParams));
    Line(out, "programs", std::to_string(e->numPrograms));
    Line(out, "inputs", std::to_string(e->numInputs));
    Line(out, "outputs", std::to_string(e->numOutputs));
    Line(out, "initial delay", std::to_string(e->initialDelay));
    Line(out, "tail size", std::to_string(host.Dispatch(effGetTailSize)));
    Line(out, "MIDI input channels", std::to_string(host.Dispatch(effGetNumMidiInputChannels)));
    out << "can do (1 yes, -1 no, 0 unknown):\n";
    for (const char* text : kPluginCanDos) {
        std::string copy = text; // the plug-in gets a writable buffer, as some expect
        // Zero-fills up to 64 bytes, so "bypass" is followed by 58 zeros. The copy is made anew
        // for each question, so a plug-in that writes into it cannot alter the next text.
        copy.resize(64, '\0');
        const VstIntPtr answer = host.Dispatch(effCanDo, 0, 0, copy.data());
        // VstIntPtr differs in width between platforms, so the answer is cast to the long that %ld
        // requires.
        std::snprintf(buf, sizeof(buf), "  %-22s%ld\n", text, static_cast<long>(answer));
        out << buf;
    }
    out << "output pins:\n";
    for (VstInt32 i = 0; i < e->numOutputs; ++i) {
        // Zeroed for each pin, so fields the plug-in leaves unset print as empty text or 0 and not
        // as values from the previous pin.
        VstPinProperties pin{};
        const VstIntPtr ok = host.Dispatch(effGetOutputProperties, i, 0, &pin);
        if (!ok) {
            out << "  " << i << ": (not answered)\n";
            continue;
        }
        // Forces a terminator into both labels, because a plug-in may fill the arrays completely
        // and Quoted reads up to the first zero.
        pin.label[kVstMaxLabelLen - 1] = 0;
        pin.shortLabel[kVstMaxShortLabelLen - 1] = 0;
        out << "  " << i << ": " << Quoted(pin.label) << " short " << Quoted(pin.shortLabel) << PinFlags(pin.flags)
            << ", arrangement " << pin.arrangementType << '\n';
    }
}

// A negative maxParams, or one not below the count, lists everything; 0 prints just the headings.
// With 300 parameters and a limit of 20 the first line reads "parameters: 300 (first 20 shown)".
void PrintParams(PluginHost& host, long maxParams, std::ostream& out)
{
    const VstInt32 count = host.Effect()->numParams;
    const VstInt32 shown = maxParams >= 0 && maxParams < count ? static_cast<VstInt32>(maxParams) : count;
    out << "parameters: " << count << (shown < count ? " (first " + std::to_string(shown) + " shown)" : "") << '\n';
    out << "index  name                      display          label     value\n";
    char buf[512];
    for (VstInt32 i = 0; i < shown; ++i) {
        // The widths are minimums, so a longer name pushes the later columns right. The temporary
        // strings behind c_str() live until the end of this statement, which is long enough for
        // snprintf.
        std::snprintf(buf, sizeof(buf), "%5d  %-24s  %-15s  %-8s  %.6f\n", static_cast<int>(i),
                      host.ParamName(i).c_str(), host.ParamDisplay(i).c_str(), host.ParamLabel(i).c_str(),
                      static_cast<double>(host.GetParameter(i)));
        out << buf;
    }
}

// Reports the current program without switching to another, so the plug-in's selection is left as
// it was.
void PrintProgram(PluginHost& host, std::ostream& out)
{
    out << "program " << host.Dispatch(effGetProgram) << ": " << Quoted(host.ProgramName()) << '\n';
}

// Counts are taken from one copy of the stored records, so the lines agree with each other. Calls
// past the record limit are missing from them and appear just in the closing line. The map orders
// the output by opcode.
void PrintCalls(const PluginHost& host, std::ostream& out)
{
    const std::vector<HostCallRecord> records = host.Records();
    std::map<VstInt32, size_t> counts;
    size_t midiOut = 0;
    for (const HostCallRecord& r : records) {
        ++counts[r.opcode];
        // One ProcessEvents call can carry several messages, so this total may exceed the number
        // of such calls; records without MIDI add 0.
        midiOut += r.midi.size();
    }
    out << "plug-in calls into the host:\n";
    for (const auto& [opcode, n] : counts)
        out << "  " << HostOpcodeName(opcode) << " (" << opcode << "): " << n << '\n';
    out << "  MIDI events sent by the plug-in: " << midiOut << '\n';
    if (host.Dropped())
        out << "  (" << host.Dropped() << " calls past the record limit not listed)\n";
}

} // namespace qx::host
