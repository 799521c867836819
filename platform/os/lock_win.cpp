// Windows timed recursive mutex: an owner and a depth under a slim lock, waiters on a condition
// variable.
#include "platform/os/lock.h"

#include <windows.h>

#include <new>

#include "platform/os/clock.h"
#include "platform/os/library_static.h"

namespace qx::os {

namespace {

// A user-mode lock: taking and giving back an uncontended lock never enters the kernel (nor, under
// wine, its server), as a kernel mutex does at every call; the audio thread takes several a block.
struct LockState {
    SRWLOCK guard = SRWLOCK_INIT;  // held only around the owner's bookkeeping
    CONDITION_VARIABLE released = CONDITION_VARIABLE_INIT;
    DWORD owner = 0;  // thread id; 0 when free
    uint32_t depth = 0;
};

LockState* S(void* h) { return static_cast<LockState*>(h); }

// With the guard held: takes the lock when it is free or already the caller's.
bool Take(LockState& s, DWORD me)
{
    if (s.owner != 0 && s.owner != me)
        return false;
    s.owner = me;
    ++s.depth;
    return true;
}

} // namespace

TimedRecursiveMutex::TimedRecursiveMutex()
{
    static_assert(sizeof(LockState) <= sizeof(storage) && alignof(LockState) <= 8);
    handle = ::new (static_cast<void*>(storage)) LockState;
}

// The lock state needs no release: an SRW lock and a condition variable hold nothing of the system's.
TimedRecursiveMutex::~TimedRecursiveMutex() = default;

bool TimedRecursiveMutex::Lock(uint32_t timeoutMs)
{
    if (!handle)
        return false;
    if (timeoutMs == 0)
        return TryLock();
    const uint32_t start = Milliseconds();
    if (FakeClockInstalled()) {
        // Poll against the fake clock, so the time-out costs no real time in tests.
        for (;;) {
            if (TryLock())
                return true;
            if (Milliseconds() - start >= timeoutMs)
                return false;
            SleepMilliseconds(1);
        }
    }
    LockState& s = *S(handle);
    const DWORD me = GetCurrentThreadId();
    AcquireSRWLockExclusive(&s.guard);
    bool taken = Take(s, me);
    while (!taken) {
        const uint32_t elapsed = Milliseconds() - start;
        if (elapsed >= timeoutMs)
            break;
        SleepConditionVariableSRW(&s.released, &s.guard, static_cast<DWORD>(timeoutMs - elapsed), 0);
        taken = Take(s, me);
    }
    ReleaseSRWLockExclusive(&s.guard);
    return taken;
}

bool TimedRecursiveMutex::TryLock()
{
    if (!handle)
        return false;
    LockState& s = *S(handle);
    // Another thread in the bookkeeping counts as busy: the caller never waits.
    if (!TryAcquireSRWLockExclusive(&s.guard))
        return false;
    const bool taken = Take(s, GetCurrentThreadId());
    ReleaseSRWLockExclusive(&s.guard);
    return taken;
}

void TimedRecursiveMutex::Unlock()
{
    if (!handle)
        return;
    LockState& s = *S(handle);
    AcquireSRWLockExclusive(&s.guard);
    bool freed = false;
    if (s.owner == GetCurrentThreadId() && s.depth > 0 && --s.depth == 0) {
        s.owner = 0;
        freed = true;
    }
    ReleaseSRWLockExclusive(&s.guard);
    if (freed)
        WakeAllConditionVariable(&s.released);
}

// SRWLOCK_INIT and CONDITION_VARIABLE_INIT are one null pointer each.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void StaticLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }

void StaticLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }

void StaticCondition::wait(StaticLock& lock)
{
    SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&condition_),
                              reinterpret_cast<SRWLOCK*>(&lock.srw_), INFINITE, 0);
}

void StaticCondition::notifyAll() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&condition_)); }

} // namespace qx::os
