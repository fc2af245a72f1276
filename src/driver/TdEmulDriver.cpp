#include "driver/TdEmulDriver.h"

#include "driver/TdAccessLock.h"

#include <atomic>
#include <mutex>

namespace
{

// The registered probe driver and its type id. Registrations are made and withdrawn during static
// initialisation and destruction, so the record is built at its first use: it then outlives
// every registration.
struct Registered
{
    std::mutex mutex;
    TdEmulDriver* driver = nullptr;
    int driverType = 0;
};

Registered& TheRegistered()
{
    static Registered registered;
    return registered;
}

std::atomic<TdEmulDriver*> currentDriver{nullptr};
std::atomic<bool> probeHandlesBreakpoints{false};
std::atomic<TdPlantedBreakpoints*> plantedBreakpoints{nullptr};

struct ZoneUnit
{
    uint32_t zone;
    int unit;
};

// The kernel's memory zones of fixed access width.
constexpr ZoneUnit kZoneUnits[] = {
    {5, TdHwTargetMemory::Unit8},
    {6, TdHwTargetMemory::Unit16},
    {7, TdHwTargetMemory::Unit32},
    {8, TdHwTargetMemory::Unit64},
};

} // namespace

void SetPlantedBreakpoints(TdPlantedBreakpoints* list)
{
    plantedBreakpoints = list;
}

TdProbeDriverRegistration::TdProbeDriverRegistration(TdEmulDriver& driver, int driverType) : driver_(driver)
{
    Registered& registered = TheRegistered();
    std::lock_guard<std::mutex> lock(registered.mutex);
    replacedDriver_ = registered.driver;
    replacedType_ = registered.driverType;
    registered.driver = &driver;
    registered.driverType = driverType;
}

TdProbeDriverRegistration::~TdProbeDriverRegistration()
{
    Registered& registered = TheRegistered();
    std::lock_guard<std::mutex> lock(registered.mutex);
    if (registered.driver != &driver_)
        return;
    registered.driver = replacedDriver_;
    registered.driverType = replacedType_;
}

int16_t JtagBindDriver(int& driverType)
{
    Registered& registered = TheRegistered();
    std::lock_guard<std::mutex> lock(registered.mutex);
    driverType = registered.driverType;
    currentDriver = registered.driver;
    return 0;
}

TdEmulDriver* CurrentDriver()
{
    return currentDriver.load();
}

bool ProbeHandlesBreakpoints()
{
    return probeHandlesBreakpoints.load();
}

void SetProbeHandlesBreakpoints()
{
    probeHandlesBreakpoints = true;
}

int TdEmulDriver::AccessUnitOfZone(uint32_t zone)
{
    for (const ZoneUnit& row : kZoneUnits)
        if (row.zone == zone)
            return row.unit;
    return ByAlignment;
}

int16_t TdEmulDriver::ReadMemory(const DkLocation* location, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    return ReadSpan(AccessUnitOfZone(location->zone), location, count, buffer, status);
}

int16_t TdEmulDriver::WriteMemory(const DkLocation* location, uint32_t count, const uint8_t* data, uint8_t*)
{
    return WriteSpan(AccessUnitOfZone(location->zone), location, count, data);
}

TdPlantedCodeBreak TdEmulDriver::CheckPlantedCodeBreak(uint32_t, uint32_t)
{
    return TdPlantedCodeBreak::Unknown;
}

int16_t TdEmulDriver::AfterRead(const DkLocation*, uint32_t, uint8_t*)
{
    return 0;
}

int16_t TdEmulDriver::BeforeWrite(const DkLocation* location, uint32_t count, const uint8_t*)
{
    TdPlantedBreakpoints* planted = plantedBreakpoints.load();
    if (!planted)
        return 0;
    for (uint64_t offset = 0; offset < count; ++offset)
    {
        const uint64_t address = location->address + offset;
        if (!planted->IsPlanted(address))
            continue;
        TdAccessLock lock;
        if (lock.Acquire(TdLockClass::Run, 0) != 0)
            return TdAccessLock::kBusy;
        if (!IsHalted())
            return TdAccessLock::kBusy;
        planted->ForceTemporary(address);
    }
    return 0;
}
