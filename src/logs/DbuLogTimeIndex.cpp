#include "logs/DbuLogTimeIndex.h"

#include <algorithm>
#include <iterator>

namespace
{

bool NodeBefore(const DbuLogTimeIndex::Node& node, uint64_t ticks)
{
    return node.ticks < ticks;
}

bool TicksBefore(uint64_t ticks, const DbuLogTimeIndex::Node& node)
{
    return ticks < node.ticks;
}

void TakeNode(uint64_t ticks, uint64_t sequence, uint64_t& foundTicks, uint64_t& foundSequence)
{
    foundTicks = ticks;
    foundSequence = sequence;
}

} // namespace

DbuLogTimeIndex::InOrder::const_iterator DbuLogTimeIndex::InOrderLowerBound(uint64_t ticks) const
{
    return std::lower_bound(inOrder_.begin(), inOrder_.end(), ticks, NodeBefore);
}

void DbuLogTimeIndex::Insert(uint64_t ticks, uint64_t sequence)
{
    // Time order, the common case: the node goes at the end of the run.
    const bool afterRun = inOrder_.empty() || ticks > inOrder_.back().ticks;
    if (afterRun && (late_.empty() || ticks > late_.rbegin()->first))
    {
        inOrder_.push_back({ticks, sequence});
        return;
    }
    if (!afterRun)
    {
        const auto node = std::lower_bound(inOrder_.begin(), inOrder_.end(), ticks, NodeBefore);
        if (node->ticks == ticks)
        {
            if (ties_ == Ties::KeepLast)
            {
                node->sequence = sequence;
                if (std::next(node) != inOrder_.end())
                    ascending_ = false;
            }
            return;
        }
    }
    InsertOutOfOrder(ticks, sequence);
}

void DbuLogTimeIndex::InsertOutOfOrder(uint64_t ticks, uint64_t sequence)
{
    const auto [node, inserted] = late_.try_emplace(ticks, sequence);
    if (!inserted && ties_ == Ties::KeepLast)
        node->second = sequence;
}

void DbuLogTimeIndex::Prune(uint64_t firstRetained)
{
    while (!inOrder_.empty() && inOrder_.front().sequence < firstRetained)
        inOrder_.pop_front();
    const auto dropped = [firstRetained](const Node& node) { return node.sequence < firstRetained; };
    if (!ascending_)
    {
        std::erase_if(inOrder_, dropped);
        ascending_ = std::adjacent_find(inOrder_.begin(), inOrder_.end(),
                                        [](const Node& a, const Node& b)
                                        { return a.sequence >= b.sequence; }) == inOrder_.end();
    }
    std::erase_if(late_,
                  [firstRetained](const Late::value_type& node) { return node.second < firstRetained; });
}

void DbuLogTimeIndex::Clear()
{
    inOrder_.clear();
    late_.clear();
    ascending_ = true;
}

bool DbuLogTimeIndex::FindNext(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const
{
    const auto run = std::upper_bound(inOrder_.begin(), inOrder_.end(), ticks, TicksBefore);
    const auto late = late_.upper_bound(ticks);
    if (run == inOrder_.end() && late == late_.end())
        return false;
    if (late == late_.end() || (run != inOrder_.end() && run->ticks < late->first))
        TakeNode(run->ticks, run->sequence, foundTicks, sequence);
    else
        TakeNode(late->first, late->second, foundTicks, sequence);
    return true;
}

bool DbuLogTimeIndex::FindPrev(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const
{
    if (Empty())
        return false;
    const auto run = InOrderLowerBound(ticks);
    const auto late = late_.lower_bound(ticks);
    const bool anyBefore = run != inOrder_.begin() || late != late_.begin();
    if (!anyBefore)
    {
        // The first node of the index lies at or after `ticks`: it answers only when at.
        uint64_t firstTicks = 0;
        uint64_t firstSequence = 0;
        if (late == late_.end() || (run != inOrder_.end() && run->ticks < late->first))
            TakeNode(run->ticks, run->sequence, firstTicks, firstSequence);
        else
            TakeNode(late->first, late->second, firstTicks, firstSequence);
        if (firstTicks != ticks)
            return false;
        TakeNode(firstTicks, firstSequence, foundTicks, sequence);
        return true;
    }
    // The greatest node before `ticks`, which is also the last node when none lies at or after.
    const bool runBefore = run != inOrder_.begin();
    const bool lateBefore = late != late_.begin();
    const auto runNode = runBefore ? std::prev(run) : run;
    const auto lateNode = lateBefore ? std::prev(late) : late;
    if (!lateBefore || (runBefore && runNode->ticks > lateNode->first))
        TakeNode(runNode->ticks, runNode->sequence, foundTicks, sequence);
    else
        TakeNode(lateNode->first, lateNode->second, foundTicks, sequence);
    return true;
}

bool DbuLogTimeIndex::LastTicks(uint64_t& ticks) const
{
    if (Empty())
        return false;
    ticks = std::max(inOrder_.empty() ? 0 : inOrder_.back().ticks, late_.empty() ? 0 : late_.rbegin()->first);
    return true;
}
