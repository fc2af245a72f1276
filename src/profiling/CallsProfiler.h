#pragma once
// The call-graph profile of instruction trace: for every function of the profiling function
// table how often it was entered, the time spent in it (flat time) and with its callees
// (accumulated time), and per callee the calls and the time spent there. Fed with call records
// (entries, returns, restarts) by the raw-trace distributor on its own worker thread, or
// directly by the trace hook of core 0. Times are the records' raw tick counts.
//
// One lock guards the call state, the rows and the running total: the worker's batches, the
// window's row reads, enabling, clearing and restarting all take it for their whole work.
#include "profiling/DbuConsumerProgress.h"
#include "profiling/DbuProfilerData.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "trace/Raw.h"
#include "trace/TraceConsumer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Dbu::Profiling
{

class CallsProfiler;

namespace Calls::ProfilerDataFormatter
{

// One function's row: its calls, flat and accumulated times, and its callees in table order.
class ProfilerData : public DbuProfilerData
{
public:
    struct Child
    {
        const DbuProfilingFunctionTable::Entry* callee = nullptr;
        uint64_t calls = 0;
        uint64_t time = 0;
    };

    explicit ProfilerData(const DbuProfilingFunctionTable::Entry& entry) : entry_(entry) {}

    void GetName(std::string& out) const override { out = entry_.qualifiedName; }
    // Name, calls, flat time, its percent, accumulated time, its percent; the percents of the
    // running total taken with the row's values.
    void GetCells(std::vector<std::string>& out, bool bars) const override;
    size_t GetChildCount() const override { return children_.size(); }
    // Callee name, calls, two empty cells, time, an empty cell.
    void GetChildCells(size_t index, std::vector<std::string>& out) const override;

    const DbuProfilingFunctionTable::Entry& Entry() const { return entry_; }
    const std::string& Name() const { return entry_.qualifiedName; }
    uint64_t Calls() const { return calls_; }
    uint64_t FlatTime() const { return flatTime_; }
    uint64_t AccumulatedTime() const { return accumulatedTime_; }
    const std::vector<Child>& Children() const { return children_; }

private:
    friend class Dbu::Profiling::CallsProfiler;

    const DbuProfilingFunctionTable::Entry& entry_;
    uint64_t calls_ = 0;
    uint64_t flatTime_ = 0;
    uint64_t accumulatedTime_ = 0;
    uint64_t total_ = 0;
    std::vector<Child> children_;
};

} // namespace Calls::ProfilerDataFormatter

class CallsProfiler : public Dbu::Trace::TraceConsumer<Dbu::Trace::RawBatch>
{
public:
    using ProfilerData = Calls::ProfilerDataFormatter::ProfilerData;

    explicit CallsProfiler(DbuProfilingFunctionTable& table);
    // Detaches from the distributor first.
    ~CallsProfiler() override;

    // The process-wide profiler over the process-wide function table.
    static CallsProfiler& Instance();

    // Takes the batch's records in order under the lock (none while the profile is off); false
    // once the consumer is stopped.
    bool Consume(Dbu::Trace::RawBatch* batch) override;

    // Attaches to (on) or detaches from the raw-trace distributor; either way the profiler has
    // been activated from then on.
    virtual void SetActive(bool on);
    bool WasActivated() const { return activated_.load(); }

    // On: one row per entry of the function table's build in force (building the table when
    // needed), replacing any earlier rows, an empty profile and a new call stack on the root;
    // switched on again after the table was built anew, the rows are those of the new build.
    // Off: the profile is cleared.
    void SetEnabled(bool on);
    bool IsEnabled();
    // Refreshes the rows when records arrived since the last read; the row pointers in table
    // order, valid until the next SetEnabled.
    int32_t GetRows(std::vector<DbuProfilerData*>& out);
    // Forgets every function's record and the running total; the last time stays.
    void Clear();
    // A discontinuity: every open call ends at the last time, which then starts again at 0.
    void Restart();

    // The time covered by the records so far, in ticks.
    uint64_t RunningTotal();
    // The depth at which a return closes the innermost open call.
    int32_t ExpectedReturnDepth();

    // Whether batches are still to be profiled (the consumer's answer, from its queue and its
    // recent work).
    DbuPendingData HasPendingData(uint32_t windowMs);

    // Name ascending or descending, calls, flat time (columns 2, 3), accumulated time
    // (columns 4, 5); null for any other column.
    static const DbuProfilerDataLess* GetSortLess(int32_t column, bool ascending);

private:
    static constexpr uint64_t kNotTiming = ~uint64_t{0};

    struct CalleeRecord
    {
        uint64_t calls = 0;
        uint64_t entryTime = kNotTiming;
        uint64_t time = 0;
        uint32_t active = 0;
    };
    struct FunctionRecord
    {
        uint64_t calls = 0;
        uint64_t entryTime = kNotTiming;
        uint64_t ownTime = 0;
        uint32_t active = 0;
        // Keyed by the callee's table identifier, so that children come in table order.
        std::map<uint32_t, CalleeRecord> callees;
    };
    struct Frame
    {
        const DbuProfilingFunctionTable::Entry* function = nullptr;
        int32_t depth = 0;
    };

    // Each under the lock.
    void ProcessRecord(const Dbu::Trace::Raw& record);
    int32_t Enter(const DbuProfilingFunctionTable::Entry& function, int32_t depth, uint64_t time);
    int32_t Return(int32_t depth, uint64_t time);
    void Unwind();
    void ResetCallStack();
    void ClearProfile();
    // The frame's function stops timing its own time (its active count drops), and the
    // caller's record of it stops when no call of it from there stays open.
    void CloseOwnTime(FunctionRecord& record, uint64_t time);
    void CloseCallee(const Frame& caller, const Frame& callee, uint64_t time);
    void RefreshRows();
    FunctionRecord& RecordOf(const DbuProfilingFunctionTable::Entry& function);

    DbuProfilingFunctionTable& table_;
    std::mutex mutex_;
    // The table's build the rows are of; records of any other build enter nothing.
    std::shared_ptr<const DbuProfilingFunctionTable::Contents> functions_;
    std::vector<Frame> stack_;
    std::map<uint32_t, FunctionRecord> records_;
    int32_t expectedReturnDepth_ = -1;
    uint64_t lastTime_ = 0;
    uint64_t runningTotal_ = 0;
    const DbuProfilingFunctionTable::Entry* root_ = nullptr;
    std::vector<std::unique_ptr<ProfilerData>> rows_;
    bool enabled_ = false;
    bool rowsDirty_ = true;
    std::atomic<bool> activated_{false};
    std::mutex activeMutex_;
    DbuConsumerProgress progress_;
};

} // namespace Dbu::Profiling
