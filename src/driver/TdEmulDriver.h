#pragma once
// The one door through which the driver core reaches a debug probe. Each deliverable holds
// exactly one implementation, a global object living as long as the library; the core binds it
// at driver initialisation and reaches it only through CurrentDriver.
//
// Results are 16-bit statuses unless noted: 0 success, -1 failure, 10 busy, small positive
// values probe-specific failures. Every operation runs on the host thread that holds the
// access lock of the calling entry.
#include "driver/TdHwTargetMemory.h"
#include "driver/TdHwTargetRegisterCache.h"

#include <cstdint>

// What a stop finds of a breakpoint instruction the probe wrote into memory for a code breakpoint.
enum class TdPlantedCodeBreak
{
    NotInMemory, // placed in a comparator: nothing the program writes takes it away
    InPlace,
    WrittenOver, // the program wrote over it while the core ran: that run passed it
    Unknown,     // written into memory, but the probe cannot tell whether it is still there
};

struct TdResetStyleRecord
{
    int id;
    int selected;
    const char* name;
    const char* description;
};

class TdEmulDriver : public TdHwTargetMemory, public TdHwTargetRegisterCache
{
public:
    static constexpr uint32_t kRegisterCacheBytes = 1000;

    TdEmulDriver() : TdHwTargetRegisterCache(kRegisterCacheBytes) {}
    ~TdEmulDriver() override = default;
    TdEmulDriver(const TdEmulDriver&) = delete;
    TdEmulDriver& operator=(const TdEmulDriver&) = delete;

    // Memory: the zone picks the access unit (5: 8, 6: 16, 7: 32, 8: 64 bits; others by
    // alignment).
    int16_t ReadMemory(const DkLocation* location, uint32_t count, uint8_t* buffer, uint8_t* status) override;
    int16_t WriteMemory(const DkLocation* location, uint32_t count, const uint8_t* data,
                        uint8_t* status) override;
    // Reads are not filtered: the probe places breakpoints itself.
    int16_t AfterRead(const DkLocation* location, uint32_t count, uint8_t* buffer) override;
    // Refuses (10) to write over a planted software breakpoint while the core runs.
    int16_t BeforeWrite(const DkLocation* location, uint32_t count, const uint8_t* data) override;

    static int AccessUnitOfZone(uint32_t zone);

    // Reads the probe's own options and registers the probe's macro functions.
    virtual int16_t ParseOptions(int argc, const char* const* argv) = 0;
    // Opens the probe and attaches to the core, builds the register layout; failures are raised.
    virtual int16_t Connect() = 0;
    virtual void InvalidateCache() = 0;
    virtual bool IsTracePresent() = 0;
    virtual bool CheckSwoSupport() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsCp14Present() = 0;
    virtual int16_t ReadCp14(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2,
                             uint32_t* value) = 0;
    virtual int16_t WriteCp14(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2, uint32_t value,
                              uint32_t zero) = 0;
    virtual bool IsCp15Present() = 0;
    virtual int16_t ReadCp15(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2,
                             uint32_t* value) = 0;
    virtual int16_t WriteCp15(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2, uint32_t value,
                              uint32_t zero) = 0;
    virtual int16_t ReadEtmRegister(uint32_t number, uint32_t* value) = 0;
    virtual int16_t WriteEtmRegister(uint32_t number, uint32_t value) = 0;
    virtual int32_t TraceControl(uint32_t command, void* record) = 0;
    virtual int32_t ReadTrace(void* items, uint32_t firstItem, uint32_t* itemCount) = 0;
    virtual int32_t RawTraceStart() = 0;
    virtual int32_t RawTraceStop() = 0;
    virtual int32_t RawTraceFlush() = 0;
    // Bytes read.
    virtual int32_t ReadRawTrace(uint8_t* buffer, uint32_t size) = 0;
    // Closes the probe session; called exactly once at session end.
    virtual int16_t Disconnect() = 0;
    // 0: the probe's default, 0xFFFF: adaptive.
    virtual int16_t SetSpeed(uint32_t speed) = 0;
    virtual bool IsHalted() = 0;
    // Starts the core and returns at once.
    virtual int16_t Go(bool interruptsDisabled) = 0;
    virtual int16_t Step() = 0;
    // Requests a halt; the core relies on IsHalted afterwards, not on the result.
    virtual int16_t Stop() = 0;
    virtual int16_t Reset() = 0;
    virtual int16_t HwReset(uint32_t delayMs, uint32_t strategy) = 0;
    virtual int16_t ResetWithStrategy() = 0;
    // Number of records filled.
    virtual int32_t GetResetStyles(uint32_t capacity, TdResetStyleRecord* records) = 0;
    virtual int16_t SelectResetStyle(uint32_t styleId) = 0;
    virtual int16_t BeginDownload(uint32_t mode) = 0;
    virtual int16_t EndDownload() = 0;
    // The core reads words 2 to 4: base frequency in Hz, smallest and largest divider.
    virtual int16_t GetSwoSpeedInfo(uint32_t* record) = 0;
    virtual int16_t StartSwo(uint32_t baudRate) = 0;
    virtual int16_t StopSwo() = 0;
    // In: buffer size; out: bytes that came.
    virtual int16_t ReadSwo(uint8_t* buffer, uint32_t* count) = 0;
    virtual void FlushSwo() = 0;
    virtual bool IsSwoAvailable(uint32_t* unused) = 0;
    virtual bool IsHiSpeedPowerSampling() = 0;
    virtual void GetPowerSamplingCaps(uint32_t* sampleRate, uint32_t* v1, uint32_t* v2, uint32_t* v3,
                                      uint32_t* v4) = 0;
    // The rate actually used.
    virtual uint32_t SetPowerSamplingRate(uint32_t requested, uint32_t second) = 0;
    virtual int16_t SetupPowerChannels(uint32_t* first, uint32_t* second) = 0;
    virtual int16_t StartPowerSampling() = 0;
    virtual int16_t StopPowerSampling() = 0;
    virtual void ReadPowerSamples(void* buffer, uint32_t* sampleCount) = 0;
    virtual bool ReadPowerValue(uint32_t* value) = 0;
    virtual bool CanAccessMemoryWhileRunning() = 0;
    virtual uint32_t ReadIceRegister(uint32_t number) = 0;
    virtual void WriteIceRegister(uint32_t number, uint32_t value, uint32_t flag) = 0;
    virtual int16_t SetVectorCatch(uint32_t mask) = 0;
    // kind: 0 any, 100 hardware, 101 software; 0 success, -1 failure.
    virtual int16_t SetCodeBreak(uint32_t kind, uint32_t address, bool thumb, uint32_t* handle) = 0;
    virtual int16_t ClearCodeBreak(uint32_t kind, uint32_t address, uint32_t handle) = 0;
    virtual int16_t SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                                  uint32_t accessControl, uint32_t accessControlMask, uint32_t* handle) = 0;
    virtual int16_t ClearWatchpoint(uint32_t handle) = 0;
    virtual uint32_t GetBreakpointKindAt(uint32_t zone, uint32_t address, uint32_t handle) = 0;
    // True when data was transferred.
    virtual bool PollTerminalIo(void* record) = 0;
    virtual int16_t SetProperty(const char* name, uint32_t valueSize, const void* value) = 0;
    // At a stop, before the core starts again: what the run or step that ended did to the
    // breakpoint instruction the probe holds for the code breakpoint at the address (`handle` as
    // SetCodeBreak gave it).
    virtual TdPlantedCodeBreak CheckPlantedCodeBreak(uint32_t address, uint32_t handle);
};

// What the software-breakpoint list answers the write hook: whether a breakpoint instruction
// is planted at an address, and making it temporary so that the host's write goes through.
class TdPlantedBreakpoints
{
public:
    virtual ~TdPlantedBreakpoints() = default;
    virtual bool IsPlanted(uint64_t address) = 0;
    virtual void ForceTemporary(uint64_t address) = 0;
};
// Installed by the software-breakpoint list; none means nothing is planted.
void SetPlantedBreakpoints(TdPlantedBreakpoints* list);

// A deliverable's probe driver, registered by the deliverable itself: it defines its driver
// object and one registration beside it, both living as long as the library, so the driver is
// registered before the host can call in. The registration is withdrawn when it goes, and the
// one it replaced, if any, is in force again.
class TdProbeDriverRegistration
{
public:
    // `driverType`: the driver type id (TdDriverType) the binding passes on.
    TdProbeDriverRegistration(TdEmulDriver& driver, int driverType);
    ~TdProbeDriverRegistration();
    TdProbeDriverRegistration(const TdProbeDriverRegistration&) = delete;
    TdProbeDriverRegistration& operator=(const TdProbeDriverRegistration&) = delete;

private:
    TdEmulDriver& driver_;
    TdEmulDriver* replacedDriver_;
    int replacedType_;
};

// Binds the registered probe driver as the current driver; answers 0 and its type id (0 and no
// driver when none is registered).
int16_t JtagBindDriver(int& driverType);
TdEmulDriver* CurrentDriver();
// Set at the end of every connect and never cleared: breakpoints are the probe's from then on.
bool ProbeHandlesBreakpoints();
void SetProbeHandlesBreakpoints();
