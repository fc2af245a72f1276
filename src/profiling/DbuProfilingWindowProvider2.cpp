#include "profiling/DbuProfilingWindowProvider2.h"

#include "kernelapi/DkExecution.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxContentStorage.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxFileDialog.h"
#include "norfra/UxIdleChore.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuProfilerData.h"
#include "profiling/DbuProfilingManager.h"
#include "profiling/DbuProfilingMfcWindow.h"
#include "profiling/DbuProfilingSources.h"
#include "profiling/DbuProfilingTexts.h"
#include "profiling/DbuSamplingSymbiont.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeString.h"
#include "runtime/ResString.h"
#include "runtime/UxUniversalTreeWrapper.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <set>

namespace
{

DbuProfilingWindowProvider2* gLiveProfilingWindow = nullptr;

// A function's row.
class DbuProfilingFuncItem2 : public DbuProfilingItem2
{
public:
    DbuProfilingFuncItem2(const std::string& name, DbuProfilerData& row)
        : DbuProfilingItem2(nullptr, kUxTreeNoConnector, name, row)
    {
    }
    bool HasChildren() override { return Row().GetChildCount() > 0; }
    void GetCells(std::vector<std::string>& out, bool graph) const override { Row().GetCells(out, graph); }
    int32_t PopulateChildren() override;
};

// A callee of a function's row.
class DbuProfilingChildItem2 : public DbuProfilingItem2
{
public:
    DbuProfilingChildItem2(DbuProfilingItem2* parent, int siblingKind, DbuProfilerData& row, size_t index)
        : DbuProfilingItem2(parent, siblingKind, "bar", row), index_(index)
    {
    }
    void GetCells(std::vector<std::string>& out, bool) const override { Row().GetChildCells(index_, out); }

private:
    size_t index_;
};

int32_t DbuProfilingFuncItem2::PopulateChildren()
{
    const size_t count = Row().GetChildCount();
    for (size_t index = 0; index < count; ++index)
        AddChild(new DbuProfilingChildItem2(this, index + 1 == count ? kUxTreeLastChild : kUxTreeMiddleChild,
                                            Row(), index));
    return static_cast<int32_t>(count);
}

UxCellFormat FormatOf(DbuProfilingColumn::Style style)
{
    UxCellFormat format;
    format.readOnly = 1;
    format.format = style == DbuProfilingColumn::Style::Name ? 4 : 2;
    format.background = UxColor::kProfilerFamilyBg;
    format.secondColor = UxColor::AltStripe(UxColor::kProfilerFamilyBg);
    return format;
}

std::wstring MenuText(const DbuProfilingMenuEntry& entry)
{
    if (entry.textId == 0)
        return UxM2U(std::string(entry.text));
    std::wstring text = LoadStrW(entry.textId);
    if (entry.command == ProfilingMenu::kSaveToFile)
        text += L"...";
    if (entry.text.front() == '>')
        text = L">" + text;
    return text;
}

template <size_t N>
void AddEntries(std::vector<UxListModel2::MenuItem>& items, const DbuProfilingMenuEntry (&entries)[N],
                bool enabled)
{
    for (const DbuProfilingMenuEntry& entry : entries)
        items.push_back({MenuText(entry), entry.command, enabled, false});
}

// Whether a name is the flat profile's row of PCs outside every function, which has no source.
bool IsOtherRowName(const std::string& name)
{
    return name == "<Other>" || name == LoadStr(ProfilingText::kOtherRow);
}

constexpr int32_t kProfilingWindowId = 37440;
constexpr int32_t kProfilingWindowPosition = 3;

class DbuProfilingFactory2 : public UxListModelFactory
{
public:
    DbuProfilingFactory2() { UxAddListModelFactory(this); }
    ~DbuProfilingFactory2() override { UxRemoveListModelFactory(this); }
    std::string GetName() const override { return DbuProfilingWindowProvider2::kName; }
    std::string GetTitle() const override { return LoadStr(ProfilingText::kWindowTitle); }
    UxListModel2* CreateModel() override { return new (std::nothrow) DbuProfilingWindowProvider2(); }
    UxUniversalListModel* CreateUniversalModel() override
    {
        auto* provider = new (std::nothrow) DbuProfilingWindowProvider2();
        if (!provider)
            return nullptr;
        auto* wrapper = new (std::nothrow) UxUniversalTreeWrapper<DbuProfilingWindowProvider2>(provider);
        if (!wrapper)
            provider->Detach();
        return wrapper;
    }
};

} // namespace

DbuProfilingWindowProvider2::DbuProfilingWindowProvider2()
    : DbuProfilingWindowProvider2(DbuProfilingManager::Instance())
{
}

DbuProfilingWindowProvider2::DbuProfilingWindowProvider2(DbuProfilingManager& manager)
    : DkNotifySubscriber(DkSubscribeLater{}), manager_(manager), targetRunning_(IsCoreRunning(-1)),
      busy_(targetRunning_)
{
    gLiveProfilingWindow = this;
    rebuildPending_ = true;
    Subscribe();
}

DbuProfilingWindowProvider2::~DbuProfilingWindowProvider2()
{
    Unsubscribe();
    if (gLiveProfilingWindow == this)
        gLiveProfilingWindow = nullptr;
}

void DbuProfilingWindowProvider2::RefreshInstance(bool full)
{
    // The manager and the feature clients may ask from any thread; the window lives on the
    // user-interface thread.
    UxPostToUiThread(
        [full]
        {
            if (gLiveProfilingWindow)
                gLiveProfilingWindow->MarkRebuild(full ? kUxUpdateAll : kUxUpdateRows);
        });
}

void DbuProfilingWindowProvider2::Update(int32_t kind)
{
    if (kind == kUxUpdateFreeze || kind == kUxUpdateThaw)
        SetFrozen(kind == kUxUpdateFreeze);
    if (!IsVisible())
        return;
    const uint64_t sequence = NextUpdateNumber();
    if (Listener())
        Listener()->OnTreeUpdate(UxTreeListUpdate{kind, sequence, nullptr, nullptr});
}

void DbuProfilingWindowProvider2::MarkRebuild(int32_t kind)
{
    rebuildPending_ = true;
    Update(kind);
}

void DbuProfilingWindowProvider2::RebuildRows()
{
    RemoveAllRows();
    if (!manager_.IsEnabled())
        return;
    std::vector<DbuProfilerData*> rows;
    manager_.GetRows(rows);
    if (const DbuProfilerDataLess* less = manager_.GetSortLess(sortColumn_, sortDirection_))
        // Stable: rows whose keys compare equal keep the profiler's order, and a key that
        // changes while the rows are sorted (a power value arriving) cannot lead the sort astray.
        std::stable_sort(rows.begin(), rows.end(),
                         [less](const DbuProfilerData* a, const DbuProfilerData* b)
                         { return less->Less(*a, *b); });
    for (DbuProfilerData* row : rows)
    {
        std::string name;
        row->GetName(name);
        AddRootRow(new DbuProfilingFuncItem2(name, *row));
    }
}

bool DbuProfilingWindowProvider2::SaveContent(UxContentStorage* storage)
{
    if (storage)
    {
        storage->Save(0, "ProfSortColumn", static_cast<uint64_t>(static_cast<int64_t>(sortColumn_)));
        storage->Save(0, "ProfSortHow", static_cast<uint64_t>(sortDirection_ ? 1 : 0));
    }
    return true;
}

bool DbuProfilingWindowProvider2::RestoreContent(UxContentStorage* storage)
{
    if (storage)
    {
        uint64_t column = 0;
        uint64_t how = 1;
        storage->Restore("ProfSortColumn", column, 0);
        storage->Restore("ProfSortHow", how, 1);
        sortColumn_ = static_cast<int32_t>(static_cast<int64_t>(column));
        sortDirection_ = how != 0;
    }
    MarkRebuild(kUxUpdateRows);
    return true;
}

void DbuProfilingWindowProvider2::AcknowledgeUpdate(uint64_t sequence)
{
    DbuProfilingTreeBase::AcknowledgeUpdate(sequence);
    if (rebuildPending_ && LatestIssuedUpdate() == LatestReceivedAck())
    {
        rebuildPending_ = false;
        RebuildRows();
    }
}

int32_t DbuProfilingWindowProvider2::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    std::vector<DbuProfilingColumn> columns;
    manager_.SetupColumns(columns);
    for (const DbuProfilingColumn& column : columns)
        headers.push_back({column.title, column.width, FormatOf(column.style)});
    // A rebuild that waited for the first drawing (the window's opening) happens now.
    if (rebuildPending_ && LatestIssuedUpdate() == LatestReceivedAck())
    {
        rebuildPending_ = false;
        RebuildRows();
    }
    return static_cast<int32_t>(columns.size());
}

bool DbuProfilingWindowProvider2::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{};
    spec.flags[0] = spec.flags[1] = spec.flags[2] = 1;
    spec.flags[3] = manager_.GetMode() != DbuProfilingManager::kCallsMode ? 1 : 0;
    spec.background = UxColor::kProfilerFamilyBg;
    return true;
}

bool DbuProfilingWindowProvider2::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_PROFILING";
    return true;
}

void DbuProfilingWindowProvider2::GetRowCells(DbuProfilingItem2* item, UxRowContent& content)
{
    std::vector<std::string> cells;
    item->GetCells(cells, manager_.IsGraph());
    std::vector<DbuProfilingColumn> columns;
    manager_.SetupColumns(columns);
    const bool excluded = item->Row().IsExcluded();
    for (size_t index = 0; index < cells.size(); ++index)
    {
        content.cells.push_back(UxM2U(cells[index]));
        UxCellFormat format =
            FormatOf(index < columns.size() ? columns[index].style : DbuProfilingColumn::Style::Count);
        if (excluded)
            format.style = 2;
        content.formats.push_back(format);
        content.cellFlags.push_back(0);
    }
    if (manager_.GetMode() != DbuProfilingManager::kCallsMode && !item->GetParent())
        content.checkMark = excluded ? UxCheckMark::kClear : UxCheckMark::kSet;
}

void DbuProfilingWindowProvider2::ToggleCheckMark(DbuProfilingItem2* item)
{
    item->Row().SetExcluded(!item->Row().IsExcluded());
    Update(kUxUpdateRows);
}

void DbuProfilingWindowProvider2::DoubleClick(DbuProfilingItem2* item, int32_t)
{
    std::vector<std::string> cells;
    item->GetCells(cells, false);
    if (!cells.empty() && !IsOtherRowName(cells.front()))
        manager_.ShowFunction(cells.front());
}

void DbuProfilingWindowProvider2::ColumnClick(int32_t column)
{
    sortDirection_ = column != lastClickedColumn_ ? true : !sortDirection_;
    lastClickedColumn_ = column;
    sortColumn_ = column;
    MarkRebuild(kUxUpdateRows);
}

std::string DbuProfilingWindowProvider2::SelectedName()
{
    const int64_t selection = GetSelection();
    DbuProfilingItem2* item = selection >= 0 && selection < RowCount() ? RowToItem(selection) : nullptr;
    if (!item)
        return {};
    std::vector<std::string> cells;
    item->GetCells(cells, false);
    return cells.empty() ? std::string() : cells.front();
}

bool DbuProfilingWindowProvider2::GetContextMenu(std::vector<MenuItem>& items)
{
    using namespace ProfilingMenu;
    items.clear();
    const bool enabled = manager_.IsEnabled();
    const int32_t mode = manager_.GetMode();
    AddEntries(items, kEnableGroup, true);
    items[0].checked = enabled;
    items[2].enabled = enabled;
    AddEntries(items, kSeparator, true);
    if (mode != DbuProfilingManager::kCallsMode)
    {
        AddEntries(items, kFilteringGroup, enabled);
        AddEntries(items, kSeparator, true);
    }
    const auto addSource = [&](const DbuProfilingMenuEntry& entry, int32_t entryMode) {
        items.push_back({MenuText(entry), entry.command, enabled, mode == entryMode});
    };
    if (manager_.IsSourceAvailable(DbuProfilingManager::kTraceSource))
    {
        addSource(kSourceEntries[0], DbuProfilingManager::kCallsMode);
        addSource(kSourceEntries[1], DbuProfilingManager::kFlatTraceMode);
    }
    if (manager_.IsSourceAvailable(DbuProfilingManager::kSamplingSource))
        addSource(kSourceEntries[2], DbuProfilingManager::kSamplingMode);
    if (const DbuSamplingSymbiont* symbiont = manager_.GetSymbiont())
    {
        AddEntries(items, kSeparator, true);
        items.push_back({symbiont->DisplayName(), kSymbiont,
                         enabled && mode == DbuProfilingManager::kSamplingMode, manager_.IsSymbiontShown()});
    }
    AddEntries(items, kSeparator, true);
    AddEntries(items, kFileGroup, true);
    const std::string selected = SelectedName();
    items.back().enabled = !selected.empty() && !IsOtherRowName(selected);
    return true;
}

void DbuProfilingWindowProvider2::HandleContextMenu(int32_t commandId)
{
    using namespace ProfilingMenu;
    switch (commandId)
    {
    case kCallsSource:
    case kFlatSource:
    case kSamplingSource:
        manager_.SetMode(commandId - 1);
        break;
    case ProfilingMenu::kClear:
        manager_.ClearProfile();
        break;
    case 5:
        break;
    case kSymbiont:
        manager_.SetSymbiontShown(!manager_.IsSymbiontShown());
        MarkRebuild(kUxUpdateAll);
        break;
    case kCheckAll:
    case kUncheckAll:
        SetExcludedAll(commandId == kUncheckAll);
        Update(kUxUpdateRows);
        break;
    case kLoadFilter:
        LoadFilter();
        Update(kUxUpdateRows);
        break;
    case kSaveFilter:
        SaveFilter();
        Update(kUxUpdateRows);
        break;
    case kSaveToFile:
        SaveProfile();
        break;
    case kShowSource:
        if (const std::string name = SelectedName(); !name.empty() && !IsOtherRowName(name))
            manager_.ShowFunction(name);
        break;
    default:
        SetEnabled(!IsEnabled());
        break;
    }
}

void DbuProfilingWindowProvider2::SetExcludedAll(bool excluded)
{
    for (int64_t row = 0; row < RowCount(); ++row)
        if (DbuProfilingItem2* item = RowToItem(row); item && !item->GetParent())
            item->Row().SetExcluded(excluded);
}

void DbuProfilingWindowProvider2::SaveFilter()
{
    std::string path;
    if (!DfFileSaveDialog({LoadStr(ProfilingText::kFilterSaveTitle), "filter.txt", "txt", "",
                           LoadStr(ProfilingText::kFilterFileFilter)},
                          path))
        return;
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file)
    {
        ReportWarning("Cannot write the profiling filter file " + path);
        return;
    }
    for (int64_t row = 0; row < RowCount(); ++row)
    {
        DbuProfilingItem2* item = RowToItem(row);
        if (item && !item->GetParent() && item->Row().IsExcluded())
            file << item->GetName() << "\n";
    }
    if (!file)
        ReportWarning("Cannot write the profiling filter file " + path);
}

void DbuProfilingWindowProvider2::LoadFilter()
{
    UxFileDialogRequest request;
    request.save = false;
    request.title = LoadStr(ProfilingText::kFilterLoadTitle);
    request.filter = LoadStr(ProfilingText::kFilterFileFilter);
    std::string path;
    if (!UxFileDialog(request, path))
        return;
    std::ifstream file(path);
    if (!file)
    {
        ReportWarning("Cannot read the profiling filter file " + path);
        return;
    }
    std::set<std::string> names;
    std::string line;
    while (std::getline(file, line))
    {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const size_t last = line.find_last_not_of(" \t\r");
        names.insert(line.substr(first, last - first + 1));
    }
    for (int64_t row = 0; row < RowCount(); ++row)
    {
        DbuProfilingItem2* item = RowToItem(row);
        if (item && !item->GetParent() && names.count(item->GetName()))
            item->Row().SetExcluded(true);
    }
}

void DbuProfilingWindowProvider2::SetEnabled(bool on)
{
    manager_.SetEnabled(on);
    MarkRebuild(kUxUpdateRows);
}

bool DbuProfilingWindowProvider2::IsEnabled()
{
    return manager_.IsEnabled();
}

void DbuProfilingWindowProvider2::Clear()
{
    manager_.ClearProfile();
}

void DbuProfilingWindowProvider2::SetGraph(bool on)
{
    manager_.SetGraph(on);
    Update(kUxUpdateRows);
}

bool DbuProfilingWindowProvider2::IsGraph()
{
    return manager_.IsGraph();
}

void DbuProfilingWindowProvider2::SaveProfile()
{
    std::string path;
    if (UxUsingModeIsTesting())
    {
        path = "$PROFILING_WINDOW_SAVE_NAME$";
        std::string error;
        if (!UxExpandSingleArgVars(path, false, error))
        {
            ReportWarning("Failed to expand $PROFILING_WINDOW_SAVE_NAME$ variable");
            return;
        }
    }
    else if (!DfFileSaveDialog({LoadStr(ProfilingText::kProfileSaveTitle), "profiler.log", "log", "",
                                LoadStr(ProfilingText::kProfileFileFilter)},
                               path))
        return;
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file)
    {
        ReportWarning((ResFormat(ProfilingText::kProfileCannotOpen) % path).Str());
        return;
    }
    manager_.WriteProfile(file, sortColumn_);
}

void DbuProfilingWindowProvider2::PollProgress(uint32_t& done, uint32_t& total)
{
    const DbuPendingData pending = manager_.HasPendingData(100);
    done = pending.done;
    total = pending.total;
    if (targetRunning_ || pending.pending)
    {
        if (!busy_)
            Update(kUxUpdateFreeze);
        busy_ = true;
        return;
    }
    if (busy_)
    {
        rebuildPending_ = true;
        Update(kUxUpdateThaw);
        busy_ = false;
        return;
    }
    if (pending.batches == lastDataState_)
        return;
    lastDataState_ = pending.batches;
    MarkRebuild(kUxUpdateRows);
}

bool DbuProfilingWindowProvider2::IsSamplingAvailable()
{
    return manager_.IsModeAvailable(DbuProfilingManager::kSamplingMode);
}

bool DbuProfilingWindowProvider2::IsSnapshotAvailable()
{
    return manager_.Flat().IsRangeShown();
}

void DbuProfilingWindowProvider2::ShowSnapshot(bool on)
{
    if (on)
        manager_.Flat().ShowKeptRange();
    else
        manager_.Flat().LeaveTimeRange(true);
    MarkRebuild(kUxUpdateRows);
}

bool DbuProfilingWindowProvider2::IsSnapshotShown()
{
    return manager_.Flat().IsRangeMode();
}

std::string DbuProfilingWindowProvider2::GetSnapshotLabel()
{
    return manager_.Flat().GetLabel();
}

void DbuProfilingWindowProvider2::Notify(uint8_t code)
{
    // Kernel notifications come on the kernel's threads: the window acts on its own.
    if (code != 0 && code != 1 && code != 3)
        return;
    UxPostToUiThread(
        [code]
        {
            DbuProfilingWindowProvider2* window = gLiveProfilingWindow;
            if (!window)
                return;
            if (code == 0)
            {
                window->targetRunning_ = false;
                window->MarkRebuild(kUxUpdateRows);
            }
            else if (code == 1)
                window->targetRunning_ = true;
            else
                window->Update(kUxUpdateRows);
        });
}

void RegisterProfilingWindow()
{
    // The factory closes its open window when it goes at unload, and with it the IDE's view of
    // the window, which leaves the framework's lists of windows, messages and idle chores: using
    // them first makes them older, so that they outlive the factory.
    UxListWindowFactory2::Find({});
    CWnd::TopLevelWindows();
    AfxPeekMessage();
    UxIdleChoreCount();
    static DbuProfilingFactory2 factory;
    // The native IDE shows the window in the profiling view.
    if (UxUsingModeIsVT())
    {
        DbuProfilingMfcWindow::RegisterClass();
        static const UxListWinFactorySpec spec(DbuProfilingWindowProvider2::kName, kProfilingWindowId,
                                               DbuProfilingMfcWindow::kViewClass, GetResourceModule(),
                                               kProfilingWindowPosition);
    }
    const std::vector<std::string> names{DbuProfilingWindowProvider2::kName};
    DfRegisterListModelFactory(&factory, &names);
}
