// CModulFrameJx and FrameSwitchGroup_s.
#include "editor/modul_frame.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"

// Places a named container in its parent's coordinates and tests its link to a root by climbing
// parents, and keeps switch records that take one fill per Reset.
CModulFrameJx::CModulFrameJx(int32_t x, int32_t y, int32_t width, int32_t height, qx::gui::CFrame*,
                             qx::gui::CBitmap* background, const char* name)
    : qx::gui::CViewContainer(qx::gui::CRect(x, y, x + width, y + height)), name(name)
{
    setBackground(background);
}

bool CModulFrameJx::IsAttachedTo(const qx::gui::CView* root) const
{
    const qx::gui::CView* current = this;
    for (;;) {
        const qx::gui::CViewContainer* next = current->getParentView();
        // The climb starts at the parent, so a frame is not attached to itself; a null root never
        // matches.
        if (next && next == root)
            return true;
        if (!next || !next->isChild(current))
            return false;
        current = next;
    }
}

bool CModulFrameJx::isTypeOf(const char* typeName) const
{
    return std::strcmp(typeName, "CModulFrameJx") == 0 || qx::gui::CViewContainer::isTypeOf(typeName);
}

void FrameSwitchGroup_s::Reset()
{
    selector = -1;
    parent = -1;
    frames.fill(-1);
}

void FrameSwitchGroup_s::Set(int32_t selectorTag, int32_t parentId, std::span<const int32_t> frameIds)
{
    // The selector doubles as the filled mark: a selectorTag of -1 leaves the record open to
    // another Set.
    if (selector != -1)
        return;
    selector = selectorTag;
    parent = parentId;
    frames.fill(-1);
    // Three ids fill positions 0..2 and leave -1 in the rest; of 30 ids the last 8 are dropped.
    const size_t n = std::min(frameIds.size(), frames.size());
    std::copy_n(frameIds.begin(), n, frames.begin());
}
