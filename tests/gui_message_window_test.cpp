// Message windows as the kit lays them out and draws them (the same on every system): the text
// wrapped into the window, a question with the answer already taken, the OK button.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/font.h"
#include "platform/gui/message_window.h"
#include "platform/gui/rgba_image.h"

namespace qx::gui {
namespace {

using qx::os::MessageKind;
using qx::os::MessageRecord;

TEST(GuiMessageWindow, WrapsTheTextIntoTheWindowAboveItsButton)
{
    const std::string sentence = "The bank could not be loaded: the block 'SYG0' ends past the data. ";
    struct Case {
        const char* what;
        MessageRecord message;
        std::vector<std::string> firstLines;  // what the layout must start with
        size_t lines;                         // 0: more than one, any number
    } cases[] = {
        {"one line", {MessageKind::Error, "Bank Load Error", "Damaged.", false}, {"Damaged."}, 1},
        {"line ends", {MessageKind::Info, "Nevrolt", "first\nsecond\n\nfourth", false},
         {"first", "second", "", "fourth"}, 4},
        {"control bytes", {MessageKind::Info, "Nevrolt", "a\tb\rc", false}, {"a b c"}, 1},
        {"question", {MessageKind::Question, "Clear ECS", "Clear all ?", false}, {"Clear all ?", "", "Answered: No"}, 3},
        {"scripted yes", {MessageKind::Question, "Clear ECS", "Clear all ?", true}, {"Clear all ?", "", "Answered: Yes"}, 3},
        {"long text", {MessageKind::Error, "Nevrolt Load Error", sentence + sentence + sentence, false}, {}, 0},
        {"long word", {MessageKind::Error, "Nevrolt Load Error", "/" + std::string(300, 'x') + ".fxp", false}, {}, 0},
        {"too many lines", {MessageKind::Error, "Tuning", std::string(60, '\n'), false}, {}, kMessageMaxLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MessageLayout layout = LayOutMessage(c.message);
        EXPECT_EQ(layout.caption, c.message.caption);
        EXPECT_EQ(layout.error, c.message.kind == MessageKind::Error);
        if (c.lines)
            EXPECT_EQ(layout.lines.size(), c.lines);
        else
            EXPECT_GT(layout.lines.size(), 1u);
        for (size_t k = 0; k < c.firstLines.size() && k < layout.lines.size(); ++k)
            EXPECT_EQ(layout.lines[k], c.firstLines[k]);
        std::string joined;
        for (const std::string& line : layout.lines) {
            EXPECT_LE(MeasureText(line, CFontDesc{13}), layout.width - 54) << line;  // margins and marker
            joined += line;
        }
        if (c.lines == 0) {  // wrapping drops the blanks it breaks at, nothing else
            for (char ch : c.message.text) {
                if (ch != ' ') {
                    EXPECT_NE(joined.find(ch), std::string::npos);
                }
            }
        }
        if (c.lines == static_cast<size_t>(kMessageMaxLines)) {
            EXPECT_EQ(layout.lines.back(), "...");
        }
        EXPECT_GT(layout.button.top, 16 + static_cast<int>(layout.lines.size() - 1) * 18);
        EXPECT_LE(layout.button.bottom, layout.height);
        EXPECT_GT(layout.button.left, 0);
        EXPECT_LT(layout.button.right, layout.width);
    }
}

TEST(GuiMessageWindow, DrawsTextMarkerAndAPressableButton)
{
    const MessageLayout error = LayOutMessage({MessageKind::Error, "Bank Load Error", "Damaged.", false});
    const MessageLayout info = LayOutMessage({MessageKind::Info, "Nevrolt", "Damaged.", false});
    RgbaImage up, down, plain;
    DrawMessage(error, false, up);
    DrawMessage(error, true, down);
    DrawMessage(info, false, plain);
    ASSERT_EQ(up.width(), error.width);
    ASSERT_EQ(up.height(), error.height);
    // Pressing changes the button and nothing else.
    const CRect& b = error.button;
    EXPECT_FALSE(up.crop(b.left, b.top, b.width(), b.height()) == down.crop(b.left, b.top, b.width(), b.height()));
    EXPECT_TRUE(up.crop(0, 0, up.width(), b.top) == down.crop(0, 0, up.width(), b.top));
    // The error marker sits at the left edge; an information has none; both draw the text.
    EXPECT_FALSE(up.colourAt(18, 20) == plain.colourAt(18, 20));
    const RgbaImage blank(up.width(), 18, up.colourAt(1, 1));
    EXPECT_FALSE(up.crop(0, 16, up.width(), 18) == blank);
}

} // namespace
} // namespace qx::gui
