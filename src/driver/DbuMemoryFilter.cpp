/*
 * Keeps protected byte ranges out of memory reads and writes. Ranges are stored per zone as merged
 * inclusive intervals under a mutex. Read and Write go through Filtered, which has MarkFiltered
 * stamp the status buffer and then forwards only the unfiltered runs to the wrapped memory.
 * BuildMemoryFilters fills both singleton filters from the device description's protect entries.
 */
#include "driver/DbuMemoryFilter.h"

#include "devicedesc/DbuDdf.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdResults.h"
#include "kernelapi/DkZone.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>

namespace
{

using TdResult::kFailed;

} // namespace

DbuMemoryFilter& MainMemoryFilter()
{
    static EmuDrvRealMemory memory;
    static DbuMemoryFilter filter(memory);
    return filter;
}

DbuMemoryFilter& RawMemoryFilter()
{
    static EmuDrvRealTargetMemory memory;
    static DbuMemoryFilter filter(memory);
    return filter;
}

void DbuMemoryFilter::AddRange(uint32_t zone, uint64_t first, uint64_t count)
{
    if (count == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Using count-1 keeps a range that ends at the top of the address space from overflowing:
    // first UINT64_MAX-15 with count 16 gives last UINT64_MAX.
    uint64_t last = first + (count - 1);
    if (last < first) // the range wraps: it ends at the top of the address space
        last = UINT64_MAX;
    std::map<uint64_t, uint64_t>& ranges = zones_[zone];
    // Merge with every range that overlaps or touches [first, last].
    auto it = ranges.upper_bound(first);
    // upper_bound finds the first range starting after first; the range before it joins the merge
    // if it overlaps first or ends just before it.
    if (it != ranges.begin())
    {
        auto before = std::prev(it);
        // UINT64_MAX is tested first because before->second + 1 would wrap to 0 and fail the
        // comparison.
        if (before->second == UINT64_MAX || before->second + 1 >= first)
            it = before;
    }
    // Example: with ranges [0x10,0x1F] and [0x30,0x3F], adding [0x20,0x2F] touches both, so all
    // three are erased and stored again as the single entry [0x10,0x3F].
    while (it != ranges.end() && (last == UINT64_MAX || it->first <= last + 1))
    {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = ranges.erase(it);
    }
    ranges[first] = last;
}

bool DbuMemoryFilter::IsFiltered(uint32_t zone, uint64_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto zoneIt = zones_.find(zone);
    if (zoneIt == zones_.end())
        return false;
    // The candidate is the last range starting at or below the address; the address is filtered
    // only if it does not pass that range's inclusive end.
    auto it = zoneIt->second.upper_bound(address);
    if (it == zoneIt->second.begin())
        return false;
    --it;
    return address <= it->second;
}

uint32_t DbuMemoryFilter::MarkFiltered(const DkLocation* request, uint32_t count, uint8_t* status) const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto zoneIt = zones_.find(request->zone);
        // A zone with no ranges returns 0 at once and leaves status untouched.
        if (zoneIt == zones_.end() || zoneIt->second.empty())
            return 0;
    }
    // Every status byte of the range is set, not only the filtered ones: the walk over the
    // range reads them back, and a stale 4 left by the caller must not hide a byte.
    uint32_t filtered = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // IsFiltered takes the same non-recursive mutex, so the lock above is scoped to its own
        // block and released before this loop.
        const bool isFiltered = IsFiltered(request->zone, request->address + i);
        filtered += isFiltered ? 1 : 0;
        if (status)
            status[i] = isFiltered ? kFilteredStatus : 0;
    }
    return filtered;
}

template <typename Access>
int16_t DbuMemoryFilter::Filtered(const DkLocation* request, uint32_t count, uint8_t* status, Access&& access)
{
    const uint32_t filtered = MarkFiltered(request, count, status);
    if (filtered == 0)
        return access(*request, 0u, count, status);
    // Filtered bytes cannot be reported without a status buffer, so the whole access fails.
    if (!status)
        return kFailed;
    if (filtered == count)
        return 0;
    uint32_t offset = 0;
    while (offset < count)
    {
        uint32_t run = 0;
        // Runs are bounded by bytes marked kFilteredStatus. For example, count 6 with byte 2
        // filtered accesses offset 0 for 2 bytes, then offset 3 for 3 bytes.
        while (offset + run < count && status[offset + run] != kFilteredStatus)
            ++run;
        if (run > 0)
        {
            DkLocation part = *request;
            part.address = request->address + offset;
            const int16_t result = access(part, offset, run, status + offset);
            if (result != 0)
                return result;
        }
        offset += run + 1; // the run and the filtered byte behind it
    }
    return 0;
}

int16_t DbuMemoryFilter::Read(const DkLocation* request, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    return Filtered(request, count, status,
                    [&](const DkLocation& part, uint32_t offset, uint32_t length, uint8_t* partStatus)
                    { return wrapped_.Read(&part, length, buffer + offset, partStatus); });
}

int16_t DbuMemoryFilter::Write(const DkLocation* request, uint32_t count, const uint8_t* data,
                               uint8_t* status)
{
    return Filtered(request, count, status,
                    [&](const DkLocation& part, uint32_t offset, uint32_t length, uint8_t* partStatus)
                    { return wrapped_.Write(&part, length, data + offset, partStatus); });
}

void DbuMemoryFilter::BuildFromDeviceDescription(const ZoneFinder& findZone)
{
    if (!DbuDdfIsFileGiven())
        return;
    DdfProtectRange range;
    int32_t fileIndex = -1;
    // Entries are read by index until DbuDdfGetProtectEntry reports none; a zone that cannot be
    // resolved only yields a warning naming the zone, its protect line and its file.
    for (uint32_t i = 0; DbuDdfGetProtectEntry(i, range, fileIndex); ++i)
    {
        DkZoneId zone = 0;
        if (findZone && findZone(range.zoneName, zone))
        {
            AddRange(zone, range.start, range.length);
            continue;
        }
        std::string line;
        int32_t lineFile = -1;
        DbuDdfGetProtectLine(i, line, lineFile);
        std::string fileName;
        DbuDdfGetIncludedFile(static_cast<uint32_t>(fileIndex < 0 ? 0 : fileIndex), fileName);
        ReportWarning((ResFormat(TdText::FilterUnknownZone) % range.zoneName % line).Str() + " " +
                      (ResFormat(TdText::FilterSection) % fileName).Str());
    }
}

void BuildMemoryFilters()
{
    // The kernel's zone table, loaded when set-up completed.
    const DbuMemoryFilter::ZoneFinder kernelZones = [](const std::string& name, DkZoneId& zone)
    {
        DkZone found(0);
        if (!FindZoneByName(name, found))
            return false;
        zone = found.GetId();
        return true;
    };
    MainMemoryFilter().BuildFromDeviceDescription(kernelZones);
    RawMemoryFilter().BuildFromDeviceDescription(kernelZones);
}
