// CPoint and CRect: integer pixel geometry of the GUI kit. A rectangle holds its left and top edges
// and excludes its right and bottom ones, so width = right - left.
#pragma once

#include <algorithm>

namespace qx::gui {

struct CPoint {
    int x = 0;
    int y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int px, int py) : x(px), y(py) {}
    constexpr CPoint& offset(int dx, int dy) { x += dx; y += dy; return *this; }
    constexpr bool operator==(const CPoint&) const = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    static constexpr CRect fromSize(int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); }

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr CPoint topLeft() const { return CPoint(left, top); }
    constexpr CRect& offset(int dx, int dy)
    {
        left += dx; right += dx; top += dy; bottom += dy;
        return *this;
    }
    constexpr CRect& moveTo(int x, int y) { return offset(x - left, y - top); }
    constexpr bool pointInside(const CPoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Intersection; an empty result keeps left <= right and top <= bottom.
    constexpr CRect& bound(const CRect& o)
    {
        left = std::max(left, o.left); top = std::max(top, o.top);
        right = std::max(left, std::min(right, o.right)); bottom = std::max(top, std::min(bottom, o.bottom));
        return *this;
    }
    constexpr bool rectOverlap(const CRect& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    constexpr CRect& unite(const CRect& o)
    {
        if (o.isEmpty()) return *this;
        if (isEmpty()) return *this = o;
        left = std::min(left, o.left); top = std::min(top, o.top);
        right = std::max(right, o.right); bottom = std::max(bottom, o.bottom);
        return *this;
    }
    constexpr bool operator==(const CRect&) const = default;
};

} // namespace qx::gui
