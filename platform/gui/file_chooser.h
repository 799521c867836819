// The kit's own file dialog, for a display without a desktop chooser: what it shows and how it
// answers the user, apart from any window. FileChooser holds a folder's listing (folders first,
// then the files the request's filters allow), the selection, the name typed in save mode and the
// outcome; it takes keys, text and mouse input in window coordinates and lays itself out in a
// fixed-size window that DrawFileChooser paints. The X11 window (x11_file_chooser.cpp) only feeds it
// events and shows what it draws. Paths are Linux paths ('/' separated, absolute).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/font.h"
#include "platform/gui/geometry.h"
#include "platform/os/file_dialog.h"
#include "platform/os/files.h"

namespace qx::gui {

class RgbaImage;

// One folder read: its entries, or why it could not be read.
struct FolderListing {
    bool readable = false;
    std::vector<qx::os::FolderEntry> entries;
    std::string problem;  // shown when unreadable: "This folder no longer exists."
};
// Reads a folder; the file system's by default (ReadFolder), another in tests.
using FolderLister = std::function<FolderListing(const std::string& folder)>;
FolderListing ReadFolder(const std::string& folder);

// Whether a file name matches one of the patterns ("*.fxp", "*.*", "?" and "*" wildcards), letters
// compared without case; "*.*" and "*" match every name.
bool MatchesPatterns(const std::string& name, const std::vector<std::string>& patterns);

// The keys the chooser answers; printable characters come as text.
enum class ChooserKey { Up, Down, PageUp, PageDown, Home, End, Enter, Escape, BackSpace, Tab };

class FileChooser {
public:
    enum class Outcome { Open, Chosen, Cancelled };
    enum class Focus { List, Name };
    // Where a point of the window falls.
    enum class Part { Nowhere, Row, UpButton, NameField, OkButton, CancelButton };

    struct Row {
        std::string name;  // ".." for the way up
        bool isFolder = false;
    };

    // The window's fixed layout, the same for every request of a mode.
    struct Layout {
        int width = 0, height = 0;
        CRect title, path, upButton, list, filter, nameLabel, nameField, okButton, cancelButton;
        int rowHeight = 0;
        int visibleRows() const { return rowHeight > 0 ? (list.height() - 4) / rowHeight : 0; }
    };

    // Starts in the request's initial folder (made absolute), else in HOME, else in "/": the first
    // of them that can be read (or "/" when none can).
    explicit FileChooser(const qx::os::DialogRequest& request, FolderLister lister = ReadFolder);

    const qx::os::DialogRequest& request() const { return request_; }
    const Layout& layout() const { return layout_; }
    const std::string& folder() const { return folder_; }
    const std::vector<Row>& rows() const { return rows_; }
    bool readable() const { return listing_.readable; }
    const std::string& problem() const { return listing_.problem; }
    int selected() const { return selected_; }  // -1: none
    int firstVisible() const { return top_; }
    const std::string& name() const { return name_; }
    Focus focus() const { return focus_; }
    Part pressed() const { return pressed_; }  // the button held down, drawn pressed
    Outcome outcome() const { return outcome_; }
    const std::string& chosenPath() const { return chosen_; }  // after Chosen
    // Enter and OK answer through activate, then confirm at most; a call back into them from deeper
    // than that is dropped and counted here, so no state of the window turns a key into a loop.
    int droppedAnswers() const { return droppedAnswers_; }

    // Navigation.
    void openFolder(const std::string& path);  // absolute, or relative to the current folder
    void goUp();
    void select(int row);  // clamped; in save mode a file's name becomes the name
    void moveSelection(int delta);
    void activate();  // Enter: opens the selected folder, or chooses
    void confirm();   // OK
    void cancel();

    // Input. Text is UTF-8 without control characters: in save mode it goes into the name, in the
    // other modes it selects the next entry starting with it.
    void key(ChooserKey key);
    void type(const std::string& text);
    void mouseDown(const CPoint& p, uint32_t timeMs);
    void mouseUp(const CPoint& p);
    void wheel(int notches);  // positive: up

    Part partAt(const CPoint& p, int* row = nullptr) const;
    CRect rowRect(int row) const;  // of a visible row, in window coordinates

private:
    class Answering;

    void load(const std::string& folder);
    bool listable(const std::string& folder);
    void scrollToSelection();
    void scrollBy(int rows);
    void choose(const std::string& path);
    bool enterSelectedFolder();
    std::string pathOf(const std::string& name) const;

    qx::os::DialogRequest request_;
    FolderLister lister_;
    std::vector<std::string> patterns_;
    Layout layout_;
    std::string folder_;
    FolderListing listing_;
    std::vector<Row> rows_;
    int selected_ = -1;
    int top_ = 0;
    std::string name_;
    Focus focus_ = Focus::List;
    Part pressed_ = Part::Nowhere;
    int lastClickRow_ = -1;
    uint32_t lastClickMs_ = 0;
    Outcome outcome_ = Outcome::Open;
    std::string chosen_;
    int answerDepth_ = 0;
    int droppedAnswers_ = 0;
};

inline constexpr uint32_t kDoubleClickMs = 400;

// A text cut at the front to fit `width` pixels ("...ets/Bass"), so the end of a long path stays in
// view; "..." alone when not even its last character fits.
std::string FitFromLeft(const std::string& text, int width, CFontDesc font);

// Paints the whole window (title, path, list, name field, buttons) into `out`, resized to fit.
void DrawFileChooser(const FileChooser& chooser, RgbaImage& out);

// Shows the kit's file dialog as a modal window on the calling thread and waits for the user:
// std::nullopt without a display, else the chosen path, or "" when cancelled (ended from outside
// too: its window destroyed or its connection killed). Registered as
// platform/os's kit file dialog by UseMessageWindows (Linux).
std::optional<std::string> RunKitFileDialog(const qx::os::DialogRequest& request);

} // namespace qx::gui
