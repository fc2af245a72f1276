#pragma once
// The event summary window (DRIVER_EVENT_STAT): per channel of the current core's event log the
// count of events, the average, smallest and largest value and the average, shortest and longest
// interval; its columns sort the channels, a second click the other way.
#include "logs/DbuLogSummaryWindow.h"

#include <array>
#include <string>

class DbuEventLogManager;
class DbuEventLogSummary;

class DbuEventSumWindowProvider final : public DbuLogSummaryWindow
{
public:
    static constexpr uint32_t kChannels = 4;

    DbuEventSumWindowProvider();
    ~DbuEventSumWindowProvider() override;

    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    void ColumnClick(int32_t column) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void AcknowledgeUpdate(uint64_t sequence) override;
    void OnCoreChanged() override;

    int32_t SortOrder() const { return sortOrder_; }
    const std::array<uint32_t, kChannels>& ChannelOrder() const { return order_; }

protected:
    int64_t ItemRows() override { return kChannels; }
    void ItemCells(int64_t row, UxRowContent& content) override;
    size_t Columns() const override;
    void Save() override;
    void OnCommand(int32_t commandId) override;

private:
    DbuEventLogManager* EventManager() const;
    DbuEventLogSummary* EventSummary() const;
    void Sort();

    int32_t sortOrder_ = 0;
    int32_t sortedColumn_ = -1;
    bool resortPending_ = true;
    std::array<uint32_t, kChannels> order_{0, 1, 2, 3};
};
