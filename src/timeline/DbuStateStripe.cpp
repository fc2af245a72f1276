/*
 * Shows the interrupt log and the unit state log as binary lanes, one per id, read from a state
 * log manager found in Initialize. Initialize picks the manager, per current core for interrupts,
 * and loads the setups and the stored sort order under keys that include the core. It then
 * attaches the manager's stripe content, and OnSourcesRebuilt keeps a LaneState for each row whose
 * id is in use and has state info. GetSampleToolTip finds the stay under the pointer and records
 * its enter and leave entry sequences, which GetTooltip reads back under the keeper's lock. The
 * two subclasses differ in Flavour and list window.
 */
#include "timeline/DbuStateStripe.h"

#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogWindowSupport.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStripeContent.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr GdiColor kStateStripeRed = GdiRGB(255, 0, 0);
constexpr uint32_t kStateTipLevelNameText = 25856;
constexpr uint32_t kStateTipEndText = 25857;
constexpr uint32_t kStateTipCyclesText = 26053;
constexpr uint32_t kStateMenuGoToText = 25805;
constexpr uint32_t kStateMenuSortText = 25810;
constexpr uint32_t kStateMenuByNameText = 26051;
constexpr uint32_t kStateMenuByIdText = 26052;
constexpr uint32_t kStateMenuBreakText = 26011;
constexpr uint32_t kStateMenuEnableText = 25779;
constexpr uint32_t kStateMenuClearText = 25782;
constexpr uint32_t kStateTitleText = 26038;
constexpr const char* kStateBreakWindow = "DRIVER_STATE_BREAK";

// Menu texts, in the order they are loaded on the first menu.
enum StateMenuText : size_t
{
    // The values index menuTexts_, so this order must match the initializer list in
    // BuildContextMenu.
    kStateTextTitle,
    kStateTextEnable,
    kStateTextClear,
    kStateTextGoTo,
    kStateTextSort,
    kStateTextByName,
    kStateTextById,
    kStateTextBreak,
};

GdiColor StateStripeFamily(bool interrupt)
{
    return (interrupt ? UxColor::GetInterruptFamilyColor() : UxColor::GetEventLogFamilyColor()) & 0xFFFFFFu;
}

} // namespace

// The interrupt stripe takes its title from the kind row, while the unit stripe uses a fixed
// resource title.
DbuStateStripe::DbuStateStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind,
                               const Flavour& flavour)
    : DbuLogStripe(window, kind,
                   LoadStrW(flavour.interrupt ? kind.titleText : static_cast<uint32_t>(kStateTitleText))),
      kind_(kind), flavour_(flavour)
{
    const GdiColor family = StateStripeFamily(flavour.interrupt);
    SetColors({family, flavour.background, family, flavour.background});
    SetMarkColor(kStateStripeRed);
}

// The setups and the sort order were written as they changed: the host's storage and the log's
// manager may be gone by now.
DbuStateStripe::~DbuStateStripe() = default;

int DbuStateStripe::SettingsCore() const
{
    return settingsCore_;
}

std::string DbuStateStripe::SortKey() const
{
    const int core = SettingsCore();
    // Core 0, and every non-interrupt stripe, use the plain Sort key; core 2 stores under
    // SortCore2.
    return core > 0 ? "SortCore" + std::to_string(core) : std::string("Sort");
}

void DbuStateStripe::StoreSort() const
{
    // Storing is skipped when there is no Debug storage.
    if (UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug"))
        storage->Store(kind_.section, SortKey(), std::string(SortsByIndex() ? "1" : "0"));
}

bool DbuStateStripe::Initialize()
{
    // Only interrupts are per core: the unit log always asks for core 0.
    manager_ = GetStateLogManager(flavour_.interrupt, flavour_.interrupt ? Window().CurrentCore() : 0);
    if (!manager_)
        return false;
    keeper_ = manager_->Keeper();
    // The core the manager serves, not the window's current core, keys the setups and the sort
    // order.
    settingsCore_ = flavour_.interrupt ? manager_->Core() : 0;
    LoadSetups(kind_.section, SettingsCore());
    // The default sort is by index when the manager reports IsKindOne; a stored value overrides
    // it.
    bool byIndex = manager_->IsKindOne();
    std::string text;
    if (const UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
        storage && storage->Load(kind_.section, SortKey(), text))
    {
        // Any non-zero number means true; what does not read as one counts as zero.
        char* end = nullptr;
        byIndex = std::strtoul(text.c_str(), &end, 10) != 0;
    }
    SetSorting(true, byIndex, true);
    AttachContent(manager_->GetStripeContent());
    return true;
}

DbuTimeRange DbuStateStripe::GetDataTimeRange()
{
    // An id still active lasts until the latest time the log knows of, not its last entry.
    uint64_t first = 0;
    if (!Content() || !Content()->GetFirstTime(first))
        return {};
    return {first, Content()->GetLatestTime(Window().IsSampledTime() ? 1 : 0)};
}

void DbuStateStripe::GetGraphColors(bool evenRow, GraphColors& colors) const
{
    DbuStripe::GetGraphColors(evenRow, colors);
    const GdiColor family = StateStripeFamily(flavour_.interrupt);
    // Only these slots are overridden; the others keep the base's values. Odd rows use the
    // alternated family colour.
    colors.at[0] = kStateStripeRed;
    colors.at[1] = evenRow ? family : UxColor::AltStripe(family) & 0xFFFFFFu;
    colors.at[3] = flavour_.background;
    colors.at[4] = flavour_.background;
    colors.at[5] = family;
    colors.at[6] = flavour_.dark;
    colors.at[8] = family;
    colors.at[10] = flavour_.light;
}

void DbuStateStripe::GetDefaultSetup(GraphSetup& setup) const
{
    // Binary only, with range mode 3 as both the current and the saved mode.
    setup = GraphSetup{};
    setup.kind = kDbuGraphBinary;
    setup.heightFactor = 1;
    setup.rangeMode = 3;
    setup.savedRangeMode = 3;
    setup.showValues = true;
    setup.allowedKinds = 0x8008; // binary only, and no renderer submenu
    setup.allowSourceSwitch = false;
    setup.allowListWindow = false;
}

void DbuStateStripe::OnSourcesRebuilt()
{
    // Cleared first, so a missing manager or an empty used list leaves no stale lanes.
    laneStates_.clear();
    if (!manager_)
        return;
    const std::vector<uint32_t> used = manager_->UsedIds();
    if (used.empty())
        return;
    // Lanes follow Rows() order, and only rows whose id is in use and has state info get one;
    // LaneOf finds them again through RecordOfRow.
    for (const SourceRow& row : Rows())
    {
        DbuStateInfo info;
        if (std::find(used.begin(), used.end(), row.source) != used.end() &&
            manager_->GetStateInfo(row.source, info))
            laneStates_.push_back({row.source, info});
    }
}

const DbuStateStripe::LaneState* DbuStateStripe::LaneOf(size_t row) const
{
    return RecordOfRow(laneStates_, &LaneState::source, row);
}

bool DbuStateStripe::GetSampleToolTip(uint64_t, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                                      uint64_t& identity)
{
    // Reset before any early return, so GetTooltip sees no end entry unless this call finds one.
    toolTipEndEntry_ = ~uint64_t{0};
    const LaneState* lane = LaneOf(row);
    if (!keeper_ || !lane || !Content())
        return false;
    // The stay drawn under the pointer is the one the row's last entry in the pointer's column,
    // or left of it, leaves the row in; a stay that ends inside the column is drawn there too
    // (wholly, in a column wider than the stay), and is the one the column shows.
    const DbuTimeRange pointer = PointerSpan(time);
    const DbuLogKeeperLock lock(*keeper_);
    uint64_t lastTime = 0;
    uint64_t lastSequence = 0;
    DbuStateLogEntry last;
    if (pointer.last == kDbuNoTime ||
        !FindSourceAtOrBefore(lane->source, pointer.last, lastTime, lastSequence) ||
        !keeper_->GetEntry(lastSequence, last))
        return false;
    Dbu::Trace::Timestamp enterTime;
    Dbu::Trace::Timestamp leaveTime;
    uint64_t enterSequence = 0;
    uint64_t leaveSequence = DbuStateLogKeeper::kNoPosition;
    // Example: the row's last entry at or before the column's end is a leave inside the column.
    // The interval one tick before that leave is the stay it closes, and it is accepted only if
    // its leave is that same entry. Otherwise, and when the leave's count is 0 (one tick earlier
    // would underflow), the interval at the last entry's time is used.
    const bool endsInColumn =
        last.status == DbuStateLogKeeper::kLeave && lastTime >= pointer.first && last.time.Count() != 0;
    const bool found =
        (endsInColumn &&
         keeper_->FindInterval(lane->info.id,
                               Dbu::Trace::Timestamp::OfCount(last.time.Source(), last.time.Count() - 1),
                               enterTime, leaveTime, enterSequence, leaveSequence) &&
         leaveSequence == lastSequence) ||
        keeper_->FindInterval(lane->info.id, last.time, enterTime, leaveTime, enterSequence, leaveSequence);
    if (!found)
        return false;
    tip.left = TimeInfo().TimeToPixel(enterTime.ToNanoseconds()).x;
    identity = enterSequence;
    // A stay with no leave yet, or one that leaves after to, is drawn up to to and keeps no end
    // entry, so the tip shows the open-interval text.
    uint64_t end = to;
    if (leaveSequence != DbuStateLogKeeper::kNoPosition && leaveTime.ToNanoseconds() <= to)
    {
        toolTipEndEntry_ = leaveSequence;
        end = leaveTime.ToNanoseconds();
    }
    tip.right = TimeInfo().TimeToPixel(end).x;
    return true;
}

std::string DbuStateStripe::TimeText(Dbu::Trace::Timestamp time, bool exact) const
{
    const std::string prefix = exact ? std::string() : "~";
    // With a time choice, elapsed and raw counts appear together in one formatted text; otherwise
    // a single time text with a us suffix is used.
    if (manager_ && manager_->HasTimeChoice())
        return (ResFormat(kStateTipCyclesText) % (prefix + time.ToString(1, 0)) %
                (prefix + time.ToString(0, 0)))
            .Str();
    return prefix + time.ToString(5, 2) + " us";
}

std::string DbuStateStripe::GetTooltip(int, int y)
{
    std::string text;
    if (!keeper_ || Rows().empty())
        return text;
    const LaneState* lane = LaneOf(RowAtY(y));
    if (!lane)
        return text;
    const DbuLogKeeperLock lock(*keeper_);
    DbuStateLogEntry start;
    if (!keeper_->GetEntry(ToolTipIdentity(), start))
        return text;
    DbuStateLogEntry end;
    const bool hasEnd = toolTipEndEntry_ != ~uint64_t{0} && keeper_->GetEntry(toolTipEndEntry_, end);
    const char* levelName = DbuStateLevelName(start.level);
    // Levels 2 to 4 get a level name when the keeper has levels; any other level is shown as its
    // number in the flavour's text.
    if (keeper_->HasLevels() && start.level >= 2 && start.level <= 4)
        text = (ResFormat(kStateTipLevelNameText) % lane->info.name % levelName %
                start.time.ClockDescription() % TimeText(start.time, !start.flagged))
                   .Str();
    else
        text = (ResFormat(flavour_.numberedLevelText) % lane->info.name % start.level %
                start.time.ClockDescription() % TimeText(start.time, !start.flagged))
                   .Str();
    text += "\n";
    if (hasEnd)
        text += (ResFormat(kStateTipEndText) % TimeText(end.time, !end.flagged) %
                 TimeText(end.time - start.time, !start.flagged && !end.flagged))
                    .Str();
    else
        text += LoadStr(flavour_.openIntervalText);
    return text;
}

void DbuStateStripe::BuildContextMenu(int, int y, std::vector<DbuGraphMenuItem>& items)
{
    if (!IsAttached())
        return;
    // The texts load once, on the first menu, and are reused afterwards, so Title() is captured at
    // that moment.
    if (menuTexts_.empty())
        menuTexts_ = {Title(),
                      LoadStrW(kStateMenuEnableText),
                      LoadStrW(kStateMenuClearText),
                      LoadStrW(kStateMenuGoToText),
                      L">" + LoadStrW(kStateMenuSortText),
                      LoadStrW(kStateMenuByNameText),
                      LoadStrW(kStateMenuByIdText),
                      LoadStrW(kStateMenuBreakText)};
    const bool withRows = !Rows().empty();
    items.push_back({menuTexts_[kStateTextTitle], 0, false, false});
    items.push_back({menuTexts_[kStateTextEnable], kCmdEnable, true, IsEnabled()});
    items.push_back({menuTexts_[kStateTextClear], kCmdClear, IsEnabled() && withRows, false});
    if (IsEnabled() && withRows)
    {
        items.push_back({menuTexts_[kStateTextGoTo], kCmdGoTo, true, false});
        items.push_back({menuTexts_[kStateTextSort], 0, true, false});
        items.push_back({menuTexts_[kStateTextByName], kCmdSortByName, true, !SortsByIndex()});
        items.push_back({menuTexts_[kStateTextById], kCmdSortById, true, SortsByIndex()});
        items.push_back({L"<", 0, true, false});
        // The lane submenu is titled with the name of the lane under the pointer, or left empty
        // when that row has no lane.
        const LaneState* lane = LaneOf(RowAtY(y));
        items.push_back({L">" + UxM2U(lane ? lane->info.name : std::string()), 0, true, false});
        items.push_back({L"Previous", kCmdPrevious, true, false});
        items.push_back({L"Next", kCmdNext, true, false});
        items.push_back({L"<", 0, true, false});
    }
    if (manager_ && manager_->HasBreakSupport())
        items.push_back({menuTexts_[kStateTextBreak], kCmdBreakWindow, true, false});
}

void DbuStateStripe::OnContextCommand(int x, int y, int id)
{
    if (!IsAttached())
        return;
    // Handled before the rows check, so it also works on an empty stripe; it asks for no redraw.
    if (id == kCmdBreakWindow)
    {
        DfShowListWindow(kStateBreakWindow);
        SetRedrawPending(false);
        return;
    }
    if (Rows().empty())
    {
        // The base switches the graph and asks for the redraw.
        if (id == kCmdEnable)
            DbuLogStripe::OnContextCommand(x, y, id);
        return;
    }
    bool redraw = false;
    switch (id)
    {
    case kCmdEnable:
    case kCmdClear:
        // Enable and clear are left wholly to the base, which asks for its own redraw, so this
        // returns instead of setting redraw.
        DbuLogStripe::OnContextCommand(x, y, id);
        return;
    case kCmdGoTo:
        GoToTime(PixelToTime(x), x, y);
        break;
    case kCmdSortByName:
    case kCmdSortById:
        SetSorting(true, id == kCmdSortById, true);
        // Stored at once under the core's sort key, so the next Initialize restores it.
        StoreSort();
        redraw = true;
        break;
    case kCmdPrevious:
    case kCmdNext:
    {
        const LaneState* lane = LaneOf(RowAtY(y));
        const uint64_t time = PixelToTime(x);
        uint64_t found = 0;
        uint64_t sequence = 0;
        // Searches only the lane's own id from the clicked time; the marker moves only when an
        // entry is found.
        const bool any =
            lane && (id == kCmdPrevious ? Content()->FindPrevSourceTime(lane->source, time, found, sequence)
                                        : Content()->FindNextSourceTime(lane->source, time, found, sequence));
        if (any)
        {
            Window().ShowTimeMarker(found, GetKey());
            redraw = true;
        }
        break;
    }
    default:
        break;
    }
    SetRedrawPending(redraw);
}

bool DbuStateStripe::GetListWindowName(std::string& name) const
{
    name = kStateBreakWindow;
    return true;
}

void DbuStateStripe::GoToTime(uint64_t time, int, int)
{
    if (Rows().empty() || !Content() || !keeper_)
        return;
    uint64_t found = 0;
    uint64_t sequence = 0;
    // The last entry of any id drawn in the pointer's column or left of it.
    if (!FindDrawnAtOrBefore(kAnySource, time, found, sequence))
        return;
    Window().ShowTimeMarker(found, GetKey());
    // The selection is set only while a list window is live; it counts from the first retained
    // entry.
    if (UxFlatListWindowProvider* window = GetLogWindow())
        window->SetSelection(static_cast<int64_t>(sequence - Content()->GetFirstSequence()));
    DbuStateLogEntry entry;
    bool read = false;
    {
        // The lock is held only while the entry is copied out.
        const DbuLogKeeperLock lock(*keeper_);
        read = keeper_->GetEntry(sequence, entry);
    }
    // An entry without an address clears the code mark instead of leaving a stale one.
    if (read && entry.addressPresent)
        Content()->GoToCode(entry.address);
    else
        Content()->ClearCodeMark();
}

// The interrupt flavour is per core and uses one colour for both background and light.
DbuInterruptStripe::DbuInterruptStripe(DbuGraphWindow& window)
    : DbuStateStripe(window, kDbuInterruptStripeKind,
                     {true, 25856, 25858, GdiRGB(155, 205, 155), GdiRGB(0, 0, 0), GdiRGB(155, 205, 155)})
{
}

UxFlatListWindowProvider* DbuInterruptStripe::GetLogWindow() const
{
    return DbuLogWindowBase::Live(DbuLogWindowKind::InterruptLog);
}

DbuUnitStripe::DbuUnitStripe(DbuGraphWindow& window)
    : DbuStateStripe(window, kDbuUnitStripeKind,
                     {false, 26039, 26040, GdiRGB(139, 95, 101), GdiRGB(139, 95, 101), GdiRGB(205, 183, 181)})
{
}

UxFlatListWindowProvider* DbuUnitStripe::GetLogWindow() const
{
    return DbuLogWindowBase::Live(DbuLogWindowKind::StateLog);
}
