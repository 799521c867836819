// Lock_c over the OS timed recursive mutex, and the lock of the editors' shared skin cache.
#include "framework/timed_lock.h"

Lock_c& SkinCacheLock()
{
    // Destroyed when the library is unloaded (or the process ends), after the skin cache that
    // uses it: a host that loads and unloads the plug-in again and again keeps no copies.
    static Lock_c lock;
    return lock;
}
