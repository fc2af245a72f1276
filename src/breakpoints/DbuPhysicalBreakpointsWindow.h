#pragma once
// The physical breakpoint window: one row per entry of the physical breakpoint table, and
// under it the owners that share it. Changes only post an update; the rows are rebuilt when the
// framework acknowledges it and the target is not running, so while the target runs the rows
// keep their last content, drawn grey.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxListWindowProvider.h"
#include "norfra/UxUniversalListModel.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class DbuPhysicalBreakpointsWindow : public UxListWindowProvider,
                                     public UxUniversalListModel,
                                     public DkNotifySubscriber
{
public:
    static constexpr const char* kHelpTag = "DBU_DLG_PHYSICAL_BREAKPOINTS";
    static constexpr UxColorRef kRunningColor = UxRGB(128, 128, 128);

    struct Item
    {
        std::string name;
        std::string text;
        std::vector<std::string> owners;
        bool expanded = false;
    };

    DbuPhysicalBreakpointsWindow();
    ~DbuPhysicalBreakpointsWindow() override;

    // Called by the physical breakpoint table after it set or cleared an entry, on any thread.
    static void NotifyTableChanged();
    // The one current window, or null; user-interface thread only.
    static DbuPhysicalBreakpointsWindow* Current();
    static bool TargetRunning();

    const std::vector<Item>& Roots() const { return roots_; }
    void Rebuild();
    // Sends a rows-changed update when the window is visible.
    void PostEvent(int64_t argument);

    // UxListModel2
    UxUniversalListModel* AsUniversalModel() override { return this; }
    // The window is its own universal shape, which the framework deletes after detaching it.
    void Detach() override {}
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    void AcknowledgeUpdate(uint64_t sequence) override;

    // UxUniversalListModel
    void GetSelectedRows(std::vector<int64_t>& rows) override;
    int64_t RowCount() override;
    bool RowInfo(int64_t row, UxRowContent& content, UxRowInfo& info) override;
    int32_t ToggleExpansion(int64_t row) override;
    int32_t ToggleMore(int64_t) override { return 0; }
    void ToggleCheckMark(int64_t) override {}
    bool GetEditableString(int64_t, int32_t, std::wstring&) override { return false; }
    bool SetValue(int64_t, int32_t, const std::wstring&) override { return false; }
    void Click(int64_t row, int32_t column, uint32_t flags) override;
    void DoubleClick(int64_t, int32_t) override {}
    int32_t ToolTip(int64_t row, int32_t column, std::wstring& text) override;
    bool Drop(int64_t, int32_t, const std::wstring&) override { return false; }
    bool GetDrag(int64_t, int32_t, std::wstring&) override { return false; }
    void Scroll(UxScrollRequest& request) override;
    void SetListener(UxListModelListener2* listener) override { listener_ = listener; }

    // DkNotifySubscriber
    void Notify(uint8_t code) override;

private:
    // The item and, for a child row, the owner's index (-1 for a top-level row).
    bool Locate(int64_t row, size_t& root, int64_t& owner) const;

    std::vector<Item> roots_;
    std::set<std::string> expandedNames_;
    int64_t selection_ = -1;
    UxListModelListener2* listener_ = nullptr;
};
