// The qxhost command line: option parsing, checks and the run that drives one plug-in.
#include "tools/qxhost/cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/qxhost/editor_mode.h"
#include "tools/qxhost/editor_script.h"
#include "tools/qxhost/file_io.h"
#include "tools/qxhost/fxp.h"
#include "tools/qxhost/midi_file.h"
#include "tools/qxhost/note_list.h"
#include "tools/qxhost/number_text.h"
#include "tools/qxhost/partials.h"
#include "tools/qxhost/plugin_host.h"
#include "tools/qxhost/render.h"
#include "tools/qxhost/report.h"

namespace qx::host {

namespace {

// Runs one plug-in from a list of arguments and turns every outcome into an exit code. Control
// passes from the argument parser, which fills an options record and opens no file, to the run.
// The run first reads and checks the input files and the render length, and then loads the
// plug-in. After that come state loads, parameter changes, reports, the editor, the render and the
// saves, in that order, because each stage works on the plug-in state the earlier ones left.
// Errors found early end the run at once; from the render's result checks on, the first failure
// code is kept while later stages still run.
constexpr double kMaxSeconds = 3600.0;
// The WAV is written as the render goes; --follow-notes keeps the render's mix for its analysis,
// one float a frame, at most this many (1 GiB).
constexpr uint64_t kMaxAnalysedFrames = 256ull * 1024 * 1024;
// The "with the 1 s tail" message in LengthOfRender and the help text spell this value out, so the
// three change together.
constexpr double kTailSeconds = 1.0;  // rendered after the last event
// 16 MiB (16777216 bytes), the size limit RunHost passes when it reads a --script-file.
constexpr size_t kMaxScriptBytes = 16u << 20;
// The instrument this host ships with renders silence at this rate and below, where its modules
// are inactive.
constexpr VstInt32 kInstrumentId = FourCC('Z', 'r', 'k', '3');
// Compared with <=, so a rate of exactly 22000 still gets the warning. It never changes the render
// or the exit code.
constexpr int kInstrumentSilentRate = 22000;

// Formats seconds for messages with one rounded decimal: 699.05 becomes "699.1". snprintf cuts off
// what does not fit the buffer, so the text stays terminated.
std::string Fixed1(double v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", v);
    return text;
}

// The frames a render takes and the exit code when they are too many: the command line's (1)
// when --seconds or --notes set the length, the input file's (3) when the MIDI file did.
struct RenderLength {
    // At least 1 once LengthOfRender has filled it; the RMS division in RunHost relies on that.
    int64_t frames = 0;
    // Stays empty for the default one-second render. Even at 384000 Hz that is 384000 frames, far
    // below both limits, so no message is built from the empty text.
    std::string source;  // what set the length, for a message
    int tooLongCode = kExitUsage;
};

// Picks the length by priority: --seconds, then the end of the last event plus the tail, then one
// second. With a last event at 2.5 s and 44100 Hz the result is 3.5 s, or 154350 frames.
RenderLength LengthOfRender(const Options& o, const MidiSequence& sequence, double notesEnd)
{
    RenderLength length;
    const double lastEvent = std::max(sequence.lengthSeconds, notesEnd);
    double seconds = 1.0;
    if (o.seconds) {
        // An explicit length wins even when it is shorter than the MIDI file or the notes.
        seconds = *o.seconds;
        length.source = "--seconds " + Fixed1(seconds);
    } else if (!sequence.events.empty() || lastEvent > 0.0) {
        // This branch is also taken for a sequence that has a length but no events, so such a MIDI
        // file still sets the render length.
        seconds = lastEvent + kTailSeconds;
        // Decides who is blamed if the render is too long. A tie goes to the MIDI file: with both
        // ending at 4.0 s the code is kExitBadInput, but with notes ending at 5.0 s it is
        // kExitUsage.
        const bool fromMidi = !o.midiFile.empty() && sequence.lengthSeconds >= notesEnd;
        length.source = (fromMidi ? "the MIDI file " + o.midiFile : std::string("the notes")) + " (" +
                        Fixed1(seconds) + " s with the 1 s tail)";
        length.tooLongCode = fromMidi ? kExitBadInput : kExitUsage;
    }
    // Rounds to the nearest frame and never goes below one: 0.00001 s at 8000 Hz is 0.08 frames,
    // which rounds to 0 and is raised to 1.
    length.frames = std::max<int64_t>(1, std::llround(seconds * o.rate));
    return length;
}

// Empty when the render fits what it goes into; else the one line saying what holds how much.
std::string RenderTooLong(const Options& o, const RenderLength& length)
{
    // Builds the whole message, giving the limit both in frames and in seconds at the chosen rate,
    // so the user can see what length would fit: 268435456 frames at 384000 Hz is shown as 699.1
    // s.
    auto tooLong = [&](uint64_t limit, const std::string& holder) {
        return length.source + " at " + std::to_string(o.rate) + " Hz is " + std::to_string(length.frames) +
               " frames, more than " + holder + " (" + std::to_string(limit) + " frames: " +
               Fixed1(static_cast<double>(limit) / o.rate) + " s at this rate)";
    };
    // The cast loses nothing because the count is at least 1, and it keeps the comparisons below
    // unsigned on both sides.
    const auto frames = static_cast<uint64_t>(length.frames);
    // Two channels are assumed whatever the plug-in has, since the file is written in stereo. By
    // the help text's figures, 3600 s at 192000 Hz (691200000 frames) is refused in float, which
    // holds 536870904, but fits pcm24, which holds 715827875.
    if (!o.outFile.empty() && frames > MaxWavFrames(2, o.format))
        return tooLong(MaxWavFrames(2, o.format), std::string("a stereo ") + WavFormatName(o.format) + " WAV file holds");
    // Tested after the WAV limit, so a render that breaks both limits is reported for the WAV
    // file.
    if (o.followNotes && frames > kMaxAnalysedFrames)
        return tooLong(kMaxAnalysedFrames, "--follow-notes analyses in memory");
    return {};
}

} // namespace

// The ranges, defaults and exit codes in this text are written out by hand and not built from the
// constants, so a changed limit has to be changed here too. The raw string ends at the first
// closing parenthesis followed by a double quote, so the text must not contain that pair.
const char* UsageText()
{
    return R"(qxhost - command-line VST 2.4 host for testing plug-ins

usage: qxhost PLUGIN [options]

PLUGIN is the plug-in library (.so on Linux, .dll on Windows). It is loaded through its exported
'main' (or 'VSTPluginMain'), opened, given the sample rate and block size, and driven like a host
does. Without any option the plug-in's identity is printed (as with --info).

Reports:
  --info                 identity: magic, counts, flags, unique ID, version, names, category,
                         canDo answers for the standard texts, output pin properties
  --params               every parameter: index, name, display text, label, value
  --max-params N         list at most N parameters (default: all)
  --program              the current program number and name
  --calls                after the run, the plug-in's calls into the host, counted by kind

Rendering (any of --out, --midi, --notes, --seconds, --random-blocks renders):
  --rate HZ              sample rate, 8000..384000 (default 44100); Zarkel3's modules are
                         inactive at 22000 Hz and below, so it renders silence there (a warning
                         says so)
  --block N              block size, 1..8192 (default 512)
  --random-blocks SEED   random block sizes 1..N drawn from SEED (same seed, same sizes)
  --tempo BPM            transport tempo, 1..1000 (default 120); for a MIDI file, the tempo
                         before its first tempo event (the file's tempo events then rule)
  --midi FILE.mid        play a standard MIDI file (format 0 or 1, PPQ or SMPTE timing)
  --notes LIST           play notes: comma-separated start:key:velocity:length[:channel]
                         entries; start and length in seconds, key 0..127, velocity 1..127,
                         channel 1..16 (default 1). Example: --notes 0:60:100:1.0,0.5:64:100:0.5
  --seconds S            render length, up to 3600 (default: last note or MIDI event + 1 s,
                         or 1 s with nothing to play)
  --out FILE.wav         write the first two outputs as a stereo WAV (a mono plug-in is
                         written to both sides), block by block as the render goes, so a
                         render of any length needs little memory. A WAV file holds at most
                         4 GiB: 536870904 frames in float (3600 s up to 149130 Hz; 1398.1 s
                         at 384000 Hz), 715827875 in pcm24 (3600 s up to 198841 Hz). A link
                         is followed to the file it names; a device or a FIFO is written in
                         place (a FIFO only while a process reads it: exit 5 otherwise)
  --format float|pcm24   WAV sample format (default float: 32-bit IEEE float, with the 18-byte
                         fmt chunk and a fact chunk); pcm24 clips samples beyond full scale
                         and says how many and the peak
  --idle-every N         call effIdle after every N blocks (default 16, 0 never)
  --set INDEX=VALUE      setParameter(INDEX, VALUE) after the loads (--load-bank, then
                         --load-fxp) and before rendering; VALUE 0..1, INDEX one of the
                         plug-in's parameters (another index is an error); repeatable, in order
  --levels               after rendering, the peak and RMS level of every output channel
  --follow-notes         after rendering, check that the strongest partials follow the notes:
                         from 30 ms after each note-on, every partial within 20 dB of the
                         strongest must be harmonic 1..16 of a note sounding then (one fixed
                         tone whatever the keys is an error), and no such stretch is silent.
                         The check keeps the render's mix in memory: at most 268435456
                         frames (6087 s at 44100 Hz, 699 s at 384000 Hz)
  A render longer than its WAV file or the check can hold is refused before it starts: exit 1
  when --seconds or --notes set its length, 3 when the MIDI file did.
  Every output sample is checked: samples processReplacing left unwritten, NaN or Inf
  samples, and writes past the end of a block are errors.

State (loads happen before rendering, saves after it):
  --load-bank FILE       raw bank chunk bytes to effSetChunk (bank)
  --load-fxp FILE        FXP program file (opaque chunk) to effSetChunk (program); its fxID
                         must be the plug-in's unique ID
  --any-fxid             accept an FXP whatever its fxID
  --save-bank FILE       effGetChunk (bank) as raw bytes
  --save-fxp FILE        effGetChunk (program) as an FXP program file
  A bank or program chunk the plug-in answers with 0 (refused) is an error.
  Files are written to a temp name and renamed, so a failed save keeps the old file; a link
  is followed to the file it names, a device or a FIFO is written in place.

Editor (--editor, --script or --script-file opens the plug-in's editor, after the loads, --set
and the reports, before rendering):
  --editor               open the editor in a top-level window of the host's own (X11 on Linux,
                         which needs DISPLAY, e.g. under xvfb-run; Win32 on Windows), sized by
                         effEditGetRect, idle it every 25 ms, run the steps, then close it.
                         Reported on stdout as lines "editor: WORD ARGS": rect-before W H and
                         rect-after W H (effEditGetRect before and after effEditOpen, or
                         "none"), window W H, open ANSWER, the plug-in's calls as they come
                         (begin-edit INDEX, automate INDEX VALUE, end-edit INDEX,
                         update-display, size-window W H done|refused: the window follows),
                         and one line per key, choose, set, shot, expect, close and
                         reopen step
  --script STEPS         steps separated by ';' (below); repeatable, run in order
  --script-file FILE     steps one per line or separated by ';', '#' starting a comment
  Steps (X,Y in window pixels; MODS any of shift, control, alt):
    wait MS                       idle the editor for MS ms (0..600000)
    click X,Y [right|middle] [MODS]
                                  press and release (left unless right or middle)
    drag X1,Y1 X2,Y2 [N] [right|middle] [MODS]
                                  press, N moves in equal steps (default 10), release
    wheel X,Y NOTCHES [MODS]      turn the wheel NOTCHES (-100..100, positive: up)
    key NAME [MODS]               effEditKeyDown, then effEditKeyUp; NAME is left, right, up,
                                  down, return, escape, space, tab, back, home, end, next or
                                  one character
    keydown NAME [MODS], keyup NAME [MODS]
                                  only the one call
    choose X,Y PX,PY              click the menu at X,Y, then choose the entry at PX,PY of the
                                  popup it shows (popup coordinates; X11 only)
    set INDEX=VALUE               setParameter from the host (the editor shows it on its idle)
    shot FILE.png                 save the window's pixels as the system shows them
    expect FILE.png               the window's pixels must equal the picture's (exit 6 with the
                                  count and size of the difference if not)
    close, open                   effEditClose; effEditGetRect and effEditOpen again
    reopen [N]                    N times (default 1) close, open and idle
  After every event the editor is idled three times, 8 ms apart, so that it takes the event.

  --help                 this text

Exit codes: 0 ok, 1 usage error (also a --set index the plug-in does not have, a render too
long from --seconds or --notes), 2 plug-in cannot be loaded or fails its identity checks, 3 bad
input file (MIDI, FXP, bank, script, expected picture), one the plug-in refuses, or a MIDI file
too long for the WAV or the check, 4 render errors (unwritten samples, NaN/Inf, partials that do
not follow the notes), 5 an output file could not be written (or a FIFO had no reader), 6 the editor
cannot be shown (the plug-in has none, no display) or a screenshot differs from its expected
picture. Each error is one line on stderr; warnings (clipped samples, a silent rate) leave the
exit code alone.
)";
}

// Walks the arguments once, from left to right, and stops at the first error with its message in
// error; o may then be partly filled. A repeated option overwrites its earlier value, except --set
// and the script options, which add to a list. Input files are neither opened nor checked here;
// that is left to RunHost.
bool ParseCommandLine(const std::vector<std::string>& args, Options& o, std::string& error)
{
    // Starts from the defaults, so nothing a caller left in o survives.
    o = Options{};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasInlineValue = false;
        // Splits at the first '=' and only for arguments that start with "--". "--set=3=0.5" gives
        // the option "--set" and the value "3=0.5", while a plug-in path containing '=' stays
        // whole.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        // Fetches the option's value from after the '=' or from the next argument, and in the
        // second case advances i so that the loop does not read it again. The next argument is
        // taken as it is, even with a leading dash, so "--max-params -1" reaches the range check
        // and gets its message. An empty value passes here; options that cannot use one refuse it
        // themselves.
        auto need = [&](std::string& into) {
            if (hasInlineValue) {
                into = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        // Rejects "--info=1" and the like, so that a value given to a plain switch is not silently
        // dropped.
        auto flag = [&]() {
            if (hasInlineValue) {
                error = arg + " takes no value";
                return false;
            }
            return true;
        };
        std::string v;
        long n = 0;
        double d = 0.0;
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a wrong option later in the line still gives an error
            // instead of the help text.
            o.help = true;
        } else if (arg == "--info") {
            if (!flag())
                return false;
            o.info = true;
        } else if (arg == "--params") {
            if (!flag())
                return false;
            o.params = true;
        } else if (arg == "--program") {
            if (!flag())
                return false;
            o.program = true;
        } else if (arg == "--calls") {
            if (!flag())
                return false;
            o.calls = true;
        } else if (arg == "--any-fxid") {
            if (!flag())
                return false;
            o.anyFxId = true;
        } else if (arg == "--max-params") {
            if (!need(v))
                return false;
            if (!ParseLong(v, 0, 100000000, n)) {
                error = "--max-params needs a whole number of 0 or more, not \"" + v + "\"";
                return false;
            }
            o.maxParams = n;
        } else if (arg == "--rate") {
            if (!need(v))
                return false;
            if (!ParseLong(v, 8000, 384000, n)) {
                error = "--rate needs a whole number of Hz in 8000..384000, not \"" + v + "\"";
                return false;
            }
            o.rate = static_cast<int>(n);
        } else if (arg == "--block") {
            if (!need(v))
                return false;
            if (!ParseLong(v, 1, kMaxBlockSize, n)) {
                error = "--block needs a whole number in 1.." + std::to_string(kMaxBlockSize) + ", not \"" + v + "\"";
                return false;
            }
            o.block = static_cast<int>(n);
        } else if (arg == "--random-blocks") {
            if (!need(v))
                return false;
            char* end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an old value
            // would make a good seed look bad.
            errno = 0;
            const unsigned long long seed = std::strtoull(v.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the result, turning -1 into
            // 18446744073709551615, hence the test of the first character. Comparing end with the
            // end of the string refuses trailing text such as "12x".
            if (v.empty() || v[0] == '-' || errno || end != v.c_str() + v.size()) {
                error = "--random-blocks needs a whole-number seed, not \"" + v + "\"";
                return false;
            }
            o.randomSeed = seed;
        } else if (arg == "--tempo") {
            if (!need(v))
                return false;
            if (!ParseDouble(v, 1.0, 1000.0, d)) {
                error = "--tempo needs beats per minute in 1..1000, not \"" + v + "\"";
                return false;
            }
            o.tempo = d;
        } else if (arg == "--seconds") {
            if (!need(v))
                return false;
            // ParseDouble's range starts at 0, so the extra test shuts out 0 itself. kMaxSeconds
            // limits this option alone; a length taken from a MIDI file or notes is held only by
            // the limits in RenderTooLong.
            if (!ParseDouble(v, 0.0, kMaxSeconds, d) || !(d > 0.0)) {
                error = "--seconds needs a length above 0 and at most 3600, not \"" + v + "\"";
                return false;
            }
            o.seconds = d;
        } else if (arg == "--idle-every") {
            if (!need(v))
                return false;
            if (!ParseLong(v, 0, 1000000, n)) {
                error = "--idle-every needs a whole number of 0 or more, not \"" + v + "\"";
                return false;
            }
            o.idleEvery = static_cast<int>(n);
        } else if (arg == "--format") {
            if (!need(v))
                return false;
            if (v == "float")
                o.format = WavFormat::kFloat32;
            else if (v == "pcm24")
                o.format = WavFormat::kPcm24;
            else {
                error = "--format is float or pcm24, not \"" + v + "\"";
                return false;
            }
        } else if (arg == "--set") {
            if (!need(v))
                return false;
            const size_t eq = v.find('=');
            char* end = nullptr;
            // For "7=0.25", eq is 1, strtol reads 7 and leaves end on the '=', and valueText
            // points at "0.25". Without an '=' the index becomes -1 and end stays null; the test
            // below looks at eq first, so it rejects the text before it compares end.
            const long index = eq == std::string::npos ? -1 : std::strtol(v.c_str(), &end, 10);
            const char* valueText = eq == std::string::npos ? "" : v.c_str() + eq + 1;
            char* valueEnd = nullptr;
            const double value = std::strtod(valueText, &valueEnd);
            // Both numbers must use up their whole part of the text, so "7x=0.25" and "7=0.25x"
            // fail. The value range is written as a negated "inside" test because NaN fails every
            // comparison and would slip through a "less than 0 or greater than 1" test. Whether
            // the plug-in has this index can be known only after loading, so RunHost checks that.
            if (eq == std::string::npos || end != v.c_str() + eq || index < 0 || index > 0x7fffffff ||
                valueEnd == valueText || *valueEnd != 0 || !(value >= 0.0 && value <= 1.0)) {
                error = "--set needs INDEX=VALUE with a parameter index and a value in 0..1, not \"" + v + "\"";
                return false;
            }
            // Order and duplicates are kept: "--set 3=0.2 --set 3=0.8" makes two calls, and 0.8
            // comes last.
            o.sets.emplace_back(static_cast<int32_t>(index), static_cast<float>(value));
        } else if (arg == "--editor") {
            if (!flag())
                return false;
            o.editor = true;
        } else if (arg == "--script" || arg == "--script-file") {
            if (!need(v))
                return false;
            if (v.empty()) {
                error = arg + " needs a non-empty value";
                return false;
            }
            // These steps are thrown away. Parsing an inline script here serves to report its
            // mistakes as a usage error before any file is read; RunHost parses it again to
            // collect the steps.
            std::vector<EditorStep> steps;
            if (arg == "--script" && !ParseEditorScript(v, steps, error))
                return false;
            // Stores the text or the file name unparsed in one list, so that inline scripts and
            // script files run in the order they were given.
            o.editorScripts.push_back(EditorScriptSource{arg == "--script-file", v});
            o.editor = true;
        } else if (arg == "--levels") {
            if (!flag())
                return false;
            o.levels = true;
        } else if (arg == "--follow-notes") {
            if (!flag())
                return false;
            o.followNotes = true;
        } else if (arg == "--midi" || arg == "--notes" || arg == "--out" || arg == "--save-bank" ||
                   arg == "--load-bank" || arg == "--save-fxp" || arg == "--load-fxp") {
            if (!need(v))
                return false;
            if (v.empty()) {
                error = arg + " needs a non-empty value";
                return false;
            }
            // The last branch takes whatever the earlier ones did not match, which is --load-fxp.
            // An option added to the condition above also needs its own branch here, or its value
            // would land in loadFxp.
            std::string& target = arg == "--midi"        ? o.midiFile
                                  : arg == "--notes"     ? o.notes
                                  : arg == "--out"       ? o.outFile
                                  : arg == "--save-bank" ? o.saveBank
                                  : arg == "--load-bank" ? o.loadBank
                                  : arg == "--save-fxp"  ? o.saveFxp
                                                         : o.loadFxp;
            target = v;
            if (arg == "--notes")
                o.hasNotes = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is taken as the plug-in name instead.
            error = "unknown option " + arg + " (see --help)";
            return false;
        } else if (o.plugin.empty()) {
            o.plugin = arg;
        } else {
            error = "more than one plug-in given (\"" + o.plugin + "\" and \"" + arg + "\")";
            return false;
        }
    }
    // Checked after the loop because the plug-in may stand anywhere among the options; a request
    // for help needs none.
    if (!o.help && o.plugin.empty()) {
        error = "no plug-in given (see --help)";
        return false;
    }
    return true;
}

// Expects options that ParseCommandLine accepted, and returns the process exit code. Reports go to
// out, errors and warnings to err.
int RunHost(const Options& o, std::ostream& out, std::ostream& err)
{
    // Writes the message and hands the code back without ending anything: the caller either
    // returns it or stores it in status and carries on.
    auto fail = [&err](int code, const std::string& message) {
        err << "qxhost: error: " << message << '\n';
        return code;
    };
    const double rate = o.rate;

    // Inputs first: a bad file is reported before the plug-in is even loaded.
    MidiSequence sequence;
    // Gives the sequence the --tempo value for runs without a MIDI file, since SetTempo below
    // passes this map to the host in either case.
    sequence.tempo = TempoMap(o.tempo);
    std::string error;
    if (!o.midiFile.empty() && !ReadMidiFile(o.midiFile, rate, o.tempo, sequence, error))
        return fail(kExitBadInput, "MIDI file: " + error);
    double notesEnd = 0.0;
    if (o.hasNotes) {
        // The notes are merged into the MIDI file's events, so --midi and --notes can play
        // together. A faulty list is a usage error because it stands on the command line itself.
        std::vector<MidiMessage> notes;
        if (!ParseNoteList(o.notes, rate, notes, notesEnd, error))
            return fail(kExitUsage, error);
        MergeEvents(sequence.events, notes);
    }
    // Computed after both event sources are in, as either may end last. The limits are applied
    // only if something will be rendered, so a long MIDI file does not stop a run that does not
    // render.
    const RenderLength length = LengthOfRender(o, sequence, notesEnd);
    if (o.WantsRender())
        if (const std::string tooLong = RenderTooLong(o, length); !tooLong.empty())
            return fail(length.tooLongCode, tooLong);
    std::vector<uint8_t> bank;
    if (!o.loadBank.empty()) {
        if (!ReadWholeFile(o.loadBank, kMaxChunkBytes, bank, error))
            return fail(kExitBadInput, "bank: " + error);
        // An empty bank file has to be refused here: further down, a non-empty vector is the sign
        // that a bank was given, so an empty one would be skipped without a word.
        if (bank.empty())
            return fail(kExitBadInput, "bank: " + o.loadBank + " is empty");
    }
    FxpProgram fxp;
    if (!o.loadFxp.empty()) {
        std::vector<uint8_t> bytes;
        // The limit allows for the FXP header on top of the largest chunk, so a chunk of the full
        // permitted size can still be read.
        if (!ReadWholeFile(o.loadFxp, kMaxChunkBytes + kFxpHeaderBytes, bytes, error))
            return fail(kExitBadInput, "FXP: " + error);
        if (!DecodeFxp(bytes.data(), bytes.size(), fxp, error))
            return fail(kExitBadInput, "FXP " + o.loadFxp + ": " + error);
    }

    // Collects the steps of all sources into one list, in command-line order, so that the editor
    // runs them as a single script.
    std::vector<EditorStep> editorSteps;
    for (const EditorScriptSource& source : o.editorScripts) {
        std::string text = source.text;
        if (source.isFile) {
            std::vector<uint8_t> bytes;
            if (!ReadWholeFile(source.text, kMaxScriptBytes, bytes, error))
                return fail(kExitBadInput, "script file: " + error);
            text.assign(bytes.begin(), bytes.end());
        }
        std::vector<EditorStep> steps;
        if (!ParseEditorScript(text, steps, error))
            return fail(kExitUsage, (source.isFile ? source.text + ": " : std::string()) + error);
        editorSteps.insert(editorSteps.end(), steps.begin(), steps.end());
    }

    PluginHost host;
    if (!host.Load(o.plugin, error))
        return fail(kExitLoad, error);
    if (!host.Open(rate, o.block, error))
        return fail(kExitLoad, error);
    // Points at the loaded plug-in's own record and is read here only before host.Close().
    AEffect* e = host.Effect();

    // All indexes are checked before any state is loaded or any parameter set, so a bad one leaves
    // the plug-in's state untouched. Valid indexes end at numParams - 1: with 10 parameters, index
    // 10 is refused and the message offers 0..9.
    for (const auto& [index, value] : o.sets)
        if (index >= e->numParams)
            return fail(kExitUsage, "--set: the plug-in has no parameter " + std::to_string(index) +
                                        (e->numParams > 0 ? " (it has 0.." + std::to_string(e->numParams - 1) + ")"
                                                          : " (it has none)"));

    // The first argument of SetChunk chooses between bank (false) and program (true), and an
    // answer of 0 or less counts as a refusal. The bank goes first so that a program given with
    // --load-fxp is loaded on top of it and not replaced by it.
    if (!bank.empty() && host.SetChunk(false, bank) <= 0)
        return fail(kExitBadInput, "bank " + o.loadBank + ": the plug-in refused it");
    if (!o.loadFxp.empty()) {
        // The ID is compared before the chunk is passed on, so a program made for another plug-in
        // does not reach this one unless --any-fxid is given.
        if (!o.anyFxId && !FxpIdMatches(fxp.fxID, e->uniqueID))
            return fail(kExitBadInput, "FXP " + o.loadFxp + " is for plug-in ID '" + FourCharText(fxp.fxID) +
                                           "', this plug-in is '" + FourCharText(e->uniqueID) +
                                           "' (use --any-fxid to load it anyway)");
        if (host.SetChunk(true, fxp.chunk) <= 0)
            return fail(kExitBadInput, "FXP " + o.loadFxp + ": the plug-in refused its program");
    }

    // Comes after the chunk loads because a loaded state can replace parameter values and would
    // undo these settings.
    for (const auto& [index, value] : o.sets)
        host.SetParameter(index, value);

    // With nothing asked for, the identity is printed. --set is not in this list, and a new option
    // that does something of its own should be added, or using it alone would print the identity
    // as well.
    const bool anyAction = o.info || o.params || o.program || o.calls || o.editor || o.WantsRender() ||
                           !o.saveBank.empty() ||
                           !o.saveFxp.empty() || !o.loadBank.empty() || !o.loadFxp.empty();
    if (o.info || !anyAction)
        PrintInfo(host, o.plugin, out);
    if (o.params)
        PrintParams(host, o.maxParams, out);
    if (o.program)
        PrintProgram(host, out);

    // Holds the first failure. Later stages test it before storing their own code, so the exit
    // code names the earliest problem even though each message is still printed.
    int status = kExitOk;
    if (o.editor) {
        // Hosts show the editor of a resumed plug-in.
        host.Resume();
        status = RunEditor(host, editorSteps, out, err);
        host.Suspend();
        // An editor failure ends the run here: the render, the saves and the call report are
        // skipped.
        if (status != kExitOk) {
            host.Close();
            return status;
        }
    }
    if (o.WantsRender()) {
        RenderSettings settings;
        settings.blockSize = o.block;
        // Whether random sizes were asked for travels separately from the seed, because every seed
        // value, 0 included, is a valid choice.
        settings.randomBlocks = o.randomSeed.has_value();
        settings.seed = o.randomSeed.value_or(1);
        settings.frames = length.frames;
        settings.idleEvery = o.idleEvery;
        host.SetTempo(sequence.tempo, sequence.timeSigNumerator, sequence.timeSigDenominator);
        if (e->uniqueID == kInstrumentId && o.rate <= kInstrumentSilentRate)
            err << "qxhost: warning: " << host.GetString(effGetEffectName) << " renders silence at "
                << kInstrumentSilentRate << " Hz and below, where its modules are inactive\n";

        // Nothing of the render is kept but what a report needs: the WAV is written block by block.
        const int numOut = std::max(0, static_cast<int>(e->numOutputs));
        WavFileWriter wav;
        // Opened before the render, so a path that cannot be written is reported without rendering
        // first. The writer is told the frame count in advance; RenderTooLong has already made
        // sure that it fits the format.
        if (!o.outFile.empty() && !wav.Open(o.outFile, 2, o.rate, o.format, static_cast<uint64_t>(length.frames), error))
            return fail(kExitWrite, "WAV: " + error);
        // One running peak and one sum of squares per output channel. They carry over from block
        // to block, so --levels needs no stored audio.
        std::vector<double> peaks(static_cast<size_t>(numOut), 0.0), sums(static_cast<size_t>(numOut), 0.0);
        ClipReport clip;
        std::vector<float> mix;
        // Reserving the full length once avoids regrowing the buffer, which would briefly hold two
        // copies of up to 1 GiB.
        if (o.followNotes)
            mix.reserve(static_cast<size_t>(length.frames));
        std::string writeError;
        // Render receives this to hand over each block's outputs and frame count. A failed WAV
        // write returns false and leaves its reason in writeError, kept apart from the error
        // string passed to Render so that the two causes get different exit codes. The sink refers
        // to the local variables around it and must not outlive this block.
        const BlockSink sink = [&](const float* const* outputs, VstInt32 n) {
            if (o.levels)
                for (int c = 0; c < numOut; ++c)
                    for (VstInt32 i = 0; i < n; ++i) {
                        const double x = outputs[c][i];
                        peaks[static_cast<size_t>(c)] = std::max(peaks[static_cast<size_t>(c)], std::fabs(x));
                        sums[static_cast<size_t>(c)] += x * x;
                    }
            if (!o.outFile.empty()) {
                // The first two outputs; a mono plug-in is written to both sides.
                const float* stereo[2] = {outputs[0], outputs[numOut > 1 ? 1 : 0]};
                // Clipping is tallied for pcm24 alone, as float keeps samples beyond full scale.
                // Both sides are counted as written, so a clipped sample of a mono plug-in counts
                // twice.
                if (o.format == WavFormat::kPcm24) {
                    clip.Add(stereo[0], static_cast<size_t>(n));
                    clip.Add(stereo[1], static_cast<size_t>(n));
                }
                if (!wav.Write(stereo, static_cast<size_t>(n), writeError))
                    return false;
            }
            if (o.followNotes)
                AppendPartialsMix(outputs, numOut, static_cast<size_t>(n), mix);
            return true;
        };
        RenderReport report;
        host.Resume();
        const bool ran = Render(host, sequence.events, settings, sink, report, error);
        host.Suspend();
        // Tested before ran, so a failed write exits with kExitWrite whatever Render returned.
        if (!writeError.empty())
            return fail(kExitWrite, "WAV: " + writeError);
        if (!ran)
            return fail(kExitLoad, "cannot render: " + error);
        if (o.levels)
            for (int c = 0; c < numOut; ++c) {
                const double peak = peaks[static_cast<size_t>(c)];
                // Root of the mean square over the whole render, silence and tail included. A
                // constant signal of 0.5 gives peak and RMS of 0.5, each about -6.02 dBFS.
                const double rms = std::sqrt(sums[static_cast<size_t>(c)] / static_cast<double>(length.frames));
                // Silence has no finite level in decibels, as log10(0) is minus infinity, so -999
                // is printed in its place.
                auto db = [](double v) { return v > 0.0 ? 20.0 * std::log10(v) : -999.0; };
                out << "channel " << c << ": peak " << peak << " (" << db(peak) << " dBFS), RMS " << rms << " ("
                    << db(rms) << " dBFS)\n";
            }
        if (!o.outFile.empty()) {
            // Finish can still fail after every block was written, so its result counts as a write
            // error. The clipping warning is given only for a file that was finished.
            if (!wav.Finish(error))
                status = fail(kExitWrite, "WAV: " + error);
            else if (clip.samples > 0) {
                char peak[64];
                // The plus flag shows the sign of the overshoot: a peak of 1.25 reads "peak 1.250,
                // +1.9 dBFS".
                std::snprintf(peak, sizeof(peak), "peak %.3f, %+.1f dBFS", clip.peak, 20.0 * std::log10(clip.peak));
                err << "qxhost: warning: WAV " << o.outFile << ": " << clip.samples
                    << " samples beyond full scale clipped to 24 bits (" << peak << ")\n";
            }
        }
        if (!report.Ok()) {
            err << "qxhost: error: render: " << report.Summary() << '\n';
            // A WAV file that failed to finish keeps its own exit code; the render error is then
            // reported only as text.
            if (status == kExitOk)
                status = kExitRender;
        }
        if (o.followNotes) {
            // Filled in by PartialsFollowNotes and printed on success, so the reader can see how
            // many stretches the result rests on.
            int checked = 0;
            if (PartialsFollowNotes(mix, rate, sequence.events, PartialRules{}, checked, error)) {
                out << "partials: the strongest follow the notes in all " << checked << " stretches checked\n";
            } else {
                err << "qxhost: error: partials: " << error << '\n';
                if (status == kExitOk)
                    status = kExitRender;
            }
        }
    }

    if (!o.saveBank.empty()) {
        std::vector<uint8_t> chunk;
        // The short circuit means the file is not written when the plug-in yields no chunk. This
        // is also reached after render errors, so the state can be saved from a run that exits
        // with kExitRender.
        if (!host.GetChunk(false, chunk, error) || !WriteWholeFile(o.saveBank, chunk, error)) {
            const int code = fail(kExitWrite, "bank: " + error);
            status = status ? status : code;
        }
    }
    if (!o.saveFxp.empty()) {
        FxpProgram program;
        // Stores the ID that the --load-fxp check compares with the plug-in's own when the file is
        // loaded again.
        program.fxID = e->uniqueID;
        program.fxVersion = e->version;
        program.name = host.ProgramName();
        if (!host.GetChunk(true, program.chunk, error) || !WriteWholeFile(o.saveFxp, EncodeFxp(program), error)) {
            const int code = fail(kExitWrite, "FXP: " + error);
            status = status ? status : code;
        }
    }
    // Printed after the saves, so calls the plug-in makes while giving its chunks are counted, and
    // before Close, so calls made during closing are not.
    if (o.calls)
        PrintCalls(host, out);
    host.Close();
    return status;
}

// Parsing errors end here with kExitUsage, and help is answered before any plug-in is loaded. All
// output goes through the two streams passed in, so a caller can capture it.
int QxHostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options options;
    std::string error;
    if (!ParseCommandLine(args, options, error)) {
        err << "qxhost: error: " << error << '\n';
        return kExitUsage;
    }
    if (options.help) {
        out << UsageText();
        return kExitOk;
    }
    return RunHost(options, out, err);
}

} // namespace qx::host
