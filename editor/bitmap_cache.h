// SkinBitmapCache_c: the skin pictures shared by every editor of the process. A picture is decoded
// once, on its first request, and kept until the last editor goes away; editors register when
// they are constructed and release when they are destroyed.
//
// Threads: editors of different plug-in instances may run on different threads; every access
// holds the cache lock, only for one lookup, registration or release. A cache whose lock could not
// be created works unlocked instead of waiting for a lock that never comes.
#pragma once

#include <array>
#include <cstdint>

class Lock_c;
namespace qx::gui {
class CBitmap;
}

class SkinBitmapCache_c {
public:
    // Slot i holds the picture of resource id i.
    static constexpr int32_t kSlotCount = 601;

    // lock: null (or one without a mutex) for a cache that cannot lock.
    explicit SkinBitmapCache_c(Lock_c* lock);
    ~SkinBitmapCache_c();
    SkinBitmapCache_c(const SkinBitmapCache_c&) = delete;
    SkinBitmapCache_c& operator=(const SkinBitmapCache_c&) = delete;

    // The process's cache, guarded by the process-wide skin lock; never destroyed, it goes with the
    // library.
    static SkinBitmapCache_c& Process();

    // An editor arrives: the first one of the process starts with empty slots (and makes the
    // skin's pictures loadable).
    void Register();
    // An editor goes: the last one releases every cached picture.
    void Release();
    // The picture of a resource id, decoded on first request; null for ids outside the slots. The
    // caller does not release it; it stays valid while the caller is registered.
    qx::gui::CBitmap* Load(int32_t id);

    int32_t GetEditorCount();
    // Whether slot id holds a picture (tests).
    bool IsCached(int32_t id);

private:
    // Takes the lock, repeating the wait until held; false when there is no lock to take.
    bool Take();
    void Give(bool held);
    void ReleaseAll();

    Lock_c* lock;
    std::array<qx::gui::CBitmap*, kSlotCount> slots{};
    int32_t editorCount = 0;
};
