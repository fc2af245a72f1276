#pragma once
// The Micro Trace Buffer engine of Cortex-M0+ class cores. While the target runs the core writes
// one 8-byte packet (branch source, branch destination) into a block of its own RAM for every
// non-sequential change of the PC. The engine finds that RAM, programs the MTB at go, stops it
// at the stop, reads the RAM back and hands it to the MTB provider, whose worker decodes it here
// (Decode) into the executed instructions.
//
// Threads: the trace multiplexer's operations run on the host's threads under the driver's
// access lock; Decode runs on the provider's worker. What both sides touch (the exception
// tables, the running item count, the continuation) is kept under the engine's lock, which is
// never held while the target is read.
#include "abi/DkLocation.h"
#include "driver/TdTraceEngines.h"
#include "trace/mtb/TdMtbPacketWalk.h"
#include "trace/mtb/TdMtbRecord.h"
#include "trace/mtb/TdMtbTarget.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DbuAnonymousTraceBuffer;
class DbuTraceDataProvider2;

// The trace settings the MTB engine shares with the other instruction-trace engines.
struct TdMtbTraceSettings
{
    bool traceEnabled = true;
    bool secondEnabled = false;
    uint32_t traceBufferSize = 0x10000;
    uint32_t appliedSize = 0x10000;
    uint32_t minimumCapacity = 256;
    uint32_t maximumCapacity = 0x400000;
    uint32_t capturedCount = 0;
    uint32_t tracePortSize = 0;
    uint32_t traceStallIfFifoFull = 0;
    bool traceShowTime = false;
    uint32_t traceShowTimeFreq = 1;
};

class TdJTagTraceMTB : public TdTraceEngine
{
public:
    static constexpr uint32_t kDefaultRegBase = 0xF0000000;
    static constexpr uint32_t kDemcr = 0xE000EDFC;
    static constexpr uint32_t kDemcrTrcena = 0x01000000;
    static constexpr uint32_t kVtor = 0xE000ED08;
    static constexpr uint32_t kPosition = 0x0;
    static constexpr uint32_t kMaster = 0x4;
    static constexpr uint32_t kFlow = 0x8;
    static constexpr uint32_t kBase = 0xC;
    static constexpr uint32_t kPositionWrap = 1u << 2;
    static constexpr uint32_t kPointerMask = 0xFFFFFFF8u;
    static constexpr uint32_t kMasterEnable = 0x80000000u;
    static constexpr uint32_t kMasterStartStop = 0x60; // TSTOPEN and TSTARTEN
    static constexpr uint32_t kMinRamSize = 16;
    static constexpr uint32_t kMaxRamSize = 0x20000;
    static constexpr size_t kExceptionTableSize = 512;
    static constexpr uint32_t kVectorWords = 48;
    // A trace after a reset starts this many counts after the one before it.
    static constexpr uint64_t kSegmentGap = 10000;
    static constexpr uint32_t kDefaultTraceBufferSize = 0x10000;
    // "The project has no settings file ..." (interactive use only).
    static constexpr uint32_t kNoSettingsFileText = 31943;
    // "The trace settings could not be written to <file>."
    static constexpr uint32_t kSettingsNotWrittenText = 31941;

    // `target` null: the facade's.
    explicit TdJTagTraceMTB(std::unique_ptr<TdMtbTarget> target = nullptr);
    ~TdJTagTraceMTB() override;

    void Initialize() override;
    void Shutdown() override;
    void RunConfigureMacro() override;
    void Start() override;
    void Stop() override;
    int FetchAfterStop(uint32_t a, uint32_t b) override;
    void ResetBuffer() override;
    bool IsExceptionEntryAddress(uint32_t address) override;
    bool IsExceptionReturnAddress(uint32_t address);
    // The next lookup reads the vector table again: at the connect, and at each application
    // download, which brings a program whose table may name other handlers at the same VTOR.
    void ForgetVectorTable();
    void ClearResources() override;
    void AddStartComparator(uint32_t comparator, uint32_t flags) override;
    void AddStopComparator(uint32_t comparator, uint32_t flags) override;
    void AddEnableComparator(uint32_t comparator, uint32_t flags, bool pair) override;

    // The provider FetchAfterStop pushes into (not owned; null: the capture is dropped).
    void SetProvider(DbuTraceDataProvider2* provider);
    // The provider's decode, on its worker: adds the fragments of the buffer to `provider`.
    void Decode(std::unique_ptr<DbuAnonymousTraceBuffer> buffer, DbuTraceDataProvider2& provider);
    // The window's row of one record: five cells, the location, and whether it is not code.
    void GetEntry(const TdMtbRecord& record, uint64_t itemNumber, DkLocation* location,
                  std::vector<std::string>* cells, bool* notCode) const;

    TdMtbTraceSettings& Settings() { return settings_; }
    bool IsRunning() const { return running_; }
    uint32_t TraceRamBase() const { return ramBase_; }
    uint32_t TraceRamSize() const { return ramSize_; }
    uint32_t RegisterBase() const { return regBase_; }
    uint32_t StartPc() const { return startPc_; }
    uint64_t RunningItemCount();
    // Whether an instruction-trace engine is active is the connect's choice; a test that drives
    // the engine without a connect decides it here.
    void SetEngineChosen(bool chosen) { engineChosenOverride_ = chosen ? 1 : 0; }

private:
    class CodeView;
    class FragmentSink;

    bool EngineChosen() const;
    bool AnyTraceEnabled() const { return settings_.traceEnabled || settings_.secondEnabled; }
    uint32_t Reg(uint32_t offset) const { return regBase_ + offset; }
    bool FindTraceRam();
    // The settings in the project's settings file; false when there is none to use.
    bool SettingsLocation(std::string& path, std::string& section);
    void LoadSettings();
    void SaveSettings();
    void AddException(std::vector<uint32_t>& table, uint32_t address);
    void ClearExceptionTables();
    // VTOR as it is now, its low 8 bits cleared; 0 when it cannot be read.
    uint32_t ReadVectorTableAddress();
    // The vector table at `address`, read at the first lookup after the connect, an application
    // download or a move of VTOR (false when it could not be read).
    bool LoadVectorTable(uint32_t address, std::array<uint32_t, kVectorWords>& out);

    std::unique_ptr<TdMtbTarget> target_;
    TdMtbTraceSettings settings_;
    std::atomic<DbuTraceDataProvider2*> provider_{nullptr};
    int engineChosenOverride_ = -1;

    uint32_t regBase_ = kDefaultRegBase;
    uint32_t dwtBase_ = 0;
    uint32_t ramBase_ = 0;
    uint32_t ramSize_ = 0;
    uint32_t startPc_ = 0;
    bool running_ = false;
    bool fetchPending_ = false;
    bool reservationReported_ = false;
    uint32_t triggerMask_ = 0;
    std::vector<uint32_t> enableComparators_;

    // Shared with the worker.
    mutable std::mutex mutex_;
    bool resetPending_ = false;
    bool vectorTableRead_ = false;
    // Counts the programs the table was forgotten for: a table read while a download replaced
    // the program is the old program's, and is not kept.
    uint64_t vectorTableProgram_ = 0;
    bool vtorWanted_ = true;
    bool vectorTableValid_ = false;
    uint32_t vectorTableAddress_ = 0;
    std::array<uint32_t, kVectorWords> vectorTable_{};
    std::vector<uint32_t> entryHandlers_;
    std::vector<uint32_t> entryNumbers_;
    std::vector<uint32_t> returnAddresses_;
    bool continues_ = false;
    uint64_t runningItemCount_ = 0;
    uint32_t lastItemTime_ = 0;
};

// The session's MTB engine, over the probe-driver facade.
TdJTagTraceMTB& TheMtbEngine();
