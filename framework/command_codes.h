// The codes of the command records (Command_s::code) that pass through the audio and idle queues,
// and the engine command codes the editor sends. Every poster and executor names them from here.
#pragma once

#include <cstdint>

// Executed on the audio thread at the start of the render (audio queue).
constexpr char kCmdMidiZoned = 'Q';          // a layer, midi: parse with the channel and zone check
constexpr char kCmdMidiUnzoned = 'X';        // a layer, midi: parse whatever channel and zone
constexpr char kCmdResetLayers = 'R';        // reset every layer
constexpr char kCmdReleaseNotes = 'S';       // a layer, or kAllLayers: all notes off
constexpr char kCmdClearLayerModules = 'T';  // a layer: its own modules clear their state (a load, the randomiser)
constexpr char kCmdControllerFeedback = 'Y'; // a host index, b value (-1: send them all)

// Executed on the user-interface side (idle queue).
constexpr char kCmdSelectMultiProgram = 'E';  // b program
constexpr char kCmdSelectMultiBank = 'F';     // b bank
constexpr char kCmdHostProgram = 'I';         // b program, from the host's setProgram
constexpr char kCmdSelectProgram = 'J';       // a layer, b program
constexpr char kCmdSelectBank = 'K';          // a layer, b bank
constexpr char kCmdParameterReaction = 'L';   // a set, data module, b parameter
constexpr char kCmdMidiProgramChange = 'M';   // a layer, b program
constexpr char kCmdMidiBankSelect = 'N';      // a layer, b bank
constexpr char kCmdSelectEditLayer = 'O';     // a layer
constexpr char kCmdErrorMessage = 'P';        // data message text (freed by the executor), text caption
constexpr char kCmdLevelMeter = 28;           // a set, b parameter, data module, text the value
constexpr char kCmdHostValue = 29;
constexpr char kCmdModuleReaction = 30;       // a set, b parameter, data module: its reaction, kept off the audio thread

// Engine commands of the editor.
constexpr char kCmdEditorKey = 5;
constexpr char kCmdEditorKeyUp = 6;  // handled by nobody
constexpr char kCmdPresetPath = 13;
constexpr char kCmdProgramForward = 15;
constexpr char kCmdProgramBackward = 16;
constexpr char kCmdFlipFrames = 51;
constexpr char kCmdPreviewNote = 61;
constexpr char kCmdNothing62 = 62;
constexpr char kCmdExpand = 63;
constexpr char kCmdCompact = 64;
constexpr char kCmdLayerNotice = 91;

// The layer argument of kCmdReleaseNotes that stands for every layer.
constexpr int16_t kAllLayers = 255;
