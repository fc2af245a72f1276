#pragma once
// The function-trace list window: the calls and returns of the primary trace of the current
// core, one row per function-trace line, with the trace window's columns. Browse mode is the
// provider's and is shared with the classic trace window; a line chosen in one window is
// selected in the other. At most one exists.
//
// As with the classic window, the static operations may be called from any thread.
#include "tracewindows/DbuTraceWindowBase.h"

#include <cstdint>
#include <string>

class DbuTraceFuncListWindow : public DbuTraceWindowBase
{
public:
    DbuTraceFuncListWindow();
    ~DbuTraceFuncListWindow() override;

    static DbuTraceFuncListWindow* Window();
    static const std::string& WindowName();
    static void SetWindowName(const std::string& name);

    static void NotifyRowsChanged(int64_t count);
    static void FreezeWindow(bool on);
    // Opens the window first when asked, then selects the last function line at or before the
    // item (none: the selection is cleared).
    static void SelectItem(int32_t item, bool open);
    static void RefreshFuncTraceWindow();

    // DbuTraceCommands
    bool CanClear() override;
    void Clear() override;
    bool HasMixedMode() override { return !IsFrozen(); }
    bool IsMixedMode() override { return false; }
    bool CanMixedMode() override { return !IsFrozen(); }
    void ToggleMixedMode() override {}
    bool CanFind() override;
    void Find() override;
    bool CanBrowse() override;
    void ToggleBrowse() override;
    bool CanSave() override { return !IsFrozen(); }
    void Save() override;
    void GetProgress(int32_t& position, int32_t& maximum) override;

    // UxListModel2 / UxFlatListModel
    void Detach() override;
    bool GetHelpTag(std::string& tag) override;
    bool KeyNavigate(int32_t operation, int64_t pageRows) override;
    void Click(int64_t row, int32_t column, uint32_t flags) override;

    // DkNotifySubscriber
    void Notify(uint8_t code) override;

protected:
    uint64_t ReadRowCount(DbuTraceDataProvider2& provider) override;
    bool ReadLine(DbuTraceDataProvider2& provider, uint64_t row, std::vector<std::string>* cells,
                  TraceEntryRecord* record) override;

private:
    void SyncBrowseLocation();
    void OnCoreChanged();
};
