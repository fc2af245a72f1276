#include "trace/DbuSlidingTraceProvider.h"

#include "trace/DbuTraceDataProvider.h"
#include "trace/DbuTraceProviderRegistry.h"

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

DkSymbol DbuSlidingTraceProvider::FindFunctionSymbol(const DkLocation& location)
{
    // Unlike the classic providers, a sliding source excludes no name.
    return FindTraceFunctionSymbol(location, nullptr);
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

bool InstallSlidingTraceProvider(std::unique_ptr<DbuSlidingTraceProvider> provider)
{
    if (!provider)
        return false;
    const int32_t core = provider->GetCoreIndex();
    if (core < 0 || core >= kTraceCores)
        return false;
    SlidingTable& table = Table();
    std::lock_guard lock(table.mutex);
    delete table.primary[static_cast<size_t>(core)].exchange(provider.release());
    return true;
}

void DestroySlidingTraceProviders()
{
    SlidingTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (std::atomic<DbuSlidingTraceProvider*>& slot : table.primary)
        delete slot.exchange(nullptr);
}
