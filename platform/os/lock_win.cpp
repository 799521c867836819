#include "platform/os/lock.h"

#include <windows.h>

#include "platform/os/clock.h"

namespace qx::os {

namespace {

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

// One wait; an abandoned mutex is owned by the caller now: release it and report false, as the
// lock counts every outcome but WAIT_OBJECT_0 as a failure.
bool WaitOnce(HANDLE h, DWORD ms)
{
    const DWORD rc = WaitForSingleObject(h, ms);
    if (rc == WAIT_OBJECT_0)
        return true;
    if (rc == WAIT_ABANDONED)
        ReleaseMutex(h);
    return false;
}

} // namespace

TimedRecursiveMutex::TimedRecursiveMutex()
{
    handle = CreateMutexW(nullptr, FALSE, nullptr);
}

TimedRecursiveMutex::~TimedRecursiveMutex()
{
    if (handle)
        CloseHandle(H(handle));
}

bool TimedRecursiveMutex::Lock(uint32_t timeoutMs)
{
    if (!handle)
        return false;
    if (!FakeClockInstalled() || timeoutMs == 0)
        return WaitOnce(H(handle), static_cast<DWORD>(timeoutMs));
    // With a fake clock: poll against it, so the time-out costs no real time in tests.
    const uint32_t start = Milliseconds();
    for (;;) {
        if (WaitOnce(H(handle), 0))
            return true;
        if (Milliseconds() - start >= timeoutMs)
            return false;
        SleepMilliseconds(1);
    }
}

bool TimedRecursiveMutex::TryLock()
{
    return handle && WaitOnce(H(handle), 0);
}

void TimedRecursiveMutex::Unlock()
{
    if (handle)
        ReleaseMutex(H(handle));
}

} // namespace qx::os
