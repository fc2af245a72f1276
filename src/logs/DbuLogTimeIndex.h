#pragma once
// A time index of a log: it answers as an ordered map from tick count to the sequence number of
// an entry at that tick would, one node per distinct tick, or (keeping every entry) as an ordered
// multimap whose entries of one tick stand in the order they came. The store keeps one over all
// entries (a later entry of the same tick takes the node over) and one per source, which keeps
// every entry: a source's entries of one tick are all its own records.
//
// Entries normally come in time order, and often one after another into the same index (every
// entry goes into the index over all entries; a source that has the log to itself gets them all).
// Such entries are kept as runs: a run names consecutive sequence numbers, all in one block of
// the store (a fragment), with rising ticks, and keeps only its first tick; the others are read
// from the store's entries when a lookup needs them. A run costs 16 bytes whether it names one
// entry or a whole fragment's, which is what makes the index dense. An entry that does not come
// after every tick in the index (out of time order) goes to a small ordered map beside the runs;
// lookups look at both. In that map, an entry of the index over all entries may take over the
// tick of an entry that stays in its run: the map's node is always the later one and hides the
// run's entry.
//
// Pruning drops the runs' entries from the front (their sequence numbers ascend) and looks at
// every node of the map, so that no node ever names a dropped entry.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

// Where the entries of one block of a store lie: the ticks of an entry are the block's base plus
// the word at the position its head word names.
struct DbuLogTickBlock
{
    uint64_t firstSequence = 0;
    uint64_t baseTicks = 0;
    const uint32_t* heads = nullptr;
    const uint32_t* words = nullptr;
    uint32_t positionMask = 0;

    uint64_t Ticks(uint64_t sequence) const
    {
        return baseTicks + words[heads[sequence - firstSequence] & positionMask];
    }
};

// The store a time index reads its runs' ticks from.
class DbuLogTickSource
{
public:
    // The block that holds a retained entry; false for an entry not retained.
    virtual bool BlockOf(uint64_t sequence, DbuLogTickBlock& block) const = 0;
    // The first sequence number of the block new entries go to: no run reaches back over it.
    uint64_t OpenBlockStart() const { return openBlockStart_; }

protected:
    DbuLogTickSource() = default;
    DbuLogTickSource(const DbuLogTickSource&) = default;
    DbuLogTickSource& operator=(const DbuLogTickSource&) = default;
    ~DbuLogTickSource() = default;
    void SetOpenBlockStart(uint64_t sequence) { openBlockStart_ = sequence; }

private:
    uint64_t openBlockStart_ = 0;
};

class DbuLogTimeIndex
{
public:
    enum class Ties
    {
        KeepFirst,
        KeepLast,
        // Every entry is a node; those of one tick in the order of their sequence numbers.
        KeepAll,
    };
    struct Node
    {
        uint64_t ticks = 0;
        uint64_t sequence = 0;
    };

    // Without a source of ticks every run holds one entry: a node per distinct tick.
    explicit DbuLogTimeIndex(Ties ties = Ties::KeepFirst, const DbuLogTickSource* entries = nullptr)
        : ties_(ties), entries_(entries)
    {
    }

    // Entries come with ascending sequence numbers, the newest of the store each time.
    void Insert(uint64_t ticks, uint64_t sequence);
    // Removes every node of a sequence number below `firstRetained`; the store still holds the
    // entries from `firstRetained` on.
    void Prune(uint64_t firstRetained);
    void Clear();

    // The first node whose tick is greater than `ticks`.
    bool FindNext(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const;
    // The node before the first one whose tick is not less than `ticks`; that first node itself
    // when it is the first of the index and lies exactly at `ticks`; the last node when every
    // node lies before `ticks`.
    bool FindPrev(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const;
    bool LastTicks(uint64_t& ticks) const;

    bool Empty() const { return runs_.empty() && late_.empty(); }
    // The number of nodes (distinct ticks, or entries when every entry is kept).
    size_t Size() const { return runEntries_ + late_.size() - hidden_; }
    // What the index keeps: its runs and the nodes out of time order beside them.
    size_t RunCount() const { return runs_.size(); }
    size_t LateCount() const { return late_.size(); }
    // Visits the nodes from the first whose tick is not less than `ticks`, in tick order, while
    // `visit` (a node) answers true.
    template <typename Visit> void VisitFrom(uint64_t ticks, Visit visit) const;

private:
    // The first tick of the run, the offset of its first sequence number from `base_` (low bits)
    // and its entry count (high bits).
    struct Run
    {
        uint64_t ticks;
        uint64_t packed;
    };
    using Runs = std::deque<Run>;
    // Entries of one tick in the order they came (only when every entry is kept does a tick
    // have more than one).
    using Late = std::multimap<uint64_t, uint64_t>;

    static constexpr unsigned kCountShift = 40;
    static constexpr uint64_t kOffsetMask = (uint64_t{1} << kCountShift) - 1;
    static constexpr uint64_t kOneEntry = uint64_t{1} << kCountShift;
    static constexpr uint32_t kMaxRunEntries = (1u << (64 - kCountShift)) - 1;

    // An entry of a run: the run's position and the entry's place in it.
    struct Place
    {
        size_t run = 0;
        uint32_t entry = 0;
    };
    // Reads the runs' entries in tick order, the store's block of the current run at hand.
    class RunCursor
    {
    public:
        RunCursor(const DbuLogTimeIndex& index, Place place);
        bool AtEnd() const { return place_.run >= index_.runs_.size(); }
        const Node& Current() const { return node_; }
        void Next();

    private:
        void Read();
        const DbuLogTimeIndex& index_;
        Place place_;
        DbuLogTickBlock block_;
        bool haveBlock_ = false;
        Node node_;
    };

    uint64_t RunStart(const Run& run) const { return base_ + (run.packed & kOffsetMask); }
    static uint32_t RunEntries(const Run& run) { return static_cast<uint32_t>(run.packed >> kCountShift); }
    DbuLogTickBlock BlockOfRun(const Run& run) const;
    Node NodeAt(Place place) const;
    // The first run entry whose tick is greater than (or not less than) `ticks`; the end when none.
    Place FirstAfter(uint64_t ticks) const;
    Place FirstNotBefore(uint64_t ticks) const;
    template <typename Beyond> Place FirstBeyond(const Beyond& beyond) const;
    bool AtEnd(Place place) const { return place.run >= runs_.size(); }
    bool RunsHold(uint64_t ticks) const;
    // Whether the map's node comes before the run's in the index's order: by tick, and at one tick
    // the map's (which hides the run's) unless every entry is kept, when the earlier entry does.
    bool LateFirst(uint64_t lateTicks, uint64_t lateSequence, const Node& run) const
    {
        if (lateTicks != run.ticks)
            return lateTicks < run.ticks;
        return ties_ != Ties::KeepAll || lateSequence < run.sequence;
    }

    bool AppendToRuns(uint64_t ticks, uint64_t sequence);
    // Whether a run can name `sequence`, moving `base_` up when it must.
    bool FitsRun(uint64_t sequence);
    void DropNewestRunEntry();
    void InsertLate(uint64_t ticks, uint64_t sequence, bool hidesRunEntry);
    void PruneRuns(uint64_t firstRetained);
    size_t CountHidden() const;

    Runs runs_;
    Late late_;
    Ties ties_;
    const DbuLogTickSource* entries_;
    uint64_t base_ = 0;
    // The tick of the runs' newest entry, while there are runs.
    uint64_t lastTicks_ = 0;
    size_t runEntries_ = 0;
    // Run entries whose tick a node of the map holds (only where the later entry takes a tick).
    size_t hidden_ = 0;
};

template <typename Visit> void DbuLogTimeIndex::VisitFrom(uint64_t ticks, Visit visit) const
{
    RunCursor run(*this, FirstNotBefore(ticks));
    auto late = late_.lower_bound(ticks);
    while (!run.AtEnd() || late != late_.end())
    {
        if (late != late_.end() && (run.AtEnd() || LateFirst(late->first, late->second, run.Current())))
        {
            // A map node at a run entry's tick hides that entry, unless every entry is kept.
            if (ties_ != Ties::KeepAll && !run.AtEnd() && late->first == run.Current().ticks)
                run.Next();
            const Node node{late->first, late->second};
            ++late;
            if (!visit(node))
                return;
            continue;
        }
        const Node node = run.Current();
        run.Next();
        if (!visit(node))
            return;
    }
}
