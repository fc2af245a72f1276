#pragma once
// Orbeck's probe driver: the probe-driver interface over the J-Link library. One global object
// lives as long as the deliverable; the driver core reaches it through the current driver.
// Every operation runs under the core's access lock, and so does every call into the library: on
// a host thread inside an entry, or on a trace decoder's worker that holds the lock's session
// mutex while it reads code. The driver starts no thread.
#include "driver/TdEmulDriver.h"
#include "driver/TdOptionList.h"
#include "jlink/JLinkLibrary.h"
#include "kernelapi/DkMacros.h"

#include <cstdint>
#include <list>
#include <string>

class TdEmuTargetInfo;

// How the driver core's macro table takes a probe's macro function: name, argument text, argument
// count and callback. The deliverable installs it; without one no probe macro is offered.
using TdProbeMacroAdder = void (*)(const char* name, const char* argumentText, uint32_t argumentCount,
                                   DkMacroFunction callback);

class TdJLinkDriver : public TdEmulDriver
{
public:
    // Sources of "--jlink_power_sampling_source" and "--jlink_trace_source".
    enum PowerSource : uint32_t
    {
        PowerAutomatic = 0,
        PowerProbe = 1,
        PowerBoard = 2,
        PowerHighSpeed = 3,
    };
    enum TraceSource : uint32_t
    {
        TraceNotGiven = 0,
        TraceEtm = 1,
        TraceEtb = 2,
        TraceNone = 3,
    };
    // Results of the debug-communications path of the memory operations.
    enum DccResult : int
    {
        DccDone = 0,
        DccUnavailable = 1,
        DccNotApplicable = 2,
        DccFault = 3,
    };

    static constexpr uint32_t kDefaultInitialSpeed = 32;
    static constexpr uint32_t kMaxInitialSpeed = 25000;
    static constexpr uint32_t kMaxResetDelay = 10000;
    static constexpr uint32_t kMaxIrLength = 1000;
    static constexpr uint32_t kDefaultDccTimeout = 100;
    static constexpr int kDefaultTcpPort = 19020;
    static constexpr size_t kMaxHostLength = 255;
    static constexpr uint32_t kDefaultMtbBase = 0xF0000000;
    static constexpr uint32_t kChunkBytes = 8192;
    static constexpr uint32_t kHaltedBudgetMs = 4000;
    static constexpr uint32_t kSilentHaltedBudgetMs = 50;

    TdJLinkDriver();
    ~TdJLinkDriver() override;

    // Where the J-Link library is loaded from; empty (the default) means the driver's own
    // directory. Read at the first connect.
    void SetLibraryDirectory(const std::string& directory) { libraryDirectory_ = directory; }
    void SetMacroAdder(TdProbeMacroAdder adder) { macroAdder_ = adder; }
    JLinkLibrary& Library() { return library_; }

    // Memory.
    int16_t ReadBytes(const DkLocation* location, uint32_t count, uint8_t* buffer) override;
    int16_t WriteBytes(const DkLocation* location, uint32_t count, const uint8_t* data) override;
    int16_t Read8(const DkLocation* location, uint32_t count, uint8_t* buffer) override;
    int16_t Read16(const DkLocation* location, uint32_t count, uint8_t* buffer) override;
    int16_t Read32(const DkLocation* location, uint32_t count, uint8_t* buffer) override;
    int16_t Read64(const DkLocation* location, uint32_t count, uint8_t* buffer) override;
    int16_t Write8(const DkLocation* location, uint32_t count, const uint8_t* data) override;
    int16_t Write16(const DkLocation* location, uint32_t count, const uint8_t* data) override;
    int16_t Write32(const DkLocation* location, uint32_t count, const uint8_t* data) override;
    int16_t Write64(const DkLocation* location, uint32_t count, const uint8_t* data) override;

    // Register cache.
    void BuildRegisterLayout() override;
    void FetchGroup(uint32_t group) override;
    void WriteBackDirty() override;

    // Options and connection.
    int16_t ParseOptions(int argc, const char* const* argv) override;
    int16_t Connect() override;
    void InvalidateCache() override;
    bool IsConnected() override { return connectWord_ == 0; }
    int16_t Disconnect() override;
    int16_t SetSpeed(uint32_t speed) override;

    // Trace, SWO and power sampling: what the probe captures, passed on to the engines that
    // decode it.
    bool IsTracePresent() override;
    bool CheckSwoSupport() override;
    int16_t ReadEtmRegister(uint32_t number, uint32_t* value) override;
    int16_t WriteEtmRegister(uint32_t number, uint32_t value) override;
    int32_t TraceControl(uint32_t command, void* record) override;
    int32_t ReadTrace(void* items, uint32_t firstItem, uint32_t* itemCount) override;
    int32_t RawTraceStart() override;
    int32_t RawTraceStop() override;
    int32_t RawTraceFlush() override;
    int32_t ReadRawTrace(uint8_t* buffer, uint32_t size) override;
    int16_t GetSwoSpeedInfo(uint32_t* record) override;
    int16_t StartSwo(uint32_t baudRate) override;
    int16_t StopSwo() override;
    int16_t ReadSwo(uint8_t* buffer, uint32_t* count) override;
    void FlushSwo() override;
    bool IsSwoAvailable(uint32_t*) override { return CheckSwoSupport(); }
    bool IsHiSpeedPowerSampling() override { return powerSource_ == PowerHighSpeed; }
    // Rate and channels, then the unit factor and the range of the values. Fixes an automatic
    // source; raises an error when the source the option names is one the probe lacks.
    void GetPowerSamplingCaps(uint32_t* sampleRate, uint32_t* channels, uint32_t* unitFactor,
                              uint32_t* rangeMinimum, uint32_t* rangeMaximum) override;
    uint32_t SetPowerSamplingRate(uint32_t requested, uint32_t channelMask) override;
    int16_t SetupPowerChannels(uint32_t* rate, uint32_t* channelMask) override;
    int16_t StartPowerSampling() override;
    int16_t StopPowerSampling() override;
    void ReadPowerSamples(void* buffer, uint32_t* sampleCount) override;
    bool ReadPowerValue(uint32_t* value) override;
    // The target's terminal output through the debug-communications channel, while a core that
    // is not M-profile runs; `sink` is the host's terminal record (the first one given is kept).
    bool PollTerminalIo(void* sink) override;

    // Coprocessors.
    bool IsCp14Present() override { return false; }
    int16_t ReadCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return -1; }
    int16_t WriteCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    bool IsCp15Present() override;
    int16_t ReadCp15(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2,
                     uint32_t* value) override;
    int16_t WriteCp15(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2, uint32_t value,
                      uint32_t zero) override;

    // Run control and resets.
    bool IsHalted() override;
    int16_t Go(bool interruptsDisabled) override;
    int16_t Step() override;
    int16_t Stop() override;
    int16_t Reset() override;
    int16_t HwReset(uint32_t delayMs, uint32_t strategy) override;
    int16_t ResetWithStrategy() override;
    int32_t GetResetStyles(uint32_t, TdResetStyleRecord*) override { return 0; }
    int16_t SelectResetStyle(uint32_t) override { return 0; }
    int16_t BeginDownload(uint32_t mode) override;
    int16_t EndDownload() override;
    bool CanAccessMemoryWhileRunning() override { return true; }

    // Breakpoints and the EmbeddedICE registers.
    uint32_t ReadIceRegister(uint32_t number) override;
    void WriteIceRegister(uint32_t number, uint32_t value, uint32_t flag) override;
    int16_t SetVectorCatch(uint32_t mask) override;
    int16_t SetCodeBreak(uint32_t kind, uint32_t address, bool thumb, uint32_t* handle) override;
    int16_t ClearCodeBreak(uint32_t kind, uint32_t address, uint32_t handle) override;
    int16_t SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                          uint32_t accessControl, uint32_t accessControlMask, uint32_t* handle) override;
    int16_t ClearWatchpoint(uint32_t handle) override;
    uint32_t GetBreakpointKindAt(uint32_t zone, uint32_t address, uint32_t handle) override;
    int16_t SetProperty(const char*, uint32_t, const void*) override { return -1; }
    TdPlantedCodeBreak CheckPlantedCodeBreak(uint32_t address, uint32_t handle) override;

    // Runs a library command with a 4096-byte answer: 0 accepted, 1 refused (the refusal is
    // logged as message 31859); `result` takes the library's return value.
    int ExecCommandLogged(const std::string& command, int& result);
    // A library command whose answer nobody reads (256-byte answer); the library's result.
    int ExecCommandQuiet(const std::string& command);

    // The debug-communications path of the memory operations: whether it serves an access
    // (DccResult). Widths in bits; a read of `count` bytes, a write of one item.
    int DccRead(uint32_t width, uint32_t address, uint32_t count, uint8_t* buffer);
    int DccWrite(uint32_t width, uint32_t address, const uint8_t* item);
    // Words from the target's handler: 0 all came, 1 time-out or short transfer, 3 a fault mark
    // came with them.
    int DccReceive(uint32_t* words, uint32_t count, uint32_t timeoutMs);
    // 0 when the channel is in step with the handler, 1 when it cannot be (and is unusable).
    int DccSync();
    // The handler's capability word, asked once per connect; 0 when it does not answer.
    uint32_t DccGetCaps();
    // 1 when the handler reports an access fault since it was last asked.
    int DccCheckStatus();
    bool DccUnusable() const { return dccUnusable_ != 0; }

    // The fields the options set, for the probe's macro functions and tests.
    const std::list<std::string>& CommandList() const { return commandList_; }
    bool ResetPullsTrst() const { return resetPullsTrst_; }
    bool NoFlashLoader() const { return noFlashLoader_; }
    uint32_t ResetStrategy() const { return resetStrategy_; }
    uint32_t ResetDelay() const { return resetDelay_; }
    uint32_t InitialSpeed() const { return initialSpeed_; }
    int32_t DevicePosition() const { return devicePosition_; }
    int32_t IrPreLength() const { return irPreLength_; }
    const TdOptionStr& ScriptFile() const { return scriptFile_; }
    const TdOptionStr& DeviceName() const { return deviceName_; }
    bool NoDcc() const { return noDcc_; }
    uint32_t DccTimeout() const { return dccTimeout_; }
    uint32_t PowerSamplingSource() const { return powerSource_; }
    uint32_t TraceSourceOption() const { return traceSource_; }
    bool SilentStatusCheck() const { return silentStatusCheck_; }
    bool BigEndian() const { return bigEndian_; }

    // One row of the register layout (defined with the register paths).
    struct RegisterRow;

private:
    void ReadOptions(const TdOptionList& options);
    void LoadLibrary();
    void SelectProbe(const std::string& communication);
    void SelectTcpProbe(const std::string& communication);
    void SelectUsbProbe(const std::string& communication);
    void ConfigureScanChain();
    void SendSettingsFile();
    void LogVersions();
    void SelectInterface(const TdEmuTargetInfo& info);
    void SelectDeviceFamily(const TdEmuTargetInfo& info);
    void SetConnectSpeed(const TdEmuTargetInfo& info);
    void ReportScanChain(const TdEmuTargetInfo& info);
    void RunCommandList();

    // Memory by width in zones 0 and 5 to 8, and behind the access port in zones 12 and 13.
    int16_t ReadWidth(uint32_t width, const DkLocation* location, uint32_t count, uint8_t* buffer);
    int16_t WriteWidth(uint32_t width, const DkLocation* location, uint32_t count, const uint8_t* data);
    int16_t ReadDirect(uint32_t width, uint32_t address, uint32_t count, uint8_t* buffer);
    template <typename Item, typename Function>
    int ReadItems(Function JLinkFunctions::*slot, uint32_t address, uint32_t items, uint8_t* buffer,
                  uint8_t* status);
    int16_t WriteDirect(uint32_t width, uint32_t address, uint32_t count, const uint8_t* data,
                        bool& wroteRest);
    int16_t ReadAccessPort(const DkLocation* location, uint32_t count, uint8_t* buffer);
    int16_t WriteAccessPort(const DkLocation* location, uint32_t count, const uint8_t* data);
    bool PrepareAccessPortWord(uint32_t address, bool read);
    // One word of memory as the bus holds it, read through the access port past the library
    // (which shows the code its breakpoint instructions replaced); the port's control word is
    // given back afterwards.
    bool ReadBusWord(uint32_t address, uint32_t& value);
    uint64_t ItemValue(const uint8_t* bytes, uint32_t width) const;
    // Words sent to the handler within the time limit.
    uint32_t DccSend(const uint32_t* words, uint32_t count, uint32_t timeoutMs);
    // Power sampling: the board's record on the probe's communication channel (true when whole),
    // the highest sample rate for the channels (0 when the probe does not tell), and the set-up.
    bool ReadBoardPowerRecord(float& value);
    uint32_t HighestPowerRate(uint32_t channelMask);
    int SetUpPowerSampling(uint32_t channelMask, uint32_t rate);
    int DccChannelCheck();
    void DccTerminal(uint32_t word);
    void StoreItem(uint64_t value, uint32_t width, uint8_t* bytes) const;

    // The driver's one target information; an internal error while there is none.
    static TdEmuTargetInfo& Target();
    // The rows of the register layout of the core in use.
    const RegisterRow* LayoutRows(size_t& count) const;
    bool HasFpu() const;
    bool IsMProfile() const;

    JLinkLibrary library_;
    std::string libraryDirectory_;
    TdProbeMacroAdder macroAdder_ = nullptr;
    bool macrosOffered_ = false;

    // Non-zero while no probe session is open.
    uint32_t connectWord_ = 1;
    bool bigEndian_ = false;
    uint32_t dccUnusable_ = 0;
    uint32_t dccCapabilities_ = 0;
    uint32_t dccSynchronised_ = 0;
    bool halted_ = false;
    std::list<std::string> commandList_;
    bool resetPullsTrst_ = false;
    bool noFlashLoader_ = false;
    uint32_t resetStrategy_ = 0;
    uint32_t resetDelay_ = 0;
    uint32_t initialSpeed_ = 0;
    int32_t devicePosition_ = 0;
    int32_t irPreLength_ = 0;
    TdOptionStr scriptFile_;
    TdOptionStr deviceName_;
    bool noDcc_ = false;
    uint32_t dccTimeout_ = 0;
    uint32_t powerSource_ = PowerAutomatic;
    uint32_t traceSource_ = TraceNotGiven;
    bool silentStatusCheck_ = false;
    void* terminalSink_ = nullptr;
};
