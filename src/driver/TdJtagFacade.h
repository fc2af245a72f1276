#pragma once
// The probe-driver facade: the plain functions through which the rest of the driver reaches
// the bound probe driver. Besides forwarding they convert byte order, route memory through the
// memory filters, drive the active trace engines, and hold the logic that sits between the
// entries and the probe: connecting and checking the core, waiting for the core to stop while
// SWO is polled, ending the probe session and the facade's own settings.
//
// Results are 16-bit statuses unless noted: 0 success, -1 failure, 10 busy. Every function runs
// inside an entry's access lock; only JtagAbortWaitForShutdown and the settings may be called
// from another thread while a wait runs. A caller outside every entry (a trace decoder's worker
// reading code) takes the lock's session mutex first, as an entry does.
#include "driver/TdEmulDriver.h"
#include "driver/TdTraceEngines.h"

#include <cstdint>

class TdAccessLock;

// ---- forwarding to the probe driver ----
int16_t JtagSetSpeed(uint32_t speed);
int16_t JtagIsHalted(bool& halted);
// Runs with interrupts disabled when stepping is set to disable them and remembered driver
// breakpoints exist.
int16_t JtagGo();
int16_t JtagStep();
int16_t JtagStop();
int16_t JtagReset();
int16_t JtagResetWithStrategy();
// Resets by the LM3 sequence where that device needs it, otherwise through the probe.
int16_t JtagHwReset(uint32_t delayMs, uint32_t strategy);
int32_t JtagGetResetStyles(uint32_t capacity, TdResetStyleRecord* records);
int16_t JtagSelectResetStyle(uint32_t styleId);
int16_t JtagBeginDownload(uint32_t mode);
int16_t JtagEndDownload();
uint32_t JtagReadIceRegister(uint32_t number);
int16_t JtagWriteIceRegister(uint32_t number, uint32_t value, uint32_t flag);
int16_t JtagSetVectorCatch(uint32_t mask);
// The probe's handle (1 when the probe wrote none), 0 when the probe failed.
uint32_t JtagSetCodeBreak(uint32_t kind, uint32_t address, bool thumb);
int16_t JtagClearCodeBreak(uint32_t kind, uint32_t address, uint32_t handle);
TdPlantedCodeBreak JtagCheckPlantedCodeBreak(uint32_t address, uint32_t handle);
uint32_t JtagSetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                           uint32_t accessControl, uint32_t accessControlMask);
int16_t JtagClearWatchpoint(uint32_t handle);
uint32_t JtagGetBreakpointKindAt(uint32_t zone, uint32_t address, uint32_t handle);
int16_t JtagEtmReadRegister(uint32_t number, uint32_t& value);
int16_t JtagEtmWriteRegister(uint32_t number, uint32_t value);
bool JtagIsTracePresent();
int32_t JtagTraceControl(uint32_t command, void* record);
int32_t JtagTraceRead(void* items, uint32_t firstItem, uint32_t& itemCount);
int32_t JtagRawTraceStart();
int32_t JtagRawTraceStop();
int32_t JtagRawTraceFlush();
// Bytes read.
int32_t JtagRawTraceRead(uint8_t* buffer, uint32_t size);
// 0, or -1 when the probe could not tell.
int16_t JtagSwoGetSpeedInfo(TdSwoSpeedInfo& info);
int16_t JtagSwoStart(uint32_t baudRate);
int16_t JtagSwoStop();
bool JtagIsSwoAvailable(uint32_t& value);
bool JtagIsHiSpeedPowerSampling();
bool JtagPowerGetCaps(uint32_t& sampleRate, uint32_t& v1, uint32_t& v2, uint32_t& v3, uint32_t& v4);
// The rate used.
uint32_t JtagPowerSetRate(uint32_t rate, uint32_t value);
int16_t JtagPowerSetupChannels(uint32_t& first, uint32_t& second);
int16_t JtagPowerStart();
int16_t JtagPowerStop();
// True when samples came.
bool JtagPowerRead(void* buffer, uint32_t& sampleCount);
bool JtagPowerReadValue(uint32_t& value);
bool JtagCanAccessMemoryWhileRunning();
void JtagInvalidateCache();
int16_t JtagSetProperty(const char* name, uint32_t valueSize, const void* value);

// ---- memory ----
// Through the general memory filter (zone widths and the probe's read and write hooks). The
// status buffer, the caller's or a scratch one, is cleared first.
int16_t JtagReadMemory(uint32_t address, uint32_t zone, uint32_t count, uint8_t* buffer, uint8_t* status);
int16_t JtagWriteMemory(uint32_t address, uint32_t zone, uint32_t count, const uint8_t* data,
                        uint8_t* status);
// Through the raw memory filter in zone 0: the planted breakpoint instructions themselves.
int16_t JtagReadRawMemory(uint32_t address, uint32_t count, uint8_t* buffer);
int16_t JtagWriteRawMemory(uint32_t address, uint32_t count, const uint8_t* data);
// The probe driver's memory without a filter, for the zones that bypass it.
int16_t JtagReadZone(uint32_t address, uint32_t zone, uint32_t count, uint8_t* buffer, uint8_t* status);
int16_t JtagWriteZone(uint32_t address, uint32_t zone, uint32_t count, const uint8_t* data, uint8_t* status);
// One 32-bit access in zone 0, in the target's byte order; a failed read answers 0.
uint32_t JtagReadWord(uint32_t address);
int16_t JtagWriteWord(uint32_t address, uint32_t value);
// Reverses the bytes in place when the target's data are big-endian.
void SwapBytesIfBigEndian(uint32_t count, uint8_t* buffer);

// ---- registers (register-zone addresses, through the probe driver's register cache) ----
// Bytes in the target's byte order. 0 when the last byte was found, -1 otherwise.
int16_t JtagReadRegisterBytes(uint32_t address, uint32_t count, uint8_t* buffer, uint8_t* status);
// Writes the bytes back to the target and forgets the cache.
int16_t JtagWriteRegisterBytes(uint32_t address, uint32_t count, const uint8_t* data, uint8_t* status);
uint32_t JtagReadRegister(uint32_t address);
int16_t JtagWriteRegister(uint32_t address, uint32_t value);
void JtagFlushRegisters(bool invalidate);

// ---- coprocessors (zone 10: CP15, zone 11: CP14; 4 bytes) ----
// `encoded`: CRn in bits 27-24, opcode 1 in bits 18-16, CRm in bits 11-8, opcode 2 in bits 4-2.
int16_t JtagReadCoprocessor(uint32_t encoded, uint32_t zone, uint32_t count, uint8_t* buffer,
                            uint8_t* status);
int16_t JtagWriteCoprocessor(uint32_t encoded, uint32_t zone, uint32_t count, const uint8_t* data,
                             uint8_t* status);

// ---- trace hooks (nothing happens while trace is quiet, where noted) ----
void JtagSetTraceSuspended(bool suspended);
// Trace is quiet while it is suspended, and while a flash loader runs: the loader's runs are not
// the program's, so they neither capture trace (nor SWO) nor decode any, and the trace of the
// program's last run stays as it was.
bool JtagTraceQuiet();
void JtagTraceConfigure();                  // quiet: nothing
void JtagTraceStart();                      // quiet: nothing
void JtagTraceStop();                       // quiet: nothing
int JtagTraceFetch(uint32_t a, uint32_t b); // quiet: 0
void JtagTraceResetBuffer();                // quiet: nothing
bool JtagTraceIsExceptionEntry(uint32_t address);
void JtagStopHiSpeedPowerSampling();
void JtagInitPowerSampling();
int16_t JtagTraceClearResources();
void JtagTraceAddStartResource(uint32_t comparator, uint32_t flags);
void JtagTraceAddStopResource(uint32_t comparator, uint32_t flags);
void JtagTraceAddFilterResource(uint32_t comparator, uint32_t flags, bool pair);
void JtagTraceSetAddressComparator(uint32_t index, uint32_t address, uint32_t access, uint32_t sizeKind);
void JtagTraceClearAddressComparator(uint32_t index);
void JtagTraceSetDataComparator(uint32_t index, uint32_t value, uint32_t mask);
void JtagTraceClearDataComparator(uint32_t index);
// What the last connect chose: an instruction-trace engine, the SWO engine.
bool JtagTraceEngineChosen();
bool JtagSwoEngineChosen();
// The instruction-trace engine the last connect chose (ETM, MTB or ETMv3); null when none.
TdTraceEngine* JtagInstructionTraceEngine();

// ---- cycle counter ----
uint64_t JtagReadCycleCounter();
void JtagResetCycleCounter();

// ---- session ----
// Connects the probe, checks the core and chooses the trace engines. Errors are raised; a
// probe driver's non-zero connect result is returned and ends the connect.
int16_t JtagConnect();
// CPUID, ROM-table and device checks of an M-profile core; errors are raised.
void JtagCheckTargetCore();
// Stores the facade's settings, ends the trace engines and disconnects the probe.
int16_t JtagEndSession();
int16_t JtagParseOptions(int argc, const char* const* argv);
// Waits for the core to stop, giving the lock's classes back between polls when a lock record
// is given. Answers one of TdRunWait's results.
int JtagWaitForStop(TdAccessLock* lock, bool honourStopAtOnce);
namespace TdRunWait
{
constexpr int kStoppedByItself = 0;
constexpr int kStoppedOnRequest = 1;
constexpr int kLeftRunning = 2; // the driver shuts down and the target is left running
} // namespace TdRunWait
// True when SWO or terminal-I/O data came.
bool JtagPollSwo(bool final);
bool JtagIsTargetRunning();
// For a target left running by a wait that the host's shutdown ended: true when it is halted
// now (halting it when needed, to be resumed later).
bool JtagHaltIfLeftRunning();
// Resumes a target that JtagHaltIfLeftRunning halted; true when it runs again.
bool JtagResumeIfLeftRunning();
// Ends a running wait with 2: the host shuts down and leaves the target running.
int16_t JtagAbortWaitForShutdown();
void JtagReleaseAccessForRun(TdAccessLock& lock, bool withSession);
void JtagReacquireAccessAfterRun(TdAccessLock& lock);
// True when the device's own reset sequence handled the reset.
bool JtagLm3PreReset(uint32_t strategy);
bool JtagLm3ResetSequence();
void JtagSetupSoftwareBreakpointDetection();
void JtagDeleteDetectionBreakpoint();
// For the detection breakpoint's own hit: the facade forgets it without deleting it.
class TdDetectionBreakpoint;
TdDetectionBreakpoint* JtagReleaseDetectionBreakpoint();
// The disassembler's answer that no code mode is forced.
bool ReturnFalse();

// ---- settings ----
// Interrupts disabled while stepping (0 or 1).
int JtagGetCStepIntDis();
void JtagSetCStepIntDis(int value);
// Leave the target running when the session ends (0 or 1).
int JtagGetLeaveTargetRunning();
void JtagSetLeaveTargetRunning(int value);
// The core's revision (CPUID variant) found by the last core check.
uint32_t JtagCoreRevision();
