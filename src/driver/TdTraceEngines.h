#pragma once
// What the probe-driver facade asks of the trace capture: the instruction-trace engines (ETM,
// MTB, ETM3), the SWO engine and the power sampler. The trace subsystem implements these and
// installs its provider; until it does, every engine is absent and the facade's trace hooks do
// nothing.
#include <cstdint>
#include <memory>

// The record the facade hands to the probe's SWO and terminal-I/O polls. Its contents are the
// probe driver's; the facade only owns it and passes it on.
struct TdProbeIoRecord
{
    uint32_t words[64] = {};
    // Where the target's terminal text goes: the host's output function and its context (none:
    // the text is dropped).
    void (*output)(void* context, const char* text, uint32_t length) = nullptr;
    void* context = nullptr;
};

// What the probe tells of its SWO clocking.
struct TdSwoSpeedInfo
{
    uint32_t baseFrequency = 0; // Hz
    uint32_t minDivider = 0;
    uint32_t maxDivider = 0;
};

// The last PC sample the SWO engine decoded, and the engine's current time as the same decode
// left it: the power sampler dates its readings by the sample and files them under its PC, or,
// when no sample came for a reading, dates the reading by the current time and files it under no
// PC. A sample of a sleeping core, or none yet, knows no PC.
struct TdSwoPcSample
{
    bool pcKnown = false;
    uint64_t cycles = 0;
    uint32_t pc = 0;
    uint64_t now = 0;
};

// An instruction-trace engine (ETM, MTB or ETM3).
class TdTraceEngine
{
public:
    virtual ~TdTraceEngine() = default;
    // Session start: settings from the settings file, hardware identification.
    virtual void Initialize() = 0;
    // Session end: settings saved.
    virtual void Shutdown() = 0;
    // Runs the set-up macro when trace is present and enabled.
    virtual void RunConfigureMacro() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Reads the trace captured during the run; each engine uses the arguments it needs.
    virtual int FetchAfterStop(uint32_t a, uint32_t b) = 0;
    // ETM and MTB empty their buffer; ETM3 marks its capture as taken and clears its two
    // capture counters.
    virtual void ResetBuffer() = 0;
    // Whether the address is an exception entry (MTB and ETM3; the ETM answers false).
    virtual bool IsExceptionEntryAddress(uint32_t address) = 0;
    // Trigger resources, programmed by the comparator code.
    virtual void ClearResources() = 0;
    virtual void AddStartComparator(uint32_t comparator, uint32_t flags) = 0;
    virtual void AddStopComparator(uint32_t comparator, uint32_t flags) = 0;
    // `pair`: the comparator is one of a range pair (ETM only).
    virtual void AddEnableComparator(uint32_t comparator, uint32_t flags, bool pair) = 0;
};

// The ETM engine adds address and data comparators of its own.
class TdTraceEtmEngine : public TdTraceEngine
{
public:
    virtual void SetAddressComparator(uint32_t index, uint32_t address, uint32_t access,
                                      uint32_t sizeKind) = 0;
    virtual void ClearAddressComparator(uint32_t index) = 0;
    virtual void SetDataComparator(uint32_t index, uint32_t value, uint32_t mask) = 0;
    virtual void ClearDataComparator(uint32_t index) = 0;
};

class TdPowerSampling;

class TdSwoEngine
{
public:
    virtual ~TdSwoEngine() = default;
    virtual void Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual void RunConfigureMacro() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void FetchAfterStop() = 0;
    virtual bool IsAnyFeatureOn() = 0;
    virtual void SetProbeBuffer(TdProbeIoRecord* record) = 0;
    // The power sampler to drive from the SWO time base, or null.
    virtual void SetPowerSampling(TdPowerSampling* sampler) = 0;
    // SWO bytes read from the probe; `firstPoll` is set for the first data of a run.
    virtual void Feed(const uint8_t* bytes, uint32_t count, bool firstPoll) = 0;
    // Marks the end of a capture.
    virtual void QueueEndMarker() = 0;
    // Clears the decoder counters and takes a new cycle-counter base.
    virtual void ResetCounters() = 0;
    virtual TdSwoPcSample LastPcSample() = 0;
};

class TdPowerSampling
{
public:
    virtual ~TdPowerSampling() = default;
    // Session start.
    virtual void Initialize() = 0;
    // On go; does nothing unless power sampling is switched on.
    virtual void Start() = 0;
    virtual void Shutdown() = 0;
    // At most one probe read per sample period while the target runs, on the SWO time line.
    virtual void SampleAtTime(const TdSwoPcSample& sample) = 0;
    virtual bool IsSwitchedOn() = 0;
    // The target was reset: its time starts again from 0.
    virtual void ResetCounters() = 0;
};

// The trace subsystem's engines. Each engine object lives as long as the provider; the power
// sampler is made for one session.
class TdTraceEngineProvider
{
public:
    virtual ~TdTraceEngineProvider() = default;
    virtual TdTraceEtmEngine* EtmEngine() = 0;
    virtual TdTraceEngine* MtbEngine() = 0;
    virtual TdTraceEngine* Etm3Engine() = 0;
    virtual TdSwoEngine* SwoEngine() = 0;
    virtual std::unique_ptr<TdPowerSampling> CreatePowerSampling() = 0;
};

// Installed by the trace subsystem; null (the default) leaves every engine absent. Takes
// effect at the next connect.
void SetTraceEngineProvider(TdTraceEngineProvider* provider);
TdTraceEngineProvider* TraceEngineProvider();

// Set by the ETMv3 trace data provider while its capture is switched on: the ITM's data then
// comes in that capture, and the run loop does not poll SWO.
void SetInstructionTraceEnabled(bool on);
bool IsInstructionTraceEnabled();
