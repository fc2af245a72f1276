/*
 * Serves a synthetic trace from memory. Item i takes its address from tile_[i modulo the tile
 * length], has tick count i on clock 0, and is flagged as a discontinuity at each restart of the
 * tile after the first. Callers reach items in two ways. IndexPosition objects are created and
 * advanced by Read, Move, SearchStep and the Position* methods. The batch protocol (Place,
 * ReadForward, ReadBackward and the GoTo methods) keeps batchFirst_ and batchCount_ describing the
 * caller's batch vector, while current_ holds the selected ordinal apart from the batch. size_ is
 * atomic and can drop through ShrinkTo at any time, so the methods clamp against it, many after
 * copying it once into a local.
 */
#include "MemorySlidingSource.h"

#include "disasm/DbuInstrInfo.h"
#include "firmware/ZelFirmwarePaths.h"
#include "target/SimBoard.h"
#include "tracewindows/DbuTraceFind.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace SlidingTest
{

using Dbu::Trace::Timestamp;
using Dbu::Trace::TraceItem;

namespace
{

// Holds a reference to the source's live size rather than a copy, so IsValid follows later
// shrinking; a position must not outlive the source that made it.
class IndexPosition : public DbuSlidingTracePosition
{
public:
    IndexPosition(const std::atomic<int64_t>& size, int64_t index) : size(size), index(index) {}
    std::unique_ptr<DbuSlidingTracePosition> Clone() const override
    {
        return std::make_unique<IndexPosition>(size, index);
    }
    // Indices such as -1 or the size itself serve as before-start and past-end positions and
    // report invalid.
    bool IsValid() const override { return index >= 0 && index < size; }
    bool Equals(const DbuSlidingTracePosition& other) const override
    {
        // A position of another type fails the cast and compares unequal; two IndexPositions
        // compare by index alone.
        const auto* same = dynamic_cast<const IndexPosition*>(&other);
        return same && same->index == index;
    }

    const std::atomic<int64_t>& size;
    int64_t index;
};

// Clone rebuilds the matcher from the stored request instead of copying matcher state. SearchStep
// static_casts its search argument to this type, so only searches made by StartSearch may be
// passed.
class TextSearch : public DbuSlidingSearch
{
public:
    explicit TextSearch(const TraceSearchRequest& request) : request(request), matcher(request) {}
    std::unique_ptr<DbuSlidingSearch> Clone() const override { return std::make_unique<TextSearch>(request); }

    TraceSearchRequest request;
    TraceLineMatcher matcher;
};

// Unchecked downcast: the position must come from this source's At.
IndexPosition& Index(DbuSlidingTracePosition& position)
{
    return static_cast<IndexPosition&>(position);
}

const IndexPosition& Index(const DbuSlidingTracePosition& position)
{
    return static_cast<const IndexPosition&>(position);
}

// Keeps only the last line of the disassembly text, or an empty string when GetText gives none;
// SearchStep matches against this text.
std::string InstructionText(uint32_t pc)
{
    DbuInstrText text;
    GetInstrInfo().GetText(pc, text);
    return text.lines && !text.lines->empty() ? text.lines->back() : std::string();
}

} // namespace

// An empty tile forces the size to zero, so Fill never reaches ItemAt's modulo by zero.
MemorySlidingSource::MemorySlidingSource(std::vector<uint32_t> tile, int64_t items,
                                         std::vector<uint32_t> flags)
    : DbuSlidingTraceProvider(0), tile_(std::move(tile)), flags_(std::move(flags)),
      size_(tile_.empty() ? 0 : items)
{
    // Pads missing flags with zero and drops extras, so flags_[at] in ItemAt is in range.
    flags_.resize(tile_.size(), 0);
}

// Only lowers the size; a larger value is ignored and a negative one empties the trace.
void MemorySlidingSource::ShrinkTo(int64_t items)
{
    if (items < size_)
        size_ = std::max<int64_t>(items, 0);
}

// Expects a non-negative index and a non-empty tile, and does not check size_. With a 3-entry
// tile, index 7 reads tile_[1] at tick 7, index 3 reads tile_[0] with Discontinuity added, and
// index 0 gets no discontinuity.
TraceItem MemorySlidingSource::ItemAt(int64_t index) const
{
    const size_t at = static_cast<size_t>(index % static_cast<int64_t>(tile_.size()));
    TraceItem item;
    item.pc = tile_[at];
    item.flags = flags_[at] | (at == 0 && index > 0 ? Dbu::Trace::ItemFlag::Discontinuity : 0u);
    item.time = Timestamp::OfCount(0, static_cast<uint64_t>(index));
    return item;
}

int32_t MemorySlidingSource::GetColumns(std::vector<DbuSlidingTraceColumn>& columns)
{
    // The one extra column; GetItemColumnTexts gives the ordinal as its text.
    columns.push_back({"Cycles", 100, 0, 2});
    return 1;
}

// Puts the instruction column after the Cycles column; the other outputs are left untouched.
void MemorySlidingSource::GetColumnLayout(DbuTraceDisplayOptions*, int32_t* instructionColumn, std::string*,
                                          int32_t*)
{
    *instructionColumn = 1;
}

// No clamping: SearchStep and PositionAtTime rely on getting the -1 and size positions as ends.
std::unique_ptr<DbuSlidingTracePosition> MemorySlidingSource::At(int64_t index) const
{
    return std::make_unique<IndexPosition>(size_, index);
}

// Appends rather than replaces, clamped to [0, size_): first -2 and end 3 append items 0, 1 and 2.
void MemorySlidingSource::Fill(int64_t first, int64_t end, std::vector<TraceItem>& out) const
{
    end = std::min<int64_t>(end, size_);
    for (int64_t index = std::max<int64_t>(first, 0); index < end; ++index)
        out.push_back(ItemAt(index));
}

// before and after are the shares of the trace outside the batch; size 100 with batch [20, 30)
// gives 0.2 and 0.7. An empty trace divides by 1, and a batch left past a shrunken end gets after
// 0 and atEnd.
void MemorySlidingSource::Describe(DbuSlidingBatchInfo& info) const
{
    const int64_t size = size_;
    const int64_t end = batchFirst_ + batchCount_;
    info.atStart = batchFirst_ <= 0;
    info.atEnd = end >= size;
    const double whole = size > 0 ? static_cast<double>(size) : 1.0;
    info.before = std::clamp(static_cast<double>(batchFirst_) / whole, 0.0, 1.0);
    info.after = std::clamp(static_cast<double>(size - end) / whole, 0.0, 1.0);
}

void MemorySlidingSource::Place(int64_t first, int32_t count, std::vector<TraceItem>& batch,
                                DbuSlidingBatchInfo& info)
{
    const int64_t size = size_;
    // Slides the start back so a full batch fits: size 100, count 10, first 95 starts at 90. A
    // trace shorter than count starts at 0 and is held whole.
    first = std::clamp<int64_t>(first, 0, std::max<int64_t>(size - count, 0));
    batch.clear();
    Fill(first, first + count, batch);
    batchFirst_ = first;
    // Counts what Fill actually gave, fewer than count near the end.
    batchCount_ = static_cast<int64_t>(batch.size());
    Describe(info);
}

// Appends up to count items after the last held one, then drops keepFrom items from the front and
// returns how many went. Example: batchFirst_ 10, 5 held, count 3, keepFrom 2 appends 15 to 17,
// drops 10 and 11, and leaves 6 items starting at 12.
int32_t MemorySlidingSource::ReadForward(int32_t count, int32_t keepFrom, int32_t& added,
                                         std::vector<TraceItem>& batch, DbuSlidingBatchInfo& info)
{
    const size_t before = batch.size();
    // Continues from batch.size() rather than batchCount_, so the caller's vector must still be
    // the run starting at batchFirst_.
    Fill(batchFirst_ + static_cast<int64_t>(batch.size()),
         batchFirst_ + static_cast<int64_t>(batch.size()) + std::max(count, 0), batch);
    added = static_cast<int32_t>(batch.size() - before);
    const auto dropped =
        static_cast<int32_t>(std::clamp<int64_t>(keepFrom, 0, static_cast<int64_t>(batch.size())));
    batch.erase(batch.begin(), batch.begin() + dropped);
    batchFirst_ += dropped;
    batchCount_ = static_cast<int64_t>(batch.size());
    Describe(info);
    return dropped;
}

// Prepends up to count items before batchFirst_, then trims up to droppable from the back.
// Example: batchFirst_ 10, 5 held, count 4, droppable 3 prepends 6 to 9, trims 3 and leaves 6 to
// 11.
int32_t MemorySlidingSource::ReadBackward(int32_t count, int32_t droppable, int32_t& added,
                                          std::vector<TraceItem>& batch, DbuSlidingBatchInfo& info)
{
    added = 0;
    // A batch that lies past the end of a trace that shrank cannot be extended contiguously.
    if (batchFirst_ <= size_)
    {
        const int64_t first = std::max<int64_t>(batchFirst_ - std::max(count, 0), 0);
        std::vector<TraceItem> earlier;
        Fill(first, batchFirst_, earlier);
        added = static_cast<int32_t>(earlier.size());
        batch.insert(batch.begin(), earlier.begin(), earlier.end());
        batchFirst_ -= added;
    }
    // The bound leaves out the items just added, so trimming only removes items held before the
    // call.
    const auto dropped = static_cast<int32_t>(
        std::clamp<int64_t>(droppable, 0, std::max<int64_t>(static_cast<int64_t>(batch.size()) - added, 0)));
    batch.resize(batch.size() - static_cast<size_t>(dropped));
    batchCount_ = static_cast<int64_t>(batch.size());
    Describe(info);
    return dropped;
}

// Ordinal -1 refreshes, -2 goes to the start, -3 to the end, and other values are clamped into the
// trace. The batch is centred on the target, and item gets the target's row. Example: size 100,
// ordinal 50, count 10 places 45 to 54 with item 5, and -3 places 90 to 99 with item 9. Returns
// false only for a refresh that has nothing to change.
bool MemorySlidingSource::GoToOrdinal(int64_t ordinal, int32_t count, int32_t& item,
                                      std::vector<TraceItem>& batch, DbuSlidingBatchInfo& info)
{
    const int64_t size = size_;
    // At least one item, so centring and Place never get a zero or negative count.
    count = std::max(count, 1);
    int64_t target = 0;
    if (ordinal == -1)
    {
        // Refresh in place: nothing changes while the batch still lies within the trace.
        if (!batch.empty() && batchFirst_ + batchCount_ <= size)
            return false;
        // Keeps the old row, pulled back to the last item when the batch outlived a shrink.
        target = std::min<int64_t>(batchFirst_ + std::max(item, 0), size - 1);
    }
    else if (ordinal == -2)
        target = 0;
    else if (ordinal == -3)
        target = size - 1;
    else
        target = std::clamp<int64_t>(ordinal, 0, std::max<int64_t>(size - 1, 0));
    if (ordinal == -2)
        Place(0, count, batch, info);
    else if (ordinal == -3)
        Place(size - count, count, batch, info);
    else
        Place(target - count / 2, count, batch, info);
    // On an empty trace the target is -1 and Place gives an empty batch, so item becomes -1.
    item = batch.empty()
               ? -1
               : static_cast<int32_t>(std::clamp<int64_t>(target - batchFirst_, 0, batchCount_ - 1));
    return true;
}

void MemorySlidingSource::GoToFraction(double fraction, int32_t count, int32_t& item,
                                       std::vector<TraceItem>& batch, DbuSlidingBatchInfo& info)
{
    const int64_t size = size_;
    // NaN and both infinities map to the start. Other values clamp to [0, 1] and scale over the
    // last index, so size 101 and 0.5 target item 50.
    const double at = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const auto target =
        static_cast<int64_t>(std::llround(at * static_cast<double>(std::max<int64_t>(size - 1, 0))));
    count = std::max(count, 1);
    Place(target - count / 2, count, batch, info);
    if (batch.empty())
    {
        item = -1;
        return;
    }
    // The selected item keeps its row when the new batch still holds it; otherwise the target's
    // row is reported.
    const bool currentInBatch = current_ >= batchFirst_ && current_ < batchFirst_ + batchCount_;
    item = static_cast<int32_t>((currentInBatch ? current_ : target) - batchFirst_);
}

int32_t MemorySlidingSource::GetCurrent(int64_t& ordinal)
{
    // Pulls a selection left past a shrunken end back to the last item, or to -1 when empty; size
    // 50 with current 70 gives 49. The row is -1 when the batch does not hold the selection.
    if (current_ >= size_)
        current_ = size_ - 1;
    ordinal = current_;
    if (current_ < batchFirst_ || current_ >= batchFirst_ + batchCount_)
        return -1;
    return static_cast<int32_t>(current_ - batchFirst_);
}

void MemorySlidingSource::SetCurrentOrdinal(int64_t ordinal)
{
    // Negative means no selection; on an empty trace the min with size_ - 1 also gives -1.
    current_ = ordinal < 0 ? -1 : std::min<int64_t>(ordinal, size_ - 1);
}

void MemorySlidingSource::SetCurrentItem(int32_t item, int64_t& ordinal)
{
    // A row outside the batch clears the selection.
    current_ = item < 0 || item >= batchCount_ ? -1 : batchFirst_ + item;
    ordinal = current_;
}

bool MemorySlidingSource::GetItemColumnTexts(int32_t item, std::vector<std::string>& texts)
{
    if (item < 0 || item >= batchCount_)
        return false;
    // The ordinal, which equals the item's tick count.
    texts = {std::to_string(batchFirst_ + item)};
    return true;
}

std::unique_ptr<DbuSlidingTracePosition> MemorySlidingSource::PositionAtFraction(double fraction)
{
    const int64_t size = size_;
    const double at = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return At(std::llround(at * static_cast<double>(std::max<int64_t>(size - 1, 0))));
}

std::unique_ptr<DbuSlidingTracePosition> MemorySlidingSource::PositionAtTime(Timestamp time)
{
    // Tick counts equal ordinals, so the count is the index; an invalid time gives the -1
    // position, and a later time gives the past-end one.
    if (!time.IsValid())
        return At(-1);
    return At(std::min<int64_t>(static_cast<int64_t>(time.Count()), size_));
}

int32_t MemorySlidingSource::Move(DbuSlidingTracePosition& position, int32_t delta)
{
    IndexPosition& at = Index(position);
    // Clamps to [0, size_] so the past-end position is reachable, and returns the distance
    // actually covered: index 95, delta 10, size 100 ends at 100 and returns 5.
    const int64_t target = std::clamp<int64_t>(at.index + delta, 0, size_);
    const auto moved = static_cast<int32_t>(target > at.index ? target - at.index : at.index - target);
    at.index = target;
    return moved;
}

bool MemorySlidingSource::GetTimeRange(Timestamp& first, Timestamp& last,
                                       std::unique_ptr<DbuSlidingTracePosition>& firstPosition,
                                       std::unique_ptr<DbuSlidingTracePosition>& lastPosition)
{
    const int64_t size = size_;
    // On an empty trace all four outputs stay untouched.
    if (size == 0)
        return false;
    firstPosition = At(0);
    lastPosition = At(size - 1);
    first = Timestamp::OfCount(0, 0);
    last = Timestamp::OfCount(0, static_cast<uint64_t>(size - 1));
    return true;
}

int32_t MemorySlidingSource::Read(DbuSlidingTracePosition& position, int32_t count,
                                  std::vector<TraceItem>& out)
{
    IndexPosition& at = Index(position);
    out.clear();
    // A before-start position reads nothing; a past-end one also reads nothing, through Fill's
    // clamp.
    if (at.index < 0)
        return 0;
    Fill(at.index, at.index + std::max(count, 0), out);
    // Advances the position by what was read, so repeated calls walk the trace until one returns
    // 0.
    at.index += static_cast<int64_t>(out.size());
    itemsRead += static_cast<int64_t>(out.size());
    return static_cast<int32_t>(out.size());
}

std::unique_ptr<DbuSlidingSearch> MemorySlidingSource::StartSearch(const TraceSearchRequest& request)
{
    return std::make_unique<TextSearch>(request);
}

// Scans item by item, without limit, for the first item whose ordinal text and instruction text
// match. Forward starts at from, backward at the item before it. On a match it returns that item's
// position and sets next to where the following step starts: one past the match forward, the match
// itself backward, since a backward scan begins one earlier. Without a match next stays null and
// the past-end or before-start position is returned.
std::unique_ptr<DbuSlidingTracePosition>
MemorySlidingSource::SearchStep(const DbuSlidingTracePosition& from, bool forward, DbuSlidingSearch& search,
                                std::unique_ptr<DbuSlidingTracePosition>& next,
                                std::vector<DbuSlidingFindMatch>& matches)
{
    const auto& matcher = static_cast<TextSearch&>(search).matcher;
    matches.clear();
    next.reset();
    const int64_t size = size_;
    const int64_t step = forward ? 1 : -1;
    std::vector<std::string> cells(2);
    for (int64_t index = forward ? Index(from).index : Index(from).index - 1; index >= 0 && index < size;
         index += step)
    {
        const TraceItem item = ItemAt(index);
        cells[0] = std::to_string(index);
        cells[1] = InstructionText(item.pc);
        TraceEntryRecord record;
        // Items flagged NotExecuted are reported as not code.
        record.isCode = (item.flags & Dbu::Trace::ItemFlag::NotExecuted) == 0;
        record.location = {0, 0, item.pc};
        if (!matcher.Matches(cells, record))
            continue;
        matches.push_back({{cells[0]}, record.isCode, item.pc});
        next = At(forward ? index + 1 : index);
        return At(index);
    }
    return At(forward ? size : -1);
}

std::unique_ptr<DbuSlidingTracePosition> MemorySlidingSource::PositionFromOrdinal(int64_t ordinal)
{
    return At(ordinal);
}

int64_t MemorySlidingSource::OrdinalOf(const DbuSlidingTracePosition& position)
{
    return Index(position).index;
}

// Runs the test firmware from power-on on a simulated board that records each executed address,
// then waits for count instructions.
std::vector<uint32_t> FirmwareRun(uint64_t count)
{
    SimBoard board;
    board.Load(SimImage::FromElf(ZEL_FIRMWARE_ELF));
    board.RecordExecutedPcs(true);
    board.PowerOn();
    board.WaitForInstructions(count);
    std::vector<uint32_t> run = board.TakeExecutedPcs();
    // Any addresses recorded beyond count are cut off.
    if (run.size() > count)
        run.resize(count);
    return run;
}

} // namespace SlidingTest
