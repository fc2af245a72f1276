#pragma once
// The classic trace list window: the finite trace of one provider's store as a flat list, one
// row per display line, for the primary (slot 0) or the extra (slot 1) provider of the current
// core. It follows the current core, keeping a view state per core; mixed mode (source lines
// interleaved), browse mode (the selected line is the debugger's current location), find and
// save work on the lines it shows.
//
// Windows and their tables belong to the user-interface thread. The static operations may be
// called from any thread (the provider's worker among them): they run on the user-interface
// thread through its queue, against the window that holds the slot by then.
#include "tracewindows/DbuTraceWindowBase.h"

#include <cstdint>
#include <string>

struct TraceSearchRequest;

struct TraceViewState
{
    int64_t middleRow = 0;
    int64_t selectedRow = -1;
    bool atEnd = false;
};

class DbuTraceListWindow : public DbuTraceWindowBase
{
public:
    explicit DbuTraceListWindow(int32_t slot);
    ~DbuTraceListWindow() override;

    static DbuTraceListWindow* Window(int32_t slot);
    static const std::string& WindowName(int32_t slot);
    static void SetWindowName(int32_t slot, const std::string& name);

    static void NotifyRowsChanged(int32_t slot, int64_t count);
    static void FreezeWindow(int32_t slot, bool on);
    // Opens the window first when asked, then selects the item's line.
    static void SelectTraceRow(int32_t slot, int32_t item, bool open);
    static void RefreshTraceWindow(int32_t slot);

    void SelectItemLine(int32_t item);
    // Re-binds to the same slot's provider of the current core; true when it changed.
    bool RebindToCurrentCore();
    void SaveViewState(int32_t core);
    // The row to show for the core.
    int64_t RestoreViewState(int32_t core);

    // DbuTraceCommands
    bool CanClear() override;
    void Clear() override;
    bool HasMixedMode() override { return true; }
    bool IsMixedMode() override;
    bool CanMixedMode() override { return !IsFrozen(); }
    void ToggleMixedMode() override;
    bool CanFind() override;
    void Find() override;
    bool CanBrowse() override;
    void ToggleBrowse() override;
    bool CanSave() override;
    void Save() override;
    void GetProgress(int32_t& position, int32_t& maximum) override;

    // UxListModel2 / UxFlatListModel
    void Detach() override;
    bool GetHelpTag(std::string& tag) override;
    bool KeyNavigate(int32_t operation, int64_t pageRows) override;
    bool SaveContent(UxContentStorage* storage) override;
    bool RestoreContent(UxContentStorage* storage) override;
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
    // The trace item of a line; -1 when the line does not exist.
    int32_t ItemOfLine(int64_t line);
    void BrowseStep(bool down);
};
