// Timer_c: a periodic callback on a system timer that needs no window. Ticks arrive on the
// user-interface side (Windows: the message loop of the thread that started it; Linux: the
// idle pump). At most four timers run at once in the process (kTimerSlotCount slots).
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int kTimerSlotCount = 4;
inline constexpr uint32_t kTimerMessage = 0x0113;  // the message id a timer tick carries

class Timer_c {
public:
    // (user data, message, timer id, system time in ms)
    using TimerCallback = void (*)(void* user, uint32_t message, uintptr_t timerId, uint32_t time);

    Timer_c() = default;
    virtual ~Timer_c();
    Timer_c(const Timer_c&) = delete;
    Timer_c& operator=(const Timer_c&) = delete;

    // Stores the three values, takes a free slot and starts the system timer; returns the new
    // running state (false when no slot is free or the system refuses the timer).
    bool Start(TimerCallback callback, int32_t intervalMs, void* user);
    // Stops the system timer and frees its slot for other timers.
    void Stop();
    // Calls the callback when one is set.
    void Fire(uint32_t message, uintptr_t timerId, uint32_t time);

    bool IsRunning() const { return running.load(std::memory_order_acquire); }
    int32_t GetInterval() const { return interval; }

private:
    static void Trampoline(void* self);

    int32_t interval = 50;
    void* userData = nullptr;
    std::atomic<TimerCallback> callback{nullptr};
    std::atomic<bool> running{false};
    int timerId = 0;  // the OS slot id while running (1..4); kept after Stop
};
