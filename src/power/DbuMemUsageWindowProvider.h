#pragma once
// The memory usage list window: one row per stored sample, its time in milliseconds and its
// usage in kB. It follows the newest sample unless the user selects an older row; its menu
// shows and switches the log, clears it and saves it as MemUsage.log (both greyed while the
// target runs). The window starts with the log hidden, even when the log records: the first
// Enable shows the rows and switches the log's client on.
//
// The window finds the session's manager at each use, so a window that outlives its session
// shows no rows. On the user-interface thread only.
#include "logs/DbuLogWindowSupport.h"
#include "norfra/UxFlatListWindowProvider.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuMemUsageKeeper;
class DbuMemUsageManager;

class DbuMemUsageWindowProvider final : public UxFlatListWindowProvider
{
public:
    static constexpr int32_t kEnable = 0;
    static constexpr int32_t kClear = 1;
    static constexpr int32_t kSave = 2;

    // How the window finds the session's manager (null: none).
    using ManagerFinder = DbuMemUsageManager* (*)();

    explicit DbuMemUsageWindowProvider(ManagerFinder find = nullptr);
    ~DbuMemUsageWindowProvider() override;

    // UxListModel2
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    void AcknowledgeUpdate(uint64_t sequence) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;

    // UxFlatListModel
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void SetSelection(int64_t row) override;
    int64_t GetSelection() override;
    void GetDefaultRowFormat(UxCellFormat& format) override;

    // The manager's refresh after new samples: the newest row while following, else the
    // selected one.
    void Refresh();
    bool IsLogShown() const { return logShown_; }
    bool IsFollowing() const { return selection_.Follow(); }

private:
    DbuMemUsageManager* Manager() const;
    DbuMemUsageKeeper* Keeper() const;

    ManagerFinder find_;
    bool logShown_ = false;
    size_t columnCount_ = 2;
    DbuLogRowSelection selection_;
};

// The open memory usage window, or null.
DbuMemUsageWindowProvider* GetMemUsageWindowProvider();
// Makes the window's factory (once per library load) and registers it with the host.
void DbuRegisterMemUsageWindow();
