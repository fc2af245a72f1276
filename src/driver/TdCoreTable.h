#pragma once
// The cores and architectures the "--cpu" option names, with the two words that describe
// them, and the FPU names of "--fpu".
#include <cstdint>
#include <string>

struct TdCoreRow
{
    const char* name;
    uint32_t flags;
    uint32_t subtype;
};

// Bits of the core flags the driver tests.
namespace TdCoreBits
{
constexpr uint32_t ArchV5 = 0x8;
constexpr uint32_t ArchV6 = 0x1000;
constexpr uint32_t ArchV7 = 0x2000;
constexpr uint32_t MProfile = 0x10000;
constexpr uint32_t RProfile = 0x20000;
constexpr uint32_t AProfile = 0x40000;
// Architecture 7 or later, or an M, R or A profile core: the big-endian rule.
constexpr uint32_t V7OrProfile = 0x7E000;
constexpr uint32_t DefaultCore = 0x80007; // ARM7TDMI
} // namespace TdCoreBits

// The first row whose name equals `name` ignoring case, or null.
const TdCoreRow* FindCore(const std::string& name);
// The FPU code of an "--fpu" value (ignoring case); 0 for a name that is not known.
uint32_t FpuCode(const std::string& name);
// 0 when the two texts are equal ignoring case.
int StrCaseCompare(const char* a, const char* b);
// Rows in table order (the last one has no name).
const TdCoreRow* CoreTableRows();
