// Lock_c over the OS timed recursive mutex, and the lock of the editors' shared skin cache.
#include "framework/timed_lock.h"

#include "platform/os/library_static.h"

Lock_c& SkinCacheLock()
{
    // Never destroyed, and holding nothing of the heap (its mutex lies inside it): a host's thread
    // that still idles an editor while the process exits finds it whole, and a host that loads and
    // unloads the plug-in again and again keeps nothing of it.
    static qx::os::LibraryStatic<Lock_c> lock;
    return *lock;
}
