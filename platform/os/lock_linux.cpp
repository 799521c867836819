// Linux timed recursive mutex over pthreads, polled when a test's fake clock is installed.
#include "platform/os/lock.h"

#include <cerrno>
#include <new>
#include <pthread.h>
#include <time.h>

#include "platform/os/clock.h"
#include "platform/os/library_static.h"

namespace qx::os {

namespace {

pthread_mutex_t* M(void* h) { return static_cast<pthread_mutex_t*>(h); }

// Polls against Milliseconds(): used with a fake clock, whose time only moves when the waiting
// thread sleeps (or a test advances it).
bool PollLock(pthread_mutex_t* m, uint32_t timeoutMs)
{
    const uint32_t start = Milliseconds();
    for (;;) {
        if (pthread_mutex_trylock(m) == 0)
            return true;
        if (Milliseconds() - start >= timeoutMs)
            return false;
        SleepMilliseconds(1);
    }
}

} // namespace

TimedRecursiveMutex::TimedRecursiveMutex()
{
    static_assert(sizeof(pthread_mutex_t) <= sizeof(storage) && alignof(pthread_mutex_t) <= 8);
    auto* m = ::new (static_cast<void*>(storage)) pthread_mutex_t;
    pthread_mutexattr_t attr;
    bool ok = pthread_mutexattr_init(&attr) == 0;
    if (ok) {
        ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(m, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    if (ok)
        handle = m;
}

TimedRecursiveMutex::~TimedRecursiveMutex()
{
    if (handle)
        pthread_mutex_destroy(M(handle));
}

bool TimedRecursiveMutex::Lock(uint32_t timeoutMs)
{
    if (!handle)
        return false;
    pthread_mutex_t* m = M(handle);
    if (pthread_mutex_trylock(m) == 0)
        return true;
    if (timeoutMs == 0)
        return false;
    if (FakeClockInstalled())
        return PollLock(m, timeoutMs);

    // pthread_mutex_timedlock takes an absolute CLOCK_REALTIME time; the deadline itself is kept
    // on the monotonic clock, and the wait is cut into slices so that a jump of the wall clock
    // cannot stretch or shorten it by more than a slice.
    const uint32_t start = Milliseconds();
    for (;;) {
        const uint32_t elapsed = Milliseconds() - start;
        if (elapsed >= timeoutMs)
            return false;
        uint32_t slice = timeoutMs - elapsed;
        if (slice > 100)
            slice = 100;
        timespec abs{};
        clock_gettime(CLOCK_REALTIME, &abs);
        abs.tv_sec += static_cast<time_t>(slice / 1000u);
        abs.tv_nsec += static_cast<long>(slice % 1000u) * 1000000L;
        if (abs.tv_nsec >= 1000000000L) {
            abs.tv_sec += 1;
            abs.tv_nsec -= 1000000000L;
        }
        const int rc = pthread_mutex_timedlock(m, &abs);
        if (rc == 0)
            return true;
        if (rc != ETIMEDOUT && rc != EINTR)
            return false;
    }
}

bool TimedRecursiveMutex::TryLock()
{
    return handle && pthread_mutex_trylock(M(handle)) == 0;
}

void TimedRecursiveMutex::Unlock()
{
    if (handle)
        pthread_mutex_unlock(M(handle));
}

void StaticLock::lock() { pthread_mutex_lock(&mutex_); }

void StaticLock::unlock() { pthread_mutex_unlock(&mutex_); }

void StaticCondition::wait(StaticLock& lock) { pthread_cond_wait(&condition_, &lock.mutex_); }

void StaticCondition::notifyAll() { pthread_cond_broadcast(&condition_); }

} // namespace qx::os
