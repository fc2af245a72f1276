#pragma once
// What the event, data, interrupt and state log windows share: one row per retained entry, oldest
// first, while the log records, else one row with the notice; a selection that follows the newest
// entry; the refresh the manager asks for; the commands that switch the log, clear and save it and
// choose between time and cycles.
//
// The window finds its manager by its kind and core at each use, so a manager that the session's
// end deleted is never reached: the window then shows the notice row.
#include "logs/DbuLogWindowSupport.h"
#include "norfra/UxColor.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuLogKeeper;
class DbuLogManager;

class DbuLogListWindow : public DbuLogWindowBase
{
public:
    DbuLogListWindow(DbuLogWindowKind kind, int32_t core, UxColorRef family);

    // UxFlatListModel
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void SetSelection(int64_t row) override;
    int64_t GetSelection() override;
    void DoubleClick(int64_t row, int32_t column) override;
    void GetDefaultRowFormat(UxCellFormat& format) override;

    // UxListModel2
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    void AcknowledgeUpdate(uint64_t sequence) override;
    void HandleContextMenu(int32_t commandId) override;

    void OnManagerUpdate(bool full) override;

    bool IsLogOn() const { return logOn_; }
    bool IsShowingTime() const { return showTime_; }
    bool IsFollowing() const { return selection_.Follow(); }

protected:
    // The manager of the window's core, or null.
    virtual DbuLogManager* Manager() const = 0;
    // The columns after the time column.
    virtual void AddColumns(std::vector<UxColumnHeader>& headers) = 0;
    // The cells of the entry at `index` from the oldest retained one; false when it cannot be read.
    virtual bool EntryCells(uint64_t index, UxRowContent& content) = 0;
    // The log's own double click on a row while the log records.
    virtual void OnDoubleClick(uint64_t index) = 0;
    // Commands beyond the common ones.
    virtual void OnCommand(int32_t /*commandId*/) {}
    // The common commands of the menu need a log: while the log is off they are disabled.
    virtual bool CommandsEnabled() const { return logOn_; }
    // Whether the time items work; otherwise commands 4 and 5 do nothing.
    virtual bool OffersTimeChoice() const { return true; }

    DbuLogKeeper* Keeper() const;
    UxColorRef Family() const { return family_; }
    // The time column's title and its cells' format (style 2 where the time is not exact).
    std::wstring TimeColumnTitle() const;
    UxCellFormat CellFormat(int32_t alignment) const;
    UxCellFormat TimeFormat(bool notExact) const;
    // Copies the keeper's flags, clears the selection and follows again: a new binding.
    void Bind();
    size_t ColumnCount() const { return columnCount_; }
    // The window's switch of the log and its choice of time or cycles.
    void SwitchLog();
    void ChooseShowTime(bool on);
    // The menu's save: the keeper's, which in a test run of the host takes the test's path.
    void SaveLog();

private:
    UxColorRef family_;
    bool logOn_ = false;
    bool showTime_ = true;
    size_t columnCount_ = 0;
    DbuLogRowSelection selection_;
};
