/*
 * Finds a kernel memory zone's id by scanning zone indices from 0 to the kernel's count and
 * returning the first whose name matches exactly. It returns false, leaving zone unchanged, when
 * either kernel operation is unavailable or no zone matches.
 */
#include "driver/TdKernelZones.h"

#include "kernelapi/DkKernel.h"

bool FindKernelZoneByName(const std::string& name, DkZoneId& zone)
{
    auto count = TheKernel().Op<DkKopFn_Zone_GetCount>(DkKop_Zone_GetCount);
    auto info = TheKernel().Op<DkKopFn_Zone_GetInfo>(DkKop_Zone_GetInfo);
    if (!count || !info)
        return false;
    const int32_t zones = count();
    for (int32_t i = 0; i < zones; ++i)
    {
        DkZoneInfo record{};
        // Indices whose info call fails, or whose name is null, are skipped rather than ending the
        // search.
        if (info(static_cast<uint32_t>(i), &record) == 0 && record.name && name == record.name)
        {
            zone = record.zone;
            return true;
        }
    }
    return false;
}
