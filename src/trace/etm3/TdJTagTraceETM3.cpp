#include "trace/etm3/TdJTagTraceETM3.h"

#include "disasm/DbuInstrInfo.h"
#include "driver/TdCortexMDebug.h"
#include "runtime/DbuMessages.h"
#include "runtime/ProgressMonitor.h"
#include "runtime/ResString.h"
#include "trace/TdProfileSection.h"
#include "trace/etm3/TdEtm3Deformat.h"
#include "trace/etm3/TdEtm3Texts.h"
#include "trace/swo/TdJTagTraceSWOTimeExtract.h"

#include <algorithm>
#include <map>

namespace
{

// ETM registers (register n at 0xE0041000 + 4n) and the CoreSight management registers.
constexpr uint32_t kEtmControl = 0xE0041000;
constexpr uint32_t kEtmConfigurationCode = 0xE0041004;
constexpr uint32_t kEtmTriggerEvent = 0xE0041008;
constexpr uint32_t kEtmStatus = 0xE0041010;
constexpr uint32_t kEtmSystemConfiguration = 0xE0041014;
constexpr uint32_t kEtmTraceEnableControl2 = 0xE004101C;
constexpr uint32_t kEtmTraceEnableEvent = 0xE0041020;
constexpr uint32_t kEtmTraceEnableControl1 = 0xE0041024;
constexpr uint32_t kEtmSynchronisationFrequency = 0xE00411E0;
constexpr uint32_t kEtmId = 0xE00411E4;
constexpr uint32_t kEtmConfigurationCodeExtension = 0xE00411E8;
constexpr uint32_t kEtmStartStopResources = 0xE00411F0;
constexpr uint32_t kEtmStartStopEnable = 0xE00411F4;
constexpr uint32_t kEtmTraceId = 0xE0041200;
constexpr uint32_t kEtmLockAccess = 0xE0041FB0;
constexpr uint32_t kEtmLockStatus = 0xE0041FB4;
// The key the CoreSight architecture defines for unlocking a component's registers.
constexpr uint32_t kCoreSightUnlockKey = 0xC5ACCE55;

constexpr uint32_t kTpiuSupportedPortSizes = 0xE0040000;
constexpr uint32_t kTpiuCurrentPortSize = 0xE0040004;
constexpr uint32_t kTpiuSelectedPinProtocol = 0xE00400F0;
constexpr uint32_t kTpiuFormatterStatus = 0xE0040300;
constexpr uint32_t kTpiuFormatterControl = 0xE0040304;

using TdCortexMDebug::kDemcr;
using TdCortexMDebug::kDemcrTraceEnable;
constexpr uint32_t kDwtControl = 0xE0001000;

constexpr uint32_t kControlProgramming = 0x400;
// The control register image's defaults: port select, programming and a 4-bit port, then the
// port clocking and mode.
constexpr uint32_t kControlDefault = 0xC08;
constexpr uint32_t kControlBranchOutput = 1u << 8;
constexpr uint32_t kControlCycleAccurate = 1u << 12;
constexpr uint32_t kControlHalfRate = 1u << 13;
constexpr uint32_t kControlMultiplexed = 1u << 16;
constexpr uint32_t kControlDemultiplexed = 1u << 17;

// The engine's keys in the driver's section of the settings file.
constexpr const char* kKeyTraceBufferSize = "TraceBufferSize";
constexpr const char* kKeyStallIfFifoFull = "TraceStallIfFIFOFull";
constexpr const char* kKeyTracePortSize = "TracePortSize";
constexpr uint32_t kTraceIdOfEtm = kEtm3TraceSourceId;

// ETM event resources.
constexpr uint32_t kResourceComparator = 0x20;
constexpr uint32_t kResourceStartStop = 0x5F;
constexpr uint32_t kResourceAlways = 0x6F;

// A capture this close to the buffer size may have wrapped: its start is lost, so it cannot
// continue the previous one.
constexpr uint32_t kWrapMargin = 128;

uint32_t VersionOf(uint32_t configurationCode, uint32_t etmId, bool hasId)
{
    if (hasId)
        return ((etmId >> 4) & 0xFF) + 0x10;
    switch (configurationCode >> 28)
    {
    case 0:
    case 6:
        return 0x10;
    case 1:
        return 0x11;
    case 2:
    case 4:
        return 0x12;
    default:
        return 0x13;
    }
}

uint32_t ProtocolOf(uint32_t etmId, bool hasId)
{
    if (!hasId)
        return 7;
    switch ((etmId >> 12) & 15)
    {
    case 0:
        return 7;
    case 1:
        return 9;
    case 2:
        return 10;
    default:
        return 0;
    }
}

} // namespace

TdJTagTraceETM3::TdJTagTraceETM3(TdEtm3TargetPort& port)
    : port_(port), decoder_(*this), codeReader_(
                                        [this](uint32_t address, uint16_t& halfword)
                                        {
                                            int16_t status = 0;
                                            halfword = codeContext_.ReadHalfword(address, &status);
                                            return status == 0;
                                        })
{
}

TdJTagTraceETM3::~TdJTagTraceETM3() = default;

void TdJTagTraceETM3::ResetDecoding()
{
    std::lock_guard<std::mutex> lock(decodeMutex_);
    decoder_.Reset();
}

void TdJTagTraceETM3::LoadSettings()
{
    std::string path;
    std::string section;
    if (!port_.SettingsFile(path, section))
        return;
    const std::map<std::string, std::string> keys = TdReadProfileSection(path, section);
    // A key that is missing or does not parse keeps the value it had.
    auto load = [&keys](const char* key, uint32_t& value)
    {
        const auto found = keys.find(key);
        uint32_t parsed = 0;
        if (found != keys.end() && TdProfileParseHex(found->second, parsed))
            value = parsed;
    };
    uint32_t stall = settings_.stallIfFifoFull ? 1u : 0u;
    load(kKeyTraceBufferSize, settings_.traceBufferSize);
    load(kKeyStallIfFifoFull, stall);
    load(kKeyTracePortSize, settings_.tracePortSize);
    settings_.stallIfFifoFull = stall != 0;
}

void TdJTagTraceETM3::SaveSettings()
{
    std::string path;
    std::string section;
    if (!port_.SettingsFile(path, section))
        return;
    if (!TdWriteProfileSection(path, section,
                               {{kKeyTraceBufferSize, TdProfileHex(settings_.traceBufferSize)},
                                {kKeyStallIfFifoFull, TdProfileHex(settings_.stallIfFifoFull ? 1u : 0u)},
                                {kKeyTracePortSize, TdProfileHex(settings_.tracePortSize)}},
                               TdProfileKeyPlacement::InPlace))
        LogMessageF("The trace settings could not be written to %s.\n", path.c_str());
}

void TdJTagTraceETM3::Initialize()
{
    LoadSettings();
    active_ = true;
    captureRunning_ = false;
    fetchPending_ = false;
    ClearResources();
    newCapture_ = true;
    ResetDecoding();
    interruptLogEnabled_ = false;

    settings_.traceBufferSize = std::clamp(settings_.traceBufferSize, kMinimumCapture, kMaximumCapture);
    settings_.minimumCapacity = kMinimumCapture;
    settings_.maximumCapacity = kMaximumCapture;
    settings_.appliedSize = settings_.traceBufferSize;

    const uint32_t control = (port_.ReadWord(kEtmControl) & 0x3FBFE) | kControlProgramming;
    port_.WriteWord(kEtmControl, control);

    ProbeCapabilities(control);
    DeriveDialogCapabilities();
    SetControlImage();
}

void TdJTagTraceETM3::ProbeCapabilities(uint32_t control)
{
    TdEtm3Capabilities caps;
    caps.configurationCode = port_.ReadWord(kEtmConfigurationCode);
    const bool hasId = (caps.configurationCode & 0x80000000) != 0;
    if (hasId)
        caps.etmId = port_.ReadWord(kEtmId);
    caps.version = VersionOf(caps.configurationCode, caps.etmId, hasId);
    caps.protocol = ProtocolOf(caps.etmId, hasId);

    if (caps.version < 0x12)
    {
        caps.cycleAccurate = true;
        caps.systemConfigurationFlag = true;
        capabilities_ = caps;
        return;
    }
    caps.systemConfiguration = port_.ReadWord(kEtmSystemConfiguration);
    caps.portWidth4 = true;
    switch (caps.systemConfiguration & 7)
    {
    case 1:
        caps.portWidth8 = true;
        caps.portWidth16 = false;
        break;
    case 2:
        caps.portWidth8 = true;
        caps.portWidth16 = true;
        break;
    default:
        break;
    }
    capabilities_ = caps;
    if (caps.version < 0x33)
    {
        capabilities_.cycleAccurate = true;
    }
    else
    {
        if (port_.IsMProfile())
            ProbePortWidths();
        port_.WriteWord(kEtmControl, control | 0x1000);
        capabilities_.cycleAccurate = (port_.ReadWord(kEtmControl) & 0x1000) != 0;
        port_.WriteWord(kEtmControl, control | 0x011C000E);
        capabilities_.controlReadBack = port_.ReadWord(kEtmControl) & 0x011C000C;
    }
    capabilities_.systemConfigurationFlag =
        capabilities_.version < 0x13 || (capabilities_.systemConfiguration & 0x100) != 0;
}

void TdJTagTraceETM3::DeriveDialogCapabilities()
{
    constexpr uint32_t kFifoFullPresent = 1u << 23;
    capabilities_.fifoFullPresent = (capabilities_.configurationCode & kFifoFullPresent) != 0;
    for (unsigned bit = 3; bit <= 7; ++bit)
        capabilities_.systemConfigurationBits[bit - 3] =
            ((capabilities_.systemConfiguration >> bit) & 1) != 0;
    // From ETMv3.0 on, bit 5 counts as set whatever the register holds.
    if (capabilities_.version >= 0x30)
        capabilities_.systemConfigurationBits[2] = true;
}

void TdJTagTraceETM3::SetControlImage()
{
    // What the user chose holds for the ETM it was chosen for; another ETM starts from the
    // defaults that the classic ETM engine derives from the same system configuration bits.
    if (controlEtm_ != capabilities_)
    {
        const std::array<bool, 5>& bits = capabilities_.systemConfigurationBits;
        uint32_t control = kControlDefault;
        if (bits[0] || !bits[1])
            control |= kControlHalfRate;
        if (!bits[2])
            control |= bits[3] ? kControlMultiplexed : kControlDemultiplexed;
        settings_.control = control;
        controlEtm_ = capabilities_;
    }
    // As the settings dialog shows a Cortex-M's ETM: branch output on, cycle-accurate off.
    settings_.control = (settings_.control & ~kControlCycleAccurate) | kControlBranchOutput;
}

void TdJTagTraceETM3::EnableTrace()
{
    // Trace needs TRCENA; the other DEMCR bits (vector catch above all) are the user's.
    const uint32_t demcr = port_.ReadWord(kDemcr);
    port_.WriteWord(kDemcr, demcr | kDemcrTraceEnable);
}

void TdJTagTraceETM3::ProbePortWidths()
{
    EnableTrace();
    const uint32_t supported = port_.ReadWord(kTpiuSupportedPortSizes);
    capabilities_.portWidth1 = (supported & 0x0001) != 0;
    capabilities_.portWidth2 = (supported & 0x0002) != 0;
    capabilities_.portWidth4 = (supported & 0x0008) != 0;
    capabilities_.portWidth8 = (supported & 0x0080) != 0;
    capabilities_.portWidth16 = (supported & 0x8000) != 0;

    const uint32_t size = settings_.tracePortSize;
    const bool kept = (size == 1 && capabilities_.portWidth1) || (size == 2 && capabilities_.portWidth2) ||
                      (size == 4 && capabilities_.portWidth4) || (size == 8 && capabilities_.portWidth8) ||
                      (size == 16 && capabilities_.portWidth16);
    if (kept)
        return;
    if (capabilities_.portWidth4)
        settings_.tracePortSize = 4;
    else if (capabilities_.portWidth2)
        settings_.tracePortSize = 2;
    else if (capabilities_.portWidth1)
        settings_.tracePortSize = 1;
    else if (capabilities_.portWidth16)
        settings_.tracePortSize = 16;
    else if (capabilities_.portWidth8)
        settings_.tracePortSize = 8;
}

void TdJTagTraceETM3::Shutdown()
{
    if (active_)
        SaveSettings();
    active_ = false;
}

void TdJTagTraceETM3::RunConfigureMacro()
{
    if (active_ && CollectionWanted())
        port_.RunSetupMacro("execConfigureTraceETM");
}

void TdJTagTraceETM3::ClearResources()
{
    startStopMask_ = 0;
    startStopFlags_ = 0;
    enableEntries_.clear();
}

void TdJTagTraceETM3::AddStartComparator(uint32_t comparator, uint32_t flags)
{
    startStopMask_ |= 1u << (comparator & 3);
    startStopFlags_ |= flags;
}

void TdJTagTraceETM3::AddStopComparator(uint32_t comparator, uint32_t flags)
{
    startStopMask_ |= 1u << (16 + (comparator & 3));
    startStopFlags_ |= flags;
}

void TdJTagTraceETM3::AddEnableComparator(uint32_t comparator, uint32_t flags, bool)
{
    if (enableEntries_.size() < 2)
        enableEntries_.push_back({comparator & 3, flags});
}

uint32_t TdJTagTraceETM3::TraceEnableEvent() const
{
    const size_t count = enableEntries_.size();
    if (startStopMask_ == 0)
    {
        if (count == 0)
            return kResourceAlways;
        const uint32_t a0 = kResourceComparator + enableEntries_[0].comparator;
        const bool x0 = (enableEntries_[0].flags & 1) != 0;
        if (count == 1)
            return a0 | (x0 ? 0x4000 : 0);
        const uint32_t a1 = kResourceComparator + enableEntries_[1].comparator;
        const bool x1 = (enableEntries_[1].flags & 1) != 0;
        const bool both = ((enableEntries_[0].flags | enableEntries_[1].flags) & 2) != 0;
        // Function and operand order by the exclusion bits and whether both must hold.
        if (!x0 && !x1)
            return (a0 << 7) | a1 | (both ? 0x8000 : 0x14000);
        if (x0 && !x1)
            return (a1 << 7) | a0 | (both ? 0xC000 : 0x18000);
        if (!x0 && x1)
            return (a0 << 7) | a1 | (both ? 0xC000 : 0x18000);
        return (a0 << 7) | a1 | (both ? 0x10000 : 0x1C000);
    }
    const bool y = (startStopFlags_ & 1) != 0;
    if (count == 0)
        return kResourceStartStop | (y ? 0x4000 : 0);
    const uint32_t a0 = kResourceComparator + enableEntries_[0].comparator;
    const bool x0 = (enableEntries_[0].flags & 1) != 0;
    const bool a = (enableEntries_[0].flags & 2) != 0;
    if (!y)
    {
        if (!x0)
            return (a0 << 7) | kResourceStartStop | (a ? 0x8000 : 0x14000);
        return (kResourceStartStop << 7) | a0 | (a ? 0xC000 : 0x18000);
    }
    if (!x0)
        return (a0 << 7) | kResourceStartStop | (a ? 0xC000 : 0x18000);
    return (a0 << 7) | kResourceStartStop | (a ? 0x10000 : 0x1C000);
}

uint32_t TdJTagTraceETM3::CurrentPortSizeValue() const
{
    // The TPIU's port size register takes one bit per width: bit n - 1 for an n-bit port.
    switch (settings_.tracePortSize)
    {
    case 1:
    case 2:
    case 8:
    case 16:
        return 1u << (settings_.tracePortSize - 1);
    default:
        return 1u << 3;
    }
}

void TdJTagTraceETM3::Start()
{
    if (!active_ || !CollectionWanted())
        return;
    EnableTrace();

    port_.ReadWord(kTpiuCurrentPortSize);
    port_.ReadWord(kTpiuFormatterStatus);
    port_.ReadWord(kTpiuFormatterControl);
    port_.WriteWord(kTpiuSelectedPinProtocol, 0);
    port_.WriteWord(kTpiuCurrentPortSize, CurrentPortSizeValue());

    port_.ReadWord(kEtmControl);
    port_.ReadWord(kEtmLockStatus);
    port_.WriteWord(kEtmLockAccess, kCoreSightUnlockKey);
    port_.ReadWord(kEtmLockStatus);

    const uint32_t control = settings_.stallIfFifoFull ? 0x3D80 : 0x3D00;
    port_.WriteWord(kEtmControl, control);
    port_.ReadWord(kEtmControl);

    port_.WriteWord(kEtmSynchronisationFrequency, 0x100);
    port_.ReadWord(kEtmSynchronisationFrequency);
    port_.ReadWord(kEtmStatus);
    port_.ReadWord(kEtmConfigurationCode);
    port_.WriteWord(kEtmTriggerEvent, 0x406F);
    port_.ReadWord(kEtmTriggerEvent);
    port_.ReadWord(kEtmSystemConfiguration);
    port_.WriteWord(kEtmTraceEnableControl2, 0);

    port_.WriteWord(kEtmTraceEnableEvent, TraceEnableEvent());
    port_.ReadWord(kEtmTraceEnableEvent);
    port_.WriteWord(kEtmTraceEnableControl1, 0x01000000);
    port_.ReadWord(kEtmId);
    port_.ReadWord(kEtmConfigurationCodeExtension);

    port_.WriteWord(kEtmStartStopResources, startStopMask_);
    port_.ReadWord(kEtmStartStopResources);
    port_.WriteWord(kEtmStartStopEnable, 1);

    port_.WriteWord(kEtmControl, control & ~kControlProgramming);
    port_.ReadWord(kEtmSystemConfiguration);
    port_.ReadWord(kEtmControl);
    port_.ReadWord(kEtmStatus);

    port_.WriteWord(kEtmTraceId, kTraceIdOfEtm);
    port_.WriteWord(kDwtControl, 0x1001);

    if (captureRunning_)
        port_.RawTraceStop();
    if (port_.RawTraceFlush() == 0)
        ReportErrorRes(2, kTextEtm3FlushFailed);
    if (port_.RawTraceStart() == 0)
        ReportErrorRes(2, kTextEtm3StartFailed);
    captureRunning_ = true;
}

void TdJTagTraceETM3::Stop()
{
    if (!captureRunning_)
        return;
    captureRunning_ = false;
    const int32_t captured = port_.RawTraceStop();
    if (captured < 0)
    {
        ReportWarningF("ERROR: Failed to stop trace");
        return;
    }
    if (!CollectionWanted())
        return;
    settings_.capturedCount = std::min(static_cast<uint32_t>(captured), settings_.traceBufferSize);
    if (settings_.capturedCount != 0)
        fetchPending_ = true;
}

int TdJTagTraceETM3::FetchAfterStop(uint32_t, uint32_t stop)
{
    if (!fetchPending_)
        return 0;
    fetchPending_ = false;
    if (!active_)
        return 0;

    if (newCapture_)
    {
        {
            std::lock_guard<std::mutex> lock(tablesMutex_);
            exceptionEntries_.clear();
            exceptionReturns_.clear();
        }
        if (itmConsumer_)
            itmConsumer_->ResetForNewCapture();
        std::lock_guard<std::mutex> lock(decodeMutex_);
        decoder_.ResetTimeInterpolation();
    }

    const uint32_t captured = settings_.capturedCount;
    std::vector<uint8_t> raw(captured);
    ProgressMonitor progress(LoadStr(kTextEtm3Reading).c_str(), 0, captured, 2, 1, false);
    uint32_t bytesRead = 0;
    while (bytesRead < captured)
    {
        const uint32_t asked = std::min(kReadPiece, captured - bytesRead);
        const int32_t delivered = port_.RawTraceRead(raw.data() + bytesRead, asked);
        // A short read ends the reading; what it delivered counts as unread.
        if (delivered < 0 || static_cast<uint32_t>(delivered) < asked)
            break;
        bytesRead += asked;
        progress.Step(bytesRead);
    }
    const bool complete = bytesRead == captured;
    const bool mayHaveWrapped = captured + kWrapMargin >= settings_.traceBufferSize;

    TdEtm3Streams streams = TdEtm3Deformat(std::span<const uint8_t>(raw.data(), bytesRead));
    raw = {};
    // Bytes that never synchronise are not trace the decoders can read: say so rather than
    // show an empty trace as if nothing had run.
    if (bytesRead != 0 && !streams.synchronised)
        ReportWarning((ResFormat(kTextEtm3NoSynchronisation) % bytesRead).Str());
    std::vector<uint64_t> marks(streams.etmBytes.size(), 0);
    if (itmConsumer_)
    {
        itmConsumer_->UpdateCycleBase();
        // A capture that lost its start may begin inside a packet, whose rest would read as
        // packets of its own: the ITM bytes go on from where the packets are certain.
        size_t certain = 0;
        if (mayHaveWrapped || !complete)
        {
            itmConsumer_->ItmStartLost();
            certain = TdSwoDecoder::CertainPacketStart(streams.itmBytes);
        }
        for (size_t first = certain; first < streams.itmBytes.size(); first += kItmPiece)
        {
            const size_t count = std::min<size_t>(kItmPiece, streams.itmBytes.size() - first);
            itmConsumer_->ConsumeItm(std::span<const uint8_t>(streams.itmBytes.data() + first, count),
                                     std::span<const uint32_t>(streams.itmPositions.data() + first, count),
                                     marks);
        }
        itmConsumer_->ItmEnded();
    }
    progress.Close();
    if (streams.etmBytes.empty())
        return 0;

    bool continuation = true;
    if (mayHaveWrapped || newCapture_)
        continuation = false;
    newCapture_ = false;
    if (bufferSink_)
        bufferSink_(std::make_unique<TdAnonymousTraceETM3Buffer>(
            continuation, complete, stop != 0, std::move(streams.etmBytes), std::move(marks)));
    return 0;
}

void TdJTagTraceETM3::ResetBuffer()
{
    newCapture_ = true;
}

void TdJTagTraceETM3::Decode(const DbuAnonymousTraceBuffer& buffer, std::function<bool()> stopReadingCode)
{
    const auto* etm3 = dynamic_cast<const TdAnonymousTraceETM3Buffer*>(&buffer);
    if (!etm3)
        return;
    std::lock_guard<std::mutex> lock(decodeMutex_);
    // Code may have changed while the target ran.
    codeContext_.InvalidateMemoryCache();
    codeBlocks_.clear();
    stopReadingCode_ = std::move(stopReadingCode);
    decoder_.SetConfig({capabilities_.version, (capabilities_.etmId & 0x100000) != 0});
    decoder_.Decode(etm3->bytes, etm3->marks, etm3->Continuation(), etm3->stop);
    stopReadingCode_ = nullptr;
}

int TdJTagTraceETM3::AddException(std::vector<ExceptionRecord>& table, uint32_t address,
                                  uint32_t exceptionNumber)
{
    address &= ~1u;
    for (size_t index = 0; index < table.size(); ++index)
        if (table[index].address == address)
            return static_cast<int>(index);
    if (table.size() >= kExceptionTableSize)
        return -1;
    table.push_back({address, exceptionNumber});
    return static_cast<int>(table.size() - 1);
}

bool TdJTagTraceETM3::Contains(const std::vector<ExceptionRecord>& table, uint32_t address)
{
    return std::any_of(table.begin(), table.end(),
                       [address](const ExceptionRecord& record) { return record.address == address; });
}

int TdJTagTraceETM3::AddExceptionEntry(uint32_t address, uint32_t exceptionNumber)
{
    std::lock_guard<std::mutex> lock(tablesMutex_);
    return AddException(exceptionEntries_, address, exceptionNumber);
}

int TdJTagTraceETM3::AddExceptionReturn(uint32_t address, uint32_t exceptionNumber)
{
    std::lock_guard<std::mutex> lock(tablesMutex_);
    return AddException(exceptionReturns_, address, exceptionNumber);
}

bool TdJTagTraceETM3::IsExceptionEntryAddress(uint32_t address)
{
    std::lock_guard<std::mutex> lock(tablesMutex_);
    return Contains(exceptionEntries_, address);
}

bool TdJTagTraceETM3::IsExceptionReturnAddress(uint32_t address)
{
    std::lock_guard<std::mutex> lock(tablesMutex_);
    return Contains(exceptionReturns_, address);
}

void TdJTagTraceETM3::SetInterruptLogTarget(std::function<void(std::vector<TdEtm3InterruptRecord>)> target)
{
    std::lock_guard<std::mutex> lock(interruptMutex_);
    interruptTarget_ = std::move(target);
}

void TdJTagTraceETM3::SetInterruptLogEnabled(bool on)
{
    interruptLogEnabled_ = on;
}

void TdJTagTraceETM3::SetBufferSink(std::function<void(std::unique_ptr<TdAnonymousTraceETM3Buffer>)> sink)
{
    bufferSink_ = std::move(sink);
}

void TdJTagTraceETM3::SetFragmentSink(
    std::function<void(std::span<const TdEtm3TraceItem>, bool, uint64_t)> sink)
{
    std::lock_guard<std::mutex> lock(decodeMutex_);
    fragmentSink_ = std::move(sink);
}

void TdJTagTraceETM3::SetItmConsumer(TdEtm3ItmConsumer* consumer)
{
    itmConsumer_ = consumer;
}

bool TdJTagTraceETM3::ReadCodeHalfword(uint32_t address, uint16_t& halfword)
{
    if (stopReadingCode_ && stopReadingCode_())
        return false;
    if (codeReader_ && codeReader_(address, halfword))
        return true;
    // Where the disassembly context cannot reach the code, the port reads it from the target,
    // in blocks read once per buffer: a size guessed without the code would split every 32-bit
    // instruction in two.
    address &= ~1u;
    const uint32_t blockStart = address & ~(kCodeBlockBytes - 1);
    auto found = codeBlocks_.find(blockStart);
    if (found == codeBlocks_.end())
    {
        CodeBlock block;
        block.valid = port_.ReadCode(blockStart, kCodeBlockBytes, block.bytes.data());
        found = codeBlocks_.emplace(blockStart, block).first;
    }
    if (!found->second.valid)
        return false;
    const uint32_t offset = address - blockStart;
    halfword = static_cast<uint16_t>(found->second.bytes[offset] | (found->second.bytes[offset + 1] << 8));
    return true;
}

void TdJTagTraceETM3::ExceptionEntrySeen(uint32_t address, uint32_t exceptionNumber)
{
    size_t known = 0;
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        known = exceptionEntries_.size();
    }
    // The handler's information may have been built before this trace showed it to be one: its
    // call decoding must see the entry from the handler's first instruction on.
    if (AddExceptionEntry(address, exceptionNumber) == static_cast<int>(known))
        GetInstrInfo().GetInfo(address & ~1u, 0);
}

void TdJTagTraceETM3::ExceptionReturnSeen(uint32_t address, uint32_t exceptionNumber)
{
    AddExceptionReturn(address, exceptionNumber);
}

bool TdJTagTraceETM3::IsInterruptLogEnabled()
{
    return interruptLogEnabled_;
}

void TdJTagTraceETM3::RecordInterrupts(std::vector<TdEtm3InterruptRecord> records)
{
    std::lock_guard<std::mutex> lock(interruptMutex_);
    if (interruptTarget_)
        interruptTarget_(std::move(records));
}

void TdJTagTraceETM3::AddFragment(std::span<const TdEtm3TraceItem> items, bool continuesPrevious,
                                  uint64_t startTime)
{
    // Called from Decode, under the decoder lock.
    if (fragmentSink_)
        fragmentSink_(items, continuesPrevious, startTime);
}

TdJTagTraceETM3& TheEtm3Engine()
{
    static TdJTagTraceETM3 engine;
    // The ITM stream of the capture carries the ETM bytes' times.
    static const bool timed = (engine.SetItmConsumer(&TheSwoEtm3ItmConsumer()), true);
    (void)timed;
    return engine;
}
