#pragma once
// A scan over a sliding trace: from the position of an item, forward or backward, the items are
// read in chunks until one passes the scan's test, the scan's limit is reached or the trace
// ends. The scan advances by as many items as its caller allows at a time and keeps its place
// in between, so the caller decides how long one step takes and on which thread it runs.
//
// One thread at a time. The source is read only through the scan's own positions, which the
// source keeps apart from those of the windows.
#include "trace/DbuSlidingTraceProvider.h"
#include "trace/TraceItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DbuSlidingTraceScan
{
public:
    using ItemTest = std::function<bool(const Dbu::Trace::TraceItem&)>;
    // Items per read of the source.
    static constexpr int32_t kChunk = 10000;

    // Forward the first item examined is the one at `start`, backward the one before it; with
    // `includeStart` turned the other way (forward the one after `start`, backward `start`
    // itself). A negative limit does not end the scan.
    DbuSlidingTraceScan(DbuSlidingTraceProvider& source, const DbuSlidingTracePosition& start, bool forward,
                        bool includeStart, int64_t limit, ItemTest test);

    // Examines at most `items` more items (whole chunks but the last); true once the scan is over.
    bool Advance(int64_t items);
    // Ends the scan where it stands, as a cancelled one does.
    void Stop();

    bool Done() const { return done_; }
    bool Found() const { return found_; }
    // The item that passed the test, or the last one examined.
    const Dbu::Trace::TraceItem& Item() const { return item_; }
    // Where the scan ended: at the item found, at the end of the trace it reached, or where it
    // was stopped; null while it runs and when the source gave no place at all.
    const DbuSlidingTracePosition* Position() const { return position_.get(); }
    // The items examined that did not pass the test.
    int64_t Count() const { return count_; }
    // How many items lie between the start and the end of the trace in the scan's direction.
    int64_t Span() const { return span_; }

private:
    // One chunk; answers how many items it examined.
    int32_t ReadForward(int32_t want);
    int32_t ReadBackward(int32_t want);
    void Finish(std::unique_ptr<DbuSlidingTracePosition> position, bool found);

    DbuSlidingTraceProvider& source_;
    const bool forward_;
    const ItemTest test_;
    // Forward: the next item to read; backward: the items before it are left to read.
    std::unique_ptr<DbuSlidingTracePosition> cursor_;
    std::unique_ptr<DbuSlidingTracePosition> position_;
    std::vector<Dbu::Trace::TraceItem> items_;
    Dbu::Trace::TraceItem item_;
    int64_t remaining_;
    int64_t count_ = 0;
    int64_t span_ = 0;
    bool done_ = false;
    bool found_ = false;
};
