// Lock_c: the engine's only blocking primitive, a recursive mutex whose lock gives up after
// 5000 ms. The audio thread only ever uses TryLock.
#pragma once

#include <cstdint>

#include "platform/os/lock.h"  // qx::os::TimedRecursiveMutex

inline constexpr uint32_t kLockTimeoutMs = 5000;

class Lock_c {
public:
    Lock_c() = default;
    virtual ~Lock_c() = default;
    Lock_c(const Lock_c&) = delete;
    Lock_c& operator=(const Lock_c&) = delete;

    // Waits at most 5000 ms. False on time-out, on any other outcome and without a mutex; the
    // caller unlocks only after true.
    bool Lock() { return mutex.Lock(kLockTimeoutMs); }
    // Acquires only when the mutex is free at once (or already owned by this thread).
    bool TryLock() { return mutex.TryLock(); }
    void Unlock() { mutex.Unlock(); }
    // False when the mutex could not be created: Lock then fails at once, every time.
    bool HasMutex() const { return mutex.Valid(); }

private:
    qx::os::TimedRecursiveMutex mutex;
};

// Guards the editors' shared skin-bitmap cache; never destroyed, it goes with the library.
Lock_c& SkinCacheLock();
