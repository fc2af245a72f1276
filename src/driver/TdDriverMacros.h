#pragma once
// The driver's macro functions for the host's macro language: one table of records in the order
// they were added (the core's own, then the probe driver's), which set-up completion closes and
// hands to the kernel wrappers; and the guard that functions which touch the probe run under.
#include "abi/DkRecords.h"
#include "kernelapi/DkMacros.h"

#include <cstdint>
#include <functional>
#include <vector>

// Appends one record; answers 0. The texts must live as long as the library.
int16_t AddDriverMacro(const char* name, const char* argumentText, uint32_t argumentCount,
                       DkMacroFunction function);
// The records added so far, in order.
const std::vector<DkMacroFunctionRecord>& DriverMacroTable();

using TdMacroBody = std::function<int16_t(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)>;
// Runs a macro function's body under the standard guard with the halted test: the pending
// result first, 10 while stopping, detaching or running, errors mapped as for the memory and
// run-control entries, any other exception reported with the tag.
int16_t CallMacroGuarded(const TdMacroBody& body, uint32_t count, DkMacroValue* arguments,
                         DkMacroValue& result, const char* tag);
