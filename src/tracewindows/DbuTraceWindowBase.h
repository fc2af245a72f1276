#pragma once
// What the classic trace window and the function-trace window share: the binding to the trace
// provider of a slot (0 primary, 1 extra) of a core, the columns, the cached row count, the
// commands that work alike in both, the context menu drawn from a table, and the text save
// and the search over the window's lines.
//
// A window is bound by core and slot, not by the provider object: a provider replaced or
// deleted by the registry is never reached through a stale pointer, and the window then shows
// the provider that holds its place now (or nothing).
//
// Kernel notifications come from other threads: the base is made unsubscribed, and each window
// subscribes once it is whole and unsubscribes first as it goes.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxFlatListWindowProvider.h"
#include "trace/DbuTraceDataProvider2.h"
#include "tracewindows/DbuTraceCommandSupport.h"
#include "tracewindows/DbuTraceWindowColumns.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TraceSearchRequest;

class DbuTraceWindowBase : public UxFlatListWindowProvider, public DkNotifySubscriber, public DbuTraceCommands
{
public:
    DbuTraceWindowBase(int32_t slot, std::span<const DbuTraceMenuEntry> menu);
    ~DbuTraceWindowBase() override;

    // The bound provider, or null when its place is empty now.
    DbuTraceDataProvider2* Provider() const;
    int32_t Slot() const { return slot_; }
    int32_t BoundCore() const { return core_; }
    int64_t CachedRowCount() const { return rowCount_; }
    void RefreshColumns();
    const DbuTraceWindowColumns& WindowColumns() const { return columns_; }

    // The rows the framework shows: the first and last visible (-1 when none).
    int64_t MiddleVisibleRow();

    // Writes every line (cells joined by tabs, one line per row) to the file; cancellable.
    // A file that cannot be written is reported as an error and any earlier file kept: false.
    bool WriteText(const std::string& path);
    // The search over the window's lines: the trace items of the lines that match, in order,
    // and for each how many lines before its item's own line the matching line lies (0: the
    // item's line), so that the result shows the line found. False when the user cancelled
    // (what was found so far is kept).
    bool SearchLines(const TraceSearchRequest& request, std::vector<int32_t>& items,
                     std::vector<uint32_t>& linesBefore);
    // Searches the window's lines and puts the items found into the find-result table of the
    // provider's core and slot (opening the result window when anything was found).
    void FindInTrace(const TraceSearchRequest& request);

    // DbuTraceCommands alike in both windows.
    bool CanEnable() override;
    bool IsEnabled() override;
    void ToggleEnable() override;
    bool IsBrowsing() override;
    bool CanSettings() override;
    void Settings() override;
    bool CanExpressions() override;
    void Expressions() override;
    int32_t GetCore() override;

    // UxListModel2 / UxFlatListModel
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    void DoubleClick(int64_t row, int32_t column) override;
    // The window's lines as the framework counts and shows them.
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;

protected:
    // The window's lines: trace lines or function-trace lines.
    virtual uint64_t ReadRowCount(DbuTraceDataProvider2& provider) = 0;
    virtual bool ReadLine(DbuTraceDataProvider2& provider, uint64_t row, std::vector<std::string>* cells,
                          TraceEntryRecord* record) = 0;
    // The find and save of a window, once the dialogs are done.
    void RunFind();
    void RunSave(const char* defaultName);
    // Whether rows are present (as last counted).
    bool HasRows() const { return rowCount_ > 0; }
    void SetCachedRowCount(int64_t rows) { rowCount_ = rows; }
    void Bind(int32_t core) { core_ = core; }
    // Rebuilds the columns and redraws fully.
    void Rebuild();
    // While browsing, moves the provider's current location to the selected line's code and
    // answers that line's record; false when nothing is browsed or the line holds no code.
    bool BrowseToSelectedCode(TraceEntryRecord& record);

private:
    const int32_t slot_;
    int32_t core_ = 0;
    std::span<const DbuTraceMenuEntry> menu_;
    DbuTraceWindowColumns columns_;
    int64_t rowCount_ = 0;
};
