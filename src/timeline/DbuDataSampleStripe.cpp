/*
 * Binds a log stripe to a data-sample source found at run time through a process-wide finder
 * pointer. DbuSetDataSampleStripeFinder installs that pointer, and Initialize asks it for the
 * source, loads the remembered row setups and attaches the source's content. OnSourcesRebuilt
 * refreshes the per-row setup records that InfoOf looks up. GetSampleToolTip picks the sample
 * whose span the pointer is on and hands back its sequence as the tip identity, which GetTooltip
 * then reads under the keeper's lock to build the text. GoToTime moves the window's time marker to
 * a row's sample and clicks the matching line in the list window.
 */
#include "timeline/DbuDataSampleStripe.h"

#include "timeline/DbuDataStripe.h"

#include "logs/DbuLogKeeper.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "runtime/ResString.h"

#include <cstdio>

namespace
{

constexpr uint32_t kDataSampleTipText = 25986;
constexpr uint32_t kDataSampleTipNoneText = 25875;
constexpr const char* kDataSampleListWindow = "DRIVER_DATA_SAMPLE";

// The finder is a function-local static so it is already null before any caller runs, whatever
// order the static initialisers run in; a null finder means there is no source.
DbuDataSampleStripeFinder& DataSampleStripeFinder()
{
    static DbuDataSampleStripeFinder finder = nullptr;
    return finder;
}

// A stamp in whole milliseconds with the unit.
std::string DataSampleStripeMs(Dbu::Trace::Timestamp time)
{
    return time.ToString(4, 0) + " ms";
}

} // namespace

void DbuSetDataSampleStripeFinder(DbuDataSampleStripeFinder finder)
{
    DataSampleStripeFinder() = finder;
}

DbuDataSampleStripeSource* DbuFindDataSampleStripeSource()
{
    const DbuDataSampleStripeFinder finder = DataSampleStripeFinder();
    // Without an installed finder this yields null, so Initialize fails instead of calling through
    // a null pointer.
    return finder ? finder() : nullptr;
}

DbuDataSampleStripe::DbuDataSampleStripe(DbuGraphWindow& window)
    : DbuLogStripe(window, kDbuDataSampleStripeKind)
{
    SetColors(DbuDataFamilyStripeColors());
    SetMarkColor(kDbuDataFamilyMarkColor);
    SetSorting(true, true, true);
}

// The remembered setups were written as they changed: the host's storage may be gone by now.
DbuDataSampleStripe::~DbuDataSampleStripe() = default;

bool DbuDataSampleStripe::Initialize()
{
    source_ = DbuFindDataSampleStripeSource();
    // A missing source and a source without content both fail before any setups are loaded or
    // content attached.
    if (!source_ || !source_->Content())
        return false;
    // Setups come from the kind's own section with 0 as the second argument, whereas the data
    // stripe passes its manager's core.
    LoadSetups(kDbuDataSampleStripeKind.section, 0);
    AttachContent(source_->Content());
    return true;
}

void DbuDataSampleStripe::GetGraphColors(bool evenRow, GraphColors& colors) const
{
    // Only the last two colour positions are chosen here: an even/odd pair that matches the shared
    // eleventh position, and one fixed colour.
    DbuDataFamilyGraphColors(evenRow, evenRow ? GdiRGB(176, 224, 230) : GdiRGB(255, 204, 153),
                             GdiRGB(108, 206, 240), colors);
}

void DbuDataSampleStripe::GetDefaultSetup(GraphSetup& setup) const
{
    // True lets rows open a list window, which the data stripe's default does not allow;
    // GetListWindowName supplies that window's name.
    DbuDataFamilyDefaultSetup(true, setup);
}

void DbuDataSampleStripe::OnSourcesRebuilt()
{
    // Rebuilds the records keyed by RowInfo::id; the lambda reports false when source_ is null or
    // the source has no setup for the id.
    CollectSourceRecords(rowInfos_, &RowInfo::id,
                         [this](uint32_t id, RowInfo& info)
                         { return source_ && source_->GetSetup(id, info.setup); });
}

const DbuDataSampleStripe::RowInfo* DbuDataSampleStripe::InfoOf(size_t row) const
{
    return RecordOfRow(rowInfos_, &RowInfo::id, row);
}

bool DbuDataSampleStripe::GetListWindowName(std::string& name) const
{
    // This name differs from kDataSampleListWindow, which is the window GoToTime clicks in.
    name = "DRIVER_DATA_SAMPLE_SETUP";
    return true;
}

bool DbuDataSampleStripe::GetSampleToolTip(uint64_t, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                                           uint64_t& identity)
{
    DbuLogKeeper* keeper = source_ ? source_->Keeper() : nullptr;
    // The row is checked against Rows() before it is used as an index, and the lock below needs a
    // live keeper.
    if (!keeper || !Content() || row >= Rows().size() || time == kDbuNoTime)
        return false;
    const uint32_t id = Rows()[row].source;
    const DbuLogKeeperLock lock(*keeper);
    // The sample whose value the line holds from the pointer's column on, which may be drawn in
    // it.
    uint64_t previous = 0;
    uint64_t sequence = 0;
    if (!FindDrawnAtOrBefore(id, time, previous, sequence))
        return false;
    // The sequence becomes the tip's identity, which GetTooltip later reads back through
    // ToolTipIdentity to fetch the entry.
    identity = sequence;
    tip.left = TimeInfo().TimeToPixel(previous).x;
    uint64_t next = 0;
    uint64_t nextSequence = 0;
    // The span ends at the row's next sample, or at `to` when the row has none after it.
    const uint64_t end = Content()->FindNextSourceTime(id, previous, next, nextSequence) ? next : to;
    tip.right = TimeInfo().TimeToPixel(end).x;
    return true;
}

std::string DbuDataSampleStripe::GetTooltip(int, int y)
{
    std::string text;
    DbuLogKeeper* keeper = source_ ? source_->Keeper() : nullptr;
    if (!keeper || Rows().empty())
        return text;
    const RowInfo* info = InfoOf(RowAtY(y));
    if (!info)
        return text;
    DbuDataSampleStripeEntry entry;
    {
        const DbuLogKeeperLock lock(*keeper);
        // The lock covers only this read; the text below is built after it is released.
        if (!source_->ReadEntry(ToolTipIdentity(), entry))
            return text;
    }
    char address[32];
    // Only the low 32 bits of the address are printed, and the trailing newline puts the clock
    // description on its own line.
    std::snprintf(address, sizeof address, "0x%X\n", static_cast<uint32_t>(info->setup.address));
    const std::string head = info->setup.expression + " @ " + address + entry.time.ClockDescription();
    const uint32_t slot = ToolTipSource();
    // A value is shown only when the tool tip's slot is in range and that slot is both present and
    // valid. For example, slot 4 with kSlots 4 falls to the none text.
    const std::string value =
        slot < DbuDataSampleStripeEntry::kSlots && entry.present[slot] && entry.valid[slot]
            ? Content()->GetValueText(info->id, entry.value[slot], 0)
            : LoadStr(kDataSampleTipNoneText);
    // Each statistic stays "-" unless the source returns statistics marked valid.
    std::string largest = "-", largestAt = "-", smallest = "-", smallestAt = "-";
    DbuLogValueStats stats;
    if (source_->GetStatistics(info->id, stats) && stats.valid)
    {
        largest = Content()->GetValueText(info->id, static_cast<uint32_t>(stats.maximum), 0);
        largestAt = DataSampleStripeMs(stats.maximumTime);
        smallest = Content()->GetValueText(info->id, static_cast<uint32_t>(stats.minimum), 0);
        smallestAt = DataSampleStripeMs(stats.minimumTime);
    }
    // Seven arguments fill the format in order: head, value, sample time, largest value and its
    // time, smallest value and its time.
    return (ResFormat(kDataSampleTipText) % head % value % DataSampleStripeMs(entry.time) % largest %
            largestAt % smallest % smallestAt)
        .Str();
}

void DbuDataSampleStripe::GoToTime(uint64_t time, int, int y)
{
    if (Rows().empty() || !Content() || time == kDbuNoTime)
        return;
    const uint32_t id = Rows()[RowAtY(y)].source;
    uint64_t found = 0;
    uint64_t sequence = 0;
    if (FindDrawnAtOrBefore(id, time, found, sequence))
    {
        Window().ShowTimeMarker(found, GetKey());
        if (UxListWindow* window = UxFindListWindow(kDataSampleListWindow))
            window->Click(static_cast<int64_t>(sequence - Content()->GetFirstSequence()));
    }
    // The code mark is cleared whether or not a sample was found, because the sample entry has no
    // program counter to show.
    Content()->ClearCodeMark();
}
