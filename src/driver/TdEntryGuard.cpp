#include "driver/TdEntryGuard.h"

#include "driver/TdDriverFlags.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdResults.h"
#include "kernelapi/DkNotifications.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

namespace
{

int16_t PendingResultOfError(int32_t level)
{
    SetDriverErrorCode(level == 1);
    int16_t code = 0;
    FetchDriverErrorCode(code, true);
    return code;
}

using TdResult::kFailed;

} // namespace

int16_t ReportEntryException(const char* tag)
{
    ShowErrorMessage((ResFormat(TdText::UnexpectedEntryException) % (tag ? tag : "")).Str().c_str());
    SetDriverErrorCode(true);
    int16_t code = 0;
    FetchDriverErrorCode(code, true);
    return code;
}

int16_t MapEntryError(TdErrorMapping mapping, const DbuErrorException& error, TdAccessLock* lock)
{
    const int32_t level = error.level;
    switch (mapping)
    {
    case TdErrorMapping::A:
        if (level == 0 || level == 1 || level == 3)
            return PendingResultOfError(level);
        return kFailed;
    case TdErrorMapping::B:
        if (level == 0 || level == 1)
            return PendingResultOfError(level);
        if (level == 3)
        {
            if (lock)
                lock->Release(TdLockClass::Exclusive | TdLockClass::Entry8 | TdLockClass::Entry10);
            // The host refreshes its breakpoint state after a breakpoint error of this level.
            NotifyBreakpointsChanged();
        }
        return kFailed;
    case TdErrorMapping::C:
        if (level >= 0 && level <= 3)
            return PendingResultOfError(level);
        return kFailed;
    }
    return kFailed;
}

int16_t RunGuardedEntry(const TdEntryGuardSpec& spec, const TdEntryBody& body,
                        const TdRunningAllowance& whileRunning)
{
    TdAccessLock lock;
    try
    {
        if (spec.checkPending)
        {
            int16_t pending = 0;
            if (FetchDriverErrorCode(pending, true))
                return pending;
        }
        if ((spec.checkStopPending && IsStopPending()) || (spec.checkDetaching && IsDetaching()))
            return TdAccessLock::kBusy;

        int16_t acquired = 0;
        switch (spec.lock)
        {
        case TdEntryLock::None:
            break;
        case TdEntryLock::Std:
            acquired = lock.Acquire(TdLockClass::StdConflicts, TdLockClass::StdClaims);
            break;
        case TdEntryLock::Run:
            acquired = lock.Acquire(TdLockClass::RunConflicts, TdLockClass::StdClaims, TdSessionWait::Run);
            break;
        case TdEntryLock::Session:
            acquired = lock.Acquire(TdLockClass::Session, TdLockClass::Session);
            break;
        }
        if (acquired != 0)
            return acquired;

        switch (spec.test)
        {
        case TdEntryTest::None:
            break;
        case TdEntryTest::Exclusive:
            if (lock.Acquire(TdLockClass::Exclusive, 0) != 0)
                return TdAccessLock::kBusy;
            break;
        case TdEntryTest::Halted:
            if (lock.Acquire(TdLockClass::Run, 0) != 0 && !(whileRunning && whileRunning()))
                return TdAccessLock::kBusy;
            break;
        case TdEntryTest::HaltedIgnored:
            lock.Acquire(TdLockClass::Run, 0);
            break;
        }
        return body(lock);
    }
    catch (const DbuErrorException& error)
    {
        return MapEntryError(spec.mapping, error, &lock);
    }
    catch (...)
    {
        UxGenerateMiniDumpReport(spec.tag);
        return ReportEntryException(spec.tag);
    }
}
