// The look of the pages, checked from the page tables and the skin drawn from them: every control
// shows its caption (painted by it, on its face, by cells that name it, or by a heading of its own
// parameter), no two controls of a frame overlap and none reaches outside its frame or into a
// frame shown over it, texts keep air between them, every caption a button can show fits inside
// its edge with a margin, captions and values read at the contrast their size needs, and popup menus
// open in the skin's palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "editor/bitmap_cache.h"
#include "editor/pages/page_table.h"
#include "editor/quendrix_editor.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/font.h"
#include "platform/gui/menu_layout.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/skin_palette.h"
#include "resources/skin_table.h"

namespace {

using namespace qx::pages;

struct Placed {
    PageRow row;
    Rect16 area;
    std::string where;
};

Rect16 AreaOf(const PageRow& row)
{
    const qx::skin::SkinImage* image = row.bitmap >= 0 ? qx::skin::FindSkinImage(row.bitmap) : nullptr;
    return ControlArea(row, image ? image->width : 0, image ? image->frameHeight() : 0);
}

bool Overlap(const Rect16& a, const Rect16& b)
{
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Every control of every placement, by the frame that holds it.
std::map<int, std::vector<Placed>> ControlsByFrame()
{
    std::map<int, std::vector<Placed>> out;
    for (std::span<const Placement> list : AllPlacementLists())
        for (const Placement& placement : list)
            for (const PageRow& row : placement.rows)
                for (int k = 0; k < placement.repeat; ++k)
                    if (const auto built = Instantiate(row, placement.member + k, placement.place + k)) {
                        const std::string where = "frame " + std::to_string(placement.frame) + " entry " +
                                                  std::to_string(built->tag) + " \"" + row.caption + "\"";
                        out[placement.frame].push_back({*built, AreaOf(*built), where});
                        if (built->kind == RowKind::LabelledKnob)
                            out[placement.frame].push_back({*built, ValueLabelArea(*built), where + " value"});
                    }
    return out;
}

// The size a frame's controls must stay within: the main page's own area ends where the layer
// panel or the compact strip begins.
Rect16 Bounds(int frame)
{
    if (frame == kMainPage)
        return Box(0, 0, 911, 505);
    const qx::skin::SkinImage* image = qx::skin::FindSkinImage(BitmapOfFrame(frame));
    return image ? Box(0, 0, image->width, image->height) : Box(0, 0, 0, 0);
}

double Luminance(const uint8_t* rgb)
{
    auto channel = [](uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb[0]) + 0.7152 * channel(rgb[1]) + 0.0722 * channel(rgb[2]);
}

double Contrast(const uint8_t* a, const uint8_t* b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of an area have: what the text of the area is drawn on.
std::array<uint8_t, 3> Ground(const qx::gui::RgbaImage& image, const qx::skin::SkinArea& a)
{
    std::map<std::array<uint8_t, 3>, int> counts;
    for (int y = std::max(a.top, 0); y < std::min(a.top + a.height, image.height()); ++y)
        for (int x = std::max(a.left, 0); x < std::min(a.left + a.width, image.width()); ++x) {
            const uint8_t* p = image.pixel(x, y);
            ++counts[{p[0], p[1], p[2]}];
        }
    return counts.empty() ? std::array<uint8_t, 3>{} :
                            std::max_element(counts.begin(), counts.end(), [](auto& l, auto& r) {
                                return l.second < r.second;
                            })->first;
}

// The texts painted on a picture (captions, titles and the captions of raised faces).
std::map<int, std::vector<std::string>> PaintedTexts()
{
    std::map<int, std::vector<std::string>> out;
    for (const qx::skin::SkinArea& a : qx::skin::SkinAreas())
        if (a.caption && *a.caption &&
            (a.kind == qx::skin::SkinAreaKind::Caption || a.kind == qx::skin::SkinAreaKind::Button ||
             a.kind == qx::skin::SkinAreaKind::Title))
            out[a.imageId].push_back(a.caption);
    return out;
}

// The words of an engine name without its numbers ("5s-Env O 1 Time 2": 5s-Env, O, Time).
std::vector<std::string> WordsOf(const char* name)
{
    std::vector<std::string> out;
    std::string word;
    for (const char* c = name;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty() && word.find_first_not_of("0123456789") != std::string::npos)
                out.push_back(word);
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    return out;
}

// A heading names the controls under it when they are the same parameter as its own row, numbers
// aside ("Level 1" heads "Level 2" and "Release Level"), or when its caption says their name
// ("Multi: bank / program" heads the program list); not controls of other parameters beside it.
bool HeadingNames(const PageRow& heading, const PageRow& row)
{
    const std::vector<std::string> own = WordsOf(row.name);
    bool same = true;
    for (const std::string& word : WordsOf(heading.name))
        same = same && std::find(own.begin(), own.end(), word) != own.end();
    if (same)
        return true;
    std::string caption = heading.caption;
    std::transform(caption.begin(), caption.end(), caption.begin(), ::tolower);
    for (std::string word : own) {
        std::transform(word.begin(), word.end(), word.begin(), ::tolower);
        if (word.size() >= 3 && caption.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// A picture names its control when every cell or state says what it is in a word ("Sine",
// "LP 12"), or when its cells only number their choices (slots, octaves, routes); cells of
// abbreviations and signs ("Hd", "-", "P", "X") leave the musician guessing what they choose.
bool PictureNamesItsControl(const qx::skin::SkinImage* picture)
{
    if (!picture || !picture->caption || !*picture->caption)
        return false;
    bool words = true;
    bool numbers = true;
    std::string part;
    for (const char* c = picture->caption;; ++c) {
        if (*c == '|' || *c == '\0') {
            int letters = 0;
            for (char ch : part)
                letters += std::isalpha(static_cast<unsigned char>(ch)) ? 1 : 0;
            words = words && letters >= 2;
            numbers = numbers && !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
            part.clear();
            if (*c == '\0')
                return words || numbers;
        } else {
            part += *c;
        }
    }
}

// Every control a musician reads a caption by: its own caption painted on its frame's picture (or
// on a picture of a frame holding it, where a row's heading sits), a raised face carrying it, a
// picture whose cells name it, or the heading of a row of the same parameter (a heading does
// not name controls of other parameters placed beside its row).
TEST(PageLook, EveryControlShowsItsCaption)
{
    const auto painted = PaintedTexts();
    auto paintedAround = [&](int frame, const std::string& caption) {
        for (int f = frame;;) {
            const int image = f == kMainPage ? kMainExpandedBitmap : BitmapOfFrame(f);
            const auto found = painted.find(image);
            if (found != painted.end() &&
                std::find(found->second.begin(), found->second.end(), caption) != found->second.end())
                return true;
            const FrameRow* row = f == kMainPage ? nullptr : FindFrame(f);
            if (!row)
                return false;
            f = row->parent;
        }
    };
    for (const auto& [frame, controls] : ControlsByFrame()) {
        const PageRow* heading = nullptr;
        for (size_t k = 0; k < controls.size(); ++k) {
            const PageRow& row = controls[k].row;
            if (controls[k].where.ends_with(" value"))
                continue;  // a labelled knob's value label, named with its knob
            SCOPED_TRACE(controls[k].where);
            const qx::skin::SkinImage* picture = row.bitmap >= 0 ? qx::skin::FindSkinImage(row.bitmap) : nullptr;
            if (row.kind == RowKind::Title)
                continue;  // a panel's title, the text itself
            if (row.flags & kCaptionShared) {
                ASSERT_NE(heading, nullptr);
                EXPECT_TRUE(HeadingNames(*heading, row)) << "the heading \"" << heading->caption
                                                          << "\" names another parameter";
                continue;
            }
            heading = &row;
            if (CaptionPlaceOf(row) == CaptionPlace::Picture) {
                EXPECT_TRUE(PictureNamesItsControl(picture)) << "the cells do not say what they choose";
                continue;
            }
            EXPECT_TRUE(row.caption && *row.caption && paintedAround(frame, row.caption)) << "no caption painted";
        }
    }
}

TEST(PageLook, ControlsStayInsideTheirFrameAndApart)
{
    for (const auto& [frame, controls] : ControlsByFrame()) {
        const Rect16 bounds = Bounds(frame);
        // Frames shown over this one: its controls must not reach under them.
        std::vector<const FrameRow*> children;
        for (const FrameRow& child : Frames())
            if (child.parent == frame && child.number != kLayerPanel && child.number != kCompactStrip)
                children.push_back(&child);
        for (size_t i = 0; i < controls.size(); ++i) {
            const Placed& a = controls[i];
            SCOPED_TRACE(a.where);
            EXPECT_TRUE(a.area.x >= 0 && a.area.y >= 0 && a.area.right() <= bounds.w && a.area.bottom() <= bounds.h)
                << a.area.x << "," << a.area.y << " " << a.area.w << "x" << a.area.h;
            for (const FrameRow* child : children) {
                const qx::skin::SkinImage* image = qx::skin::FindSkinImage(child->bitmap);
                ASSERT_NE(image, nullptr);
                EXPECT_FALSE(Overlap(a.area, Box(child->x, child->y, image->width, image->height)))
                    << "under frame " << child->number;
            }
            for (size_t j = i + 1; j < controls.size(); ++j)
                if (Overlap(a.area, controls[j].area))
                    ADD_FAILURE() << "overlaps " << controls[j].where;
        }
    }
}

// Two controls of one effect panel named alike leave the musician guessing which is which (a
// knob and its value label share their entry and caption).
TEST(PageLook, ControlsOfAnEffectPanelHaveDistinctCaptions)
{
    constexpr int kFirstEffectFrame = 124;
    for (const auto& [frame, controls] : ControlsByFrame()) {
        if (frame < kFirstEffectFrame || frame == kMainPage)
            continue;
        std::map<std::string, int> seen;
        for (const Placed& c : controls) {
            if (!c.row.caption || !*c.row.caption || (c.row.flags & kCaptionShared))
                continue;
            const auto [at, fresh] = seen.insert({c.row.caption, c.row.tag});
            EXPECT_TRUE(fresh || at->second == c.row.tag) << c.where << " and entry " << at->second;
        }
    }
}

// The frame whose controls a background picture lies under (the first frame drawn on it).
int FrameOfImage(int id)
{
    if (id == kMainCompactBitmap || id == kMainExpandedBitmap)
        return kMainPage;
    if (id == kBackBitmap)
        return kBackPage;
    for (const FrameRow& row : Frames())
        if (row.bitmap == id)
            return row.number;
    return -1;
}

// Where a caption's text lies: as wide as the text, placed in its area as the painter places it.
Rect16 TextBox(const qx::skin::SkinArea& a)
{
    const bool title = a.kind == qx::skin::SkinAreaKind::Title;
    const int width = qx::gui::MeasureText(a.caption, qx::gui::CFontDesc{title ? qx::skin::kTitleSize : 9});
    int left = a.left + (a.width - width) / 2;
    if (a.align == qx::skin::SkinAlign::Left)
        left = a.left;
    else if (a.align == qx::skin::SkinAlign::Right)
        left = a.left + a.width - width;
    return Box(left, a.top + 1, width, a.height - 2);
}

// Pixels between two texts on one line: between captions, and between a title and any text.
constexpr int kCaptionAir = 4;
constexpr int kTitleAir = 8;

// Captions and panel titles alike.
TEST(PageLook, CaptionsStayClearOfControlsFramesAndEachOther)
{
    const auto controls = ControlsByFrame();
    std::map<int, std::vector<std::tuple<Rect16, std::string, bool>>> texts;
    for (const qx::skin::SkinArea& a : qx::skin::SkinAreas()) {
        const bool text = a.kind == qx::skin::SkinAreaKind::Caption || a.kind == qx::skin::SkinAreaKind::Title;
        if (!text || !a.caption || !*a.caption)
            continue;
        // A title's text must fit the room it was given.
        if (a.kind == qx::skin::SkinAreaKind::Title) {
            EXPECT_LE(TextBox(a).w, a.width) << a.caption;
        }
        const int frame = FrameOfImage(a.imageId);
        const auto found = controls.find(frame);
        if (found == controls.end())
            continue;  // a picture no page table fills yet
        SCOPED_TRACE(::testing::Message() << "picture " << a.imageId << " \"" << a.caption << "\"");
        const Rect16 box = TextBox(a);
        const Rect16 bounds = Bounds(frame);
        EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.right() <= bounds.w && box.bottom() <= bounds.h);
        for (const Placed& c : found->second)
            if (Overlap(box, c.area))
                ADD_FAILURE() << "runs into " << c.where;
        for (const FrameRow& child : Frames()) {
            const qx::skin::SkinImage* image = qx::skin::FindSkinImage(child.bitmap);
            if (child.parent == frame && child.number != kLayerPanel && child.number != kCompactStrip &&
                Overlap(box, Box(child.x, child.y, image->width, image->height)))
                ADD_FAILURE() << "hidden under frame " << child.number;
        }
        // Air between texts, so that two never read as one ("Time spr.Rate spr."): more beside a
        // title, which must not read as a caption's last word.
        const bool title = a.kind == qx::skin::SkinAreaKind::Title;
        for (const auto& [other, name, otherTitle] : texts[a.imageId]) {
            const int air = title || otherTitle ? kTitleAir : kCaptionAir;
            if (Overlap(Box(box.x - air, box.y, box.w + 2 * air, box.h), other))
                ADD_FAILURE() << "runs into the text \"" << name << "\" (less than " << air << " pixels apart)";
        }
        texts[a.imageId].push_back({box, a.caption, title});
    }
}

class PageLookSkin : public ::testing::Test {
protected:
    void SetUp() override { SkinBitmapCache_c::Process().Register(); }
    void TearDown() override { SkinBitmapCache_c::Process().Release(); }
    const qx::gui::RgbaImage* Image(int id)
    {
        qx::gui::CBitmap* bitmap = SkinBitmapCache_c::Process().Load(id);
        return bitmap ? &bitmap->image() : nullptr;
    }
};

TEST_F(PageLookSkin, CaptionsReadAtFourAndAHalfToOne)
{
    int checked = 0;
    for (const qx::skin::SkinArea& a : qx::skin::SkinAreas()) {
        if (a.kind != qx::skin::SkinAreaKind::Caption && a.kind != qx::skin::SkinAreaKind::Button &&
            a.kind != qx::skin::SkinAreaKind::Title)
            continue;
        if (!a.caption || !*a.caption)
            continue;
        const qx::gui::RgbaImage* image = Image(a.imageId);
        ASSERT_NE(image, nullptr) << a.imageId;
        SCOPED_TRACE(::testing::Message() << "picture " << a.imageId << " \"" << a.caption << "\"");
        // The caption's strongest pixel against its ground: a caption not painted reads 1:1.
        const auto ground = Ground(*image, a);
        double best = 1.0;
        for (int y = std::max(a.top, 0); y < std::min(a.top + a.height, image->height()); ++y)
            for (int x = std::max(a.left, 0); x < std::min(a.left + a.width, image->width()); ++x)
                best = std::max(best, Contrast(image->pixel(x, y), ground.data()));
        EXPECT_GE(best, 4.5);
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

TEST_F(PageLookSkin, ValuesReadOnTheirWells)
{
    // The schemes' text colours: light red and white at 7:1; the red of the default scheme is
    // darker than any value text may be at 7:1 on any ground, it keeps 4.5:1.
    const std::pair<qx::gui::CColor, double> schemes[] = {
        {QuendrixEditor_c::kRedText, 4.5}, {QuendrixEditor_c::kLightRedText, 7.0}, {QuendrixEditor_c::kWhiteText, 7.0}};
    std::vector<qx::skin::SkinArea> wells;
    for (const qx::skin::SkinArea& a : qx::skin::SkinAreas())
        if (a.kind == qx::skin::SkinAreaKind::Well || a.kind == qx::skin::SkinAreaKind::PlusMinus)
            wells.push_back(a);
    for (const qx::skin::SkinImage& field : qx::skin::SkinImages())
        if (field.kind == qx::skin::SkinKind::MenuField)
            wells.push_back({field.id, 1, 1, field.width - 2, field.height - 2, qx::skin::SkinAreaKind::Well, ""});
    ASSERT_GT(wells.size(), 20u);
    for (const qx::skin::SkinArea& a : wells) {
        const qx::gui::RgbaImage* image = Image(a.imageId);
        ASSERT_NE(image, nullptr) << a.imageId;
        qx::skin::SkinArea text = a;
        if (a.kind == qx::skin::SkinAreaKind::PlusMinus)
            text.width = a.width - 2 * a.height;  // the text part, left of the buttons
        const auto ground = Ground(*image, text);
        for (const auto& [colour, needed] : schemes) {
            const uint8_t rgb[3] = {colour.red, colour.green, colour.blue};
            EXPECT_GE(Contrast(rgb, ground.data()), needed)
                << "picture " << a.imageId << " at " << a.left << "," << a.top;
        }
    }
}

// The box of the pixels of an area that differ from its ground: the caption drawn on it.
qx::gui::CRect CaptionInk(const qx::gui::RgbaImage& image, const qx::gui::CRect& area)
{
    const qx::skin::SkinArea whole{0, area.left, area.top, area.width(), area.height(), qx::skin::SkinAreaKind::Well,
                                   ""};
    const auto ground = Ground(image, whole);
    qx::gui::CRect box(area.right, area.bottom, area.left, area.top);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint8_t* p = image.pixel(x, y);
            if (std::array<uint8_t, 3>{p[0], p[1], p[2]} != ground) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    return box;
}

// The k-th '|'-separated caption of a picture's list ("" past the end).
std::string CaptionPart(const char* list, int k)
{
    std::string_view s = list ? list : "";
    for (int i = 0; i < k; ++i) {
        const size_t bar = s.find('|');
        if (bar == std::string_view::npos)
            return "";
        s.remove_prefix(bar + 1);
    }
    return std::string(s.substr(0, s.find('|')));
}

// Every caption a button can show (each state of a strip, each cell of a radio grid in both its
// pictures, each raised face and plus/minus sign of a background) lies inside the button's one-pixel
// edge with a pixel of its face between the edge and the caption on the left and on the right, as a
// text keeps in a field.
TEST_F(PageLookSkin, ButtonCaptionsFitWithAMargin)
{
    struct Face {
        int image;
        qx::gui::CRect rect;  // the button with its edge
        std::string caption;
    };
    std::vector<Face> faces;
    for (const qx::skin::SkinImage& image : qx::skin::SkinImages()) {
        const int h = image.frameHeight();
        if (image.kind == qx::skin::SkinKind::StateStrip && h >= 12)
            for (int k = 0; k < image.frames; ++k)
                faces.push_back({image.id, qx::gui::CRect::fromSize(0, k * h, image.width, h),
                                 CaptionPart(image.caption, k)});
        if (image.kind == qx::skin::SkinKind::RadioGrid)
            for (int picture = 0; picture < image.frames; ++picture)
                for (int k = 0; k < image.columns * image.rows; ++k)
                    faces.push_back({image.id,
                                     qx::gui::CRect::fromSize(k % image.columns * image.cellWidth,
                                                              picture * h + k / image.columns * image.cellHeight,
                                                              image.cellWidth, image.cellHeight),
                                     CaptionPart(image.caption, k)});
    }
    for (const qx::skin::SkinArea& a : qx::skin::SkinAreas()) {
        if (a.kind == qx::skin::SkinAreaKind::Button)
            faces.push_back({a.imageId, qx::gui::CRect::fromSize(a.left, a.top, a.width, a.height), a.caption});
        if (a.kind == qx::skin::SkinAreaKind::PlusMinus) {
            const int right = a.left + a.width;
            faces.push_back({a.imageId, qx::gui::CRect(right - 2 * a.height, a.top, right - a.height, a.top + a.height),
                             "-"});
            faces.push_back({a.imageId, qx::gui::CRect(right - a.height, a.top, right, a.top + a.height), "+"});
        }
    }
    int captions = 0;
    for (const Face& f : faces) {
        if (f.caption.empty())
            continue;
        const qx::gui::RgbaImage* image = Image(f.image);
        ASSERT_NE(image, nullptr) << f.image;
        SCOPED_TRACE(::testing::Message() << "picture " << f.image << " at " << f.rect.left << "," << f.rect.top
                                          << " \"" << f.caption << "\"");
        const qx::gui::CRect inside(f.rect.left + 1, f.rect.top + 1, f.rect.right - 1, f.rect.bottom - 1);
        const qx::gui::CRect ink = CaptionInk(*image, inside);
        ASSERT_FALSE(ink.isEmpty()) << "no caption drawn";
        EXPECT_TRUE(ink.left >= inside.left + 1 && ink.right <= inside.right - 1 && ink.top >= inside.top &&
                    ink.bottom <= inside.bottom)
            << "the caption's ink " << ink.left << "," << ink.top << " to " << ink.right << "," << ink.bottom
            << " leaves no margin in " << inside.left << "," << inside.top << " to " << inside.right << ","
            << inside.bottom;
        ++captions;
    }
    EXPECT_GT(captions, 100);
}

// A popup opens as part of the panel it came from: the panel's ground and caption text, the entry
// under the pointer lit as an "on" state, each readable; a white system box on the dark pages
// reads as a different program. Both ways of drawing (the whole popup, one entry for a system
// menu that lets us draw its items) look alike.
TEST(PageLookMenus, PopupsAreDrawnInTheSkinsPalette)
{
    auto* menu = new qx::gui::COptionMenu(qx::gui::CRect(0, 0, 60, 12), nullptr, 0, nullptr, nullptr,
                                          qx::gui::kCheckStyle);
    for (const char* e : {"Sine", "Triangle", "Sawtooth", "Square"})
        menu->addEntry(e);
    auto* sub = new qx::gui::COptionMenu(qx::gui::CRect(0, 0, 60, 12), nullptr, 0);
    sub->addEntry("Spectral 1");
    menu->addEntry(sub, "More");
    sub->forget();
    menu->setCurrent(1);
    const qx::gui::MenuLayout layout = qx::gui::MenuLayout::of(*menu);
    qx::gui::RgbaImage popup;
    layout.render(*menu, 2, popup);
    const qx::skin::SkinArea whole{0, 0, 0, popup.width(), popup.height(), qx::skin::SkinAreaKind::Well, ""};
    const auto ground = Ground(popup, whole);
    const qx::gui::CColor panel = qx::gui::palette::kPanel;
    EXPECT_EQ(ground, (std::array<uint8_t, 3>{panel.red, panel.green, panel.blue}));
    EXPECT_EQ(qx::gui::MenuLayout::paper(), panel);
    const qx::gui::CColor lit = qx::gui::palette::kLit;
    for (int k = 0; k < menu->getNbEntries(); ++k) {
        SCOPED_TRACE(menu->getEntry(k));
        const qx::gui::CRect r = layout.entryRect(k, *menu);
        const qx::skin::SkinArea entry{0, r.left, r.top, r.width(), r.height(), qx::skin::SkinAreaKind::Well, ""};
        const auto on = Ground(popup, entry);
        if (k == 2) {
            EXPECT_EQ(on, (std::array<uint8_t, 3>{lit.red, lit.green, lit.blue}));
        } else {
            EXPECT_EQ(on, ground);
        }
        double best = 1.0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                best = std::max(best, Contrast(popup.pixel(x, y), on.data()));
        EXPECT_GE(best, 4.5);
        qx::gui::RgbaImage alone(r.width(), r.height());
        qx::gui::MenuLayout::renderEntry(*menu, k, k == 2, true, alone);
        EXPECT_EQ(alone, popup.crop(r.left, r.top, r.width(), r.height()));
    }
    menu->forget();
}

} // namespace
