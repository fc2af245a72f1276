#pragma once
// What profiling asks the debugger about the application's code: its functions with their start
// locations, the code ranges with the functions that share each, and the assembler labels that
// mark code. In a session the kernel answers; a profiler can be given a source of its own.
#include "abi/DkLocation.h"
#include "kernelapi/DkSymbol.h"

#include <cstdint>
#include <string>
#include <vector>

struct DbuProfilingSymbol
{
    DkSymbol symbol; // the kernel's symbol; its handle tells two symbols apart
    std::string qualifiedName;
    std::string name;
    bool hasLocation = false;
    DkLocation location{};
};

struct DbuProfilingCodeRange
{
    uint64_t start = 0;
    uint64_t end = 0; // the first address after the range
    std::vector<DbuProfilingSymbol> functions;
};

class DbuProfilingSymbolSource
{
public:
    virtual ~DbuProfilingSymbolSource() = default;
    // Every function of the application, in the debugger's order.
    virtual std::vector<DbuProfilingSymbol> Functions() = 0;
    // The application's code ranges, each with the functions (at most 128) that share it.
    virtual std::vector<DbuProfilingCodeRange> CodeRanges() = 0;
    // The assembler labels with a location whose storage class is not 1 (code labels).
    virtual std::vector<DbuProfilingSymbol> CodeLabels() = 0;
};

// The kernel's answers, process-wide.
DbuProfilingSymbolSource& KernelProfilingSymbols();
