// CModulFrameJx, the editor's named page and sub-frame container, and FrameSwitchGroup_s, the
// record of one switch group: which frame of a list a parent shows, following a selector.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/gui/view_container.h"

namespace qx::gui {
class CBitmap;
class CFrame;
}  // namespace qx::gui

// A kit container with a name (kept by pointer: the creator keeps the text alive). Its rectangle
// is (x, y) to (x + width, y + height) in its parent's coordinates; its background bitmap fills it.
class CModulFrameJx : public qx::gui::CViewContainer {
public:
    CModulFrameJx(int32_t x, int32_t y, int32_t width, int32_t height, qx::gui::CFrame* frame,
                  qx::gui::CBitmap* background, const char* name);

    const char* GetName() const { return name; }
    // Whether the parent chain reaches `root` with every container on the way holding the view it
    // was reached from: a frame removed from its page is not attached, though it remembers the page.
    virtual bool IsAttachedTo(const qx::gui::CView* root) const;

    bool isTypeOf(const char* name) const override;

protected:
    ~CModulFrameJx() override = default;

private:
    const char* name;
};

// Selector tag, parent frame number and the frame numbers for selector positions 0..21 (-1 where
// a position shows no frame). A record is filled once: later fills are ignored until it is reset.
struct FrameSwitchGroup_s {
    static constexpr int32_t kFrameCount = 22;

    FrameSwitchGroup_s() { Reset(); }
    void Reset();
    // Fills the record when it is empty (selector -1); frames beyond 22 are left out, missing ones
    // are -1.
    void Set(int32_t selectorTag, int32_t parentId, std::span<const int32_t> frameIds);
    int32_t GetSelector() const { return selector; }
    int32_t GetParent() const { return parent; }
    const std::array<int32_t, kFrameCount>& GetFrames() const { return frames; }

private:
    int32_t selector = -1;
    int32_t parent = -1;
    std::array<int32_t, kFrameCount> frames{};
};
