/*
 * Feeds one list window, either the interrupt log of the selected core or the state log, and a
 * flavour table picks its texts, colours, marker and help tag. The manager is fetched from the
 * global table on every call, so each method copes with no manager by returning false or disabling
 * commands. EntryCells reads an entry from the manager's keeper by row index and fills five cells.
 * On leave rows it asks durations_ for the length of the stay, refreshing it from the keeper
 * first. OnCoreChanged rebinds to the new core and drops the cached durations.
 */
#include "logs/DbuStateLogWindowProvider.h"

#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStateLogManager.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"

#include <cstdio>

namespace
{

// Text colour given to every cell of an overflow row.
constexpr UxColorRef kStateOverflowText = 0x0000E6;
constexpr int32_t kStateNameWidth = 300;
constexpr int32_t kStateStatusWidth = 120;
constexpr int32_t kStateAddressWidth = 100;
constexpr int32_t kStateDurationWidth = 180;
constexpr uint32_t kStateStatusColumn = 25801;
constexpr uint32_t kStateAddressUnavailable = 25882;
// The state-break list window that the setup command opens.
constexpr const char* kStateBreakWindow = "DRIVER_STATE_BREAK";

// The texts that differ between the interrupt log's window and the state log's.
struct StateLogFlavour
{
    DbuLogWindowKind kind;
    UxColorRef family;
    const char* marker;
    // Text ids of the name column, of the duration column in time and in cycles mode, and of the
    // enter and leave statuses; the state flavour uses one title for both duration modes.
    uint32_t nameTitle;
    uint32_t durationTime;
    uint32_t durationCycles;
    uint32_t enterText;
    uint32_t leaveText;
    const char* helpTag;
};

constexpr StateLogFlavour kInterruptLogFlavour = {DbuLogWindowKind::InterruptLog,
                                                  UxColor::kInterruptFamilyBg,
                                                  "Interrupt",
                                                  25755,
                                                  25757,
                                                  25758,
                                                  25798,
                                                  25799,
                                                  "QVW_DBU_WND_INTERRUPT_LOG"};
constexpr StateLogFlavour kStateLogFlavour = {
    DbuLogWindowKind::StateLog, UxColor::kStateFamilyBg, "State", 26045, 26040, 26040, 26043, 26044,
    "QVW_DBU_WND_STATE_LOG"};

const StateLogFlavour& FlavourOf(bool interrupt)
{
    return interrupt ? kInterruptLogFlavour : kStateLogFlavour;
}

// The status texts by status: 3 and 4 are the flavour's, 6 and 7 have none.
uint32_t StatusTextId(uint32_t status, const StateLogFlavour& flavour)
{
    // The status is masked to 0 to 7 so the index stays inside the table; an entry of 0 makes
    // StatusText add no status text.
    constexpr uint32_t kCommon[] = {25795, 25796, 25797, 0, 0, 25800, 0, 0};
    if (status == DbuStateLogKeeper::kEnter)
        return flavour.enterText;
    if (status == DbuStateLogKeeper::kLeave)
        return flavour.leaveText;
    return kCommon[status & 7u];
}

} // namespace

DbuStateLogWindowProvider::DbuStateLogWindowProvider(bool interrupt)
    : DbuLogListWindow(FlavourOf(interrupt).kind, DbuLogWindowStartCore(FlavourOf(interrupt).kind),
                       FlavourOf(interrupt).family),
      interrupt_(interrupt)
{
    Bind();
    Subscribe();
}

DbuStateLogWindowProvider::~DbuStateLogWindowProvider()
{
    Unsubscribe();
}

DbuLogManager* DbuStateLogWindowProvider::Manager() const
{
    return StateManager();
}

DbuStateLogManager* DbuStateLogWindowProvider::StateManager() const
{
    // The state log ignores the core, so 0 is passed for it.
    return GetStateLogManager(interrupt_, interrupt_ ? Core() : 0);
}

bool DbuStateLogWindowProvider::GetHelpTag(std::string& tag)
{
    tag = FlavourOf(interrupt_).helpTag;
    return true;
}

std::wstring DbuStateLogWindowProvider::StatusText(const DbuStateLogEntry& entry, bool interrupt, bool levels)
{
    std::wstring text;
    // Without named levels the status is indented two spaces per nesting level, so level 2 gives
    // four spaces; with named levels there is no indent.
    if (!levels)
        text.assign(size_t{entry.level} * 2, L' ');
    const uint32_t status = entry.status & 7u;
    // This status shows only the level name, after eight spaces, and no status text.
    if (status == DbuStateLogKeeper::kOnAgain)
    {
        // A named level of a state that is on already; the level table knows levels 1 to 4 only.
        if (levels)
            text += L"        " + UxM2U(DbuStateLevelName(entry.level));
        return text;
    }
    if (const uint32_t id = StatusTextId(status, FlavourOf(interrupt)))
        text += LoadStrW(id);
    // An enter with named levels also gets its level name appended.
    if (status == DbuStateLogKeeper::kEnter && levels)
        text += L"  " + UxM2U(DbuStateLevelName(entry.level));
    return text;
}

std::wstring DbuStateLogWindowProvider::TimeText(const DbuStateLogManager& manager,
                                                 Dbu::Trace::Timestamp time) const
{
    const std::string text = manager.GetTimeText(time, IsShowingTime());
    // In time mode a trailing space is appended; cycle counts are shown as returned.
    return UxM2U(IsShowingTime() ? text + " " : text);
}

void DbuStateLogWindowProvider::AddColumns(std::vector<UxColumnHeader>& headers)
{
    const StateLogFlavour& flavour = FlavourOf(interrupt_);
    // In cycles mode the first header is prefixed with the keeper's clock name and ": ", or gets
    // only the cycles title when there is no keeper or no clock name.
    if (!IsShowingTime())
    {
        const DbuLogKeeper* keeper = Keeper();
        const std::string clock = keeper ? keeper->GetClockName() : std::string();
        headers[0].title =
            (clock.empty() ? L"" : UxM2U(clock) + L": ") + LoadStrW(DbuLogWindowText::kCyclesColumn);
    }
    // Columns 1 to 4 are name, status, address and duration; EntryCells requires at least these
    // five cells.
    headers.push_back({LoadStrW(flavour.nameTitle), kStateNameWidth, CellFormat(0)});
    headers.push_back({LoadStrW(kStateStatusColumn), kStateStatusWidth, CellFormat(0)});
    headers.push_back({LoadStrW(DbuLogWindowText::kPcColumn), kStateAddressWidth, CellFormat(0)});
    headers.push_back({LoadStrW(IsShowingTime() ? flavour.durationTime : flavour.durationCycles),
                       kStateDurationWidth, TimeFormat(false)});
}

bool DbuStateLogWindowProvider::EntryCells(uint64_t index, UxRowContent& content)
{
    const DbuStateLogManager* manager = StateManager();
    const DbuStateLogKeeper* keeper = manager ? manager->Keeper() : nullptr;
    DbuStateLogEntry entry;
    // False when there is no manager or keeper, when the row has fewer than five cells, or when
    // the keeper has no entry at the index.
    if (!keeper || content.cells.size() < 5 || !keeper->GetEntryAt(index, entry))
        return false;
    // The index counts from the keeper's first sequence; durations are looked up by this absolute
    // sequence number.
    const uint64_t sequence = keeper->GetFirstSequence() + index;
    // Leave rows get the alternate stripe of the family colour, and all other rows the plain
    // family colour.
    const UxColorRef background =
        entry.status == DbuStateLogKeeper::kLeave ? UxColor::AltStripe(Family()) : Family();
    for (UxCellFormat& format : content.formats)
        format.background = background;
    content.cells[0] = TimeText(*manager, entry.time);
    // The time cell's format marks flagged entries; its background has to be set again after the
    // format is replaced.
    content.formats[0] = TimeFormat(entry.flagged);
    content.formats[0].background = background;
    // An overflow row shows only its time and the overflow text, with every cell in the overflow
    // colour.
    if (entry.overflow)
    {
        for (UxCellFormat& format : content.formats)
            format.textColor = kStateOverflowText;
        content.cells[1] = LoadStrW(DbuLogWindowText::kOverflow);
        return true;
    }
    std::string name;
    const bool known = manager->GetSourceName(entry.id, name);
    content.cells[1] = UxM2U(name);
    content.cells[2] = StatusText(entry, interrupt_, keeper->HasLevels());
    // An unknown id shows "---" whatever its flags; otherwise the address-not-available flag wins
    // over a present address.
    if (!known)
        content.cells[3] = L"---";
    else if (entry.addressNotAvailable)
        content.cells[3] = LoadStrW(kStateAddressUnavailable);
    else if (entry.addressPresent)
    {
        char address[16];
        std::snprintf(address, sizeof address, "0x%X", entry.address);
        content.cells[3] = UxM2U(address);
    }
    else
        content.cells[3] = L"---";
    // Only a leave row has a duration; an unknown duration leaves the cell empty.
    if (entry.status != DbuStateLogKeeper::kLeave)
        return true;
    durations_.Update(*keeper);
    const DbuStateDurations::Duration duration = durations_.Get(sequence);
    if (!duration.known)
        return true;
    content.cells[4] = TimeText(*manager, duration.value);
    content.formats[4] = TimeFormat(duration.flagged);
    content.formats[4].background = background;
    return true;
}

void DbuStateLogWindowProvider::OnDoubleClick(uint64_t index)
{
    const DbuStateLogManager* manager = StateManager();
    const DbuStateLogKeeper* keeper = manager ? manager->Keeper() : nullptr;
    DbuStateLogEntry entry;
    if (keeper && keeper->GetEntryAt(index, entry))
    {
        // The time marker moves with the flavour's marker name. The source view follows only when
        // an address is present and available; otherwise, or when the entry is missing, the source
        // highlight is cleared.
        DbuShowTimeMarkerAt(entry.time, FlavourOf(interrupt_).marker);
        if (entry.addressPresent && !entry.addressNotAvailable)
        {
            DbuLogGotoSourceAtAddress(entry.address);
            return;
        }
    }
    DbuLogClearSourceHighlight();
}

bool DbuStateLogWindowProvider::CommandsEnabled() const
{
    const DbuStateLogManager* manager = StateManager();
    // Commands are disabled while the manager runs or when there is no manager.
    return manager && !manager->IsRunning();
}

bool DbuStateLogWindowProvider::OffersTimeChoice() const
{
    const DbuStateLogManager* manager = StateManager();
    return manager && manager->HasTimeChoice();
}

bool DbuStateLogWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    items.clear();
    const DbuStateLogManager* manager = StateManager();
    const bool on = IsLogOn();
    const bool idle = CommandsEnabled();
    // Enable is always selectable and is checked while the log is on; Clear and Save need an idle
    // log; the time and cycles choices need the log on; setup appears only with break support.
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kEnable, DbuLogMenu::kEnable, true, on));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kClear, DbuLogMenu::kClear, idle, false));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kSave, DbuLogMenu::kSave, idle, false, true));
    if (manager && manager->HasTimeChoice())
    {
        const bool showTime = IsShowingTime();
        items.push_back(DbuLogMenuSeparator(0));
        items.push_back(DbuLogMenuItem(DbuLogWindowText::kShowTime, DbuLogMenu::kShowTime, on, showTime));
        items.push_back(
            DbuLogMenuItem(DbuLogWindowText::kShowCycles, DbuLogMenu::kShowCycles, on, !showTime));
    }
    if (manager && manager->HasBreakSupport())
    {
        items.push_back(DbuLogMenuSeparator(0));
        items.push_back(DbuLogMenuItem(DbuLogWindowText::kOpenSetup, DbuLogMenu::kOpenSetup, true, false));
    }
    return true;
}

void DbuStateLogWindowProvider::OnCommand(int32_t commandId)
{
    const DbuStateLogManager* manager = StateManager();
    // Only the setup command is handled here, and only when the log supports breaks.
    if (commandId == DbuLogMenu::kOpenSetup && manager && manager->HasBreakSupport())
        DfShowListWindow(kStateBreakWindow);
}

void DbuStateLogWindowProvider::OnCoreChanged()
{
    int32_t core = Core();
    // The current core goes in and the answer is taken as the new core; a false answer leaves the
    // window bound as it is.
    if (!DbuLogWindowCoreMoved(Kind(), core))
        return;
    SetCore(core);
    Bind();
    // The cached durations belong to the old core's keeper, so they are reset before the full
    // redraw.
    durations_.Reset();
    FullUpdate(-1);
}
