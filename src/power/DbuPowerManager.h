#pragma once
// The log manager of a power flavour: the log framework's manager over up to 8 power channels.
// It holds the channel definitions the probe manager hands over, passes the filtered sample
// batches to its keeper, owns the keeper and the summary, keeps the channels' value ranges for
// the timeline and stores its source list with the keeper's settings.
//
// The channel table is guarded by the manager's lock; IsSourceInUse reads the defined flags
// without it (the polling thread asks for every batch). The summary is asked before the lock is
// taken, never under it.
#include "logs/DbuLogManager.h"
#include "power/DbuPowerLogSummary.h"
#include "power/DbuPowerProbeManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class DbuPowerKeeper;
class PowerSymbiont;

class DbuPowerManager : public DbuLogManager
{
public:
    static constexpr uint32_t kChannels = DbuPowerProbeManager::kChannels;

    DbuPowerManager(bool sampling, DbuPowerProbeManager& probe);
    ~DbuPowerManager() override;

    // DbuLogManager.
    void Shutdown() override;
    // Posted to the flavour's list window, when one is open.
    void UpdateLogWindow(bool full) override;
    void UpdateSummaryWindow(bool /*full*/) override {}
    // The host's logs command: the file through the save dialog.
    bool SaveLog() override;
    bool IsSourceInUse(uint32_t channel) const override;
    // True for a channel defined once since the manager was made; the name only while defined.
    bool GetSourceName(uint32_t channel, std::string& name) const override;
    bool GetSourceSymbol(uint32_t channel, DataLogSymbol& symbol) const override;
    // The summary's count of overflow records (the framework's "entry count" of a power log).
    uint64_t GetSummaryTotal() const override;
    bool GetValueRange(uint32_t channel, DbuLogValueStats& range) const override;
    void ResetSources() override;
    void OnResetCleared() override;
    void OnCleared() override;
    void ClearSummary() override;
    void StoreSettings() override;
    void LoadSettings() override;
    std::string GetSourceText(uint32_t channel) const override;

    // The value of a raw sample in the channel's display unit, 6 significant digits.
    virtual std::string FormatChannelValue(uint32_t channel, uint32_t raw) const;
    // Stops the keeper's updater, withdraws the log from the host and deletes the keeper.
    virtual void ShutdownPower();

    // False after the settings were stored at the session's end, or for a channel above 7.
    bool DefineChannel(uint32_t channel, const DbuPowerChannelInfo& info);
    bool RemoveChannel(uint32_t channel);
    void PushSamples(std::unique_ptr<DbuPowerSample[]> samples, uint32_t count);
    bool GetChannelInfo(uint32_t channel, DbuPowerChannelInfo& info) const;
    std::wstring GetChannelUnitText(uint32_t channel) const;
    bool GetSummaryEntry(uint32_t row, DbuLogValueStats& stats) const;
    bool TakeChannelsChanged();
    bool GetListWindowFlag() const { return probe_.PcColumn(); }
    void AddToSummary(const DbuPowerSample& sample);
    // Lets the host program list and switch the log: "power" or "powersample".
    void Publish();
    // What the host's listing says beyond the count: each defined channel's smallest and largest
    // value seen, raw and in its display unit.
    std::string HostDetails() const override;

    // The log flavour's profiler columns: a new symbiont attached to the function profiler.
    void AttachSymbiont();
    bool IsSampling() const { return sampling_; }
    uint32_t DefinedChannelCount() const;
    // The log flavour's profiler columns while this manager lives; null for the sample flavour.
    PowerSymbiont* Symbiont() const { return symbiont_; }
    uint32_t MaxMeasureTime() const;
    uint32_t PcSize() const;
    DbuPowerProbeManager& Probe() const { return probe_; }
    // Null once shut down.
    DbuPowerKeeper* Keeper() const { return keeper_.get(); }
    DbuPowerLogSummary& Summary() { return *summary_; }
    const DbuPowerLogSummary& Summary() const { return *summary_; }
    // The settings section: "PowerLog" or "PowerSample".
    const std::string& Name() const { return name_; }

private:
    // The samples of the symbiont's channel, while the profiler samples and shows the columns.
    void FeedSymbiont(const DbuPowerSample* samples, uint32_t count);

    struct Channel
    {
        bool known = false;
        DbuPowerChannelInfo info;
        DataLogSymbol source;
    };

    const bool sampling_;
    DbuPowerProbeManager& probe_;
    std::unique_ptr<DbuPowerKeeper> keeper_;
    std::unique_ptr<DbuPowerLogSummary> summary_;
    std::array<Channel, kChannels> channels_{};
    std::array<std::atomic<bool>, kChannels> defined_{};
    uint32_t definedCount_ = 0;
    uint32_t maxMeasureTime_ = 0;
    uint32_t pcSize_ = 4;
    std::atomic<bool> channelsChanged_{true};
    std::string name_;
    // Owned by the function profiler, which it is attached to; detached (and deleted) when this
    // manager goes.
    PowerSymbiont* symbiont_ = nullptr;
};

class DbuPowerLogManager final : public DbuPowerManager
{
public:
    explicit DbuPowerLogManager(DbuPowerProbeManager& probe) : DbuPowerManager(false, probe) { Subscribe(); }
    ~DbuPowerLogManager() override { Unsubscribe(); }
};

class DbuPowerSampleManager final : public DbuPowerManager
{
public:
    explicit DbuPowerSampleManager(DbuPowerProbeManager& probe) : DbuPowerManager(true, probe)
    {
        Subscribe();
    }
    ~DbuPowerSampleManager() override { Unsubscribe(); }
};

// Makes the flavour's manager; the probe manager owns it and starts it through the framework.
std::unique_ptr<DbuPowerManager> CreatePowerManager(bool sampling, DbuPowerProbeManager& probe);
// The flavour's manager while it exists, else null.
DbuPowerManager* GetPowerManager(bool sampling);
// Whether a power keeper still has samples to convert.
bool DbuPowerKeepersBusy();
