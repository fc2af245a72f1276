/*
 * Lists the state sources that the state log's manager reports as in use, each with its break
 * action, and passes the user's changes back to that manager. The constructor copies every id's
 * action and in-use flag into fixed tables indexed by id. It also builds rows_, a list of ids that
 * Sort orders by id or by name. GetRowCells, GetContextMenu and HandleContextMenu all reach those
 * tables through rows_. Sources that come into use later arrive through DbuPostStateBreakRow,
 * which runs AddRow on the UI thread.
 */
#include "logs/DbuStateBreakWindowProvider.h"

#include "logs/DbuStateLogManager.h"
#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "runtime/ResString.h"

#include <algorithm>

namespace
{

constexpr uint32_t kBreakActionTexts[] = {26075, 26076, 26077, 26078};
constexpr uint32_t kBreakSortBy = 25810;
constexpr uint32_t kBreakSortByName = 26051;
constexpr uint32_t kBreakSortById = 26052;
constexpr uint32_t kBreakStateColumn = 26045;
constexpr uint32_t kBreakActionColumn = 25907;
constexpr int32_t kBreakSortByNameCommand = 1;
constexpr int32_t kBreakSortByIdCommand = 2;
constexpr int32_t kBreakFirstAction = 6;

} // namespace

DbuStateBreakWindowProvider::DbuStateBreakWindowProvider() : DbuLogWindowBase(DbuLogWindowKind::StateBreak, 0)
{
    // Without a manager the window opens empty and sorts by id, which is the field's default.
    if (const DbuStateLogManager* manager = Manager())
    {
        for (uint32_t id = 0; id < kIds; ++id)
            TakeState(*manager, id);
        sortById_ = manager->IsKindOne();
    }
    // Starts as the menu table's own text for the name item; SetSelection replaces it with the
    // name of the selected state.
    shownName_ = UxM2U(DbuLogMenu::kStateBreak[5].text);
    Sort();
    Subscribe();
}

DbuStateBreakWindowProvider::~DbuStateBreakWindowProvider()
{
    Unsubscribe();
}

void DbuStateBreakWindowProvider::TakeState(const DbuStateLogManager& manager, uint32_t id)
{
    DbuStateBreakEntry entry;
    if (manager.GetBreakEntry(id, entry))
        actions_[id] = static_cast<uint8_t>(entry.action);
    // Only ids the manager reports in use get a row, and the known flag also stops AddRow from
    // adding an id twice.
    known_[id] = manager.IsSourceInUse(id) ? 1 : 0;
    if (known_[id])
        rows_.push_back(id);
}

DbuStateLogManager* DbuStateBreakWindowProvider::Manager() const
{
    return GetStateLogManager(false, 0);
}

std::string DbuStateBreakWindowProvider::NameOf(uint32_t id) const
{
    std::string name;
    if (const DbuStateLogManager* manager = Manager())
        manager->GetSourceName(id, name);
    return name;
}

// Name order asks the manager for both names on every comparison. An id the manager gives no name
// for compares as an empty string.
void DbuStateBreakWindowProvider::Sort()
{
    if (sortById_)
    {
        std::sort(rows_.begin(), rows_.end());
        return;
    }
    // Names compare byte by byte as unsigned characters, a prefix first.
    std::sort(rows_.begin(), rows_.end(), [this](uint32_t a, uint32_t b) { return NameOf(a) < NameOf(b); });
}

int64_t DbuStateBreakWindowProvider::NumberOfRows()
{
    CheckThread();
    return static_cast<int64_t>(rows_.size());
}

bool DbuStateBreakWindowProvider::GetRowCells(int64_t row, UxRowContent& content)
{
    CheckThread();
    if (row < 0 || row >= NumberOfRows())
        return false;
    UxCellFormat format;
    GetDefaultRowFormat(format);
    // Both cells are blanked first, so an id out of range still gives a blank row rather than a
    // failure.
    DbuLogEmptyRow(content, 2, format);
    const uint32_t id = rows_[static_cast<size_t>(row)];
    if (id >= kIds)
        return true;
    content.cells[0] = UxM2U(NameOf(id));
    // The low two bits pick one of the four action texts, so action 2 shows the third text.
    content.cells[1] = LoadStrW(kBreakActionTexts[actions_[id] & 3u]);
    return true;
}

void DbuStateBreakWindowProvider::SetSelection(int64_t row)
{
    CheckThread();
    // Row -1 is accepted: it clears the selection but leaves the last shown name in the menu.
    if (row < -1 || row >= NumberOfRows())
        return;
    if (row >= 0)
        shownName_ = UxM2U(NameOf(rows_[static_cast<size_t>(row)]));
    UxFlatListWindowProvider::SetSelection(row);
}

bool DbuStateBreakWindowProvider::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_STATE_BREAK";
    return true;
}

void DbuStateBreakWindowProvider::GetDefaultRowFormat(UxCellFormat& format)
{
    format = UxCellFormat{};
    format.readOnly = 1;
    format.background = UxColor::kStateFamilyBg;
    format.secondColor = UxColor::AltStripe(UxColor::kStateFamilyBg);
}

int32_t DbuStateBreakWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    CheckThread();
    UxCellFormat format;
    GetDefaultRowFormat(format);
    headers = {{LoadStrW(kBreakStateColumn), 50, format}, {LoadStrW(kBreakActionColumn), 500, format}};
    return 2;
}

bool DbuStateBreakWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    // Parallel to the menu table: slots 1, 2 and 6 to 9 get these string resources, and slots 0
    // and 5 are overwritten just below.
    const uint32_t texts[] = {0, kBreakSortByName, kBreakSortById, 0, 0, 0, 26075, 26076, 26077, 26078};
    items.clear();
    DbuLogMenuFromTable(items, DbuLogMenu::kStateBreak, std::size(DbuLogMenu::kStateBreak), texts);
    items[0].text = L">" + LoadStrW(kBreakSortBy);
    items[5].text = shownName_;
    // Sorting means nothing with fewer than two rows, so the first four items are disabled then.
    const bool sortable = rows_.size() > 1;
    for (size_t item = 0; item <= 3; ++item)
        items[item].enabled = sortable;
    items[1].checked = !sortById_;
    items[2].checked = sortById_;
    const int64_t selected = GetSelection();
    const bool chosen = selected >= 0 && selected < NumberOfRows();
    // The modulo keeps the index inside actions_. With no valid selection, all four action items
    // are disabled and unchecked.
    const uint32_t action = chosen ? actions_[rows_[static_cast<size_t>(selected)] % kIds] : 0;
    for (uint32_t choice = 0; choice < 4; ++choice)
    {
        // Items 6 to 9 stand for actions 0 to 3, so if the selected state's action is 1, only item
        // 7 is checked.
        MenuItem& item = items[kBreakFirstAction + choice];
        item.enabled = chosen;
        item.checked = chosen && action == choice;
    }
    return true;
}

void DbuStateBreakWindowProvider::HandleContextMenu(int32_t commandId)
{
    CheckThread();
    if (commandId == kBreakSortByNameCommand || commandId == kBreakSortByIdCommand)
    {
        const bool byId = commandId == kBreakSortByIdCommand;
        // Choosing the order already in use changes nothing and skips the full repaint.
        if (byId == sortById_)
            return;
        sortById_ = byId;
        Sort();
        FullUpdate(-1);
        return;
    }
    if (commandId < kBreakFirstAction || commandId > kBreakFirstAction + 3)
        return;
    const int64_t selected = GetSelection();
    if (selected < 0 || selected >= NumberOfRows())
        return;
    const uint32_t id = rows_[static_cast<size_t>(selected)];
    // Commands 6 to 9 become actions 0 to 3; for example, command 8 sets action 2.
    const auto action = static_cast<uint8_t>(commandId - kBreakFirstAction);
    if (id >= kIds || actions_[id] == action)
        return;
    // The local copy changes even without a manager, so the row shows the new action at once.
    actions_[id] = action;
    if (DbuStateLogManager* manager = Manager())
        manager->SetBreakAction(id, action);
    NormalUpdate(NumberOfRows() - 1);
}

void DbuStateBreakWindowProvider::AddRow(uint32_t id)
{
    CheckThread();
    const DbuStateLogManager* manager = Manager();
    // Ids out of range, a missing manager or an id already known are ignored, so repeated posts
    // for one source add a single row.
    if (id >= kIds || !manager || known_[id])
        return;
    TakeState(*manager, id);
    Sort();
    FullUpdate(-1);
}

void DbuStateBreakWindowProvider::OnManagerUpdate(bool /*full*/)
{
    CheckThread();
    // Rows and actions stay as they are; only the view is redrawn.
    NormalUpdate(-1);
}

void DbuPostStateBreakRow(uint32_t id)
{
    // The window is looked up when the posted call runs on the UI thread, not when it is posted,
    // so a window closed in between is skipped.
    UxPostToUiThread(
        [id]
        {
            if (auto* window = static_cast<DbuStateBreakWindowProvider*>(
                    DbuLogWindowBase::Live(DbuLogWindowKind::StateBreak)))
                window->AddRow(id);
        });
}
