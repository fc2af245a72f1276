#pragma once
// What the driver's parts ask of the current target's core; before a target is known, the core
// has no flags.
#include "driver/TdEmuTargetInfo.h"

#include <cstdint>

namespace TdCurrentCore
{

constexpr uint32_t kXScaleFlags = 0x20005F;
constexpr uint32_t kSynthesizableFlag = 0x200;

// Only where a target is known.
inline TdEmuTargetInfo& Info()
{
    return *TargetInfo();
}

inline uint32_t CoreFlags()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info ? info->coreFlags : 0;
}

inline bool IsMProfileCore()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->IsMProfile();
}

} // namespace TdCurrentCore
