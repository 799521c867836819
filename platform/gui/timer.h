// CVSTGUITimer: a periodic timer owned by a view, firing target->notify(timer, kMsgTimer) on the UI
// thread when the frame's idle pumps timers (the plug-in starts no thread of its own). After a
// late pump it fires once and keeps its rhythm when it can. Changing the interval while running
// times the next tick from the last one.
#pragma once

#include <cstdint>

#include "platform/gui/view.h"

namespace qx::gui {

class CVSTGUITimer : public CView {
public:
    CVSTGUITimer(CView* target, uint32_t fireTimeMs = 100);
    ~CVSTGUITimer() override;

    bool start();
    bool stop();
    bool isRunning() const { return running_; }
    bool setFireTime(uint32_t ms);
    uint32_t getFireTime() const { return interval_; }

    // Fires every running timer that is due on the current clock. Called by frames' idle.
    static void pumpTimers();

private:
    void fire(uint32_t now);
    static bool isLive(const CVSTGUITimer* timer);

    CView* target_;
    uint32_t interval_;
    uint32_t last_ = 0;  // start or last firing
    bool running_ = false;
    // The live timers' list runs through the timers themselves: it holds nothing a process's exit
    // could destroy while a host's thread still pumps them.
    CVSTGUITimer* previousLive_ = nullptr;
    CVSTGUITimer* nextLive_ = nullptr;
};

} // namespace qx::gui
