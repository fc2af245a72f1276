/*
 * Holds the look shared by the data log and data-sampling stripes, and the data log's own stripe.
 * The family functions fill a stripe's colours and default setup. The stripe binds to the data-log
 * manager of the window's current core in Initialize and keeps that manager's keeper for locking.
 * OnSourcesRebuilt caches each source's DataLogSourceInfo. GetTooltip combines that cached info
 * with the entry GetSampleToolTip chose as the tip identity to show the address, value, PC, access
 * and the source's extremes. GoToTime marks the chosen access in time, selects it in the data log
 * window, and shows its code when the entry has a PC.
 */
#include "timeline/DbuDataStripe.h"

#include "logs/DbuDataLogKeeper.h"
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogWindowSupport.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxColor.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr GdiColor kDataStripeRed = GdiRGB(255, 0, 0);
constexpr GdiColor kDataStripeLabel = GdiRGB(108, 166, 205);
constexpr GdiColor kDataStripeText = GdiRGB(70, 130, 180);
constexpr GdiColor kDataStripeLine = GdiRGB(65, 105, 225);
constexpr uint32_t kDataTipText = 25855;
constexpr uint32_t kDataTipNoPcText = 25874;
constexpr uint32_t kDataTipNoneText = 25875;
constexpr uint32_t kDataTipReadText = 25946;
constexpr uint32_t kDataTipWriteText = 25947;

GdiColor DataStripeFamily()
{
    // The mask keeps the low 24 bits, the colour's three channels, and drops whatever the top byte
    // holds.
    return UxColor::GetDataLogFamilyColor() & 0xFFFFFFu;
}

GdiColor DataStripeMemoryFamily()
{
    return UxColor::GetMemoryFamilyColor() & 0xFFFFFFu;
}

std::string DataStripeHex(const char* format, uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string DataStripePc(uint32_t pc, uint32_t sizeInBytes)
{
    // The PC is printed with two hex digits per byte of its size, capped at four bytes and
    // zero-padded by the precision. For example, size 2 and PC 5 print as 0x0005.
    const uint32_t bytes = std::min<uint32_t>(sizeInBytes, 4);
    char text[16];
    std::snprintf(text, sizeof text, "0x%.*X", static_cast<int>(2 * bytes), pc & DbuLogValueMask(bytes));
    return text;
}

std::string DataStripeApprox(bool notExact)
{
    // The argument means "not exact", the reverse of the event stripe's helper: true gives the
    // tilde.
    return notExact ? "~" : std::string();
}

} // namespace

void DbuDataFamilyGraphColors(bool evenRow, GdiColor eleventh, GdiColor twelfth, GraphColors& colors)
{
    const GdiColor family = DataStripeFamily();
    // There are thirteen positions. The second alternates between the data and memory family
    // colours by row parity, the eleventh between two fixed colours, and the last two come from
    // the caller.
    colors.at = {kDataStripeRed,
                 evenRow ? family : DataStripeMemoryFamily(),
                 GdiRGB(173, 216, 230),
                 kDataStripeLabel,
                 kDataStripeText,
                 family,
                 kDataStripeLine,
                 kDataStripeLine,
                 kDataStripeLine,
                 family,
                 evenRow ? GdiRGB(176, 224, 230) : GdiRGB(255, 204, 153),
                 eleventh,
                 twelfth};
}

void DbuDataFamilyDefaultSetup(bool allowListWindow, GraphSetup& setup)
{
    // The setup is reset to its defaults first, so no field left unset below keeps a value from a
    // previous setup.
    setup = GraphSetup{};
    setup.kind = kDbuGraphLine;
    setup.heightFactor = 2;
    setup.rangeMode = 0;
    setup.savedRangeMode = 0;
    setup.showValues = true;
    setup.allowedKinds = 17; // line and analog
    setup.allowSourceSwitch = true;
    setup.allowListWindow = allowListWindow;
}

DbuStripe::Colors DbuDataFamilyStripeColors()
{
    const GdiColor family = DataStripeFamily();
    return {family, kDataStripeLabel, family, kDataStripeText};
}

DbuDataStripe::DbuDataStripe(DbuGraphWindow& window) : DbuLogStripe(window, kDbuDataStripeKind)
{
    SetColors(DbuDataFamilyStripeColors());
    SetMarkColor(kDbuDataFamilyMarkColor);
}

// The remembered setups were written as they changed: the host's storage may be gone by now.
DbuDataStripe::~DbuDataStripe() = default;

bool DbuDataStripe::Initialize()
{
    // Each window binds to the manager of its current core; when that core has no data log, the
    // stripe fails to initialise.
    manager_ = DbuDataLogManagerForCore(Window().CurrentCore());
    if (!manager_)
        return false;
    // The manager's core is passed where the event and data-sample stripes pass 0, so setups are
    // not shared across cores here.
    LoadSetups(kDbuDataStripeKind.section, manager_->Core());
    AttachContent(manager_->GetStripeContent());
    // The keeper is cached because every lookup below takes its lock; a null keeper makes tool
    // tips and GoToTime do nothing.
    keeper_ = manager_->Keeper();
    return true;
}

void DbuDataStripe::GetGraphColors(bool evenRow, GraphColors& colors) const
{
    // Both caller-supplied positions take the plain family colour.
    DbuDataFamilyGraphColors(evenRow, DataStripeFamily(), DataStripeFamily(), colors);
}

void DbuDataStripe::GetDefaultSetup(GraphSetup& setup) const
{
    DbuDataFamilyDefaultSetup(false, setup);
}

void DbuDataStripe::OnSourcesRebuilt()
{
    CollectSourceRecords(sourceInfos_, &SourceInfo::source,
                         [this](uint32_t source, SourceInfo& record)
                         { return manager_ && manager_->GetSourceInfo(source, record.info); });
}

const DbuDataStripe::SourceInfo* DbuDataStripe::InfoOf(size_t row) const
{
    return RecordOfRow(sourceInfos_, &SourceInfo::source, row);
}

bool DbuDataStripe::GetSampleToolTip(uint64_t, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                                     uint64_t& identity)
{
    if (!keeper_ || row >= Rows().size())
        return false;
    const uint32_t source = Rows()[row].source;
    const DbuLogKeeperLock lock(*keeper_);
    // The access whose value the line holds from the pointer's column on, which may be drawn
    // in it.
    uint64_t previous = 0;
    uint64_t sequence = 0;
    if (!FindDrawnAtOrBefore(source, time, previous, sequence))
        return false;
    identity = sequence;
    tip.left = TimeInfo().TimeToPixel(previous).x;
    uint64_t next = 0;
    uint64_t nextSequence = 0;
    // Without a next access, the span ends at the pointer's own time; a later access is clipped to
    // `to`. For example, previous 100, next 900 and `to` 600 give a span from 100 to 600.
    uint64_t end = time;
    if (Content()->FindNextSourceTime(source, previous, next, nextSequence))
        end = next > to ? to : next;
    tip.right = TimeInfo().TimeToPixel(end).x;
    return true;
}

std::string DbuDataStripe::GetTooltip(int, int y)
{
    std::string text;
    if (!keeper_ || !manager_ || Rows().empty())
        return text;
    const SourceInfo* record = InfoOf(RowAtY(y));
    if (!record)
        return text;
    const DataLogSourceInfo& info = record->info;
    // One lock covers the entry read and all the formatting below.
    const DbuLogKeeperLock lock(*keeper_);
    DataLogEntry entry;
    if (!keeper_->GetEntry(ToolTipIdentity(), entry))
        return text;
    // With the offset present, the address is the masked base plus the offset: base 0x1234, mask
    // 0xFF00 and offset 0x10 give 0x1210. Without the offset, the unmasked base is shown followed
    // by "+ ?".
    const std::string address =
        info.desc + " @ " +
        (entry.addrPresent
             ? DataStripeHex("0x%X", (info.baseAddress & info.baseAddressMask) + entry.addrOffset)
             : DataStripeHex("0x%X + ?", info.baseAddress));
    // The size code gives the access width, which masks the value before it is formatted with that
    // size.
    const uint32_t size = DbuDataLogSizeOfCode(entry.sizeCode);
    const std::string value =
        entry.valuePresent
            ? Content()->GetValueText(record->source, entry.value & DbuLogValueMask(size), size)
            : LoadStr(kDataTipNoneText);
    const std::string pc =
        entry.pcPresent ? DataStripePc(entry.pc, info.pcSizeInBytes) : LoadStr(kDataTipNoPcText);
    // Without a value, neither read nor write is claimed, and the none text fills the access field
    // as well.
    const std::string access = !entry.valuePresent
                                   ? LoadStr(kDataTipNoneText)
                                   : LoadStr(entry.write ? kDataTipWriteText : kDataTipReadText);
    // A clear time-stamp flag marks the access time as approximate with a tilde.
    const std::string approx = DataStripeApprox(entry.timeStampFlagClear);
    std::string largest = "-", largestAt = "-", largestRaw = "-";
    std::string smallest = "-", smallestAt = "-", smallestRaw = "-";
    DbuLogValueStats stats;
    // Each extreme's time is given in both ToString forms, and each gets a tilde when its own flag
    // is set.
    if (manager_->GetSummaryEntry(record->source, stats) && stats.valid)
    {
        largest = Content()->GetValueText(record->source, static_cast<uint32_t>(stats.maximum), 0);
        largestAt = DataStripeApprox(stats.maximumFlag) + stats.maximumTime.ToString(1, 0);
        largestRaw = DataStripeApprox(stats.maximumFlag) + stats.maximumTime.ToString(0, 0);
        smallest = Content()->GetValueText(record->source, static_cast<uint32_t>(stats.minimum), 0);
        smallestAt = DataStripeApprox(stats.minimumFlag) + stats.minimumTime.ToString(1, 0);
        smallestRaw = DataStripeApprox(stats.minimumFlag) + stats.minimumTime.ToString(0, 0);
    }
    // The format takes thirteen arguments in this order, so its resource string and this list must
    // change together.
    return (ResFormat(kDataTipText) % address % entry.time.ClockDescription() % value % pc % access %
            (approx + entry.time.ToString(1, 0)) % (approx + entry.time.ToString(0, 0)) % largest %
            largestAt % largestRaw % smallest % smallestAt % smallestRaw)
        .Str();
}

void DbuDataStripe::GoToTime(uint64_t time, int, int y)
{
    if (Rows().empty() || !Content() || !keeper_ || time == kDbuNoTime)
        return;
    const uint32_t source = Rows()[RowAtY(y)].source;
    uint64_t found = 0;
    uint64_t sequence = 0;
    DataLogEntry entry;
    bool read = false;
    {
        const DbuLogKeeperLock lock(*keeper_);
        if (!FindDrawnAtOrBefore(source, time, found, sequence))
            return;
        read = keeper_->GetEntry(sequence, entry);
    }
    Window().ShowTimeMarker(found, GetKey());
    if (UxFlatListWindowProvider* window = DbuLogWindowBase::Live(DbuLogWindowKind::DataLog))
        window->SetSelection(static_cast<int64_t>(sequence - Content()->GetFirstSequence()));
    // Only an entry that was read and carries a PC moves the code view; otherwise any earlier code
    // mark is cleared.
    if (read && entry.pcPresent)
        Content()->GoToCode(entry.pc);
    else
        Content()->ClearCodeMark();
}
