#pragma once
// The event log's manager of each core, and the event log's functions for the rest of the
// driver: the session creates the managers and shuts them down; the SWO decoder pushes its event
// records into the keeper of a core.
//
// The manager defines the four channels ("Ch0" to "Ch3"), remembers their display format by
// name across sessions, learns each channel's value width from its records, and scales the
// channels' value ranges for the timeline from the summary's statistics.
#include "logs/DbuEventLogKeeper.h"
#include "logs/DbuEventLogSummary.h"
#include "logs/DbuLogManager.h"

#include <cstdint>
#include <memory>
#include <string>

class DbuEventLogManager final : public DbuLogManager
{
public:
    static constexpr uint32_t kChannels = DbuEventLogKeeper::kChannels;

    explicit DbuEventLogManager(int32_t core);
    ~DbuEventLogManager() override;

    void Shutdown() override;
    // The event log's windows, on the user-interface thread (posted from any thread).
    void UpdateLogWindow(bool full) override;
    void UpdateSummaryWindow(bool full) override;
    bool IsSourceInUse(uint32_t channel) const override;
    bool GetSourceName(uint32_t channel, std::string& name) const override;
    bool GetSourceSymbol(uint32_t channel, DataLogSymbol& symbol) const override;
    uint64_t GetSummaryTotal() const override;
    void SetHexDisplay(uint32_t channel, bool hex) override;
    bool IsHexDisplay(uint32_t channel) const override;
    std::string GetValueText(uint32_t channel, uint32_t value, uint32_t size) const override;
    bool GetValueRange(uint32_t channel, DbuLogValueStats& range) const override;
    void ResetSources() override;
    void OnResetCleared() override;
    void OnCleared() override;
    void StoreSettings() override;
    void LoadSettings() override;
    std::string GetSourceText(uint32_t channel) const override;
    void ClearSummary() override;

    void DefineChannel(uint32_t channel);
    void SetChannelName(uint32_t channel, const std::string& name);
    bool GetChannelName(uint32_t channel, std::wstring& name) const;
    // A record needs more bytes than the channel has seen: the width grows (never shrinks).
    void SetChannelValueSize(uint32_t channel, uint32_t bytes);
    void AddToSummary(const EventLogRecord& record);

    // Writes EventLog.log or EventSummary.log through the save dialog; false when nothing was
    // written.
    bool SaveLog() override;
    bool SaveSummary() override;
    // Lets the host program list the log, switch it and save it and its summary.
    void Publish();

    // Null once shut down.
    DbuEventLogKeeper* Keeper() const { return keeper_.get(); }
    DbuEventLogSummary& Summary() { return *summary_; }
    const DbuEventLogSummary& Summary() const { return *summary_; }

private:
    struct Channel
    {
        bool defined = false;
        std::wstring displayName;
        DataLogSymbol symbol;
    };

    // Sets the channels' widths back to 0, to be learned again from the coming records.
    void ForgetWidths();

    std::unique_ptr<DbuEventLogKeeper> keeper_;
    std::unique_ptr<DbuEventLogSummary> summary_;
    Channel channels_[kChannels];
};

// The most cores the event log serves.
constexpr int32_t kDbuEventLogCores = 8;

// Creates and starts a manager per core; a count beyond kDbuEventLogCores is served up to it.
// Managers that exist stay.
void DbuCreateEventLogManager(int32_t coreCount);
// Shuts every manager down and deletes it.
void DbuShutdownEventLogManagers();
// Hands the records to the keeper of the core; an empty batch, or one for a core without an
// event log, is freed.
void DbuEventLogPushFragment(std::unique_ptr<EventLogRecord[]> records, uint32_t count, int32_t core);
// Whether any core's event keeper still has records to convert.
bool DbuEventLogsBusy();
// The manager of the core, or null. Callers on the session's threads only: the session's end
// deletes it.
DbuEventLogManager* DbuEventLogManagerForCore(int32_t core);
// Names a channel of a core's event log.
void DbuEventLogSetChannelName(uint32_t channel, const std::string& name, int32_t core);
// The list windows the event log offers its host: its own log and summary.
inline constexpr const char* kDbuEventLogWindowNames[] = {"DRIVER_EVENT_LOG", "DRIVER_EVENT_STAT"};
