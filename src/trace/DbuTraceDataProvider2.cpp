/*
 * Turns raw engine buffers into stored trace on one worker thread per provider. PushBuffer queues
 * a buffer; the worker polls the queue, freezes the trace windows for the length of a burst, hands
 * each buffer to DecodeBuffer, which calls AddFragment for each fragment, and once the queue stays
 * empty it unfreezes the windows and reports their new row counts. The provider and its handler
 * share one DbuTraceProviderState, and reads from the host's threads go straight to its store.
 * Shutdown must run while the derived decoder still exists: it wakes the worker with a null buffer
 * and joins it once.
 */
#include "trace/DbuTraceDataProvider2.h"

#include "kernelapi/DkContext.h"
#include "norfra/UxProfilerThreadName.h"
#include "trace/AnonBuffers.h"
#include "trace/DbuProfilingLink.h"
#include "trace/DbuSimpleTraceRemapper.h"
#include "trace/DbuTraceStore.h"
#include "trace/DbuTraceWindowLink.h"
#include "trace/ProfilingTraceHook.h"

#include <atomic>
#include <mutex>
#include <utility>

// Lives behind a pointer so the handler, store and trace context can refer to the provider and to
// the state while both are under construction.
struct DbuTraceProviderState
{
    // The handler keeps a reference to this state before all of its members are built, and the
    // trace context is built on the base provider's remapper.
    DbuTraceProviderState(DbuTraceDataProvider2& provider, DkZoneId zone, int32_t core,
                          DbuTraceIdleThreshold idle, DkLocationRemapper& remapper)
        : handler(provider, *this, idle), store(provider, zone), traceContext(remapper), core(core)
    {
    }

    AnonBuffers queue;
    DbuAnonymousBufferHandler handler;
    GeThread thread;
    std::atomic<bool> shutdown{false};
    std::atomic<bool> enabled{false};
    DbuTraceStore store;
    DkContext traceContext;
    std::atomic<bool> browsing{false};
    // Read by the worker at each buffer and each burst end, so a change while a burst is under way
    // unfreezes the window the burst end reads, not the one frozen.
    std::atomic<int32_t> windowIndex{0};
    const int32_t core;
    std::mutex shutdownMutex;
    // Guarded by shutdownMutex, so the derived destructor's Shutdown and the base destructor's
    // join the worker only once.
    bool joined = false;
    // What the store had taken in at the last change report.
    std::mutex changesMutex;
    // False until the first GetChanges, which therefore always answers a reset.
    bool changesReported = false;
    DbuTraceStoreTally reported;
};

// --- the worker

DbuAnonymousBufferHandler::DbuAnonymousBufferHandler(DbuTraceDataProvider2& provider,
                                                     DbuTraceProviderState& state, DbuTraceIdleThreshold idle)
    : provider_(provider), state_(state), idle_(idle)
{
}

void DbuAnonymousBufferHandler::Run()
{
    UxSetProfilerThreadName("TraceDataProvider2AnonBuffHandler");
    bytesDone_ = 0;
    bytesIn_ = 0;
    int64_t lastQueued = 0;
    frozen_ = false;
    // At least one TryPop before the worker blocks, even when polls is configured as 0.
    const int32_t polls = std::max(idle_.polls, 1);
    DbuTraceWindowLink& windows = TraceWindowLink();
    for (;;)
    {
        DbuAnonymousTraceBuffer* buffer = nullptr;
        bool taken = false;
        // Polls up to `polls` times with a sleep between tries: for example, 3 polls give three
        // tries and two sleeps before the burst counts as over.
        for (int32_t poll = 1;; ++poll)
        {
            taken = state_.queue.TryPop(buffer);
            if (taken || poll >= polls)
                break;
            GeThread::Sleep(idle_.pollIntervalMs);
        }
        if (!taken)
        {
            // A quiet poll window ends the burst: the windows are unfrozen and told their rows
            // before the worker blocks.
            if (frozen_)
                BurstOver();
            // A failed wait starts the polling over.
            if (!state_.queue.WaitPop(buffer))
                continue;
        }
        // The null buffer that Shutdown pushes ends the loop; a real buffer taken after shutdown
        // is deleted and settled, so Settled still counts it.
        if (!buffer || state_.shutdown)
        {
            if (buffer)
            {
                delete buffer;
                state_.queue.Settle();
            }
            break;
        }
        // Read once per buffer, so this buffer freezes the window that is current now.
        const int32_t windowIndex = state_.windowIndex;
        // Only the first buffer of a burst freezes, and the function-trace window is frozen for
        // the primary trace only.
        if (!frozen_)
        {
            frozen_ = true;
            windows.FreezeTraceWindow(windowIndex, true);
            if (windowIndex == 0)
                windows.FreezeFunctionTraceWindow(true);
        }
        // Stays set until BurstOver clears it, which keeps IsIdle false for the whole burst.
        busy_ = true;
        const int32_t length = buffer->GetLength();
        const int64_t queued = state_.queue.QueuedBytes();
        // arrived counts what reached the queue since the last buffer: with lastQueued 0, a buffer
        // of 100 and 300 still queued it is 400; with the next buffer of 50 and 250 queued it is
        // 250+50-300=0.
        if (const int64_t arrived = queued + length - lastQueued; arrived != 0)
            bytesIn_ += static_cast<int32_t>(arrived);
        lastQueued = queued;
        try
        {
            // Ownership passes to the decoder, so the buffer is not deleted here, whether decoding
            // succeeds or throws.
            provider_.DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer>(buffer));
        }
        catch (...)
        {
            // A buffer the decoder cannot take is lost; the ones after it are not.
            ++buffersFailed_;
        }
        // Counts failed buffers too, since the worker is done with them.
        ++buffersDecoded_;
        bytesDone_ += length;
        // Busy until the burst is over, so the buffer never looks settled before its rows are told.
        state_.queue.Settle();
    }
}

void DbuAnonymousBufferHandler::BurstOver()
{
    // Zeroing the counters here keeps the next burst's progress apart from this one's.
    bytesDone_ = 0;
    bytesIn_ = 0;
    frozen_ = false;
    DbuTraceWindowLink& windows = TraceWindowLink();
    const int32_t windowIndex = state_.windowIndex;
    windows.FreezeTraceWindow(windowIndex, false);
    // The function-trace window shows the primary trace only.
    if (windowIndex == 0)
        windows.FreezeFunctionTraceWindow(false);
    // Row counts are read after the unfreeze, so the windows see every row of the burst.
    windows.TraceRowsChanged(windowIndex, static_cast<int64_t>(provider_.GetRowCount64()));
    if (windowIndex == 0)
        windows.FunctionTraceRowsChanged(static_cast<int64_t>(provider_.GetFunctionRowCount64()));
    ProfilingLink().MarkProfileDirty();
    // Idle only once the windows have been told of the burst's rows.
    busy_ = false;
}

// --- the provider

DbuTraceDataProvider2::DbuTraceDataProvider2(DkZoneId zone, int32_t core, DbuTraceIdleThreshold idle)
    : state_(std::make_unique<DbuTraceProviderState>(*this, zone, core, idle, Remapper()))
{
    state_->thread.SetName("Trace provider worker");
    // The worker starts before the derived constructor has run, but it calls DecodeBuffer only for
    // a buffer that has been pushed.
    state_->thread.Launch(state_->handler);
}

DbuTraceDataProvider2::~DbuTraceDataProvider2()
{
    // Does nothing more when the derived destructor has already shut the worker down.
    Shutdown();
}

int32_t DbuTraceDataProvider2::GetItemCount()
{
    return state_->store.ItemCount();
}

bool DbuTraceDataProvider2::ReadItem(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                                     bool* notCode)
{
    // Goes through the virtual GetEntry, so an override of GetEntry changes ReadItem too.
    return GetEntry(index, location, cells, notCode, nullptr);
}

bool DbuTraceDataProvider2::GetEntry(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                                     bool* notCode, bool* continuesPrevious)
{
    TraceEntryRecord record;
    if (!state_->store.GetItem(index, cells, &record))
        return false;
    if (location)
        *location = record.location;
    // The store keeps isCode, and the interface wants the opposite.
    if (notCode)
        *notCode = !record.isCode;
    if (continuesPrevious)
        *continuesPrevious = record.continuesPrevious;
    return true;
}

void DbuTraceDataProvider2::Clear()
{
    // Queued buffers are deleted before the store is emptied, so none of them refills it; only the
    // one being decoded can.
    state_->queue.DeleteAll();
    state_->store.Clear();
    DbuTraceWindowLink& windows = TraceWindowLink();
    const int32_t windowIndex = state_->windowIndex;
    windows.TraceRowsChanged(windowIndex, 0);
    if (windowIndex == 0)
        windows.FunctionTraceRowsChanged(0);
    windows.ClearFindResults(*this);
}

int32_t DbuTraceDataProvider2::GetChanges(int32_t* added, int32_t* removed)
{
    // Counts from the store's tally: with 500 appended and 100 dropped on the first call, the
    // answer is a reset with 400 added; next, with 650 and 120, it is 150 added and 20 removed. A
    // changed clear count is a reset again.
    const DbuTraceStoreTally now = state_->store.Tally();
    std::lock_guard lock(state_->changesMutex);
    const DbuTraceStoreTally last = std::exchange(state_->reported, now);
    const bool reset = !std::exchange(state_->changesReported, true) || now.clears != last.clears;
    if (reset)
    {
        // Everything held at the answer is new; what arrives after it is the next answer's.
        if (added)
            *added = static_cast<int32_t>(now.appended - now.dropped);
        if (removed)
            *removed = 0;
        return kTraceChangesReset;
    }
    if (added)
        *added = static_cast<int32_t>(now.appended - last.appended);
    if (removed)
        *removed = static_cast<int32_t>(now.dropped - last.dropped);
    return kTraceChangesIncremental;
}

void DbuTraceDataProvider2::ResetColumns()
{
    // Only the column count, instruction column and options reach the store; the scratch outputs
    // are discarded.
    DbuTraceDisplayOptions options;
    int32_t instructionColumn = 0;
    std::vector<DbuTraceColumn> columns;
    const int32_t count = GetColumns(columns);
    std::string scratch;
    int32_t scratchValue = 0;
    GetColumnLayout(&options, &instructionColumn, &scratch, &scratchValue);
    state_->store.SetColumns(count, instructionColumn, options);
}

bool DbuTraceDataProvider2::IsIdle() const
{
    // The worker is busy before it settles a buffer, so no buffer in hand is missed between the two.
    return state_->queue.Unsettled() == 0 && !state_->handler.IsBusy();
}

uint64_t DbuTraceDataProvider2::BuffersHanded() const
{
    return state_->queue.Handed();
}

uint64_t DbuTraceDataProvider2::BuffersSettled() const
{
    return state_->queue.Settled();
}

void DbuTraceDataProvider2::PushBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    // Null is refused here, so the only null the worker ever sees is Shutdown's wakeup.
    if (buffer)
        state_->queue.Push(buffer.release());
}

void DbuTraceDataProvider2::AddFragment(std::unique_ptr<DbuTraceDataProviderFragment> fragment)
{
    if (!fragment)
        return;
    // A secondary window's trace bypasses the profiling hook and is stored only while collecting.
    if (state_->windowIndex != 0)
    {
        if (state_->enabled)
            state_->store.Append(std::move(fragment));
        return;
    }
    // Primary trace feeds profiling whether or not this window collects it.
    Dbu::Trace::RawBatch records;
    // Without a hook for this core, the store gets the fragment with no records.
    if (ProfilingTraceHook* hook = GetProfilingTraceHook(state_->core))
        hook->OnTraceBlock(*fragment, records);
    if (state_->enabled)
        state_->store.Append(std::move(fragment), records);
}

void DbuTraceDataProvider2::Shutdown()
{
    std::lock_guard lock(state_->shutdownMutex);
    if (state_->joined)
        return;
    // Set before the wakeup so the worker stops even if it takes a real buffer first; the Clear
    // that follows deletes what is queued.
    state_->shutdown = true;
    Clear();
    // The null buffer wakes a worker blocked in WaitPop.
    state_->queue.Push(nullptr);
    state_->thread.Join();
    state_->joined = true;
}

int32_t DbuTraceDataProvider2::GetCoreIndex() const
{
    return state_->core;
}

int32_t DbuTraceDataProvider2::GetWindowIndex() const
{
    return state_->windowIndex;
}

void DbuTraceDataProvider2::SetWindowIndex(int32_t index)
{
    state_->windowIndex = index;
}

bool DbuTraceDataProvider2::IsEnabled() const
{
    return state_->enabled;
}

void DbuTraceDataProvider2::SetEnabled(bool on)
{
    state_->enabled = on;
}

bool DbuTraceDataProvider2::IsShuttingDown() const
{
    return state_->shutdown;
}

bool DbuTraceDataProvider2::IsBrowsing() const
{
    return state_->browsing;
}

void DbuTraceDataProvider2::SetBrowsing(bool on)
{
    // Only leaving browse mode (true before, false now) calls Op308 on the current execution
    // context; entering it or setting the same value calls nothing.
    if (state_->browsing.exchange(on) && !on)
        GetCurrentExecutionContext().Op308();
}

void DbuTraceDataProvider2::SetCurrentLocation(const DkLocation& location)
{
    Remapper().SetLocation(location);
    // The trace context was built on this remapper, so Op308 runs on the location just set.
    state_->traceContext.Op308();
}

uint64_t DbuTraceDataProvider2::GetRowCount64()
{
    return state_->store.GetRowCount64();
}

uint64_t DbuTraceDataProvider2::GetFunctionRowCount64()
{
    return state_->store.GetFunctionRowCount64();
}

bool DbuTraceDataProvider2::GetLineCells(uint64_t row, std::vector<std::string>* cells, TraceEntryRecord* out)
{
    return state_->store.GetLineCells(row, cells, out);
}

bool DbuTraceDataProvider2::GetFunctionLineCells(uint64_t row, std::vector<std::string>* cells,
                                                 TraceEntryRecord* out)
{
    return state_->store.GetFunctionLineCells(row, cells, out);
}

bool DbuTraceDataProvider2::GetItem(int32_t item, std::vector<std::string>* cells, TraceEntryRecord* out)
{
    return state_->store.GetItem(item, cells, out);
}

int64_t DbuTraceDataProvider2::FindSegmentStartLine(int32_t item, bool forward)
{
    return state_->store.FindSegmentStartLine(item, forward);
}

bool DbuTraceDataProvider2::FindItemByTime(uint64_t time, int32_t* item, DkLocation* location)
{
    return state_->store.FindItemByTime(time, item, location);
}

bool DbuTraceDataProvider2::GetShowSource()
{
    return state_->store.GetShowSource();
}

void DbuTraceDataProvider2::SetShowSource(bool on)
{
    state_->store.SetShowSource(on);
}

int32_t
DbuTraceDataProvider2::CollectFragments(std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>>& out)
{
    return state_->store.CollectFragments(out);
}

void DbuTraceDataProvider2::DumpStatistics(bool resetSinceReset)
{
    state_->store.DumpStatistics(resetSinceReset);
}

DbuTraceStore& DbuTraceDataProvider2::Store()
{
    return state_->store;
}

void DbuTraceDataProvider2::GetBufferStatistics(int32_t* bytesDone, int32_t* bytesIn,
                                                uint64_t* buffersDecoded)
{
    // The byte counters read 0 outside a burst; the decoded count is given either way.
    const DbuAnonymousBufferHandler& handler = state_->handler;
    const bool busy = handler.IsBusy();
    if (bytesDone)
        *bytesDone = busy ? handler.BytesDone() : 0;
    if (bytesIn)
        *bytesIn = busy ? handler.BytesIn() : 0;
    if (buffersDecoded)
        *buffersDecoded = handler.BuffersDecoded();
}

void DbuTraceDataProvider2::GetCodeAddresses(int32_t count, std::vector<uint32_t>& out)
{
    const DbuAnonymousBufferHandler& handler = state_->handler;
    // Waits in 10 ms sleeps until BurstOver zeroes the counters, or until shutdown, so the
    // addresses include the burst's items.
    while (handler.IsBusy() && (handler.BytesDone() != 0 || handler.BytesIn() != 0) && !state_->shutdown)
        GeThread::Sleep(10);
    state_->store.GetCodeAddresses(count, out);
}

const DbuAnonymousBufferHandler& DbuTraceDataProvider2::Handler() const
{
    return state_->handler;
}
