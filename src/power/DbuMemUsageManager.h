#pragma once
// The memory usage log's manager: a log of one source, the host process's memory use in kB over
// real time, sampled every 100 ms from the session's start to its end whether the target runs or
// not. It owns the keeper, the summary and the sampler; the framework's reset of the logs
// (notification 2) leaves this log alone, and only the window's Clear empties it.
#include "logs/DbuLogManager.h"
#include "power/DbuMemUsageKeeper.h"
#include "power/DbuMemUsageSampler.h"
#include "power/DbuMemUsageSummary.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class UxMenuPart;

class DbuMemUsageManager final : public DbuLogManager
{
public:
    static constexpr uint32_t kSamplePeriodMs = 100;

    DbuMemUsageManager();
    // A manager whose sampler takes its time and figures from `sources` (tests).
    explicit DbuMemUsageManager(DbuMemUsageSampler::Sources sources);
    ~DbuMemUsageManager() override;

    // DbuLogManager.
    void Shutdown() override;
    void UpdateLogWindow(bool full) override;
    void UpdateSummaryWindow(bool /*full*/) override {}
    // The framework's codes, and 7 (the session started): sampling starts.
    void OnNotify(uint8_t code) override;
    bool SaveLog() override;
    bool IsSourceInUse(uint32_t source) const override { return source == 0; }
    bool GetSourceName(uint32_t source, std::string& name) const override;
    bool GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const override;
    uint64_t GetSummaryTotal() const override { return summary_->GetTotalCount(); }
    // Widens the range to the summary's extremes, rounded; never narrows it. False while the
    // summary has no sample (after ResetStatistics until the next sample).
    bool GetValueRange(uint32_t source, DbuLogValueStats& range) const override;
    bool IsLogWindowOpen() const override;
    void ResetSources() override;
    void OnResetCleared() override { summary_->Reset(); }
    void OnCleared() override { summary_->Reset(); }
    void ClearSummary() override { summary_->Reset(); }
    void StoreSettings() override;
    void LoadSettings() override;
    std::string GetSourceText(uint32_t /*source*/) const override { return "usage"; }
    // Whole milliseconds and the unit: the time cell of the saved file.
    std::string GetTimeText(Dbu::Trace::Timestamp time, bool showTime) const override;

    // The statistics start again; the value range stays as wide as it was.
    void ResetStatistics();
    void SetDirty(bool dirty) { dirty_.store(dirty); }
    bool IsDirty() const { return dirty_.load(); }
    // Sampling's start at the session's start (notification 7); once per manager.
    void StartSampling();
    // Sampling's end at the session's end: the sampler's thread has ended when it returns.
    void StopSampling();
    // Lets the host program list the log as "memusage", switch and save it.
    void Publish();

    // Null once shut down.
    DbuMemUsageKeeper* Keeper() const { return keeper_.get(); }
    DbuMemUsageSummary& Summary() { return *summary_; }
    const DbuMemUsageSummary& Summary() const { return *summary_; }
    DbuMemUsageSampler& Sampler() { return *sampler_; }

private:
    std::unique_ptr<DbuMemUsageKeeper> keeper_;
    std::unique_ptr<DbuMemUsageSummary> summary_;
    std::unique_ptr<DbuMemUsageSampler> sampler_;
    std::unique_ptr<UxMenuPart> menuPart_;
    std::atomic<bool> dirty_{false};
};
