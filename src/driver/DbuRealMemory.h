#pragma once
// Target memory as the memory filters see it: a read and a write of a range with a per-byte
// status buffer.
#include "abi/DkLocation.h"

#include <cstdint>

class DbuRealMemory
{
public:
    virtual ~DbuRealMemory() = default;
    virtual int16_t Read(const DkLocation* request, uint32_t count, uint8_t* buffer, uint8_t* status) = 0;
    virtual int16_t Write(const DkLocation* request, uint32_t count, const uint8_t* data,
                          uint8_t* status) = 0;
};

// The current probe driver's memory with zone widths and the read and write hooks.
class EmuDrvRealMemory : public DbuRealMemory
{
public:
    int16_t Read(const DkLocation* request, uint32_t count, uint8_t* buffer, uint8_t* status) override;
    int16_t Write(const DkLocation* request, uint32_t count, const uint8_t* data, uint8_t* status) override;
};

// The current probe driver's raw memory, without hooks: the breakpoint code must see and change
// planted breakpoint instructions themselves.
class EmuDrvRealTargetMemory : public DbuRealMemory
{
public:
    int16_t Read(const DkLocation* request, uint32_t count, uint8_t* buffer, uint8_t* status) override;
    int16_t Write(const DkLocation* request, uint32_t count, const uint8_t* data, uint8_t* status) override;
};
