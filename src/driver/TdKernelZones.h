#pragma once
// The kernel's memory zones by name.
#include "abi/DkLocation.h"

#include <string>

// The id of the kernel's zone of that name; false when the kernel has none.
bool FindKernelZoneByName(const std::string& name, DkZoneId& zone);
