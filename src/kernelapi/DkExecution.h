#pragma once
// Execution commands and core queries. Commands without a core act on the core of the
// kernel's current execution context, taken anew for every command, and report to the
// process-wide DefaultExecutor. Results are the kernel's 16-bit status unless stated.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"

#include <cstdint>
#include <string>
#include <vector>

DkStatus Go();
DkStatus GoCore(uint32_t core);
DkStatus Step(uint8_t flag);
DkStatus StepOver(uint8_t flag);
DkStatus NextStatement(uint8_t flag);
DkStatus StepOut(uint8_t flag);
DkStatus InstructionStep();
DkStatus InstructionStepOver();
DkStatus StopCurrentCore();
DkStatus StopCore(uint32_t core);
DkStatus GoToLocation(const DkLocation& location);
DkStatus GoToLocations(const std::vector<DkLocation>& locations);
DkStatus GoToSource(uint32_t line, uint32_t column, const std::string& file);
DkStatus StopSync();

// -1 asks whether any core runs.
bool IsCoreRunning(int32_t core);
bool IsExecutionContextValid();
uint32_t GetCoreCount();
// 0, 1 or 2 as the kernel answers; anything else is 3.
uint32_t GetCoreState(uint32_t core);
void GetCoreName(uint32_t core, std::string& name);
uint64_t GetCycleCounter();

uint64_t CallExecOp94();
bool CallExecOp9C(uint32_t core);
bool CallExecOpA4(uint32_t core);
DkStatus CallExecOp90(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The kernel takes the two values in the reverse order.
DkStatus CallExecOpA8(uint32_t a, uint32_t b);

// Stops every core and polls every 100 ms until none runs or the time is spent: 0 when all
// stopped, -1 when a core still runs.
DkStatus StopAllCoresAndWait(int32_t milliseconds);
DkStatus StopAllCoresWithin(int32_t seconds);
