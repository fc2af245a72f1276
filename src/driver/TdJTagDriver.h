#pragma once
// The driver's entries: the table the host receives from DriverApi_5 and the entries behind it.
#include "abi/DkDriverFunctions.h"

#include <cstdint>

// The guard of each guarded entry, by slot; null for the entries without one.
struct TdEntryGuardSpec;
const TdEntryGuardSpec* EntryGuardOfSlot(uint16_t slot);

// The entries the host calls while a run blocks its execution thread.
int16_t DbTargetStop();
// The live-access rule of the memory entries: zones reachable while the core runs, on a probe
// that allows it.
bool MemoryReachableWhileRunning(uint32_t zone);
