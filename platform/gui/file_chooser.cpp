// The kit's file dialog apart from its window: listing, filters, navigation, selection, keys, the
// typed name, hit-testing and drawing.
#include "platform/gui/file_chooser.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gui/dialog_drawing.h"
#include "platform/gui/rgba_image.h"
#include "platform/gui/skin_palette.h"
#include "platform/os/file_dialog.h"

namespace qx::gui {
namespace {

using qx::os::DialogMode;
using namespace palette;

constexpr int kWidth = 560;
constexpr int kHeight = 440;
constexpr int kChooserMargin = 14;
constexpr int kRowHeight = 20;
constexpr int kChooserButtonWidth = 80;
constexpr int kChooserButtonHeight = 26;
constexpr int kScrollBar = 6;
constexpr int kWheelRows = 3;
constexpr CFontDesc kTitleFont{14};
constexpr CFontDesc kChooserFont{12};
constexpr CFontDesc kSmallFont{11};
constexpr int kMaxAnswerDepth = 2;  // activate, then confirm

char Lower(char c)
{
    // Only ASCII letters are folded; the bytes of multi-byte UTF-8 characters pass through
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k)
        if (Lower(a[k]) != Lower(b[k])) return Lower(a[k]) < Lower(b[k]);
    // When one name is a prefix of the other, the shorter sorts first. Names that differ only in
    // case fall back to a byte comparison, so "A" and "a" keep a fixed order instead of counting
    // as equal.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// '*' any run, '?' one byte; letters without case.
bool Glob(const char* p, const char* s)
{
    // A star hands the rest of the pattern to a recursive call and returns from inside its loop,
    // so only literal characters and '?' reach the comparison at the bottom.
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            // Tries every tail of the name, the empty one included. For "*.tun" against "a.tun",
            // the tail "a.tun" fails on the dot and the tail ".tun" matches.
            for (const char* t = s;; ++t) {
                if (Glob(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        if (!*s || (*p != '?' && Lower(*p) != Lower(*s))) return false;
    }
    // The pattern is used up, so the match holds only if the name is too.
    return !*s;
}

// An absolute path without ".", "..", repeated or trailing slashes ("/" for the root).
std::string Normalise(const std::string& path)
{
    // Works on the text alone and never looks at the disk, so symbolic links are not resolved.
    // "/a//b/../c/" becomes "/a/c", a ".." at the root is dropped, and a relative path comes out
    // as if it began at the root.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(i, slash - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The byte length of the last UTF-8 character of a text.
size_t LastCharLength(const std::string& s)
{
    // Counts back over continuation bytes (10xxxxxx) to the lead byte, so a two-byte character
    // gives 2. The result is at least 1 even for an empty text, so callers must check for that
    // first.
    size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
    return n;
}

FileChooser::Layout MakeLayout(DialogMode mode)
{
    FileChooser::Layout l;
    l.width = kWidth;
    l.height = kHeight;
    l.rowHeight = kRowHeight;
    l.title = CRect(kChooserMargin, 10, kWidth - kChooserMargin, 32);
    l.upButton = CRect(kWidth - kChooserMargin - 64, 40, kWidth - kChooserMargin, 64);
    l.path = CRect(kChooserMargin, 40, l.upButton.left - 8, 64);
    // The lower part is laid out from the bottom up: the buttons start at 440 - 14 - 26 = 400 and
    // the list ends at 390. In save mode the name field takes 366 to 390 and the list ends at 356
    // instead.
    const int buttonsTop = kHeight - kChooserMargin - kChooserButtonHeight;
    l.cancelButton = CRect::fromSize(kWidth - kChooserMargin - kChooserButtonWidth, buttonsTop, kChooserButtonWidth, kChooserButtonHeight);
    l.okButton = CRect::fromSize(l.cancelButton.left - 8 - kChooserButtonWidth, buttonsTop, kChooserButtonWidth, kChooserButtonHeight);
    l.filter = CRect(kChooserMargin, buttonsTop, l.okButton.left - 8, kHeight - kChooserMargin);
    int listBottom = buttonsTop - 10;
    if (mode == DialogMode::Save) {
        l.nameLabel = CRect(kChooserMargin, listBottom - 24, kChooserMargin + 44, listBottom);
        l.nameField = CRect(l.nameLabel.right + 4, listBottom - 24, kWidth - kChooserMargin, listBottom);
        listBottom = l.nameField.top - 10;
    }
    l.list = CRect(kChooserMargin, 72, kWidth - kChooserMargin, listBottom);
    return l;
}

} // namespace

FolderListing ReadFolder(const std::string& folder)
{
    FolderListing listing;
    listing.readable = qx::os::ListFolder(folder, listing.entries);
    if (listing.readable) return listing;
    // The path is queried only after listing has failed, to word the reason. A path that turns out
    // to be an existing folder therefore shares the access message.
    switch (qx::os::QueryPath(folder)) {
    case qx::os::PathKind::Missing: listing.problem = "This folder no longer exists."; break;
    case qx::os::PathKind::File: listing.problem = "This is a file, not a folder."; break;
    case qx::os::PathKind::Folder:
    case qx::os::PathKind::Denied: listing.problem = "This folder cannot be read: access is denied."; break;
    case qx::os::PathKind::Error: listing.problem = "This folder cannot be read."; break;
    }
    return listing;
}

bool MatchesPatterns(const std::string& name, const std::vector<std::string>& patterns)
{
    // "*.*" is taken as every name, including one without a dot, which Glob would refuse. An empty
    // pattern list matches nothing.
    for (const std::string& p : patterns)
        if (p == "*.*" || Glob(p.c_str(), name.c_str())) return true;
    return false;
}

FileChooser::FileChooser(const qx::os::DialogRequest& request, FolderLister lister)
    : request_(request), lister_(std::move(lister)), patterns_(qx::os::detail::DialogPatterns(request)),
      layout_(MakeLayout(request.mode))
{
    focus_ = request.mode == DialogMode::Save ? Focus::Name : Focus::List;
    // Candidates are tried in order, the requested folder and then HOME, and the first that can be
    // listed wins.
    std::vector<std::string> starts;
    if (!request.initialFolder.empty()) {
        std::string start = request.initialFolder;
        std::replace(start.begin(), start.end(), '\\', '/');  // stored paths may carry backslashes
        if (start[0] != '/') start = qx::os::CurrentFolder() + "/" + start;
        starts.push_back(start);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') starts.push_back(home);
    for (const std::string& s : starts)
        if (listable(s)) return;
    // The root is the last resort and is loaded without a probe. If it can't be read either, the
    // dialog still opens and shows the listing's problem text.
    load("/");
}

bool FileChooser::listable(const std::string& folder)
{
    // The probe changes no member, so a refused candidate leaves the chooser as it was. On success
    // load() lists the folder a second time.
    if (!lister_(Normalise(folder)).readable) return false;
    load(folder);
    return true;
}

void FileChooser::load(const std::string& folder)
{
    folder_ = Normalise(folder);
    // An unreadable folder still becomes the current one, with no entries. Its ".." row, present
    // everywhere but at the root, remains as the way out.
    listing_ = lister_(folder_);
    rows_.clear();
    if (folder_ != "/") rows_.push_back(Row{"..", true});
    // Hidden entries stay hidden, as in the desktop's choosers.
    std::vector<Row> folders, files;
    for (const qx::os::FolderEntry& e : listing_.entries) {
        // This also drops any "." and ".." the lister returns, so the row pushed above is the only
        // way up in the list.
        if (e.name.empty() || e.name[0] == '.') continue;
        if (e.isFolder)
            folders.push_back(Row{e.name, true});
        else if (request_.mode != DialogMode::Folder && MatchesPatterns(e.name, patterns_))
            files.push_back(Row{e.name, false});
    }
    const auto byName = [](const Row& a, const Row& b) { return LessNoCase(a.name, b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    rows_.insert(rows_.end(), folders.begin(), folders.end());
    rows_.insert(rows_.end(), files.begin(), files.end());
    // Row numbers mean nothing once the rows are replaced. Clearing lastClickRow_ also stops a
    // click in the old listing from pairing with one in the new listing as a double click.
    selected_ = -1;
    top_ = 0;
    lastClickRow_ = -1;
}

std::string FileChooser::pathOf(const std::string& name) const
{
    // An absolute path is kept whole, so a typed "/tmp/x" can lead out of the current folder.
    if (!name.empty() && name[0] == '/') return name;
    return folder_ == "/" ? "/" + name : folder_ + "/" + name;
}

void FileChooser::openFolder(const std::string& path)
{
    load(pathOf(path));
}

void FileChooser::goUp()
{
    if (folder_ == "/") return;
    // Taken before load() overwrites folder_, so that the folder just left can be selected in its
    // parent. A hidden folder has no row there, and then nothing is selected.
    const std::string child = folder_.substr(folder_.rfind('/') + 1);
    // "/home/me" is cut at 5 to "/home". For "/home" the last slash is at 0, and the minimum of 1
    // keeps "/" instead of an empty path.
    load(folder_.substr(0, std::max<size_t>(1, folder_.rfind('/'))));
    for (size_t k = 0; k < rows_.size(); ++k)
        if (rows_[k].isFolder && rows_[k].name == child) select(static_cast<int>(k));
}

void FileChooser::select(int row)
{
    if (rows_.empty()) {
        selected_ = -1;
        return;
    }
    // Callers may pass a number past either end, as the page keys do; clamping keeps selected_ a
    // valid index.
    selected_ = std::clamp(row, 0, static_cast<int>(rows_.size()) - 1);
    // Selecting a file in save mode offers its name for overwriting, while passing over a folder
    // leaves the typed name alone.
    if (request_.mode == DialogMode::Save && !rows_[selected_].isFolder) name_ = rows_[selected_].name;
    scrollToSelection();
}

void FileChooser::moveSelection(int delta)
{
    // With nothing selected, moving down starts at the first row and moving up at the last.
    select(selected_ < 0 ? (delta > 0 ? 0 : static_cast<int>(rows_.size()) - 1) : selected_ + delta);
}

void FileChooser::scrollToSelection()
{
    const int visible = std::max(1, layout_.visibleRows());
    if (selected_ < top_) top_ = selected_;
    // Scrolls just far enough: with 10 visible rows and top_ at 0, selecting row 12 sets top_ to
    // 3, which shows rows 3 to 12.
    if (selected_ >= top_ + visible) top_ = selected_ - visible + 1;
}

void FileChooser::scrollBy(int rows)
{
    // A list shorter than the window gives 0, so it can't be scrolled.
    const int last = std::max(0, static_cast<int>(rows_.size()) - layout_.visibleRows());
    top_ = std::clamp(top_ + rows, 0, last);
}

void FileChooser::choose(const std::string& path)
{
    // Every answer ends up absolute and without a trailing slash, however it was typed.
    chosen_ = Normalise(path);
    outcome_ = Outcome::Chosen;
}

// One level of activate or confirm while it runs; Enter's activate calling confirm is the deepest
// an answer goes.
class FileChooser::Answering {
public:
    explicit Answering(FileChooser& c) : c_(c)
    {
        // The depth goes up even for a call that is about to be dropped, because the destructor
        // always takes one off. The guard must be a named local: a temporary would end at once and
        // count nothing.
        if (++c_.answerDepth_ > kMaxAnswerDepth) ++c_.droppedAnswers_;
    }
    ~Answering() { --c_.answerDepth_; }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
    bool dropped() const { return c_.answerDepth_ > kMaxAnswerDepth; }

private:
    FileChooser& c_;
};

void FileChooser::activate()
{
    const Answering answering(*this);
    if (answering.dropped()) return;
    // With the keys in the name field, the typed name answers and the list's selection is ignored.
    if (request_.mode == DialogMode::Save && focus_ == Focus::Name) {
        confirm();
        return;
    }
    if (selected_ >= 0) {
        // In folder mode the rows are all folders, so activating one opens it; only confirm()
        // chooses it.
        if (!enterSelectedFolder()) choose(pathOf(rows_[selected_].name));
        return;
    }
    confirm();
}

// Opens the selected folder, or goes up from ".."; false when no folder is selected. Enter and OK
// both come here, so neither calls the other back.
bool FileChooser::enterSelectedFolder()
{
    if (selected_ < 0 || !rows_[selected_].isFolder) return false;
    const std::string name = rows_[selected_].name;  // the listing is replaced below
    // ".." goes through goUp() rather than openFolder(), so the folder just left ends up selected
    // in its parent.
    if (name == "..")
        goUp();
    else
        openFolder(name);
    return true;
}

void FileChooser::confirm()
{
    const Answering answering(*this);
    if (answering.dropped()) return;
    const Row* row = selected_ >= 0 ? &rows_[selected_] : nullptr;
    switch (request_.mode) {
    case DialogMode::Open:
        // `row` points into rows_, which opening a folder replaces. It is read only when
        // enterSelectedFolder() returns false, and then nothing was reloaded.
        if (row && !enterSelectedFolder()) choose(pathOf(row->name));
        break;
    case DialogMode::Save:
        if (!name_.empty()) {
            // A name that is a folder (or a path to one) opens it; any other name is the answer.
            if (name_ == ".." || lister_(Normalise(pathOf(name_))).readable) {
                // The name is cleared after the move, so that the next OK does not look for the
                // same name inside the folder just opened.
                openFolder(name_);
                name_.clear();
            } else {
                choose(pathOf(name_));
            }
        } else {
            // With no name typed, OK can still open a selected folder; with a file or nothing
            // selected it does nothing.
            enterSelectedFolder();
        }
        break;
    case DialogMode::Folder:
        // The selected folder, or the one shown when none (or the way up) is selected.
        choose(row && row->name != ".." ? pathOf(row->name) : folder_);
        break;
    }
}

void FileChooser::cancel()
{
    chosen_.clear();
    outcome_ = Outcome::Cancelled;
}

void FileChooser::key(ChooserKey key)
{
    // One row less than a full window, so a row of context carries over between pages, and never
    // less than 1, so the page keys always move.
    const int page = std::max(1, layout_.visibleRows() - 1);
    switch (key) {
    case ChooserKey::Up: moveSelection(-1); break;
    case ChooserKey::Down: moveSelection(1); break;
    case ChooserKey::PageUp: moveSelection(-page); break;
    case ChooserKey::PageDown: moveSelection(page); break;
    case ChooserKey::Home: select(0); break;
    case ChooserKey::End: select(static_cast<int>(rows_.size()) - 1); break;
    case ChooserKey::Enter: activate(); break;
    case ChooserKey::Escape: cancel(); break;
    case ChooserKey::BackSpace:
        if (focus_ == Focus::Name) {
            // The empty check matters: LastCharLength() returns at least 1, and 0 - 1 would wrap
            // to a huge size.
            if (!name_.empty()) name_.resize(name_.size() - LastCharLength(name_));
        } else {
            goUp();
        }
        break;
    case ChooserKey::Tab:
        // The other modes have no name field to move to.
        if (request_.mode == DialogMode::Save) focus_ = focus_ == Focus::Name ? Focus::List : Focus::Name;
        break;
    }
}

void FileChooser::type(const std::string& text)
{
    if (text.empty()) return;
    // In save mode typing always goes to the name, even when the list had the keys.
    if (request_.mode == DialogMode::Save) {
        focus_ = Focus::Name;
        name_ += text;
        return;
    }
    // Type-ahead: the next entry after the selection whose name starts with the text.
    const int n = static_cast<int>(rows_.size());
    for (int step = 1; step <= n; ++step) {
        // Wraps round the list and reaches the selected row last. With 5 rows and row 3 selected
        // the order is 4, 0, 1, 2, 3, so repeating a letter steps through its matches. With no
        // selection the search starts at row 0.
        const int k = (std::max(selected_, -1) + step + n) % n;
        const std::string& name = rows_[k].name;
        if (name.size() >= text.size() && Glob((text + "*").c_str(), name.c_str()) && name != "..") {
            select(k);
            return;
        }
    }
}

CRect FileChooser::rowRect(int row) const
{
    const CRect& l = layout_.list;
    // Rows outside the window get a rectangle too, above or below the list; drawing relies on this
    // to place a message under the last row. The right side stops 2 pixels short of the scroll
    // bar.
    const int y = l.top + 2 + (row - top_) * layout_.rowHeight;
    return CRect(l.left + 2, y, l.right - 4 - kScrollBar, y + layout_.rowHeight);
}

FileChooser::Part FileChooser::partAt(const CPoint& p, int* row) const
{
    if (layout_.upButton.pointInside(p)) return Part::UpButton;
    if (layout_.okButton.pointInside(p)) return Part::OkButton;
    if (layout_.cancelButton.pointInside(p)) return Part::CancelButton;
    if (request_.mode == DialogMode::Save && layout_.nameField.pointInside(p)) return Part::NameField;
    if (layout_.list.pointInside(p)) {
        // Integer division rounds towards zero, so a point just above the first row would also
        // give top_. The test on p.y below rules that out, and the visibleRows() test rules out a
        // strip left at the bottom that is too low for a whole row.
        const int k = top_ + (p.y - layout_.list.top - 2) / layout_.rowHeight;
        if (p.y >= layout_.list.top + 2 && k < static_cast<int>(rows_.size()) && k - top_ < layout_.visibleRows() &&
            rowRect(k).pointInside(p)) {
            if (row) *row = k;
            return Part::Row;
        }
    }
    return Part::Nowhere;
}

void FileChooser::mouseDown(const CPoint& p, uint32_t timeMs)
{
    int row = -1;
    const Part part = partAt(p, &row);
    switch (part) {
    case Part::Row: {
        const bool twice = row == lastClickRow_ && timeMs - lastClickMs_ <= kDoubleClickMs;
        // Must come before activate(): with the focus still on the name in save mode, a double
        // click on a folder would confirm the typed name instead of opening the folder.
        focus_ = Focus::List;
        select(row);
        // Set before activate(), which may load another folder and reset it. After a double click
        // it becomes -1, so a third quick click starts a new pair instead of activating again.
        lastClickRow_ = twice ? -1 : row;
        lastClickMs_ = timeMs;
        if (twice) activate();
        break;
    }
    case Part::NameField: focus_ = Focus::Name; break;
    case Part::UpButton:
    case Part::OkButton:
    // A press only arms the button; mouseUp() acts if the release falls on the same one.
    case Part::CancelButton: pressed_ = part; break;
    case Part::Nowhere: break;
    }
}

void FileChooser::mouseUp(const CPoint& p)
{
    const Part held = pressed_;
    // Cleared before the test, so a release elsewhere also lets the button go, without running it.
    pressed_ = Part::Nowhere;
    if (held == Part::Nowhere || partAt(p) != held) return;
    if (held == Part::UpButton) goUp();
    if (held == Part::OkButton) confirm();
    if (held == Part::CancelButton) cancel();
}

void FileChooser::wheel(int notches)
{
    // A positive notch moves towards the start of the list. The selection stays put and may scroll
    // out of view.
    scrollBy(-notches * kWheelRows);
}

// --- Drawing ------------------------------------------------------------------------------------

std::string FitFromLeft(const std::string& text, int width, CFontDesc font)
{
    if (MeasureText(text, font) <= width) return text;
    const std::string dots = "...";  // the atlas holds no ellipsis character
    // Drops characters from the front until the rest fits, because the end of a path or name tells
    // the most. Continuation bytes are skipped so that a cut never splits a character. If even the
    // last character is too wide, the dots are returned alone.
    for (size_t k = 1; k < text.size(); ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) continue;
        const std::string tail = dots + text.substr(k);
        if (MeasureText(tail, font) <= width) return tail;
    }
    return dots;
}

namespace {

// A small folder: a tab and a body in the panel's caption colour.
void FolderIcon(CDrawContext& c, int x, int y, CColor colour)
{
    FillArea(c, CRect(x, y, x + 6, y + 2), colour);
    FillArea(c, CRect(x, y + 2, x + 14, y + 11), colour);
}

} // namespace

void DrawFileChooser(const FileChooser& chooser, RgbaImage& out)
{
    const FileChooser::Layout& l = chooser.layout();
    const qx::os::DialogRequest& request = chooser.request();
    // The whole picture is redrawn from the chooser's state on each call; nothing is kept from the
    // last one.
    out.resize(l.width, l.height, kPanel);
    CDrawContext c(out);
    DrawDialogPanel(c, CRect(0, 0, l.width, l.height));
    DrawLabel(c, request.title, l.title, kPointer, kTitleFont);

    // The folder shown, in a well, and the way up.
    DrawWell(c, l.path);
    const CRect pathText(l.path.left + 8, l.path.top, l.path.right - 8, l.path.bottom);
    DrawLabel(c, FitFromLeft(chooser.folder(), pathText.width(), kChooserFont), pathText, kCaption, kChooserFont);
    DrawDialogButton(c, l.upButton, "Up", chooser.pressed() == FileChooser::Part::UpButton, false);

    // The list: folders, then files; the selection lit as the skin lights a chosen cell.
    DrawWell(c, l.list);
    // Keeps rows and messages off the well's edge. The matching popClip() must come before the
    // name field and buttons, which lie outside this clip and would not show.
    c.pushClip(CRect(l.list.left + 1, l.list.top + 1, l.list.right - 1, l.list.bottom - 1));
    const auto& rows = chooser.rows();
    const int visible = l.visibleRows();
    // Counts the rows drawn, so that a message below lands on the line after the last of them.
    int next = 0;
    for (int k = chooser.firstVisible(); k < static_cast<int>(rows.size()) && k < chooser.firstVisible() + visible;
         ++k, ++next) {
        const CRect r = chooser.rowRect(k);
        const bool selected = k == chooser.selected();
        // The selection changes to kFace while the name field has the keys, which shows where
        // Enter will act.
        if (selected) FillArea(c, r, chooser.focus() == FileChooser::Focus::List ? kLit : kFace);
        const CColor ink = selected ? kWhiteCColor : rows[k].isFolder ? kPointer : kCaption;
        if (rows[k].isFolder) FolderIcon(c, r.left + 6, r.top + 5, selected ? kWhiteCColor : kDim);
        DrawLabel(c, rows[k].isFolder && rows[k].name != ".." ? rows[k].name + "/" : rows[k].name,
                  CRect(r.left + 28, r.top, r.right - 4, r.bottom), ink, kChooserFont);
    }
    // Tested before the empty case, since an unreadable folder also has no entries and would
    // otherwise be reported as having no matches.
    if (!chooser.readable()) {
        const CRect r = chooser.rowRect(chooser.firstVisible() + next);
        DrawLabel(c, chooser.problem(), CRect(r.left + 8, r.top, r.right - 4, r.bottom), kLamp, kChooserFont);
        DrawLabel(c, "Go up, or choose another folder.",
                  CRect(r.left + 8, r.bottom, r.right - 4, r.bottom + l.rowHeight), kCaption, kChooserFont);
    } else if (rows.empty() || (rows.size() == 1 && rows[0].name == "..")) {
        const CRect r = chooser.rowRect(chooser.firstVisible() + next);
        DrawLabel(c, request.mode == qx::os::DialogMode::Folder ? "No folders here." : "No matching files here.",
                  CRect(r.left + 8, r.top, r.right - 4, r.bottom), kDim, kChooserFont);
    }
    c.popClip();
    // A scroll bar when the list is longer than the window.
    if (static_cast<int>(rows.size()) > visible && visible > 0) {
        const int trackTop = l.list.top + 2, trackHeight = l.list.height() - 4;
        const int n = static_cast<int>(rows.size());
        // Position and size are proportional: with a 280-pixel track, 100 rows, 14 visible and row
        // 50 on top, the thumb starts 140 down and is 39 high.
        const int thumbTop = trackTop + trackHeight * chooser.firstVisible() / n;
        const int thumbHeight = std::max(12, trackHeight * visible / n);
        FillArea(c, CRect(l.list.right - 2 - kScrollBar, trackTop, l.list.right - 2, trackTop + trackHeight), kPanel);
        // The 12-pixel minimum can push a thumb past the track, so its end is cut there. With 1000
        // rows and row 986 on top it starts at 276 and would end at 288 of 280.
        FillArea(c,
                 CRect(l.list.right - 2 - kScrollBar, thumbTop, l.list.right - 2,
                       std::min(trackTop + trackHeight, thumbTop + thumbHeight)),
                 kKnobRim);
    }

    // The name field in save mode, with a caret while it has the keys.
    if (request.mode == qx::os::DialogMode::Save) {
        DrawLabel(c, "Name", l.nameLabel, kCaption, kChooserFont);
        DrawWell(c, l.nameField);
        const bool focused = chooser.focus() == FileChooser::Focus::Name;
        if (focused) DrawEdge(c, l.nameField, kLit, kLit);
        const CRect nameText(l.nameField.left + 8, l.nameField.top, l.nameField.right - 8, l.nameField.bottom);
        // The 4 pixels held back leave room for the caret, which stands just after the text.
        const std::string shown = FitFromLeft(chooser.name(), nameText.width() - 4, kChooserFont);
        DrawLabel(c, shown, nameText, kPointer, kChooserFont);
        if (focused) {
            const int x = nameText.left + MeasureText(shown, kChooserFont) + 1;
            FillArea(c, CRect(x, nameText.top + 5, x + 1, nameText.bottom - 5), kPointer);
        }
    }

    // What the list shows, then OK and Cancel.
    std::string patterns;
    // Built from the same pattern list the rows are filtered with, so the caption matches what is
    // shown.
    for (const std::string& p : qx::os::detail::DialogPatterns(request)) patterns += (patterns.empty() ? "" : " ") + p;
    const std::string filter = request.mode == qx::os::DialogMode::Folder ? "Folders"
                               : request.filterText.empty()          ? patterns
                                                                      : request.filterText + " (" + patterns + ")";
    DrawLabel(c, filter, l.filter, kDim, kSmallFont);
    DrawDialogButton(c, l.okButton, "OK", chooser.pressed() == FileChooser::Part::OkButton, true);
    DrawDialogButton(c, l.cancelButton, "Cancel", chooser.pressed() == FileChooser::Part::CancelButton, false);
}

} // namespace qx::gui
