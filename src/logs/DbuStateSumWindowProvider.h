#pragma once
// The interrupt summary window (DRIVER_INTERRUPT_STAT) and the state summary window
// (DRIVER_STATE_STAT): one row per id that occurred, with its entries, first entry, time inside
// and its share, shortest and longest stay and interval; then the summary's own rows. A column's
// click sorts by it, a second click the other way; the order is kept in the summary.
#include "logs/DbuLogSummaryWindow.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DbuStateLogManager;
class DbuStateLogSummary;
struct DbuStateSummaryRow;

class DbuStateSumWindowProvider final : public DbuLogSummaryWindow
{
public:
    static constexpr uint32_t kIds = 1024;

    explicit DbuStateSumWindowProvider(bool interrupt);
    ~DbuStateSumWindowProvider() override;

    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    void ColumnClick(int32_t column) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void AcknowledgeUpdate(uint64_t sequence) override;
    void OnManagerUpdate(bool full) override;
    void OnCoreChanged() override;

    uint32_t SortOrder() const { return sortOrder_; }
    // The ids in display order.
    std::vector<uint32_t> DisplayOrder() const;

protected:
    int64_t ItemRows() override;
    void ItemCells(int64_t row, UxRowContent& content) override;
    size_t Columns() const override;
    void Save() override;
    void OnCommand(int32_t commandId) override;
    bool OffersTimeChoice() const override;

private:
    DbuStateLogManager* StateManager() const;
    DbuStateLogSummary* StateSummary() const;
    void RebuildRows();
    void Sort();
    void Rebind();

    bool interrupt_;
    uint32_t sortOrder_ = 0;
    int32_t lastColumn_ = -1;
    bool needsSort_ = true;
    bool needsRebuild_ = true;
    std::array<uint32_t, kIds> usedOrder_{};
    std::array<uint32_t, kIds> displayOrder_{};
    uint32_t rowCount_ = 0;
};
