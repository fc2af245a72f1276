#pragma once
// A time index of a log: an ordered map from tick count to the sequence number of an entry at
// that tick, one node per distinct tick. The store keeps one over all entries (a later entry of
// the same tick takes the node over) and one per source (the first entry of a tick keeps it).
//
// Entries normally come in time order, so the sequence numbers ascend with the ticks and the
// entries dropped from the front of the log are the nodes at the front of the map. An entry
// out of time order breaks that; the index notes it, and pruning then looks at every node, so
// that no node ever names a dropped entry.
#include <cstdint>
#include <map>

class DbuLogTimeIndex
{
public:
    enum class Ties
    {
        KeepFirst,
        KeepLast,
    };
    using Nodes = std::map<uint64_t, uint64_t>;

    explicit DbuLogTimeIndex(Ties ties = Ties::KeepFirst) : ties_(ties) {}

    void Insert(uint64_t ticks, uint64_t sequence);
    // Removes every node of a sequence number below `firstRetained`.
    void Prune(uint64_t firstRetained);
    void Clear();

    // The first node whose tick is greater than `ticks`.
    bool FindNext(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const;
    // The node before the first one whose tick is not less than `ticks`; that first node itself
    // when it is the first of the map and lies exactly at `ticks`; the last node when every
    // node lies before `ticks`.
    bool FindPrev(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const;
    bool LastTicks(uint64_t& ticks) const;

    bool Empty() const { return nodes_.empty(); }
    size_t Size() const { return nodes_.size(); }
    const Nodes& AllNodes() const { return nodes_; }
    // Whether the sequence numbers ascend with the ticks (no entry came out of time order since
    // the index was last emptied or found ascending again).
    bool Ascending() const { return ascending_; }

private:
    Nodes nodes_;
    Ties ties_;
    bool ascending_ = true;
};
