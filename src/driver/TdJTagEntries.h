#pragma once
// The entries behind the table's slots, by the part of the session they serve. Each runs its
// own guard (the slot's, from EntryGuardOfSlot) and never lets an exception out.
#include "abi/DkDriverFunctions.h"

#include <cstdint>

// Session lifecycle.
int16_t DbDriverInit(DkKernelFunctions_1* kernel);
int16_t DbOptionsParse(int32_t argc, const char* const* argv);
int16_t DbSetupComplete();
int16_t DbSessionStart();
int16_t DbDriverExit();

// Download and run control.
int16_t DbDownloadBegin(const char* imagePath);
int16_t DbDownloadEnd(const DkLocation* entry);
int16_t DbTargetReset();
int16_t DbTargetGo(uint32_t ignored, uint32_t* hitCount, uint32_t* hitList);
int16_t DbTargetStep(uint32_t ignored, uint32_t* hitCount, uint32_t* hitList);

// Memory, registers, properties and channels.
int16_t DbMemoryRead(uint32_t ignored, const DkLocation* location, uint32_t count, uint8_t* buffer,
                     uint8_t* status);
int16_t DbMemoryWrite(uint32_t ignored, const DkLocation* location, uint32_t count, const uint8_t* data,
                      uint8_t* status);
int16_t DbCycleCounterGet(uint32_t ignored, uint64_t* count);
int16_t DbPcRead(uint32_t ignored, DkLocation* pc);
int16_t DbPcWrite(uint32_t ignored, const DkLocation* pc);
int16_t DbPropertyQuery(const char* key, uint32_t argument, void* value);
int16_t DbChannelFind(const char* name);
int16_t DbChannelClear(uint32_t channel);
int16_t DbChannelEnable(uint32_t channel, uint32_t on);
int16_t DbChannelIsEnabled(uint32_t channel);
int16_t DbChannelRead(uint32_t channel, const DkLocation* location, uint32_t count, void* buffer);
int16_t DbResetStrategiesList(uint32_t capacity, DkResetStyleRecord* records);
int16_t DbResetStrategySelect(uint32_t styleId);

// The host's breakpoints and the text form of user breakpoints.
int16_t DbBreakSet(const DkBreakDescriptor* descriptor, uint32_t* handle);
int16_t DbBreakClear(uint32_t handle);
int32_t DbHitBreakpointIds(uint32_t* buffer, uint32_t capacity);
int32_t DbBreakFromString(const char* text);
int32_t DbBreakToString(uint32_t id, uint32_t size, char* buffer);

// How far the session has come, for the entries that need an earlier one first.
enum class TdSessionStage
{
    Initialised,
    OptionsParsed,
    SetupComplete,
    SessionStarted,
};
// True when the session has reached the stage and not ended; otherwise the refusal is shown.
bool SessionReached(TdSessionStage stage, const char* entry);
