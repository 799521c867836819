// SkinBitmapCache_c: registration, lookup and release of the shared skin pictures.
#include "editor/bitmap_cache.h"

#include <new>

#include "framework/timed_lock.h"
#include "platform/os/library_static.h"
#include "platform/gui/bitmap.h"
#include "resources/skin_resources.h"

SkinBitmapCache_c::SkinBitmapCache_c(Lock_c* lock) : lock(lock) {}

SkinBitmapCache_c::~SkinBitmapCache_c()
{
    ReleaseAll();
}

SkinBitmapCache_c& SkinBitmapCache_c::Process()
{
    // One per loaded library, in its static data and never destroyed: a host's thread that still
    // idles an editor while the process exits finds its pictures whole. It holds nothing of the heap
    // once the last editor has gone (its pictures go with that editor), so a host that scans by
    // loading and unloading the plug-in keeps nothing behind.
    static qx::os::LibraryStatic<SkinBitmapCache_c> cache(&SkinCacheLock());
    return *cache;
}

bool SkinBitmapCache_c::Take()
{
    if (!lock || !lock->HasMutex())
        return false;
    while (!lock->Lock())
        if (!lock->HasMutex())
            return false;
    return true;
}

void SkinBitmapCache_c::Give(bool held)
{
    if (held)
        lock->Unlock();
}

void SkinBitmapCache_c::Register()
{
    const bool held = Take();
    if (++editorCount == 1) {
        ReleaseAll();
        qx::skin::RegisterSkinResources();
    }
    Give(held);
}

void SkinBitmapCache_c::Release()
{
    const bool held = Take();
    if (editorCount > 0 && --editorCount == 0)
        ReleaseAll();
    Give(held);
}

qx::gui::CBitmap* SkinBitmapCache_c::Load(int32_t id)
{
    if (id < 0 || id >= kSlotCount)
        return nullptr;
    const bool held = Take();
    qx::gui::CBitmap*& slot = slots[static_cast<size_t>(id)];
    if (!slot)
        slot = new (std::nothrow) qx::gui::CBitmap(static_cast<int>(id));
    qx::gui::CBitmap* bitmap = slot;
    Give(held);
    return bitmap;
}

int32_t SkinBitmapCache_c::GetEditorCount()
{
    const bool held = Take();
    const int32_t count = editorCount;
    Give(held);
    return count;
}

bool SkinBitmapCache_c::IsCached(int32_t id)
{
    if (id < 0 || id >= kSlotCount)
        return false;
    const bool held = Take();
    const bool cached = slots[static_cast<size_t>(id)] != nullptr;
    Give(held);
    return cached;
}

void SkinBitmapCache_c::ReleaseAll()
{
    for (qx::gui::CBitmap*& slot : slots) {
        if (slot)
            slot->forget();
        slot = nullptr;
    }
}
