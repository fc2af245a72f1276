/*
 * Shows an event log's channels as stripe rows bound to the event-log manager of the window's
 * current core. Rows drawn as bars resolve the pointer to the nearest event, through FindNearest
 * and a small pixel reach around BarXOf. Rows drawn as lines resolve it to the event whose value
 * the line holds. GetSampleToolTip records the chosen event's sequence as the tip identity.
 * GetTooltip reads that entry under the keeper's lock and adds the distances to the channel's
 * previous and next events, found by FindBeside, together with the channel's extremes.
 * OnSourcesRebuilt refreshes the four channel names the tip shows.
 */
#include "timeline/DbuEventStripe.h"

#include "logs/DbuEventLogManager.h"
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogWindowSupport.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace
{

constexpr const char* kEventStripeSection = "EventStripe";
constexpr GdiColor kEventStripeMark = GdiRGB(178, 34, 34);
constexpr GdiColor kEventStripeText = GdiRGB(139, 95, 101);
constexpr uint32_t kEventTipValueText = 25919;
constexpr uint32_t kEventTipValueAtPcText = 25933;
constexpr uint32_t kEventTipTimeText = 25934;
constexpr uint32_t kEventTipPreviousText = 25920;
constexpr uint32_t kEventTipNextText = 25921;
constexpr uint32_t kEventTipLargestText = 25935;
constexpr uint32_t kEventTipSmallestText = 25936;
// A bar's tip and double click reach this many pixels either side of the event.
constexpr int kEventBarReach = 2;

GdiColor EventFamilyColor()
{
    // The mask keeps the low 24 bits, the colour's three channels, and drops the top byte.
    return UxColor::GetEventLogFamilyColor() & 0xFFFFFFu;
}

std::string EventPcText(uint32_t pc)
{
    char text[16];
    // The PC always prints as eight zero-padded hex digits, for example 0x1F as 0x0000001F.
    std::snprintf(text, sizeof text, "0x%.*X", 8, pc);
    return text;
}

std::string EventApprox(bool exact)
{
    // True here means exact and gives no prefix; the data stripe's helper takes the opposite
    // sense.
    return exact ? std::string() : "~";
}

} // namespace

DbuEventStripe::DbuEventStripe(DbuGraphWindow& window) : DbuLogStripe(window, kDbuEventStripeKind)
{
    const GdiColor family = EventFamilyColor();
    SetColors({family, kEventStripeText, family, kEventStripeText});
    SetMarkColor(kEventStripeMark);
}

DbuEventStripe::~DbuEventStripe() = default;

bool DbuEventStripe::Initialize()
{
    manager_ = DbuEventLogManagerForCore(Window().CurrentCore());
    if (!manager_)
        return false;
    // One section serves every core.
    LoadSetups(kEventStripeSection, 0);
    keeper_ = manager_->Keeper();
    AttachContent(manager_->GetStripeContent());
    // Success depends on the content actually attaching, not only on a manager existing.
    return IsAttached();
}

void DbuEventStripe::GetGraphColors(bool evenRow, GraphColors& colors) const
{
    const GdiColor family = EventFamilyColor();
    // Neighbouring rows swap which of the family colour and its alternate comes first.
    const GdiColor alternate = UxColor::AltStripe(family);
    const GdiColor first = evenRow ? family : alternate;
    const GdiColor second = evenRow ? alternate : family;
    colors.at = {GdiRGB(178, 34, 34),
                 first,
                 second,
                 kEventStripeText,
                 GdiRGB(205, 201, 201),
                 family,
                 kEventStripeText,
                 kEventStripeText,
                 kEventStripeText,
                 first,
                 evenRow ? GdiRGB(238, 213, 210) : GdiRGB(205, 183, 181),
                 first,
                 first};
}

void DbuEventStripe::GetDefaultSetup(GraphSetup& setup) const
{
    // The setup is reset to its defaults first, so no field left unset below keeps an earlier
    // value.
    setup = GraphSetup{};
    setup.kind = kDbuGraphBar;
    setup.heightFactor = 1;
    setup.rangeMode = kDbuRangeNone;
    setup.savedRangeMode = kDbuRangeNone;
    setup.flagA = true;
    setup.showValues = true;
    setup.allowedKinds = 19; // line, bar and analog
    setup.allowSourceSwitch = true;
    setup.allowListWindow = false;
}

void DbuEventStripe::OnSourcesRebuilt()
{
    // Each of the four names is cleared first, so with a null manager every channel shows blank
    // rather than a stale name.
    for (uint32_t channel = 0; channel < channelNames_.size(); ++channel)
    {
        channelNames_[channel].clear();
        if (manager_)
            manager_->GetChannelName(channel, channelNames_[channel]);
    }
}

DbuEventStripe::Neighbours DbuEventStripe::FindNeighbours(uint32_t channel, uint64_t time) const
{
    // An event at the time itself is the previous one (a line holds its value from there on) and
    // the next one.
    Neighbours around;
    around.hasPrevious = FindSourceAtOrBefore(channel, time, around.previousTime, around.previousSequence);
    around.hasNext = FindSourceAtOrAfter(channel, time, around.nextTime, around.nextSequence);
    return around;
}

bool DbuEventStripe::FindNearest(uint32_t channel, uint64_t time, uint64_t& found, uint64_t& sequence) const
{
    Neighbours around = FindNeighbours(channel, time);
    if (!around.hasPrevious && !around.hasNext)
        return false;
    // A bar drawn in the pointer's column is under the pointer, however near the next column's
    // bar lies to the pointer's time (the middle of the column).
    const DbuTimeRange pointer = PointerSpan(time);
    // PointerSpan gives the times covered by the pointer's column; a neighbour counts as "there"
    // when its time lies within first..last inclusive.
    const auto drawnThere = [&pointer](bool has, uint64_t at)
    { return has && at >= pointer.first && at <= pointer.last; };
    const bool previousThere = drawnThere(around.hasPrevious, around.previousTime);
    const bool nextThere = drawnThere(around.hasNext, around.nextTime);
    // When at least one neighbour lies in the column, any neighbour outside it is dropped; when
    // neither does, both stay candidates.
    if (previousThere || nextThere)
    {
        around.hasPrevious = previousThere;
        around.hasNext = nextThere;
    }
    // With only one candidate, that one is taken: the next event if present, otherwise the
    // previous one.
    bool takeNext = around.hasNext;
    if (around.hasPrevious && around.hasNext)
    {
        // Distances are clamped at zero, and a tie goes to the next event. For example, time 50,
        // previous 40 and next 60 give before 10 and after 10, so the next event is taken.
        const uint64_t before = time >= around.previousTime ? time - around.previousTime : 0;
        const uint64_t after = around.nextTime >= time ? around.nextTime - time : 0;
        takeNext = after <= before;
    }
    found = takeNext ? around.nextTime : around.previousTime;
    sequence = takeNext ? around.nextSequence : around.previousSequence;
    return true;
}

bool DbuEventStripe::FindBeside(uint32_t channel, uint64_t time, uint64_t own, bool later,
                                uint64_t& sequence) const
{
    // The lookups answer an event at the time itself too; step past the event's own entry
    // (and any others at its time) to its neighbour.
    uint64_t at = time;
    // At most 64 steps are tried, so a long run of entries sharing one time ends in failure
    // instead of scanning on.
    for (int tries = 0; tries < 64; ++tries)
    {
        uint64_t found = 0;
        const bool any = later ? Content()->FindNextSourceTime(channel, at, found, sequence)
                               : Content()->FindPrevSourceTime(channel, at, found, sequence);
        if (!any)
            return false;
        // A hit counts only when it is neither the tip's own entry nor at the same time. For
        // example, with own at 100 and another event also at 100, the search moves to 99 (or 101)
        // and continues.
        if (sequence != own && found != time)
            return true;
        // The search stops here so the step below never goes below 0 or past kDbuNoTime.
        if (later ? found == kDbuNoTime : found == 0)
            return false;
        at = later ? found + 1 : found - 1;
    }
    return false;
}

int DbuEventStripe::XOf(uint64_t time) const
{
    return TimeInfo().TimeToPixel(time).x;
}

int DbuEventStripe::BarXOf(uint64_t time) const
{
    // Far enough from the ends of int that the reach either side stays in it.
    return std::clamp(TimeInfo().TimeToPixelUnclamped(time).x,
                      std::numeric_limits<int>::min() + kEventBarReach,
                      std::numeric_limits<int>::max() - kEventBarReach - 1);
}

bool DbuEventStripe::GetSampleToolTip(uint64_t, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                                      uint64_t& identity)
{
    if (!keeper_ || row >= Rows().size())
        return false;
    const DbuLogKeeperLock lock(*keeper_);
    const SourceRow& source = Rows()[row];
    uint64_t found = 0;
    uint64_t sequence = 0;
    // Any row not drawn as a line takes the nearest event, with a tip kEventBarReach pixels either
    // side of its bar. For example, a bar at x 40 gives left 38 and right 43.
    if (source.setup.kind != kDbuGraphLine)
    {
        if (!FindNearest(source.source, time, found, sequence))
            return false;
        const int x = BarXOf(found);
        tip.left = x - kEventBarReach;
        tip.right = x + kEventBarReach + 1;
        identity = sequence;
        return true;
    }
    // The event whose value the line holds from the pointer's column on.
    if (!FindDrawnAtOrBefore(source.source, time, found, sequence))
        return false;
    tip.left = XOf(found);
    uint64_t next = 0;
    uint64_t nextSequence = 0;
    // Without a next event, the span ends at the pointer's time; a later event is clipped to `to`.
    if (!Content()->FindNextSourceTime(source.source, found, next, nextSequence))
        tip.right = XOf(time);
    else
        tip.right = XOf(next > to ? to : next);
    identity = sequence;
    return true;
}

std::string DbuEventStripe::GetTooltip(int, int y)
{
    std::string text;
    if (!keeper_ || !Content() || Rows().empty())
        return text;
    const uint32_t channel = Rows()[RowAtY(y)].source;
    const DbuLogKeeperLock lock(*keeper_);
    EventLogEntry entry;
    if (!keeper_->GetEntry(ToolTipIdentity(), entry))
        return text;
    // The entry's own time is where FindBeside starts looking for the neighbours.
    const uint64_t time = entry.time.ToNanoseconds();
    text = UxU2M(channel < channelNames_.size() ? channelNames_[channel] : std::wstring()) + "\n" +
           entry.time.ClockDescription() + "\n\n";
    const std::string value = Content()->GetValueText(channel, entry.value, 0);
    text += entry.hasPc ? (ResFormat(kEventTipValueAtPcText) % value % EventPcText(entry.pc)).Str()
                        : (ResFormat(kEventTipValueText) % value).Str();
    // The event's time gets a tilde when its time flag is clear.
    const std::string approx = EventApprox(!entry.timeFlagClear);
    text += "\n" + (ResFormat(kEventTipTimeText) % (approx + entry.time.ToString(1, 0)) %
                    (approx + entry.time.ToString(0, 0)))
                       .Str();
    // Each distance is marked approximate by the neighbour's flag alone, not by the tipped event's
    // flag.
    const auto distance = [&text](uint32_t textId, Dbu::Trace::Timestamp difference, bool exact)
    {
        const std::string mark = EventApprox(exact);
        text += "\n" +
                (ResFormat(textId) % (mark + difference.ToString(1, 0)) % (mark + difference.ToString(0, 0)))
                    .Str();
    };
    EventLogEntry neighbour;
    uint64_t sequence = 0;
    // The previous distance is this event's time minus the neighbour's, and the next distance is
    // the neighbour's minus this one's, so both read as positive spans.
    if (FindBeside(channel, time, ToolTipIdentity(), false, sequence) &&
        keeper_->GetEntry(sequence, neighbour))
        distance(kEventTipPreviousText, entry.time - neighbour.time, !neighbour.timeFlagClear);
    if (FindBeside(channel, time, ToolTipIdentity(), true, sequence) &&
        keeper_->GetEntry(sequence, neighbour))
        distance(kEventTipNextText, neighbour.time - entry.time, !neighbour.timeFlagClear);
    DbuLogValueStats stats;
    // The extremes are appended only when the manager's summary holds valid statistics for the
    // channel.
    if (manager_ && manager_->Summary().GetEntry(channel, stats) && stats.valid)
    {
        const auto extreme = [&](uint32_t textId, int64_t extremeValue, Dbu::Trace::Timestamp at)
        {
            return (ResFormat(textId) %
                    Content()->GetValueText(channel, static_cast<uint32_t>(extremeValue), 0) %
                    at.ToString(1, 0) % at.ToString(0, 0))
                .Str();
        };
        text += "\n\n" + extreme(kEventTipLargestText, stats.maximum, stats.maximumTime);
        text += "\n" + extreme(kEventTipSmallestText, stats.minimum, stats.minimumTime);
    }
    return text;
}

void DbuEventStripe::GoToTime(uint64_t time, int x, int y)
{
    if (Rows().empty() || !Content() || !keeper_)
        return;
    const SourceRow& row = Rows()[RowAtY(y)];
    uint64_t found = 0;
    uint64_t sequence = 0;
    bool hit = false;
    {
        const DbuLogKeeperLock lock(*keeper_);
        // A bar counts as hit only when its column lies within kEventBarReach pixels of the
        // click's x; for example, a bar at 40 answers clicks from 38 to 42. Any other kind takes
        // the event whose value is held.
        if (row.setup.kind == kDbuGraphBar)
            hit = FindNearest(row.source, time, found, sequence) &&
                  std::abs(static_cast<int64_t>(BarXOf(found)) - x) <= kEventBarReach;
        else
            hit = FindDrawnAtOrBefore(row.source, time, found, sequence);
    }
    // A miss clears the code mark and leaves the marker and the list selection as they were.
    if (!hit)
    {
        Content()->ClearCodeMark();
        return;
    }
    Window().ShowTimeMarker(found, GetKey());
    // The list selection is the sequence's offset from the content's first sequence.
    if (UxFlatListWindowProvider* window = DbuLogWindowBase::Live(DbuLogWindowKind::EventLog))
        window->SetSelection(static_cast<int64_t>(sequence - Content()->GetFirstSequence()));
    EventLogEntry entry;
    bool read = false;
    {
        // The lock is taken again for the entry read, since the window calls above ran without it.
        const DbuLogKeeperLock lock(*keeper_);
        read = keeper_->GetEntry(sequence, entry);
    }
    if (read && entry.hasPc)
        Content()->GoToCode(entry.pc);
    else
        Content()->ClearCodeMark();
}
