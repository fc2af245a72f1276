#pragma once
// Results that cross the boundary between the host, the kernel and the driver. Every status
// is a signed 16-bit value; a kernel operation's wider integer result is cut to its low
// 16 bits before it is looked at.
#include <cstdint>

extern "C"
{

    typedef int16_t DkStatus;
    typedef uint32_t DkHandle; // opaque kernel handle (value, context, symbol, type, ...); 0 = none

    enum : DkStatus
    {
        DkOk = 0,
        DkNotNow = 10,            // busy, running, shutting down, detaching, or pending after an error
        DkFailedReported = -1,    // failed; the user has already been told
        DkFirstError = -2,        // first result after an error
        DkFirstFatalError = -4,   // first result after an error that showed a fatal message
        DkLibraryNotLoaded = -10, // the library could not be loaded
        DkExportMissing = -11,    // the library lacks the table-returning export
        DkVersionMismatch = -13,  // the bound table's version is refused
    };

    // Go and step report that the target stopped on one or more hits.
    enum : DkStatus
    {
        DkStoppedOnHit = 2,
    };

} // extern "C"

static_assert(sizeof(DkStatus) == 2);
static_assert(sizeof(DkHandle) == 4);
