// qxhost's editor mode: the plug-in's editor in a top-level window of the host's own (X11 on Linux,
// Win32 on Windows), idled every 25 ms, driven by a script of steps, with screenshots. Everything it
// sees goes to the report as lines "editor: WORD ARGS...", in order:
//   rect-before W H | rect-before none     effEditGetRect before the first open
//   window W H                             the host window created
//   open ANSWER                            effEditOpen on the window
//   rect-after W H | rect-after none       effEditGetRect after the open
//   begin-edit INDEX, automate INDEX VALUE, end-edit INDEX, update-display
//                                          the plug-in's calls, as they arrive
//   size-window W H done|refused           audioMasterSizeWindow, answered by resizing the window
//   key-down NAME ANSWER, key-up NAME ANSWER
//   set INDEX VALUE                        the host's own parameter write
//   shot FILE W H, expect FILE same        screenshots
//   close                                  effEditClose
#pragma once

#include <ostream>
#include <vector>

#include "tools/qxhost/editor_script.h"

namespace qx::host {

class PluginHost;

// Opens the editor of the loaded, opened plug-in, runs the steps, closes it. Returns an ExitCode
// (see cli.h); a failure is one line on `err`.
int RunEditor(PluginHost& host, const std::vector<EditorStep>& steps, std::ostream& out, std::ostream& err);

} // namespace qx::host
