/*
 * Shows the keeper's stored entries through the manager, building the row cells on request from
 * the sampled slots' setup entries. The columns are a snapshot of the active setup entries, taken
 * at construction and refreshed by manager updates and acknowledgements. `GetColumnHeaders` then
 * records which slots own a column and how many cells a row has, and `GetRowCells` relies on both.
 * Manager requests reach the window only through the static live pointer, which each constructor
 * takes over.
 */
#include "power/DbuDataSampleWindowProvider.h"

#include "mfc/DfListWindows.h"
#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "power/DbuDataSampleTexts.h"
#include "runtime/ResString.h"
#include "timeline/DbuGraphWindow.h"

namespace
{

// The constructor sets this and the destructor clears it only while it still points to itself, so
// closing an older window leaves a newer one live.
DbuDataSampleWindowProvider*& LiveDataSampleWindow()
{
    static DbuDataSampleWindowProvider* live = nullptr;
    return live;
}

constexpr int32_t kDataSampleMenuLog = 0;
constexpr int32_t kDataSampleMenuClear = 1;
constexpr int32_t kDataSampleMenuSave = 2;
constexpr int32_t kDataSampleMenuSetup = 3;
// Hex items take ids from here up, one per slot: slot 2 is id 6.
constexpr int32_t kDataSampleMenuFirstHex = 4;
// Text of rows whose entry shows no slot and is not a halt.
constexpr UxColorRef kDataSampleFadedText = UxRGB(255, 180, 180);
constexpr UxColorRef kDataSampleHaltText = UxRGB(230, 0, 0);

// Stripes are chosen by the caller from the entry's sequence parity rather than the row index, so
// an entry keeps its stripe as rows shift.
UxCellFormat DataSampleCellFormat(bool oddEntry)
{
    UxCellFormat format;
    format.readOnly = 1;
    const UxColorRef family = UxColor::GetDataLogFamilyColor();
    format.background = oddEntry ? UxColor::AltStripe(family) : family;
    return format;
}

} // namespace

DbuDataSampleWindowProvider::DbuDataSampleWindowProvider()
{
    // Without a manager or keeper the window opens with the log off.
    if (DbuDataSampleKeeper* keeper = Keeper())
        logOn_ = keeper->IsLogEnabled();
    SyncColumns();
    LiveDataSampleWindow() = this;
}

DbuDataSampleWindowProvider::~DbuDataSampleWindowProvider()
{
    if (LiveDataSampleWindow() == this)
        LiveDataSampleWindow() = nullptr;
}

DbuDataSampleWindowProvider* DbuDataSampleWindowProvider::Live()
{
    return LiveDataSampleWindow();
}

DbuDataSampleKeeper* DbuDataSampleWindowProvider::Keeper() const
{
    DbuDataSampleManager* manager = GetDataSampleManager();
    return manager ? manager->Keeper() : nullptr;
}

int64_t DbuDataSampleWindowProvider::EntryCount() const
{
    const DbuDataSampleKeeper* keeper = Keeper();
    return keeper ? keeper->GetEntryCount() : 0;
}

// Takes the active entries in slot order. For example, slots {0, 3} after {0, 2} differ even
// though both give two columns.
bool DbuDataSampleWindowProvider::SyncColumns()
{
    std::vector<Column> columns;
    if (DbuDataSampleManager* manager = GetDataSampleManager())
        for (uint32_t slot = 0; slot < DbuDataSample::kSlots; ++slot)
        {
            DbuDataSampleSetupEntry entry;
            if (manager->GetSetupEntry(static_cast<int32_t>(slot), entry) && entry.active)
                columns.push_back({slot, entry});
        }
    // A column stands for a slot and its expression: another expression in the same slot is another
    // column, even when the number of columns stays.
    bool same = columns.size() == columns_.size();
    for (size_t index = 0; same && index < columns.size(); ++index)
        same = columns[index].slot == columns_[index].slot &&
               columns[index].entry.expression == columns_[index].entry.expression;
    if (same)
        return false;
    columns_ = std::move(columns);
    return true;
}

bool DbuDataSampleWindowProvider::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_DATA_SAMPLE";
    return true;
}

bool DbuDataSampleWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{};
    spec.flags[2] = 1;
    spec.background = UxColor::GetDataLogFamilyColor();
    return true;
}

// The time column comes first, then one column per snapshot entry. With two sampled slots
// `columnCount_` is 3, and `slotHasColumn_` marks those two slots for `GetRowCells`.
int32_t DbuDataSampleWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    headers.clear();
    slotHasColumn_.fill(false);
    UxColumnHeader time;
    time.title = LoadStrW(DbuDataSampleText::kTimeColumn);
    time.width = 180;
    headers.push_back(time);
    for (const Column& column : columns_)
    {
        UxColumnHeader header;
        header.title = UxM2U(column.entry.expression);
        header.width = 120;
        headers.push_back(header);
        slotHasColumn_[column.slot] = true;
    }
    columnCount_ = headers.size();
    return static_cast<int32_t>(columnCount_);
}

void DbuDataSampleWindowProvider::AcknowledgeUpdate(uint64_t sequence)
{
    UxFlatListWindowProvider::AcknowledgeUpdate(sequence);
    // Earlier acknowledgements are ignored. The pending clear and the column resync wait until the
    // window has caught up with the newest update issued.
    if (sequence != LatestIssuedUpdate())
        return;
    if (DbuDataSampleManager* manager = GetDataSampleManager())
        manager->ApplyPendingClear();
    if (SyncColumns())
        FullUpdate(-1);
}

bool DbuDataSampleWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    items.clear();
    // Only the log switch and the set-up item stay enabled while the log is off.
    items.push_back({LoadStrW(DbuDataSampleText::kEnable), kDataSampleMenuLog, true, logOn_});
    items.push_back({LoadStrW(DbuDataSampleText::kClear), kDataSampleMenuClear, logOn_, false});
    if (DbuDataSampleManager* manager = GetDataSampleManager())
        for (uint32_t slot = 0; slot < DbuDataSample::kSlots; ++slot)
        {
            DbuDataSampleSetupEntry entry;
            // A hex item appears for every slot the manager returns an entry for, active or not.
            if (manager->GetSetupEntry(static_cast<int32_t>(slot), entry))
                items.push_back({(ResFormat(DbuDataSampleText::kHex) % entry.expression).str(),
                                 kDataSampleMenuFirstHex + static_cast<int32_t>(slot), logOn_,
                                 manager->IsHexDisplay(slot)});
        }
    items.push_back({LoadStrW(DbuDataSampleText::kSaveTitle) + L"...", kDataSampleMenuSave, logOn_, false});
    items.push_back({LoadStrW(DbuDataSampleText::kOpenSetup), kDataSampleMenuSetup, true, false});
    return true;
}

void DbuDataSampleWindowProvider::HandleContextMenu(int32_t commandId)
{
    DbuDataSampleManager* manager = GetDataSampleManager();
    switch (commandId)
    {
    case kDataSampleMenuLog:
        logOn_ = !logOn_;
        if (DbuDataSampleKeeper* keeper = Keeper())
            keeper->SetLogEnabled(logOn_);
        // Redraws all rows with the selection on the last row, or row 0 when there are none.
        FullUpdate(std::max<int64_t>(NumberOfRows() - 1, 0));
        return;
    case kDataSampleMenuClear:
        if (manager)
            manager->Clear();
        return;
    case kDataSampleMenuSave:
        if (DbuDataSampleKeeper* keeper = Keeper())
            keeper->SaveToFile();
        return;
    case kDataSampleMenuSetup:
        DfShowListWindow("DRIVER_DATA_SAMPLE_SETUP");
        return;
    default:
        break;
    }
    // Any other id outside the hex range is ignored.
    if (manager && commandId >= kDataSampleMenuFirstHex &&
        commandId < kDataSampleMenuFirstHex + static_cast<int32_t>(DbuDataSample::kSlots))
    {
        const auto slot = static_cast<uint32_t>(commandId - kDataSampleMenuFirstHex);
        manager->SetHexDisplay(slot, !manager->IsHexDisplay(slot));
    }
}

int64_t DbuDataSampleWindowProvider::NumberOfRows()
{
    // While the log is off the single row is the log-off row.
    return logOn_ ? EntryCount() : 1;
}

bool DbuDataSampleWindowProvider::GetRowCells(int64_t row, UxRowContent& content)
{
    content.Clear();
    if (!logOn_)
    {
        DbuLogOffRow(content, columnCount_);
        return true;
    }
    DbuDataSampleKeeper* keeper = Keeper();
    DbuDataSampleManager* manager = GetDataSampleManager();
    DbuDataSampleEntry entry;
    // A missing keeper or manager, a negative row or an unreadable entry gives a blank row, so the
    // view never fails.
    if (!keeper || !manager || row < 0 || !keeper->ReadSampleAt(static_cast<uint64_t>(row), entry))
    {
        DbuLogEmptyRow(content, columnCount_, DataSampleCellFormat(false));
        return true;
    }
    UxCellFormat format = DataSampleCellFormat((entry.sequence & 1) != 0);
    if (!entry.halt && !entry.ShowsAny())
        format.textColor = kDataSampleFadedText;
    content.cells.push_back(UxM2U(manager->GetTimeText(entry.time, true)));
    content.formats.push_back(format);
    // A halt mark gets one styled cell; the resize below pads the remaining columns.
    if (entry.halt)
    {
        UxCellFormat halt = format;
        halt.textColor = kDataSampleHaltText;
        halt.style = 2;
        content.cells.push_back(LoadStrW(DbuDataSampleText::kHaltMark));
        content.formats.push_back(halt);
    }
    else
        for (uint32_t slot = 0; slot < DbuDataSample::kSlots; ++slot)
        {
            // A slot the entry shows gives its value, or "-" for a failed read. An unshown slot
            // that owns a column keeps its place with an empty cell, and a slot with no column
            // adds nothing.
            if (entry.Shows(slot))
                content.cells.push_back(
                    entry.valid[slot] ? UxM2U(manager->GetValueText(slot, entry.value[slot], 0)) : L"-");
            else if (slotHasColumn_[slot])
                content.cells.emplace_back();
            else
                continue;
            content.formats.push_back(format);
        }
    // The row fills the window's columns, no more.
    content.cells.resize(columnCount_);
    content.formats.resize(columnCount_, format);
    return true;
}

int64_t DbuDataSampleWindowProvider::GetSelection()
{
    const DbuDataSampleKeeper* keeper = Keeper();
    // The row selection is kept against the keeper's first sequence, 0 without a keeper.
    return selection_.Get(keeper ? keeper->GetFirstSequence() : 0);
}

void DbuDataSampleWindowProvider::SetSelection(int64_t row)
{
    const DbuDataSampleKeeper* keeper = Keeper();
    // While the log is off the row count passed is 0. The base class hears of the selection only
    // when the row selection accepts it.
    if (!selection_.Set(row, keeper ? keeper->GetFirstSequence() : 0, logOn_ ? NumberOfRows() : 0))
        return;
    UxFlatListWindowProvider::SetSelection(row);
}

void DbuDataSampleWindowProvider::DoubleClick(int64_t row, int32_t /*column*/)
{
    DbuDataSampleKeeper* keeper = Keeper();
    DbuDataSampleEntry entry;
    // Halt marks and entries showing no slot have no time to mark.
    if (!logOn_ || !keeper || row < 0 || !keeper->ReadSampleAt(static_cast<uint64_t>(row), entry) ||
        !entry.ShowsAny())
        return;
    // Data-sample times are of the sampled-time window, not the timeline's.
    SampledTimelineShowTimeMarker(entry.time.ToNanoseconds(), "DataSample");
}

void DbuDataSampleWindowProvider::OnManagerUpdate(bool full)
{
    // A column change always forces a full redraw, whatever `full` says.
    if (SyncColumns() || full)
    {
        FullUpdate(-1);
        return;
    }
    if (!logOn_)
        return;
    int64_t newest = 0;
    // Follows the newest row when the selection tracks the tail, otherwise keeps the current
    // selection.
    NormalUpdate(selection_.FollowNewest(NumberOfRows(), newest) ? newest : GetSelection());
}

void DbuDataSampleWindowUpdate(bool full)
{
    if (DbuDataSampleWindowProvider* window = DbuDataSampleWindowProvider::Live())
        window->OnManagerUpdate(full);
}

bool DbuDataSampleWindowIsOpen()
{
    return DbuDataSampleWindowProvider::Live() != nullptr;
}
