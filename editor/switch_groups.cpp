// SynthEditor_c: the numbered sub-frames (created from skin pictures, owned by the table, hung into
// one another) and the switch groups that choose which frame of a list a parent shows.
#include <algorithm>
#include <new>

#include "editor/synth_editor.h"
#include "platform/gui/bitmap.h"
#include "plugin/synth.h"

namespace {

bool ValidNumber(int32_t number)
{
    return number >= 1 && number < SynthEditor_c::kSubFrameSlots;
}

// Entries before the first number <= 0.
size_t ListLength(std::span<const int32_t> list)
{
    return static_cast<size_t>(std::find_if(list.begin(), list.end(), [](int32_t n) { return n <= 0; }) - list.begin());
}

} // namespace

// ---- The sub-frame table ---------------------------------------------------------------------------
// The kit's containers hold a reference to each child: a numbered frame taken out of a parent
// "without release" drops the parent's reference, and the table's own keeps it alive.

CModulFrameJx* SynthEditor_c::CreateSubFrame(int32_t number, int32_t x, int32_t y, qx::gui::CBitmap* bitmap,
                                             const char* name)
{
    if (!ValidNumber(number) || x < 0 || y < 0 || !bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0)
        return nullptr;
    CModulFrameJx*& slot = subFrames[static_cast<size_t>(number)];
    if (slot)
        return nullptr;
    slot = new (std::nothrow) CModulFrameJx(x, y, bitmap->getWidth(), bitmap->getHeight(), frame, bitmap, name);
    return slot;
}

bool SynthEditor_c::StoreSubFrame(int32_t number, CModulFrameJx* page)
{
    if (!ValidNumber(number) || !page || subFrames[static_cast<size_t>(number)])
        return false;
    subFrames[static_cast<size_t>(number)] = page;
    return true;
}

CModulFrameJx* SynthEditor_c::GetSubFrame(int32_t number) const
{
    return ValidNumber(number) ? subFrames[static_cast<size_t>(number)] : nullptr;
}

void SynthEditor_c::RemoveSubFrameFrom(qx::gui::CViewContainer* container, int32_t number, bool release)
{
    CModulFrameJx* child = GetSubFrame(number);
    if (!container || !child)
        return;
    container->removeView(child, true);
    // Released: the table lets go of it too, so no slot names a frame that is gone.
    if (release)
        ReleaseContainer(subFrames[static_cast<size_t>(number)]);
}

void SynthEditor_c::RemoveSubFrame(int32_t parentNumber, int32_t childNumber, bool release)
{
    CModulFrameJx* parent = GetSubFrame(parentNumber);
    if (childNumber >= 0 && childNumber < kSubFrameSlots && parent && subFrames[static_cast<size_t>(childNumber)])
        RemoveSubFrameFrom(parent, childNumber, release);
}

void SynthEditor_c::AttachSubFrame(int32_t parentNumber, int32_t childNumber)
{
    CModulFrameJx* parent = GetSubFrame(parentNumber);
    CModulFrameJx* child = GetSubFrame(childNumber);
    if (!parent || !child)
        return;
    if (parent->isChild(child))
        parent->removeView(child, true);
    if (frame && parent->IsAttachedTo(frame)) {
        parent->addView(child);
        child->invalid();
    }
}

void SynthEditor_c::SelectSubFrame(qx::gui::CViewContainer* parent, std::span<const int32_t> list, int32_t position,
                                   bool& changed)
{
    const size_t n = ListLength(list);
    if (!parent || n == 0)
        return;
    position = std::clamp(position, 0, static_cast<int32_t>(n) - 1);
    CModulFrameJx* selected = GetSubFrame(list[static_cast<size_t>(position)]);
    if (!selected)
        return;
    const bool wasChild = parent->isChild(selected);
    auto* attachable = dynamic_cast<CModulFrameJx*>(parent);
    const bool attached = frame && (parent == frame || (attachable && attachable->IsAttachedTo(frame)));
    // Already shown: nothing to do. Taking it out and in again would ask for a full refresh, and
    // every full refresh applies the groups again: the editor would refresh on every idle.
    if (wasChild && attached)
        return;
    if (wasChild) {
        parent->removeView(selected, true);
    } else {
        for (size_t k = 0; k < n; ++k) {
            CModulFrameJx* shown = GetSubFrame(list[k]);
            if (!shown)
                return;  // a listed number without a frame: nothing is added
            if (parent->isChild(shown)) {
                parent->removeView(shown, true);
                changed = true;
                break;
            }
        }
    }
    if (attached) {
        parent->addView(selected);
        changed = true;
        RequestFullRefresh();
        selected->invalid();
    } else if (wasChild) {
        changed = true;  // it stays removed
    }
}

void SynthEditor_c::SelectView(qx::gui::CViewContainer* parent, std::span<qx::gui::CView* const> views,
                               int32_t position)
{
    const size_t n = static_cast<size_t>(std::find(views.begin(), views.end(), nullptr) - views.begin());
    if (!parent || n == 0)
        return;
    qx::gui::CView* chosen = views[static_cast<size_t>(std::clamp(position, 0, static_cast<int32_t>(n) - 1))];
    if (parent->isChild(chosen))
        return;
    for (size_t k = 0; k < n; ++k)
        parent->removeView(views[k], true);
    parent->addView(chosen);
    RequestFullRefresh();
    chosen->invalid();
}

void SynthEditor_c::DetachSubFrames(int32_t count)
{
    count = std::min(count, kSubFrameSlots);
    for (int32_t i = 1; i < count; ++i) {
        CModulFrameJx* parent = subFrames[static_cast<size_t>(i)];
        if (!parent)
            continue;
        for (int32_t j = 1; j < count; ++j) {
            CModulFrameJx* child = subFrames[static_cast<size_t>(j)];
            if (child && parent->isChild(child)) {
                DetachSubFrameTree(j, count);
                parent->removeView(child, true);
            }
        }
    }
    for (int32_t i = 1; mainPage && i < count; ++i) {
        CModulFrameJx* child = subFrames[static_cast<size_t>(i)];
        if (child && mainPage->isChild(child))
            mainPage->removeView(child, true);
    }
}

void SynthEditor_c::DetachSubFrameTree(int32_t number, int32_t count)
{
    CModulFrameJx* parent = GetSubFrame(number);
    if (!parent)
        return;
    count = std::min(count, kSubFrameSlots);
    for (int32_t i = 1; i < count; ++i) {
        CModulFrameJx* child = subFrames[static_cast<size_t>(i)];
        if (child && child != parent && parent->isChild(child)) {
            DetachSubFrameTree(i, count);
            parent->removeView(child, true);
        }
    }
}

void SynthEditor_c::ReleaseContainer(CModulFrameJx*& slot)
{
    if (!slot)
        return;
    slot->removeAll(true);
    slot->forget();
    slot = nullptr;
}

// ---- Switch groups -------------------------------------------------------------------------------

void SynthEditor_c::AddSwitchGroup(int32_t selector, int32_t parentNumber, std::span<const int32_t> frames)
{
    if (switchGroupCount >= kSwitchGroupCapacity)
        return;
    switchGroups[static_cast<size_t>(switchGroupCount)].Set(selector, parentNumber, frames);
    ++switchGroupCount;
}

void SynthEditor_c::ApplySwitchGroups(int32_t tag)
{
    if (!engine || !IsBuilt())
        return;
    const auto begin = switchGroups.begin();
    const auto end = begin + switchGroupCount;
    const bool apply = tag == -1 || std::any_of(begin, end, [tag](const FrameSwitchGroup_s& g) {
                           return g.GetSelector() == tag;
                       });
    if (apply) {
        // A pass changes something only when a frame is shown or hidden; a layout whose groups
        // fight over one frame would never settle, so the passes stop at the limit.
        lastSwitchPasses = 0;
        bool changed = true;
        while (changed && lastSwitchPasses < GetSwitchPassLimit()) {
            changed = false;
            ++lastSwitchPasses;
            for (auto g = begin; g != end; ++g) {
                const int32_t selector = g->GetSelector();
                if (selector <= 0)
                    continue;
                const int32_t position = engine->GetParameterIntValue(selector) - engine->GetParameterMin(selector);
                SelectSubFrame(GetSubFrame(g->GetParent()), g->GetFrames(), position, changed);
            }
            if (changed)
                OnSwitchGroupsChanged();
        }
    }
    // This host needs the whole window drawn again after its frames were switched. Inside a refresh
    // pass the pass ends with a whole-window redraw instead: a request from here would make every
    // pass ask for the next one.
    if (engine->GetHostKind() == kHostFruity) {
        if (refreshing)
            redrawAfterPass = true;
        else
            RequestFullRefresh();
    }
}
