#include "disasm/TdTextTables.h"

#include <array>

namespace
{

constexpr const char* kRegisterNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5", "R6", "R7",
                                            "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};
constexpr const char* kConditionNames[16] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                             "HI", "LS", "GE", "LT", "GT", "LE", "AL", "NV"};
constexpr const char* kCopRegisterNames[16] = {"C0", "C1", "C2",  "C3",  "C4",  "C5",  "C6",  "C7",
                                               "C8", "C9", "C10", "C11", "C12", "C13", "C14", "C15"};
constexpr const char* kVfpSingleNames[32] = {"S0",  "S1",  "S2",  "S3",  "S4",  "S5",  "S6",  "S7",
                                             "S8",  "S9",  "S10", "S11", "S12", "S13", "S14", "S15",
                                             "S16", "S17", "S18", "S19", "S20", "S21", "S22", "S23",
                                             "S24", "S25", "S26", "S27", "S28", "S29", "S30", "S31"};
constexpr const char* kVfpDoubleNames[16] = {"D0", "D1", "D2",  "D3",  "D4",  "D5",  "D6",  "D7",
                                             "D8", "D9", "D10", "D11", "D12", "D13", "D14", "D15"};

struct NumberedName
{
    int number;
    const char* name;
};
// The numbers are sparse (2 to 7 have no entry), so the lookup is a linear search rather than an
// index.
constexpr NumberedName kVfpSystemRegisters[] = {
    {0, "FPSID"}, {1, "FPSCR"}, {8, "FPEXC"}, {9, "FPINSTR"}, {10, "FPINSTR2"}};
// Every label is padded to six characters. Address 20 has no entry, so ExceptionVectorLabel(20)
// answers nullptr.
constexpr NumberedName kExceptionVectors[] = {{0, "RESET "},  {4, "UND   "},  {8, "SWI   "}, {12, "P ABT "},
                                              {16, "D ABT "}, {24, "IRQ   "}, {28, "FIQ   "}};

} // namespace

const char* RegisterName(int index)
{
    return index >= 0 && index < 16 ? kRegisterNames[index] : "??";
}

const char* ConditionName(int index)
{
    if (index == 0xFFFF)
        return "";
    return index >= 0 && index < 16 ? kConditionNames[index] : "??";
}

const char* CopRegisterName(int index)
{
    return index >= 0 && index < 16 ? kCopRegisterNames[index] : "??";
}
const char* VfpSingleName(int index)
{
    return index >= 0 && index < 32 ? kVfpSingleNames[index] : "??";
}
const char* VfpDoubleName(int index)
{
    return index >= 0 && index < 16 ? kVfpDoubleNames[index] : "??";
}

const char* VfpSystemRegisterName(int number)
{
    for (const NumberedName& entry : kVfpSystemRegisters)
        if (entry.number == number)
            return entry.name;
    return nullptr;
}

const char* ExceptionVectorLabel(uint64_t address)
{
    // Every listed vector lies below 32, so larger addresses return before the scan; 24 matches
    // "IRQ   ".
    if (address >= 32)
        return nullptr;
    for (const NumberedName& entry : kExceptionVectors)
        if (static_cast<uint64_t>(entry.number) == address)
            return entry.name;
    return nullptr;
}
