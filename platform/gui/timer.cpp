// CVSTGUITimer: the list of live timers and their pump.
#include "platform/gui/timer.h"

#include <algorithm>
#include <vector>

#include "platform/gui/gui_clock.h"

namespace qx::gui {
namespace {

std::vector<CVSTGUITimer*>& LiveTimers()
{
    static std::vector<CVSTGUITimer*> timers;
    return timers;
}

} // namespace

CVSTGUITimer::CVSTGUITimer(CView* target, uint32_t fireTimeMs)
    : CView(CRect()), target_(target), interval_(std::max<uint32_t>(1, fireTimeMs))
{
    LiveTimers().push_back(this);
}

CVSTGUITimer::~CVSTGUITimer()
{
    auto& t = LiveTimers();
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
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
    const std::vector<CVSTGUITimer*> snapshot = LiveTimers();
    for (CVSTGUITimer* t : snapshot) {
        const auto& live = LiveTimers();
        if (std::find(live.begin(), live.end(), t) == live.end()) continue;
        if (t->running_ && static_cast<int32_t>(now - (t->last_ + t->interval_)) >= 0) t->fire(now);
    }
}

} // namespace qx::gui
