/*
 * Turns each primary-trace fragment into a PC sequence and decodes it into call records with the
 * core's decoder. Both go to profiling and the call-stack sink, and then the records are added to
 * the caller's batch. Any thread may set the zone through the atomic context_; the worker copies
 * it into decoderContext_ before each fragment, so a change lands between fragments. The hooks are
 * made on first use, per core and under a mutex, and last until the process ends.
 */
#include "trace/ProfilingTraceHook.h"

#include "trace/DbuCallStackSink.h"
#include "trace/DbuProfilingLink.h"
#include "trace/DbuTraceDataProviderFragment.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

ProfilingTraceHook::ProfilingTraceHook(int32_t core) : core_(core)
{
    decoder_.SetServiceProvider(kCodeZone);
}

void ProfilingTraceHook::ToPcSequence(const DbuTraceDataProviderFragment& fragment,
                                      Dbu::Trace::PcSequence& out)
{
    const int32_t items = fragment.GetItemCount();
    // A negative item count reserves nothing, and the loop then runs zero times.
    out.Reserve(static_cast<uint32_t>(std::max(items, 0)));
    for (int32_t item = 0; item < items; ++item)
    {
        uint64_t time = 0;
        uint32_t pc = 0;
        const bool code = fragment.Items().Read(item, time, pc);
        uint32_t flags = !code                            ? Dbu::Trace::ItemFlag::NotExecuted
                         : fragment.FailedCondition(item) ? Dbu::Trace::ItemFlag::ConditionFailed
                                                          : 0;
        if (item == 0 && !fragment.ContinuesPrevious())
            flags |= Dbu::Trace::ItemFlag::Discontinuity;
        out.PushBack(pc, Dbu::Trace::Timestamp::OfCount(0, time), flags);
    }
}

void ProfilingTraceHook::Attach(uint32_t context)
{
    context_ = context;
}

void ProfilingTraceHook::OnTraceBlock(const DbuTraceDataProviderFragment& fragment,
                                      Dbu::Trace::RawBatch& records)
{
    // Only a changed context reconfigures the decoder, so a steady zone costs one atomic load per
    // fragment.
    if (const uint32_t context = context_.load(); context != decoderContext_)
    {
        decoderContext_ = context;
        decoder_.SetServiceProvider(static_cast<int32_t>(context));
    }
    if (!fragment.ContinuesPrevious())
        decoder_.Reset();
    Dbu::Trace::PcSequence items;
    ToPcSequence(fragment, items);
    Dbu::Trace::RawBatch own;
    decoder_.Decode(items, own);
    ProfilingLink().OnPrimaryTrace(core_, items, own);
    CallStackSink().OnPrimaryTrace(core_, static_cast<int32_t>(decoderContext_), own);
    // An empty caller batch takes the records by swap, with no copy; otherwise they go after what
    // is already there.
    if (records.empty())
        records.swap(own);
    else
        records.insert(records.end(), own.begin(), own.end());
}

ProfilingTraceHook* GetProfilingTraceHook(int32_t core)
{
    static std::mutex mutex;
    static std::array<std::unique_ptr<ProfilingTraceHook>, ProfilingTraceHook::kCores> hooks;
    if (core < 0 || core >= ProfilingTraceHook::kCores)
        return nullptr;
    std::lock_guard lock(mutex);
    std::unique_ptr<ProfilingTraceHook>& hook = hooks[static_cast<size_t>(core)];
    if (!hook)
        hook = std::make_unique<ProfilingTraceHook>(core);
    return hook.get();
}
