#pragma once
// The flat profile: per function, how many traced or sampled PCs fell into it. Its rows come
// from the debugger's code ranges (the functions sharing a range make one row), from code labels
// and from functions no range names; PCs outside every range count for the "other" row. In
// sampling mode it keeps the recent samples in a ring, so that a time range picked on the
// timeline can be counted on its own and the full profile brought back afterwards.
//
// One lock guards the ranges, the rows, both count blocks and the ring: the consumers' counting,
// the trace hook's counting, row reads, enabling, clearing and every time-range step take it.
#include "profiling/DbuPcRangeIndex.h"
#include "profiling/DbuPcSampleRing.h"
#include "profiling/DbuProfilerData.h"
#include "profiling/ProfilerDataFlat.h"
#include "runtime/DbuTimestamp.h"
#include "trace/PcSequence.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DbuProfilingSymbolSource;
class DbuSamplingSymbiont;
class DbuSymbiontData;
class ProfilingFlatTraceConsumer;
class ProfilingFlatSamplingConsumer;

class DbuFlatProfiler
{
public:
    explicit DbuFlatProfiler(DbuProfilingSymbolSource& symbols);
    ~DbuFlatProfiler();
    DbuFlatProfiler(const DbuFlatProfiler&) = delete;
    DbuFlatProfiler& operator=(const DbuFlatProfiler&) = delete;

    // The process-wide profiler over the kernel's symbols.
    static DbuFlatProfiler& Instance();

    // Makes the ring hold what sampling brings, keeping its samples; keeps the symbiont (null
    // for none) for the rows of the next enabling.
    void PrepareForEnable(DbuSamplingSymbiont* symbiont);
    // The profiling manager attached another symbiont (null: none) and is about to delete the
    // one before.
    void ReplaceSymbiont(DbuSamplingSymbiont* symbiont);
    // On: builds the ranges and rows from the debugger's symbols (with the symbiont's
    // accumulators when wanted and present). Off: removes them. Either way any time range is
    // dropped.
    void SetEnabled(bool on, bool withSymbiont);
    bool IsEnabled();
    void AttachTraceConsumer(bool on);
    void AttachSamplingConsumer(bool on);
    bool IsTraceConsumerAttached();
    bool IsSamplingConsumerAttached();
    // The two consumers, for their pending-data answers.
    ProfilingFlatTraceConsumer& FlatTraceConsumer() { return *traceConsumer_; }
    ProfilingFlatSamplingConsumer& FlatSamplingConsumer() { return *samplingConsumer_; }

    // Counts every item that has a valid PC and is code (neither flag 0x2 nor 0x8) into the row
    // of its range, unless that row is excluded.
    void Count(const Dbu::Trace::PcSequence& items);
    // Keeps the items in the ring, then counts them.
    void AppendAndCount(const Dbu::Trace::PcSequence& items);

    // Refreshes the rows when anything was counted since; the row pointers in row order.
    int32_t GetRows(std::vector<DbuProfilerData*>& out);
    // Zeroes the live counts; the symbiont clears too.
    void ClearCounts();
    // Empties the ring, with room for the samples sampling brings.
    void ResetRing();
    uint32_t RingSize();
    uint32_t RingCapacity();

    // Counts the ring's samples from `start` to `end` (both included) as the live profile,
    // keeping the full profile aside (the first time only, while a range is shown).
    void SetTimeRange(Dbu::Trace::Timestamp start, Dbu::Trace::Timestamp end, const std::string& label);
    // Brings the full profile back; with `keep` the range's counts are held for ShowKeptRange.
    void LeaveTimeRange(bool keep);
    void ShowKeptRange();
    // Brings the full profile back and forgets any range.
    void DropTimeRange();
    bool IsRangeShown();
    bool IsRangeMode();
    // The range's label while one is shown or kept; empty otherwise.
    std::string GetLabel();

    // Name, sample count (columns 1 and 2, most first with the flag set), start address
    // (column 3); null for any other column.
    static const DbuProfilerDataLess* GetSortLess(int32_t column, bool ascending);

    // For the symbiont: the data of the row whose range holds the PC (the "other" row's when
    // none does), and the "other" row's; null without rows or data.
    DbuSymbiontData* FindSymbiontData(uint32_t pc);
    DbuSymbiontData* GetOtherSymbiontData();

private:
    // The counts of one profile: one per range entry, the PCs outside every range, and the
    // counted total.
    struct Counts
    {
        std::vector<uint64_t> ranges;
        uint64_t other = 0;
        uint64_t total = 0;
    };
    struct RangeEntry
    {
        uint32_t start = 0;
        uint32_t end = 0; // exclusive
        ProfilerDataFlat* row = nullptr;
    };
    static constexpr size_t kOutside = ~size_t{0};

    // Each under the lock.
    void BuildRanges(bool withSymbiont);
    ProfilerDataFlat* AddRow(std::string name, uint32_t start, uint32_t end, bool withSymbiont);
    size_t FindRange(uint32_t pc) const;
    void CountItems(const Dbu::Trace::TraceItem* items, size_t count);
    void ZeroLive();
    void RefreshRows();
    void ForgetTimeRange();
    // The full profile kept aside by a time range becomes the live one again.
    void RestoreFullProfile();

    DbuProfilingSymbolSource& symbols_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ProfilerDataFlat>> rows_;
    std::map<std::vector<uint64_t>, ProfilerDataFlat*> groupRows_;
    // Sorted by start; the index finds a PC's entry among them.
    std::vector<RangeEntry> ranges_;
    DbuPcRangeIndex rangeIndex_;
    ProfilerDataFlat* otherRow_ = nullptr;
    Counts live_;
    Counts saved_;
    bool enabled_ = false;
    bool rowsDirty_ = true;
    bool rangeMode_ = false;
    bool snapshotKept_ = false;
    std::string label_;
    DbuSamplingSymbiont* symbiont_ = nullptr;
    DbuPcSampleRing ring_;
    std::unique_ptr<ProfilingFlatTraceConsumer> traceConsumer_;
    std::unique_ptr<ProfilingFlatSamplingConsumer> samplingConsumer_;
    std::mutex attachMutex_;
    bool traceAttached_ = false;
    bool samplingAttached_ = false;
};
