// The function profiler's power columns: the symbiont the power log attaches to the profiler,
// its samplers' cells and comparators, its time ranges and snapshots, its life with the power
// log, and its counters shared by the polling thread and the user-interface thread.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"
#include "PowerTestSupport.h"

#include "norfra/UxText.h"
#include "power/PowerSymbiont.h"
#include "profiling/DbuProfilingManager.h"
#include "profiling/ProfilerDataFlat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace PowerTest;

constexpr uint32_t kPsOther = 0xFFFFFFFF;

// A profiler row over [start, end) with the symbiont's sampler.
std::unique_ptr<ProfilerDataFlat> PsRow(PowerSymbiont& symbiont, const char* name, uint32_t start,
                                        uint32_t end)
{
    auto row = std::make_unique<ProfilerDataFlat>(name, start, end - start);
    row->SetSymbiontData(symbiont.MakeAccumulator(start, end));
    return row;
}

std::vector<std::string> PsCells(const ProfilerDataFlat& row)
{
    std::vector<std::string> cells;
    row.GetSymbiontData()->AppendCells(cells, 0, false);
    return cells;
}

class PowerSymbiontTest : public PowerPipeline
{
protected:
    PowerSymbiont& Symbiont() { return *Manager().Symbiont(); }
};

// Values 1, 2 and 4 on one row: count 3, the whole share, mean 2.3, extremes 1 and 4; a row
// without values shows its count 0, no share and dashes; without any value at all the share is
// a dash too. The columns follow the channel's title.
TEST_F(PowerSymbiontTest, ARowShowsItsCountShareMeanAndExtremes)
{
    Make();
    PowerSymbiont& symbiont = Symbiont();
    symbiont.SetOn(true);
    auto main = PsRow(symbiont, "main", 0x100, 0x200);
    auto other = PsRow(symbiont, "<Other>", kPsOther, kPsOther);
    EXPECT_EQ(PsCells(*main), (std::vector<std::string>{"0", "-", "-", "-", "-"}));
    for (const uint32_t value : {1u, 2u, 4u})
        symbiont.AddValue(false, 0x180, value);
    EXPECT_EQ(PsCells(*main), (std::vector<std::string>{"3", "100.00", "2.3", "1", "4"}));
    EXPECT_EQ(PsCells(*other), (std::vector<std::string>{"0", " 0.00", "-", "-", "-"}));

    symbiont.AddValue(false, 0x900, 7) /* no row holds it */;
    symbiont.AddValue(true, 0x180, 9) /* no pc known */;
    EXPECT_EQ(PsCells(*other), (std::vector<std::string>{"2", "69.57", "8.0", "7", "9"}));

    std::vector<DbuProfilingColumn> columns;
    symbiont.AddColumns(columns);
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(UxU2M(columns[2].title), "Average [I0]") << "the channel's title, given when it was defined";
    EXPECT_EQ(columns[0].width, 80);

    symbiont.SetOn(false);
    std::vector<std::string> cells;
    main->GetSymbiontData()->AppendCells(cells, 0, false);
    EXPECT_TRUE(cells.empty()) << "no cells while the columns are not shown";
}

// The profile's rows are made anew (another program, profiling switched off and on): each new
// row's share is of the values the rows that are there hold, in the live and the saved profile;
// the values of the rows that went leave with them.
TEST_F(PowerSymbiontTest, TheSharesAreOfTheValuesOfTheRowsThatAreThere)
{
    Make();
    PowerSymbiont& symbiont = Symbiont();
    symbiont.SetOn(true);
    auto main = PsRow(symbiont, "main", 0x100, 0x200);
    auto other = PsRow(symbiont, "<Other>", kPsOther, kPsOther);
    symbiont.AddValue(false, 0x180, 30);
    symbiont.AddValue(true, 0, 10);
    symbiont.Save();
    EXPECT_EQ(PsCells(*other)[1], "25.00");

    main.reset();
    other.reset();
    EXPECT_EQ(symbiont.GrandTotal(), 0u);
    auto remade = PsRow(symbiont, "main", 0x400, 0x500);
    auto remadeOther = PsRow(symbiont, "<Other>", kPsOther, kPsOther);
    symbiont.AddValue(false, 0x180, 7) /* no row holds it now */;
    EXPECT_EQ(PsCells(*remadeOther), (std::vector<std::string>{"1", "100.00", "7.0", "7", "7"}));
    EXPECT_EQ(PsCells(*remade)[1], " 0.00");

    // The saved profile held only rows that went: nothing of theirs comes back.
    symbiont.Swap();
    EXPECT_EQ(PsCells(*remadeOther)[1], "-");
    symbiont.Swap();
    EXPECT_EQ(PsCells(*remadeOther)[1], "100.00");
    EXPECT_EQ(symbiont.GrandTotal(), 7u);
}

TEST_F(PowerSymbiontTest, EachColumnSortsItsRowsEitherWay)
{
    Make();
    PowerSymbiont& symbiont = Symbiont();
    auto rowA = PsRow(symbiont, "a", 0x100, 0x200);
    auto rowB = PsRow(symbiont, "b", 0x200, 0x300);
    auto rowC = PsRow(symbiont, "c", 0x300, 0x400);
    // a: 10, 10 (mean 10); b: 1, 50 (mean 25.5); c: 30 (mean 30)
    for (const auto& [pc, value] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0x100, 10}, {0x100, 10}, {0x200, 1}, {0x200, 50}, {0x300, 30}})
        symbiont.AddValue(false, pc, value);
    struct Case
    {
        int32_t column;
        bool largestFirst;
        std::string order;
    };
    const Case cases[] = {
        {0, true, "ab"}, // count (a and b tie on 2: the sort keeps their order)
        {1, true, "bca"}, {2, true, "cba"}, {2, false, "abc"}, {3, false, "bac"}, {4, true, "bca"},
    };
    for (const Case& c : cases)
    {
        std::vector<DbuProfilerData*> rows{rowA.get(), rowB.get(), rowC.get()};
        const DbuProfilerDataLess* less = symbiont.GetSortLess(c.column, c.largestFirst);
        ASSERT_NE(less, nullptr);
        std::stable_sort(rows.begin(), rows.end(),
                         [less](const DbuProfilerData* x, const DbuProfilerData* y)
                         { return less->Less(*x, *y); });
        std::string order;
        for (const DbuProfilerData* row : rows)
        {
            std::string name;
            row->GetName(name);
            order += name;
        }
        EXPECT_EQ(order.substr(0, c.order.size()), c.order) << c.column << " " << c.largestFirst;
    }
    EXPECT_EQ(symbiont.GetSortLess(5, true), nullptr);
}

// A time range counts the power log's entries of the channel from its start to its end, by the
// rows their pcs fall into; the snapshot steps bring the full counts back.
TEST_F(PowerSymbiontTest, ATimeRangeCountsTheLogsEntriesAndTheSnapshotsBringTheFullCountsBack)
{
    MakeRecording();
    PowerSymbiont& symbiont = Symbiont();
    symbiont.SetOn(true);
    auto main = PsRow(symbiont, "main", 0x100, 0x200);
    auto other = PsRow(symbiont, "<Other>", kPsOther, kPsOther);
    symbiont.AddValue(false, 0x100, 1000);
    constexpr uint8_t kAtPc = DbuPowerSample::kValueRead | DbuPowerSample::kPcKnown;
    Push({Sample(10, {{0, kAtPc, 5}}, 0x110), Sample(20, {{0, kAtPc, 6}}, 0x120), Read(30, 7),
          Sample(40, {{0, kAtPc, 8}}, 0x130), Sample(50, {{0, DbuPowerSample::kValueRead, 9}})});

    symbiont.Save();
    symbiont.Clear();
    symbiont.SetTimeRange(Timestamp::OfCount(0, 20).Word(), Timestamp::OfCount(0, 50).Word());
    EXPECT_EQ(PsCells(*main), (std::vector<std::string>{"2", "66.67", "7.0", "6", "8"}))
        << "20 and 40; 10 lies before the range, and 50 has neither pc nor its absence";
    EXPECT_EQ(PsCells(*other)[0], "1");

    symbiont.Swap();
    EXPECT_EQ(PsCells(*main)[0], "1") << "the full profile";
    symbiont.Swap();
    EXPECT_EQ(PsCells(*main)[0], "2") << "the range again";
    symbiont.Restore();
    EXPECT_EQ(PsCells(*main), (std::vector<std::string>{"1", "100.00", "1000.0", "1000", "1000"}));
}

// The power log's symbiont belongs to the profiler while the log lives, and goes with it; a
// later log's replaces it.
TEST_F(PowerSymbiontTest, TheSymbiontLivesWithItsPowerLog)
{
    ZEL_IN_OWN_PROCESS();
    DbuProfilingManager& profiling = DbuProfilingManager::Instance();
    Make();
    EXPECT_EQ(PowerSymbiont::LiveCount(), 1);
    EXPECT_EQ(profiling.GetSymbiont(), Manager().Symbiont());
    EXPECT_EQ(UxU2M(profiling.GetSymbiont()->DisplayName()), "Power");
    Symbiont().SetOn(true);
    auto row = PsRow(Symbiont(), "main", 0x100, 0x200);
    Symbiont().AddValue(false, 0x100, 3);
    Manager().AttachSymbiont();
    EXPECT_EQ(PowerSymbiont::LiveCount(), 1) << "a new symbiont replaced the first";
    EXPECT_EQ(profiling.GetSymbiont(), Manager().Symbiont());
    EXPECT_EQ(PsCells(*row)[0], "1") << "a row of the first outlives it without harm";
    probe.reset();
    EXPECT_EQ(PowerSymbiont::LiveCount(), 0);
    EXPECT_EQ(profiling.GetSymbiont(), nullptr);
}

// The profiler is not sampling: the power log's samples reach no row.
TEST_F(PowerSymbiontTest, OutsideTheSamplingModeNothingIsCounted)
{
    MakeRecording();
    PowerSymbiont& symbiont = Symbiont();
    symbiont.SetOn(true);
    auto main = PsRow(symbiont, "main", 0x100, 0x200);
    ASSERT_FALSE(DbuProfilingManager::Instance().IsSamplingActive());
    Push({Sample(10, {{0, DbuPowerSample::kValueRead | DbuPowerSample::kPcKnown, 5}}, 0x110)});
    EXPECT_EQ(PsCells(*main)[0], "0");
    EXPECT_EQ(StoredValues(), std::vector<uint32_t>{5}) << "the log has it";
}

// Values added on one thread while another reads the cells, sorts and takes snapshots: every
// value is counted once (the thread sanitizer watches the rest).
TEST_F(PowerSymbiontTest, ThePollingThreadAndTheUserInterfaceShareTheCountersSafely)
{
    Make();
    PowerSymbiont& symbiont = Symbiont();
    symbiont.SetOn(true);
    auto main = PsRow(symbiont, "main", 0x100, 0x200);
    auto other = PsRow(symbiont, "<Other>", kPsOther, kPsOther);
    constexpr uint32_t kValues = 2000;
    std::thread polling(
        [&symbiont]
        {
            for (uint32_t value = 0; value < kValues; ++value)
                symbiont.AddValue(value % 2 == 0, 0x150, 1);
        });
    const DbuProfilerDataLess* less = symbiont.GetSortLess(2, true);
    for (int round = 0; round < 200; ++round)
    {
        PsCells(*main);
        less->Less(*main, *other);
        auto late = PsRow(symbiont, "late", 0x400, 0x500);
    }
    polling.join();
    EXPECT_EQ(PsCells(*main)[0], std::to_string(kValues / 2));
    EXPECT_EQ(PsCells(*other)[0], std::to_string(kValues / 2));
    EXPECT_EQ(symbiont.GrandTotal(), kValues);
}

} // namespace
