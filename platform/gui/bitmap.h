// CBitmap: a reference-counted RGBA picture, made from a PNG resource by integer id or from pixels.
// A resource that is missing or refused (not a PNG, truncated, larger than any editor image) gives
// a placeholder picture and a readable error instead of failing.
#pragma once

#include <string>

#include "platform/gui/geometry.h"
#include "platform/gui/rgba_image.h"

namespace qx::gui {

class CDrawContext;

class CBitmap {
public:
    explicit CBitmap(int resourceId);
    explicit CBitmap(RgbaImage pixels);

    void remember() { ++refs_; }
    void forget();  // deletes the bitmap when the last reference goes
    int getNbReference() const { return refs_; }

    int getResourceId() const { return resourceId_; }
    int getWidth() const { return image_.width(); }
    int getHeight() const { return image_.height(); }
    const RgbaImage& image() const { return image_; }
    bool isOpaque() const { return opaque_; }

    bool isLoaded() const { return error_.empty(); }   // false: the placeholder is shown
    const std::string& loadError() const { return error_; }

    // Draws the picture's region at `offset` into `dest`; the transparent form is the same blit
    // (every pixel is alpha-blended).
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint()) const;
    void drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint()) const
    {
        draw(context, dest, offset);
    }

private:
    ~CBitmap() = default;
    void makePlaceholder(int width, int height);
    void scanOpacity();

    int refs_ = 1;
    int resourceId_ = -1;
    RgbaImage image_;
    bool opaque_ = false;
    std::string error_;
};

} // namespace qx::gui
