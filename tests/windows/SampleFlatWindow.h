/*
 * A flat list provider for tests that holds its rows in a public vector, each with a name, a value
 * and a check flag. Toggling a check mark, choosing a context-menu command or adding a row changes
 * the vector and then sends NormalUpdate or FullUpdate. The static current points to the newest
 * window. PostRow sends rows to that window through the UI queue, and the destructor clears
 * current only if it still points to this window. Double clicks are only recorded, so tests can
 * inspect them.
 */
#pragma once
// A small flat window for the tests: named values with a check mark each, a context menu, and
// rows that worker threads add through the user-interface queue.
#include "norfra/UxFlatListWindowProvider.h"
#include "norfra/UxUiQueue.h"

#include <string>
#include <utility>
#include <vector>

class SampleFlatWindow : public UxFlatListWindowProvider
{
public:
    struct Row
    {
        std::wstring name;
        std::wstring value;
        bool enabled = true;
    };

    enum Command
    {
        kClear = 1,
        kEnableAll = 2,
    };

    // A newer window takes over current, so rows posted afterwards go to it.
    SampleFlatWindow() { current = this; }
    ~SampleFlatWindow() override
    {
        if (current == this)
            current = nullptr;
    }

    // Called on any thread: the row reaches the window (if one is open) on the UI thread.
    static void PostRow(std::wstring name, std::wstring value)
    {
        // current is read when the posted task runs on the UI thread. A row posted after its
        // window is gone, with no other window open, is dropped.
        UxPostToUiThread(
            [name = std::move(name), value = std::move(value)]
            {
                if (current)
                    current->AddRow(name, value);
            });
    }

    void AddRow(const std::wstring& name, const std::wstring& value)
    {
        rows.push_back(Row{name, value, true});
        // The update names the new last row, index size - 1.
        NormalUpdate(static_cast<int64_t>(rows.size()) - 1);
    }

    bool GetHelpTag(std::string& tag) override
    {
        tag = "SAMPLE_FLAT";
        return true;
    }
    bool GetListSpec(ListSpec& spec) override
    {
        spec = ListSpec{{0, 0, 1, 0}, UxColor::kDataLogFamilyBg};
        return true;
    }
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override
    {
        headers = {UxColumnHeader{L"Name", 120, {}}, UxColumnHeader{L"Value", 80, {}}};
        return 2;
    }
    int64_t NumberOfRows() override { return static_cast<int64_t>(rows.size()); }
    bool GetRowCells(int64_t row, UxRowContent& content) override
    {
        // Any row outside 0..size-1, negative ones included, answers false and leaves content
        // untouched.
        if (row < 0 || row >= NumberOfRows())
            return false;
        const Row& r = rows[static_cast<size_t>(row)];
        content.cells = {r.name, r.value};
        content.formats.assign(2, UxCellFormat{});
        content.checkMark = r.enabled ? UxCheckMark::kSet : UxCheckMark::kClear;
        return true;
    }
    void ToggleCheckMark(int64_t row) override
    {
        // Rows out of range are ignored and send no update.
        if (row >= 0 && row < NumberOfRows())
        {
            rows[static_cast<size_t>(row)].enabled = !rows[static_cast<size_t>(row)].enabled;
            NormalUpdate(row);
        }
    }
    void DoubleClick(int64_t row, int32_t column) override { doubleClicks.emplace_back(row, column); }
    bool GetContextMenu(std::vector<MenuItem>& items) override
    {
        // Clear is enabled only while there are rows, and Enable All is always enabled.
        items = {MenuItem{L"Clear", kClear, !rows.empty(), false}, MenuItem{L"", 0, true, false},
                 MenuItem{L"Enable All", kEnableAll, true, false}};
        return true;
    }
    void HandleContextMenu(int32_t commandId) override
    {
        if (commandId == kClear)
        {
            // Clearing also drops the selection with -1, since the selected row no longer exists,
            // and then sends a full update.
            rows.clear();
            SetSelection(-1);
            FullUpdate(-1);
        }
        else if (commandId == kEnableAll)
        {
            for (auto& row : rows)
                row.enabled = true;
            // The update passes -1 rather than a row number, since any row may have changed.
            NormalUpdate(-1);
        }
    }

    static inline SampleFlatWindow* current = nullptr;
    std::vector<Row> rows;
    // Holds each double click as a (row, column) pair, in the order they arrived.
    std::vector<std::pair<int64_t, int32_t>> doubleClicks;
};
