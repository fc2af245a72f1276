/*
 * Resolves "--cpu" and "--fpu" values through two fixed tables by a name match that ignores case.
 * FindCore walks the core table up to its row with a null name and returns the first match.
 * FpuCode walks the whole FPU table and answers 0 when nothing matches. Both use StrCaseCompare,
 * which is also exported.
 */
#include "driver/TdCoreTable.h"

#include <cctype>

namespace
{

// Searched front to back, so if a name ever appeared twice the earlier row would win; core names
// come first, then bare architecture names, and the null-name row ends FindCore's walk.
constexpr TdCoreRow kCoreTable[] = {
    {"ARM7TDMI", 0x80007, 0x0},
    {"ARM7TDMI-S", 0x80207, 0x0},
    {"ARM710T", 0x80007, 0x0},
    {"ARM720T", 0x80007, 0x0},
    {"ARM740T", 0x80007, 0x0},
    {"ARM7TDM", 0x80007, 0x0},
    {"ARM7TM", 0x80007, 0x0},
    {"ARM7TM-S", 0x80207, 0x0},
    {"SC100", 0x80007, 0x0},
    {"ARM9TDMI", 0x100007, 0x0},
    {"ARM920T", 0x100007, 0x0},
    {"ARM922T", 0x100007, 0x0},
    {"ARM940T", 0x100007, 0x0},
    {"ARM9E", 0x20001f, 0x0},
    {"ARM9E-S", 0x20021f, 0x0},
    {"ARM9EJ-S", 0x20021f, 0x0},
    {"ARM926EJ-S", 0x20021f, 0x0},
    {"ARM946E-S", 0x20021f, 0x0},
    {"ARM966E-S", 0x20021f, 0x0},
    {"ARM968E-S", 0x20021f, 0x0},
    {"ARM7EJ-S", 0x20021f, 0x0},
    {"ARM10E", 0x40001f, 0x0},
    {"ARM1020E", 0x40001f, 0x0},
    {"ARM1022E", 0x40001f, 0x0},
    {"ARM1026EJ-S", 0x40021f, 0x0},
    {"XScale", 0x20005f, 0x0},
    {"XSCALE-IR7", 0x20005f, 0x0},
    {"ARM1136J-S", 0x80131f, 0x0},
    {"ARM1176J-S", 0x80131f, 0x0},
    {"ARM1176JZ-S", 0x80133f, 0x0},
    {"ARM1136J", 0x80111f, 0x0},
    {"ARM1176J", 0x80111f, 0x0},
    {"ARM1176JZ", 0x80113f, 0x0},
    {"ARM1156T2-S", 0x800129f, 0x0},
    {"Cortex-M7", 0x1001309f, 0x0},
    {"Cortex-M4", 0x801309f, 0x0},
    {"Cortex-M3", 0x401308f, 0x0},
    {"Cortex-M1", 0x1100f, 0x4},
    {"Cortex-MS1", 0x1500f, 0x8},
    {"Cortex-M0", 0x101100f, 0x0},
    {"Cortex-M0+", 0x201100f, 0x0},
    {"SC300", 0x401308f, 0x0},
    {"SC000", 0x101100f, 0x0},
    {"Cortex-M23", 0x1b0af, 0x1},
    {"Cortex-M33", 0x1b8bf, 0x2},
    {"Cortex-R4", 0x2002309f, 0x0},
    {"Cortex-R5", 0x2002309f, 0x0},
    {"Cortex-R7", 0x2002309f, 0x0},
    {"Cortex-A5", 0x200430bf, 0x0},
    {"Cortex-A8", 0x400430bf, 0x0},
    {"Cortex-A9", 0x800430bf, 0x0},
    {"Cortex-A7", 0x800434bf, 0x0},
    {"Cortex-A15", 0x800434bf, 0x0},
    {"Cortex-A17", 0x800434bf, 0x0},
    {"4", 0x7, 0x0},
    {"4T", 0x7, 0x0},
    {"5", 0xf, 0x0},
    {"5T", 0xf, 0x0},
    {"5E", 0x1f, 0x0},
    {"5TE", 0x1f, 0x0},
    {"5TEJ", 0x1f, 0x0},
    {"6", 0x101f, 0x0},
    {"6K", 0x101f, 0x0},
    {"6Z", 0x101f, 0x0},
    {"6T2", 0x109f, 0x0},
    {"7-M", 0x1309f, 0x0},
    {"7M", 0x1309f, 0x0},
    {"7-R", 0x2309f, 0x0},
    {"7R", 0x2309f, 0x0},
    {"6-M", 0x1101f, 0x0},
    {"6M", 0x1101f, 0x0},
    {"6S-M", 0x1501f, 0x0},
    {"6SM", 0x1501f, 0x0},
    {nullptr, 0, 0},
};
// The count includes the terminator, 73 names plus one, so adding or removing a row means changing
// this number too.
static_assert(sizeof(kCoreTable) / sizeof(kCoreTable[0]) == 74);

struct FpuRow
{
    const char* name;
    uint32_t code;
};

// Several spellings share one code; with no terminator row, FpuCode iterates the table as a range.
constexpr FpuRow kFpuTable[] = {
    {"soft", 1},       {"software", 1},        {"none", 1},       {"vfp", 2},
    {"vfp1", 2},       {"vfpv1", 2},           {"vfp2", 6},       {"vfpv2", 6},
    {"vfp9-s", 6},     {"vfpv3", 14},          {"vfpv3_d16", 14}, {"vfpv3neon", 0x1000E},
    {"vfpv4", 16},     {"vfpv4_d16", 16},      {"vfpv4_sp", 16},  {"vfpv5_sp", 17},
    {"vfpv5_d16", 18}, {"vfpv4neon", 0x10010},
};

} // namespace

int StrCaseCompare(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Casting to unsigned char keeps tolower defined for characters with the high bit set.
        const int left = std::tolower(static_cast<unsigned char>(*a));
        const int right = std::tolower(static_cast<unsigned char>(*b));
        // The first differing character decides; a prefix sorts first because its terminator is 0,
        // so "ARM7TDMI" against "ARM7TDMI-S" stops at the end of the first text against '-' and
        // gives -1.
        if (left != right)
            return left < right ? -1 : 1;
        // Both characters are equal here, so both texts ended together.
        if (left == 0)
            return 0;
    }
}

const TdCoreRow* CoreTableRows()
{
    return kCoreTable;
}

const TdCoreRow* FindCore(const std::string& name)
{
    for (const TdCoreRow* row = kCoreTable; row->name; ++row)
        if (StrCaseCompare(row->name, name.c_str()) == 0)
            return row;
    return nullptr;
}

uint32_t FpuCode(const std::string& name)
{
    for (const FpuRow& row : kFpuTable)
        if (StrCaseCompare(row.name, name.c_str()) == 0)
            return row.code;
    // No row has code 0, so 0 always means an unknown name.
    return 0;
}
