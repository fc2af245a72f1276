#pragma once
// A call record: one function-level event derived from the executed instructions.
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Dbu::Trace
{

enum RawKind : int16_t
{
    kRawCall = 0,       // the first instruction after a call instruction
    kRawReturn = 1,     // a return instruction
    kRawInterrupt = 2,  // the first instruction of an exception handler
    kRawEntry = 3,      // a known function is entered; the address is its function identifier
    kRawPostReturn = 4, // the first instruction after returning into a frame
    kRawRestart = 5,    // the first item after a discontinuity; decoding started again
};

struct Raw
{
    Timestamp time;
    uint32_t address = 0;
    int16_t depth = 0;
    int16_t kind = 0;
    uint32_t item = 0; // index of the source item in its batch

    bool operator==(const Raw& other) const
    {
        return time.Word() == other.time.Word() && address == other.address && depth == other.depth &&
               kind == other.kind && item == other.item;
    }
};

using RawBatch = std::vector<Raw>;
using RawBatchPtr = std::shared_ptr<RawBatch>;

} // namespace Dbu::Trace
