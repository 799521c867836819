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
        ASSERT_EQ(layout.buttons.size(), 1u);
        EXPECT_EQ(layout.buttons[0].label, "OK");
        const CRect& button = layout.buttons[0].rect;
        EXPECT_GT(button.top, 16 + static_cast<int>(layout.lines.size() - 1) * 18);
        EXPECT_LE(button.bottom, layout.height);
        EXPECT_GT(button.left, 0);
        EXPECT_LT(button.right, layout.width);
    }
}

TEST(GuiMessageWindow, DrawsTextMarkerAndAPressableButton)
{
    const MessageLayout error = LayOutMessage({MessageKind::Error, "Bank Load Error", "Damaged.", false});
    const MessageLayout info = LayOutMessage({MessageKind::Info, "Nevrolt", "Damaged.", false});
    RgbaImage up, down, plain;
    DrawMessage(error, up);
    DrawMessage(error, down, 0);
    DrawMessage(info, plain);
    ASSERT_EQ(up.width(), error.width);
    ASSERT_EQ(up.height(), error.height);
    // Pressing changes the button and nothing else.
    const CRect& b = error.buttons[0].rect;
    EXPECT_FALSE(up.crop(b.left, b.top, b.width(), b.height()) == down.crop(b.left, b.top, b.width(), b.height()));
    EXPECT_TRUE(up.crop(0, 0, up.width(), b.top) == down.crop(0, 0, up.width(), b.top));
    // The error marker sits at the left edge; an information has none; both draw the text.
    EXPECT_FALSE(up.colourAt(18, 20) == plain.colourAt(18, 20));
    const RgbaImage blank(up.width(), 18, up.colourAt(1, 1));
    EXPECT_FALSE(up.crop(0, 16, up.width(), 18) == blank);
}

} // namespace
} // namespace qx::gui

namespace qx::gui {
namespace {

// A question asks rather than reports: its text alone, then Yes (the default) and No side by side
// inside the window, each found under its own points and pressed alone.
TEST(GuiMessageWindow, AQuestionHasYesAndNoButtons)
{
    const MessageLayout layout = LayOutQuestion("Clear ECS", "Clear all controller assignments ?");
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0], "Clear all controller assignments ?");
    ASSERT_EQ(layout.buttons.size(), 2u);
    EXPECT_EQ(layout.buttons[0].label, "Yes");
    EXPECT_EQ(layout.buttons[1].label, "No");
    const CRect& yes = layout.buttons[0].rect;
    const CRect& no = layout.buttons[1].rect;
    EXPECT_FALSE(yes.rectOverlap(no));
    EXPECT_EQ(yes.top, no.top);
    EXPECT_GT(yes.left, 0);
    EXPECT_LE(no.right, layout.width);
    EXPECT_LE(no.bottom, layout.height);
    EXPECT_GT(yes.top, 16);
    EXPECT_EQ(MessageButtonAt(layout, CPoint(yes.left + 2, yes.top + 2)), 0);
    EXPECT_EQ(MessageButtonAt(layout, CPoint(no.right - 2, no.bottom - 2)), 1);
    EXPECT_EQ(MessageButtonAt(layout, CPoint((yes.right + no.left) / 2, yes.top + 5)), -1);
    EXPECT_EQ(MessageButtonAt(layout, CPoint(4, 4)), -1);

    RgbaImage up, pressedNo;
    DrawMessage(layout, up);
    DrawMessage(layout, pressedNo, 1);
    EXPECT_TRUE(up.crop(yes.left, yes.top, yes.width(), yes.height()) ==
                pressedNo.crop(yes.left, yes.top, yes.width(), yes.height()));
    EXPECT_FALSE(up.crop(no.left, no.top, no.width(), no.height()) ==
                 pressedNo.crop(no.left, no.top, no.width(), no.height()));
}

} // namespace
} // namespace qx::gui
