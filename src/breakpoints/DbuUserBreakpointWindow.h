#pragma once
// The user breakpoint window: every user breakpoint of every category in one flat list, with
// its enabled check mark, its category's mark and its description. From the list the user
// enables, disables, edits, deletes and creates breakpoints. Rows name breakpoints by id only:
// every command looks its breakpoint up again, so a breakpoint deleted meanwhile is skipped.
#include "norfra/UxColor.h"
#include "norfra/UxFlatListWindowProvider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DkUserBreakpointBase;
struct DkLocation;

class DbuUserBreakpointWindow : public UxFlatListWindowProvider
{
public:
    static constexpr const char* kHelpTag = "DBU_WND_BREAKPOINTS";
    static constexpr UxColorRef kHitColor = UxRGB(0, 128, 0);
    // Menu commands.
    static constexpr int32_t kGoToSource = 0;
    static constexpr int32_t kEdit = 1;
    static constexpr int32_t kToggle = 2;
    static constexpr int32_t kDelete = 3;
    static constexpr int32_t kEnableAll = 4;
    static constexpr int32_t kDisableAll = 5;
    static constexpr int32_t kDeleteAll = 6;
    static constexpr int32_t kNewBreakpoint = 100; // + the category's index

    struct Row
    {
        std::string description;
        std::string categoryId;
        uint32_t id = 0;
        std::string icon;
        bool enabled = false;
        bool hit = false;
        bool operator==(const Row&) const = default;
    };

    DbuUserBreakpointWindow();
    ~DbuUserBreakpointWindow() override;

    // Rebuilds the rows from the kernel's breakpoints; redraws only when they changed.
    void Refresh();
    const std::vector<Row>& Rows() const { return rows_; }

    // UxListModel2
    void ShowWindow(bool show) override;
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool HandleChar(uint32_t character) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;

    // UxFlatListModel
    int64_t NumberOfRows() override { return static_cast<int64_t>(rows_.size()); }
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void ToggleCheckMark(int64_t row) override;
    void DoubleClick(int64_t row, int32_t column) override;

private:
    DkUserBreakpointBase* SelectedBreakpoint();
    void GoToSource(DkUserBreakpointBase& breakpoint);

    std::vector<Row> rows_;
    std::vector<Row> lastRows_;
    class Listener;
    std::unique_ptr<Listener> listener_;
};

// Where a breakpoint's source is shown: the editor link, which is built after the breakpoint
// system, installs it. Without one, go to source does nothing.
struct DbuBreakpointSourceNavigator
{
    // Opens a source position in the editor.
    std::function<void(const std::string& file, uint32_t line, uint32_t column)> openSource;
    // Shows the source of a location; answers whether there was source to show.
    std::function<bool(const DkLocation& location)> gotoSource;
    // Moves the disassembly window to a location.
    std::function<void(const DkLocation& location, bool sourceShown)> navigateDisassembly;
};
void SetBreakpointSourceNavigator(DbuBreakpointSourceNavigator navigator);

// The breakpoint that has that kernel id, or null when there is none now.
DkUserBreakpointBase* FindUserBreakpointById(uint32_t id);
