#pragma once
// Registers of a Cortex-M core's debug unit that the driver and the trace engines program.
#include <cstdint>

namespace TdCortexMDebug
{

constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kDemcrTraceEnable = 1u << 24; // TRCENA: the DWT, ITM and ETM work
constexpr uint32_t kDwtCyccnt = 0xE0001004;

} // namespace TdCortexMDebug
