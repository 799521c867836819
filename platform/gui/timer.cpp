// CVSTGUITimer: the list of live timers and their pump.
#include "platform/gui/timer.h"

#include <algorithm>
#include <vector>

#include "platform/gui/gui_clock.h"

namespace qx::gui {
namespace {

// The first live timer. A plain pointer, never destroyed: a host's GUI thread may still idle an
// editor, and so pump its timers, while exit() runs the library's static destructors.
CVSTGUITimer* gFirstLive = nullptr;

} // namespace

CVSTGUITimer::CVSTGUITimer(CView* target, uint32_t fireTimeMs)
    : CView(CRect()), target_(target), interval_(std::max<uint32_t>(1, fireTimeMs))
{
    // At the end, so timers fire in the order they were made.
    CVSTGUITimer** link = &gFirstLive;
    while (*link) {
        previousLive_ = *link;
        link = &(*link)->nextLive_;
    }
    *link = this;
}

CVSTGUITimer::~CVSTGUITimer()
{
    (previousLive_ ? previousLive_->nextLive_ : gFirstLive) = nextLive_;
    if (nextLive_) nextLive_->previousLive_ = previousLive_;
}

bool CVSTGUITimer::isLive(const CVSTGUITimer* timer)
{
    for (const CVSTGUITimer* t = gFirstLive; t; t = t->nextLive_)
        if (t == timer) return true;
    return false;
}

bool CVSTGUITimer::start()
{
    last_ = CurrentGuiClock().milliseconds();
    running_ = true;
    return true;
}

bool CVSTGUITimer::stop()
{
    running_ = false;
    return true;
}

bool CVSTGUITimer::setFireTime(uint32_t ms)
{
    interval_ = std::max<uint32_t>(1, ms);
    return true;
}

void CVSTGUITimer::fire(uint32_t now)
{
    const uint32_t due = last_ + interval_;
    // Keep the rhythm after a slightly late pump; after a long gap start again from now.
    last_ = now - due < interval_ ? due : now;
    if (target_) target_->notify(this, kMsgTimer);
}

void CVSTGUITimer::pumpTimers()
{
    const uint32_t now = CurrentGuiClock().milliseconds();
    // A tick may start, stop or delete timers: work on a snapshot, checking each is still alive.
    std::vector<CVSTGUITimer*> snapshot;
    for (CVSTGUITimer* t = gFirstLive; t; t = t->nextLive_) snapshot.push_back(t);
    for (CVSTGUITimer* t : snapshot) {
        if (!isLive(t)) continue;
        if (t->running_ && static_cast<int32_t>(now - (t->last_ + t->interval_)) >= 0) t->fire(now);
    }
}

} // namespace qx::gui
