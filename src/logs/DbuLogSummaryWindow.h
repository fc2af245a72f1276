#pragma once
// The frame the logs' summary windows share: while the summary is off, one row with the notice;
// otherwise the log's own rows (a source's, a channel's or an id's), an empty separator row, the
// counts of records without an exact time and of overflows where the summary shows its details,
// and the time now where the log has one. The context menu switches the summary, resets it, saves
// it and chooses between time and cycles.
//
// The window finds its summary through the manager of its kind and core at each use, so a
// summary that the session's end deleted is never reached.
#include "logs/DbuLogWindowSupport.h"
#include "norfra/UxColor.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuLogManager;
class DbuLogSummary;

class DbuLogSummaryWindow : public DbuLogWindowBase
{
public:
    DbuLogSummaryWindow(DbuLogWindowKind kind, int32_t core, UxColorRef family);

    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void SetSelection(int64_t row) override;
    void GetDefaultRowFormat(UxCellFormat& format) override;
    void HandleContextMenu(int32_t commandId) override;
    void OnManagerUpdate(bool full) override;

    bool IsSummaryOn() const { return summaryOn_; }
    bool IsShowingTime() const { return showTime_; }

protected:
    DbuLogManager* Manager() const;
    DbuLogSummary* Summary() const;
    // The log's own rows before the separator, and their cells (the row's format set already).
    virtual int64_t ItemRows() = 0;
    virtual void ItemCells(int64_t row, UxRowContent& content) = 0;
    // Whether the two count rows are shown.
    virtual bool ShowsCounts() const;
    virtual size_t Columns() const = 0;
    virtual void Save() = 0;
    // Commands beyond the common ones.
    virtual void OnCommand(int32_t /*commandId*/) {}
    // Whether the menu's time items work; otherwise commands 4 and 5 do nothing.
    virtual bool OffersTimeChoice() const { return true; }
    // The time items changed the choice: the window's own rebuild before the full update.
    virtual void OnShowTimeChanged() {}

    // Copies the summary's switches: a new binding.
    void Bind();
    UxColorRef Family() const { return family_; }
    UxCellFormat Format(int32_t alignment, UxColorRef background) const;
    // The enable, clear and save items; then the time items.
    void AddLeadingMenuItems(std::vector<MenuItem>& items) const;
    void AddTimeMenuItems(std::vector<MenuItem>& items, bool withSeparator, int32_t separatorId) const;

private:
    UxColorRef family_;
    bool summaryOn_ = false;
    bool showTime_ = true;
    bool hasTime_ = true;
};
