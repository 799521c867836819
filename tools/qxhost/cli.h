// The qxhost command line: options, their checks, and the run that drives one plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/qxhost/wav_writer.h"

namespace qx::host {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,       // bad command line
    kExitLoad = 2,        // the plug-in cannot be loaded or fails its identity checks
    kExitBadInput = 3,    // a MIDI, FXP or bank file is missing, corrupt, or refused
    kExitRender = 4,      // the render left samples unwritten, produced NaN/Inf, or (--follow-notes)
                          // sounds partials that do not follow the notes
    kExitWrite = 5,       // an output file (WAV, bank, FXP, screenshot) could not be produced
    kExitEditor = 6,      // the editor cannot be shown (no editor, no display) or a screenshot differs
                          // from the picture it must equal
};

// Editor steps as given: a --script text or a --script-file path.
struct EditorScriptSource {
    bool isFile = false;
    std::string text;
};

struct Options {
    std::string plugin;
    bool help = false;
    bool info = false;
    bool params = false;
    long maxParams = -1; // -1: all
    bool program = false;
    bool calls = false;
    int rate = 44100;
    int block = 512;
    std::optional<uint64_t> randomSeed;
    double tempo = 120.0;
    std::string midiFile;
    std::string notes;
    bool hasNotes = false;
    std::optional<double> seconds;
    std::string outFile;
    WavFormat format = WavFormat::kFloat32;
    int idleEvery = 16;
    std::string saveBank, loadBank, saveFxp, loadFxp;
    bool anyFxId = false;
    // Parameter writes (index, value 0..1) made after loading, before rendering.
    std::vector<std::pair<int32_t, float>> sets;
    // After rendering, print the peak and RMS level of each output channel.
    bool levels = false;
    // After rendering, check that the strongest partials follow the notes played.
    bool followNotes = false;
    // Open the editor and run these steps (in order) in a window of the host's own.
    bool editor = false;
    std::vector<EditorScriptSource> editorScripts;

    bool WantsRender() const
    {
        return !outFile.empty() || !midiFile.empty() || hasNotes || seconds.has_value() || randomSeed.has_value();
    }
};

const char* UsageText();

// Parses the arguments after the program name. False with a one-line reason on a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error);

// Runs the host as the options say; reports go to `out`, one-line errors to `err`. Returns an ExitCode.
int RunHost(const Options& options, std::ostream& out, std::ostream& err);

// The whole program: parse, then run (or print help). Returns the exit code.
int QxHostMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace qx::host
