// Every field of every page that shows a text the program or the user sets, drawn alone as its page
// draws it: text fields, labels showing a parameter's text (the tuning file, the knobs' value
// labels), value, depth and plus/minus displays, menus showing their entry, and the program and bank
// lists. Panel titles (fixed captions) and the step grid's numbers are not fields.
//
// An underscore draws ink where a blank draws none; a capital and a descender show whole wherever the
// field is tall enough for both; no ink lies on the field's edge, nor in the pixel beside it on the
// left and right, however long the text; and every text a field can show (each entry of a menu,
// each value of a display or value label) fits it whole, at the field's size or a smaller one down
// to the smallest. Depth displays show numbers only: they are checked for their edges and widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editor/label_wave_display.h"
#include "editor/parameter_edit.h"
#include "editor/parameter_menus.h"
#include "editor/quendrix_editor.h"
#include "editor/value_displays.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/text_edit.h"
#include "resources/skin_table.h"
#include "tests/support/product_editor_suite.h"
#include "tests/support/test_support.h"

namespace {

using qx::gui::CColor;
using qx::gui::CRect;
using qx::gui::RgbaImage;

// A short text with a capital, an underscore and a descender, the capital and the descender alone,
// and a text longer than any field.
constexpr const char* kProbeText = "A_y";
constexpr const char* kTallText = "Ay";
constexpr const char* kLongText = "Wide_name_that_runs_past_the_end_of_every_field_on_every_page.tun";
// A display's values are read at most this many times over its range.
constexpr int kValueSamples = 512;

struct TextFieldUnderTest {
    qx::gui::CViewContainer* container;
    qx::gui::CView* view;
    CRect well;  // the skin's well under the text, in the container's coordinates
    std::string where;
};

// Where a field lies in its container: the ground its text may change, and the box its ink must keep
// to (inside the edge, a pixel of the ground beside it left and right).
CRect AreaAround(const TextFieldUnderTest& f)
{
    CRect area = f.view->getViewSize();
    area.unite(f.well);
    return CRect(area.left - 2, area.top - 2, area.right + 2, area.bottom + 2);
}

CRect InkRoom(const CRect& well)
{
    return CRect(well.left + 2, well.top + 1, well.right - 2, well.bottom - 1);
}

// A menu's entry drawn as the menu draws it: a kit menu with the menu's look showing the text (a
// grouped menu draws the sub-menu holding its entry the same way).
class MenuProbe {
public:
    MenuProbe(const qx::gui::COptionMenu& menu, const std::string& text, CColor colour)
        : probe(new qx::gui::COptionMenu(menu.getViewSize(), nullptr, 0, menu.getBackground(), nullptr,
                                         menu.getStyle()))
    {
        probe->setFont(menu.getFont());
        probe->setFontColor(colour);
        probe->setHoriAlign(menu.getHoriAlign());
        probe->setBackOffset(menu.getBackOffset());
        probe->addEntry(text.c_str());
        probe->setCurrent(0);
    }
    ~MenuProbe() { probe->forget(); }
    qx::gui::COptionMenu& operator*() const { return *probe; }

private:
    qx::gui::COptionMenu* probe;
};

// The field alone over its container's picture, clipped to itself as the page clips it; the picture
// covers the area around the field.
RgbaImage DrawAlone(const TextFieldUnderTest& f, qx::gui::CView& view)
{
    const CRect area = AreaAround(f);
    RgbaImage image(area.width(), area.height());
    qx::gui::CDrawContext context(image);
    context.setOffset(qx::gui::CPoint(-area.left, -area.top));
    if (qx::gui::CBitmap* page = f.container->getBackground())
        page->draw(&context, CRect(0, 0, f.container->getWidth(), f.container->getHeight()),
                   f.container->getBackgroundOffset());
    context.pushClip(view.getViewSize());
    view.draw(&context);
    context.popClip();
    return image;
}

CColor Transparent(CColor c)
{
    return CColor{c.red, c.green, c.blue, 0};
}

// The field showing a text, the same with its text drawn in no colour (the ground under it), and
// the text it shows (a label may set it in a format). A depth display shows the number of its value
// (the text is a value then: "0" or "1").
struct Drawn {
    RgbaImage shown;
    RgbaImage ground;
    CRect area;
    std::string text;
};

Drawn DrawShowing(const TextFieldUnderTest& f, const std::string& text)
{
    const CRect area = AreaAround(f);
    if (auto* menu = dynamic_cast<qx::gui::COptionMenu*>(f.view)) {
        const MenuProbe shown(*menu, text, menu->getFontColor());
        const MenuProbe ground(*menu, text, Transparent(menu->getFontColor()));
        return {DrawAlone(f, *shown), DrawAlone(f, *ground), area, text};
    }
    if (auto* edit = dynamic_cast<qx::gui::CTextEdit*>(f.view)) {
        edit->setText(text.c_str());
        const CColor colour = edit->getFontColor();
        RgbaImage shown = DrawAlone(f, *edit);
        edit->setFontColor(Transparent(colour));
        RgbaImage ground = DrawAlone(f, *edit);
        edit->setFontColor(colour);
        return {shown, ground, area, text};
    }
    auto* control = dynamic_cast<CControlJx*>(f.view);
    auto* depth = dynamic_cast<CModDepthDisp*>(control);
    if (depth)
        depth->setValue(text == "1" ? 1.0f : 0.0f);
    else
        control->SetText(control->GetSlotTag(0), text);
    const CColor colour = control->GetColor();
    RgbaImage shown = DrawAlone(f, *control);
    control->SetColor(Transparent(colour));
    RgbaImage ground = DrawAlone(f, *control);
    control->SetColor(colour);
    auto* label = dynamic_cast<CLabelJx*>(control);
    return {shown, ground, area, label ? label->ShownText() : depth ? depth->ShownText() : text};
}

// The box of the pixels where the text changed the picture (in the picture's coordinates); empty
// when it drew nothing.
CRect InkBox(const RgbaImage& shown, const RgbaImage& ground)
{
    CRect box(shown.width(), shown.height(), 0, 0);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!(shown.colourAt(x, y) == ground.colourAt(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.left < box.right ? box : CRect();
}

// In the container's coordinates.
CRect InkBox(const Drawn& drawn)
{
    CRect box = InkBox(drawn.shown, drawn.ground);
    return box.isEmpty() ? box : box.offset(drawn.area.left, drawn.area.top);
}

// How many pixels the text changed.
int InkCount(const Drawn& drawn)
{
    int count = 0;
    for (int y = 0; y < drawn.shown.height(); ++y)
        for (int x = 0; x < drawn.shown.width(); ++x)
            count += drawn.shown.colourAt(x, y) == drawn.ground.colourAt(x, y) ? 0 : 1;
    return count;
}

// The ink of a text drawn in free space at a size: what a field shows when nothing of it is cut.
CRect FreeInkBox(const std::string& text, int size)
{
    RgbaImage image(200, 40, qx::gui::kBlackCColor);
    qx::gui::CDrawContext context(image);
    context.setFont(qx::gui::CFontDesc{size});
    context.setFontColor(qx::gui::kWhiteCColor);
    context.drawString(text, CRect(10, 5, 190, 35), false, qx::gui::kLeftText);
    return InkBox(image, RgbaImage(200, 40, qx::gui::kBlackCColor));
}

bool ShowsText(qx::gui::CView* view)
{
    if (auto* menu = dynamic_cast<CMenuSimple*>(view))
        return menu->IsDrawingText();
    if (auto* menu = dynamic_cast<qx::gui::COptionMenu*>(view))
        return !(menu->getStyle() & qx::gui::kNoTextStyle);
    if (auto* label = dynamic_cast<CLabelJx*>(view))
        return label->GetSlotTag(0) >= 0;  // a title has no entry: its caption is fixed
    return dynamic_cast<qx::gui::CTextEdit*>(view) || dynamic_cast<CVarDisplay*>(view) ||
           dynamic_cast<CPlusMinusDisplay*>(view) || dynamic_cast<CModDepthDisp*>(view);
}

qx::gui::CFontDesc FontOf(qx::gui::CView* view)
{
    if (auto* display = dynamic_cast<qx::gui::CParamDisplay*>(view))
        return display->getFont();
    return dynamic_cast<CControlJx*>(view)->GetFont();
}

// Where the control draws its text: the plus/minus display's text area, else the control.
CRect TextAreaOf(qx::gui::CView* view)
{
    if (auto* plusMinus = dynamic_cast<CPlusMinusDisplay*>(view))
        return plusMinus->GetTextArea();
    return view->getViewSize();
}

int Overlap(const CRect& a, const CRect& b)
{
    CRect r = a;
    r.bound(b);
    return r.isEmpty() ? 0 : r.width() * r.height();
}

// The well the skin paints under a text area on a picture: a menu field's own picture, else the
// well (or the text part of a plus/minus area) that covers most of it.
std::optional<CRect> WellUnder(qx::gui::CView* view, int image)
{
    if (auto* menu = dynamic_cast<qx::gui::COptionMenu*>(view))
        if (qx::gui::CBitmap* own = menu->getBackground()) {
            const qx::skin::SkinImage* field = qx::skin::FindSkinImage(own->getResourceId());
            if (field && field->kind == qx::skin::SkinKind::MenuField)
                return view->getViewSize();
        }
    const CRect text = TextAreaOf(view);
    std::optional<CRect> best;
    int most = 0;
    for (const qx::skin::SkinArea& a : qx::skin::SkinAreas()) {
        if (a.imageId != image)
            continue;
        CRect well = CRect::fromSize(a.left, a.top, a.width, a.height);
        if (a.kind == qx::skin::SkinAreaKind::PlusMinus)
            well.right -= 2 * a.height;
        else if (a.kind != qx::skin::SkinAreaKind::Well)
            continue;
        if (Overlap(well, text) > most) {
            most = Overlap(well, text);
            best = well;
        }
    }
    return best;
}

class EditorTextFields : public editortest::ProductEditorSuite {
protected:
    // Every text field of every page and numbered frame, with the well under it.
    std::vector<TextFieldUnderTest> Fields()
    {
        std::vector<std::pair<qx::gui::CViewContainer*, std::string>> containers = {
            {editor->GetMainPage(), "main page"}, {editor->GetBackPage(), "back page"}};
        for (int32_t n = 1; n <= qx::pages::kLastFrame; ++n)
            if (CModulFrameJx* frame = editor->GetSubFrame(n))
                containers.push_back({frame, "frame " + std::to_string(n)});
        std::vector<TextFieldUnderTest> out;
        for (const auto& [container, name] : containers) {
            qx::gui::CBitmap* page = container->getBackground();
            for (int32_t k = 0; k < container->getNbViews(); ++k) {
                qx::gui::CView* view = container->getView(k);
                if (view->isContainer() || !ShowsText(view))
                    continue;
                const CRect r = TextAreaOf(view);
                const std::string where = name + " at " + std::to_string(r.left) + "," + std::to_string(r.top) +
                                          " (entry " + std::to_string(static_cast<qx::gui::CControl*>(view)->getTag()) +
                                          ")";
                const auto well = page ? WellUnder(view, page->getResourceId()) : std::nullopt;
                EXPECT_TRUE(well.has_value()) << where << ": no well under the text";
                if (well)
                    out.push_back({container, view, *well, where});
            }
        }
        return out;
    }

    // The texts a field can show that the pages decide: every entry of a menu (not the file names of
    // a program list), every value of a display or of a knob's value label, the widest numbers of a
    // depth display. Values are set in the engine and put back.
    std::vector<std::string> TextsItCanShow(const TextFieldUnderTest& f)
    {
        std::vector<std::string> texts;
        if (dynamic_cast<CMenuFileList*>(f.view))
            return texts;
        if (auto* menu = dynamic_cast<qx::gui::COptionMenu*>(f.view)) {
            std::function<void(const qx::gui::COptionMenu&)> walk = [&](const qx::gui::COptionMenu& m) {
                for (int k = 0; k < m.getNbEntries(); ++k)
                    if (const qx::gui::COptionMenu* sub = m.getSubMenu(k))
                        walk(*sub);
                    else
                        texts.push_back(m.getEntry(k));
            };
            walk(*menu);
            return texts;
        }
        if (auto* depth = dynamic_cast<CModDepthDisp*>(f.view))
            return {FormatDepth(0.0f, depth->GetDisplayMode()), FormatDepth(1.0f, depth->GetDisplayMode())};
        int32_t tag = -1;
        if (dynamic_cast<CVarDisplay*>(f.view) || dynamic_cast<CPlusMinusDisplay*>(f.view))
            tag = static_cast<CControlJx*>(f.view)->getTag();
        else if (const auto found = labelTags.find(f.view); found != labelTags.end())
            tag = found->second;
        if (tag < 0)
            return texts;
        const int32_t lowest = engine->GetParameterMin(tag), highest = engine->GetParameterMax(tag);
        const int32_t kept = engine->GetParameterIntValue(tag);
        const int32_t step = std::max(1, (highest - lowest) / kValueSamples);
        for (int32_t v = lowest;; v = std::min(highest, v + step)) {
            engine->SetParameterIntValue(tag, v);
            std::string text;
            engine->GetParameterDisplayText(tag, text);
            texts.push_back(text);
            if (v == highest)
                break;
        }
        engine->SetParameterIntValue(tag, kept);
        return texts;
    }

    // The value label of each knob that has one, with the knob's entry.
    void FindValueLabels()
    {
        for (int32_t tag = 0; tag < editor->GetParameterCount(); ++tag)
            if (Edit* listener = editor->GetParameterListener(tag))
                if (CControlJx* label = listener->GetLabel())
                    labelTags[label] = tag;
    }

    std::map<const qx::gui::CView*, int32_t> labelTags;
};

TEST_F(EditorTextFields, EveryFieldShowsUnderscoresAndDescendersAndKeepsClearOfItsEdge)
{
    const std::vector<TextFieldUnderTest> fields = Fields();
    ASSERT_GT(fields.size(), 100u);
    int withLetters = 0;
    for (const TextFieldUnderTest& f : fields) {
        const bool numbersOnly = dynamic_cast<CModDepthDisp*>(f.view) != nullptr;
        const qx::gui::CFontDesc font = FontOf(f.view);
        SCOPED_TRACE(::testing::Message() << f.where << ", well " << f.well.left << "," << f.well.top << " "
                                          << f.well.width() << "x" << f.well.height() << ", size " << font.size);
        const CRect room = InkRoom(f.well);
        std::vector<std::string> texts;
        if (numbersOnly) {
            texts = {"0", "1"};
        } else {
            texts = {kProbeText, kLongText};
            if (auto* menu = dynamic_cast<qx::gui::COptionMenu*>(f.view))
                texts.push_back(menu->getEntry(menu->getCurrent()));
            else if (auto* edit = dynamic_cast<qx::gui::CTextEdit*>(f.view))
                texts.push_back(edit->getText());
            else
                texts.push_back(dynamic_cast<CControlJx*>(f.view)->GetDisplayText());
        }
        for (const std::string& text : texts) {
            const CRect ink = InkBox(DrawShowing(f, text));
            if (ink.isEmpty())
                continue;
            EXPECT_TRUE(ink.left >= room.left && ink.right <= room.right && ink.top >= room.top &&
                        ink.bottom <= room.bottom)
                << "\"" << text << "\" draws on or beside the edge: ink " << ink.left << "," << ink.top << " to "
                << ink.right << "," << ink.bottom;
        }
        if (numbersOnly)
            continue;
        ++withLetters;
        EXPECT_GT(InkCount(DrawShowing(f, "_")), InkCount(DrawShowing(f, " "))) << "an underscore draws nothing";
        // A capital and a descender (in the label's format, if it has one): all of both where the
        // field has the room.
        const Drawn tall = DrawShowing(f, kTallText);
        const CRect whole = FreeInkBox(tall.text, font.size);
        if (room.height() >= whole.height()) {
            const CRect ink = InkBox(tall);
            EXPECT_EQ(ink.width(), whole.width()) << "\"" << tall.text << "\" is cut";
            EXPECT_EQ(ink.height(), whole.height()) << "\"" << tall.text << "\" is cut";
        }
    }
    EXPECT_GT(withLetters, 100);
}

// The widest text each field can show, and every text too wide for it at its own size, drawn: each
// whole (as wide as at one size from the field's down to the smallest) and clear of the edge.
TEST_F(EditorTextFields, EveryTextAFieldCanShowFitsItWhole)
{
    FindValueLabels();
    int checked = 0;
    for (const TextFieldUnderTest& f : Fields()) {
        const qx::gui::CFontDesc font = FontOf(f.view);
        SCOPED_TRACE(::testing::Message() << f.where << ", size " << font.size);
        const CRect room = InkRoom(f.well);
        const auto width = [&](const std::string& text, int size) {
            const qx::gui::InkSpan ink = qx::gui::MeasureInk(text, qx::gui::CFontDesc{size});
            return ink.right - ink.left;
        };
        std::vector<std::string> texts = TextsItCanShow(f);
        checked += static_cast<int>(texts.size());
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        const auto widest = std::max_element(texts.begin(), texts.end(), [&](auto& a, auto& b) {
            return width(a, font.size) < width(b, font.size);
        });
        for (const std::string& text : texts) {
            if (text != *widest && width(text, font.size) <= room.width())
                continue;
            const Drawn drawn = DrawShowing(f, text);
            const CRect ink = InkBox(drawn);
            EXPECT_TRUE(ink.left >= room.left && ink.right <= room.right) << "\"" << drawn.text << "\" leaves no margin";
            bool whole = false;
            for (int size = font.size; size >= qx::gui::CDrawContext::kSmallestWellText; --size)
                whole = whole || ink.width() == width(drawn.text, size);
            EXPECT_TRUE(whole) << "\"" << drawn.text << "\" is cut to " << ink.width() << " pixels";
        }
    }
    EXPECT_GT(checked, 10000);
}

// A suite of its own: the tuning loaded here stays in its engine.
class EditorTuningField : public EditorTextFields {};

// The back page's tuning-file field, 12 pixels tall, after a tuning file with underscores in its
// name was loaded: the name shows whole (underscores and descender), starting a pixel of the well's
// ground right of its edge.
TEST_F(EditorTuningField, ShowsTheWholeNameOfTheLoadedFileClearOfItsEdge)
{
    constexpr int32_t kTuningFile = 948, kTuningLoad = 949;
    const std::string file = qx::test::MakeTempDir("editor_tuning") + "/my_tun_file_7.tun";
    std::ofstream(file) << "[Tuning]\nnote 69=7100\n";
    engine->SetParameterPath(kTuningLoad, FilePath_c(file));
    editor->FlipMainAndBackFrames();
    for (int k = 0; k < 3; ++k)
        editor->idle();
    const ParameterControls_s* c = editor->GetParameterControls(kTuningFile);
    auto* label = c ? dynamic_cast<CLabelJx*>(c->primary) : nullptr;
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->ShownText(), "my_tun_file_7.tun");
    const auto fields = Fields();
    const auto field = std::find_if(fields.begin(), fields.end(), [label](auto& f) { return f.view == label; });
    ASSERT_NE(field, fields.end());
    EXPECT_EQ(field->well, label->getViewSize());
    const Drawn drawn = DrawShowing(*field, label->ShownText());
    const CRect ink = InkBox(drawn);
    const CRect whole = FreeInkBox(drawn.text, label->GetFont().size);
    EXPECT_EQ(ink.width(), whole.width());
    EXPECT_EQ(ink.height(), whole.height());
    EXPECT_EQ(ink.left, field->well.left + 2);
}

} // namespace
