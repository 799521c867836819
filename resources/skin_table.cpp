// The skin tables: pictures by id and the background areas.
#include "resources/skin_table.h"

namespace qx::skin {
namespace {

using K = SkinKind;

// id, width, height, kind, frames, columns, rows, cellWidth, cellHeight, sweep, bipolar, caption
constexpr SkinImage kImages[] = {
    // Pages and frames.
    {128, 911, 567, K::Page, 1, 1, 1, 0, 0, 0, false, "Main"},
    {129, 911, 662, K::Page, 1, 1, 1, 0, 0, 0, false, "Main"},
    {255, 911, 567, K::Page, 1, 1, 1, 0, 0, 0, false, "Settings"},
    {399, 911, 567, K::Page, 1, 1, 1, 0, 0, 0, false, "Main"},
    {282, 911, 157, K::Panel, 1, 1, 1, 0, 0, 0, false, "Layers"},
    {283, 911, 62, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {209, 406, 239, K::Panel, 1, 1, 1, 0, 0, 0, false, "Gen 1 + 2"},
    {210, 406, 239, K::Panel, 1, 1, 1, 0, 0, 0, false, "Gen 3 + 4"},
    {135, 314, 79, K::Panel, 1, 1, 1, 0, 0, 0, false, "Analog"},
    {134, 314, 79, K::Panel, 1, 1, 1, 0, 0, 0, false, "Digital"},
    {133, 314, 79, K::Panel, 1, 1, 1, 0, 0, 0, false, "Noise"},
    {264, 314, 79, K::Panel, 1, 1, 1, 0, 0, 0, false, "Audio In"},
    {140, 314, 79, K::Panel, 1, 1, 1, 0, 0, 0, false, "Analog"},
    {142, 314, 79, K::Panel, 1, 1, 1, 0, 0, 0, false, "Digital"},
    {141, 314, 79, K::Panel, 1, 1, 1, 0, 0, 0, false, "Noise"},
    {297, 160, 30, K::Panel, 1, 1, 1, 0, 0, 0, false, "Options"},
    {295, 160, 30, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {296, 160, 30, K::Panel, 1, 1, 1, 0, 0, 0, false, "Options"},
    {294, 160, 30, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {270, 38, 38, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {271, 38, 38, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {272, 38, 38, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {273, 38, 38, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {138, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Silk"},
    {137, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Cream"},
    {139, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Scream"},
    {136, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Comb"},
    {146, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Silk"},
    {145, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Cream"},
    {143, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Scream"},
    {144, 197, 77, K::Panel, 1, 1, 1, 0, 0, 0, false, "Comb"},
    {211, 404, 140, K::Panel, 1, 1, 1, 0, 0, 0, false, "Envelope"},
    {147, 401, 117, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {148, 401, 117, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {284, 91, 73, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {285, 91, 73, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {286, 226, 57, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    // The LFO panels name themselves ("LFO 1" ...): one picture serves all four.
    {150, 404, 138, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {149, 404, 138, K::Panel, 1, 1, 1, 0, 0, 0, false, "Matrix"},
    {151, 404, 138, K::Panel, 1, 1, 1, 0, 0, 0, false, "Arpeggiator"},
    // The effect strips and panels carry no title: the slot's type menu names the effect, and a
    // title would sit under the menu and the value labels the panels have at their top.
    {220, 406, 110, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {208, 406, 110, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {250, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {249, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {248, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {246, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {244, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {243, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {253, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {242, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {247, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {245, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {251, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {252, 405, 85, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {289, 73, 52, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {229, 402, 84, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {202, 37, 28, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    {206, 110, 12, K::Panel, 1, 1, 1, 0, 0, 0, false, ""},
    // Knob film strips.
    {130, 39, 2535, K::KnobStrip, 65, 1, 1, 0, 0, 270, false, ""},
    {152, 39, 2535, K::KnobStrip, 65, 1, 1, 0, 0, 270, false, ""},
    {259, 39, 2535, K::KnobStrip, 65, 1, 1, 0, 0, 270, true, ""},
    {260, 39, 2535, K::KnobStrip, 65, 1, 1, 0, 0, 270, false, ""},
    {131, 30, 2405, K::KnobStrip, 65, 1, 1, 0, 0, 270, false, ""},
    {263, 30, 2405, K::KnobStrip, 65, 1, 1, 0, 0, 270, true, ""},
    {132, 30, 2080, K::KnobStrip, 65, 1, 1, 0, 0, 270, false, ""},
    {153, 25, 675, K::KnobStrip, 27, 1, 1, 0, 0, 270, false, ""},
    {154, 25, 675, K::KnobStrip, 27, 1, 1, 0, 0, 270, false, ""},
    {258, 62, 1344, K::KnobStrip, 24, 1, 1, 0, 0, 330, false, ""},
    // State strips.
    {291, 23, 54, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {232, 23, 30, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {233, 23, 30, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {231, 13, 26, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {239, 13, 26, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {212, 14, 28, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {205, 14, 30, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {155, 40, 30, K::StateStrip, 2, 1, 1, 0, 0, 0, false, "Arp|Arp"},
    {161, 35, 66, K::StateStrip, 3, 1, 1, 0, 0, 0, false, "Red|Lt Red|White"},
    {241, 61, 28, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {261, 10, 50, K::StateStrip, 5, 1, 1, 0, 0, 0, false, "0|1|2|3|4"},
    {298, 45, 40, K::StateStrip, 2, 1, 1, 0, 0, 0, false, "Time|Rate"},
    {215, 16, 32, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {216, 16, 32, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {217, 16, 32, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {218, 16, 32, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {200, 10, 24, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    {262, 9, 26, K::StateStrip, 2, 1, 1, 0, 0, 0, false, ""},
    // Radio grids: two pictures of the control's size.
    {181, 28, 130, K::RadioGrid, 2, 1, 5, 28, 13, 0, false, "1|2|3|4|5"},
    {182, 28, 104, K::RadioGrid, 2, 1, 4, 28, 13, 0, false, "1|2|3|4"},
    {183, 28, 104, K::RadioGrid, 2, 1, 4, 28, 13, 0, false, "1|2|3|4"},
    {188, 28, 156, K::RadioGrid, 2, 1, 6, 28, 13, 0, false, "1|2|3|4|5|6"},
    {189, 28, 130, K::RadioGrid, 2, 1, 5, 28, 13, 0, false, "2|3|4|5|6"},
    {184, 28, 54, K::RadioGrid, 2, 2, 2, 14, 13, 0, false, "H|S|M|-"},
    {185, 59, 52, K::RadioGrid, 2, 2, 2, 29, 13, 0, false, "LP12|LP24|BP24|HP12"},
    {186, 58, 26, K::RadioGrid, 2, 2, 1, 29, 13, 0, false, "12|24"},
    {187, 58, 52, K::RadioGrid, 2, 2, 2, 29, 13, 0, false, "LP|HP|BP|BR"},
    {203, 82, 34, K::RadioGrid, 2, 2, 1, 41, 17, 0, false, "+|-"},
    {213, 82, 34, K::RadioGrid, 2, 2, 1, 41, 17, 0, false, "+|-"},
    {190, 28, 52, K::RadioGrid, 2, 1, 2, 28, 13, 0, false, "1-8|9-16"},
    {194, 144, 28, K::RadioGrid, 2, 6, 1, 24, 14, 0, false, "Sine|Tri|Saw|Sqr|Rnd|S&H"},
    {195, 69, 26, K::RadioGrid, 2, 4, 1, 17, 13, 0, false, "1|2|3|4"},
    {257, 28, 104, K::RadioGrid, 2, 1, 4, 28, 13, 0, false, "LP12|HP12|BP12|BR12"},
    {287, 22, 128, K::RadioGrid, 2, 1, 2, 22, 32, 0, false, "1|2"},
    {201, 16, 120, K::RadioGrid, 2, 1, 4, 16, 15, 0, false, "1|2|3|4"},
    {225, 17, 56, K::RadioGrid, 2, 1, 2, 17, 14, 0, false, "1|3"},
    {226, 17, 56, K::RadioGrid, 2, 1, 2, 17, 14, 0, false, "2|4"},
    {240, 25, 208, K::RadioGrid, 2, 1, 8, 25, 13, 0, false, "O1|O2|O3|O4|P|V1|V2|A"},
    {191, 20, 156, K::RadioGrid, 2, 1, 6, 20, 13, 0, false, "1|2|3|4|X|A"},
    {238, 17, 112, K::RadioGrid, 2, 1, 4, 17, 14, 0, false, "1|2|3|4"},
    // Menu fields and the slider handle.
    {227, 65, 12, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {221, 63, 13, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {222, 63, 13, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {223, 63, 13, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {224, 63, 13, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {219, 138, 12, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {204, 29, 14, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {290, 70, 12, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {288, 58, 12, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {160, 50, 11, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {207, 32, 9, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {214, 137, 14, K::MenuField, 1, 1, 1, 0, 0, 0, false, ""},
    {199, 8, 6, K::Handle, 1, 1, 1, 0, 0, 0, false, ""},
};

using A = SkinAreaKind;

// Single areas (image, left, top, width, height, kind, caption) the page tables do not give.
constexpr SkinArea kAreas[] = {
    // Arpeggiator panel: the step grid (4 x 8 cells of 77 x 13).
    {151, 10, 28, 308, 104, A::Grid, "", 4, 8},
    // Generator pairs: the spread knobs' caption, below the upper frame and above the lower one
    // (the routing buttons sit beside the other sides).
    {209, 364, 114, 38, 11, A::Caption, "Spread"},
    {209, 364, 185, 38, 11, A::Caption, "Spread"},
    {210, 364, 114, 38, 11, A::Caption, "Spread"},
    {210, 364, 185, 38, 11, A::Caption, "Spread"},
    // Five-stage envelope panel: the heading of the time row, left of the row's own frame.
    {148, 0, 36, 24, 11, A::Caption, "Time"},
};

} // namespace

// The span looks straight into the constant table: nothing is copied or allocated, and since the
// table is constant-initialised and lives as long as the program, the view can be kept and is
// usable even while other static objects are being built. Rows come in the order written, grouped
// by kind and not sorted by id. AddTitles walks this span, so the order of the Panel rows is also
// the order in which titles are appended to the areas.
std::span<const SkinImage> SkinImages()
{
    // The span takes its length from the array's type, so a new row needs no count changed
    // elsewhere. A row must keep frames at 1 or more, even for a single picture, because
    // frameHeight() divides by it: id 130 gives 2535 / 65 = 39, a square knob frame, and id 209
    // gives 239 / 1 = 239.
    return kImages;
}

// Looks an id up and hands back a pointer into the table, which the caller must not free and which
// stays valid for the whole run. Null is an ordinary answer that callers have to handle: AreaOf
// then passes a size of 0 by 0 to ControlArea, AddRow leaves a caption unclamped, and AddTitles
// ignores the frame as an obstacle. For a strip or grid the height found is that of the whole
// stack, so the size of one control comes from frameHeight(): id 181 is 130 high with 2 frames,
// giving 65, its 5 rows of 13.
const SkinImage* FindSkinImage(int id)
{
    // The loop variable has to be a reference: with a copy, the returned address would point at a
    // local that is gone after the return. The scan is linear because the ids are in no order, so
    // a binary search would miss rows unless the table were sorted first. Ids must be unique, as
    // the first match wins and a second row with the same id would never be found here, though
    // SkinImages() would still list it.
    for (const SkinImage& i : kImages)
        if (i.id == id) return &i;
    // Reached for an id no row has, negative ones included, so a frame's bitmap of -1 can be
    // passed in without a check beforehand.
    return nullptr;
}

// Joins the fixed areas with those worked out from the page tables. The list is built anew on each
// call, and PageAreas walks the placements and measures caption and title texts every time, so
// text measuring must already work and a caller that needs the list often should keep it. The
// vector belongs to the caller, but the captions in it are borrowed pointers, not copies of the
// text.
std::vector<SkinArea> SkinAreas()
{
    // The six fixed areas go in first and PageAreas never sees them, so neither its removal of
    // duplicates nor its search for a free title position takes them into account. An area added
    // to the table has to be checked by hand against the panel's two title lines. On picture 209,
    // 239 high, these start at 2 and at 239 - 11 - 2 = 226, and the captions at 114 and 185 stay
    // clear of both.
    std::vector<SkinArea> out(std::begin(kAreas), std::end(kAreas));
    // The result is held in a named vector because the insert needs a begin and an end from the
    // same container; calling PageAreas() once for each would pair iterators of two different
    // vectors.
    const std::vector<SkinArea> pages = PageAreas();
    // Page areas follow in the order PageAreas gives them, with panel titles at the very end. With
    // six fixed areas, the first page area lands at index 6. An empty page list adds nothing and
    // leaves the fixed areas as they are.
    out.insert(out.end(), pages.begin(), pages.end());
    return out;
}

} // namespace qx::skin
