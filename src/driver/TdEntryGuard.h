#pragma once
// The shape every guarded entry shares: pending result, flag checks, access lock, a second
// class test, the body, and the mapping of the driver's error exception to a 16-bit result.
// No exception leaves it.
#include "driver/TdAccessLock.h"

#include <cstdint>
#include <functional>

class DbuErrorException;

// How an error exception of level L becomes a result.
enum class TdErrorMapping
{
    A, // initialisation, options, set-up, session start, exit: levels 0, 1, 3 become pending
    B, // memory, registers, run control, properties, channels, breakpoints, macros
    C, // download begin and end, kernel notifications: levels 0 to 3 become pending
};

enum class TdEntryLock
{
    None,    // no lock at all
    Std,     // Acquire(0x19, 0x1d)
    Run,     // Acquire(5, 0x1d)
    Session, // Acquire(1, 1)
};

enum class TdEntryTest
{
    None,
    Exclusive,     // Acquire(4, 0): 10 while another record holds class 4
    Halted,        // Acquire(0x100, 0): 10 while a run is in progress
    HaltedIgnored, // the halted test is made and its result ignored
};

struct TdEntryGuardSpec
{
    const char* tag;
    TdErrorMapping mapping;
    bool checkPending;
    bool checkStopPending;
    bool checkDetaching;
    TdEntryLock lock;
    TdEntryTest test;
};

using TdEntryBody = std::function<int16_t(TdAccessLock&)>;
// Asked when the halted test fails: true lets the entry go on while the target runs.
using TdRunningAllowance = std::function<bool()>;

int16_t RunGuardedEntry(const TdEntryGuardSpec& spec, const TdEntryBody& body,
                        const TdRunningAllowance& whileRunning = {});

// The result of an error exception caught by an entry with the given mapping; the lock record
// gives back classes 4, 8 and 0x10 for a level 3 error of variant B.
int16_t MapEntryError(TdErrorMapping mapping, const DbuErrorException& error, TdAccessLock* lock);

// The report of an exception that is not the driver's: message 31921 with the entry's tag,
// the pending result set as fatal; answers the pending value (normally -4).
int16_t ReportEntryException(const char* tag);
