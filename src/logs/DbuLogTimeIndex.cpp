#include "logs/DbuLogTimeIndex.h"

#include <iterator>

void DbuLogTimeIndex::Insert(uint64_t ticks, uint64_t sequence)
{
    // Time order is the common case: the new node goes at the end, found without a search.
    if (nodes_.empty() || ticks > nodes_.rbegin()->first)
    {
        nodes_.emplace_hint(nodes_.end(), ticks, sequence);
        return;
    }
    const auto [node, inserted] = nodes_.try_emplace(ticks, sequence);
    const bool last = std::next(node) == nodes_.end();
    if (inserted)
    {
        // A newer entry before older ones.
        ascending_ = false;
        return;
    }
    if (ties_ == Ties::KeepLast)
    {
        node->second = sequence;
        if (!last)
            ascending_ = false;
    }
}

void DbuLogTimeIndex::Prune(uint64_t firstRetained)
{
    if (ascending_)
    {
        while (!nodes_.empty() && nodes_.begin()->second < firstRetained)
            nodes_.erase(nodes_.begin());
        return;
    }
    bool ascending = true;
    bool any = false;
    uint64_t previous = 0;
    for (auto node = nodes_.begin(); node != nodes_.end();)
    {
        if (node->second < firstRetained)
        {
            node = nodes_.erase(node);
            continue;
        }
        if (any && node->second <= previous)
            ascending = false;
        previous = node->second;
        any = true;
        ++node;
    }
    ascending_ = ascending;
}

void DbuLogTimeIndex::Clear()
{
    nodes_.clear();
    ascending_ = true;
}

bool DbuLogTimeIndex::FindNext(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const
{
    const auto next = nodes_.upper_bound(ticks);
    if (next == nodes_.end())
        return false;
    foundTicks = next->first;
    sequence = next->second;
    return true;
}

bool DbuLogTimeIndex::FindPrev(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const
{
    if (nodes_.empty())
        return false;
    auto node = nodes_.lower_bound(ticks);
    if (node == nodes_.begin())
    {
        if (node->first != ticks)
            return false;
    }
    else
        --node;
    foundTicks = node->first;
    sequence = node->second;
    return true;
}

bool DbuLogTimeIndex::LastTicks(uint64_t& ticks) const
{
    if (nodes_.empty())
        return false;
    ticks = nodes_.rbegin()->first;
    return true;
}
