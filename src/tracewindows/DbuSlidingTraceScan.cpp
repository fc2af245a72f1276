#include "tracewindows/DbuSlidingTraceScan.h"

#include <algorithm>

using Dbu::Trace::TraceItem;

DbuSlidingTraceScan::DbuSlidingTraceScan(DbuSlidingTraceProvider& source,
                                         const DbuSlidingTracePosition& start, bool forward,
                                         bool includeStart, int64_t limit, ItemTest test)
    : source_(source), forward_(forward), test_(std::move(test)), cursor_(start.Clone()), remaining_(limit)
{
    const int64_t startOrdinal = source_.OrdinalOf(start);
    const std::unique_ptr<DbuSlidingTracePosition> end = source_.PositionAtFraction(forward ? 1.0 : 0.0);
    span_ = end ? std::max<int64_t>((source_.OrdinalOf(*end) - startOrdinal) * (forward ? 1 : -1), 0) : 0;
    // Backward the items before the cursor are read: `start` itself is one of them only when
    // the cursor stands after it. Forward the cursor moves past `start` to leave it out.
    if (includeStart != forward)
        source_.Move(*cursor_, 1);
    if (remaining_ == 0)
        Finish(cursor_->Clone(), false);
}

bool DbuSlidingTraceScan::Advance(int64_t items)
{
    while (!done_ && items > 0)
    {
        int64_t want = std::min<int64_t>(items, kChunk);
        if (remaining_ > 0)
            want = std::min(want, remaining_);
        const auto chunk = static_cast<int32_t>(want);
        const int32_t examined = forward_ ? ReadForward(chunk) : ReadBackward(chunk);
        if (done_)
            break;
        items -= examined;
        if (remaining_ > 0)
        {
            remaining_ -= examined;
            if (remaining_ <= 0)
                Finish(cursor_->Clone(), false);
        }
    }
    return done_;
}

void DbuSlidingTraceScan::Stop()
{
    if (!done_)
        Finish(cursor_->Clone(), false);
}

void DbuSlidingTraceScan::Finish(std::unique_ptr<DbuSlidingTracePosition> position, bool found)
{
    position_ = std::move(position);
    found_ = found;
    done_ = true;
}

int32_t DbuSlidingTraceScan::ReadForward(int32_t want)
{
    std::unique_ptr<DbuSlidingTracePosition> chunkStart = cursor_->Clone();
    // Read before the items are counted: the order of a call's arguments is unspecified.
    const int32_t answered = source_.Read(*cursor_, want, items_);
    const int32_t read = std::min(answered, static_cast<int32_t>(items_.size()));
    if (read <= 0)
    {
        // The end of the trace; a trace that lost every item keeps the cursor.
        std::unique_ptr<DbuSlidingTracePosition> last = source_.PositionAtFraction(1.0);
        Finish(last ? std::move(last) : cursor_->Clone(), false);
        return 0;
    }
    for (int32_t index = 0; index < read; ++index)
    {
        item_ = items_[static_cast<size_t>(index)];
        if (test_(item_))
        {
            source_.Move(*chunkStart, index);
            Finish(std::move(chunkStart), true);
            return index + 1;
        }
        ++count_;
    }
    return read;
}

int32_t DbuSlidingTraceScan::ReadBackward(int32_t want)
{
    const int32_t moved = source_.Move(*cursor_, -want);
    if (moved <= 0)
    {
        // The beginning of the trace.
        Finish(cursor_->Clone(), false);
        return 0;
    }
    std::unique_ptr<DbuSlidingTracePosition> chunkStart = cursor_->Clone();
    // A trace that shrank meanwhile gives fewer items than the move passed.
    const int32_t read =
        std::min({source_.Read(*cursor_, moved, items_), moved, static_cast<int32_t>(items_.size())});
    for (int32_t index = read - 1; index >= 0; --index)
    {
        item_ = items_[static_cast<size_t>(index)];
        if (test_(item_))
        {
            source_.Move(*chunkStart, index);
            Finish(std::move(chunkStart), true);
            return read - index;
        }
        ++count_;
    }
    cursor_ = std::move(chunkStart);
    return moved;
}
