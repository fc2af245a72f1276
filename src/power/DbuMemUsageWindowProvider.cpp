/*
 * Serves the memory usage list window from the session's log. The factory makes providers for the
 * host, each new provider becomes the one GetMemUsageWindowProvider answers, and every call
 * reaches the manager and its keeper afresh through the finder. Rows map onto keeper sequences
 * counted from the oldest held entry, and the selection is kept by a DbuLogRowSelection against
 * those sequences. Menu commands go to the manager or switch the keeper's log, and a placeholder
 * row stands in whenever the log is hidden or no keeper exists.
 */
#include "power/DbuMemUsageWindowProvider.h"

#include "mfc/DfListWindows.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxText.h"
#include "power/DbuMemUsageManager.h"
#include "power/DbuMemUsageStarter.h"
#include "power/DbuPowerWindowTables.h"
#include "runtime/ResString.h"
#include "runtime/UxUniversalFlatWrapper.h"

#include <memory>
#include <new>

namespace
{

constexpr const char* kMemUsageWindowType = "MEMORY_USAGE_SAMPLE";
constexpr int32_t kMemUsageTimeWidth = 180;
constexpr int32_t kMemUsageUsageWidth = 130;
// The row shown while the window has no log to show.
constexpr uint32_t kMemUsageNoLogText = 25822;

// The most recently constructed provider. Only that provider's destructor clears it, so destroying
// an older provider leaves a newer one in place.
DbuMemUsageWindowProvider* openMemUsageWindow = nullptr;

// Read-only cells on the power log background, shared by the headers, the default row format and
// every filled row.
UxCellFormat MemUsageCellFormat()
{
    UxCellFormat format;
    format.background = UxColor::kPowerLogFamilyBg;
    format.readOnly = 1;
    return format;
}

// The window's factory: the host opens the window by its type name.
class DbuMemUsageWindowFactory final : public DfListModelFactory
{
public:
    DbuMemUsageWindowFactory() : DfListModelFactory(kMemUsageWindowType) {}

    std::string GetTitle() const override { return "Memory Usage"; }
    UxListModel2* CreateModel() override { return new (std::nothrow) DbuMemUsageWindowProvider(); }
    // If the wrapper cannot be allocated, the provider already made is detached and null is
    // returned.
    UxUniversalListModel* CreateUniversalModel() override
    {
        auto* provider = new (std::nothrow) DbuMemUsageWindowProvider();
        if (!provider)
            return nullptr;
        auto* wrapper = new (std::nothrow) UxUniversalFlatWrapper<DbuMemUsageWindowProvider>(provider);
        if (!wrapper)
            provider->Detach();
        return wrapper;
    }
    void SetAvailable() override { available_ = true; }
    void ClearAvailable() override { available_ = false; }
    bool IsAvailable() const override { return available_; }

private:
    bool available_ = false;
};

} // namespace

DbuMemUsageWindowProvider* GetMemUsageWindowProvider()
{
    return openMemUsageWindow;
}

// The static factory and spec are made on the first call only, but each call adds and registers
// the factory again.
void DbuRegisterMemUsageWindow()
{
    // The framework's table of window descriptions comes first, so that ours leaves it first.
    UxListWindowFactory2::Find({});
    static DbuMemUsageWindowFactory factory;
    UxAddListModelFactory(&factory);
    static const auto spec =
        std::make_unique<UxListWinFactorySpec>(kMemUsageWindowType, DbuPowerWindowId(kMemUsageWindowType), "",
                                               GetResourceModule(), kDbuPowerWindowPosition);
    static const std::vector<std::string> names{kMemUsageWindowType};
    DfRegisterListModelFactory(&factory, &names);
}

// A null finder falls back to GetMemUsageManager; any other finder replaces it for every manager
// and keeper lookup.
DbuMemUsageWindowProvider::DbuMemUsageWindowProvider(ManagerFinder find)
    : find_(find ? find : &GetMemUsageManager)
{
    openMemUsageWindow = this;
}

DbuMemUsageWindowProvider::~DbuMemUsageWindowProvider()
{
    if (openMemUsageWindow == this)
        openMemUsageWindow = nullptr;
}

DbuMemUsageManager* DbuMemUsageWindowProvider::Manager() const
{
    return find_();
}

DbuMemUsageKeeper* DbuMemUsageWindowProvider::Keeper() const
{
    DbuMemUsageManager* manager = Manager();
    return manager ? manager->Keeper() : nullptr;
}

bool DbuMemUsageWindowProvider::GetHelpTag(std::string& tag)
{
    // The memory window shares the power log's help.
    tag = "QVW_DBU_WND_POWER_LOG";
    return true;
}

bool DbuMemUsageWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{0, 1, 1, 0}, UxColor::kPowerLogFamilyBg};
    return true;
}

int32_t DbuMemUsageWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    headers.clear();
    headers.push_back({LoadStrW(DbuLogWindowText::kTimeColumn), kMemUsageTimeWidth, MemUsageCellFormat()});
    headers.push_back({L"Usage [kB]", kMemUsageUsageWidth, MemUsageCellFormat()});
    // Remembered so that row fillers size their cells to the headers; it stays 2 until the headers
    // have been fetched.
    columnCount_ = headers.size();
    return static_cast<int32_t>(headers.size());
}

void DbuMemUsageWindowProvider::GetDefaultRowFormat(UxCellFormat& format)
{
    format = MemUsageCellFormat();
}

void DbuMemUsageWindowProvider::AcknowledgeUpdate(uint64_t sequence)
{
    UxFlatListWindowProvider::AcknowledgeUpdate(sequence);
    // The manager's pending clear is applied only when the acknowledged sequence is the latest one
    // issued, that is, once the window has caught up with every update it was sent.
    if (sequence == LatestIssuedUpdate())
        if (DbuMemUsageManager* manager = Manager())
            manager->ApplyPendingClear();
}

bool DbuMemUsageWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    const DbuMemUsageManager* manager = Manager();
    // Clear and Save are enabled only while a manager exists and is not running; with no manager
    // both are grey. Enable is always available and is checked by logShown_.
    const bool halted = manager && !manager->IsRunning();
    items.clear();
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kEnable, kEnable, true, logShown_));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kClear, kClear, halted, false));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kSave, kSave, halted, false, true));
    return true;
}

void DbuMemUsageWindowProvider::HandleContextMenu(int32_t commandId)
{
    DbuMemUsageManager* manager = Manager();
    switch (commandId)
    {
    case kEnable:
    {
        logShown_ = !logShown_;
        if (DbuMemUsageKeeper* keeper = Keeper())
            keeper->SetLogEnabled(logShown_);
        const int64_t rows = NumberOfRows();
        // Repaints at the last row: with 5 rows this is row 4, with 0 rows it is row 0. Once the
        // log is hidden, NumberOfRows gives 1, so the update lands on row 0.
        NormalUpdate(rows > 0 ? rows - 1 : 0);
        break;
    }
    case kClear:
        if (manager)
            manager->Clear();
        break;
    case kSave:
        if (manager)
            manager->SaveLog();
        break;
    default:
        break;
    }
}

int64_t DbuMemUsageWindowProvider::NumberOfRows()
{
    // One row, the placeholder, while the log is hidden or no keeper exists.
    if (!logShown_)
        return 1;
    const DbuMemUsageKeeper* keeper = Keeper();
    return keeper ? keeper->GetEntryCount() : 1;
}

bool DbuMemUsageWindowProvider::GetRowCells(int64_t row, UxRowContent& content)
{
    const DbuMemUsageKeeper* keeper = Keeper();
    if (!logShown_ || !keeper)
    {
        // The placeholder row. Only when the log is shown but no keeper exists does its first cell
        // get the indented no-log text.
        DbuLogOffRow(content, columnCount_);
        if (logShown_)
            content.cells[0] = L"     " + LoadStrW(kMemUsageNoLogText);
        return true;
    }
    DbuMemUsageRecord record;
    // Row r reads sequence first+r; with the oldest held sequence at 1000, row 3 reads 1003. A
    // negative row, or an entry that is no longer held, gives an empty row in the default format.
    if (row < 0 || !keeper->ReadRecord(keeper->GetFirstSequence() + static_cast<uint64_t>(row), record))
    {
        // An entry dropped while the window looked at it.
        DbuLogEmptyRow(content, columnCount_, UxCellFormat{});
        return true;
    }
    DbuLogEmptyRow(content, columnCount_, MemUsageCellFormat());
    content.cells[0] = UxM2U(record.time.ToString(4, 1) + " ms");
    content.formats[0].format = 2;
    // The usage cell is written only when more than one column exists. Both cells use cell format
    // 2.
    if (content.cells.size() > 1)
    {
        content.cells[1] = std::to_wstring(record.usage);
        content.formats[1].format = 2;
    }
    return true;
}

void DbuMemUsageWindowProvider::SetSelection(int64_t row)
{
    const DbuMemUsageKeeper* keeper = Keeper();
    // The base class sees the selection only when the log is shown, a keeper exists and selection_
    // accepts the row against the current sequence range.
    if (!logShown_ || !keeper ||
        !selection_.Set(row, keeper->GetFirstSequence(), static_cast<int64_t>(keeper->GetEntryCount())))
        return;
    UxFlatListWindowProvider::SetSelection(row);
}

int64_t DbuMemUsageWindowProvider::GetSelection()
{
    const DbuMemUsageKeeper* keeper = Keeper();
    // With no keeper, the selection is resolved against sequence 0.
    return selection_.Get(keeper ? keeper->GetFirstSequence() : 0);
}

void DbuMemUsageWindowProvider::Refresh()
{
    if (!logShown_)
        return;
    int64_t newest = 0;
    // While following, the window jumps to the newest row. Otherwise it repaints at the selected
    // row, or at row 0 when the selection is negative.
    if (selection_.FollowNewest(NumberOfRows(), newest))
    {
        NormalUpdate(newest);
        return;
    }
    const int64_t selected = GetSelection();
    NormalUpdate(selected >= 0 ? selected : 0);
}
