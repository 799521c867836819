// The demo view tree of the GUI kit's window tests and benchmarks.
#include "tests/support/gui_demo_tree.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gui/draw_context.h"

namespace qx::gui::test {
namespace {

// Builds a small editor-like view tree whose pixels depend only on the frame's size and the knob
// count. DemoKnobRect is the shared layout: the background's captions and the knob views both take
// their places from it, so both must be given the same width to line up. DemoKnobStrip renders the
// frames that DemoKnob::draw picks from by value, and the mouse handlers change that value through
// follow, between beginEdit and endEdit.
constexpr int kKnobPitchX = 60;
constexpr int kKnobPitchY = 62;
constexpr int kTop = 40;
constexpr CColor kPanel{38, 42, 52, 255};
constexpr CColor kCaption{200, 205, 215, 255};

} // namespace

DemoKnob::DemoKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* strip, int frames)
    : CControl(size, listener, tag, strip), frames_(frames)
{
}

void DemoKnob::draw(CDrawContext* context)
{
    // Scaling by frames_ - 1 makes value 1 land on the last frame: with 65 frames, 0.25 gives 16,
    // 0.5 gives 32 and 1.0 gives 64.
    const int frame = static_cast<int>(std::lround(getValue() * static_cast<float>(frames_ - 1)));
    // The strip is indexed by the view's own height, so a knob must be exactly as tall as one
    // frame. At 39 pixels, frame 16 starts at row 624.
    if (CBitmap* strip = getBackground()) strip->draw(context, getViewSize(), CPoint(0, frame * getHeight()));
    setDirty(false);
}

void DemoKnob::follow(const CPoint& where)
{
    // Dividing by the height less one lets the bottom pixel row reach exactly 0: in a 39-pixel
    // knob, 19 rows below the top gives 0.5. The clamp covers points above or below the view.
    const float v = 1.0f - static_cast<float>(where.y - getViewSize().top) / static_cast<float>(getHeight() - 1);
    setValue(std::clamp(v, 0.0f, 1.0f));
    valueChanged();
}

CMouseEventResult DemoKnob::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton()) return kMouseEventNotHandled;
    // The edit opens before the first value change so that the press itself belongs to it;
    // onMouseUp closes it. Other buttons return earlier and leave no edit open.
    beginEdit();
    follow(where);
    return kMouseEventHandled;
}

CMouseEventResult DemoKnob::onMouseMoved(CPoint& where, const CButtonState&)
{
    follow(where);
    return kMouseEventHandled;
}

CMouseEventResult DemoKnob::onMouseUp(CPoint&, const CButtonState&)
{
    endEdit();
    return kMouseEventHandled;
}

CRect DemoKnobRect(int index, int width)
{
    // At least one column, so a narrow window never divides by zero. At width 400 there are 6 per
    // row, so index 7 falls in column 1 of row 1, at x 80 and y 102.
    const int perRow = std::max(1, (width - 20) / kKnobPitchX);
    const int x = 20 + (index % perRow) * kKnobPitchX, y = kTop + (index / perRow) * kKnobPitchY;
    // The 12 pixels above the knob hold its caption, which DemoBackground draws there.
    return CRect::fromSize(x, y + 12, DemoTree::kKnobSize, DemoTree::kKnobSize);
}

RgbaImage DemoBackground(int width, int height, int knobCount)
{
    RgbaImage img(width, height, kPanel);
    CDrawContext ctx(img);
    for (int y = 0; y < height; y += 2) {  // faint stripes, so misplaced blits show
        ctx.setFillColor(CColor{44, 48, 60, 255});
        ctx.fillRect(CRect(0, y, width, y + 1));
    }
    ctx.setFont(CFontDesc{11});
    ctx.setFontColor(kCaption);
    for (int k = 0; k < knobCount; ++k) {
        const CRect r = DemoKnobRect(k, width);
        ctx.drawString("Knob " + std::to_string(k + 1), CRect(r.left - 8, r.top - 12, r.right + 8, r.top - 1));
    }
    ctx.setFont(CFontDesc{14});
    ctx.drawString("Quendrix kit demo", CRect(0, 4, width, 22), false, kLeftText);
    return img;
}

RgbaImage DemoKnobStrip()
{
    const int s = DemoTree::kKnobSize;
    RgbaImage img(s, s * DemoTree::kKnobFrames);
    // For 39 pixels the centre is 19, the middle pixel, and the radius is 17.5.
    const double c = (s - 1) / 2.0, radius = s / 2.0 - 2.0;
    for (int f = 0; f < DemoTree::kKnobFrames; ++f) {
        CDrawContext ctx(img);
        ctx.setOffset(CPoint(0, f * s));
        // A disc with a soft edge, then the pointer over 270 degrees.
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const double d = std::hypot(x - c, y - c);
                if (d > radius + 1.0) continue;
                // Alpha falls linearly over the last pixel: a distance of 18 gives 127.
                const uint8_t a = d <= radius ? 255 : static_cast<uint8_t>(255 * (radius + 1.0 - d));
                ctx.drawPoint(CPoint(x, y), CColor{90, 96, 110, a});
            }
        // Frame 0 points to 225 degrees (lower left), frame 32 straight up and frame 64 to -45
        // (lower right). The sine is subtracted below because y grows downwards.
        const double angle = (225.0 - 270.0 * f / (DemoTree::kKnobFrames - 1)) * 3.14159265358979 / 180.0;
        ctx.setFrameColor(CColor{255, 40, 48, 255});
        ctx.moveTo(CPoint(static_cast<int>(c), static_cast<int>(c)));
        ctx.lineTo(CPoint(static_cast<int>(std::lround(c + std::cos(angle) * (radius - 3))),
                          static_cast<int>(std::lround(c - std::sin(angle) * (radius - 3)))));
    }
    return img;
}

DemoTree BuildDemoTree(CFrame* frame, int knobCount, CControlListener* listener)
{
    DemoTree tree;
    const int w = frame->getWidth(), h = frame->getHeight();
    auto* page = new CViewContainer(CRect(0, 0, w, h));
    auto* bg = new CBitmap(DemoBackground(w, h, knobCount));
    page->setBackground(bg);
    bg->forget();
    frame->addView(page);
    page->forget();
    auto* strip = new CBitmap(DemoKnobStrip());
    for (int k = 0; k < knobCount; ++k) {
        auto* knob = new DemoKnob(DemoKnobRect(k, w), listener, k, strip, DemoTree::kKnobFrames);
        // Values cycle through 0, 0.25, 0.5, 0.75 and 1, which show frames 0, 16, 32, 48 and 64.
        knob->setValue(static_cast<float>(k % 5) / 4.0f);
        page->addView(knob);
        knob->forget();
        // The tree's pointers hold no reference of their own, so they are good only while the page
        // keeps the views.
        tree.knobs.push_back(knob);
    }
    strip->forget();
    // Knob tags run from 0 to knobCount - 1, so they stay clear of this tag and the label's 945
    // only up to 945 knobs.
    tree.menu = new COptionMenu(CRect::fromSize(w - 150, 6, 70, 14), listener, 1000, nullptr, nullptr, kCheckStyle);
    for (const char* e : {"Sine", "Saw", "Pulse", "Noise"}) tree.menu->addEntry(e);
    tree.menu->setCurrent(1);
    tree.menu->setBackColor(CColor{20, 20, 24, 255});
    tree.menu->setFontColor(CColor{255, 40, 48, 255});
    page->addView(tree.menu);
    tree.menu->forget();
    tree.label = new CTextEdit(CRect::fromSize(w - 75, 6, 70, 14), listener, 945, "v3.2.1", nullptr, kTransparent);
    tree.label->setFontColor(kGreyCColor);
    tree.label->setFont(CFontDesc{12});
    tree.label->setMouseEnabled(false);
    page->addView(tree.label);
    tree.label->forget();
    return tree;
}

} // namespace qx::gui::test
