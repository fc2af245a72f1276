#pragma once
// The ETMv3 trace engine of Cortex-M3/M4 class cores: programs TPIU, ETM and DWT when the
// target starts, stops the probe's raw capture of the trace port when it stops, then reads the
// capture, removes the formatter framing and hands the ETM bytes to the provider's queue; its
// decoder runs on the provider's worker. It also keeps the exception entry and return
// addresses the decoder learns, which the driver core asks about.
#include "disasm/TdARMDisassemblerUtil.h"
#include "driver/TdTraceEngines.h"
#include "trace/etm3/TdAnonymousTraceETM3Buffer.h"
#include "trace/etm3/TdEtm3Decoder.h"
#include "trace/etm3/TdEtm3TargetPort.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

// The ETMv3 engine's share of the trace settings.
struct TdEtm3Settings
{
    // Trace collection is wanted while either is set: the provider's capture switch and the
    // host's instruction-trace channel.
    bool captureOn = false;
    bool channelOn = false;
    // Bytes of trace port data to capture.
    uint32_t traceBufferSize = 0x10000;
    uint32_t minimumCapacity = 0;
    uint32_t maximumCapacity = 0;
    uint32_t appliedSize = 0;
    // Bytes the probe captured in the last run.
    uint32_t capturedCount = 0;
    // The trace port width in bits: 1, 2, 4, 8 or 16.
    uint32_t tracePortSize = 0;
    bool stallIfFifoFull = false;
    // The ETM control register as the trace settings dialog shows and edits it (port mode,
    // cycle-accurate, branch output). The engine programs the ETM with values of its own; what
    // the user chose is kept for the next dialog, and for the next session on the same ETM.
    uint32_t control = 0;
};

// What the engine learned of the ETM at initialisation.
struct TdEtm3Capabilities
{
    uint32_t configurationCode = 0;
    uint32_t etmId = 0;
    uint32_t systemConfiguration = 0;
    uint32_t version = 0;
    uint32_t protocol = 0;
    bool portWidth1 = false;
    bool portWidth2 = false;
    bool portWidth4 = false;
    bool portWidth8 = false;
    bool portWidth16 = false;
    bool cycleAccurate = false;
    // Control bits 24, 20, 3, 2, 19 and 18 as they read back after being set.
    uint32_t controlReadBack = 0;
    bool systemConfigurationFlag = false;
    // What the trace settings dialog offers: stalling the core on a full FIFO (configuration bit
    // 23), and the port clocking of system configuration bits 3 to 7, in that order.
    bool fifoFullPresent = false;
    std::array<bool, 5> systemConfigurationBits{};

    bool operator==(const TdEtm3Capabilities&) const = default;
};

// Where the ITM part of a capture goes and where the ETM bytes get their times: the SWO path
// and its timestamp extraction. Without one the ETM bytes keep time 0.
class TdEtm3ItmConsumer
{
public:
    virtual ~TdEtm3ItmConsumer() = default;
    // A new capture starts: time bases and counters from zero.
    virtual void ResetForNewCapture() = 0;
    // Before each fetch's extraction.
    virtual void UpdateCycleBase() = 0;
    // One piece of ITM bytes with, per byte, the number of ETM bytes before it; fills `marks`
    // (one per ETM byte of the whole capture).
    virtual void ConsumeItm(std::span<const uint8_t> itm, std::span<const uint32_t> positions,
                            std::span<uint64_t> marks) = 0;
    // Before the pieces of a capture that may have lost its oldest bytes (it filled the probe's
    // buffer, or the reading stopped short): ITM data from before its first byte is gone.
    virtual void ItmStartLost() = 0;
    // After the last piece of a fetch: nothing more of this run's ITM data will come.
    virtual void ItmEnded() = 0;
};

class TdJTagTraceETM3 final : public TdTraceEngine, private TdEtm3DecoderSink
{
public:
    static constexpr uint32_t kMinimumCapture = 256;
    static constexpr uint32_t kMaximumCapture = 0x400000;
    static constexpr uint32_t kReadPiece = 0x2000;
    static constexpr uint32_t kItmPiece = 0x4000;
    static constexpr size_t kExceptionTableSize = 512;

    explicit TdJTagTraceETM3(TdEtm3TargetPort& port = TdEtm3FacadePort());
    ~TdJTagTraceETM3() override;

    // TdTraceEngine
    void Initialize() override;
    void Shutdown() override;
    void RunConfigureMacro() override;
    void Start() override;
    void Stop() override;
    // `stop` is the run loop's stop flag, which only travels with the buffer.
    int FetchAfterStop(uint32_t unused, uint32_t stop) override;
    void ResetBuffer() override;
    bool IsExceptionEntryAddress(uint32_t address) override;
    void ClearResources() override;
    void AddStartComparator(uint32_t comparator, uint32_t flags) override;
    void AddStopComparator(uint32_t comparator, uint32_t flags) override;
    void AddEnableComparator(uint32_t comparator, uint32_t flags, bool pair) override;

    bool IsExceptionReturnAddress(uint32_t address);
    // Index of the record: an address already there answers its index; -1 when the table is full.
    int AddExceptionEntry(uint32_t address, uint32_t exceptionNumber);
    int AddExceptionReturn(uint32_t address, uint32_t exceptionNumber);

    void SetInterruptLogTarget(std::function<void(std::vector<TdEtm3InterruptRecord>)> target);
    void SetInterruptLogEnabled(bool on);

    // The provider's queue, which takes each fetched buffer.
    void SetBufferSink(std::function<void(std::unique_ptr<TdAnonymousTraceETM3Buffer>)> sink);
    // The provider's store, which takes each decoded fragment's items.
    void SetFragmentSink(std::function<void(std::span<const TdEtm3TraceItem>, bool, uint64_t)> sink);
    void SetItmConsumer(TdEtm3ItmConsumer* consumer);

    // Decodes one buffer on the provider's worker; other buffer kinds are ignored. Once
    // `stopReadingCode` answers true no more code is read: the host thread that shuts the provider
    // down may hold the probe while it waits for the decode to end, and every read would wait for
    // the probe in vain.
    void Decode(const DbuAnonymousTraceBuffer& buffer, std::function<bool()> stopReadingCode = {});

    // The trace enable event for the trigger settings (ETM event encoding).
    uint32_t TraceEnableEvent() const;

    TdEtm3Settings& Settings() { return settings_; }
    const TdEtm3Capabilities& Capabilities() const { return capabilities_; }
    bool IsNewCapture() const { return newCapture_; }

private:
    struct EnableEntry
    {
        uint32_t comparator;
        uint32_t flags;
    };
    struct ExceptionRecord
    {
        uint32_t address;
        uint32_t exceptionNumber;
    };

    bool CollectionWanted() const { return settings_.captureOn || settings_.channelOn; }
    void LoadSettings();
    void SaveSettings();
    void EnableTrace();
    void ProbePortWidths();
    void ProbeCapabilities(uint32_t control);
    void DeriveDialogCapabilities();
    void SetControlImage();
    uint32_t CurrentPortSizeValue() const;
    void ResetDecoding();
    static int AddException(std::vector<ExceptionRecord>& table, uint32_t address, uint32_t exceptionNumber);
    static bool Contains(const std::vector<ExceptionRecord>& table, uint32_t address);

    // TdEtm3DecoderSink
    bool ReadCodeHalfword(uint32_t address, uint16_t& halfword) override;
    void ExceptionEntrySeen(uint32_t address, uint32_t exceptionNumber) override;
    void ExceptionReturnSeen(uint32_t address, uint32_t exceptionNumber) override;
    bool IsInterruptLogEnabled() override;
    void RecordInterrupts(std::vector<TdEtm3InterruptRecord> records) override;
    void AddFragment(std::span<const TdEtm3TraceItem> items, bool continuesPrevious,
                     uint64_t startTime) override;

    TdEtm3TargetPort& port_;
    TdEtm3Settings settings_;
    TdEtm3Capabilities capabilities_;
    // The ETM the control image in the settings was made for.
    std::optional<TdEtm3Capabilities> controlEtm_;
    uint32_t startStopMask_ = 0;
    uint32_t startStopFlags_ = 0;
    std::vector<EnableEntry> enableEntries_;
    bool captureRunning_ = false;
    bool fetchPending_ = false;
    bool newCapture_ = false;
    bool active_ = false;

    // The decoder runs on the provider's worker while the host's thread asks about the
    // exception tables and, at a new capture's first fetch, resets the decoder's timing: the
    // decoder lock keeps a reset from landing in the middle of a buffer.
    std::mutex decodeMutex_;
    TdEtm3Decoder decoder_;
    mutable std::mutex tablesMutex_;
    std::vector<ExceptionRecord> exceptionEntries_;
    std::vector<ExceptionRecord> exceptionReturns_;
    std::mutex interruptMutex_;
    std::function<void(std::vector<TdEtm3InterruptRecord>)> interruptTarget_;
    std::atomic<bool> interruptLogEnabled_{false};

    std::function<void(std::unique_ptr<TdAnonymousTraceETM3Buffer>)> bufferSink_;
    std::function<void(std::span<const TdEtm3TraceItem>, bool, uint64_t)> fragmentSink_;
    // Instruction sizes come from the code as a disassembly context reads it: one of the
    // engine's own, since the driver's is invalidated by the host's threads at every stop while
    // this engine decodes on its provider's worker.
    TdARMDisassemblerUtil codeContext_;
    std::function<bool(uint32_t, uint16_t&)> codeReader_;
    std::function<bool()> stopReadingCode_; // for the buffer being decoded
    // Code read through the port during one buffer's decoding, by block start.
    static constexpr uint32_t kCodeBlockBytes = 64;
    struct CodeBlock
    {
        std::array<uint8_t, kCodeBlockBytes> bytes{};
        bool valid = false;
    };
    std::unordered_map<uint32_t, CodeBlock> codeBlocks_;
    TdEtm3ItmConsumer* itmConsumer_ = nullptr;

public:
    // How the decoder reads code to size instructions (the disassembly context's memory); the
    // port's code memory where it cannot.
    void SetCodeReader(std::function<bool(uint32_t, uint16_t&)> reader) { codeReader_ = std::move(reader); }
};

// The library's one ETMv3 engine, on the probe-driver facade; the trace engine provider
// answers it when the connect chooses ETMv3 trace.
TdJTagTraceETM3& TheEtm3Engine();
