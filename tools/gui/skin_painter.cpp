// Skin painting: panels with bevels and captions, knob film strips, lamps, radio cells, wells.
#include "tools/gui/skin_painter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "editor/pages/page_table.h"
#include "platform/gui/dialog_drawing.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/skin_palette.h"

namespace qx::skin {
namespace {

using gui::CColor;
using gui::CDrawContext;
using gui::CFontDesc;
using gui::CPoint;
using gui::CRect;
using gui::RgbaImage;

using namespace gui::palette;

constexpr double kPi = 3.14159265358979323846;

CColor AccentOf(int imageId)
{
    return AccentOfImage(imageId);
}

gui::CHoriTxtAlign AlignOf(SkinAlign align)
{
    return align == SkinAlign::Left ? gui::kLeftText : align == SkinAlign::Right ? gui::kRightText : gui::kCenterText;
}

// The kit's own windows draw their panels with the same pieces.
constexpr auto& Fill = gui::FillArea;
constexpr auto& Bevel = gui::DrawEdge;

void Text(CDrawContext& c, std::string_view text, const CRect& r, CColor colour, int size = 9,
          gui::CHoriTxtAlign align = gui::kCenterText)
{
    c.setFont(CFontDesc{size});
    c.setFontColor(colour);
    c.drawString(text, r, false, align);
}

// The k-th '|'-separated part of a caption list ("" past the end).
std::string Part(const char* list, int k)
{
    std::string_view s = list ? list : "";
    for (int i = 0; i < k; ++i) {
        const size_t bar = s.find('|');
        if (bar == std::string_view::npos) return "";
        s.remove_prefix(bar + 1);
    }
    return std::string(s.substr(0, s.find('|')));
}

void Well(CDrawContext& c, const CRect& r)
{
    Fill(c, r, kWell);
    Bevel(c, r, kDark, kWellEdge);
}

void Button(CDrawContext& c, const CRect& r, const char* caption)
{
    Fill(c, r, kFace);
    Bevel(c, r, kLight, kDark);
    // A one-character caption (arrows, signs) is drawn larger: its thin strokes stay legible.
    const bool sign = caption && caption[0] != '\0' && caption[1] == '\0';
    Text(c, caption, r, kPointer, r.height() >= 30 ? 12 : sign ? 12 : 9);
}

void PaintArea(CDrawContext& c, const SkinArea& a)
{
    const CRect r = CRect::fromSize(a.left, a.top, a.width, a.height);
    switch (a.kind) {
    case SkinAreaKind::Well:
        Well(c, r);
        break;
    case SkinAreaKind::Button:
        Button(c, r, a.caption);
        break;
    case SkinAreaKind::PlusMinus: {
        // Text well, then "-" and "+" squares of the row's height.
        const int sq = a.height;
        Well(c, CRect(r.left, r.top, r.right - 2 * sq, r.bottom));
        Button(c, CRect(r.right - 2 * sq, r.top, r.right - sq, r.bottom), "-");
        Button(c, CRect(r.right - sq, r.top, r.right, r.bottom), "+");
        if (a.caption && *a.caption) Text(c, a.caption, CRect(r.left - 60, r.top, r.left - 3, r.bottom), kCaption, 9,
                                         gui::kRightText);
        break;
    }
    case SkinAreaKind::Caption:
        Text(c, a.caption, r, kCaption, 9, AlignOf(a.align));
        break;
    case SkinAreaKind::Title:
        Text(c, a.caption, r, AccentOf(a.imageId), kTitleSize, AlignOf(a.align));
        break;
    case SkinAreaKind::Grid: {
        // Each cell starts with its step's number (numbered down each column); the grid draws the
        // playhead marker and the velocity right of it.
        Well(c, r);
        const int cw = a.width / a.columns, ch = a.height / a.rows;
        for (int y = 0; y < a.rows; ++y)
            for (int x = 0; x < a.columns; ++x) {
                const CRect cell = CRect::fromSize(r.left + x * cw, r.top + y * ch, cw, ch);
                Bevel(c, cell, kDark, kWellEdge);
                Text(c, std::to_string(x * a.rows + y + 1),
                     CRect::fromSize(cell.left, cell.top, pages::kStepTextOffset - 2, ch), kDim, 9, gui::kRightText);
            }
        break;
    }
    }
}

void PaintBackground(CDrawContext& c, const SkinImage& img, const std::vector<SkinArea>& areas)
{
    const CRect all(0, 0, img.width, img.height);
    if (img.kind == SkinKind::Page) {
        Fill(c, all, kPage);
        for (int y = 0; y < img.height; y += 4) Fill(c, CRect(0, y, img.width, y + 1), kPageLine);
        Text(c, "QUENDRIX", CRect(img.width - 120, img.height - 22, img.width - 8, img.height - 4), kDim, 18,
             gui::kRightText);
        // The back page names itself; the main page's sections carry their own titles.
        if (img.id == 255 && img.caption)
            Text(c, img.caption, CRect(20, 14, 300, 34), AccentOf(img.id), 18, gui::kLeftText);
    } else {
        Fill(c, all, kPanel);
        Bevel(c, all, kLight, kDark);
        // The section's accent: a line along the top; the title is one of the areas, placed clear
        // of the panel's controls.
        if (img.width >= 100)
            Fill(c, CRect(1, 1, img.width - 1, 2), AccentOf(img.id));
    }
    for (const SkinArea& a : areas)
        if (a.imageId == img.id) PaintArea(c, a);
}

void PaintKnob(CDrawContext& c, const SkinImage& img, int frame)
{
    const int w = img.width, h = img.frameHeight();
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, radius = std::min(w, h) / 2.0 - 1.5;
    // Disc with a rim, smooth edge in the alpha (strips are drawn over a repainted background).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d > radius + 1.0) continue;
            const CColor base = d > radius - 2.0 ? kKnobRim : kKnob;
            const uint8_t a = d <= radius ? 255 : static_cast<uint8_t>(255.0 * (radius + 1.0 - d));
            c.drawPoint(CPoint(x, y), CColor{base.red, base.green, base.blue, a});
        }
    const double start = 90.0 + img.sweep / 2.0;
    const double deg = start - img.sweep * static_cast<double>(frame) / (img.frames - 1);
    const double rad = deg * kPi / 180.0;
    if (img.bipolar) {
        c.drawPoint(CPoint(static_cast<int>(std::lround(cx)), 0), kPointer);
        c.drawPoint(CPoint(static_cast<int>(std::lround(cx)), 1), kPointer);
    }
    // Anti-aliased pointer: coverage from each pixel's distance to the pointer segment, so every
    // frame of even a small knob differs from its neighbours.
    const double inner = radius * 0.2, outer = radius - 2.0;
    const double dx = std::cos(rad), dy = -std::sin(rad);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = x - cx, py = y - cy;
            const double along = std::clamp(px * dx + py * dy, inner, outer);
            const double d = std::hypot(px - along * dx, py - along * dy);
            const double cover = std::clamp(1.4 - d, 0.0, 1.0);
            if (cover <= 0.0) continue;
            c.drawPoint(CPoint(x, y), CColor{kPointer.red, kPointer.green, kPointer.blue,
                                             static_cast<uint8_t>(std::lround(cover * 255.0))});
        }
}

void PaintState(CDrawContext& c, const SkinImage& img, int state)
{
    const int w = img.width, h = img.frameHeight();
    const CRect r(0, 0, w, h);
    Fill(c, r, kPanel);
    Bevel(c, r, kLight, kDark);
    const bool on = img.frames == 2 ? state == 1 : true;
    const std::string caption = Part(img.caption, state);
    if (!caption.empty() && h >= 12) {
        Fill(c, CRect(1, 1, w - 1, h - 1), on ? kLit : kFace);
        Text(c, caption, r, on ? gui::kWhiteCColor : kDim, 9);
        return;
    }
    // A lamp in the middle; lit for "on" (and, for many-state strips, as bright as the state).
    const int lw = std::max(3, w - 6), lh = std::max(3, h - 6);
    const CRect lamp = CRect::fromSize((w - lw) / 2, (h - lh) / 2, lw, lh);
    CColor colour = on ? kLamp : kWell;
    if (img.frames > 2) {
        const int k = 60 + 195 * state / (img.frames - 1);
        colour = CColor{static_cast<uint8_t>(k), static_cast<uint8_t>(k / 5), static_cast<uint8_t>(k / 5), 255};
    }
    Fill(c, lamp, colour);
    Bevel(c, lamp, kDark, kLight);
}

void PaintRadio(CDrawContext& c, const SkinImage& img, bool selected)
{
    const int h = img.frameHeight();
    Fill(c, CRect(0, 0, img.width, h), kPanel);
    for (int k = 0; k < img.columns * img.rows; ++k) {
        const int col = k % img.columns, row = k / img.columns;
        const CRect cell = CRect::fromSize(col * img.cellWidth, row * img.cellHeight, img.cellWidth, img.cellHeight);
        Fill(c, cell, selected ? kLit : kFace);
        Bevel(c, cell, selected ? kLamp : kLight, kDark);
        Text(c, Part(img.caption, k), cell, selected ? gui::kWhiteCColor : kCaption, 9);
    }
}

} // namespace

RgbaImage PaintSkinImage(const SkinImage& img, const std::vector<SkinArea>& areas)
{
    const bool strip = img.kind == SkinKind::KnobStrip;
    RgbaImage out(img.width, img.height, strip ? gui::kTransparentCColor : kPanel);
    CDrawContext c(out);
    const int fh = img.frameHeight();
    for (int f = 0; f < img.frames; ++f) {
        c.setOffset(CPoint(0, f * fh));
        c.pushClip(CRect(0, 0, img.width, fh));
        switch (img.kind) {
        case SkinKind::Page:
        case SkinKind::Panel:
            PaintBackground(c, img, areas);
            break;
        case SkinKind::KnobStrip:
            PaintKnob(c, img, f);
            break;
        case SkinKind::StateStrip:
            PaintState(c, img, f);
            break;
        case SkinKind::RadioGrid:
            PaintRadio(c, img, f == 1);
            break;
        case SkinKind::MenuField:
            Well(c, CRect(0, 0, img.width, fh));
            break;
        case SkinKind::Handle:
            Fill(c, CRect(0, 0, img.width, fh), kKnobRim);
            Bevel(c, CRect(0, 0, img.width, fh), kPointer, kDark);
            break;
        }
        c.popClip();
    }
    return out;
}

} // namespace qx::skin
