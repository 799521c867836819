// Message windows: the layout and drawing of one message, shared by every backend.
#include "platform/gui/message_window.h"

#include <algorithm>
#include <initializer_list>

#include "platform/gui/dialog_drawing.h"
#include "platform/gui/font.h"
#include "platform/gui/rgba_image.h"
#include "platform/gui/skin_palette.h"

namespace qx::gui {
namespace {

// Turns a caption and text into a MessageLayout and paints it. Messages and questions both go
// through LayOut(), which splits the text into paragraphs, has Wrap() break them by measured width
// and places the buttons below. DrawMessage() and MessageButtonAt() then work from the stored
// lines and rectangles. Text positions are not stored: DrawMessage() derives them again from the
// same constants, so layout and drawing must change together.
constexpr CFontDesc kFont{13, kNormalFace};
constexpr int kTextWidth = 420;  // the widest line
// Keeps short messages wide enough for two buttons, which take 80 + 12 + 80 = 172.
constexpr int kMinTextWidth = 220;
constexpr int kLineHeight = 18;
constexpr int kMargin = 16;
constexpr int kMarker = 6;  // the error marker's width at the left edge
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 12;

int Width(std::string_view text) { return MeasureText(text, kFont); }

// The byte length of the UTF-8 character starting at i (1 for a stray byte).
size_t CharLength(std::string_view s, size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A character cut off by the end of the text must not be read past it.
    n = std::min(n, s.size() - i);
    // Stops before the first byte that is not a continuation, so a broken sequence does not
    // swallow the next character. The result is at least 1, which keeps the loop in Wrap() moving.
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return k;
    return n;
}

// Wraps one paragraph at blanks; a word wider than a line is split between characters.
void Wrap(std::string_view paragraph, std::vector<std::string>& lines)
{
    std::string line;
    size_t i = 0;
    // Two blanks in a row yield an empty word: inside a line this keeps the extra blank, at the
    // start of a line it adds nothing.
    while (i < paragraph.size()) {
        const size_t blank = paragraph.find(' ', i);
        const std::string_view word = paragraph.substr(i, blank == std::string_view::npos ? std::string_view::npos : blank - i);
        i = blank == std::string_view::npos ? paragraph.size() : blank + 1;
        const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (Width(joined) <= kTextWidth) {
            line = joined;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        line.clear();
        for (size_t k = 0; k < word.size();) {
            const size_t n = CharLength(word, k);
            const std::string longer = line + std::string(word.substr(k, n));
            // The empty-line test lets a single character wider than the limit still take a line,
            // and avoids pushing an empty one before it.
            if (!line.empty() && Width(longer) > kTextWidth) {
                lines.push_back(line);
                line = std::string(word.substr(k, n));
            } else {
                line = longer;
            }
            k += n;
        }
    }
    // Pushed even when empty, so an empty paragraph shows as a blank line.
    lines.push_back(line);
}

// Wraps the text and places the buttons, centred side by side under it.
MessageLayout LayOut(const std::string& caption, const std::string& text, bool error,
                     std::initializer_list<const char*> labels)
{
    MessageLayout layout;
    layout.caption = caption;
    layout.error = error;
    size_t start = 0;
    // With <=, empty text still gives one line and a final line end gives a last blank one; start
    // = size + 1 ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        // Tabs, carriage returns and other control bytes become blanks. The cast matters where
        // char is signed: UTF-8 bytes from 0x80 up would be negative and get replaced too.
        std::replace_if(paragraph.begin(), paragraph.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
        Wrap(paragraph, layout.lines);
        start = end + 1;
    }
    // 30 lines become 23 lines of text and the "..." line.
    if (layout.lines.size() > static_cast<size_t>(kMessageMaxLines)) {
        layout.lines.resize(kMessageMaxLines);
        layout.lines.back() = "...";
    }
    int textWidth = kMinTextWidth;
    for (const std::string& line : layout.lines)
        textWidth = std::max(textWidth, Width(line));
    // The marker's space is reserved without an error too, so text always starts at 16 + 6 + 16 =
    // 38.
    layout.width = kMargin + kMarker + kMargin + textWidth + kMargin;
    const int textBottom = kMargin + static_cast<int>(layout.lines.size()) * kLineHeight;
    const int count = static_cast<int>(labels.size());
    // At the smallest width, 274, two buttons start at (274 - 160 - 12) / 2 = 51 and 143, leaving
    // 51 on the right as well.
    int left = (layout.width - count * kButtonWidth - (count - 1) * kButtonGap) / 2;
    for (const char* label : labels) {
        layout.buttons.push_back({label, CRect::fromSize(left, textBottom + kMargin, kButtonWidth, kButtonHeight)});
        left += kButtonWidth + kButtonGap;
    }
    layout.height = textBottom + kMargin + kButtonHeight + kMargin;
    return layout;
}

} // namespace

MessageLayout LayOutMessage(const qx::os::MessageRecord& message)
{
    std::string text = message.text;
    // The two line ends make an empty paragraph, which sets the answer off by a blank line.
    if (message.kind == qx::os::MessageKind::Question)
        text += std::string("\n\nAnswered: ") + (message.answer ? "Yes" : "No");
    return LayOut(message.caption, text, message.kind == qx::os::MessageKind::Error, {"OK"});
}

MessageLayout LayOutQuestion(const std::string& caption, const std::string& text)
{
    return LayOut(caption, text, false, {"Yes", "No"});
}

// The index follows the label order given to LayOut(): for a question 0 is Yes and 1 is No.
int MessageButtonAt(const MessageLayout& layout, const CPoint& p)
{
    for (size_t k = 0; k < layout.buttons.size(); ++k)
        if (layout.buttons[k].rect.pointInside(p)) return static_cast<int>(k);
    return -1;
}

void DrawMessage(const MessageLayout& layout, RgbaImage& out, int pressedButton)
{
    out.resize(layout.width, layout.height, palette::kPanel);
    CDrawContext dc(out);
    DrawDialogPanel(dc, CRect(0, 0, layout.width, layout.height));
    // Must match textBottom in LayOut(), or the error marker no longer spans exactly the text
    // lines.
    const int textBottom = kMargin + static_cast<int>(layout.lines.size()) * kLineHeight;
    if (layout.error)
        FillArea(dc, CRect(kMargin, kMargin, kMargin + kMarker, textBottom), palette::kLamp);
    const int left = kMargin + kMarker + kMargin;
    for (size_t k = 0; k < layout.lines.size(); ++k) {
        const int top = kMargin + static_cast<int>(k) * kLineHeight;
        DrawLabel(dc, layout.lines[k], CRect(left, top, layout.width - kMargin, top + kLineHeight), palette::kPointer,
                  kFont);
    }
    // The last argument is true only for the first of several buttons, so a lone OK does not get
    // it; a pressedButton of -1 matches none.
    for (size_t k = 0; k < layout.buttons.size(); ++k)
        DrawDialogButton(dc, layout.buttons[k].rect, layout.buttons[k].label, static_cast<int>(k) == pressedButton,
                         k == 0 && layout.buttons.size() > 1);
}

} // namespace qx::gui
