#pragma once
// A target location as the kernel and the driver exchange it: 16 bytes.
#include <cstddef>
#include <cstdint>

extern "C"
{

    typedef uint32_t DkZoneId;

    struct DkLocation
    {
        DkZoneId zone;     // zone id from the kernel's zone list
        uint32_t reserved; // always 0
        uint64_t address;
    };

} // extern "C"

static_assert(sizeof(DkLocation) == 16, "DkLocation is 16 bytes");
static_assert(offsetof(DkLocation, zone) == 0);
static_assert(offsetof(DkLocation, address) == 8);
