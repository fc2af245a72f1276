#include "driver/DbuRealMemory.h"

#include "driver/TdEmulDriver.h"

namespace
{

constexpr int16_t kNoDriver = -1;

} // namespace

int16_t EmuDrvRealMemory::Read(const DkLocation* request, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    TdEmulDriver* driver = CurrentDriver();
    return driver ? driver->ReadMemory(request, count, buffer, status) : kNoDriver;
}

int16_t EmuDrvRealMemory::Write(const DkLocation* request, uint32_t count, const uint8_t* data,
                                uint8_t* status)
{
    TdEmulDriver* driver = CurrentDriver();
    return driver ? driver->WriteMemory(request, count, data, status) : kNoDriver;
}

int16_t EmuDrvRealTargetMemory::Read(const DkLocation* request, uint32_t count, uint8_t* buffer, uint8_t*)
{
    TdEmulDriver* driver = CurrentDriver();
    return driver ? driver->ReadBytes(request, count, buffer) : kNoDriver;
}

int16_t EmuDrvRealTargetMemory::Write(const DkLocation* request, uint32_t count, const uint8_t* data,
                                      uint8_t*)
{
    TdEmulDriver* driver = CurrentDriver();
    return driver ? driver->WriteBytes(request, count, data) : kNoDriver;
}
