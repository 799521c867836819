// LibraryStatic, StaticLock and StaticCondition: process-wide state of the plug-in library that a
// thread may still reach while the process exits. A host may end its process with the plug-in at
// work (GDK calls exit() at a fatal X error while the host's GUI thread idles the editor), and
// exit() runs the library's static destructors as an unload does: an object they destroy would be
// met destroyed by that thread. These are built in place in the library's own static data and
// never destroyed: they stay whole until the process ends and go with the library's mapping when it
// is unloaded. What they hold of the heap is freed by its last user, or at the unload by a hook that
// leaves them empty and usable, so a host that scans by loading and unloading the plug-in keeps
// nothing behind.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace qx::os {

// A T built in place on first use (as a function's static) or at the library's load (at namespace
// scope), whose destructor never runs.
template <typename T>
class LibraryStatic {
public:
    template <typename... Args>
    explicit LibraryStatic(Args&&... args)
    {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    LibraryStatic(const LibraryStatic&) = delete;
    LibraryStatic& operator=(const LibraryStatic&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

// A lock that needs neither a destructor nor anything of the system's (no heap, no handle): an
// unload leaves nothing behind and an exit never destroys it. Not recursive. Fits std::lock_guard
// and std::unique_lock.
class StaticLock {
public:
    constexpr StaticLock() = default;
    StaticLock(const StaticLock&) = delete;
    StaticLock& operator=(const StaticLock&) = delete;

    void lock();
    void unlock();

private:
    friend class StaticCondition;
#if defined(_WIN32)
    void* srw_ = nullptr;  // an SRWLOCK, SRWLOCK_INIT
#else
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

// A condition to wait on under a StaticLock, alike in needing nothing of the system's.
class StaticCondition {
public:
    constexpr StaticCondition() = default;
    StaticCondition(const StaticCondition&) = delete;
    StaticCondition& operator=(const StaticCondition&) = delete;

    // Waits, the lock held on entry and again on return; may wake without a notify.
    void wait(StaticLock& lock);
    template <typename Done>
    void wait(StaticLock& lock, Done done)
    {
        while (!done()) wait(lock);
    }
    void notifyAll();

private:
#if defined(_WIN32)
    void* condition_ = nullptr;  // a CONDITION_VARIABLE, CONDITION_VARIABLE_INIT
#else
    pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
#endif
};

static_assert(std::is_trivially_destructible_v<LibraryStatic<StaticLock>>);
static_assert(std::is_trivially_destructible_v<StaticLock>);
static_assert(std::is_trivially_destructible_v<StaticCondition>);

} // namespace qx::os
