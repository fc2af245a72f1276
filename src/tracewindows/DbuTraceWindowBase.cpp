/*
 * Gives both trace list windows the work that does not depend on how lines are laid out: reaching
 * the slot's provider for the window's core, saving its lines as text, finding in them, and
 * answering the trace commands and list-model questions. The derived window supplies ReadRowCount
 * and ReadLine, and every row-based operation here goes through those two. Find walks the lines
 * under a progress bar and hands the matching items to TraceFindListWindow. Save asks for a path,
 * then writes one tab-separated line per row.
 */
#include "tracewindows/DbuTraceWindowBase.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxText.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeReplacingOfstream.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuTraceFind.h"
#include "tracewindows/DbuTraceWindowTexts.h"
#include "tracewindows/TraceFindListWindow.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace
{

int ProgressUnits(int64_t rows)
{
    // Row counts beyond int, such as 3,000,000,000, give the bar a maximum of INT_MAX; negative
    // counts give 0.
    return static_cast<int>(std::clamp<int64_t>(rows, 0, INT_MAX));
}

// The bar's position of a row; rows past the bar's range stay at its end.
int ProgressAt(uint64_t row)
{
    return static_cast<int>(std::min<uint64_t>(row, INT_MAX));
}

// A save the user asked for that wrote nothing says so; an earlier file stays as it was.
void ReportNotSaved(const std::string& path, int error)
{
    // The message names the path and the system's text for the error number.
    ShowErrorMessage(
        (LoadStr(TraceWindowText::kFileNotWritten) + " " + path + ": " + std::strerror(error)).c_str());
}

} // namespace

// Subscription is deferred; the core is taken once here and kept until something assigns core_
// again.
DbuTraceWindowBase::DbuTraceWindowBase(int32_t slot, std::span<const DbuTraceMenuEntry> menu)
    : DkNotifySubscriber(DkSubscribeLater{}), slot_(slot), menu_(menu)
{
    core_ = GetCurrentTraceCore();
}

DbuTraceWindowBase::~DbuTraceWindowBase() = default;

DbuTraceDataProvider2* DbuTraceWindowBase::Provider() const
{
    // Slot 1 asks for the extra provider; any other slot asks for the primary one.
    return GetTraceProvider(slot_ == 1, core_);
}

void DbuTraceWindowBase::RefreshColumns()
{
    columns_.Refresh(Provider());
}

void DbuTraceWindowBase::Rebuild()
{
    RefreshColumns();
    // Columns are refreshed before the full update so the redrawn rows use the new layout.
    FullUpdate(-1);
}

int64_t DbuTraceWindowBase::MiddleVisibleRow()
{
    const int64_t first = FirstVisibleRow();
    const int64_t last = LastVisibleRow();
    // With rows 10 to 30 visible the middle is 20; if either end is unknown the result is -1.
    return first < 0 || last < 0 ? -1 : (first + last) / 2;
}

bool DbuTraceWindowBase::WriteText(const std::string& path)
{
    DbuTraceDataProvider2* provider = Provider();
    // Opening truncates, so a file that opens starts empty.
    GeReplacingOfstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open())
    {
        // errno is read right after the failed open, before anything else can change it.
        ReportNotSaved(path, errno);
        return false;
    }
    // With no provider the row count is 0, so an empty file is written.
    const uint64_t rows = provider ? ReadRowCount(*provider) : 0;
    UxProgressBar bar(TraceWindowText::kSavingTitle, "", 0, ProgressUnits(static_cast<int64_t>(rows)), 0, 100,
                      true, false);
    std::vector<std::string> cells;
    for (uint64_t row = 0; row < rows; ++row)
    {
        // A true result from Set means the user cancelled; writing stops and the rows so far are
        // kept.
        if (bar.Set(ProgressAt(row)))
            break;
        cells.clear();
        TraceEntryRecord record;
        ReadLine(*provider, row, &cells, &record);
        // Cells are joined by tabs with none trailing, and each row ends with a newline.
        for (size_t cell = 0; cell < cells.size(); ++cell)
        {
            if (cell > 0)
                file << '\t';
            file << cells[cell];
        }
        file << '\n';
    }
    // Finish decides whether the save took; its failure is reported with errno like a failed open.
    if (!file.Finish())
    {
        ReportNotSaved(path, errno);
        return false;
    }
    return true;
}

bool DbuTraceWindowBase::SearchLines(const TraceSearchRequest& request, std::vector<int32_t>& items,
                                     std::vector<uint32_t>& linesBefore)
{
    DbuTraceDataProvider2* provider = Provider();
    // No provider counts as a completed search with no results.
    if (!provider)
        return true;
    const TraceLineMatcher matcher(request);
    // The count is the cached one, so lines added during the search are not visited.
    const int64_t rows = rowCount_;
    UxProgressBar bar(LoadStr(TraceWindowText::kFindProgress), "", 0, ProgressUnits(rows), 0, 100, true,
                      false);
    // Matches on the lines above an item's own line (its source lines), which comes after them.
    std::vector<std::pair<size_t, int64_t>> awaitingItemLine;
    std::vector<std::string> cells;
    for (int64_t row = 0; row < rows; ++row)
    {
        if (bar.Set(ProgressAt(static_cast<uint64_t>(row))))
            return false;
        cells.clear();
        TraceEntryRecord record;
        // Lines the store dropped meanwhile are gone: nothing after them is either.
        if (!ReadLine(*provider, static_cast<uint64_t>(row), &cells, &record))
            break;
        if (matcher.Matches(cells, record))
        {
            items.push_back(record.index);
            linesBefore.push_back(0);
            // A match on a source line waits for its item's line, which comes later, to learn how
            // far above it sat.
            if (!record.isItemLine)
                awaitingItemLine.emplace_back(items.size() - 1, row);
        }
        if (record.isItemLine)
        {
            for (const auto& [result, line] : awaitingItemLine)
                if (items[result] == record.index)
                    linesBefore[result] = static_cast<uint32_t>(row - line);
            // Each item line closes the waiting list, whether or not its index matched any of
            // them.
            awaitingItemLine.clear();
        }
    }
    return true;
}

void DbuTraceWindowBase::RunFind()
{
    DbuTraceDataProvider2* provider = Provider();
    // A provider that suppresses find gets no dialog at all.
    if (!provider || provider->IsFindSuppressed())
        return;
    TraceSearchRequest request;
    if (AskTraceFind(columns_.Titles(), request))
        FindInTrace(request);
}

void DbuTraceWindowBase::FindInTrace(const TraceSearchRequest& request)
{
    DbuTraceDataProvider2* provider = Provider();
    if (!provider)
        return;
    // Re-reads the provider's row count and hands it to SetCachedRowCount before the search walks
    // rowCount_ rows.
    NumberOfRows();
    std::vector<int32_t> items;
    std::vector<uint32_t> linesBefore;
    try
    {
        SearchLines(request, items, linesBefore);
    }
    catch (const boost::regex_error&)
    {
        // A pattern built from literal text always compiles; should one not, nothing is found.
        items.clear();
        linesBefore.clear();
    }
    // Old results are cleared on every run, so a search with no match leaves the find list empty.
    TraceFindListWindow::ClearResults(*provider);
    if (!items.empty())
        TraceFindListWindow::SetResults(*provider, items, linesBefore);
}

void DbuTraceWindowBase::RunSave(const char* defaultName)
{
    DfFileSaveRequest request;
    request.title = LoadStr(TraceWindowText::kSaveTitle);
    request.defaultName = defaultName;
    request.extension = "txt";
    request.filter = LoadStr(TraceWindowText::kSaveFilter);
    std::string path;
    // Nothing is written unless the user confirms a path in the dialog.
    if (DfFileSaveDialog(request, path))
        WriteText(path);
}

bool DbuTraceWindowBase::CanEnable()
{
    DbuTraceDataProvider2* provider = Provider();
    // A frozen window, a missing provider or an unavailable one disables the on-off button.
    return !IsFrozen() && provider && provider->IsAvailable();
}

bool DbuTraceWindowBase::IsEnabled()
{
    return IsTraceProviderEnabled(Provider());
}

void DbuTraceWindowBase::ToggleEnable()
{
    if (DbuTraceDataProvider2* provider = Provider())
        SetTraceProviderEnabled(provider, !IsEnabled());
}

bool DbuTraceWindowBase::IsBrowsing()
{
    DbuTraceDataProvider2* provider = Provider();
    return provider && provider->IsBrowsing();
}

bool DbuTraceWindowBase::CanSettings()
{
    DbuTraceDataProvider2* provider = Provider();
    return !IsFrozen() && provider && provider->GetTraits().hasSettingsDialog;
}

void DbuTraceWindowBase::Settings()
{
    DbuTraceDataProvider2* provider = Provider();
    // Only a confirmed settings dialog goes on; cancelling keeps the find results and the layout.
    if (!provider || !provider->GetTraits().hasSettingsDialog || !provider->OpenSettingsDialog())
        return;
    // Find results from the old settings are dropped, and the columns and rows are rebuilt from
    // the provider.
    TraceFindListWindow::ClearResults(*provider);
    Rebuild();
}

bool DbuTraceWindowBase::CanExpressions()
{
    return TraceWindowsFlagGet() && !IsFrozen();
}

void DbuTraceWindowBase::Expressions()
{
    DfShowListWindow(TraceWindowText::kExpressionsWindow);
}

int32_t DbuTraceWindowBase::GetCore()
{
    DbuTraceDataProvider2* provider = Provider();
    // Without a provider the window still reports the core it was bound to.
    return provider ? provider->GetCoreIndex() : core_;
}

bool DbuTraceWindowBase::GetListSpec(ListSpec& spec)
{
    // Resets spec to its defaults first, so only the fields set below differ from them.
    spec = ListSpec{};
    spec.flags[1] = 0;
    spec.background = UxColor::kTraceFamilyBg;
    return true;
}

int32_t DbuTraceWindowBase::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    return columns_.Headers(headers);
}

bool DbuTraceWindowBase::GetContextMenu(std::vector<MenuItem>& items)
{
    TraceMenuItems(menu_, *this, items);
    return true;
}

void DbuTraceWindowBase::HandleContextMenu(int32_t commandId)
{
    RunTraceMenuCommand(menu_, *this, commandId);
}

void DbuTraceWindowBase::DoubleClick(int64_t, int32_t)
{
    // Any double-click toggles browse, whatever row or column was hit.
    ToggleBrowse();
}

int64_t DbuTraceWindowBase::NumberOfRows()
{
    DbuTraceDataProvider2* provider = Provider();
    const int64_t rows = provider ? static_cast<int64_t>(ReadRowCount(*provider)) : 0;
    // Each row-count query also updates the cached count that find relies on.
    SetCachedRowCount(rows);
    return rows;
}

bool DbuTraceWindowBase::GetRowCells(int64_t row, UxRowContent& content)
{
    DbuTraceDataProvider2* provider = Provider();
    std::vector<std::string> cells;
    TraceEntryRecord record;
    // A missing provider, a negative row or a line the store no longer has gives no content.
    if (!provider || row < 0 || !ReadLine(*provider, static_cast<uint64_t>(row), &cells, &record))
        return false;
    // The browsing flag goes to the row filler, so rows can be drawn differently while browsing.
    FillTraceRow(WindowColumns(), cells, record, provider->IsBrowsing(), content);
    return true;
}

bool DbuTraceWindowBase::BrowseToSelectedCode(TraceEntryRecord& record)
{
    DbuTraceDataProvider2* provider = Provider();
    const int64_t selected = GetSelection();
    // Acts only while the provider is browsing and a row is selected; otherwise record is left as
    // it was.
    if (!provider || !provider->IsBrowsing() || selected < 0)
        return false;
    // Only the record is needed, so no cells are read; lines that are not code move nothing.
    if (!ReadLine(*provider, static_cast<uint64_t>(selected), nullptr, &record) || !record.isCode)
        return false;
    provider->SetCurrentLocation(record.location);
    return true;
}
