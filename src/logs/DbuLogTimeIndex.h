#pragma once
// A time index of a log: an ordered map from tick count to the sequence number of an entry at
// that tick, one node per distinct tick. The store keeps one over all entries (a later entry of
// the same tick takes the node over) and one per source (the first entry of a tick keeps it).
//
// Entries normally come in time order, so nodes are appended at the end of a sorted run and the
// entries dropped from the front of the log are the nodes at its front: both cost no search and
// no allocation of their own. A node that comes after a later time (an entry out of time order)
// goes to a small ordered map beside the run; lookups look at both. Pruning looks at every node
// that is not in order, so that no node ever names a dropped entry.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

class DbuLogTimeIndex
{
public:
    enum class Ties
    {
        KeepFirst,
        KeepLast,
    };
    struct Node
    {
        uint64_t ticks = 0;
        uint64_t sequence = 0;
    };

    explicit DbuLogTimeIndex(Ties ties = Ties::KeepFirst) : ties_(ties) {}

    void Insert(uint64_t ticks, uint64_t sequence);
    // Removes every node of a sequence number below `firstRetained`.
    void Prune(uint64_t firstRetained);
    void Clear();

    // The first node whose tick is greater than `ticks`.
    bool FindNext(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const;
    // The node before the first one whose tick is not less than `ticks`; that first node itself
    // when it is the first of the index and lies exactly at `ticks`; the last node when every
    // node lies before `ticks`.
    bool FindPrev(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const;
    bool LastTicks(uint64_t& ticks) const;

    bool Empty() const { return inOrder_.empty() && late_.empty(); }
    size_t Size() const { return inOrder_.size() + late_.size(); }
    // Visits the nodes from the first whose tick is not less than `ticks`, in tick order, while
    // `visit` (a node) answers true.
    template <typename Visit> void VisitFrom(uint64_t ticks, Visit visit) const;

private:
    using InOrder = std::deque<Node>;
    using Late = std::map<uint64_t, uint64_t>;

    InOrder::const_iterator InOrderLowerBound(uint64_t ticks) const;
    void InsertOutOfOrder(uint64_t ticks, uint64_t sequence);

    InOrder inOrder_;
    Late late_;
    Ties ties_;
    // Whether the run's sequence numbers ascend with its ticks; a tie taken over inside the run
    // breaks it.
    bool ascending_ = true;
};

template <typename Visit> void DbuLogTimeIndex::VisitFrom(uint64_t ticks, Visit visit) const
{
    auto run = InOrderLowerBound(ticks);
    auto late = late_.lower_bound(ticks);
    while (run != inOrder_.end() || late != late_.end())
    {
        const bool fromRun = late == late_.end() || (run != inOrder_.end() && run->ticks < late->first);
        const Node node = fromRun ? *run++ : Node{late->first, (late++)->second};
        if (!visit(node))
            return;
    }
}
