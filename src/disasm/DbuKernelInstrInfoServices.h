#pragma once
// The instruction information's services answered by the kernel (instructions, classes, zones,
// statements, disassembly, memory, image sections) and by the driver core through the
// disassembler's services (exception entries). Whether a profiled function starts at an
// address is profiling's to say: it installs that query when it exists; until then none does.
#include "disasm/DbuInstrInfoServices.h"

#include <functional>
#include <mutex>

class DbuKernelInstrInfoServices : public DbuInstrInfoServices
{
public:
    using FunctionStartQuery = std::function<bool(uint64_t address)>;

    DkZoneId ZoneForAddress(bool flag, uint64_t address) override;
    int16_t GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out) override;
    uint32_t GetInstructionClass(const DkLocation& location) override;
    bool IsExceptionEntryLocation(const DkLocation& location) override;
    bool FunctionStartsAt(uint64_t address) override;
    bool StatementTextAt(const DkLocation& location, std::string& text) override;
    int16_t Disassemble(const DkLocation& location, const uint16_t (&options)[4], std::string& text) override;
    std::string LocationText(const DkLocation& location) override;
    void ReadWord32(uint64_t address, uint32_t& word) override;
    std::vector<DbuImageSection> ImageSections() override;

    void SetFunctionStartQuery(FunctionStartQuery query);

private:
    std::mutex mutex_;
    FunctionStartQuery functionStarts_;
};
