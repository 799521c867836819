#include "framework/timed_lock.h"

Lock_c& SkinCacheLock()
{
    // Never destroyed: editors of other instances may still take it during process exit.
    static Lock_c* lock = new Lock_c();
    return *lock;
}
