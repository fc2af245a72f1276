// The entry store of every log: fragments and their limits, the log limit and its drops, the
// time indexes and their lookups, clearing, removed sources and the saved file's frame.
#include "LogTestKeeper.h"

#include "logs/DbuLogTexts.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using Dbu::Trace::Timestamp;

struct ReadBack
{
    bool found = false;
    uint64_t base = 0;
    uint32_t head = 0;
    std::vector<uint32_t> words;
    uint64_t Ticks() const { return words.empty() ? ~uint64_t{0} : base + words[0]; }
};

ReadBack Read(const DbuLogKeeper& keeper, uint64_t sequence, uint32_t wordCount = 2)
{
    ReadBack read;
    read.found = keeper.ReadEntry(sequence, wordCount, read.base, read.head, read.words);
    return read;
}

// Every node of an index names a retained entry at the node's tick; nodes of one tick (an index
// that keeps every entry) come in the order of their entries.
void ExpectIndexNamesRetainedEntries(const DbuLogKeeper& keeper, const DbuLogTimeIndex& index)
{
    uint64_t previous = 0;
    uint64_t previousSequence = 0;
    size_t visited = 0;
    index.VisitFrom(0,
                    [&](const DbuLogTimeIndex::Node& node)
                    {
                        const ReadBack read = Read(keeper, node.sequence);
                        EXPECT_TRUE(read.found)
                            << "the node at " << node.ticks << " names the dropped entry " << node.sequence;
                        EXPECT_EQ(read.Ticks(), node.ticks);
                        EXPECT_TRUE(visited == 0 || node.ticks > previous ||
                                    (node.ticks == previous && node.sequence > previousSequence))
                            << "nodes in tick order";
                        previous = node.ticks;
                        previousSequence = node.sequence;
                        ++visited;
                        return true;
                    });
    EXPECT_EQ(visited, index.Size());
}

// Entries of two words (delta and one extra): a fragment takes 10001 of them unless the word
// limit comes first, and the next entry opens a fragment at its own time with delta 0.
TEST(LogEntryStore, FragmentsCloseAtTheirEntryOrWordLimitInEveryLayout)
{
    for (const DbuLogLayout& layout : kDbuLogLayouts)
    {
        SCOPED_TRACE(layout.wordLimit);
        TestLogKeeper keeper(layout);
        const uint32_t perFragment =
            std::min<uint32_t>(DbuLogKeeper::kFragmentEntries, layout.wordLimit / 2 + 1);
        for (uint32_t i = 0; i <= perFragment; ++i)
            ASSERT_TRUE(keeper.Add(1000 + i, 0, true, i));

        const ReadBack lastOfFirst = Read(keeper, perFragment - 1);
        ASSERT_TRUE(lastOfFirst.found);
        EXPECT_EQ(lastOfFirst.base, 1000u);
        EXPECT_EQ(lastOfFirst.words.at(0), perFragment - 1);
        EXPECT_EQ(lastOfFirst.head & layout.positionMask, (perFragment - 1) * 2);

        const ReadBack firstOfNext = Read(keeper, perFragment);
        ASSERT_TRUE(firstOfNext.found);
        EXPECT_EQ(firstOfNext.base, 1000u + perFragment);
        EXPECT_EQ(firstOfNext.words, (std::vector<uint32_t>{0, perFragment}));
        EXPECT_EQ(firstOfNext.head & layout.positionMask, 0u);
    }
    const uint32_t memUsagePerFragment = std::min<uint32_t>(10001, kMemUsageLogLayout.wordLimit / 2 + 1);
    EXPECT_EQ(memUsagePerFragment, 10001u) << "the 10,002nd two-word entry opens the memory-usage fragment";
}

// One-word event entries: the word limit 1023 lets 1024 into a fragment. At the close of the
// 98th fragment the log holds 100352 entries: five whole fragments (5120 entries) are dropped,
// the 232 still above the margin are not.
TEST(LogEntryStore, TheLimitDropsWholeEventFragmentsWithItsMargin)
{
    TestLogKeeper keeper(kEventLogLayout);
    RecordingStripeFeed stripes;
    keeper.Attach(nullptr, &stripes);
    for (uint32_t i = 0; i < 100353; ++i)
        ASSERT_TRUE(keeper.Add(10 * uint64_t{i}));

    // Fragment k holds the entries from 1024 k on.
    EXPECT_EQ(Read(keeper, 97 * 1024 - 1).base, 10u * 96 * 1024);
    EXPECT_EQ(Read(keeper, 97 * 1024).base, 10u * 97 * 1024);
    EXPECT_EQ(keeper.GetEntryCount(), 95233u);
    EXPECT_EQ(keeper.GetFirstSequence(), 5120u);
    EXPECT_FALSE(Read(keeper, 5119).found);
    const ReadBack oldest = Read(keeper, 5120);
    ASSERT_TRUE(oldest.found);
    EXPECT_EQ(oldest.Ticks(), 51200u);
    EXPECT_TRUE(Read(keeper, 100352).found);
    EXPECT_FALSE(Read(keeper, 100353).found) << "the next sequence number is not an entry yet";
    EXPECT_EQ(stripes.trims, (std::vector<uint64_t>{51200}));
}

// A delta that does not fit 32 bits, or a time before the fragment's base, opens a fragment at
// the entry's own time.
TEST(LogEntryStore, ADeltaBeyond32BitsOrATimeBeforeTheBaseOpensAFragment)
{
    struct Case
    {
        const char* name;
        uint64_t second;
        bool opens;
        uint32_t delta;
    };
    constexpr uint64_t kBase = 100;
    for (const Case c : {Case{"2^32 after", kBase + (uint64_t{1} << 32), true, 0},
                         Case{"far after", kBase + (uint64_t{5} << 40), true, 0},
                         Case{"before the base", kBase - 1, true, 0},
                         Case{"2^32 - 1 after", kBase + 0xFFFFFFFFull, false, 0xFFFFFFFF},
                         Case{"at the base", kBase, false, 0}})
    {
        SCOPED_TRACE(c.name);
        TestLogKeeper keeper(kEventLogLayout);
        ASSERT_TRUE(keeper.Add(kBase));
        ASSERT_TRUE(keeper.Add(c.second));
        const ReadBack second = Read(keeper, 1);
        ASSERT_TRUE(second.found);
        EXPECT_EQ(second.base, c.opens ? c.second : kBase);
        EXPECT_EQ(second.words.at(0), c.delta);
        EXPECT_EQ(second.Ticks(), c.second);
        EXPECT_EQ(Read(keeper, 0).Ticks(), kBase);
    }
}

TEST(LogEntryStore, LookupsByTimeFollowTheIndexRules)
{
    TestLogKeeper keeper(kEventLogLayout);
    keeper.SetSourceCount(4);
    ASSERT_TRUE(keeper.Add(10));
    ASSERT_TRUE(keeper.Add(20));
    struct Case
    {
        const char* name;
        bool next;
        uint64_t at;
        bool found;
        uint64_t ticks;
        uint64_t sequence;
    };
    for (const Case c :
         {Case{"prev of the second", false, 20, true, 10, 0},
          Case{"prev of the first", false, 10, true, 10, 0}, Case{"prev between", false, 15, true, 10, 0},
          Case{"prev after all", false, 99, true, 20, 1}, Case{"prev before all", false, 5, false, 0, 0},
          Case{"next of the first", true, 10, true, 20, 1}, Case{"next before all", true, 0, true, 10, 0},
          Case{"next of the last", true, 20, false, 0, 0}})
    {
        SCOPED_TRACE(c.name);
        for (const bool bySource : {false, true})
        {
            Timestamp found;
            uint64_t sequence = 0;
            const Timestamp at = Timestamp::OfCount(0, c.at);
            bool answered = false;
            if (bySource)
                answered = c.next ? keeper.FindNextSourceEntry(0, at, found, sequence)
                                  : keeper.FindPrevSourceEntry(0, at, found, sequence);
            else
                answered = c.next ? keeper.FindNextEntry(at, found, sequence)
                                  : keeper.FindPrevEntry(at, found, sequence);
            ASSERT_EQ(answered, c.found) << (bySource ? "source" : "global");
            if (!c.found)
                continue;
            EXPECT_EQ(found.Count(), c.ticks);
            EXPECT_EQ(found.Source(), 0);
            EXPECT_EQ(sequence, c.sequence);
        }
    }
    Timestamp last;
    ASSERT_TRUE(keeper.GetSourceLastTime(0, last));
    EXPECT_EQ(last.Count(), 20u);
    EXPECT_FALSE(keeper.GetSourceLastTime(1, last));
    EXPECT_FALSE(keeper.GetSourceLastTime(9, last));
}

// Equal ticks: a source's index keeps every entry, the global index the last. A clear then
// empties every index, keeps the per-source vector and the clock, and numbers from 0 again.
TEST(LogEntryStore, EqualTicksAndClear)
{
    TestLogKeeper keeper(kEventLogLayout);
    keeper.SetSourceCount(4);
    const uint32_t channel2 = 2u << 30;
    ASSERT_TRUE(keeper.Add(50, channel2));
    ASSERT_TRUE(keeper.Add(50, channel2));
    Timestamp found;
    uint64_t sequence = 9;
    ASSERT_TRUE(keeper.FindPrevSourceEntry(2, Timestamp::OfCount(0, 50), found, sequence));
    EXPECT_EQ(sequence, 0u);
    ASSERT_TRUE(keeper.FindPrevEntry(Timestamp::OfCount(0, 50), found, sequence));
    EXPECT_EQ(sequence, 1u);
    EXPECT_EQ(keeper.GetSourceEntryCount(2), 2u);

    keeper.Clear();
    EXPECT_EQ(keeper.GetEntryCount(), 0u);
    EXPECT_EQ(keeper.GetLastSourceIndex(), 3u);
    EXPECT_EQ(keeper.GetClockIndex(), 0);
    EXPECT_FALSE(keeper.FindPrevEntry(Timestamp::OfCount(0, 50), found, sequence));
    EXPECT_FALSE(keeper.FindNextEntry(Timestamp::OfCount(0, 0), found, sequence));
    EXPECT_FALSE(keeper.FindPrevSourceEntry(2, Timestamp::OfCount(0, 50), found, sequence));
    EXPECT_FALSE(keeper.GetFirstTime(found));
    EXPECT_FALSE(keeper.GetLastTime(found));
    EXPECT_FALSE(Read(keeper, 0).found);

    ASSERT_TRUE(keeper.Add(70, channel2));
    ASSERT_TRUE(keeper.FindNextEntry(Timestamp::OfCount(0, 0), found, sequence));
    EXPECT_EQ(sequence, 0u) << "numbering restarts at 0";
    EXPECT_EQ(found.Count(), 70u);
    ASSERT_TRUE(keeper.GetFirstTime(found));
    EXPECT_EQ(found.Count(), 70u);
}

// Ten full fragments of 10001 one-word entries, then the next entry: the close drops no whole
// fragment but 5010 entries from the front of the oldest. The first time is then that of the
// oldest entry kept, not the base of its fragment, and the stripes are trimmed to it.
TEST(LogEntryStore, AfterAPartialDropTheFirstTimeIsTheOldestRetainedEntrys)
{
    TestLogKeeper keeper(kDataSampleLogLayout);
    RecordingStripeFeed stripes;
    keeper.Attach(nullptr, &stripes);
    constexpr uint32_t kEntries = 10 * 10001 + 1;
    for (uint32_t i = 0; i < kEntries; ++i)
        ASSERT_TRUE(keeper.Add(1000 + 3 * uint64_t{i}));

    EXPECT_EQ(keeper.GetFirstSequence(), 5010u);
    EXPECT_EQ(keeper.GetEntryCount(), kEntries - 5010);
    Timestamp first;
    ASSERT_TRUE(keeper.GetFirstTime(first));
    EXPECT_EQ(first.Count(), 1000u + 3 * 5010);
    EXPECT_EQ(stripes.trims, (std::vector<uint64_t>{1000 + 3 * 5010}));
    Timestamp last;
    ASSERT_TRUE(keeper.GetLastTime(last));
    EXPECT_EQ(last.Count(), 1000u + 3 * uint64_t{kEntries - 1});
    EXPECT_FALSE(Read(keeper, 5009).found);
    EXPECT_EQ(Read(keeper, 5010).Ticks(), first.Count());
    Timestamp found;
    uint64_t sequence = 0;
    ASSERT_TRUE(keeper.FindNextEntry(Timestamp::OfCount(0, 0), found, sequence));
    EXPECT_EQ(sequence, 5010u);
}

// Entries out of time order: a fragment of late times, then one of early times; the drop of the
// first must take its index nodes along although earlier times of kept entries precede them.
TEST(LogEntryStore, NoIndexNamesADroppedEntryAfterTimesWentBackwards)
{
    TestLogKeeper keeper(kDataSampleLogLayout);
    keeper.SetSourceCount(1);
    keeper.SetLogLimit(7000);
    for (uint32_t i = 0; i < 6000; ++i)
        ASSERT_TRUE(keeper.Add(1000000 + i));
    for (uint32_t i = 0; i < 6000; ++i)
        ASSERT_TRUE(keeper.Add(i));
    // Closes the early fragment: 12000 kept, 10000 to go, the whole late fragment goes.
    ASSERT_TRUE(keeper.Add(uint64_t{1} << 33));
    ASSERT_EQ(keeper.GetFirstSequence(), 6000u);

    Timestamp found;
    uint64_t sequence = 0;
    ASSERT_TRUE(keeper.FindNextEntry(Timestamp::OfCount(0, 6000), found, sequence));
    EXPECT_EQ(sequence, 12000u) << "the late entries are gone";
    ASSERT_TRUE(keeper.FindPrevSourceEntry(0, Timestamp::OfCount(0, 1000100), found, sequence));
    EXPECT_EQ(found.Count(), 5999u);
    EXPECT_EQ(sequence, 11999u);
    ExpectIndexNamesRetainedEntries(keeper, keeper.Global());
    ExpectIndexNamesRetainedEntries(keeper, *keeper.SourceIndex(0));
    EXPECT_EQ(keeper.GetSourceEntryCount(0), 6001u);
}

// Backward times with the same tick taken over in the global index: each later drop still
// leaves only nodes of kept entries, and lookups stay consistent with reads.
TEST(LogEntryStore, AlternatingTimesKeepEveryIndexConsistent)
{
    TestLogKeeper keeper(kEventLogLayout);
    keeper.SetSourceCount(4);
    keeper.SetLogLimit(6000);
    for (uint32_t i = 0; i < 40000; ++i)
    {
        const uint64_t ticks = (i % 2 == 0) ? 500000 - i : i % 97;
        ASSERT_TRUE(keeper.Add(ticks, (i % 4) << 30));
    }
    EXPECT_GT(keeper.GetFirstSequence(), 0u);
    ExpectIndexNamesRetainedEntries(keeper, keeper.Global());
    for (uint32_t source = 0; source < 4; ++source)
        ExpectIndexNamesRetainedEntries(keeper, *keeper.SourceIndex(source));
}

// Every entry of the source is marked, those that share a tick included.
TEST(LogEntryStore, RemoveSourceMarksEveryEntryOfTheSourceAndEmptiesItsIndex)
{
    TestLogKeeper keeper(kDataLogLayout);
    RecordingStripeFeed stripes;
    keeper.Attach(nullptr, &stripes);
    keeper.SetSourceCount(4);
    const uint32_t source1 = 1u << 30;
    // Enough entries for the first to lie in a stored fragment.
    for (uint32_t i = 0; i < 9000; ++i)
        ASSERT_TRUE(keeper.Add(10 + i, i % 2 == 0 ? source1 : 0, true, i));
    // Two entries of one tick: the source's index names both, so both are marked.
    ASSERT_TRUE(keeper.Add(9010, source1, true, 1));
    ASSERT_TRUE(keeper.Add(9010, source1, true, 2));

    keeper.RemoveSource(1);
    EXPECT_EQ(keeper.GetSourceEntryCount(1), 0u);
    EXPECT_EQ(stripes.resets, (std::vector<uint32_t>{1}));
    EXPECT_NE(Read(keeper, 0).head & kDataLogLayout.removedFlag, 0u) << "in a stored fragment";
    EXPECT_EQ(Read(keeper, 1).head & kDataLogLayout.removedFlag, 0u) << "another source";
    EXPECT_NE(Read(keeper, 9000).head & kDataLogLayout.removedFlag, 0u);
    EXPECT_NE(Read(keeper, 9001).head & kDataLogLayout.removedFlag, 0u);
}

TEST(LogEntryStore, ReadsGiveAtMostTheEntrysFragmentWordsAndRefuseOversizedEntries)
{
    TestLogKeeper keeper(kPowerLogLayout);
    const uint32_t extra[3] = {7, 8, 9};
    ASSERT_TRUE(keeper.AddEntry(Timestamp::OfCount(0, 5), 0, 3, extra));
    EXPECT_EQ(Read(keeper, 0, 10).words, (std::vector<uint32_t>{0, 7, 8, 9})) << "the open fragment's end";
    uint32_t* head = nullptr;
    ASSERT_TRUE(keeper.LocateEntry(0, head));
    *head |= 0x80000000u;
    EXPECT_EQ(Read(keeper, 0).head, 0x80000000u);
    EXPECT_FALSE(keeper.LocateEntry(1, head));

    std::vector<uint32_t> huge(DbuLogKeeper::kWordCapacity, 1);
    EXPECT_FALSE(keeper.AddEntry(Timestamp::OfCount(0, 6), 0, DbuLogKeeper::kWordCapacity, huge.data()));
    EXPECT_EQ(keeper.GetEntryCount(), 1u);
    // The largest entry that fits goes into a fragment of its own.
    ASSERT_TRUE(keeper.AddEntry(Timestamp::OfCount(0, 6), 0, DbuLogKeeper::kWordCapacity - 1, huge.data()));
    EXPECT_EQ(Read(keeper, 1).base, 6u);
    EXPECT_EQ(Read(keeper, 0).words, (std::vector<uint32_t>{0, 7})) << "the stored fragment keeps its words";
}

class NamedTestClock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "CPU cycles"; }
};

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test entries that carry a value mark it in the head word's top bit; the others have no row.
constexpr uint32_t kHasValue = 0x80000000u;

bool ValueCell(const DbuLogEntryView& entry, std::string& cells)
{
    if ((entry.head & kHasValue) == 0 || entry.wordCount < 2)
        return false;
    cells = std::to_string(entry.words[1]) + "\t";
    return true;
}

// The frame every saved log shares: the clock's name, the column titles (cycles first while
// times are not shown), then one row per retained entry, oldest first; each line ends in LF.
// A clock without a frequency cannot tell seconds, so its times stay ticks.
TEST(LogEntryStore, TheSavedFileHasTheClockTheTitlesAndARowPerRetainedEntry)
{
    NamedTestClock clock;
    auto& registry = Dbu::Trace::TimepieceRegistry::Instance();
    const std::string path = testing::TempDir() + "saved-log-" + std::to_string(getpid()) + ".log";
    for (const double frequency : {1e6, 0.0})
    {
        SCOPED_TRACE(frequency);
        registry.Register(3, &clock, frequency);
        TestLogKeeper keeper(kDataSampleLogLayout);
        keeper.SetLogLimit(10);
        // Two full fragments and one entry: closing the second drops the first whole.
        constexpr uint32_t kEntries = 2 * 10001 + 1;
        for (uint32_t i = 0; i < kEntries; ++i)
            ASSERT_TRUE(keeper.AddEntry(Timestamp::OfCount(3, 100 + i), (i % 2) * kHasValue, i % 2, &i));
        ASSERT_EQ(keeper.GetFirstSequence(), 10001u);

        keeper.SetShowTime(false);
        ASSERT_TRUE(keeper.WriteLogFile(path, {"Value"}, ValueCell));
        const std::string cyclesTitles = "CPU cycles\n" + LoadStr(DbuLogText::kCyclesColumn) + "\tValue\n";
        std::string rows;
        for (uint64_t sequence = 10001; sequence < kEntries; ++sequence)
            if (sequence % 2 == 1)
                rows += std::to_string(100 + sequence) + "\t" + std::to_string(sequence) + "\t\n";
        EXPECT_EQ(FileText(path), cyclesTitles + rows);

        keeper.SetShowTime(true);
        ASSERT_TRUE(keeper.WriteLogFile(path, {"Value"}, ValueCell));
        const std::string shown = FileText(path);
        const std::string timeTitles = "CPU cycles\n" + LoadStr(DbuLogText::kTimeColumn) + "\tValue\n";
        if (frequency == 0)
            EXPECT_EQ(shown, timeTitles + rows);
        else
        {
            EXPECT_EQ(shown.substr(0, timeTitles.size()), timeTitles);
            EXPECT_EQ(shown.find("\n10101\t"), std::string::npos) << "seconds, not ticks";
            EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2 + (kEntries - 10001) / 2);
        }
    }
    std::filesystem::remove(path);
    registry.Reset();
}

TEST(LogEntryStore, AFileThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    TestLogKeeper keeper;
    ASSERT_TRUE(keeper.Add(1));
    const std::string path = testing::TempDir() + "no-such-folder-" + std::to_string(getpid()) + "/x.log";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(keeper.WriteLogFile(path, {}, ValueCell));
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find(path), std::string::npos) << shown;
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
