#pragma once
// Run control behind go, step and reset: the run loop that waits for the core and collects the
// breakpoints hit, the single-instruction step, and the register set-up after a reset.
#include "driver/TdBreaksToReport.h"
#include "driver/TdSessionBreaks.h"

#include <cstdint>
#include <vector>

class TdAccessLock;

// Register-zone addresses of the registers run control touches.
namespace TdRunRegister
{
constexpr uint32_t Pc = 0x1EC;
constexpr uint32_t Sp = 0x48;
constexpr uint32_t Xpsr = 0x6C; // M-profile cores
constexpr uint32_t Cpsr = 0xA4; // other cores
} // namespace TdRunRegister

// 0 the core stopped by itself, 1 it stopped after a stop request, 2 the wait ended because
// the driver detaches. `dataHits`, when given, receives the data breakpoints that matched.
int RunUntilStop(TdAccessLock& lock, bool attached, std::vector<TdDataBreakHit>* dataHits = nullptr);
// Steps one instruction (or past a BKPT without stepping); the PC afterwards.
int16_t StepInstruction(uint32_t& pc);
// Adds a hit of every code entry of the set-break table at the record's location.
void CollectRememberedHits(const TdHitRecord& record, BreaksToReport& report);
uint16_t SwapHalfwordIf(bool bigEndian, uint16_t value);
