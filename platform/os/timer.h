// Periodic timers without a window: four process-wide slots, the OS layer under Timer_c.
// Windows: a real SetTimer(NULL, ...) timer per slot, served through the slot's own static
// trampoline by the message loop of the thread that started it. Linux: the program starts no
// thread; due timers run inside PumpTimers(), which the host's idle calls and the editor's event
// loop call; due-ness follows Milliseconds() (clock.h), so a fake clock drives them in tests.
// A slot is freed by StopTimer; the rule "a slot once taken is never released" is the
// framework's Timer_c policy on top of this layer.
#pragma once

#include <cstdint>

namespace qx::os {

inline constexpr int kTimerSlotCount = 4;

using TimerProc = void (*)(void* user);

// Starts a periodic timer (interval clamped to 10..0x7FFFFFFF ms, as Windows does) calling
// proc(user) every interval. Returns the slot id 1..4, or 0 when no slot is free, proc is null or
// the system refuses the timer.
int StartTimer(uint32_t intervalMs, TimerProc proc, void* user);
// Stops the timer of a slot and frees the slot; nothing for an id that is not running. After it
// returns no new call of the proc starts (a call already running on another thread may finish).
void StopTimer(int id);
bool TimerRunning(int id);
// Linux: runs every due timer once on the calling thread (missed intervals are coalesced into
// one call, as WM_TIMER is). Windows: dispatches the calling thread's pending messages
// (PeekMessage/DispatchMessage; a WM_QUIT met is posted again), so a console host can pump.
void PumpTimers();

// Test hook: stops every timer and frees all slots.
void ResetTimersForTesting();

} // namespace qx::os
