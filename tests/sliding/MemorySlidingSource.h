#pragma once
// An in-memory sliding trace source standing in for a probe's trace store: a run of executed
// addresses (a tile) repeated up to the trace's length, item i at tick i of clock 0; the first
// item of every repeat after the first follows a discontinuity. The trace can shrink while it
// is read. Extra column: the item's tick count.
//
// Positions and reads are safe for callers on distinct positions; the batch protocol and the
// search belong to the user-interface thread.
#include "trace/DbuSlidingTraceProvider.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace SlidingTest
{

class MemorySlidingSource : public DbuSlidingTraceProvider
{
public:
    // `flags` (optional, one per tile entry) are or-ed into the items' flags.
    MemorySlidingSource(std::vector<uint32_t> tile, int64_t items, std::vector<uint32_t> flags = {});

    int64_t Size() const { return size_; }
    // Drops every item from `items` on (no-op when the trace is not longer).
    void ShrinkTo(int64_t items);
    Dbu::Trace::TraceItem ItemAt(int64_t index) const;

    // Counters for tests and benchmarks.
    std::atomic<int64_t> itemsRead{0};
    std::atomic<int32_t> clears{0};

    int32_t GetColumns(std::vector<DbuSlidingTraceColumn>& columns) override;
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string* title,
                         int32_t* width) override;
    void Clear() override { ++clears; }

    int32_t ReadForward(int32_t count, int32_t keepFrom, int32_t& added,
                        std::vector<Dbu::Trace::TraceItem>& batch, DbuSlidingBatchInfo& info) override;
    int32_t ReadBackward(int32_t count, int32_t droppable, int32_t& added,
                         std::vector<Dbu::Trace::TraceItem>& batch, DbuSlidingBatchInfo& info) override;
    bool GoToOrdinal(int64_t ordinal, int32_t count, int32_t& item, std::vector<Dbu::Trace::TraceItem>& batch,
                     DbuSlidingBatchInfo& info) override;
    void GoToFraction(double fraction, int32_t count, int32_t& item,
                      std::vector<Dbu::Trace::TraceItem>& batch, DbuSlidingBatchInfo& info) override;
    int32_t GetCurrent(int64_t& ordinal) override;
    void SetCurrentOrdinal(int64_t ordinal) override;
    void SetCurrentItem(int32_t item, int64_t& ordinal) override;
    bool GetItemColumnTexts(int32_t item, std::vector<std::string>& texts) override;
    DkZoneId GetCodeZone() override { return 0; }
    int32_t GetClockIndex() override { return 0; }
    std::unique_ptr<DbuSlidingTracePosition> PositionAtFraction(double fraction) override;
    std::unique_ptr<DbuSlidingTracePosition> PositionAtTime(Dbu::Trace::Timestamp time) override;
    int32_t Move(DbuSlidingTracePosition& position, int32_t delta) override;
    bool GetTimeRange(Dbu::Trace::Timestamp& first, Dbu::Trace::Timestamp& last,
                      std::unique_ptr<DbuSlidingTracePosition>& firstPosition,
                      std::unique_ptr<DbuSlidingTracePosition>& lastPosition) override;
    int32_t Read(DbuSlidingTracePosition& position, int32_t count,
                 std::vector<Dbu::Trace::TraceItem>& out) override;
    std::unique_ptr<DbuSlidingSearch> StartSearch(const TraceSearchRequest& request) override;
    std::unique_ptr<DbuSlidingTracePosition> SearchStep(const DbuSlidingTracePosition& from, bool forward,
                                                        DbuSlidingSearch& search,
                                                        std::unique_ptr<DbuSlidingTracePosition>& next,
                                                        std::vector<DbuSlidingFindMatch>& matches) override;
    std::unique_ptr<DbuSlidingTracePosition> PositionFromOrdinal(int64_t ordinal) override;
    int64_t OrdinalOf(const DbuSlidingTracePosition& position) override;

private:
    std::unique_ptr<DbuSlidingTracePosition> At(int64_t index) const;
    void Fill(int64_t first, int64_t end, std::vector<Dbu::Trace::TraceItem>& out) const;
    void Describe(DbuSlidingBatchInfo& info) const;
    // Places the batch at [first, first + count) within the trace.
    void Place(int64_t first, int32_t count, std::vector<Dbu::Trace::TraceItem>& batch,
               DbuSlidingBatchInfo& info);

    std::vector<uint32_t> tile_;
    std::vector<uint32_t> flags_;
    std::atomic<int64_t> size_;
    int64_t batchFirst_ = 0;
    int64_t batchCount_ = 0;
    int64_t current_ = -1;
};

// The addresses the test firmware executes on a simulated Cortex-M3 board from reset, at
// most `count` of them.
std::vector<uint32_t> FirmwareRun(uint64_t count);

} // namespace SlidingTest
