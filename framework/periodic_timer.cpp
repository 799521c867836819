// Timer_c: starting and stopping a windowless periodic timer in one of the process's slots.
#include "framework/periodic_timer.h"

#include "platform/os/clock.h"
#include "platform/os/timer.h"

static_assert(kTimerSlotCount == qx::os::kTimerSlotCount);

Timer_c::~Timer_c()
{
    if (running.load(std::memory_order_acquire)) Stop();
    callback.store(nullptr, std::memory_order_release);
}

bool Timer_c::Start(TimerCallback cb, int32_t intervalMs, void* user)
{
    if (running.load(std::memory_order_acquire)) Stop();  // never leave a slot behind
    callback.store(cb, std::memory_order_release);
    userData = user;
    interval = intervalMs;
    const uint32_t ms = intervalMs > 0 ? static_cast<uint32_t>(intervalMs) : 0u;
    const int id = qx::os::StartTimer(ms, &Timer_c::Trampoline, this);
    if (id != 0) timerId = id;
    running.store(id != 0, std::memory_order_release);
    return id != 0;
}

void Timer_c::Stop()
{
    // Slot ids are reused, so a stopped timer must not stop whoever holds its old slot now.
    if (running.exchange(false, std::memory_order_acq_rel) && timerId != 0) qx::os::StopTimer(timerId);
}

void Timer_c::Fire(uint32_t message, uintptr_t id, uint32_t time)
{
    TimerCallback cb = callback.load(std::memory_order_acquire);
    if (cb) cb(userData, message, id, time);
}

void Timer_c::Trampoline(void* self)
{
    Timer_c* timer = static_cast<Timer_c*>(self);
    timer->Fire(kTimerMessage, static_cast<uintptr_t>(timer->timerId), qx::os::Milliseconds());
}
