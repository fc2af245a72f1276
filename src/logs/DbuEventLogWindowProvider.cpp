/*
 * A list window for one core's event log, with a time column, a PC column and one column per
 * channel, filled row by row from the keeper by index. It looks up the manager by core on each
 * call instead of holding a pointer, so a session that has ended gives null and empty rows.
 * Channel names are cached the first time columns are built and read again after a core change.
 * The context menu joins the common items, with event texts, to a hex toggle for each channel in
 * use.
 */
#include "logs/DbuEventLogWindowProvider.h"

#include "logs/DbuEventLogManager.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"

#include <cstdio>

namespace
{

constexpr int32_t kEventPcWidth = 130;
constexpr int32_t kEventChannelWidth = 130;
constexpr UxColorRef kEventOverflowText = 0x0000E6;
constexpr UxColorRef kEventNoColumnText = 0xBEBEBE;
constexpr const char* kEventMarkerOwner = "Events";

// Texts that replace the menu table's: the enable, clear and save items; the time items.
constexpr uint32_t kEventMenuTexts[] = {DbuLogWindowText::kEnable,   DbuLogWindowText::kClear,
                                        DbuLogWindowText::kSave,     0,
                                        DbuLogWindowText::kShowTime, DbuLogWindowText::kShowCycles};

} // namespace

DbuEventLogWindowProvider::DbuEventLogWindowProvider()
    : DbuLogListWindow(DbuLogWindowKind::EventLog, DbuLogWindowStartCore(DbuLogWindowKind::EventLog),
                       UxColor::kEventLogFamilyBg)
{
    // The window binds to its core before it subscribes to updates.
    Bind();
    Subscribe();
}

DbuEventLogWindowProvider::~DbuEventLogWindowProvider()
{
    Unsubscribe();
}

DbuLogManager* DbuEventLogWindowProvider::Manager() const
{
    return DbuEventLogManagerForCore(Core());
}

DbuEventLogManager* DbuEventLogWindowProvider::EventManager() const
{
    return DbuEventLogManagerForCore(Core());
}

bool DbuEventLogWindowProvider::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_EVENT_LOG";
    return true;
}

bool DbuEventLogWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{0, 1, 1, 0}, UxColor::kEventLogFamilyBg};
    return true;
}

void DbuEventLogWindowProvider::AddColumns(std::vector<UxColumnHeader>& headers)
{
    // The flag is set even without a manager, so empty names stay until OnCoreChanged clears it.
    if (!channelsNamed_)
    {
        const DbuEventLogManager* manager = EventManager();
        for (uint32_t channel = 0; channel < DbuEventLogKeeper::kChannels; ++channel)
        {
            channelNames_[channel].clear();
            if (manager)
                manager->GetChannelName(channel, channelNames_[channel]);
        }
        channelsNamed_ = true;
    }
    // The cells are: 0 time, 1 PC, and 2 to 5 channels 0 to 3.
    headers.push_back({LoadStrW(DbuLogWindowText::kPcColumn), kEventPcWidth, CellFormat(0)});
    for (const std::wstring& name : channelNames_)
        headers.push_back({name, kEventChannelWidth, CellFormat(2)});
}

bool DbuEventLogWindowProvider::EntryCells(uint64_t index, UxRowContent& content)
{
    const DbuEventLogManager* manager = EventManager();
    const DbuEventLogKeeper* keeper = manager ? manager->Keeper() : nullptr;
    EventLogEntry entry;
    // The keeper takes a 32-bit index, so a larger row index gives no row.
    if (!keeper || index > UINT32_MAX || !keeper->GetEntryAt(static_cast<uint32_t>(index), entry))
        return false;
    // An overflow, a channel of 4 or more, or columns not yet named give a row with no value cell,
    // drawn in the grey text colour.
    const bool hasColumn = !entry.overflow && entry.channel < DbuEventLogKeeper::kChannels && channelsNamed_;
    const UxColorRef text = entry.overflow ? kEventOverflowText
                            : !hasColumn   ? kEventNoColumnText
                                           : UxListWindowProvider::kDefaultColor;
    for (UxCellFormat& format : content.formats)
        format.textColor = text;
    content.cells[0] = UxM2U(manager->GetTimeText(entry.time, IsShowingTime()) + " ");
    // The time cell's format marks an entry whose time is not exact.
    content.formats[0] = TimeFormat(entry.timeFlagClear);
    content.formats[0].textColor = text;
    if (entry.overflow)
        content.cells[1] = LoadStrW(DbuLogWindowText::kOverflow);
    else if (entry.hasPc)
    {
        char pc[16];
        // The PC is always eight hex digits: 0x80001A4 prints as 0x080001A4.
        std::snprintf(pc, sizeof pc, "0x%.*X", 8, entry.pc);
        content.cells[1] = UxM2U(pc);
    }
    else
        content.cells[1] = L"---";
    // Without a value column, or with too few cells, the row ends after time and PC.
    if (!hasColumn || content.cells.size() < 2 + DbuEventLogKeeper::kChannels)
        return true;
    content.cells[2 + entry.channel] =
        UxM2U(manager->GetValueText(entry.channel, entry.value, DbuEventLogWidth(entry.widthCode)));
    return true;
}

void DbuEventLogWindowProvider::OnDoubleClick(uint64_t index)
{
    // A double click sets the time marker and jumps to the source at the PC. Without a PC, or when
    // the entry cannot be read, the source highlight is cleared.
    const DbuEventLogKeeper* keeper = EventManager() ? EventManager()->Keeper() : nullptr;
    EventLogEntry entry;
    if (keeper && index <= UINT32_MAX && keeper->GetEntryAt(static_cast<uint32_t>(index), entry))
    {
        DbuShowTimeMarkerAt(entry.time, kEventMarkerOwner);
        if (entry.hasPc)
        {
            DbuLogGotoSourceAtAddress(entry.pc);
            return;
        }
    }
    DbuLogClearSourceHighlight();
}

bool DbuEventLogWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    items.clear();
    std::vector<MenuItem> table;
    DbuLogMenuFromTable(table, DbuLogMenu::kCommon, std::size(DbuLogMenu::kCommon), kEventMenuTexts);
    const bool on = IsLogOn();
    const bool showTime = IsShowingTime();
    table[0].enabled = true;
    table[0].checked = on;
    table[1].enabled = on;
    // The save item gets an ellipsis because it opens the save dialog.
    table[2].text += L"...";
    table[2].enabled = on;
    table[3].id = 3;
    table[4].enabled = on;
    table[4].checked = showTime;
    table[5].enabled = on;
    table[5].checked = !showTime;
    // Menu order: enable, clear, one hex item per channel in use, then save and the remaining
    // table items.
    items.push_back(table[0]);
    items.push_back(table[1]);
    if (const DbuEventLogManager* manager = EventManager())
        for (uint32_t channel = 0; channel < DbuEventLogKeeper::kChannels; ++channel)
        {
            std::string name;
            if (!manager->IsSourceInUse(channel) || !manager->GetSourceName(channel, name))
                continue;
            items.push_back(DbuLogHexMenuItem(name, channel, on, manager->IsHexDisplay(channel)));
        }
    items.insert(items.end(), table.begin() + 2, table.end());
    return true;
}

void DbuEventLogWindowProvider::OnCommand(int32_t commandId)
{
    // The list is fully redrawn only when the command toggled a channel's hex format.
    if (DbuLogToggleHexCommand(EventManager(), commandId, DbuEventLogKeeper::kChannels))
        FullUpdate(-1);
}

void DbuEventLogWindowProvider::OnCoreChanged()
{
    int32_t core = Core();
    // This may update the core; false means the window stays on its core and nothing changes.
    if (!DbuLogWindowCoreMoved(Kind(), core))
        return;
    SetCore(core);
    Bind();
    // The channel names are read again for the new core on the next AddColumns.
    channelsNamed_ = false;
    FullUpdate(-1);
}
