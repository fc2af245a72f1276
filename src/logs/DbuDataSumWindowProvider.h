#pragma once
// The data summary window (DRIVER_DATA_STAT): per source of the current core's data log its
// accesses, reads and writes, and, once the log has had accesses without a value, how many of
// those each source had, with the counts of the summary.
#include "logs/DbuLogSummaryWindow.h"

#include <string>
#include <vector>

class DbuDataLogManager;
class DbuDataLogSummary;

class DbuDataSumWindowProvider final : public DbuLogSummaryWindow
{
public:
    DbuDataSumWindowProvider();
    ~DbuDataSumWindowProvider() override;

    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void OnCoreChanged() override;

protected:
    int64_t ItemRows() override;
    void ItemCells(int64_t row, UxRowContent& content) override;
    bool ShowsCounts() const override;
    size_t Columns() const override;
    void Save() override;
    void OnShowTimeChanged() override { sources_.clear(); }

private:
    struct Source
    {
        uint32_t id = 0;
        std::string name;
    };

    DbuDataLogSummary* DataSummary() const;
    // Rebuilt when the summary's count of sources changed.
    void SyncSources();

    std::vector<Source> sources_;
    bool hasOther_ = false;
};
