#pragma once
// The base of every probe-side trace provider. Engines hand raw trace over in buffers through
// an unbounded queue; one worker per provider (the "Trace provider worker") decodes each buffer
// into fragments (the derived provider's DecodeBuffer), lets the core's profiling hook derive
// the call records of primary trace, and appends both to the provider's store.
//
//   engine --PushBuffer--> queue --worker: DecodeBuffer--> AddFragment --> hook --> store
//
// The host's threads read through the provider interface; the store's own lock makes that
// safe against the worker. The switches (enabled, browsing, window index, shutdown) are atomic.
#include "abi/DkLocation.h"
#include "trace/DbuAnonymousBufferHandler.h"
#include "trace/DbuAnonymousTraceBuffer.h"
#include "trace/DbuTraceDataProvider.h"
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/TraceEntryRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DbuTraceStore;
struct DbuTraceProviderState;

class DbuTraceDataProvider2 : public DbuTraceDataProvider
{
public:
    // Items' locations are in `zone`. Starts the worker, which waits for buffers.
    DbuTraceDataProvider2(DkZoneId zone, int32_t core, DbuTraceIdleThreshold idle = {});
    // Shuts the worker down first when Shutdown was not called. A derived provider calls
    // Shutdown in its own destructor, while its decoder still exists.
    ~DbuTraceDataProvider2() override;

    int32_t GetItemCount() override;
    bool ReadItem(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                  bool* notCode) override;
    // Deletes the queued buffers, empties the store, tells the windows and empties the find
    // results. A buffer being decoded meanwhile lands in the emptied store.
    void Clear() override;
    // The items appended and the oldest dropped since the last call; a reset, with the items
    // held, the first time and after a clear. The store keeps earlier runs' trace beside a new
    // run's, so a reset at every stop would have a caller take those again as new.
    int32_t GetChanges(int32_t* added, int32_t* removed) override;

    // False when the store holds no such item.
    virtual bool GetEntry(int32_t index, DkLocation* location, std::vector<std::string>* cells, bool* notCode,
                          bool* continuesPrevious);
    // Hands the columns and layout to the store.
    virtual void ResetColumns();
    // Decodes a buffer into fragments, calling AddFragment for each in order (worker thread).
    virtual void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) = 0;
    virtual int32_t GetMaxItems() { return 100000; }

    // Engines, on the host's threads; never waits.
    void PushBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer);
    // DecodeBuffer, on the worker: stores the fragment while collecting is on, else drops it.
    void AddFragment(std::unique_ptr<DbuTraceDataProviderFragment> fragment);
    // Stops the worker for good: clears, wakes and joins it. Buffers pushed later are deleted
    // with the provider.
    void Shutdown();

    int32_t GetCoreIndex() const;
    int32_t GetWindowIndex() const;
    void SetWindowIndex(int32_t index);
    bool IsEnabled() const;
    void SetEnabled(bool on);
    bool IsShuttingDown() const;
    bool IsBrowsing() const;
    // Leaving browse mode gives the kernel's views back to the live execution position.
    void SetBrowsing(bool on);
    // Moves the trace cursor; source and disassembly views follow it.
    void SetCurrentLocation(const DkLocation& location);

    // The store's rows, under its lock.
    uint64_t GetRowCount64();
    uint64_t GetFunctionRowCount64();
    bool GetLineCells(uint64_t row, std::vector<std::string>* cells, TraceEntryRecord* out);
    bool GetFunctionLineCells(uint64_t row, std::vector<std::string>* cells, TraceEntryRecord* out);
    bool GetItem(int32_t item, std::vector<std::string>* cells, TraceEntryRecord* out);
    int64_t FindSegmentStartLine(int32_t item, bool forward);
    bool FindItemByTime(uint64_t time, int32_t* item, DkLocation* location);
    bool GetShowSource();
    void SetShowSource(bool on);
    int32_t CollectFragments(std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>>& out);
    void DumpStatistics(bool resetSinceReset);
    DbuTraceStore& Store();

    // Upload progress: the byte counters of the current burst (0 when idle), and the buffers
    // decoded since construction.
    void GetBufferStatistics(int32_t* bytesDone, int32_t* bytesIn, uint64_t* buffersDecoded);
    // The PCs of the code items among the first `count` items, once a burst under way is done.
    void GetCodeAddresses(int32_t count, std::vector<uint32_t>& out);
    const DbuAnonymousBufferHandler& Handler() const;
    // No buffer waits or is being decoded, and the windows were told of the last burst's rows.
    bool IsIdle() const;
    // Buffers handed to the worker and buffers it is done with, both counted from the start: a
    // buffer handed over before a moment is decoded, its rows told, once Settled reaches what
    // Handed was then.
    uint64_t BuffersHanded() const;
    uint64_t BuffersSettled() const;

private:
    friend class DbuAnonymousBufferHandler;

    std::unique_ptr<DbuTraceProviderState> state_;
};
