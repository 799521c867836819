// The background areas drawn from the page tables: where each control's caption, well or raised
// face goes on the picture of the frame that holds it.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "editor/pages/page_table.h"
#include "platform/gui/font.h"
#include "resources/skin_table.h"

namespace qx::skin {
namespace {

using pages::CaptionPlace;
using pages::PageRow;
using pages::RowKind;

// The pictures a frame number is painted on: the main page has two backgrounds.
std::vector<int> ImagesOfFrame(int frame)
{
    if (frame == pages::kMainPage)
        return {pages::kMainCompactBitmap, pages::kMainExpandedBitmap};
    const int id = pages::BitmapOfFrame(frame);
    return id >= 0 ? std::vector<int>{id} : std::vector<int>{};
}

pages::Rect16 AreaOf(const PageRow& row)
{
    const SkinImage* image = row.bitmap >= 0 ? FindSkinImage(row.bitmap) : nullptr;
    return pages::ControlArea(row, image ? image->width : 0, image ? image->frameHeight() : 0);
}

bool IsFace(const PageRow& row)
{
    return row.kind == RowKind::TouchArea || row.kind == RowKind::PageFlip || row.kind == RowKind::FileButton ||
           ((row.kind == RowKind::Menu || row.kind == RowKind::GroupedMenu) && row.bitmap < 0 &&
            (row.flags & pages::kNoText));
}

bool IsWell(const PageRow& row)
{
    switch (row.kind) {
    case RowKind::ValueDisplay:
    case RowKind::DepthDisplay:
    case RowKind::Label:
    case RowKind::TextField:
        return true;
    case RowKind::Menu:
    case RowKind::GroupedMenu:
        return row.bitmap < 0 && !(row.flags & pages::kNoText);
    default:
        return false;
    }
}

void AddRow(std::vector<SkinArea>& out, int image, const PageRow& row, int place)
{
    const pages::Rect16 r = AreaOf(row);
    // A face too thin to carry text (the back page's two-pixel strip) is painted by its neighbour.
    if (IsFace(row) && r.h >= 8)
        out.push_back({image, r.x, r.y, r.w, r.h, SkinAreaKind::Button, row.caption});
    if (IsWell(row))
        out.push_back({image, r.x, r.y, r.w, r.h, SkinAreaKind::Well, ""});
    if (row.kind == RowKind::PlusMinus)
        out.push_back({image, r.x, r.y, r.w, r.h, SkinAreaKind::PlusMinus, ""});
    if (row.kind == RowKind::LabelledKnob) {
        const pages::Rect16 v = pages::ValueLabelArea(row);
        out.push_back({image, v.x - 1, v.y - 1, v.w + 2, v.h + 2, SkinAreaKind::Well, ""});
    }
    if (!row.caption || !*row.caption || (row.flags & pages::kCaptionShared))
        return;
    if ((row.flags & pages::kCaptionOnce) && place != 0)
        return;
    const int cx = r.x + r.w / 2 + row.captionDx;
    const int cy = r.y + r.h / 2 + row.captionDy;
    const int half = kCaptionWidth / 2;
    SkinArea caption{image, 0, 0, kCaptionWidth, kCaptionHeight, SkinAreaKind::Caption, row.caption};
    switch (pages::CaptionPlaceOf(row)) {
    case CaptionPlace::Above:
        caption.left = cx - half;
        caption.top = r.y - kCaptionGap - kCaptionHeight + row.captionDy;
        break;
    case CaptionPlace::Below:
        caption.left = cx - half;
        caption.top = r.bottom() + kCaptionGap + row.captionDy;
        break;
    case CaptionPlace::Left:
        caption.left = r.x - 3 - kCaptionWidth + row.captionDx;
        caption.top = cy - kCaptionHeight / 2;
        caption.align = SkinAlign::Right;
        break;
    case CaptionPlace::Right:
        caption.left = r.right() + 3 + row.captionDx;
        caption.top = cy - kCaptionHeight / 2;
        caption.align = SkinAlign::Left;
        break;
    default:
        return;  // inside a face, or on the control's own picture
    }
    // The area stays inside its picture: a centred caption narrows about its centre, the others
    // lose the side away from their control.
    if (const SkinImage* picture = FindSkinImage(image)) {
        if (caption.align == SkinAlign::Centre) {
            const int room = std::min({half, cx, picture->width - cx});
            caption.left = cx - room;
            caption.width = 2 * room;
        } else {
            const int left = std::max(caption.left, 0);
            const int right = std::min(caption.left + caption.width, picture->width);
            caption.left = left;
            caption.width = right - left;
        }
        caption.top = std::clamp(caption.top, 0, std::max(0, picture->frameHeight() - caption.height));
    }
    out.push_back(caption);
}

bool Meets(const pages::Rect16& a, const pages::Rect16& b)
{
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// What a caption's text covers, placed in its area as it is aligned.
pages::Rect16 CaptionTextBound(const SkinArea& a)
{
    const int width = std::min(a.width, gui::MeasureText(a.caption, gui::CFontDesc{kCaptionSize}));
    int left = a.left + (a.width - width) / 2;
    if (a.align == SkinAlign::Left)
        left = a.left;
    else if (a.align == SkinAlign::Right)
        left = a.left + a.width - width;
    return pages::Box(left, a.top, width, a.height);
}

// A title keeps this much air from any caption, so it never reads as a caption's last word.
constexpr int kTitleAir = 8;

// Each titled panel's title: at the top left, moved right past anything in its line, else at the
// bottom left; a panel whose two lines are full keeps only its accent line. `taken` holds the
// controls placed on each picture.
void AddTitles(std::vector<SkinArea>& out, const std::map<int, std::vector<pages::Rect16>>& taken)
{
    // Texts keep some air from a title; controls and wells may touch it.
    std::map<int, std::vector<pages::Rect16>> obstacles = taken;
    std::map<int, std::vector<pages::Rect16>> texts;
    for (const SkinArea& a : out) {
        if (a.kind == SkinAreaKind::Caption)
            texts[a.imageId].push_back(CaptionTextBound(a));
        else
            obstacles[a.imageId].push_back(pages::Box(a.left, a.top, a.width, a.height));
    }
    for (const pages::FrameRow& child : pages::Frames()) {
        const SkinImage* inner = FindSkinImage(child.bitmap);
        if (!inner || child.number == pages::kLayerPanel || child.number == pages::kCompactStrip)
            continue;
        for (const pages::FrameRow& parent : pages::Frames())
            if (parent.number == child.parent && parent.bitmap >= 0)
                obstacles[parent.bitmap].push_back(pages::Box(child.x, child.y, inner->width, inner->height));
    }
    for (const SkinImage& image : SkinImages()) {
        if (image.kind != SkinKind::Panel || !image.caption || !*image.caption)
            continue;
        const int width = gui::MeasureText(image.caption, gui::CFontDesc{kTitleSize});
        const std::vector<pages::Rect16>& near = obstacles[image.id];
        const std::vector<pages::Rect16>& words = texts[image.id];
        bool placed = false;
        for (const int top : {2, image.height - kTitleHeight - 2}) {
            // On the bottom line only the left corner reads as a title, not as one more caption.
            const int lastLeft = top == 2 ? image.width - 4 - kTitleAir - width : 4;
            for (int left = 4; left <= lastLeft && !placed; ++left) {
                // A few pixels of air on each side, so the title never reads as part of a caption.
                const pages::Rect16 box = pages::Box(left, top, width, kTitleHeight);
                const pages::Rect16 aired = pages::Box(left - kTitleAir, top, width + 2 * kTitleAir, kTitleHeight);
                if (std::none_of(near.begin(), near.end(), [&](const pages::Rect16& r) { return Meets(box, r); }) &&
                    std::none_of(words.begin(), words.end(), [&](const pages::Rect16& r) { return Meets(aired, r); })) {
                    out.push_back({image.id, left, top, width, kTitleHeight, SkinAreaKind::Title, image.caption, 1, 1,
                                   SkinAlign::Left});
                    placed = true;
                }
            }
            if (placed)
                break;
        }
    }
}

} // namespace

std::vector<SkinArea> PageAreas()
{
    std::vector<SkinArea> out;
    std::map<int, std::vector<pages::Rect16>> taken;  // controls by picture
    std::set<std::pair<int, int>> claimed;  // (image, frame)
    for (std::span<const pages::Placement> list : pages::AllPlacementLists())
        for (const pages::Placement& placement : list)
            for (int image : ImagesOfFrame(placement.frame)) {
                // A picture several frames share is painted from the first frame that fills it.
                const auto first = std::find_if(claimed.begin(), claimed.end(),
                                                [image](const auto& c) { return c.first == image; });
                if (first != claimed.end() && first->second != placement.frame)
                    continue;
                claimed.insert({image, placement.frame});
                for (const PageRow& row : placement.rows)
                    for (int k = 0; k < placement.repeat; ++k)
                        if (const auto built = pages::Instantiate(row, placement.member + k, placement.place + k)) {
                            AddRow(out, image, *built, placement.place + k);
                            taken[image].push_back(AreaOf(*built));
                        }
            }
    // Several members of one placement list may give the same area (a frame filled per member).
    std::vector<SkinArea> unique;
    std::set<std::tuple<int, int, int, int, int>> seen;
    for (const SkinArea& a : out)
        if (seen.insert({a.imageId, a.left, a.top, a.width, static_cast<int>(a.kind)}).second)
            unique.push_back(a);
    AddTitles(unique, taken);
    return unique;
}

int SectionOfImage(int id)
{
    for (const pages::FrameRow& frame : pages::Frames())
        if (frame.bitmap == id)
            return static_cast<int>(frame.section);
    if (id == pages::kBackBitmap)
        return static_cast<int>(pages::Section::Settings);
    return -1;
}

namespace {

// One accent per section, in the order of pages::Section.
constexpr gui::CColor kAccents[] = {
    {240, 170, 60, 255},   // generators
    {80, 200, 230, 255},   // filters
    {120, 210, 110, 255},  // envelopes
    {180, 150, 255, 255},  // LFOs, matrix, arpeggiator
    {240, 120, 170, 255},  // effects
    {120, 170, 255, 255},  // layers and master
    {200, 200, 214, 255},  // settings
};
// Captions' colour, for a picture of no section.
constexpr gui::CColor kNoSection{186, 192, 206, 255};

} // namespace

gui::CColor SectionAccent(int section)
{
    return section >= 0 && section < static_cast<int>(std::size(kAccents)) ? kAccents[section] : kNoSection;
}

gui::CColor AccentOfImage(int id)
{
    return SectionAccent(SectionOfImage(id));
}

} // namespace qx::skin
