// A time index answers as one ordered map from tick to sequence number would (or, keeping every
// entry, as an ordered multimap), whatever order the ticks come in and however its runs lie in the
// store's blocks: checked against such a map over runs in time order, out of it, with ties,
// pruning and clearing, for an index over every entry and for one over some of them; and, through
// a whole store, its lookups over all entries and by source across the limit's drops and a clear.
#include "LogTestKeeper.h"
#include "logs/DbuLogTimeIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

// The index's rules over a plain ordered multimap, which holds one node per tick unless every
// entry is kept.
class ReferenceIndex
{
public:
    explicit ReferenceIndex(DbuLogTimeIndex::Ties ties) : ties_(ties) {}
    void Insert(uint64_t ticks, uint64_t sequence)
    {
        const auto node = nodes_.find(ticks);
        if (node == nodes_.end() || ties_ == DbuLogTimeIndex::Ties::KeepAll)
            nodes_.emplace(ticks, sequence);
        else if (ties_ == DbuLogTimeIndex::Ties::KeepLast)
            node->second = sequence;
    }
    void Prune(uint64_t firstRetained)
    {
        std::erase_if(nodes_, [firstRetained](const auto& node) { return node.second < firstRetained; });
    }
    void Clear() { nodes_.clear(); }
    bool FindNext(uint64_t ticks, uint64_t& found, uint64_t& sequence) const
    {
        const auto next = nodes_.upper_bound(ticks);
        if (next == nodes_.end())
            return false;
        found = next->first;
        sequence = next->second;
        return true;
    }
    bool FindPrev(uint64_t ticks, uint64_t& found, uint64_t& sequence) const
    {
        if (nodes_.empty())
            return false;
        auto node = nodes_.lower_bound(ticks);
        if (node == nodes_.begin() && node->first != ticks)
            return false;
        if (node != nodes_.begin())
            --node;
        found = node->first;
        sequence = node->second;
        return true;
    }
    const std::multimap<uint64_t, uint64_t>& Nodes() const { return nodes_; }

private:
    DbuLogTimeIndex::Ties ties_;
    std::multimap<uint64_t, uint64_t> nodes_;
};

// Entries as a store keeps them: blocks of at most `blockEntries` entries, each with its own base,
// head words that carry other bits beside the position, and words in an array of its own. A head
// slot not yet used names a poisoned word, so a read past a block's entries gives a wrong tick,
// and a read past its capacity leaves the array. Entries before the first retained are gone.
class TestTickStore final : public DbuLogTickSource
{
public:
    explicit TestTickStore(uint32_t blockEntries) : blockEntries_(blockEntries) {}

    void Add(uint64_t sequence, uint64_t ticks)
    {
        Block* open = blocks_.empty() ? nullptr : &blocks_.rbegin()->second;
        if (!open || open->count == blockEntries_ || sequence != open->first + open->count ||
            ticks < open->base || ticks - open->base > 0xFFFFFFFFu)
        {
            open = &blocks_[sequence];
            open->first = sequence;
            open->base = ticks;
            open->heads.assign(blockEntries_, kOtherBits | 0);
            open->words.assign(1, kPoison);
            SetOpenBlockStart(sequence);
        }
        open->heads[open->count++] = kOtherBits | static_cast<uint32_t>(open->words.size());
        open->words.push_back(static_cast<uint32_t>(ticks - open->base));
        open->words.push_back(kPoison); // a word of the entry's own after its delta
    }
    void Drop(uint64_t firstRetained)
    {
        firstRetained_ = std::max(firstRetained_, firstRetained);
        std::erase_if(blocks_, [this](const auto& block)
                      { return block.second.first + block.second.count <= firstRetained_; });
    }
    void Clear()
    {
        blocks_.clear();
        firstRetained_ = 0;
        SetOpenBlockStart(0);
    }
    bool BlockOf(uint64_t sequence, DbuLogTickBlock& block) const override
    {
        auto after = blocks_.upper_bound(sequence);
        if (sequence < firstRetained_ || after == blocks_.begin())
            return false;
        const Block& found = std::prev(after)->second;
        if (sequence >= found.first + found.count)
            return false;
        block.firstSequence = std::max(found.first, firstRetained_);
        block.baseTicks = found.base;
        block.heads = found.heads.data() + (block.firstSequence - found.first);
        block.words = found.words.data();
        block.positionMask = kPositionMask;
        return true;
    }

private:
    static constexpr uint32_t kPositionMask = 0xFFFFF;
    static constexpr uint32_t kOtherBits = 0xA5500000;
    static constexpr uint32_t kPoison = 0x7FFFFFFF;
    struct Block
    {
        uint64_t first = 0;
        uint64_t base = 0;
        uint32_t count = 0;
        std::vector<uint32_t> heads;
        std::vector<uint32_t> words;
    };
    uint32_t blockEntries_;
    uint64_t firstRetained_ = 0;
    std::map<uint64_t, Block> blocks_;
};

void ExpectSameAnswers(const DbuLogTimeIndex& index, const ReferenceIndex& reference, uint64_t upTo)
{
    ASSERT_EQ(index.Size(), reference.Nodes().size());
    ASSERT_EQ(index.Empty(), reference.Nodes().empty());
    using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;
    for (uint64_t at = 0; at <= upTo; ++at)
    {
        for (const bool next : {false, true})
        {
            uint64_t ticks = 0;
            uint64_t sequence = 0;
            uint64_t wantTicks = 0;
            uint64_t wantSequence = 0;
            const bool found =
                next ? index.FindNext(at, ticks, sequence) : index.FindPrev(at, ticks, sequence);
            const bool want = next ? reference.FindNext(at, wantTicks, wantSequence)
                                   : reference.FindPrev(at, wantTicks, wantSequence);
            ASSERT_EQ(found, want) << (next ? "next " : "prev ") << at;
            if (found)
            {
                EXPECT_EQ(ticks, wantTicks) << (next ? "next " : "prev ") << at;
                EXPECT_EQ(sequence, wantSequence) << (next ? "next " : "prev ") << at;
            }
        }
        // A visit from any tick starts where the map's lower bound does.
        Pairs visited;
        index.VisitFrom(at,
                        [&visited](const DbuLogTimeIndex::Node& node)
                        {
                            visited.emplace_back(node.ticks, node.sequence);
                            return visited.size() < 3;
                        });
        const auto from = reference.Nodes().lower_bound(at);
        Pairs want(from,
                   std::next(from, std::min<ptrdiff_t>(3, std::distance(from, reference.Nodes().end()))));
        ASSERT_EQ(visited, want) << "visit from " << at;
    }
    Pairs visited;
    index.VisitFrom(0,
                    [&visited](const DbuLogTimeIndex::Node& node)
                    {
                        visited.emplace_back(node.ticks, node.sequence);
                        return true;
                    });
    EXPECT_EQ(visited, Pairs(reference.Nodes().begin(), reference.Nodes().end()));
    uint64_t last = 0;
    ASSERT_EQ(index.LastTicks(last), !reference.Nodes().empty());
    if (!reference.Nodes().empty())
    {
        EXPECT_EQ(last, reference.Nodes().rbegin()->first);
    }
}

// Ticks of a run of entries: rising by 1 to 3, except every `backwardsEvery`-th, which lies
// anywhere before the latest, and every `tieEvery`-th, which repeats the one before.
class TickPattern
{
public:
    TickPattern(uint32_t backwardsEvery, uint32_t tieEvery)
        : backwardsEvery_(backwardsEvery), tieEvery_(tieEvery)
    {
    }
    uint64_t Next(uint64_t sequence)
    {
        uint64_t ticks = latest_ + 1 + random_() % 3;
        if (tieEvery_ != 0 && sequence % tieEvery_ == 0)
            ticks = previous_;
        else if (backwardsEvery_ != 0 && sequence % backwardsEvery_ == 0)
            ticks = random_() % (latest_ + 1);
        latest_ = std::max(latest_, ticks);
        previous_ = ticks;
        return ticks;
    }
    uint64_t Latest() const { return latest_; }

private:
    uint32_t backwardsEvery_;
    uint32_t tieEvery_;
    std::mt19937 random_{7};
    uint64_t latest_ = 0;
    uint64_t previous_ = 0;
};

struct TickCase
{
    const char* name;
    uint32_t backwardsEvery; // 0: never
    uint32_t tieEvery;       // 0: never
};
constexpr std::array kTickCases{TickCase{"in time order", 0, 0}, TickCase{"ties", 0, 3},
                                TickCase{"sometimes backwards", 7, 0}, TickCase{"backwards and ties", 5, 4},
                                TickCase{"mostly backwards", 2, 0}};

constexpr std::array<std::pair<DbuLogTimeIndex::Ties, const char*>, 3> kTieRules{
    {{DbuLogTimeIndex::Ties::KeepFirst, "keep first"},
     {DbuLogTimeIndex::Ties::KeepLast, "keep last"},
     {DbuLogTimeIndex::Ties::KeepAll, "keep all"}}};

// Which of the store's entries go into the index.
struct Membership
{
    const char* name;
    std::function<bool(uint64_t sequence)> takes;
};

TEST(LogTimeIndex, AnswersAsOneOrderedMapWhateverTheOrderOfTicks)
{
    std::mt19937 chooser(11);
    const std::vector<Membership> memberships{
        {"every entry", [](uint64_t) { return true; }},
        {"two of three", [](uint64_t sequence) { return sequence % 3 != 1; }},
        {"half at random", [&chooser](uint64_t) { return chooser() % 2 == 0; }}};
    // 0: an index without a store, a node per tick.
    for (const uint32_t blockEntries : {0u, 5u, 64u})
        for (const Membership& membership : memberships)
            for (const TickCase& c : kTickCases)
                for (const auto& [ties, keeps] : kTieRules)
                {
                    SCOPED_TRACE(std::string(c.name) + ", " + membership.name + ", blocks of " +
                                 std::to_string(blockEntries) + ", " + keeps);
                    TestTickStore store(std::max(blockEntries, 1u));
                    DbuLogTimeIndex index(ties, blockEntries == 0 ? nullptr : &store);
                    ReferenceIndex reference(ties);
                    // A second round after a clear numbers from 0 again.
                    for (const uint64_t entries : {600u, 100u})
                    {
                        TickPattern pattern(c.backwardsEvery, c.tieEvery);
                        for (uint64_t sequence = 0; sequence < entries; ++sequence)
                        {
                            const uint64_t ticks = pattern.Next(sequence);
                            store.Add(sequence, ticks);
                            if (membership.takes(sequence))
                            {
                                index.Insert(ticks, sequence);
                                reference.Insert(ticks, sequence);
                            }
                            if (sequence % 150 == 149)
                            {
                                store.Drop(sequence / 2);
                                index.Prune(sequence / 2);
                                reference.Prune(sequence / 2);
                                ExpectSameAnswers(index, reference, pattern.Latest() + 2);
                            }
                        }
                        ExpectSameAnswers(index, reference, pattern.Latest() + 2);
                        index.Clear();
                        store.Clear();
                        reference.Clear();
                        ExpectSameAnswers(index, reference, pattern.Latest() + 2);
                    }
                }
}

// Runs count their sequence numbers from a base: numbers far past it move the base to the oldest
// run, and numbers too far even from that one are kept beside the runs. Either way the answers
// are the map's.
TEST(LogTimeIndex, SequenceNumbersFarApartAnswerAsAMap)
{
    constexpr uint64_t kFar = uint64_t{1} << 40;
    struct Case
    {
        const char* name;
        uint64_t pruneTo; // before the jump
        uint64_t jump;
    };
    for (const Case c :
         {Case{"within reach of the base", 50, kFar - 10},
          Case{"past the base, within reach of the oldest run", 50, kFar + 10},
          Case{"beyond the oldest run's reach", 0, kFar + 500}, Case{"far beyond every run", 0, 5 * kFar}})
        for (const auto& [ties, keeps] : kTieRules)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + keeps);
            TestTickStore store(16);
            DbuLogTimeIndex index(ties, &store);
            ReferenceIndex reference(ties);
            uint64_t ticks = 0;
            const auto add = [&](uint64_t sequence)
            {
                ticks += sequence % 5 == 0 ? 0 : 2;
                store.Add(sequence, ticks);
                index.Insert(ticks, sequence);
                reference.Insert(ticks, sequence);
            };
            for (uint64_t sequence = 0; sequence < 100; ++sequence)
                add(sequence);
            store.Drop(c.pruneTo);
            index.Prune(c.pruneTo);
            reference.Prune(c.pruneTo);
            for (uint64_t sequence = c.jump; sequence < c.jump + 100; ++sequence)
                add(sequence);
            ExpectSameAnswers(index, reference, ticks + 2);
            // The early entries go; later ones come in reach of runs again.
            store.Drop(c.jump + 50);
            index.Prune(c.jump + 50);
            reference.Prune(c.jump + 50);
            for (uint64_t sequence = c.jump + 100; sequence < c.jump + 200; ++sequence)
                add(sequence);
            ExpectSameAnswers(index, reference, ticks + 2);
        }
}

// What the store's indexes answer, each against its map: the lookups over all entries and by
// source, each source's count of entries and its last tick, around every few nodes.
void ExpectStoreAnswers(const TestLogKeeper& keeper, const ReferenceIndex& global,
                        const std::vector<ReferenceIndex>& sources)
{
    std::vector<uint64_t> probes{0};
    const size_t stride = std::max<size_t>(1, global.Nodes().size() / 500);
    size_t n = 0;
    for (const auto& [ticks, sequence] : global.Nodes())
        if (n++ % stride == 0)
            probes.insert(probes.end(), {ticks == 0 ? 0 : ticks - 1, ticks, ticks + 1});
    if (!global.Nodes().empty())
        probes.push_back(global.Nodes().rbegin()->first + 1);
    using Timestamp = Dbu::Trace::Timestamp;
    // One lookup of the store against the same lookup of its map.
    const auto expectAlike = [](bool next, uint64_t at, const ReferenceIndex& reference, const auto& lookUp,
                                const std::string& what)
    {
        Timestamp found;
        uint64_t sequence = 0;
        const bool answered = lookUp(found, sequence);
        uint64_t wantTicks = 0;
        uint64_t wantSequence = 0;
        const bool want = next ? reference.FindNext(at, wantTicks, wantSequence)
                               : reference.FindPrev(at, wantTicks, wantSequence);
        ASSERT_EQ(answered, want) << what;
        if (answered)
        {
            EXPECT_EQ(found.Count(), wantTicks) << what;
            EXPECT_EQ(sequence, wantSequence) << what;
        }
    };
    for (const uint64_t at : probes)
        for (const bool next : {false, true})
        {
            const std::string what = std::string(next ? "next " : "prev ") + std::to_string(at);
            expectAlike(
                next, at, global,
                [&](Timestamp& found, uint64_t& sequence)
                {
                    return next ? keeper.FindNextEntry(At(at), found, sequence)
                                : keeper.FindPrevEntry(At(at), found, sequence);
                },
                what + " over all entries");
            for (uint32_t source = 0; source < sources.size(); ++source)
                expectAlike(
                    next, at, sources[source],
                    [&](Timestamp& found, uint64_t& sequence)
                    {
                        return next ? keeper.FindNextSourceEntry(source, At(at), found, sequence)
                                    : keeper.FindPrevSourceEntry(source, At(at), found, sequence);
                    },
                    what + " of source " + std::to_string(source));
        }
    for (uint32_t source = 0; source < sources.size(); ++source)
    {
        SCOPED_TRACE(source);
        EXPECT_EQ(keeper.GetSourceEntryCount(source), sources[source].Nodes().size());
        Dbu::Trace::Timestamp last;
        ASSERT_EQ(keeper.GetSourceLastTime(source, last), !sources[source].Nodes().empty());
        if (!sources[source].Nodes().empty())
        {
            EXPECT_EQ(last.Count(), sources[source].Nodes().rbegin()->first);
        }
    }
}

// Event entries of one word, 1024 to a fragment, a limit of 7000: the store drops whole fragments
// and, at times, the front of one. A store's lookups answer as a map over all entries (the later
// entry of a tick kept) and one per source (every entry kept) would, pruned of what the store
// dropped; entries in time order cost the index over all entries a run per fragment, and so a
// source's index when the source has the log to itself.
TEST(LogTimeIndex, TheStoresLookupsAnswerAsMapsThroughDropsAndClear)
{
    struct Case
    {
        const char* name;
        TickCase ticks;
        uint32_t sources; // entry i goes to source i % sources
    };
    for (const Case c : {Case{"one source in time order", kTickCases[0], 1},
                         Case{"four sources in time order", kTickCases[0], 4},
                         Case{"one source with ties", kTickCases[1], 1},
                         Case{"three sources, backwards and ties", kTickCases[3], 3},
                         Case{"two sources, sometimes backwards", kTickCases[2], 2},
                         Case{"one source, mostly backwards", kTickCases[4], 1}})
    {
        SCOPED_TRACE(c.name);
        TestLogKeeper keeper(kEventLogLayout);
        keeper.SetSourceCount(4);
        keeper.SetLogLimit(7000);
        ReferenceIndex global(DbuLogTimeIndex::Ties::KeepLast);
        std::vector<ReferenceIndex> sources(4, ReferenceIndex(DbuLogTimeIndex::Ties::KeepAll));
        const auto pruneAll = [&](uint64_t firstRetained)
        {
            global.Prune(firstRetained);
            for (ReferenceIndex& source : sources)
                source.Prune(firstRetained);
        };
        uint64_t firstRetained = 0;
        for (const uint64_t entries : {20000u, 3000u})
        {
            firstRetained = 0;
            TickPattern pattern(c.ticks.backwardsEvery, c.ticks.tieEvery);
            for (uint64_t sequence = 0; sequence < entries; ++sequence)
            {
                const uint64_t ticks = pattern.Next(sequence);
                const auto source = static_cast<uint32_t>(sequence % c.sources);
                ASSERT_TRUE(keeper.Add(ticks, source << 30));
                // The store drops what the limit asks before it enters the new entry.
                if (keeper.GetFirstSequence() != firstRetained)
                    pruneAll(firstRetained = keeper.GetFirstSequence());
                global.Insert(ticks, sequence);
                sources[source].Insert(ticks, sequence);
                if (sequence % 5000 == 4999)
                    ExpectStoreAnswers(keeper, global, sources);
            }
            if (entries == 20000)
            {
                ASSERT_GT(keeper.GetFirstSequence(), 0u) << "the limit dropped entries";
            }
            ExpectStoreAnswers(keeper, global, sources);
            if (c.ticks.backwardsEvery == 0 && c.ticks.tieEvery == 0)
            {
                const size_t fragments = keeper.GetEntryCount() / 1024 + 2;
                EXPECT_LE(keeper.Global().RunCount(), fragments);
                EXPECT_EQ(keeper.Global().LateCount(), 0u);
                if (c.sources == 1)
                {
                    EXPECT_LE(keeper.SourceIndex(0)->RunCount(), fragments);
                }
            }
            keeper.Clear();
            global.Clear();
            for (ReferenceIndex& source : sources)
                source.Clear();
            ExpectStoreAnswers(keeper, global, sources);
        }
    }
}

} // namespace
