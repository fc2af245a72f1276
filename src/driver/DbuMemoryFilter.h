#pragma once
// Keeps the device description's protected bytes out of every access to the memory it wraps:
// they are neither read nor written, and their status byte is 4.
#include "driver/DbuRealMemory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class DbuMemoryFilter : public DbuRealMemory
{
public:
    static constexpr uint8_t kFilteredStatus = 4;

    explicit DbuMemoryFilter(DbuRealMemory& wrapped) : wrapped_(wrapped) {}

    int16_t Read(const DkLocation* request, uint32_t count, uint8_t* buffer, uint8_t* status) override;
    int16_t Write(const DkLocation* request, uint32_t count, const uint8_t* data, uint8_t* status) override;

    // Number of filtered bytes in the range; marks each with 4 when a status buffer is given.
    virtual uint32_t MarkFiltered(const DkLocation* request, uint32_t count, uint8_t* status) const;

    // Filters `count` addresses from `first` on in the zone (addresses step as 64-bit values).
    void AddRange(uint32_t zone, uint64_t first, uint64_t count);
    bool IsFiltered(uint32_t zone, uint64_t address) const;

    // Looks a zone up by its name; false when there is none.
    using ZoneFinder = std::function<bool(const std::string& name, DkZoneId& zone)>;
    // Adds the protected ranges of the loaded device description; a range in a zone that
    // `findZone` does not know is a warning and is skipped.
    void BuildFromDeviceDescription(const ZoneFinder& findZone);

private:
    template <typename Access>
    int16_t Filtered(const DkLocation* request, uint32_t count, uint8_t* status, Access&& access);

    DbuRealMemory& wrapped_;
    // Per zone: filtered address ranges as first -> last (inclusive), disjoint. Any zone id has
    // its own set, so no id can reach outside the table.
    std::map<uint32_t, std::map<uint64_t, uint64_t>> zones_;
    mutable std::mutex mutex_;
};

// The two filters of the driver: the general one over the probe's memory operations and the
// raw one over its raw operations.
DbuMemoryFilter& MainMemoryFilter();
DbuMemoryFilter& RawMemoryFilter();
// Both filters from the device description, with the kernel's zones (at every connect).
void BuildMemoryFilters();
