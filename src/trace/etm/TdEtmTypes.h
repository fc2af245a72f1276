#pragma once
// The trace settings, the ETM register image and the ETM's capabilities that the off-chip ETM
// engine, its decoder and its listing share, and the records of the decoder's working arrays.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// The library's one set of trace settings; only the active engine uses it.
struct TdJTagTraceSettings
{
    // Trace collection is wanted while either is set: the provider's capture switch and the
    // host's instruction-trace channel.
    std::atomic<bool> captureOn{false};
    std::atomic<bool> channelOn{false};
    // Samples.
    uint32_t maximumCapacity = 0;
    uint32_t minimumCapacity = 0;
    uint32_t traceBufferSize = 0x10000;
    uint32_t appliedSize = 0;
    uint32_t capturedCount = 0;
    // Entries the decoder's arrays were sized for.
    uint32_t recordCapacity = 0x10000;
    uint32_t previousRecordCapacity = 0x10000;
    // The trace port width in bits for the engines that keep it here.
    uint32_t tracePortSize = 0;
    uint32_t traceShowTime = 0;
    // Hz; turns cycle numbers into time.
    uint32_t traceShowTimeFrequency = 1000000;
    uint32_t traceStallIfFifoFull = 0;

    bool CollectionWanted() const { return captureOn || channelOn; }
};

// The ETM's registers by their number in the programming interface.
struct TdEtmRegisterImage
{
    static constexpr size_t kRegisterCount = 0x80;
    std::array<uint32_t, kRegisterCount> registers{};
    // Identifies the ETM configuration the saved registers belong to (at most 199 characters).
    std::string signature;

    uint32_t& operator[](uint32_t number) { return registers[number]; }
    uint32_t operator[](uint32_t number) const { return registers[number]; }
};

// ETM register numbers the engine names.
namespace TdEtmReg
{
constexpr uint32_t Control = 0x00;
constexpr uint32_t ConfigurationCode = 0x01;
constexpr uint32_t TriggerEvent = 0x02;
constexpr uint32_t MemoryMapDecodeControl = 0x03;
constexpr uint32_t Status = 0x04;
constexpr uint32_t SystemConfiguration = 0x05;
constexpr uint32_t TraceStartStopControl = 0x06;
constexpr uint32_t TraceEnableControl2 = 0x07;
constexpr uint32_t TraceEnableEvent = 0x08;
constexpr uint32_t TraceEnableControl1 = 0x09;
constexpr uint32_t AddressComparatorValue = 0x10;
constexpr uint32_t AddressAccessType = 0x20;
constexpr uint32_t DataComparatorValue = 0x30;
constexpr uint32_t DataComparatorMask = 0x40;
constexpr uint32_t InitialCounterValue = 0x50;
constexpr uint32_t CounterEnable = 0x54;
constexpr uint32_t CounterReload = 0x58;
constexpr uint32_t SequencerStateTransition = 0x60;
constexpr uint32_t ExternalOutputs = 0x68;
constexpr uint32_t ContextIdValue = 0x6C;
constexpr uint32_t ContextIdMask = 0x6F;
constexpr uint32_t SynchronisationFrequency = 0x78;
constexpr uint32_t EtmId = 0x79;
} // namespace TdEtmReg

// Control register bits.
namespace TdEtmControl
{
constexpr uint32_t PowerDown = 0x1;
constexpr uint32_t StallProcessor = 0x80;
constexpr uint32_t BranchOutput = 0x100;
constexpr uint32_t Programming = 0x400;
constexpr uint32_t PortSelect = 0x800;
constexpr uint32_t HalfRate = 0x2000;
} // namespace TdEtmControl

struct TdEtmCapabilities
{
    uint32_t version = 0;
    uint32_t protocol = 0;
    uint32_t addressComparatorPairs = 0;
    uint32_t dataComparators = 0;
    uint32_t memoryMapDecoders = 0;
    uint32_t counters = 0;
    uint32_t sequencerPresent = 0;
    uint32_t externalInputs = 0;
    uint32_t externalOutputs = 0;
    uint32_t fifoFullPresent = 0;
    uint32_t contextIdComparators = 0;
    uint32_t startStopBlockPresent = 0;
    uint32_t portWidth1 = 0;
    uint32_t portWidth2 = 0;
    uint32_t portWidth4 = 0;
    uint32_t portWidth8 = 0;
    uint32_t portWidth16 = 0;
    // Bits 3 to 7 of the system configuration register, in that order.
    std::array<uint32_t, 5> systemConfigurationBits{};
    uint32_t systemConfigurationFlag = 0;
    uint32_t etmId = 0;
};

// One stretch of the probe's capture buffer, as the probe reported it.
struct TdTraceRegion
{
    uint32_t offset = 0;
    uint32_t count = 0;
    uint32_t serial = 0;
    bool fetched = false;
};

// The probe's region record (trace control command 50).
struct TdTraceRegionProperties
{
    uint32_t size = 32;
    uint32_t index = 0;
    uint32_t count = 0;
    uint32_t offset = 0;
    uint32_t serial = 0;
    uint32_t reserved = 0;
    uint64_t timeStamp = 0;
};
static_assert(sizeof(TdTraceRegionProperties) == 32);

// Trace control commands of the probe.
namespace TdTraceCommand
{
constexpr uint32_t Start = 0;
constexpr uint32_t Stop = 1;
constexpr uint32_t Flush = 2;
constexpr uint32_t SampleCount = 16;
constexpr uint32_t SetCapacity = 18;
constexpr uint32_t MinimumCapacity = 19;
constexpr uint32_t MaximumCapacity = 20;
constexpr uint32_t SetFormat = 32;
constexpr uint32_t RegionCount = 48;
constexpr uint32_t RegionProperties = 50;
} // namespace TdTraceCommand

// One traced instruction.
struct TdEtmInstructionRecord
{
    // Bits 2-0: the reason of the address packet that resolved this branch; bit 3 not executed.
    uint8_t flags = 0;
    // Address packets between the first one not older than this branch and its own; 15: none.
    uint8_t packetOffset = 0;
    // 0 resolved, 1 instruction whose address is not known yet, 2 such a branch.
    uint8_t kind = 0;
    uint8_t thumb = 0;
    uint8_t nextKnown = 0;
    uint8_t thumbAfter = 0;
    uint8_t reserved[2] = {};
    uint32_t cycle = 0;
    // One more than the cycle of the previous instruction.
    int32_t firstCycle = 0;
    uint32_t address = 0;
    uint32_t nextAddress = 0;
    // The last address taken from an address packet.
    uint32_t compressionBase = 0;
};

namespace TdEtmKind
{
constexpr uint8_t Resolved = 0;
constexpr uint8_t Unresolved = 1;
constexpr uint8_t UnresolvedBranch = 2;
} // namespace TdEtmKind

constexpr uint8_t kEtmNotExecuted = 0x08;
constexpr uint8_t kEtmReasonMask = 0x07;
// Reasons of an address packet.
namespace TdEtmReason
{
constexpr uint8_t Ordinary = 0;
constexpr uint8_t TraceEnabled = 1;
constexpr uint8_t Overflow = 2;
constexpr uint8_t DebugExit = 3;
constexpr uint8_t PeriodicSync = 4;
} // namespace TdEtmReason

struct TdEtmAddressPacket
{
    uint32_t startCycle = 0;
    uint32_t bits = 0;
    uint32_t mask = 0;
    uint32_t reason = 0;
};

// One stored item.
struct TdEtmEntry
{
    uint8_t flags = 0;
    uint8_t kind = 0;
    uint8_t thumb = 0;
    uint8_t reserved = 0;
    int32_t firstCycle = 0;
    uint32_t address = 0;
};
static_assert(sizeof(TdEtmEntry) == 12);

// One sample of the trace port as the probe delivers it.
struct TdEtmSample
{
    uint8_t pipelineStatus = 0;
    uint8_t sync = 0;
    uint16_t packet = 0;
};
static_assert(sizeof(TdEtmSample) == 4);
