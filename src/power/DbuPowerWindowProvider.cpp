/*
 * Drives the power log and power sampling list windows. A shared base lists one row per keeper
 * entry: a time column, an optional PC column and one column per channel the manager describes,
 * where each channel cell carries a bar fraction and the formatted value. The log and sampling
 * subclasses fill the leading cells and handle double-clicks each in their own way. A two-slot
 * static table holds the most recently built window of each flavour, which Live and
 * DbuPostPowerWindowUpdate use to reach it. A factory per flavour makes these windows, and
 * DbuRegisterPowerWindows enters it in the framework's table beside the data log windows.
 */
#include "power/DbuPowerWindowProvider.h"

#include "mfc/DfListWindows.h"
#include "norfra/UxColor.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerTexts.h"
#include "power/DbuPowerWindowTables.h"
#include "runtime/ResString.h"
#include "runtime/UxUniversalFlatWrapper.h"
#include "timeline/DbuGraphWindow.h"

#include <cstdio>
#include <memory>
#include <new>
#include <sstream>

namespace
{

// Starting widths of the time, PC and channel columns.
constexpr int32_t kPowerTimeWidth = 180;
constexpr int32_t kPowerPcWidth = 130;
constexpr int32_t kPowerChannelWidth = 130;
// Text colour of overflow rows and below-range values, and the second colour of the above-range
// format.
constexpr UxColorRef kPowerRed = 230;
constexpr UxColorRef kPowerWhite = 0xFFFFFF;
// Text colour of a row whose defined channels have all been removed.
constexpr UxColorRef kPowerRemovedText = 0x00B4B4FF;

// Slot 0 is the log window and slot 1 the sampling window; as a function-local static, the table
// exists before the first window's constructor writes to it.
std::array<DbuPowerWindowProvider*, 2>& LivePowerWindows()
{
    static std::array<DbuPowerWindowProvider*, 2> windows{};
    return windows;
}

} // namespace

const char* DbuPowerWindowName(bool sampling)
{
    return sampling ? "DRIVER_POWER_SAMPLE" : "DRIVER_POWER_LOG";
}

const char* DbuPowerSetupWindowName(bool sampling)
{
    return sampling ? "DRIVER_POWER_SAMPLE_SETUP" : "DRIVER_POWER_LOG_SETUP";
}

double DbuPowerBarFraction(uint32_t value, uint32_t rawMin, uint32_t rawMax, int& held)
{
    // held reports the clamping: 1 means the value was cut down to rawMax, -1 means it was raised
    // to rawMin. Example with rawMin 100 and rawMax 1000: 1200 gives held 1 and 0.9, 50 gives held
    // -1 and 0, and 550 gives 0.45.
    held = 0;
    if (value > rawMax)
    {
        value = rawMax;
        held = 1;
    }
    else if (value < rawMin)
    {
        value = rawMin;
        held = -1;
    }
    // The fraction is of the raw maximum, not of the raw range's width.
    if (rawMax == 0 || value < rawMin)
        return 0.0;
    return static_cast<double>(value - rawMin) / static_cast<double>(rawMax);
}

void DbuPostPowerWindowUpdate(bool sampling, bool full)
{
    // The window is looked up inside the posted task, so the update runs on the UI thread and is
    // skipped when the window closed before the task ran.
    UxPostToUiThread(
        [sampling, full]
        {
            DbuPowerWindowProvider* window = DbuPowerWindowProvider::Live(sampling);
            if (!window)
                return;
            if (full)
                window->FullUpdate(-1);
            else
                window->UpdateRows();
        });
}

DbuPowerWindowProvider::DbuPowerWindowProvider(bool sampling) : sampling_(sampling)
{
    // -1 marks a channel that has no column until GetColumnHeaders assigns one.
    channelColumn_.fill(-1);
    // Without a manager or keeper, the PC column and time display keep their member defaults.
    if (const DbuPowerManager* manager = Manager())
        pcColumn_ = manager->GetListWindowFlag();
    if (const DbuPowerKeeper* keeper = Keeper())
        showTime_ = keeper->GetShowTime();
    UpdateFormats();
    RefreshChannels();
    // Takes the flavour's slot, replacing any earlier window of the same flavour.
    LivePowerWindows()[sampling_ ? 1 : 0] = this;
}

DbuPowerWindowProvider::~DbuPowerWindowProvider()
{
    DbuPowerWindowProvider*& live = LivePowerWindows()[sampling_ ? 1 : 0];
    // The slot is cleared only while it still points here, so destroying an older window does not
    // unregister a newer one.
    if (live == this)
        live = nullptr;
}

DbuPowerWindowProvider* DbuPowerWindowProvider::Live(bool sampling)
{
    return LivePowerWindows()[sampling ? 1 : 0];
}

DbuPowerManager* DbuPowerWindowProvider::Manager() const
{
    return GetPowerManager(sampling_);
}

DbuPowerKeeper* DbuPowerWindowProvider::Keeper() const
{
    const DbuPowerManager* manager = Manager();
    return manager ? manager->Keeper() : nullptr;
}

bool DbuPowerWindowProvider::ShowsEntries() const
{
    // The host may switch the log behind the window's back (its logs command): the window asks.
    const DbuPowerKeeper* keeper = Keeper();
    // Manager() cannot be null here, since a keeper is reached only through a manager.
    return keeper && keeper->IsLogEnabled() && Manager()->DefinedChannelCount() != 0;
}

void DbuPowerWindowProvider::UpdateFormats()
{
    // Every cell is read-only with the family background and an alternate stripe; above-range
    // cells get white text with red as their second colour, and below-range cells get red text.
    const UxColorRef background = UxColor::GetPowerLogFamilyColor();
    UxCellFormat cell;
    cell.readOnly = 1;
    cell.background = background;
    cell.secondColor = UxColor::AltStripe(background);
    formats_.fill(cell);
    formats_[kAboveFormat].textColor = kPowerWhite;
    formats_[kAboveFormat].secondColor = kPowerRed;
    formats_[kBelowFormat].textColor = kPowerRed;
}

void DbuPowerWindowProvider::RefreshChannels()
{
    DbuPowerManager* manager = Manager();
    if (!manager)
    {
        channels_.clear();
        return;
    }
    // Channel info is reloaded on the first call and afterwards only when the manager reports a
    // change; otherwise the cached list stands.
    if (channelsLoaded_ && !manager->TakeChannelsChanged())
        return;
    channelsLoaded_ = true;
    channels_.clear();
    bool first = true;
    const DbuPowerKeeper* keeper = manager->Keeper();
    // The keeper's last source index bounds the loop, and the second condition keeps that index
    // within the arrays.
    const uint32_t last = keeper ? keeper->GetLastSourceIndex() : DbuPowerKeeper::kChannels - 1;
    for (uint32_t channel = 0; channel <= last && channel < DbuPowerKeeper::kChannels; ++channel)
    {
        ListedChannel listed;
        listed.channel = channel;
        // A channel the manager has no info for gets no column.
        if (!manager->GetChannelInfo(channel, listed.info))
            continue;
        // pcSize_ becomes the widest PC size among the listed channels, for example 3 when
        // channels report 2 and 3.
        if (first || listed.info.pcSizeInBytes > pcSize_)
            pcSize_ = listed.info.pcSizeInBytes;
        first = false;
        channels_.push_back(listed);
    }
    // Sizes outside 1 to 4 bytes fall back to 4, so the PC text always has a usable width.
    if (pcSize_ < 1 || pcSize_ > 4)
        pcSize_ = 4;
}

void DbuPowerWindowProvider::AcknowledgeUpdate(uint64_t sequence)
{
    UxFlatListWindowProvider::AcknowledgeUpdate(sequence);
    // Earlier acknowledgements are ignored: a pending clear and a channel refresh happen only once
    // the view has caught up with the latest update.
    if (sequence != LatestIssuedUpdate())
        return;
    if (DbuPowerManager* manager = Manager())
        manager->ApplyPendingClear();
    RefreshChannels();
}

int32_t DbuPowerWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    UpdateFormats();
    RefreshChannels();
    headers.clear();
    headers.push_back({LoadStrW(showTime_ ? DbuPowerText::kTimeTitle : DbuPowerText::kCyclesTitle),
                       kPowerTimeWidth, formats_[kCellFormat]});
    if (pcColumn_)
        headers.push_back({LoadStrW(DbuPowerText::kPcTitle), kPowerPcWidth, formats_[kPcFormat]});
    // channelColumn_ maps a channel number to its position among the channel columns, not among
    // all columns. With channels 0 and 3 listed, entries 0 and 3 become 0 and 1 and every other
    // entry stays -1.
    channelColumn_.fill(-1);
    for (size_t index = 0; index < channels_.size(); ++index)
    {
        const ListedChannel& listed = channels_[index];
        // Header text is the channel title followed by its display unit in square brackets.
        headers.push_back({listed.info.title + L" [" + listed.info.showUnit + L"]", kPowerChannelWidth,
                           formats_[kCellFormat]});
        channelColumn_[listed.channel] = static_cast<int32_t>(index);
    }
    // columnCount_ counts the leading columns too; rows and notices are sized to it.
    columnCount_ = headers.size();
    return static_cast<int32_t>(columnCount_);
}

int64_t DbuPowerWindowProvider::NumberOfRows()
{
    // With the log off or no channels defined, the window shows a single notice row.
    return ShowsEntries() ? static_cast<int64_t>(Keeper()->GetEntryCount()) : 1;
}

void DbuPowerWindowProvider::NoticeRow(UxRowContent& content, uint32_t textId) const
{
    // A notice fills every column with an empty cell in notice format and puts its indented text
    // in the first cell.
    content.cells.assign(columnCount_, std::wstring());
    content.formats.assign(columnCount_, formats_[kNoticeFormat]);
    content.cells[0] = L"     " + LoadStrW(textId);
}

bool DbuPowerWindowProvider::GetRowCells(int64_t row, UxRowContent& content)
{
    // columnCount_ stays 0 until the headers have been asked for.
    if (columnCount_ == 0)
    {
        // A row asked for before the columns: they are set up as the window would.
        std::vector<UxColumnHeader> headers;
        GetColumnHeaders(headers);
    }
    const DbuPowerKeeper* keeper = Keeper();
    if (!keeper || !keeper->IsLogEnabled())
    {
        if (row != 0)
            return false;
        NoticeRow(content, DbuPowerText::kLogOff);
        return true;
    }
    const DbuPowerManager* manager = Manager();
    if (manager->DefinedChannelCount() == 0)
    {
        if (row != 0)
            return false;
        NoticeRow(content, DbuPowerText::kNoChannels);
        return true;
    }
    if (row < 0)
        return false;
    DbuPowerEntry entry;
    // An entry the keeper cannot give becomes a blank row in notice format, so the row count stays
    // as reported.
    if (!keeper->GetEntryAtRow(static_cast<uint64_t>(row), entry))
    {
        content.cells.assign(columnCount_, std::wstring());
        content.formats.assign(columnCount_, formats_[kNoticeFormat]);
        return true;
    }
    content.cells.clear();
    content.formats.clear();
    // True only when the entry had values and all of them are removed: masks 0b11 and 0b11 give
    // true, while a valueMask of 0 gives false.
    const bool allRemoved = entry.valueMask != 0 && (entry.valueMask & ~entry.removedMask) == 0;
    // Overflow takes precedence over removal, and removal over the default colour.
    const UxColorRef rowColour = entry.overflow ? kPowerRed
                                 : allRemoved   ? kPowerRemovedText
                                                : UxListWindowProvider::kDefaultColor;
    bool stop = false;
    const size_t leading = FillLeadingCells(allRemoved, entry, rowColour, content, stop);
    // Overflow rows and rows whose leading cells stop them get no channel cells and are padded to
    // at least columnCount_. A sampling overflow returns 2 leading cells, so with 5 columns the
    // row is padded to 5.
    if (stop || entry.overflow)
    {
        content.cells.resize(std::max(columnCount_, leading));
        content.formats.resize(content.cells.size(), formats_[kCellFormat]);
        return true;
    }
    // Indexed by channel position, so the channel cells come out in header order; channels with no
    // value leave their cell empty.
    std::vector<std::wstring> texts(channels_.size());
    std::vector<UxCellFormat> formats(channels_.size(), formats_[kCellFormat]);
    for (uint32_t channel = 0; channel < DbuPowerKeeper::kChannels; ++channel)
    {
        const uint32_t bit = 1u << channel;
        const int32_t column = channelColumn_[channel];
        // A channel defined after the last refresh has no column yet: its value waits for one.
        if (!(entry.valueMask & bit) || (entry.removedMask & bit) || column < 0 ||
            static_cast<size_t>(column) >= channels_.size())
            continue;
        const DbuPowerChannelInfo& info = channels_[static_cast<size_t>(column)].info;
        int held = 0;
        const double fraction =
            DbuPowerBarFraction(entry.value[channel], info.rawMinValue, info.rawMaxValue, held);
        std::ostringstream text;
        // The cell text is the fraction in double braces followed by the formatted value, for
        // example {{0.45}} followed by the channel's value text.
        text << "{{" << fraction << "}}" << manager->FormatChannelValue(channel, entry.value[channel]);
        texts[static_cast<size_t>(column)] = UxM2U(text.str());
        // Clamping picks the format: above range, below range, or plain.
        formats[static_cast<size_t>(column)] = formats_[held > 0   ? kAboveFormat
                                                        : held < 0 ? kBelowFormat
                                                                   : kCellFormat];
    }
    // Channel cells are appended after the leading cells that FillLeadingCells already pushed.
    for (size_t column = 0; column < texts.size(); ++column)
    {
        content.cells.push_back(std::move(texts[column]));
        content.formats.push_back(formats[column]);
    }
    return true;
}

void DbuPowerWindowProvider::SetSelection(int64_t row)
{
    const DbuPowerKeeper* keeper = Keeper();
    const bool entries = ShowsEntries();
    const uint64_t first = keeper ? keeper->GetFirstSequence() : 0;
    // While the window shows a notice its one row stands for no entry: nothing is selected.
    if (!selection_.Set(row, first, entries ? static_cast<int64_t>(keeper->GetEntryCount()) : 0))
        return;
    UxFlatListWindowProvider::SetSelection(row);
}

int64_t DbuPowerWindowProvider::GetSelection()
{
    const DbuPowerKeeper* keeper = Keeper();
    // The stored selection is turned back into a row relative to the keeper's current first
    // sequence.
    return selection_.Get(keeper ? keeper->GetFirstSequence() : 0);
}

void DbuPowerWindowProvider::UpdateRows()
{
    if (!ShowsEntries())
        return;
    int64_t newest = 0;
    // When the selection follows the newest entry, the update moves to the newest row; otherwise
    // it keeps the current selection.
    NormalUpdate(selection_.FollowNewest(NumberOfRows(), newest) ? newest : GetSelection());
}

void DbuPowerWindowProvider::GetDefaultRowFormat(UxCellFormat& format)
{
    format = formats_[kCellFormat];
}

bool DbuPowerWindowProvider::GetHelpTag(std::string& tag)
{
    tag = sampling_ ? "QVW_DBU_WND_POWER_SAMPLE" : "QVW_DBU_WND_POWER_LOG";
    return true;
}

bool DbuPowerWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{0, 1, 1, 0}, UxColor::GetPowerLogFamilyColor()};
    return true;
}

bool DbuPowerWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    items.clear();
    const DbuPowerManager* manager = Manager();
    const DbuPowerKeeper* keeper = Keeper();
    const bool logOn = keeper && keeper->IsLogEnabled();
    const bool stopped = manager && !manager->IsRunning();
    const bool live = keeper && keeper->IsLiveEnabled();
    const std::string liveName = keeper ? keeper->LiveFileName() : std::string();
    // Each item gives its text, command, enabled state and checked state; enabling needs only a
    // keeper, and the check shows whether the log is on.
    items.push_back({LoadStrW(DbuPowerText::kEnable), kEnableCommand, keeper != nullptr, logOn});
    // Clearing and saving are offered only while the manager reports that the target is not
    // running.
    items.push_back({LoadStrW(DbuPowerText::kClear), kClearCommand, stopped, false});
    items.push_back({LoadStrW(DbuPowerText::kSaveTitle) + L"...", kSaveCommand, stopped && keeper, false});
    // An empty, disabled item between groups.
    items.push_back({std::wstring(), 3, false, false});
    // A live file can be chosen or cleared only while live logging is off.
    items.push_back({LoadStrW(DbuPowerText::kChooseLive), kChooseLiveCommand, keeper && !live, false});
    items.push_back({UxM2U((ResFormat(DbuPowerText::kEnableLive) % liveName).Str()), kLiveCommand,
                     keeper != nullptr, live});
    items.push_back({UxM2U((ResFormat(DbuPowerText::kClearLive) % liveName).Str()), kClearLiveCommand,
                     keeper && !live, false});
    // Only the log flavour offers the choice between time and cycles.
    if (!sampling_)
    {
        // Without a keeper the time item shows as checked.
        const bool showTime = !keeper || keeper->GetShowTime();
        items.push_back({std::wstring(), 7, false, false});
        items.push_back({LoadStrW(DbuPowerText::kShowTime), kShowTimeCommand, true, showTime});
        items.push_back({LoadStrW(DbuPowerText::kShowCycles), kShowCyclesCommand, true, !showTime});
    }
    items.push_back({std::wstring(), 10, false, false});
    items.push_back({LoadStrW(DbuPowerText::kOpenSetup), kOpenSetupCommand, true, false});
    return true;
}

void DbuPowerWindowProvider::HandleContextMenu(int32_t commandId)
{
    DbuPowerManager* manager = Manager();
    DbuPowerKeeper* keeper = Keeper();
    // Opening the set-up window needs no manager, so it is handled before the null checks.
    if (commandId == kOpenSetupCommand)
    {
        DfShowListWindow(DbuPowerSetupWindowName(sampling_));
        return;
    }
    if (!manager || !keeper)
        return;
    switch (commandId)
    {
    case kEnableCommand:
    {
        const bool on = !keeper->IsLogEnabled();
        keeper->SetLogEnabled(on);
        const int64_t rows = NumberOfRows();
        // After the log is switched on, the update goes to the last row; when it is switched off,
        // or there are no rows, it goes to row 0.
        NormalUpdate(on && rows > 0 ? rows - 1 : 0);
        return;
    }
    case kClearCommand:
        manager->Clear();
        return;
    case kSaveCommand:
        keeper->SaveToFile();
        return;
    case kChooseLiveCommand:
        keeper->ChooseLiveFile();
        return;
    case kLiveCommand:
        keeper->SetLiveEnabled(!keeper->IsLiveEnabled());
        return;
    case kClearLiveCommand:
        keeper->ClearLiveFile();
        return;
    case kShowTimeCommand:
    case kShowCyclesCommand:
    {
        if (sampling_)
            return;
        const bool on = commandId == kShowTimeCommand;
        keeper->SetShowTime(on);
        keeper->NoteShowTimeChange();
        // A full update happens only on a real change, because the first column's header switches
        // between the time and cycles titles.
        if (showTime_ != on)
        {
            showTime_ = on;
            FullUpdate(-1);
        }
        return;
    }
    default:
        return;
    }
}

size_t DbuPowerLogWindowProvider::FillLeadingCells(bool allRemoved, const DbuPowerEntry& entry,
                                                   UxColorRef rowColour, UxRowContent& content, bool& stop)
{
    stop = false;
    const DbuPowerManager* manager = Manager();
    UxCellFormat time = FormatOf(kCellFormat);
    // Entries with the producer's marker draw their time in style 2; the time cell takes the row
    // colour and ends with a space.
    if (entry.mark)
        time.style = 2;
    time.textColor = rowColour;
    content.cells.push_back(UxM2U((manager ? manager->GetTimeText(entry.time, ShowsTime()) : "") + " "));
    content.formats.push_back(time);
    if (!PcColumn())
        return 1;
    // The PC cell shows, in order of precedence: nothing for an all-removed row, the overflow
    // text, the no-PC text, the PC value, and otherwise dashes.
    std::wstring pc;
    if (allRemoved)
        pc.clear();
    else if (entry.overflow)
        pc = LoadStrW(DbuPowerText::kLogOverflow);
    else if (entry.noPc)
        pc = LoadStrW(DbuPowerText::kNoPc);
    else if (entry.pcValid)
    {
        char text[24];
        // Two hex digits per PC byte, zero-padded: with a PC size of 2, a PC of 0xAB prints as
        // 0x00AB.
        std::snprintf(text, sizeof text, "0x%.*X", static_cast<int>(2 * PcSize()),
                      entry.pc & DbuLogValueMask(PcSize()));
        pc = UxM2U(text);
    }
    else
        pc = L"---";
    content.cells.push_back(std::move(pc));
    content.formats.push_back(FormatOf(kCellFormat));
    return 2;
}

void DbuPowerLogWindowProvider::DoubleClick(int64_t row, int32_t /*column*/)
{
    if (!ShowsEntries() || row < 0)
        return;
    DbuPowerEntry entry;
    // The timeline marker moves to the entry's time; a valid PC also jumps to its source, and in
    // every other case the source highlight is cleared.
    if (Keeper()->GetEntryAtRow(static_cast<uint64_t>(row), entry))
    {
        DbuShowTimeMarkerAt(entry.time, "Power");
        if (PcColumn() && entry.pcValid)
        {
            DbuLogGotoSourceAtAddress(entry.pc);
            return;
        }
    }
    DbuLogClearSourceHighlight();
}

size_t DbuPowerSampleWindowProvider::FillLeadingCells(bool /*allRemoved*/, const DbuPowerEntry& entry,
                                                      UxColorRef /*rowColour*/, UxRowContent& content,
                                                      bool& stop)
{
    stop = false;
    content.cells.push_back(UxM2U(DbuPowerSampleTimeText(entry.time)));
    content.formats.push_back(FormatOf(kCellFormat));
    // An overflow sample stops the row: its second cell carries the overflow text in red, style 2,
    // and no channel cells follow.
    if (entry.overflow)
    {
        UxCellFormat overflow = FormatOf(kCellFormat);
        overflow.style = 2;
        overflow.textColor = kPowerRed;
        content.cells.push_back(LoadStrW(DbuPowerText::kSampleOverflow));
        content.formats.push_back(overflow);
        stop = true;
        return 2;
    }
    if (!PcColumn())
        return 1;
    // When the PC column is shown, samples leave it empty.
    content.cells.emplace_back();
    content.formats.push_back(FormatOf(kCellFormat));
    return 2;
}

void DbuPowerSampleWindowProvider::DoubleClick(int64_t row, int32_t /*column*/)
{
    DbuPowerEntry entry;
    // Power sampling's times are of the sampled-time window, not the timeline's.
    if (row >= 0 && Keeper() && Keeper()->GetEntryAtRow(static_cast<uint64_t>(row), entry) &&
        entry.time.IsConvertible())
        SampledTimelineShowTimeMarker(entry.time.ToNanoseconds(), "Power");
    // The source highlight is cleared after every double-click, whether or not the marker moved.
    DbuLogClearSourceHighlight();
}

namespace
{

// The flavour's list-model factory: it makes windows for whichever manager of the flavour
// exists when the host opens one.
class DbuPowerFactory final : public DfListModelFactory
{
public:
    explicit DbuPowerFactory(bool sampling)
        : DfListModelFactory(DbuPowerWindowName(sampling)), sampling_(sampling)
    {
    }

    std::string GetTitle() const override
    {
        return LoadStr(sampling_ ? DbuPowerText::kPowerSampleTitle : DbuPowerText::kPowerLogTitle);
    }
    UxListModel2* CreateModel() override { return Make(); }
    // The universal model wraps a fresh provider of the flavour's subclass; when the wrapper
    // cannot be allocated, the provider is detached and null is returned.
    UxUniversalListModel* CreateUniversalModel() override
    {
        DbuPowerWindowProvider* window = Make();
        if (!window)
            return nullptr;
        UxUniversalListModel* wrapper = nullptr;
        if (sampling_)
            wrapper = new (std::nothrow) UxUniversalFlatWrapper<DbuPowerSampleWindowProvider>(
                static_cast<DbuPowerSampleWindowProvider*>(window));
        else
            wrapper = new (std::nothrow) UxUniversalFlatWrapper<DbuPowerLogWindowProvider>(
                static_cast<DbuPowerLogWindowProvider*>(window));
        if (!wrapper)
            window->Detach();
        return wrapper;
    }

private:
    // Returns null when allocation fails.
    DbuPowerWindowProvider* Make() const
    {
        if (sampling_)
            return new (std::nothrow) DbuPowerSampleWindowProvider();
        return new (std::nothrow) DbuPowerLogWindowProvider();
    }

    bool sampling_;
};

} // namespace

// Each made on first use, after the framework's registry it enters, so that it leaves the registry
// before the registry goes.
DfListModelFactory& DbuPowerFactoryOf(bool sampling)
{
    if (sampling)
    {
        static DbuPowerFactory sample(true);
        static const UxListWinFactorySpec spec(DbuPowerWindowName(true),
                                               DbuPowerWindowId(DbuPowerWindowName(true)), "",
                                               GetResourceModule(), kDbuPowerWindowPosition);
        return sample;
    }
    static DbuPowerFactory log(false);
    static const UxListWinFactorySpec spec(DbuPowerWindowName(false),
                                           DbuPowerWindowId(DbuPowerWindowName(false)), "",
                                           GetResourceModule(), kDbuPowerWindowPosition);
    return log;
}

void DbuRegisterPowerWindows(bool sampling)
{
    // The framework's table comes first, so that the descriptions leave it before it goes.
    UxListWindowFactory2::Find({});
    // One list per flavour: the window's own name followed by the data log and data statistics
    // window names, handed over together with the factory.
    static const std::vector<std::string> neighbours[2] = {
        {DbuPowerWindowName(false), "DRIVER_DATA_LOG", "DRIVER_DATA_STAT"},
        {DbuPowerWindowName(true), "DRIVER_DATA_LOG", "DRIVER_DATA_STAT"}};
    DfRegisterListModelFactory(&DbuPowerFactoryOf(sampling), &neighbours[sampling ? 1 : 0]);
}
