#pragma once
// Where the driver keeps its settings in the host's storage: the debug storage, in the section
// of the current target's driver.
#include "driver/TdEmuTargetInfo.h"

#include <string>

namespace TdDebugSettings
{

constexpr const char* kDebugStorage = "Debug";

inline std::string DriverSection()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info ? info->GetDriverKeyName() : TdTargetInfo::DriverKeyName(0);
}

} // namespace TdDebugSettings
