// The rules every page table shares: a family member's row from the first member's, the areas the
// editor's factories give a row, where its caption goes, and the list of every builder's table.
#include "editor/pages/page_table.h"

namespace qx::pages {

// The member index moves the entry number and the place index moves the position, so the two can
// differ. The LFO "Delay" row for member 2 at place 0 gets tag 258 + 2 * 1 = 260 and keeps its
// rectangle.
std::optional<PageRow> Instantiate(const PageRow& row, int member, int place)
{
    // The range test has to come first: the member is used as a shift count, and the mask holds
    // only eight bits.
    if (member < 0 || member > 7 || (row.members & (1u << member)) == 0)
        return std::nullopt;
    PageRow out = row;
    const int dx = place * row.xStep;
    const int dy = place * row.yStep;
    out.tag = static_cast<int16_t>(row.tag + member * row.tagStep);
    out.rect.x = static_cast<int16_t>(row.rect.x + dx);
    out.rect.y = static_cast<int16_t>(row.rect.y + dy);
    // The label point is given in frame coordinates, not relative to the knob, so it needs the
    // same shift as the rectangle.
    if (row.kind == RowKind::LabelledKnob) {
        out.label.x = static_cast<int16_t>(row.label.x + dx);
        out.label.y = static_cast<int16_t>(row.label.y + dy);
    }
    if (row.kind == RowKind::Slider) {
        out.travel.x = static_cast<int16_t>(row.travel.x + dx);
        out.travel.y = static_cast<int16_t>(row.travel.y + dy);
    }
    // Without the flag a touch area keeps the argument written in its table row.
    if (row.kind == RowKind::TouchArea && (row.flags & kIndexArgument))
        out.argA = static_cast<int16_t>(member);
    return out;
}

CaptionPlace CaptionPlaceOf(const PageRow& row)
{
    if (row.captionAt != CaptionPlace::Auto)
        return row.captionAt;
    switch (row.kind) {
    case RowKind::RadioButtons:
    case RowKind::StepGrid:
        return CaptionPlace::Picture;
    case RowKind::TouchArea:
    case RowKind::PageFlip:
    case RowKind::FileButton:
        return CaptionPlace::Inside;
    case RowKind::PlusMinus:
    case RowKind::Label:
    case RowKind::TextField:
        return CaptionPlace::Left;
    default:
        return CaptionPlace::Above;
    }
}

Rect16 ControlArea(const PageRow& row, int bitmapWidth, int pictureHeight)
{
    Rect16 r = row.rect;
    // A bar's pictures sit side by side, so 6 columns of a 20 pixel picture make it 120 wide; a
    // column count of 0 counts as one cell.
    const int cells = row.kind == RowKind::OnOffBar && row.columns > 0 ? row.columns : 1;
    if (r.w == 0)
        r.w = static_cast<int16_t>(bitmapWidth * cells);
    if (r.h == 0)
        r.h = static_cast<int16_t>(pictureHeight);
    // The factories set text fields and depth displays a pixel below their given place.
    if (row.kind == RowKind::TextField || row.kind == RowKind::DepthDisplay)
        ++r.y;
    return r;
}

Rect16 ValueLabelArea(const PageRow& row)
{
    // A label point of (42, 38) gives the corner (24, 33).
    return Box(row.label.x - kValueLabelWidth / 2, row.label.y - kValueLabelHeight / 2, kValueLabelWidth,
               kValueLabelHeight);
}

std::span<const std::span<const Placement>> AllPlacementLists()
{
    // Static because the returned span only points at this array, which must outlive the call.
    static const std::span<const Placement> lists[] = {
        SelectorPlacements(),    MasterAreaPlacements(), GeneratorPlacements(),   FilterPlacements(),
        EnvelopePlacements(),    ModulationPlacements(), EffectPlacements(),      LayerPanelPlacements(),
        CompactStripPlacements(), BackPagePlacements(),
    };
    return lists;
}

} // namespace qx::pages
