#include "profiling/CallsProfiler.h"

#include "trace/TraceDistributors.h"

namespace Dbu::Profiling
{

namespace Calls::ProfilerDataFormatter
{

void ProfilerData::GetCells(std::vector<std::string>& out, bool bars) const
{
    out.push_back(entry_.qualifiedName);
    out.push_back(std::to_string(calls_));
    out.push_back(std::to_string(flatTime_));
    out.push_back(FormatBarCell(bars, flatTime_, total_));
    out.push_back(std::to_string(accumulatedTime_));
    out.push_back(FormatBarCell(bars, accumulatedTime_, total_));
}

void ProfilerData::GetChildCells(size_t index, std::vector<std::string>& out) const
{
    if (index >= children_.size())
        return;
    const Child& child = children_[index];
    out.push_back(child.callee->qualifiedName);
    out.push_back(std::to_string(child.calls));
    out.emplace_back();
    out.emplace_back();
    out.push_back(std::to_string(child.time));
    out.emplace_back();
}

} // namespace Calls::ProfilerDataFormatter

CallsProfiler::CallsProfiler(DbuProfilingFunctionTable& table)
    : TraceConsumer<Dbu::Trace::RawBatch>("calls profiling"), table_(table)
{
}

CallsProfiler::~CallsProfiler()
{
    Detach();
}

CallsProfiler& CallsProfiler::Instance()
{
    static CallsProfiler profiler(DbuProfilingFunctionTable::Instance());
    return profiler;
}

bool CallsProfiler::Consume(Dbu::Trace::RawBatch* batch)
{
    progress_.BatchStarted();
    {
        std::lock_guard lock(mutex_);
        // Records that come while the profile is off would be stale in the next one.
        if (batch && enabled_)
            for (const Dbu::Trace::Raw& record : *batch)
                ProcessRecord(record);
        rowsDirty_ = true;
    }
    progress_.BatchFinished();
    return !StopRequested();
}

DbuPendingData CallsProfiler::HasPendingData(uint32_t windowMs)
{
    return progress_.Answer(windowMs, Queued(), Dispatched());
}

void CallsProfiler::SetActive(bool on)
{
    std::lock_guard lock(activeMutex_);
    if (on)
        Attach(GetRawTraceDistributor());
    else
        Detach();
    activated_ = true;
}

void CallsProfiler::SetEnabled(bool on)
{
    std::lock_guard lock(mutex_);
    if (on)
    {
        functions_ = table_.Get();
        rows_.clear();
        for (const std::unique_ptr<DbuProfilingFunctionTable::Entry>& entry : functions_->Entries())
            rows_.push_back(std::make_unique<ProfilerData>(*entry));
        root_ = functions_->Root();
        ClearProfile();
    }
    else
        ClearProfile();
    enabled_ = on;
    rowsDirty_ = true;
}

bool CallsProfiler::IsEnabled()
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

int32_t CallsProfiler::GetRows(std::vector<DbuProfilerData*>& out)
{
    std::lock_guard lock(mutex_);
    if (rowsDirty_)
    {
        RefreshRows();
        rowsDirty_ = false;
    }
    out.clear();
    for (const std::unique_ptr<ProfilerData>& row : rows_)
        out.push_back(row.get());
    return static_cast<int32_t>(out.size());
}

void CallsProfiler::Clear()
{
    std::lock_guard lock(mutex_);
    ClearProfile();
    rowsDirty_ = true;
}

void CallsProfiler::ClearProfile()
{
    records_.clear();
    ResetCallStack();
    runningTotal_ = 0;
}

void CallsProfiler::Restart()
{
    std::lock_guard lock(mutex_);
    Unwind();
    lastTime_ = 0;
    // The root times from the new time line's start: left at the old last time, it would take
    // none of the time before the first call after the reset, which the running total counts.
    ResetCallStack();
    rowsDirty_ = true;
}

uint64_t CallsProfiler::RunningTotal()
{
    std::lock_guard lock(mutex_);
    return runningTotal_;
}

int32_t CallsProfiler::ExpectedReturnDepth()
{
    std::lock_guard lock(mutex_);
    return expectedReturnDepth_;
}

const DbuProfilerDataLess* CallsProfiler::GetSortLess(int32_t column, bool ascending)
{
    switch (column)
    {
    case 0:
        return profiler_less_t<const std::string&, ProfilerData, &ProfilerData::Name>::Get(ascending);
    case 1:
        return profiler_less_t<uint64_t, ProfilerData, &ProfilerData::Calls>::Get(ascending);
    case 2:
    case 3:
        return profiler_less_t<uint64_t, ProfilerData, &ProfilerData::FlatTime>::Get(ascending);
    case 4:
    case 5:
        return profiler_less_t<uint64_t, ProfilerData, &ProfilerData::AccumulatedTime>::Get(ascending);
    default:
        return nullptr;
    }
}

void CallsProfiler::ProcessRecord(const Dbu::Trace::Raw& record)
{
    const uint64_t time = record.time.Count();
    switch (record.kind)
    {
    case Dbu::Trace::kRawReturn:
        if (record.depth == expectedReturnDepth_)
            expectedReturnDepth_ = Return(record.depth, time);
        break;
    case Dbu::Trace::kRawEntry:
        // A record naming no function of the table enters nothing.
        if (const DbuProfilingFunctionTable::Entry* function =
                functions_ ? functions_->FindById(record.address) : nullptr)
            expectedReturnDepth_ = Enter(*function, record.depth, time);
        break;
    case Dbu::Trace::kRawRestart:
        Unwind();
        break;
    default:
        break;
    }
    if (time > lastTime_)
    {
        runningTotal_ += time - lastTime_;
        lastTime_ = time;
    }
}

CallsProfiler::FunctionRecord& CallsProfiler::RecordOf(const DbuProfilingFunctionTable::Entry& function)
{
    return records_[function.id];
}

void CallsProfiler::ResetCallStack()
{
    stack_.clear();
    expectedReturnDepth_ = -1;
    if (!root_)
        return;
    stack_.push_back({root_, 0});
    RecordOf(*root_).entryTime = lastTime_;
}

int32_t CallsProfiler::Enter(const DbuProfilingFunctionTable::Entry& function, int32_t depth, uint64_t time)
{
    // A return past the root left no caller: the root takes the call, still timing when it was
    // timing before.
    if (stack_.empty())
    {
        if (!root_)
            return depth - 1;
        stack_.push_back({root_, 0});
        FunctionRecord& root = RecordOf(*root_);
        if (root.entryTime == kNotTiming)
            root.entryTime = lastTime_;
    }
    // Entered by a jump at the caller's own depth: the caller's frame moves up a level, so that
    // the return from the callee ends the caller too.
    if (depth == stack_.back().depth)
        --stack_.back().depth;

    FunctionRecord& caller = RecordOf(*stack_.back().function);
    if (caller.entryTime != kNotTiming && time >= caller.entryTime)
        caller.ownTime += time - caller.entryTime;
    caller.entryTime = kNotTiming;

    FunctionRecord& callee = RecordOf(function);
    ++callee.calls;
    callee.entryTime = time;
    ++callee.active;

    if (&function != root_)
    {
        CalleeRecord& call = RecordOf(*stack_.back().function).callees[function.id];
        ++call.calls;
        if (call.active == 0)
            call.entryTime = time;
        ++call.active;
    }
    stack_.push_back({&function, depth});
    return depth - 1;
}

void CallsProfiler::CloseOwnTime(FunctionRecord& record, uint64_t time)
{
    if (record.entryTime != kNotTiming && time >= record.entryTime)
        record.ownTime += time - record.entryTime;
    if (record.active > 0)
        --record.active;
    record.entryTime = kNotTiming;
}

void CallsProfiler::CloseCallee(const Frame& caller, const Frame& callee, uint64_t time)
{
    if (callee.function == root_)
        return;
    CalleeRecord& call = RecordOf(*caller.function).callees[callee.function->id];
    if (call.active > 0)
        --call.active;
    if (call.active == 0)
    {
        if (call.entryTime != kNotTiming && time >= call.entryTime)
            call.time += time - call.entryTime;
        call.entryTime = kNotTiming;
    }
}

int32_t CallsProfiler::Return(int32_t depth, uint64_t time)
{
    if (stack_.empty())
        return depth - 1;
    if (stack_.back().function == root_)
    {
        stack_.back().depth = depth;
        return depth - 1;
    }
    if (depth >= stack_.back().depth)
        return stack_.back().depth - 1;
    while (true)
    {
        const Frame closed = stack_.back();
        stack_.pop_back();
        // Past the root: nothing is left to return to.
        if (stack_.empty())
            return 0;
        const Frame& caller = stack_.back();
        CloseOwnTime(RecordOf(*closed.function), time);
        CloseCallee(caller, closed, time);
        RecordOf(*caller.function).entryTime = time;
        if (depth >= caller.depth)
            return caller.depth - 1;
    }
}

void CallsProfiler::Unwind()
{
    if (stack_.size() > 1)
    {
        CloseOwnTime(RecordOf(*stack_.back().function), lastTime_);
        for (size_t index = stack_.size() - 1; index > 0; --index)
            CloseCallee(stack_[index - 1], stack_[index], lastTime_);
    }
    else if (root_)
    {
        // Only the root was timing: its time up to here is its own, as a call would have
        // closed it.
        FunctionRecord& root = RecordOf(*root_);
        if (root.entryTime != kNotTiming && lastTime_ >= root.entryTime)
            root.ownTime += lastTime_ - root.entryTime;
    }
    ResetCallStack();
}

void CallsProfiler::RefreshRows()
{
    for (const std::unique_ptr<ProfilerData>& row : rows_)
    {
        row->total_ = runningTotal_;
        row->children_.clear();
        const auto found = records_.find(row->entry_.id);
        if (found == records_.end())
        {
            row->calls_ = 0;
            row->flatTime_ = 0;
            row->accumulatedTime_ = 0;
            continue;
        }
        const FunctionRecord& record = found->second;
        row->calls_ = record.calls;
        row->flatTime_ = record.ownTime;
        row->accumulatedTime_ = record.ownTime;
        for (const auto& [calleeId, call] : record.callees)
        {
            const DbuProfilingFunctionTable::Entry* callee = functions_->FindById(calleeId);
            if (!callee)
                continue;
            row->children_.push_back({callee, call.calls, call.time});
            row->accumulatedTime_ += call.time;
        }
    }
}

} // namespace Dbu::Profiling
