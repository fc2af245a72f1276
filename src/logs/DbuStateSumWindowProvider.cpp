/*
 * Drives a list window that shows one row per id a state log manager reports as used, with that
 * id's figures taken from the manager's summary. interrupt_ picks both the flavour (window kind,
 * colour, help tag, titles) and the manager: per core for interrupts, core 0 otherwise.
 * RebuildRows copies the used ids into usedOrder_ and displayOrder_, and Sort reorders
 * displayOrder_ by sortOrder_, which is read from and written back to the summary. Both steps are
 * deferred: manager updates, column clicks and rebinding only set needsRebuild_ or needsSort_, and
 * AcknowledgeUpdate does the work.
 */
#include "logs/DbuStateSumWindowProvider.h"

#include "logs/DbuStateLogManager.h"
#include "logs/DbuStateLogSummary.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"

#include <algorithm>

namespace
{

// Format style for every column but the first, which gets 0 in GetColumnHeaders.
constexpr int32_t kSumAlignRight = 2;
// Resource ids loaded through LoadStrW: column 3 takes the time or the cycles title depending on
// IsShowingTime, and column 4 always takes kSumShare.
constexpr uint32_t kSumTimeInside = 25761;
constexpr uint32_t kSumCyclesInside = 25762;
constexpr uint32_t kSumShare = 26048;

struct StateSumFlavour
{
    DbuLogWindowKind kind;
    UxColorRef family;
    const char* helpTag;
    // The titles of columns 0, 1, 2, 5, 6, 7 and 8.
    uint32_t titles[7];
};

constexpr StateSumFlavour kInterruptSumFlavour = {DbuLogWindowKind::InterruptSummary,
                                                  UxColor::kInterruptFamilyBg,
                                                  "QVW_DBU_WND_INTERRUPT_LOG_SUM",
                                                  {25755, 25759, 25760, 25763, 25764, 25765, 25766}};
constexpr StateSumFlavour kStateSumFlavour = {DbuLogWindowKind::StateSummary,
                                              UxColor::kStateFamilyBg,
                                              "QVW_DBU_WND_STATE_LOG_SUM",
                                              {26045, 25759, 25760, 26049, 26050, 25765, 25766}};

// Takes the flag instead of reading interrupt_, because the constructor calls it while building
// the base, before interrupt_ is initialised.
const StateSumFlavour& SumFlavourOf(bool interrupt)
{
    return interrupt ? kInterruptSumFlavour : kStateSumFlavour;
}

// The order a column's first click chooses; a second click turns it within its pair.
constexpr int32_t kFirstOrderOfColumn[] = {0, 3, 4, 7, 9, 10, 13, 14, 17};
// Its size fixes kStateSumColumns at 9, which must match the nine titles in GetColumnHeaders and
// the nine entries of kFirstOrderOfColumn.
constexpr int32_t kStateSumWidths[] = {300, 80, 180, 100, 80, 100, 100, 140, 140};
constexpr size_t kStateSumColumns = std::size(kStateSumWidths);

// The statistic an order sorts by.
Dbu::Trace::Timestamp SortKey(const DbuStateSummaryRow& row, uint32_t order)
{
    // Sort handles orders 0 to 3 itself, so here up to 9 means first entry, 10–11 shortest stay,
    // 12–13 longest stay, 14–15 shortest interval and higher longest interval; order 13 sorts by
    // maxInside, descending because it is odd.
    if (order <= 9)
        return row.firstEnter;
    if (order <= 11)
        return row.minInside;
    if (order <= 13)
        return row.maxInside;
    if (order <= 15)
        return row.minInterval;
    return row.maxInterval;
}

} // namespace

DbuStateSumWindowProvider::DbuStateSumWindowProvider(bool interrupt)
    : DbuLogSummaryWindow(SumFlavourOf(interrupt).kind, DbuLogWindowStartCore(SumFlavourOf(interrupt).kind),
                          SumFlavourOf(interrupt).family),
      interrupt_(interrupt)
{
    Rebind();
    Subscribe();
}

DbuStateSumWindowProvider::~DbuStateSumWindowProvider()
{
    Unsubscribe();
}

DbuStateLogManager* DbuStateSumWindowProvider::StateManager() const
{
    // The state log always uses core 0, while interrupt logs follow Core(); the result may be null
    // and each caller checks it.
    return GetStateLogManager(interrupt_, interrupt_ ? Core() : 0);
}

DbuStateLogSummary* DbuStateSumWindowProvider::StateSummary() const
{
    DbuStateLogManager* manager = StateManager();
    return manager ? &manager->Summary() : nullptr;
}

void DbuStateSumWindowProvider::Rebind()
{
    Bind();
    const DbuStateLogSummary* summary = StateSummary();
    // A stored order above kLastSortOrder is clamped; without a summary the order falls back to 0,
    // the manager's own id order.
    sortOrder_ = summary ? std::min(summary->GetSortOrder(), DbuStateLogSummary::kLastSortOrder) : 0;
    needsRebuild_ = true;
    needsSort_ = true;
}

bool DbuStateSumWindowProvider::GetHelpTag(std::string& tag)
{
    tag = SumFlavourOf(interrupt_).helpTag;
    return true;
}

bool DbuStateSumWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{1, 0, 1, 0}, SumFlavourOf(interrupt_).family};
    return true;
}

void DbuStateSumWindowProvider::RebuildRows()
{
    const DbuStateLogManager* manager = StateManager();
    const std::vector<uint32_t> used = manager ? manager->UsedIds() : std::vector<uint32_t>();
    // When nothing asked for a rebuild and the count matches, the rows are kept, so different ids
    // with an equal count appear only after OnManagerUpdate(true) or Rebind.
    if (!needsRebuild_ && used.size() == rowCount_)
        return;
    rowCount_ = 0;
    for (uint32_t id : used)
    {
        // At most kIds (1024) rows are kept; further ids are dropped.
        if (rowCount_ == kIds)
            break;
        usedOrder_[rowCount_] = displayOrder_[rowCount_] = id & DbuStateLogManager::kIdMask;
        ++rowCount_;
    }
    needsRebuild_ = false;
    needsSort_ = true;
}

void DbuStateSumWindowProvider::Sort()
{
    needsSort_ = false;
    const DbuStateLogSummary* summary = StateSummary();
    uint32_t* begin = displayOrder_.data();
    uint32_t* end = begin + rowCount_;
    // Each sort restarts from the manager's order, so order 0 shows it unchanged and order 1 just
    // reverses it.
    std::copy(usedOrder_.begin(), usedOrder_.begin() + rowCount_, begin);
    if (!summary || sortOrder_ == 0)
        return;
    if (sortOrder_ == 1)
    {
        std::reverse(begin, end);
        return;
    }
    const uint32_t order = sortOrder_;
    // Even orders ascend, odd ones descend.
    const bool ascending = order % 2 == 0;
    // Every comparison fetches both rows from the summary, so sorting n rows makes on the order of
    // n log n GetEntry calls.
    const auto rowOf = [summary](uint32_t id)
    {
        DbuStateSummaryRow row;
        summary->GetEntry(id, row);
        return row;
    };
    // std::sort leaves equal entry counts in no fixed order, while the stable_sort below keeps the
    // manager's order among ties.
    if (order <= 3)
    {
        std::sort(begin, end,
                  [&](uint32_t a, uint32_t b)
                  {
                      const uint64_t left = rowOf(a).enterCount;
                      const uint64_t right = rowOf(b).enterCount;
                      return ascending ? left < right : right < left;
                  });
        return;
    }
    std::stable_sort(begin, end,
                     [&](uint32_t a, uint32_t b)
                     {
                         const Dbu::Trace::Timestamp left = SortKey(rowOf(a), order);
                         const Dbu::Trace::Timestamp right = SortKey(rowOf(b), order);
                         return ascending ? left < right : right < left;
                     });
}

std::vector<uint32_t> DbuStateSumWindowProvider::DisplayOrder() const
{
    return {displayOrder_.begin(), displayOrder_.begin() + rowCount_};
}

int64_t DbuStateSumWindowProvider::ItemRows()
{
    // Counting rows also refreshes the id list, so displayOrder_ may hold the manager's order
    // until the pending sort runs.
    RebuildRows();
    return rowCount_;
}

size_t DbuStateSumWindowProvider::Columns() const
{
    return kStateSumColumns;
}

int32_t DbuStateSumWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    CheckThread();
    const StateSumFlavour& flavour = SumFlavourOf(interrupt_);
    const bool showTime = IsShowingTime();
    const uint32_t titles[kStateSumColumns] = {
        flavour.titles[0], flavour.titles[1], flavour.titles[2], showTime ? kSumTimeInside : kSumCyclesInside,
        kSumShare,         flavour.titles[3], flavour.titles[4], flavour.titles[5],
        flavour.titles[6]};
    headers.clear();
    for (size_t column = 0; column < kStateSumColumns; ++column)
        headers.push_back({LoadStrW(titles[column]), kStateSumWidths[column],
                           Format(column == 0 ? 0 : kSumAlignRight, flavour.family)});
    return static_cast<int32_t>(headers.size());
}

void DbuStateSumWindowProvider::ItemCells(int64_t row, UxRowContent& content)
{
    const uint32_t id = displayOrder_[static_cast<size_t>(row)];
    const DbuStateLogManager* manager = StateManager();
    const DbuStateLogSummary* summary = StateSummary();
    DbuStateSummaryRow statistics;
    // Without a manager, summary or entry for the id, the row stays empty.
    if (!manager || !summary || !summary->GetEntry(id, statistics))
        return;
    std::string name;
    manager->GetSourceName(id, name);
    content.cells[0] = UxM2U(name);
    content.cells[1] = DbuLogCountText(statistics.enterCount);
    // An id that was never entered shows only its name and count.
    if (statistics.enterCount == 0)
        return;
    const auto time = [&](Dbu::Trace::Timestamp value) { return UxM2U(summary->GetTimeText(value) + " "); };
    content.cells[2] = time(statistics.firstEnter);
    Dbu::Trace::Timestamp now;
    const bool haveNow = summary->GetCurrentTime(now);
    // With no recorded stay and no current time there is nothing to show, so a dash is used.
    if (statistics.totalInside.Count() == 0 && !haveNow)
        content.cells[3] = L"--";
    else
    {
        const Dbu::Trace::Timestamp inside = DbuStateLogSummary::TimeInside(statistics, haveNow, now);
        content.cells[3] = time(inside);
        if (haveNow)
            content.cells[4] = UxM2U(summary->GetPercentText(inside, now));
    }
    // Without a valid shortest stay, columns 5 to 8 stay empty.
    if (!statistics.minInside.IsValid())
        return;
    content.cells[5] = time(statistics.minInside);
    content.cells[6] = time(statistics.maxInside);
    // An interval needs two entries.
    if (statistics.enterCount > 1)
    {
        content.cells[7] = time(statistics.minInterval);
        content.cells[8] = time(statistics.maxInterval);
    }
}

void DbuStateSumWindowProvider::ColumnClick(int32_t column)
{
    CheckThread();
    auto order = static_cast<int32_t>(sortOrder_);
    // When DbuLogNextSortOrder returns false, the sort order and flags stay as they were.
    if (!DbuLogNextSortOrder(column, kFirstOrderOfColumn, std::size(kFirstOrderOfColumn), lastColumn_, order))
        return;
    sortOrder_ = static_cast<uint32_t>(order);
    // Storing the order in the summary lets Rebind restore it later.
    if (DbuStateLogSummary* summary = StateSummary())
        summary->SetSortOrder(sortOrder_);
    needsSort_ = true;
    NormalUpdate(-1);
}

void DbuStateSumWindowProvider::AcknowledgeUpdate(uint64_t sequence)
{
    CheckThread();
    DbuLogSummaryWindow::AcknowledgeUpdate(sequence);
    // The rows are sorted again when the window draws the update that asked for it.
    if (needsSort_)
    {
        // RebuildRows runs first so Sort works on the current id list.
        RebuildRows();
        Sort();
    }
}

bool DbuStateSumWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    items.clear();
    const DbuStateLogManager* manager = StateManager();
    const DbuStateLogSummary* summary = StateSummary();
    AddLeadingMenuItems(items);
    AddTimeMenuItems(items, manager && manager->HasTimeChoice(), 0);
    if (summary && summary->HasBreakSupport())
    {
        items.push_back(DbuLogMenuSeparator(0));
        items.push_back(DbuLogMenuItem(DbuLogWindowText::kOpenSetup, DbuLogMenu::kOpenSetup, true, false));
    }
    return true;
}

bool DbuStateSumWindowProvider::OffersTimeChoice() const
{
    const DbuStateLogManager* manager = StateManager();
    return manager && manager->HasTimeChoice();
}

void DbuStateSumWindowProvider::Save()
{
    if (const DbuStateLogSummary* summary = StateSummary())
        summary->Save();
}

void DbuStateSumWindowProvider::OnCommand(int32_t commandId)
{
    const DbuStateLogSummary* summary = StateSummary();
    // Break support is checked again here, because the menu could have been built before it went
    // away.
    if (commandId == DbuLogMenu::kOpenSetup && summary && summary->HasBreakSupport())
        DfShowListWindow("DRIVER_STATE_BREAK");
}

void DbuStateSumWindowProvider::OnManagerUpdate(bool full)
{
    // Only a full update can change the set of ids, but any update can change the statistics, so a
    // resort is always requested.
    if (full)
        needsRebuild_ = true;
    needsSort_ = true;
    DbuLogSummaryWindow::OnManagerUpdate(full);
}

void DbuStateSumWindowProvider::OnCoreChanged()
{
    int32_t core = Core();
    if (!DbuLogWindowCoreMoved(Kind(), core))
        return;
    SetCore(core);
    // Rebind after SetCore so StateManager picks the new core's manager and its stored order.
    Rebind();
    FullUpdate(-1);
}
