#pragma once
// Talvik's probe driver: the probe-driver interface over the ST-LINK device layer. It chooses and
// opens the probe, brings the core under debug control, maps reset styles and strategies, run
// control, memory by width, registers and code breakpoints onto the device layer, writes the
// communication log, and keeps the probe choice and the reset style in the host's storage.
// Called only by the driver core, under its access lock; it starts no thread.
#include "driver/TdEmulDriver.h"
#include "stlink/DbgDev.h"
#include "stlink/TdProbeRecord.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class TdEmuTargetInfo;

class TdSTLinkDriver : public TdEmulDriver
{
public:
    // Reset styles, by id.
    enum ResetStyle : uint32_t
    {
        StyleSystem = 0,
        StyleHardwarePin = 1,
        StyleCore = 3,
        StyleSoftware = 4,
    };
    static constexpr uint32_t kMaxStrategyDelayMs = 10000;
    // The clock a connect reports until one is set.
    static constexpr uint32_t kDefaultClockKhz = 1800;

    // `libraryDirectory`: where the vendor library lies; empty means the driver's own directory.
    explicit TdSTLinkDriver(DbgDev& device = TheDbgDev(), std::string libraryDirectory = {});
    ~TdSTLinkDriver() override = default;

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
    // A register by the device layer's index: 0-12, 14 LR, 15 PC, 16 xPSR, 17 MSP, 18 PSP,
    // 20 the special-register word, 21 FPSCR, 22-53 S0-S31. `error` is set (and 0 answered)
    // when the register cannot be read.
    uint32_t ReadRegister(uint32_t index, bool& error);
    // 0, or a device-layer result (non-zero also for an index that names no register).
    int WriteRegister(uint32_t index, uint32_t value);

    int16_t ParseOptions(int argc, const char* const* argv) override;
    int16_t Connect() override;
    void InvalidateCache() override {}
    bool IsTracePresent() override { return false; }
    bool CheckSwoSupport() override;
    bool IsConnected() override { return connectError_ == 0; }
    bool IsCp14Present() override { return false; }
    int16_t ReadCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return -1; }
    int16_t WriteCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    bool IsCp15Present() override { return false; }
    int16_t ReadCp15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return -1; }
    int16_t WriteCp15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    int16_t ReadEtmRegister(uint32_t, uint32_t*) override { return 0; }
    int16_t WriteEtmRegister(uint32_t, uint32_t) override { return 0; }
    int32_t TraceControl(uint32_t, void*) override { return 0; }
    int32_t ReadTrace(void*, uint32_t, uint32_t*) override { return 0; }
    int32_t RawTraceStart() override { return 0; }
    int32_t RawTraceStop() override { return 0; }
    int32_t RawTraceFlush() override { return 0; }
    int32_t ReadRawTrace(uint8_t*, uint32_t) override { return 0; }
    int16_t Disconnect() override;
    int16_t SetSpeed(uint32_t speed) override;
    bool IsHalted() override;
    int16_t Go(bool interruptsDisabled) override;
    int16_t Step() override;
    int16_t Stop() override;
    int16_t Reset() override;
    int16_t HwReset(uint32_t delayMs, uint32_t style) override;
    int16_t ResetWithStrategy() override;
    int32_t GetResetStyles(uint32_t capacity, TdResetStyleRecord* records) override;
    int16_t SelectResetStyle(uint32_t styleId) override;
    int16_t BeginDownload(uint32_t) override { return 0; }
    int16_t EndDownload() override { return 0; }
    int16_t GetSwoSpeedInfo(uint32_t* record) override;
    int16_t StartSwo(uint32_t baudRate) override;
    int16_t StopSwo() override;
    int16_t ReadSwo(uint8_t* buffer, uint32_t* count) override;
    void FlushSwo() override {}
    bool IsSwoAvailable(uint32_t*) override { return false; }
    bool IsHiSpeedPowerSampling() override { return false; }
    void GetPowerSamplingCaps(uint32_t* sampleRate, uint32_t* v1, uint32_t* v2, uint32_t* v3,
                              uint32_t* v4) override;
    uint32_t SetPowerSamplingRate(uint32_t, uint32_t) override { return 100; }
    int16_t SetupPowerChannels(uint32_t* first, uint32_t* second) override;
    int16_t StartPowerSampling() override { return 0; }
    int16_t StopPowerSampling() override { return 0; }
    void ReadPowerSamples(void*, uint32_t* sampleCount) override;
    bool ReadPowerValue(uint32_t*) override { return false; }
    bool CanAccessMemoryWhileRunning() override;
    uint32_t ReadIceRegister(uint32_t) override { return 0; }
    void WriteIceRegister(uint32_t, uint32_t, uint32_t) override {}
    int16_t SetVectorCatch(uint32_t mask) override;
    int16_t SetCodeBreak(uint32_t kind, uint32_t address, bool thumb, uint32_t* handle) override;
    int16_t ClearCodeBreak(uint32_t kind, uint32_t address, uint32_t handle) override;
    int16_t SetWatchpoint(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override
    {
        return -1;
    }
    int16_t ClearWatchpoint(uint32_t) override { return 0; }
    uint32_t GetBreakpointKindAt(uint32_t zone, uint32_t address, uint32_t handle) override;
    bool PollTerminalIo(void*) override { return false; }
    int16_t SetProperty(const char*, uint32_t, const void*) override { return -1; }
    TdPlantedCodeBreak CheckPlantedCodeBreak(uint32_t address, uint32_t handle) override;

    // The probes attached now, in the vendor library's order, with their names and types;
    // failures of the search are raised.
    std::vector<TdProbeRecord> ListProbes();

    // State the core and the tests read.
    uint32_t GetResetStyle() const { return resetStyle_; }
    // The stored form: the option's strategy + 1, 0 without the option.
    uint32_t GetResetStrategy() const { return resetStrategy_; }
    uint32_t GetStrategyDelay() const { return strategyDelay_; }
    uint32_t GetAccessPort() const { return accessPort_; }
    bool IsSilent() const { return silent_; }
    uint32_t GetVectorCatch() const { return vectorCatch_; }
    uint32_t GetClockKhz() const { return clockKhz_; }
    const std::string& GetProbeName() const { return probeName_; }
    const std::set<uint32_t>& CodeBreaks() const { return codeBreaks_; }
    DbgDev& Device() { return device_; }

private:
    struct Choice
    {
        uint32_t index = 0;
        std::string name;
        std::string type;
        std::string foundProbes; // the probe list text stored with the choice
    };

    // The strategy value a of "--stlink_reset_strategy" (0 without the option).
    uint32_t StrategyValue() const { return resetStrategy_ ? resetStrategy_ - 1 : 0; }
    const char* LibraryDirectory() const;
    int16_t ConnectSteps();
    Choice ChooseProbe(const TdEmuTargetInfo& info);
    void SetInterfaceClock(const TdEmuTargetInfo& info);
    // Raises the message of a device-layer result that ends an operation; transport failures
    // (the probe gone) are raised everywhere.
    void RaiseOnTransport(int result) const;

    bool IsMemoryZone(uint32_t zone) const;
    // Moves `count` bytes of a memory location in pieces of one transfer width, `piece` moving
    // one (address, offset into the caller's bytes, length). Where the probe has no transfers of
    // that width, `restByteByByte` (when given) moves what is left from the offset reached.
    template <typename Piece>
    int16_t MoveInPieces(const DkLocation* location, uint32_t count, uint32_t maxPiece, uint32_t window,
                         Piece&& piece, const std::function<int16_t(uint32_t done)>& restByteByByte = {});
    void InvalidateBlocks();
    bool ReadFpuBlock();

    DbgDev& device_;
    std::string libraryDirectory_;
    uint32_t connectError_ = 1;
    bool halted_ = false;
    uint32_t resetStrategy_ = 0;
    uint32_t strategyDelay_ = 0;
    bool silent_ = false;
    uint32_t accessPort_ = 0;
    bool coreValid_ = false;
    bool fpuValid_ = false;
    uint32_t resetStyle_ = StyleSystem;
    uint32_t settingsMarker_ = 0;
    // The last reset with the chosen style failed.
    bool styleResetFailed_ = false;
    uint32_t vectorCatch_ = 0;
    std::set<uint32_t> codeBreaks_;
    uint32_t clockKhz_ = kDefaultClockKhz;
    std::string probeName_;
};

// The one ST-LINK probe driver of the library, over the one device layer.
TdSTLinkDriver& TheSTLinkDriver();
