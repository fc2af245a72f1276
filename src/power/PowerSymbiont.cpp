/*
 * Feeds one power channel's values into the function profiler's rows. Each row's PowerSampler
 * shares a Slot with the symbiont, holding the row's pc range and its live and saved statistics,
 * and the symbiont keeps the slots in a weak list inside Shared. AddValue and SetTimeRange send
 * each value to the slot whose range holds the pc, or else to the all-ones "other" row, and add it
 * to the grand total. Slots, totals, name and the shown flag are read and written under Shared's
 * one mutex. A sampler's destructor takes its slot out of the list and subtracts its sums, so the
 * totals match the rows that remain.
 */
#include "power/PowerSymbiont.h"

#include "norfra/UxText.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerTexts.h"
#include "profiling/ProfilerDataFlat.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/ResString.h"

#include <cstdio>
#include <utility>

namespace
{

constexpr int32_t kPowerColumnWidth = 80;
// The row the flat profiler keeps for PCs outside every function asks with all ones.
constexpr uint32_t kPowerOtherRow = 0xFFFFFFFF;

// Constructors and destructors change this counter in pairs, so it holds the number of symbionts
// alive now.
std::atomic<int>& LivePowerSymbionts()
{
    static std::atomic<int> count{0};
    return count;
}

// The statistics of a row, zero for a row without a sampler.
PowerSamplerStats PowerStatsOf(const DbuProfilerData& row)
{
    // The dynamic_cast sorts out rows whose data belongs to another symbiont. Those rows compare
    // with default statistics: count 0 and min at its all-ones start.
    const auto* sampler = dynamic_cast<const PowerSampler*>(row.GetSymbiontData());
    return sampler ? sampler->Stats() : PowerSamplerStats{};
}

// The profiler's snapshot operations change the live and the saved figures of every row still
// held, and the two grand totals, alike: `change(live, saved)` on each pair under the lock.
template <class Change> void ChangeLiveAndSaved(PowerSymbiont::Shared& shared, const Change& change)
{
    std::lock_guard lock(shared.mutex);
    for (const std::weak_ptr<PowerSymbiont::Slot>& weak : shared.slots)
        if (const std::shared_ptr<PowerSymbiont::Slot> slot = weak.lock())
            change(slot->live, slot->saved);
    // The totals change in the same way as the rows. Clear zeroes grandTotal as it zeroes each
    // live record, and Swap exchanges grandTotal with savedTotal, so grandTotal stays the sum of
    // the live sums.
    change(shared.grandTotal, shared.savedTotal);
}

// Compares two rows by one of their samplers' statistics.
template <typename Key, Key PowerSamplerStats::*Field> class power_less final : public DbuProfilerDataLess
{
public:
    explicit constexpr power_less(bool ascending) : ascending_(ascending) {}
    bool Less(const DbuProfilerData& a, const DbuProfilerData& b) const override
    {
        const Key keyA = PowerStatsOf(a).*Field;
        const Key keyB = PowerStatsOf(b).*Field;
        // For descending order the operands are swapped rather than the result negated, so equal
        // keys are never "less" in either direction.
        return ascending_ ? keyA < keyB : keyB < keyA;
    }
    static const DbuProfilerDataLess* Get(bool ascending)
    {
        // Holds one static comparer per direction for each instantiation, so the returned pointers
        // stay valid for the life of the process.
        static const power_less up(true);
        static const power_less down(false);
        return ascending ? &up : &down;
    }

private:
    bool ascending_;
};

} // namespace

void PowerSamplerStats::Add(uint32_t value)
{
    ++count;
    sum += value;
    // The mean is recomputed from the 64-bit sum each time. For example, values 3 and 4 give sum
    // 7, count 2 and mean 3.5.
    mean = static_cast<double>(sum) / static_cast<double>(count);
    // Since min starts at all ones and max at 0, the first value sets both.
    if (value < min)
        min = value;
    if (value > max)
        max = value;
}

PowerSymbiont::PowerSymbiont(uint32_t channel)
    : channel_(channel), shared_(std::make_shared<Shared>()),
      client_(std::make_unique<DbuFeatureClient>(DbuPowerCategory(false), "POWER_SYMBIONT",
                                                 LoadStr(DbuPowerText::kSymbiontClient)))
{
    LivePowerSymbionts().fetch_add(1);
}

PowerSymbiont::~PowerSymbiont()
{
    // A symbiont that goes no longer wants the capture.
    if (client_->IsOn())
        client_->Request(false);
    // Releases the client before the count drops, so LiveCount still includes this symbiont while
    // its capture request is withdrawn.
    client_.reset();
    LivePowerSymbionts().fetch_sub(1);
}

int PowerSymbiont::LiveCount()
{
    return LivePowerSymbionts().load();
}

std::unique_ptr<DbuSymbiontData> PowerSymbiont::MakeAccumulator(uint32_t start, uint32_t end)
{
    // The sampler owns the slot strongly and the list holds it weakly, so only the row keeps the
    // slot alive.
    auto slot = std::make_shared<Slot>();
    slot->start = start;
    slot->end = end;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->slots.push_back(slot);
    }
    return std::make_unique<PowerSampler>(shared_, std::move(slot));
}

void PowerSymbiont::AddColumns(std::vector<DbuProfilingColumn>& columns)
{
    // Loaded once; the unit part follows the channel's title.
    static const std::wstring samples = LoadStrW(DbuPowerText::kSamplesColumn);
    static const std::wstring share = LoadStrW(DbuPowerText::kShareColumn);
    // Name() takes the lock, so the name is read once before the three titled columns are built.
    const std::string name = Name();
    const auto titled = [&name](uint32_t id) { return UxM2U((ResFormat(id) % name).Str()); };
    // The column order (count, share, mean, min, max) must match the cell order of AppendCells and
    // the column numbers of GetSortLess.
    columns.push_back({samples, kPowerColumnWidth, DbuProfilingColumn::Style::Count});
    columns.push_back({share, kPowerColumnWidth, DbuProfilingColumn::Style::Count});
    columns.push_back(
        {titled(DbuPowerText::kMeanColumn), kPowerColumnWidth, DbuProfilingColumn::Style::Count});
    columns.push_back(
        {titled(DbuPowerText::kMinColumn), kPowerColumnWidth, DbuProfilingColumn::Style::Count});
    columns.push_back(
        {titled(DbuPowerText::kMaxColumn), kPowerColumnWidth, DbuProfilingColumn::Style::Count});
}

const DbuProfilerDataLess* PowerSymbiont::GetSortLess(int32_t column, bool largestFirst)
{
    const bool ascending = !largestFirst;
    switch (column)
    {
    case 0:
        return power_less<uint32_t, &PowerSamplerStats::count>::Get(ascending);
    case 1:
        // The share column sorts by sum. Every row's share divides by the same grand total, so
        // sorting by sum gives the same order as sorting by share.
        return power_less<uint64_t, &PowerSamplerStats::sum>::Get(ascending);
    case 2:
        return power_less<double, &PowerSamplerStats::mean>::Get(ascending);
    case 3:
        return power_less<uint32_t, &PowerSamplerStats::min>::Get(ascending);
    case 4:
        return power_less<uint32_t, &PowerSamplerStats::max>::Get(ascending);
    default:
        return nullptr;
    }
}

void PowerSymbiont::SetOn(bool on)
{
    // `shown` copies what the client reports after the request, not `on`, so the cells stay hidden
    // whenever the client is off.
    client_->Request(on);
    std::lock_guard lock(shared_->mutex);
    shared_->shown = client_->IsOn();
}

bool PowerSymbiont::IsOn() const
{
    return client_->IsOn();
}

std::wstring PowerSymbiont::DisplayName() const
{
    return LoadStrW(DbuPowerText::kSymbiontName);
}

void PowerSymbiont::SetName(const std::string& name)
{
    std::lock_guard lock(shared_->mutex);
    shared_->name = name;
}

std::string PowerSymbiont::Name() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->name;
}

uint64_t PowerSymbiont::GrandTotal() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->grandTotal;
}

std::shared_ptr<PowerSymbiont::Slot> PowerSymbiont::FindSlotLocked(bool noPc, uint32_t pc)
{
    std::shared_ptr<Slot> other;
    std::shared_ptr<Slot> found;
    for (const std::weak_ptr<Slot>& weak : shared_->slots)
    {
        // The rows that are there hold their slots; a row that goes takes its slot out first.
        std::shared_ptr<Slot> slot = weak.lock();
        if (!slot)
            continue;
        // The all-ones range marks the catch-all row, which is kept aside during the scan. Other
        // ranges are half-open: a row [0x100, 0x180) takes pc 0x17F but not 0x180, and the first
        // match wins.
        if (slot->start == kPowerOtherRow && slot->end == kPowerOtherRow)
            other = slot;
        else if (!noPc && !found && slot->start <= pc && pc < slot->end)
            found = slot;
    }
    // A matching range wins over the other row. With noPc, or with no match, the value goes to the
    // other row, or nowhere when there is no other row.
    return found ? found : other;
}

void PowerSymbiont::AddValue(bool noPc, uint32_t pc, uint32_t value)
{
    // grandTotal grows only when a slot takes the value, so it stays equal to the sum of the rows'
    // live sums.
    std::lock_guard lock(shared_->mutex);
    if (const std::shared_ptr<Slot> slot = FindSlotLocked(noPc, pc))
    {
        slot->live.Add(value);
        shared_->grandTotal += value;
    }
}

void PowerSymbiont::SetTimeRange(uint64_t start, uint64_t end)
{
    const DbuPowerManager* manager = GetPowerManager(false);
    const DbuPowerKeeper* keeper = manager ? manager->Keeper() : nullptr;
    // Without a keeper, or while the keeper has no clock, the range adds nothing and the live
    // statistics stay as they were.
    if (!keeper || keeper->GetClockIndex() == DbuPowerKeeper::kNoClock)
        return;
    Dbu::Trace::Timestamp from = Dbu::Trace::Timestamp::FromWord(start);
    Dbu::Trace::Timestamp to = Dbu::Trace::Timestamp::FromWord(end);
    // Converting both stamp words to the keeper's clock makes them comparable with the entries'
    // times.
    from.ConvertTo(keeper->GetClockIndex());
    to.ConvertTo(keeper->GetClockIndex());
    const uint32_t channel = channel_.load();
    if (channel >= DbuPowerKeeper::kChannels)
        return;
    std::vector<DbuPowerEntry> entries;
    keeper->CollectChannelEntries(channel, from, to, entries);
    // The keeper is read before the lock is taken, so the lock covers only the slot lookups and
    // the additions.
    std::lock_guard lock(shared_->mutex);
    for (const DbuPowerEntry& entry : entries)
    {
        // Entries before `from` are skipped and the loop ends at the first entry after `to`, which
        // treats the entries as ordered by time.
        if (entry.time < from)
            continue;
        if (to < entry.time)
            break;
        // An entry counts only if it has a valid pc or is marked as having none, and only if it
        // sampled this channel.
        if (!(entry.noPc || entry.pcValid) || !(entry.valueMask & (1u << channel)))
            continue;
        if (const std::shared_ptr<Slot> slot = FindSlotLocked(entry.noPc, entry.pc))
        {
            slot->live.Add(entry.value[channel]);
            shared_->grandTotal += entry.value[channel];
        }
    }
}

void PowerSymbiont::Clear()
{
    ChangeLiveAndSaved(*shared_, [](auto& live, auto&) { live = {}; });
}

void PowerSymbiont::Save()
{
    ChangeLiveAndSaved(*shared_, [](auto& live, auto& saved) { saved = live; });
}

void PowerSymbiont::Restore()
{
    ChangeLiveAndSaved(*shared_, [](auto& live, auto& saved) { live = saved; });
}

void PowerSymbiont::Swap()
{
    ChangeLiveAndSaved(*shared_, [](auto& live, auto& saved) { std::swap(live, saved); });
}

PowerSampler::PowerSampler(std::shared_ptr<PowerSymbiont::Shared> shared,
                           std::shared_ptr<PowerSymbiont::Slot> slot)
    : shared_(std::move(shared)), slot_(std::move(slot))
{
}

PowerSampler::~PowerSampler()
{
    std::lock_guard lock(shared_->mutex);
    // Once out of the list no value finds the slot, which some value still on its way could
    // otherwise add to a row that is gone and to the totals.
    std::erase_if(shared_->slots,
                  [this](const std::weak_ptr<PowerSymbiont::Slot>& held) { return held.lock() == slot_; });
    // Subtracting the slot's sums keeps both totals equal to the sums of the remaining rows. For
    // example, a total of 500 less this row's live sum of 120 leaves 380.
    shared_->grandTotal -= slot_->live.sum;
    shared_->savedTotal -= slot_->saved.sum;
}

PowerSamplerStats PowerSampler::Stats() const
{
    std::lock_guard lock(shared_->mutex);
    return slot_->live;
}

void PowerSampler::Add(uint32_t value)
{
    std::lock_guard lock(shared_->mutex);
    slot_->live.Add(value);
    shared_->grandTotal += value;
}

void PowerSampler::Reset()
{
    std::lock_guard lock(shared_->mutex);
    // Subtracts before clearing, so the total loses exactly this row's live sum.
    shared_->grandTotal -= slot_->live.sum;
    slot_->live = PowerSamplerStats{};
}

void PowerSampler::AppendCells(std::vector<std::string>& cells, uint64_t /*totalSamples*/,
                               bool /*bars*/) const
{
    PowerSamplerStats stats;
    uint64_t total = 0;
    {
        std::lock_guard lock(shared_->mutex);
        // The profiler shows the columns only while the symbiont is on.
        if (!shared_->shown)
            return;
        // The statistics and the total are copied under the lock, so the text formatting below
        // runs without holding it.
        stats = slot_->live;
        total = shared_->grandTotal;
    }
    char text[48];
    cells.push_back(std::to_string(stats.count));
    // A zero grand total shows "-" instead of dividing by zero. Otherwise the share is sum / total
    // × 100, so 120 of 480 gives "25.00".
    if (total == 0)
        cells.emplace_back("-");
    else
    {
        std::snprintf(text, sizeof text, "%5.2f",
                      static_cast<double>(stats.sum) / static_cast<double>(total) * 100.0);
        cells.emplace_back(text);
    }
    // A row without values gets "-" for mean, min and max, which keeps five cells and never shows
    // min's all-ones start.
    if (stats.count == 0)
    {
        cells.insert(cells.end(), 3, "-");
        return;
    }
    std::snprintf(text, sizeof text, "%.1f", stats.mean);
    cells.emplace_back(text);
    cells.push_back(std::to_string(stats.min));
    cells.push_back(std::to_string(stats.max));
}
