#pragma once
// The driver's record of one physical breakpoint: what the physical breakpoint table hands the
// driver to set or clear, and what a stop reports back as a hit. The kind-specific record of
// the data, data-log and trace kinds travels with it and is shared by every copy, so that it
// lives exactly as long as the last record that refers to it.
#include "abi/DkLocation.h"

#include <cstdint>
#include <memory>
#include <string>

// Physical breakpoint types.
namespace TdBreakType
{
constexpr uint32_t Code = 0;           // code breakpoint, method chosen by the default option
constexpr uint32_t HardwareCode = 100; // code breakpoint in a comparator
constexpr uint32_t SoftwareCode = 101; // code breakpoint instruction in memory
constexpr uint32_t DataReadWrite = 116;
constexpr uint32_t DataRead = 132;
constexpr uint32_t DataWrite = 148;
constexpr uint32_t DataFetch = 150;
constexpr uint32_t DataCycles = 152;
constexpr uint32_t DataLogReadWrite = 164;
constexpr uint32_t DataLogRead = 166;
constexpr uint32_t DataLogWrite = 168;
// Each trace base is followed by base + 2 read, + 4 write, + 6 fetch, + 8 cycle-count match.
constexpr uint32_t TraceStart = 180;
constexpr uint32_t TraceStop = 196;
constexpr uint32_t TraceFilter = 212;

constexpr bool IsCode(uint32_t type)
{
    return type == Code || type == HardwareCode || type == SoftwareCode;
}
constexpr bool IsData(uint32_t type)
{
    return type == DataReadWrite || type == DataRead || type == DataWrite || type == DataFetch ||
           type == DataCycles;
}
constexpr bool IsDataLog(uint32_t type)
{
    return type == DataLogReadWrite || type == DataLogRead || type == DataLogWrite;
}
constexpr bool IsTrace(uint32_t type)
{
    return type % 2 == 0 &&
           ((type >= TraceStart && type <= TraceStart + 8) || (type >= TraceStop && type <= TraceStop + 8) ||
            (type >= TraceFilter && type <= TraceFilter + 8));
}
// The types that take a comparator rather than a code breakpoint.
constexpr bool IsComparator(uint32_t type)
{
    return IsData(type) || IsDataLog(type) || IsTrace(type);
}
} // namespace TdBreakType

// Base of the kind-specific records.
struct TdBreakExtra
{
    virtual ~TdBreakExtra() = default;
};

// A data breakpoint: the comparator ignores the address bits that are clear in the mask and,
// with a data match, compares the accessed data under the data mask.
struct TdDataBpRequestInfo : TdBreakExtra
{
    uint32_t addressMask = 0xFFFFFFFF;
    bool dataMatch = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0;
};

struct TdDataLogBpRequestInfo : TdBreakExtra
{
    uint32_t addressMask = 0xFFFFFFFF;
};

struct TdTraceBpRequestInfo : TdBreakExtra
{
    uint32_t addressMask = 0xFFFFFFFF;
    uint32_t requestedSize = 0; // bytes of the requested range
    bool dataMatch = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0;
    bool option0 = false;
    bool option1 = false;
};

struct TdBreakRecord
{
    DkLocation location{};
    uint32_t type = TdBreakType::Code;
    uint64_t value = 0; // an extra match value; two requests share only with equal values
    std::shared_ptr<const TdBreakExtra> extra;
    std::string name;
    uint8_t keep = 0;
};
