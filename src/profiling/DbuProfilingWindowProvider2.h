#pragma once
// The function profiling window "PROFILING2": the profile of the current profiling mode as a
// tree list (in the calls mode each function with its callees below it), sorted by a chosen
// column, with check marks that exclude functions in the flat modes, and a context menu that
// switches profiling, clears it, picks the source, filters functions, shows a function's
// source and saves the profile as text. The window keeps no profile data of its own: rows,
// columns and comparators come from the profiling manager.
//
// The rows are rebuilt only once the window has drawn every update it was sent while a
// rebuild is pending, so changes from anywhere just mark the rebuild and post an update.
// While a core runs or profiling data is pending the list is frozen.
#include "kernelapi/DkNotifySubscriber.h"
#include "runtime/UxListWindowTreeItem.h"
#include "runtime/UxTreeListWindowProvider.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuProfilerData;
class DbuProfilingManager;

// What the view and its tool bar reach of the window.
class DbuProfilerCommands
{
public:
    virtual ~DbuProfilerCommands() = default;
    virtual void SetEnabled(bool on) = 0;
    virtual bool IsEnabled() = 0;
    virtual void Clear() = 0;
    virtual void SetGraph(bool on) = 0;
    virtual bool IsGraph() = 0;
    virtual void SaveProfile() = 0;
    // Freezes, thaws and rebuilds the list as the data flow asks; fills (done, total) of the
    // pending profiling data.
    virtual void PollProgress(uint32_t& done, uint32_t& total) = 0;
    virtual bool IsSamplingAvailable() = 0;
    virtual bool IsSnapshotAvailable() = 0;
    virtual void ShowSnapshot(bool on) = 0;
    virtual bool IsSnapshotShown() = 0;
    virtual std::string GetSnapshotLabel() = 0;
};

class DbuProfilingItem2;
using DbuProfilingTreeBase = UxTreeListWindowProvider<DbuProfilingItem2>;

class DbuProfilingItem2 : public UxListWindowTreeItem<DbuProfilingItem2, DbuProfilingTreeBase>
{
public:
    DbuProfilingItem2(DbuProfilingItem2* parent, int siblingKind, const std::string& key,
                      DbuProfilerData& row)
        : UxListWindowTreeItem(parent, siblingKind, key), row_(row)
    {
    }
    DbuProfilerData& Row() const { return row_; }
    // The cells the item shows, as the profiler row gives them.
    virtual void GetCells(std::vector<std::string>& out, bool graph) const = 0;
    int32_t PopulateChildren() override { return 0; }

private:
    DbuProfilerData& row_;
};

class DbuProfilingWindowProvider2 : public DbuProfilingTreeBase,
                                    public DbuProfilerCommands,
                                    public DkNotifySubscriber
{
public:
    static constexpr const char* kName = "PROFILING2";

    // Over the process-wide manager, or the one given.
    DbuProfilingWindowProvider2();
    explicit DbuProfilingWindowProvider2(DbuProfilingManager& manager);
    ~DbuProfilingWindowProvider2() override;

    // Marks the live window's rebuild and posts a full (or normal) update; nothing without one.
    static void RefreshInstance(bool full);

    // DbuProfilerCommands
    void SetEnabled(bool on) override;
    bool IsEnabled() override;
    void Clear() override;
    void SetGraph(bool on) override;
    bool IsGraph() override;
    void SaveProfile() override;
    void PollProgress(uint32_t& done, uint32_t& total) override;
    bool IsSamplingAvailable() override;
    bool IsSnapshotAvailable() override;
    void ShowSnapshot(bool on) override;
    bool IsSnapshotShown() override;
    std::string GetSnapshotLabel() override;

    // The framework's operations.
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool GetListSpec(ListSpec& spec) override;
    bool GetHelpTag(std::string& tag) override;
    void AcknowledgeUpdate(uint64_t sequence) override;
    void ColumnClick(int32_t column) override;
    // The sort column and direction go with the window's layout ("ProfSortColumn", "ProfSortHow").
    bool SaveContent(UxContentStorage* storage) override;
    bool RestoreContent(UxContentStorage* storage) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    void GetRowCells(DbuProfilingItem2* item, UxRowContent& content) override;
    void ToggleCheckMark(DbuProfilingItem2* item) override;
    void DoubleClick(DbuProfilingItem2* item, int32_t column) override;
    void Notify(uint8_t code) override;

    int32_t SortColumn() const { return sortColumn_; }
    bool SortDirection() const { return sortDirection_; }
    bool IsBusy() const { return busy_; }

    // Rebuilds the function rows from the manager's, in the chosen order.
    virtual void RebuildRows();

private:
    void Update(int32_t kind);
    void MarkRebuild(int32_t kind);
    void SaveFilter();
    void LoadFilter();
    void SetExcludedAll(bool excluded);
    // The first cell of the selected row, empty without one.
    std::string SelectedName();

    DbuProfilingManager& manager_;
    int32_t sortColumn_ = 0;
    bool sortDirection_ = true;
    int32_t lastClickedColumn_ = -1;
    bool rebuildPending_ = false;
    bool targetRunning_ = false;
    bool busy_ = false;
    uint64_t lastDataState_ = 0;
};

// Registers the window's list-model factory (made once per process) with the framework.
void RegisterProfilingWindow();
