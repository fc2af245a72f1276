#include "trace/DbuSlidingTraceProvider.h"

#include "trace/DbuSimpleTraceRemapper.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/DbuTraceWindowLink.h"

#include <array>
#include <atomic>
#include <mutex>

namespace
{

struct SlidingTable
{
    std::mutex mutex;
    std::array<std::atomic<DbuSlidingTraceProvider*>, kTraceCores> primary{};
};

SlidingTable& Table()
{
    static SlidingTable table;
    return table;
}

} // namespace

DbuSlidingTraceProvider::DbuSlidingTraceProvider(int32_t core) : core_(core) {}

DbuSlidingTraceProvider::~DbuSlidingTraceProvider() = default;

int32_t DbuSlidingTraceProvider::GetColumns(std::vector<DbuSlidingTraceColumn>&)
{
    return 0;
}

void DbuSlidingTraceProvider::GetColumnLayout(DbuTraceDisplayOptions*, int32_t*, std::string*, int32_t*) {}

bool DbuSlidingTraceProvider::ReapplyCapture(bool force)
{
    if (!IsCaptureOn())
        return false;
    if (force)
        return SetCaptureOn(false) ? false : SetCaptureOn(true);
    return IsCaptureApplied() ? false : SetCaptureOn(true);
}

void DbuSlidingTraceProvider::SetBrowsing(bool on)
{
    const bool was = browsing_;
    browsing_ = on;
    if (was && !on)
        GetCurrentExecutionContext().Op308();
}

std::unique_ptr<DkLocationRemapper> DbuSlidingTraceProvider::CreateRemapper()
{
    return std::make_unique<DbuSimpleTraceRemapper>();
}

DkSymbol DbuSlidingTraceProvider::FindFunctionSymbol(const DkLocation& location)
{
    // Unlike the classic providers, a sliding source excludes no name.
    return FindTraceFunctionSymbol(location, nullptr);
}

int32_t DbuSlidingTraceProvider::ReadForward(int32_t, int32_t, int32_t& added,
                                             std::vector<Dbu::Trace::TraceItem>&, DbuSlidingBatchInfo& info)
{
    added = 0;
    info = DbuSlidingBatchInfo{};
    return 0;
}

int32_t DbuSlidingTraceProvider::ReadBackward(int32_t, int32_t, int32_t& added,
                                              std::vector<Dbu::Trace::TraceItem>&, DbuSlidingBatchInfo& info)
{
    added = 0;
    info = DbuSlidingBatchInfo{};
    return 0;
}

bool DbuSlidingTraceProvider::GoToOrdinal(int64_t, int32_t, int32_t&, std::vector<Dbu::Trace::TraceItem>&,
                                          DbuSlidingBatchInfo&)
{
    return false;
}

void DbuSlidingTraceProvider::GoToFraction(double, int32_t, int32_t& item,
                                           std::vector<Dbu::Trace::TraceItem>& batch,
                                           DbuSlidingBatchInfo& info)
{
    batch.clear();
    item = -1;
    info = DbuSlidingBatchInfo{};
}

int32_t DbuSlidingTraceProvider::GetCurrent(int64_t& ordinal)
{
    ordinal = -1;
    return -1;
}

std::unique_ptr<DbuSlidingTracePosition> DbuSlidingTraceProvider::PositionAtFraction(double)
{
    return nullptr;
}

std::unique_ptr<DbuSlidingSearch> DbuSlidingTraceProvider::StartSearch(const TraceSearchRequest&)
{
    return nullptr;
}

std::unique_ptr<DbuSlidingTracePosition>
DbuSlidingTraceProvider::SearchStep(const DbuSlidingTracePosition&, bool, DbuSlidingSearch&,
                                    std::unique_ptr<DbuSlidingTracePosition>& next,
                                    std::vector<DbuSlidingFindMatch>& matches)
{
    next.reset();
    matches.clear();
    return nullptr;
}

std::unique_ptr<DbuSlidingTracePosition> DbuSlidingTraceProvider::PositionFromOrdinal(int64_t)
{
    return nullptr;
}

int64_t DbuSlidingTraceProvider::OrdinalOf(const DbuSlidingTracePosition&)
{
    return -1;
}

DkContext& DbuSlidingTraceProvider::GetRemapperContext()
{
    if (!remapperContext_)
    {
        remapper_ = CreateRemapper();
        remapperContext_ =
            remapper_ ? std::make_unique<DkContext>(*remapper_) : std::make_unique<DkContext>();
    }
    return *remapperContext_;
}

void DbuSlidingTraceProvider::SetCurrentLocation(const DkLocation& location)
{
    DkContext& context = GetRemapperContext();
    if (remapper_)
        remapper_->SetLocation(location);
    context.Op308();
}

void DbuSlidingTraceProvider::NotifyLocationChanged()
{
    GetRemapperContext().Op308();
}

bool SlidingTraceReader::ReadNext(Chunk& chunk)
{
    chunk.start = chunk.end ? chunk.end->Clone() : nullptr;
    if (!chunk.end || provider_.Read(*chunk.end, kChunkItems, chunk.items) < 1)
        return false;
    DecodeItems(chunk);
    return true;
}

bool SlidingTraceReader::ReadPrevious(Chunk& chunk)
{
    if (!chunk.start)
        return false;
    const int32_t moved = provider_.Move(*chunk.start, -kChunkItems);
    chunk.end = chunk.start->Clone();
    int32_t read = 0;
    chunk.items.clear();
    if (moved >= 1)
    {
        read = provider_.Read(*chunk.end, moved, chunk.items);
        if (read > moved)
            chunk.items.resize(static_cast<size_t>(moved));
    }
    chunk.records.clear();
    decoder_.Reset();
    DecodeItems(chunk);
    return moved >= 1 && read >= 1;
}

void SlidingTraceReader::DecodeItems(Chunk& chunk)
{
    if (chunk.items.empty())
        return;
    Dbu::Trace::PcSequence sequence(chunk.items.data(), static_cast<uint32_t>(chunk.items.size()));
    decoder_.Decode(sequence, chunk.records);
}

DbuSlidingTraceProvider* GetSlidingTraceProvider(bool extra, int32_t core)
{
    if (extra || core < 0 || core >= kTraceCores)
        return nullptr;
    return Table().primary[static_cast<size_t>(core)];
}

DbuSlidingTraceProvider* GetCurrentSlidingTraceProvider(bool extra)
{
    return GetSlidingTraceProvider(extra, GetCurrentTraceCore());
}

bool InstallSlidingTraceProvider(std::unique_ptr<DbuSlidingTraceProvider> provider)
{
    if (!provider)
        return false;
    const int32_t core = provider->GetCoreIndex();
    if (core < 0 || core >= kTraceCores)
        return false;
    provider->SetWindowIndex(0);
    DbuSlidingTraceProvider* installed = provider.get();
    // The source it replaces goes: nothing may read it on another thread any more.
    TraceWindowLink().StopSlidingScans();
    {
        SlidingTable& table = Table();
        std::lock_guard lock(table.mutex);
        delete table.primary[static_cast<size_t>(core)].exchange(provider.release());
    }
    installed->Install();
    return true;
}

void DestroySlidingTraceProviders()
{
    SlidingTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (std::atomic<DbuSlidingTraceProvider*>& slot : table.primary)
        delete slot.exchange(nullptr);
}

bool IsSlidingTraceProviderEnabled(DbuSlidingTraceProvider* provider)
{
    return provider && provider->IsEnabled();
}

void SetSlidingTraceProviderEnabled(DbuSlidingTraceProvider* provider, bool on)
{
    if (!provider)
        return;
    provider->SetCaptureOn(on);
    provider->SetEnabled(on);
}
