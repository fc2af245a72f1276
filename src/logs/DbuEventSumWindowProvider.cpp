/*
 * Fills the event summary's eight columns from the statistics of the current core's event log
 * summary, one row per channel, with rows shown in the channel order that `order_` holds. A column
 * click becomes one of the sort orders 0 to 15 through DbuLogNextSortOrder. The order is stored
 * with the summary and only marks a resort, which Sort carries out at the next AcknowledgeUpdate.
 * Binding to a core, in the constructor and when the core moves, reads that stored order back.
 * When the core has no event log manager, every lookup answers null and the rows stay blank.
 */
#include "logs/DbuEventSumWindowProvider.h"

#include "logs/DbuEventLogManager.h"
#include "logs/DbuEventLogSummary.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"

#include <algorithm>

namespace
{

// A column of the summary: `title` is the string resource that LoadStrW loads for its header, and
// `width` is its starting width.
struct EventSumColumn
{
    uint32_t title;
    int32_t width;
};

// The eight columns in the order ItemCells fills them: name, count, average, smallest and largest
// value, then average, shortest and longest interval.
constexpr EventSumColumn kEventSumColumns[] = {{25945, 300}, {25759, 80},  {25937, 80},  {25938, 80},
                                               {25939, 80},  {25930, 140}, {25765, 140}, {25766, 140}};
// The order a column's first click chooses; a second click turns it within its pair.
constexpr int32_t kEventFirstOrderOfColumn[] = {0, 3, 4, 6, 9, 10, 12, 15};
// The highest sort order; a stored order is clamped to 0..15 before use.
constexpr int32_t kEventLastOrder = 15;

// The value of a channel that an order sorts by, as a number that compares in the order's sense.
uint64_t AverageValue(const EventChannelStatistics& statistics)
{
    // Integer average that rounds down, with 0 for a channel without events; a sum of 7 over 2
    // events gives 3.
    return statistics.count == 0 ? 0 : statistics.sum / statistics.count;
}

uint64_t AverageIntervalTicks(const EventChannelStatistics& statistics)
{
    const Dbu::Trace::Timestamp average = DbuEventAverageInterval(statistics);
    // An average interval that is not valid sorts as 0 ticks.
    return average.IsValid() ? average.Count() : 0;
}

} // namespace

DbuEventSumWindowProvider::DbuEventSumWindowProvider()
    : DbuLogSummaryWindow(DbuLogWindowKind::EventSummary,
                          DbuLogWindowStartCore(DbuLogWindowKind::EventSummary), UxColor::kEventLogFamilyBg)
{
    Bind();
    const DbuEventLogSummary* summary = EventSummary();
    // Read only after Bind, from the summary of the bound core; a stored 20 becomes 15 and a
    // negative order becomes 0.
    sortOrder_ = summary ? std::clamp(summary->GetSortOrder(), 0, kEventLastOrder) : 0;
    Subscribe();
}

DbuEventSumWindowProvider::~DbuEventSumWindowProvider()
{
    Unsubscribe();
}

DbuEventLogManager* DbuEventSumWindowProvider::EventManager() const
{
    return DbuEventLogManagerForCore(Core());
}

DbuEventLogSummary* DbuEventSumWindowProvider::EventSummary() const
{
    DbuEventLogManager* manager = EventManager();
    return manager ? &manager->Summary() : nullptr;
}

bool DbuEventSumWindowProvider::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_EVENT_LOG_SUM";
    return true;
}

bool DbuEventSumWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{1, 0, 1, 0}, UxColor::kEventLogFamilyBg};
    return true;
}

size_t DbuEventSumWindowProvider::Columns() const
{
    return std::size(kEventSumColumns);
}

int32_t DbuEventSumWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    CheckThread();
    headers.clear();
    for (size_t column = 0; column < std::size(kEventSumColumns); ++column)
        headers.push_back({LoadStrW(kEventSumColumns[column].title), kEventSumColumns[column].width,
                           Format(column == 0 ? 0 : 2, Family())});
    return static_cast<int32_t>(headers.size());
}

void DbuEventSumWindowProvider::ItemCells(int64_t row, UxRowContent& content)
{
    // Rows go through `order_`, so row 0 shows the channel that sorted first, not always channel
    // 0.
    const uint32_t channel = order_[static_cast<size_t>(row)];
    const DbuEventLogSummary* summary = EventSummary();
    EventChannelStatistics statistics;
    std::string name;
    // Any failed lookup leaves the whole row blank.
    if (!summary || !summary->GetSourceName(channel, name) ||
        !summary->GetChannelStatistics(channel, statistics))
        return;
    content.cells[0] = UxM2U(name);
    content.cells[1] = DbuLogCountText(statistics.count);
    // With no events, only the name and the count show.
    if (statistics.count == 0)
        return;
    // The rounded-down average is narrowed to 32 bits for the value text.
    content.cells[2] = UxM2U(summary->GetValueText(channel, static_cast<uint32_t>(AverageValue(statistics))));
    content.cells[3] = UxM2U(summary->GetValueText(channel, statistics.minValue));
    content.cells[4] = UxM2U(summary->GetValueText(channel, statistics.maxValue));
    // An interval needs two events.
    if (statistics.count < 2)
        return;
    content.cells[5] = UxM2U(summary->GetTimeText(DbuEventAverageInterval(statistics)));
    content.cells[6] = UxM2U(summary->GetTimeText(statistics.minInterval));
    content.cells[7] = UxM2U(summary->GetTimeText(statistics.maxInterval));
}

void DbuEventSumWindowProvider::ColumnClick(int32_t column)
{
    CheckThread();
    // A false answer leaves both the order and the display as they were.
    if (!DbuLogNextSortOrder(column, kEventFirstOrderOfColumn, std::size(kEventFirstOrderOfColumn),
                             sortedColumn_, sortOrder_))
        return;
    if (DbuEventLogSummary* summary = EventSummary())
        summary->SetSortOrder(sortOrder_);
    // The resort waits for the next AcknowledgeUpdate; the update below only requests a redraw.
    resortPending_ = true;
    NormalUpdate(-1);
}

void DbuEventSumWindowProvider::Sort()
{
    resortPending_ = false;
    // Each sort starts again from channel order, so channels that tie stay in channel order, and
    // without a summary the rows stay that way.
    order_ = {0, 1, 2, 3};
    const DbuEventLogSummary* summary = EventSummary();
    if (!summary)
        return;
    const int32_t order = sortOrder_;
    // Even orders ascend and odd ones descend. Order 3, for example, lists the channel with the
    // most events first.
    const bool ascending = order % 2 == 0;
    const auto statisticsOf = [summary](uint32_t channel)
    {
        EventChannelStatistics statistics;
        // The lookup's answer is ignored, so a channel whose statistics cannot be read sorts with
        // default statistics.
        summary->GetChannelStatistics(channel, statistics);
        return statistics;
    };
    // Pairs of orders: 0-1 by channel, 2-3 by count, 4-5 by average value, 6-7 by smallest value,
    // 8-9 by largest value, 10-11 by average interval, 12-13 by shortest interval, 14-15 by
    // longest interval.
    const auto less = [&](uint32_t a, uint32_t b)
    {
        if (order <= 1)
            return a < b;
        const EventChannelStatistics left = statisticsOf(a);
        const EventChannelStatistics right = statisticsOf(b);
        if (order >= 12)
        {
            const bool minimum = order <= 13;
            return minimum ? left.minInterval < right.minInterval : left.maxInterval < right.maxInterval;
        }
        const auto key = [order](const EventChannelStatistics& statistics) -> uint64_t
        {
            if (order <= 3)
                return statistics.count;
            if (order <= 5)
                return AverageValue(statistics);
            if (order <= 7)
                return statistics.minValue;
            if (order <= 9)
                return statistics.maxValue;
            return AverageIntervalTicks(statistics);
        };
        return key(left) < key(right);
    };
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t a, uint32_t b) { return ascending ? less(a, b) : less(b, a); });
}

void DbuEventSumWindowProvider::AcknowledgeUpdate(uint64_t sequence)
{
    CheckThread();
    // The sort runs only after a click or a core change asked for one.
    DbuLogSummaryWindow::AcknowledgeUpdate(sequence);
    if (resortPending_)
        Sort();
}

bool DbuEventSumWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    items.clear();
    AddLeadingMenuItems(items);
    const DbuEventLogManager* manager = EventManager();
    const DbuEventLogSummary* summary = EventSummary();
    // Each channel that has a source name gets its own hex toggle; unnamed channels get none.
    if (manager && summary)
        for (uint32_t channel = 0; channel < kChannels; ++channel)
        {
            std::string name;
            if (!summary->GetSourceName(channel, name))
                continue;
            items.push_back(DbuLogHexMenuItem(name, channel, IsSummaryOn(), manager->IsHexDisplay(channel)));
        }
    AddTimeMenuItems(items, true, 3);
    return true;
}

void DbuEventSumWindowProvider::OnCommand(int32_t commandId)
{
    // Redraws only when the command was one of the channel hex toggles.
    if (DbuLogToggleHexCommand(EventManager(), commandId, kChannels))
        NormalUpdate(-1);
}

void DbuEventSumWindowProvider::Save()
{
    if (const DbuEventLogSummary* summary = EventSummary())
        summary->Save();
}

void DbuEventSumWindowProvider::OnCoreChanged()
{
    int32_t core = Core();
    // False when the window stays on its core; otherwise `core` is the core to bind, and the
    // stored sort order and the rows are reloaded for it.
    if (!DbuLogWindowCoreMoved(Kind(), core))
        return;
    SetCore(core);
    Bind();
    const DbuEventLogSummary* summary = EventSummary();
    sortOrder_ = summary ? std::clamp(summary->GetSortOrder(), 0, kEventLastOrder) : 0;
    resortPending_ = true;
    FullUpdate(-1);
}
