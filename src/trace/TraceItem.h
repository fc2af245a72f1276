#pragma once
// The trace item: which instruction ran when. Everything downstream of decoding that cares only
// about executed addresses (call decoding, profiling, the call-stack log) works on these.
#include "runtime/DbuTimestamp.h"

#include <cstdint>

namespace Dbu::Trace
{

// Bits of TraceItem::flags.
namespace ItemFlag
{
// A marker, not an executed instruction: address comparisons and call decoding skip it.
constexpr uint32_t NotExecuted = 0x2;
// A discontinuity lies before the item: it is the first of a new trace segment.
constexpr uint32_t Discontinuity = 0x4;
// Skipped by call decoding like a marker.
constexpr uint32_t NoCallDecoding = 0x8;
// An instruction that failed its condition: it ran (it counts wherever executed code counts)
// but did none of its work, so call decoding never takes it for a call or a return.
constexpr uint32_t ConditionFailed = 0x10;
} // namespace ItemFlag

struct TraceItem
{
    uint32_t flags = 0;
    uint32_t pc = 0;
    Timestamp time; // invalid until the producer sets it
};

} // namespace Dbu::Trace
