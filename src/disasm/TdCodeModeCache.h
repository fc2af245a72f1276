#pragma once
// Per-address answer to "ARM or Thumb code here?", from the kernel's code class, from code
// symbols around the address, or left to the CPU's Thumb state bit.
#include "abi/DkLocation.h"
#include "disasm/TdDisasmServices.h"

#include <array>
#include <cstdint>
#include <vector>

namespace TdCodeMode
{
constexpr int Arm = 0;
constexpr int Thumb = 1;
constexpr int Unknown = 2; // the CPU's Thumb state bit decides
constexpr int Data = 4;
} // namespace TdCodeMode

// Code classes of the kernel's instruction classification.
namespace TdCodeClass
{
constexpr int Arm = 1;
constexpr int Thumb = 2;
constexpr int Arm2 = 3;
constexpr int Thumb2 = 4;
constexpr int Class5 = 5;
constexpr int Data = 9;
} // namespace TdCodeClass

// True when a symbol of the list is code: a label or a function whose flag test does not hold.
bool HasCodeSymbol(const std::vector<TdSymbolInfo>& symbols);

class TdCodeModeCache
{
public:
    static constexpr int kLineCount = 100;
    static constexpr uint32_t kLineBytes = 128;

    int Lookup(const DkLocation& location);
    int LookupLocation(DkZoneId zone, uint64_t address);
    bool IsThumbAt(uint32_t address);
    void Invalidate();

private:
    struct Line
    {
        std::array<int32_t, kLineBytes> mode{};
        std::array<uint8_t, kLineBytes> known{};
        uint32_t base = 0;
        uint32_t stamp = 0; // fill counter when filled; 0 marks an empty line
    };

    int ComputeMode(const DkLocation& location);
    int SymbolHeuristic(const DkLocation& location);
    bool CodeSymbolAt(DkZoneId zone, uint64_t address);

    uint32_t fillCounter_ = 0;
    std::array<Line, kLineCount> lines_{};
    uint64_t lastProbed_ = 0;
    int32_t probeState_ = 3; // 3: no earlier answer to carry over
};
