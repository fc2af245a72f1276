// What the trace benchmarks share: plain instruction information, the straight-line item runs
// they fill their stores with, and a fragment of such runs.
#pragma once

#include "TimeColumnFragment.h"
#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuInstrInfoServices.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelbench
{

// Every even address a 2-byte plain instruction; every 16th address starts a source line.
class PlainInstructions final : public DbuInstrInfoServices
{
public:
    DkZoneId ZoneForAddress(bool, uint64_t) override { return 0; }
    int16_t GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out) override
    {
        if (location.address & 1)
            return -1;
        out.kind = 0;
        out.next = {0, 0, location.address + 2};
        return 0;
    }
    uint32_t GetInstructionClass(const DkLocation&) override { return 2; }
    bool IsExceptionEntryLocation(const DkLocation&) override { return false; }
    bool FunctionStartsAt(uint64_t) override { return false; }
    bool StatementTextAt(const DkLocation& location, std::string& text) override
    {
        if (location.address % 16 != 0)
            return false;
        text = "statement";
        return true;
    }
    int16_t Disassemble(const DkLocation& location, const uint16_t (&)[4], std::string& text) override
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "ins 0x%llX", static_cast<unsigned long long>(location.address));
        text = buffer;
        return 0;
    }
    std::string LocationText(const DkLocation&) override { return {}; }
    void ReadWord32(uint64_t, uint32_t&) override {}
    std::vector<DbuImageSection> ImageSections() override { return {}; }
};

// Appends runs of 40 straight-line instructions with a jump between them, one tick apart;
// `flags` is or-ed into every item's word (the not-code mark, for instance).
template <class ItemTable> void AppendStraightRuns(ItemTable& items, int32_t count, uint32_t flags)
{
    items.Reserve(static_cast<uint32_t>(count));
    for (int32_t index = 0; index < count; ++index)
    {
        const uint32_t run = static_cast<uint32_t>(index / 40);
        const uint32_t pc = 0x08000000 + (run % 97) * 0x400 + 2 * static_cast<uint32_t>(index % 40);
        items.Append(pc, (index == 0 ? 0u : 1u) | flags);
    }
}

// Straight-line runs whose one column is the item's time; `flags` as above.
class StraightRunFragment final : public TimeColumnFragment
{
public:
    StraightRunFragment(uint64_t startTime, int32_t items, uint32_t flags, bool continues)
        : TimeColumnFragment(continues)
    {
        SetStartTime(startTime);
        Items().SetBaseTime(startTime);
        AppendStraightRuns(Items(), items, flags);
    }
};

} // namespace zelbench
