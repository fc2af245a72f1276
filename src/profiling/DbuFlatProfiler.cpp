#include "profiling/DbuFlatProfiler.h"

#include "profiling/DbuProfilingSymbols.h"
#include "profiling/DbuProfilingTexts.h"
#include "profiling/DbuSamplingSymbiont.h"
#include "profiling/ProfilingFlatConsumers.h"
#include "runtime/ResString.h"
#include "trace/TraceDistributors.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace
{

constexpr uint32_t kFlatNoPc = Dbu::Trace::ItemFlag::NotExecuted | Dbu::Trace::ItemFlag::NoCallDecoding;
constexpr uint32_t kFlatAllOnes = ~uint32_t{0};

// The symbols of one row, in the order of their handles, and the row's name from them.
struct FlatRowSymbols
{
    std::vector<uint64_t> handles;
    std::string name;
};

FlatRowSymbols DescribeFlatRow(std::vector<const DbuProfilingSymbol*> symbols)
{
    std::sort(symbols.begin(), symbols.end(),
              [](const DbuProfilingSymbol* a, const DbuProfilingSymbol* b)
              { return a->symbol.GetHandle() < b->symbol.GetHandle(); });
    FlatRowSymbols described;
    for (const DbuProfilingSymbol* symbol : symbols)
    {
        described.handles.push_back(symbol->symbol.GetHandle());
        if (!described.name.empty())
            described.name += ", ";
        described.name += symbol->qualifiedName;
    }
    return described;
}

} // namespace

DbuFlatProfiler::DbuFlatProfiler(DbuProfilingSymbolSource& symbols) : symbols_(symbols)
{
    // The distributor the consumers detach from must outlive them.
    GetPcSequenceDistributor();
    traceConsumer_ = std::make_unique<ProfilingFlatTraceConsumer>(*this);
    samplingConsumer_ = std::make_unique<ProfilingFlatSamplingConsumer>(*this);
}

DbuFlatProfiler::~DbuFlatProfiler()
{
    // A consumer's worker runs its virtual Consume until it is detached: detach before the
    // consumer's own part is gone.
    traceConsumer_->Detach();
    samplingConsumer_->Detach();
    traceConsumer_.reset();
    samplingConsumer_.reset();
}

DbuFlatProfiler& DbuFlatProfiler::Instance()
{
    static DbuFlatProfiler profiler(KernelProfilingSymbols());
    return profiler;
}

void DbuFlatProfiler::PrepareForEnable(DbuSamplingSymbiont* symbiont)
{
    std::lock_guard lock(mutex_);
    if (ring_.Capacity() > 0 && ring_.Capacity() <= DbuPcSampleRing::kWantedSamples)
        ring_.GrowForWanted();
    symbiont_ = symbiont;
}

void DbuFlatProfiler::ReplaceSymbiont(DbuSamplingSymbiont* symbiont)
{
    std::lock_guard lock(mutex_);
    symbiont_ = symbiont;
}

void DbuFlatProfiler::SetEnabled(bool on, bool withSymbiont)
{
    std::lock_guard lock(mutex_);
    rows_.clear();
    groupRows_.clear();
    ranges_.clear();
    rangeIndex_.Clear();
    otherRow_ = nullptr;
    if (on)
        BuildRanges(withSymbiont);
    live_ = Counts{std::vector<uint64_t>(ranges_.size()), 0, 0};
    saved_ = live_;
    ForgetTimeRange();
    enabled_ = on;
    rowsDirty_ = true;
}

bool DbuFlatProfiler::IsEnabled()
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

ProfilerDataFlat* DbuFlatProfiler::AddRow(std::string name, uint32_t start, uint32_t end, bool withSymbiont)
{
    auto row = std::make_unique<ProfilerDataFlat>(std::move(name), start, end - start);
    if (withSymbiont && symbiont_)
        row->SetSymbiontData(symbiont_->MakeAccumulator(start, end));
    rows_.push_back(std::move(row));
    return rows_.back().get();
}

void DbuFlatProfiler::BuildRanges(bool withSymbiont)
{
    // 1. The debugger's code ranges; the functions sharing a range make one row, which a second
    //    range of the same functions counts into as well.
    std::set<uint64_t> covered;
    for (const DbuProfilingCodeRange& range : symbols_.CodeRanges())
    {
        std::vector<const DbuProfilingSymbol*> functions;
        for (const DbuProfilingSymbol& function : range.functions)
            functions.push_back(&function);
        FlatRowSymbols described = DescribeFlatRow(std::move(functions));
        const auto start = static_cast<uint32_t>(range.start);
        const auto end = static_cast<uint32_t>(range.end);
        ProfilerDataFlat*& row = groupRows_[described.handles];
        if (!row)
            row = AddRow(std::move(described.name), start, end, withSymbiont);
        ranges_.push_back({start, end, row});
        covered.insert(described.handles.begin(), described.handles.end());
    }
    std::vector<RangeEntry> kernelRanges = ranges_;
    std::sort(kernelRanges.begin(), kernelRanges.end(),
              [](const RangeEntry& a, const RangeEntry& b) { return a.start < b.start; });

    // 2. Code labels and functions no range names, by address: each reaches up to the next such
    //    address or the next range, whichever comes first; one inside a range makes no row, nor
    //    does the last.
    const std::vector<DbuProfilingSymbol> labels = symbols_.CodeLabels();
    const std::vector<DbuProfilingSymbol> functions = symbols_.Functions();
    std::map<uint32_t, std::vector<const DbuProfilingSymbol*>> byAddress;
    for (const DbuProfilingSymbol& label : labels)
        byAddress[static_cast<uint32_t>(label.location.address)].push_back(&label);
    for (const DbuProfilingSymbol& function : functions)
        if (function.hasLocation && covered.count(function.symbol.GetHandle()) == 0)
            byAddress[static_cast<uint32_t>(function.location.address)].push_back(&function);
    for (auto at = byAddress.begin(); at != byAddress.end(); ++at)
    {
        const auto next = std::next(at);
        if (next == byAddress.end())
            break;
        const uint32_t address = at->first;
        uint32_t end = next->first;
        const auto range =
            std::upper_bound(kernelRanges.begin(), kernelRanges.end(), address,
                             [](uint32_t pc, const RangeEntry& entry) { return pc < entry.end; });
        if (range != kernelRanges.end())
        {
            if (address >= range->start)
                continue;
            end = std::min(end, range->start);
        }
        FlatRowSymbols described = DescribeFlatRow(at->second);
        ranges_.push_back({address, end, AddRow(std::move(described.name), address, end, withSymbiont)});
    }

    // 3. All ranges by start, for the search.
    std::sort(ranges_.begin(), ranges_.end(),
              [](const RangeEntry& a, const RangeEntry& b) { return a.start < b.start; });
    std::vector<DbuPcRangeIndex::Bounds> bounds;
    bounds.reserve(ranges_.size());
    for (const RangeEntry& range : ranges_)
        bounds.push_back({range.start, range.end});
    rangeIndex_.Build(std::move(bounds));

    // 4. The fixed rows.
    otherRow_ = AddRow(LoadStr(ProfilingText::kOtherRow), kFlatAllOnes, kFlatAllOnes, withSymbiont);
    AddRow(LoadStr(ProfilingText::kSecondFixedRow), 0, 0, withSymbiont);
}

void DbuFlatProfiler::AttachTraceConsumer(bool on)
{
    std::lock_guard lock(attachMutex_);
    if (on)
        traceConsumer_->Attach(GetPcSequenceDistributor());
    else
        traceConsumer_->Detach();
    traceAttached_ = on;
}

void DbuFlatProfiler::AttachSamplingConsumer(bool on)
{
    std::lock_guard lock(attachMutex_);
    if (on)
        samplingConsumer_->Attach(GetPcSequenceDistributor());
    else
        samplingConsumer_->Detach();
    samplingAttached_ = on;
}

bool DbuFlatProfiler::IsTraceConsumerAttached()
{
    std::lock_guard lock(attachMutex_);
    return traceAttached_;
}

bool DbuFlatProfiler::IsSamplingConsumerAttached()
{
    std::lock_guard lock(attachMutex_);
    return samplingAttached_;
}

size_t DbuFlatProfiler::FindRange(uint32_t pc) const
{
    const uint32_t found = rangeIndex_.Find(pc);
    return found == DbuPcRangeIndex::kOutside ? kOutside : found;
}

void DbuFlatProfiler::CountItems(const Dbu::Trace::TraceItem* items, size_t count)
{
    if (!enabled_)
        return;
    // The other count and the total stay in registers: a store to a range's count could
    // otherwise be one to them, and each PC would write both back.
    uint64_t* const rangeCounts = live_.ranges.data();
    uint64_t other = 0;
    uint64_t total = 0;
    for (size_t index = 0; index < count; ++index)
    {
        const Dbu::Trace::TraceItem& item = items[index];
        if (item.flags & kFlatNoPc)
            continue;
        const size_t range = FindRange(item.pc);
        if (range == kOutside)
        {
            if (otherRow_->IsExcluded())
                continue;
            ++other;
        }
        else
        {
            if (ranges_[range].row->IsExcluded())
                continue;
            ++rangeCounts[range];
        }
        ++total;
    }
    live_.other += other;
    live_.total += total;
    rowsDirty_ = true;
}

void DbuFlatProfiler::Count(const Dbu::Trace::PcSequence& items)
{
    std::lock_guard lock(mutex_);
    CountItems(items.begin(), items.Size());
}

void DbuFlatProfiler::AppendAndCount(const Dbu::Trace::PcSequence& items)
{
    std::lock_guard lock(mutex_);
    for (const Dbu::Trace::TraceItem& item : items)
        ring_.Append(item);
    CountItems(items.begin(), items.Size());
}

void DbuFlatProfiler::RefreshRows()
{
    std::unordered_map<const ProfilerDataFlat*, uint64_t> sums;
    for (size_t index = 0; index < ranges_.size(); ++index)
        sums[ranges_[index].row] += live_.ranges[index];
    for (const std::unique_ptr<ProfilerDataFlat>& row : rows_)
    {
        uint64_t count = row->Count();
        if (row.get() == otherRow_)
            count = live_.other;
        else if (const auto found = sums.find(row.get()); found != sums.end())
            count = found->second;
        row->SetCount(count, live_.total);
    }
}

int32_t DbuFlatProfiler::GetRows(std::vector<DbuProfilerData*>& out)
{
    std::lock_guard lock(mutex_);
    if (rowsDirty_)
    {
        RefreshRows();
        rowsDirty_ = false;
    }
    out.clear();
    for (const std::unique_ptr<ProfilerDataFlat>& row : rows_)
        out.push_back(row.get());
    return static_cast<int32_t>(out.size());
}

void DbuFlatProfiler::ZeroLive()
{
    std::fill(live_.ranges.begin(), live_.ranges.end(), 0);
    live_.other = 0;
    live_.total = 0;
}

void DbuFlatProfiler::ClearCounts()
{
    std::lock_guard lock(mutex_);
    ZeroLive();
    if (symbiont_)
        symbiont_->Clear();
    rowsDirty_ = true;
}

void DbuFlatProfiler::ResetRing()
{
    std::lock_guard lock(mutex_);
    ring_.Reset();
    rowsDirty_ = true;
}

uint32_t DbuFlatProfiler::RingSize()
{
    std::lock_guard lock(mutex_);
    return ring_.Size();
}

uint32_t DbuFlatProfiler::RingCapacity()
{
    std::lock_guard lock(mutex_);
    return ring_.Capacity();
}

void DbuFlatProfiler::SetTimeRange(Dbu::Trace::Timestamp start, Dbu::Trace::Timestamp end,
                                   const std::string& label)
{
    std::lock_guard lock(mutex_);
    // The full profile is kept aside once: a second range replaces the first range's counts.
    if (!rangeMode_)
    {
        saved_ = live_;
        if (symbiont_)
            symbiont_->Save();
    }
    ZeroLive();
    if (symbiont_)
        symbiont_->Clear();
    snapshotKept_ = false;
    const uint32_t first = ring_.FirstNotBefore(start);
    const uint32_t last = ring_.FirstAfter(end);
    for (uint32_t index = first; index < last; ++index)
        CountItems(&ring_.At(index), 1);
    if (symbiont_)
        symbiont_->SetTimeRange(start.Word(), end.Word());
    rangeMode_ = true;
    label_ = label;
    rowsDirty_ = true;
}

void DbuFlatProfiler::LeaveTimeRange(bool keep)
{
    std::lock_guard lock(mutex_);
    // Outside a range the saved block holds nothing of the live profile's.
    if (!rangeMode_)
        return;
    if (keep)
    {
        std::swap(live_, saved_);
        if (symbiont_)
            symbiont_->Swap();
        snapshotKept_ = true;
    }
    else
    {
        RestoreFullProfile();
        snapshotKept_ = false;
    }
    rangeMode_ = false;
    rowsDirty_ = true;
}

void DbuFlatProfiler::ShowKeptRange()
{
    std::lock_guard lock(mutex_);
    if (!snapshotKept_ || rangeMode_)
        return;
    std::swap(live_, saved_);
    if (symbiont_)
        symbiont_->Swap();
    rangeMode_ = true;
    rowsDirty_ = true;
}

void DbuFlatProfiler::DropTimeRange()
{
    std::lock_guard lock(mutex_);
    if (rangeMode_)
    {
        RestoreFullProfile();
        rangeMode_ = false;
    }
    snapshotKept_ = false;
    rowsDirty_ = true;
}

void DbuFlatProfiler::RestoreFullProfile()
{
    live_ = saved_;
    if (symbiont_)
        symbiont_->Restore();
}

void DbuFlatProfiler::ForgetTimeRange()
{
    rangeMode_ = false;
    snapshotKept_ = false;
    label_.clear();
}

bool DbuFlatProfiler::IsRangeShown()
{
    std::lock_guard lock(mutex_);
    return rangeMode_ || snapshotKept_;
}

bool DbuFlatProfiler::IsRangeMode()
{
    std::lock_guard lock(mutex_);
    return rangeMode_;
}

std::string DbuFlatProfiler::GetLabel()
{
    std::lock_guard lock(mutex_);
    return rangeMode_ || snapshotKept_ ? label_ : std::string();
}

const DbuProfilerDataLess* DbuFlatProfiler::GetSortLess(int32_t column, bool ascending)
{
    switch (column)
    {
    case 0:
        return profiler_less_t<const std::string&, ProfilerDataFlat, &ProfilerDataFlat::Name>::Get(ascending);
    case 1:
    case 2:
        // Most samples first when the flag is set.
        return profiler_less_t<uint64_t, ProfilerDataFlat, &ProfilerDataFlat::Count>::Get(!ascending);
    case 3:
        return profiler_less_t<uint32_t, ProfilerDataFlat, &ProfilerDataFlat::Start>::Get(ascending);
    default:
        return nullptr;
    }
}

DbuSymbiontData* DbuFlatProfiler::FindSymbiontData(uint32_t pc)
{
    std::lock_guard lock(mutex_);
    if (!otherRow_)
        return nullptr;
    const size_t range = FindRange(pc);
    return range == kOutside ? otherRow_->GetSymbiontData() : ranges_[range].row->GetSymbiontData();
}

DbuSymbiontData* DbuFlatProfiler::GetOtherSymbiontData()
{
    std::lock_guard lock(mutex_);
    return otherRow_ ? otherRow_->GetSymbiontData() : nullptr;
}
