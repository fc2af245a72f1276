/*
 * Reads target memory for trace decoders under the session access lock; a lock or read failure
 * yields false.
 */
#include "trace/TdWorkerCodeRead.h"

#include "driver/TdAccessLock.h"
#include "driver/TdJtagFacade.h"

bool TdReadCodeOutsideEntry(uint32_t address, uint32_t count, uint8_t* buffer)
{
    TdAccessLock lock;
    if (lock.Acquire(TdLockClass::Session, TdLockClass::Session) != 0)
        return false;
    return JtagReadMemory(address, 0, count, buffer, nullptr) == 0;
}
