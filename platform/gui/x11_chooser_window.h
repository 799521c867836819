// The desktop's chooser (zenity, kdialog: a child process) as the kit looks after its window while
// the editor's thread waits for it. A chooser that does not honour --attach (Debian 12's zenity for
// its file selection) maps a window transient for nothing, which one click on the editor buries
// behind the host's window, where the editor then only drops input. So the kit finds the chooser's
// window by its _NET_WM_PID, makes it transient for the host's window, brings it to the front with
// the keyboard at a press on the editor, and says when it is gone while the chooser runs on.
#pragma once

namespace qx::gui {

// Registers the watch with the file dialogs (qx::os::SetChooserWatch).
void WatchChooserWindows();

// A press on the editor while the calling thread waits for the chooser: its window comes to the
// front with the keyboard. Nothing while no chooser's window of the thread is shown.
void CallAttentionToChooser();

} // namespace qx::gui
