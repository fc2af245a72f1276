#pragma once
// The list window of a power flavour (DRIVER_POWER_LOG, DRIVER_POWER_SAMPLE): one row per entry
// its keeper holds, a time column, the pc column where the probe gives pcs, and a column per
// channel whose cells carry the bar's fill fraction ("{{0.45}}") before the value in the channel's
// display unit. The window follows the newest entry unless a row other than the last is
// selected; the selected entry stays selected while older entries drop, until it drops itself.
//
// Windows live on the user-interface thread. They find their manager by flavour at each use, so
// a manager that the session's end deleted is never reached: the window then shows its notice.
// A manager asks for updates from any thread through DbuPostPowerWindowUpdate.
#include "logs/DbuLogWindowSupport.h"
#include "norfra/UxFlatListWindowProvider.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerProbeManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DbuPowerManager;

class DbuPowerWindowProvider : public UxFlatListWindowProvider
{
public:
    // The cell formats: default cells, the pc column, notice and unreadable rows, a value above
    // its channel's raw maximum, a value below its raw minimum.
    enum Format : size_t
    {
        kCellFormat,
        kPcFormat,
        kNoticeFormat,
        kAboveFormat,
        kBelowFormat,
        kFormatCount
    };
    // Menu commands.
    static constexpr int32_t kEnableCommand = 0;
    static constexpr int32_t kClearCommand = 1;
    static constexpr int32_t kSaveCommand = 2;
    static constexpr int32_t kChooseLiveCommand = 4;
    static constexpr int32_t kLiveCommand = 5;
    static constexpr int32_t kClearLiveCommand = 6;
    static constexpr int32_t kShowTimeCommand = 8;
    static constexpr int32_t kShowCyclesCommand = 9;
    static constexpr int32_t kOpenSetupCommand = 11;

    explicit DbuPowerWindowProvider(bool sampling);
    ~DbuPowerWindowProvider() override;

    // The live window of a flavour, or null. On the user-interface thread.
    static DbuPowerWindowProvider* Live(bool sampling);

    // UxFlatListModel
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void SetSelection(int64_t row) override;
    int64_t GetSelection() override;
    void GetDefaultRowFormat(UxCellFormat& format) override;

    // UxListModel2
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    void AcknowledgeUpdate(uint64_t sequence) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;

    // New entries arrived: the newest row while following, else the selected one.
    void UpdateRows();
    // Re-reads the manager's channels when it reported a change (or never was read).
    void RefreshChannels();

    bool IsSampling() const { return sampling_; }
    bool IsFollowing() const { return selection_.Follow(); }
    const UxCellFormat& FormatOf(Format format) const { return formats_[format]; }

protected:
    // The cells before the channels' (time, and pc or status); answers how many it filled and
    // sets `stop` when the row ends there.
    virtual size_t FillLeadingCells(bool allRemoved, const DbuPowerEntry& entry, UxColorRef rowColour,
                                    UxRowContent& content, bool& stop) = 0;

    DbuPowerManager* Manager() const;
    DbuPowerKeeper* Keeper() const;
    // Whether the log records and its manager has a channel: rows are entries then.
    bool ShowsEntries() const;
    bool ShowsTime() const { return showTime_; }
    bool PcColumn() const { return pcColumn_; }
    uint32_t PcSize() const { return pcSize_; }

private:
    struct ListedChannel
    {
        uint32_t channel = 0;
        DbuPowerChannelInfo info;
    };

    void UpdateFormats();
    // A notice row: the text after five blanks in the first cell.
    void NoticeRow(UxRowContent& content, uint32_t textId) const;

    const bool sampling_;
    bool pcColumn_ = false;
    bool showTime_ = true;
    bool channelsLoaded_ = false;
    uint32_t pcSize_ = 4;
    size_t columnCount_ = 0;
    std::array<int32_t, DbuPowerKeeper::kChannels> channelColumn_{};
    std::vector<ListedChannel> channels_;
    std::array<UxCellFormat, kFormatCount> formats_{};
    DbuLogRowSelection selection_;
};

class DbuPowerLogWindowProvider final : public DbuPowerWindowProvider
{
public:
    DbuPowerLogWindowProvider() : DbuPowerWindowProvider(false) {}
    void DoubleClick(int64_t row, int32_t column) override;

protected:
    size_t FillLeadingCells(bool allRemoved, const DbuPowerEntry& entry, UxColorRef rowColour,
                            UxRowContent& content, bool& stop) override;
};

class DbuPowerSampleWindowProvider final : public DbuPowerWindowProvider
{
public:
    DbuPowerSampleWindowProvider() : DbuPowerWindowProvider(true) {}
    void DoubleClick(int64_t row, int32_t column) override;

protected:
    size_t FillLeadingCells(bool allRemoved, const DbuPowerEntry& entry, UxColorRef rowColour,
                            UxRowContent& content, bool& stop) override;
};

// Queues an update of the flavour's live window (all rows with `full`); from any thread.
void DbuPostPowerWindowUpdate(bool sampling, bool full);
// The fraction of a channel cell's bar: the value held to the raw range, less the raw minimum,
// over the raw maximum; 0 when the raw maximum is 0. `held` tells whether the value lay above (1)
// or below (-1) the range.
double DbuPowerBarFraction(uint32_t value, uint32_t rawMin, uint32_t rawMax, int& held);
// The flavour's window type ("DRIVER_POWER_LOG" or "DRIVER_POWER_SAMPLE") and its set-up window's.
const char* DbuPowerWindowName(bool sampling);
const char* DbuPowerSetupWindowName(bool sampling);
// Makes the flavour's list-model factory (once per process; it serves whichever manager of the
// flavour exists) and registers it with the host beside the data log's windows.
void DbuRegisterPowerWindows(bool sampling);
