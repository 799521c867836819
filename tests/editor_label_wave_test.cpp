// The label (format, colour chosen by a second parameter, drawing one pixel down, mouse off) and
// the wave display (columns, normalisation, flat line, and drawing its own copy of the samples).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/label_wave_display.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/view_container.h"
#include "tests/support/editor_control_rig.h"

using namespace qx::gui;

namespace qx::editor_test {
namespace {

using Calls = std::vector<std::string>;

// Draws labels and wave displays into the rig's frame and checks what they show, as strings,
// colour indexes or pixels. The four colours differ from one another, so a drawn pixel or a
// ShownColour result tells which entry was chosen.
const CColor kColours[4] = {{255, 40, 48, 255}, {40, 255, 48, 255}, {40, 48, 255, 255}, {250, 250, 250, 255}};

struct LabelTest : ::testing::Test, ControlRig {
    TestBitmap page{400, 300};
    CLabelJx* MakeLabel(int32_t colourTag, CRect r = CRect(20, 30, 56, 40))
    {
        return Place(new CLabelJx(r, &log, 639, colourTag, page, CFontDesc{11, kNormalFace}, kColours, 4,
                                  CControlJx::kAlignCentre));
    }
};

TEST_F(LabelTest, FormatPutsTheDisplayTextInPlaceOfItsStringAndInterpretsNothingElse)
{
    struct Case {
        const char* format;
        const char* text;
        const char* shown;
    };
    // The first %s gives way to the text and %% shrinks to one %. The rest is copied, so "%d %n%s
    // %x%%" with "4" reads "%d %n4 %x%"; a second %s stays as it is, and so does a lone % at the
    // end.
    const Case cases[] = {
        {nullptr, "4", "4"},
        {"%s:1", "4", "4:1"},
        {"%s:1", "", ":1"},
        {"%d %n%s %x%%", "4", "%d %n4 %x%"},
        {"%s-%s", "a", "a-%s"},
        {"100%", "z", "100%"},
    };
    CLabelJx* label = MakeLabel(-1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format ? k.format : "none");
        label->SetFormat(k.format);
        label->SetText(639, k.text);
        EXPECT_EQ(label->ShownText(), k.shown);
    }
}

TEST_F(LabelTest, ColourTagPicksOneOfFourColours)
{
    struct Case {
        float selector;
        int32_t colour;
    };
    // 0.28 and 0.29 fix where the first colour ends. Times 3 they are 0.84 and 0.87, which
    // rounding would both turn into 1 and truncation both into 0, so neither can replace the
    // label's own rule. Selectors outside 0 to 1 take the nearer end.
    const Case cases[] = {
        {0.0f, 0}, {1.0f / 3.0f, 1}, {2.0f / 3.0f, 2}, {1.0f, 3}, {0.28f, 0}, {0.29f, 1}, {1.7f, 3}, {-1.0f, 0},
    };
    CLabelJx* label = MakeLabel(640);
    EXPECT_EQ(label->GetSlotCount(), 2);
    EXPECT_EQ(label->GetSlotTag(1), 640);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.selector);
        label->SetValueByTag(640, k.selector);
        EXPECT_EQ(label->ShownColourIndex(), k.colour);
    }
    // Without a colour tag: always the first colour, which SetColor sets.
    CLabelJx* plain = MakeLabel(-1, CRect(100, 30, 136, 40));
    // This label has no slot for tag 640, so the call has to leave its colour alone.
    plain->SetValueByTag(640, 1.0f);
    EXPECT_EQ(plain->ShownColour(), kColours[0]);
    plain->SetColor(CColor{1, 2, 3, 255});
    EXPECT_EQ(plain->ShownColour(), (CColor{1, 2, 3, 255}));
}

TEST_F(LabelTest, DrawsItsTextOnePixelDownOverItsBackground)
{
    const CRect r(20, 30, 56, 44);
    CLabelJx* label = MakeLabel(640, r);
    label->SetText(639, "12.5");
    label->SetValueByTag(640, 1.0f);
    const RgbaImage& screen = Render();

    // The same text drawn straight into the page, one pixel lower.
    RgbaImage expected = page.get()->image();
    // The context draws into a copy of the page, and the label lies at the same coordinates on the
    // page, so the comparison covers the background around the letters as well as the text.
    CDrawContext context(expected);
    context.pushClip(r);
    context.setFont(CFontDesc{11, kNormalFace});
    context.setFontColor(kColours[3]);
    context.drawString("12.5", CRect(r).offset(0, 1), false, kCenterText);
    EXPECT_TRUE(screen.crop(r.left, r.top, r.width(), r.height()) ==
                expected.crop(r.left, r.top, r.width(), r.height()));

    // Its own picture instead of the page: drawn from the picture's corner.
    label->SetOwnImage(true);
    label->SetText(639, "");
    EXPECT_TRUE(ShowsBitmap(Render(), r, *page.get(), CPoint(0, 0)));
}

TEST_F(LabelTest, TakesNoPressUnlessSwitchedOn)
{
    struct Below : CControlJx {
        using CControlJx::CControlJx;
        float GetPointValue(const CPoint&) override { return 1.0f; }
    };
    Place(new Below(CRect(0, 0, 100, 100), &log, 5));
    CLabelJx* label = MakeLabel(-1);
    // (30, 35) lies inside both controls. While the label ignores the mouse, the press reaches the
    // control under it; once switched on, the label takes it and nothing of tag 5 is logged.
    Click(30, 35);
    EXPECT_EQ(log.Take(), (Calls{"touch 5", "begin 5", "value 5=1", "end 5"}));
    label->setMouseEnabled(true);
    Click(30, 35);
    EXPECT_EQ(log.Take(), (Calls{"touch 639", "value 639=1"}));
}

struct WaveTest : ::testing::Test, ControlRig {
    static constexpr CColor kLine{240, 0, 25, 255};
    TestBitmap plain{RgbaImage(104, 52, CColor{10, 10, 10, 255})};
    std::vector<float> wave = Sine(2048, 1.0f);
    // The display gets the address of this pointer, so a test can swap the buffer behind it. It is
    // initialised from wave and must be declared after it, and a test that replaces wave's buffer
    // has to set it again.
    const float* table = wave.data();
    const CRect r{50, 40, 154, 92};  // 104 x 52

    static std::vector<float> Sine(int n, float amplitude)
    {
        std::vector<float> s(n);
        for (int i = 0; i < n; ++i) s[i] = amplitude * std::sin(6.283185307f * static_cast<float>(i) / n);
        return s;
    }
    CWaveDisplay_c* MakeDisplay(int32_t count, CRect at)
    {
        return Place(new CWaveDisplay_c(at, &log, 768, plain, &table, count, kLine));
    }
    // Columns and rows holding line pixels.
    static void Extent(const RgbaImage& screen, const CRect& area, int& left, int& right, int& top, int& bottom)
    {
        // With these starting limits, an area without line pixels comes out with left greater than
        // right.
        left = top = 1 << 20;
        right = bottom = -1;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (screen.colourAt(x, y) == kLine) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    }
};

TEST_F(WaveTest, FullScaleCycleFillsThePlotBetweenItsMargins)
{
    MakeDisplay(2048, r);
    int left, right, top, bottom;
    Extent(Render(), r, left, right, top, bottom);
    // 104 pixels: 100 columns, of which 99 are drawn from left + 2.
    EXPECT_EQ(left, r.left + 2);
    // Of the 104 pixels 4 are margin. The 99 drawn columns run from 52 to 150 and the rows from 42
    // to 90, so the curve spans 48 pixels from trough to peak.
    EXPECT_EQ(right, r.left + 100);
    EXPECT_EQ(top, r.top + 2);
    EXPECT_EQ(bottom, r.bottom - 2);
}

TEST_F(WaveTest, PlotIsNormalisedToItsPeak)
{
    MakeDisplay(2048, r);
    const RgbaImage full = Render().crop(r.left, r.top, r.width(), r.height());
    // The plot is scaled by the peak, so half the amplitude must give the same picture. The
    // assignment replaces wave's buffer, hence the new table, and the first display is removed so
    // that the second draws alone.
    wave = Sine(2048, 0.5f);
    table = wave.data();
    frame->removeView(frame->getView(0));
    MakeDisplay(2048, r);
    EXPECT_TRUE(Render().crop(r.left, r.top, r.width(), r.height()) == full);
}

TEST_F(WaveTest, SilenceIsAFlatLineAtTheCentre)
{
    wave.assign(2048, 0.0f);
    MakeDisplay(2048, r);
    int left, right, top, bottom;
    Extent(Render(), r, left, right, top, bottom);
    EXPECT_EQ(top, bottom);
    // Silence has no peak to scale by; its line lies at half the plot's height, 48 / 2 = 24 rows
    // below the top margin.
    EXPECT_EQ(top, r.top + 2 + 24);
    EXPECT_EQ(left, r.left + 2);
    EXPECT_EQ(right, r.left + 100);
}

TEST_F(WaveTest, WideDisplayDrawsOneColumnLessThanItHasSamples)
{
    wave = Sine(20, 1.0f);
    table = wave.data();
    // 30 - 4 = 26 columns are free for 20 samples, so 19 columns are drawn, from x = 12 to 30.
    const CRect wide(10, 10, 40, 62);  // 30 wide: every sample its own column
    MakeDisplay(20, wide);
    int left, right, top, bottom;
    Extent(Render(), wide, left, right, top, bottom);
    EXPECT_EQ(left, wide.left + 2);
    EXPECT_EQ(right, wide.left + 2 + 18);
}

TEST_F(WaveTest, DrawsItsOwnCopyUntilItsParameterChanges)
{
    CWaveDisplay_c* display = MakeDisplay(2048, r);
    const RgbaImage before = Render().crop(r.left, r.top, r.width(), r.height());

    // The owner rewrites and then drops its table: the display keeps showing what it took.
    std::fill(wave.begin(), wave.end(), 0.0f);
    table = nullptr;
    // Asks for a redraw, without which an unchanged picture would prove nothing about the copy.
    display->invalid();
    EXPECT_TRUE(Render().crop(r.left, r.top, r.width(), r.height()) == before);
    EXPECT_TRUE(display->HasSamples());

    // A new value of its parameter: the samples are taken again (here: none, so nothing is plotted).
    display->SetValueByTag(768, 0.25f);
    EXPECT_FALSE(display->HasSamples());
    EXPECT_TRUE(qx::gui::test::RegionIs(Render(), r, CColor{10, 10, 10, 255}));

    // The owner's new buffer, and samples handed over directly.
    std::vector<float> flat(2048, 0.0f);
    table = flat.data();
    // Setting the value makes the display read table again, so the new buffer has to be in place
    // first.
    display->setValue(0.5f);
    int left, right, top, bottom;
    Extent(Render(), r, left, right, top, bottom);
    EXPECT_EQ(top, bottom);
    display->SetSamples(wave.data(), 10);  // a short buffer: the rest is silence
    EXPECT_TRUE(display->HasSamples());
}

TEST_F(WaveTest, NothingWithoutABackgroundAndPressesDoNothing)
{
    // The table is valid here, so it is the missing background that keeps the line from being
    // drawn.
    auto* bare = Place(new CWaveDisplay_c(r, &log, 768, nullptr, &table, 2048, kLine));
    EXPECT_TRUE(qx::gui::test::RegionIs(Render(), r, kBlackCColor));
    Click(60, 50);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(bare->GetControlType(), kControlMultiSlot);
}

} // namespace
} // namespace qx::editor_test
