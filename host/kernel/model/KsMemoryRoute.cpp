/*
 * Sends each read and write either to the sparse store or, once a driver table is set, to the
 * driver's memory entries, and turns the outcome into a status.
 */
#include "kernel/model/KsMemoryRoute.h"

#include <limits>

namespace
{

// The entries take a 32-bit count; the model never asks for more at once.
bool FitsEntry(size_t count)
{
    return count <= std::numeric_limits<uint32_t>::max();
}

} // namespace

int16_t KsMemoryRoute::ReadStatus(const DkLocation& at, void* buffer, size_t count)
{
    // The atomic pointer is loaded once, so a concurrent RouteToDriver cannot switch the route
    // halfway through a call.
    DkDriverFunctions* driver = driver_;
    if (!driver)
        return store_.Read(at, buffer, count) ? int16_t{DkOk} : int16_t{DkFailedReported};
    // A count too large for 32 bits and a missing entry both give DkFailedReported without calling
    // the driver.
    if (!FitsEntry(count) || !driver->DbMemoryRead)
        return DkFailedReported;
    return driver->DbMemoryRead(0, &at, static_cast<uint32_t>(count), static_cast<uint8_t*>(buffer), nullptr);
}

int16_t KsMemoryRoute::WriteStatus(const DkLocation& at, const void* data, size_t count)
{
    DkDriverFunctions* driver = driver_;
    if (!driver)
        return store_.Write(at, data, count) ? int16_t{DkOk} : int16_t{DkFailedReported};
    if (!FitsEntry(count) || !driver->DbMemoryWrite)
        return DkFailedReported;
    return driver->DbMemoryWrite(0, &at, static_cast<uint32_t>(count), static_cast<const uint8_t*>(data),
                                 nullptr);
}
