#pragma once
// What the per-address instruction information needs of the kernel and of the driver core:
// the decoder never includes the kernel binding itself. The driver installs one implementation
// at start-up; tests install theirs.
#include "abi/DkLocation.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One instruction as the kernel reports it: kind 0 to 7 (3, 4 and 5 calls, 6 a return; 1 to 4
// carry a target), where the next instruction starts, and the branch target.
struct DbuKernelInstruction
{
    uint32_t kind = 0;
    DkLocation next{0, 0, 0};
    DkLocation target{0, 0, 0};
};

// A named section of the loaded image with its address ranges {start, end}.
struct DbuImageSection
{
    std::string name;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

class DbuInstrInfoServices
{
public:
    virtual ~DbuInstrInfoServices() = default;

    // The zone the kernel gives for an address (with the flag it is asked with).
    virtual DkZoneId ZoneForAddress(bool flag, uint64_t address) = 0;
    // In the context of stack level 0; the kernel's 16-bit status, `out` untouched on failure.
    virtual int16_t GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out) = 0;
    // The kernel's code class, 0 to 15.
    virtual uint32_t GetInstructionClass(const DkLocation& location) = 0;
    // Driver core: whether the address starts an exception handler.
    virtual bool IsExceptionEntryLocation(const DkLocation& location) = 0;
    // The profiling function table has a function starting there.
    virtual bool FunctionStartsAt(uint64_t address) = 0;
    // The source text of the statement of the first step point at the location, when that
    // statement starts exactly there.
    virtual bool StatementTextAt(const DkLocation& location, std::string& text) = 0;
    // The kernel's disassembly with the four option values; its 16-bit status.
    virtual int16_t Disassemble(const DkLocation& location, const uint16_t (&options)[4],
                                std::string& text) = 0;
    virtual std::string LocationText(const DkLocation& location) = 0;
    // A 32-bit read through the current context (zone 0); `word` is left alone when it fails.
    virtual void ReadWord32(uint64_t address, uint32_t& word) = 0;
    virtual std::vector<DbuImageSection> ImageSections() = 0;
};

// Installs the process-wide services (not owned); null until the driver installs them, and
// every query then fails.
void SetInstrInfoServices(DbuInstrInfoServices* services);
DbuInstrInfoServices* InstrInfoServices();
