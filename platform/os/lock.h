// A recursive mutex whose lock waits at most a given time: the OS lock under the framework's
// Lock_c. The owning thread may lock again and must unlock as often as it locked.
#pragma once

#include <cstdint>

namespace qx::os {

class TimedRecursiveMutex {
public:
    TimedRecursiveMutex();
    ~TimedRecursiveMutex();
    TimedRecursiveMutex(const TimedRecursiveMutex&) = delete;
    TimedRecursiveMutex& operator=(const TimedRecursiveMutex&) = delete;

    // Waits at most timeoutMs; true when acquired. False on time-out, on any other outcome of the
    // wait and when the mutex could not be created. With a fake clock installed (clock.h) the
    // wait polls against the fake clock, so a long time-out is tested without waiting.
    bool Lock(uint32_t timeoutMs);
    // Acquires only when free at once (or already owned by this thread); never waits.
    bool TryLock();
    // Releases once; nothing when the mutex is missing or not owned by this thread.
    void Unlock();
    bool Valid() const { return handle != nullptr; }

private:
    // The system's lock lies inside the object, not on the heap: one in static data that is never
    // destroyed (the editors' skin lock) then leaves nothing behind when the library is unloaded.
    alignas(8) unsigned char storage[48];
    void* handle = nullptr;  // into storage once made: Windows: user-mode lock state; Linux: pthread_mutex_t
};

} // namespace qx::os
