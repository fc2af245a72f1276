// A time index answers as one ordered map from tick to sequence number would, whatever order the
// ticks come in: checked against such a map over runs in time order, out of it and with ties.
#include "logs/DbuLogTimeIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

// The index's rules over a plain ordered map.
class ReferenceIndex
{
public:
    explicit ReferenceIndex(DbuLogTimeIndex::Ties ties) : ties_(ties) {}
    void Insert(uint64_t ticks, uint64_t sequence)
    {
        const auto [node, inserted] = nodes_.try_emplace(ticks, sequence);
        if (!inserted && ties_ == DbuLogTimeIndex::Ties::KeepLast)
            node->second = sequence;
    }
    void Prune(uint64_t firstRetained)
    {
        std::erase_if(nodes_, [firstRetained](const auto& node) { return node.second < firstRetained; });
    }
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
    const std::map<uint64_t, uint64_t>& Nodes() const { return nodes_; }

private:
    DbuLogTimeIndex::Ties ties_;
    std::map<uint64_t, uint64_t> nodes_;
};

void ExpectSameAnswers(const DbuLogTimeIndex& index, const ReferenceIndex& reference, uint64_t upTo)
{
    ASSERT_EQ(index.Size(), reference.Nodes().size());
    for (uint64_t at = 0; at <= upTo; ++at)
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
    std::vector<std::pair<uint64_t, uint64_t>> visited;
    index.VisitFrom(0,
                    [&visited](const DbuLogTimeIndex::Node& node)
                    {
                        visited.emplace_back(node.ticks, node.sequence);
                        return true;
                    });
    using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(visited, Pairs(reference.Nodes().begin(), reference.Nodes().end()));
    uint64_t last = 0;
    ASSERT_EQ(index.LastTicks(last), !reference.Nodes().empty());
    if (!reference.Nodes().empty())
        EXPECT_EQ(last, reference.Nodes().rbegin()->first);
}

TEST(LogTimeIndex, AnswersAsOneOrderedMapWhateverTheOrderOfTicks)
{
    struct Case
    {
        const char* name;
        uint32_t backwardsEvery; // every n-th tick lies before the latest one (0: none)
        uint32_t tieEvery;       // every n-th tick repeats the previous one (0: none)
    };
    for (const Case c : {Case{"in time order", 0, 0}, Case{"ties", 0, 3}, Case{"sometimes backwards", 7, 0},
                         Case{"backwards and ties", 5, 4}, Case{"mostly backwards", 2, 0}})
    {
        for (const DbuLogTimeIndex::Ties ties :
             {DbuLogTimeIndex::Ties::KeepFirst, DbuLogTimeIndex::Ties::KeepLast})
        {
            SCOPED_TRACE(std::string(c.name) +
                         (ties == DbuLogTimeIndex::Ties::KeepLast ? ", keep last" : ""));
            DbuLogTimeIndex index(ties);
            ReferenceIndex reference(ties);
            std::mt19937 random(7);
            uint64_t latest = 0;
            uint64_t previous = 0;
            for (uint64_t sequence = 0; sequence < 600; ++sequence)
            {
                uint64_t ticks = latest + 1 + random() % 3;
                if (c.tieEvery != 0 && sequence % c.tieEvery == 0)
                    ticks = previous;
                else if (c.backwardsEvery != 0 && sequence % c.backwardsEvery == 0)
                    ticks = random() % (latest + 1);
                latest = std::max(latest, ticks);
                previous = ticks;
                index.Insert(ticks, sequence);
                reference.Insert(ticks, sequence);
                if (sequence % 150 == 149)
                {
                    index.Prune(sequence / 2);
                    reference.Prune(sequence / 2);
                    ExpectSameAnswers(index, reference, latest + 2);
                }
            }
            ExpectSameAnswers(index, reference, latest + 2);
            index.Clear();
            EXPECT_TRUE(index.Empty());
        }
    }
}

} // namespace
