#pragma once
// Power sampling through the debug probe: power values read while the target runs, stamped with
// the target's cycle time (and the PC when known), handed to the power subsystem's probe
// manager in batches; the target is stopped once a run when a value meets the manager's power
// break condition. A probe without its own sampling clock is read at most once a sample period
// on each SWO poll while the target runs (SampleAtTime); a probe that samples by itself delivers
// buffers of samples with 16-bit stamps, which the SWO decoder places on the cycle time line
// (ProcessHighSpeedSamples).
//
// Threads: the SWO poll runs on the host's thread, the SWO decoder on its provider's worker.
// Both reach the probe and the batch through this object, so every operation holds its lock.
#include "driver/TdTraceEngines.h"
#include "trace/DbuStateTargetApi.h"
#include "trace/power/DbuPowerProbeApi.h"
#include "trace/power/TdPowerProbe.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TdStateLog;

class TdJTagPowerSampling : public DbuPowerTargetApi, public TdPowerSampling
{
public:
    static constexpr uint32_t kBatchSize = 16;
    static constexpr uint32_t kHighSpeedEntries = 0x4000;
    static constexpr int kMspFetDriverType = 14;

    // `probe` null: the facade's.
    explicit TdJTagPowerSampling(std::unique_ptr<TdPowerProbe> probe = nullptr);
    ~TdJTagPowerSampling() override;

    // DbuPowerTargetApi.
    bool GetChannel(uint32_t index, DbuPowerProbeChannel& out) override;
    uint32_t GetMaxRate() override;
    uint32_t SetRate(uint32_t rate, uint32_t* actual) override;
    int SetCapture(int on) override;
    bool SetChannelEnabled(uint32_t channel, bool on) override;

    // TdPowerSampling.
    void Initialize() override;
    void Start() override;
    void Shutdown() override;
    // The SWO poll, with the SWO engine's last PC sample and current time.
    void SampleAtTime(const TdSwoPcSample& swo) override;
    bool IsSwitchedOn() override;
    void ResetCounters() override;

    // A poll whose PC sample is at the SWO engine's current time.
    void SampleAtTime(bool pcKnown, uint64_t cycles, uint32_t pc);
    void ProcessHighSpeedSamples(uint16_t stamp, bool pcKnown, uint64_t cycles, uint32_t pc);
    void FlushSamples(bool force);
    void CheckClockChange();

    bool HasStateLog() const { return stateLog_ != nullptr; }

private:
    bool AnyChannelOn() const { return enabledChannels_ != 0; }
    uint32_t SlotOf(uint32_t probeChannel) const;
    uint64_t CyclesPerSample();
    void ShowBreakMessage(uint64_t cycles);
    void Append(const DbuPowerSample& sample);
    void FlushLocked(bool force);
    void NewBatch();

    std::unique_ptr<TdPowerProbe> probe_;
    std::mutex mutex_;
    std::unique_ptr<DbuPowerManagerApi> manager_;
    std::unique_ptr<DbuStateManagerApi> stateManager_;
    bool enabled_ = false;
    std::unique_ptr<TdStateLog> stateLog_;
    std::unique_ptr<DbuPowerSample[]> batch_;
    uint32_t batchCount_ = 0;
    bool triggered_ = false;
    bool messageShown_ = false;
    uint32_t triggerValue_ = 0;
    uint32_t periodMicroseconds_ = 0;
    uint64_t lastTime_ = 0;
    bool firstFrame_ = false;
    uint16_t floorStamp_ = 0;
    bool floorActive_ = false;
    uint32_t cpuClockSeen_ = 0;
    std::vector<TdPowerProbeRawSample> highSpeed_;
    uint32_t highSpeedCount_ = 0;
    uint32_t highSpeedRead_ = 0;
    uint32_t channelCount_ = 0;
    std::array<uint32_t, DbuPowerSample::kChannels> channelSlot_{};
    std::array<bool, DbuPowerSample::kChannels> channelOn_{};
    uint32_t enabledChannels_ = 0;
    uint32_t channelMask_ = 0;
    TdPowerCaps caps_{};
    uint32_t currentRate_ = 100;
};
