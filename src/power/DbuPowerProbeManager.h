#pragma once
// The driver's owner of the power probe's measuring channels, one per flavour (the power log
// and the power sample log). It keeps what the probe reports of each of its up to 8 channels
// and what the user set up for it (enable, title, calibration, display unit, threshold and its
// action), converts raw values into the display unit and back, filters the probe's sample
// batches by the thresholds, decides when a sample halts the target, and keeps the set-up in
// the host's storage ("PowerProbe" or "PowerSampleProbe" of "Debug").
//
// Threads: the probe side's polling thread pushes samples and asks for halts while the user
// interface changes set-ups. Every set-up, scaling and threshold lives under the manager's own
// lock; the polling thread takes a copy of what it needs under it. The lock is never held while
// the probe side or the power manager is called: the probe side calls the manager under its own
// lock.
#include "kernelapi/DkNotifySubscriber.h"
#include "trace/power/DbuPowerProbeApi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class DbuPowerManager;

// The user's set-up of one channel.
struct DbuPowerChannelSetup
{
    bool enabled = false;
    int32_t kind = 1;
    std::wstring probeName = L"<nope>";
    std::wstring title = L"<nope>";
    // Multiplies the scaling of kind-0 channels only.
    float calibration = 1.0F;
    int32_t unit = 4;
    // A raw sample value.
    uint32_t threshold = 0;
    int32_t action = 0;
};

// A channel as the power manager defines it: the probe's ranges, the scaling and the texts.
struct DbuPowerChannelInfo
{
    uint32_t pcSizeInBytes = 0;
    uint32_t measureTime = 0;
    uint32_t rawMinValue = 0;
    uint32_t rawMaxValue = 0;
    double rawToNano = 1.0;
    double factor = 1.0;
    double nanoToUnit = 1.0;
    std::wstring title;
    std::wstring showUnit;
};

struct DbuPowerThreshold
{
    bool active = false;
    bool above = false;
    uint32_t threshold = 0;
};

// The sampling rate: the probe's limit, the user's request, what the probe took.
struct DbuPowerFrequency
{
    static constexpr uint32_t kFillFromCurrent = 0xFFFFFFFF;
    uint32_t maxRate = 10000;
    uint32_t requestedRate = 10000;
    uint32_t actualRate = 0;
    uint32_t actualRateOut = 10000;
};

// Threshold actions.
enum DbuPowerAction : int32_t
{
    kPowerLogAll = 0,
    kPowerLogAbove = 1,
    kPowerLogBelow = 2,
    kPowerHaltAbove = 3,
    kPowerHaltBelow = 4,
    kPowerActionCount = 5,
};

class DbuPowerProbeManager final : public DbuPowerManagerApi, public DkNotifySubscriber
{
public:
    static constexpr uint32_t kChannels = DbuPowerSample::kChannels;

    DbuPowerProbeManager(bool sampling, DbuPowerTargetApi& target);
    // Stops the manager first.
    ~DbuPowerProbeManager() override;

    // DbuPowerManagerApi.
    void Refresh() override;
    void PushSamples(std::unique_ptr<DbuPowerSample[]> samples, uint32_t count) override;
    bool CheckHalt(uint32_t channel, uint32_t raw) override;

    virtual void SaveSettings();
    virtual void LoadSettings();
    // 1: the target started, 0: it stopped.
    void Notify(uint8_t code) override;

    // Gives the manager its power manager (owned from now on).
    void SetPowerManager(std::unique_ptr<DbuPowerManager> manager);
    // Reads the probe's channels and capabilities, loads the settings, defines the enabled
    // channels and sets the rate; once, right after creation.
    void Start();
    // Saves the settings (once started), shuts the power manager down and deletes it.
    void Stop();

    // False, copying nothing, for a channel above 7; else whether the probe has the channel.
    bool GetChannelSetup(uint32_t channel, DbuPowerChannelSetup& out) const;
    // The set-up window's change. A channel above 7, a unit or action outside its table and a
    // calibration of 0 are refused with a message (false, nothing changed).
    bool SetChannelSetup(uint32_t channel, const DbuPowerChannelSetup& setup);
    // raw x rawToNano / factor / nanoToUnit, in the display unit; false for a channel above 7.
    bool RawToValue(uint32_t channel, uint32_t raw, double& out) const;
    // The raw value of a value in the display unit, truncated toward zero and held to the raw
    // scale (below 0 gives 0, beyond it 0xFFFFFFFF); false for a channel above 7.
    bool ValueToRaw(uint32_t channel, double value, uint32_t& out) const;
    // A first word of kFillFromCurrent fills the record from the current rate; otherwise it
    // asks the probe for the record's requested rate. A requested rate of 0 is refused with a
    // message and the record is filled from the current rate.
    void SetFrequency(DbuPowerFrequency& frequency);
    DbuPowerFrequency GetFrequency() const;
    // Both threshold records of the channel take its set-up's threshold.
    void SetThresholdFromSetup(uint32_t channel);
    void ApplyAction(uint32_t channel, int32_t action);
    bool GetChannelInfo(uint32_t channel, DbuPowerChannelInfo& info) const;

    bool IsSampling() const { return sampling_; }
    bool IsStarted() const { return started_; }
    bool IsTargetRunning() const;
    bool PcColumn() const { return pcColumn_; }
    bool CalibrationColumn() const;
    bool FrequencyBar() const;
    bool FrequencyEditable() const;
    bool SmallestCurrentUnit() const;
    bool SmallestPowerUnit() const;
    int32_t SymbiontChannel() const { return symbiontChannel_; }
    DbuPowerTargetApi& Target() const { return target_; }
    DbuPowerManager* PowerManager() const { return manager_.get(); }
    // The storage section of the flavour.
    const char* Section() const;

private:
    struct Channel
    {
        bool present = false;
        DbuPowerProbeChannel probe;
        DbuPowerChannelSetup setup;
        DbuPowerThreshold filter;
        DbuPowerThreshold halt;
        double rawToNano = 1.0;
        double factor = 10.0;
        double nanoToUnit = 1.0;
    };

    // What a batch is filtered by, copied under the lock.
    struct FilterView
    {
        bool enabled = false;
        DbuPowerThreshold filter;
    };

    // Under the lock.
    void ComputeScalingLocked(Channel& channel) const;
    void ApplyActionLocked(Channel& channel, int32_t action);
    DbuPowerChannelInfo InfoLocked(const Channel& channel) const;
    // Refuses a probe description whose ranges cannot be scaled; false with a message.
    bool AcceptDescription(uint32_t index, const DbuPowerProbeChannel& description) const;
    bool AskChannel(uint32_t index, DbuPowerProbeChannel& description);
    // Re-reads the probe's limit and the rate in force for the requested rate.
    void ReadRates();
    void Define(uint32_t channel);
    void Remove(uint32_t channel);

    const bool sampling_;
    DbuPowerTargetApi& target_;
    std::unique_ptr<DbuPowerManager> manager_;

    mutable std::mutex mutex_;
    std::array<Channel, kChannels> channels_{};
    DbuPowerFrequency frequency_;
    bool pcColumn_ = true;
    bool calibrationColumn_ = true;
    bool frequencyBar_ = true;
    bool frequencyEditable_ = false;
    bool smallestCurrentUnit_ = false;
    bool smallestPowerUnit_ = false;
    int32_t symbiontChannel_ = 0;
    bool started_ = false;
    bool targetRunning_ = false;
};

// The flavour's manager while it exists; the probe side creates it at session start and
// deletes it at session end (deleting stops it).
std::unique_ptr<DbuPowerProbeManager> DbuCreatePowerLogProbeManager(DbuPowerTargetApi& target);
std::unique_ptr<DbuPowerProbeManager> DbuCreatePowerSampleProbeManager(DbuPowerTargetApi& target);
DbuPowerProbeManager* GetPowerProbeManager(bool sampling);
// Switches the probe's capture of the flavour's samples; 0 when the flavour has no manager.
int SetPowerCapture(bool sampling, int on);
