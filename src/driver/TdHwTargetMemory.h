#pragma once
// Turns a memory request into width-specific probe operations: by zone width or by alignment,
// with partial head and tail units read whole, read-modify-write for partial writes, and
// per-byte failure status.
#include "abi/DkLocation.h"

#include <cstdint>

class TdHwTargetMemory
{
public:
    enum AccessUnit : int
    {
        ByAlignment = 0,
        Unit8 = 1,
        Unit16 = 2,
        Unit32 = 3,
        Unit64 = 4,
    };
    static constexpr int16_t kFailed = -1;

    virtual ~TdHwTargetMemory() = default;

    virtual int16_t ReadMemory(const DkLocation* location, uint32_t count, uint8_t* buffer, uint8_t* status);
    virtual int16_t WriteMemory(const DkLocation* location, uint32_t count, const uint8_t* data,
                                uint8_t* status);
    virtual int16_t ReadBytes(const DkLocation* location, uint32_t count, uint8_t* buffer) = 0;
    virtual int16_t WriteBytes(const DkLocation* location, uint32_t count, const uint8_t* data) = 0;
    virtual int16_t Read8(const DkLocation* location, uint32_t count, uint8_t* buffer);
    virtual int16_t Read16(const DkLocation* location, uint32_t count, uint8_t* buffer);
    virtual int16_t Read32(const DkLocation* location, uint32_t count, uint8_t* buffer);
    virtual int16_t Read64(const DkLocation* location, uint32_t count, uint8_t* buffer);
    virtual int16_t Write8(const DkLocation* location, uint32_t count, const uint8_t* data);
    virtual int16_t Write16(const DkLocation* location, uint32_t count, const uint8_t* data);
    virtual int16_t Write32(const DkLocation* location, uint32_t count, const uint8_t* data);
    virtual int16_t Write64(const DkLocation* location, uint32_t count, const uint8_t* data);
    // Called after every successful unit read, before its bytes are copied out.
    virtual int16_t AfterRead(const DkLocation* location, uint32_t count, uint8_t* buffer);
    // Called before every write; a non-zero result cancels the write and is returned.
    virtual int16_t BeforeWrite(const DkLocation* location, uint32_t count, const uint8_t* data);

    // The chunked rule: 1 byte at odd addresses, 2 at addresses with bit 1 set, the aligned body
    // in one 32-bit call. Probe drivers use them as the body of ReadBytes / WriteBytes.
    int16_t ReadChunks(const DkLocation* location, uint32_t count, uint8_t* buffer);
    int16_t WriteChunks(const DkLocation* location, uint32_t count, const uint8_t* data);

    int16_t ReadSpan(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer, uint8_t* status);
    int16_t WriteSpan(int unit, const DkLocation* location, uint32_t count, const uint8_t* data);
    int16_t ReadUnits(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer, uint8_t* status);
    int16_t WriteUnits(int unit, const DkLocation* location, uint32_t count, const uint8_t* data);

    // The width in bytes of a fixed unit, 0 for the others.
    static uint32_t UnitWidth(int unit);

private:
    int16_t ReadOnce(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer);
    int16_t WriteOnce(int unit, const DkLocation* location, uint32_t count, const uint8_t* data);
    int16_t ReadUnitByUnit(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer,
                           uint8_t* status);
};
