// The interrupt and state logs whole: nesting levels, the state log's folded "on", the log file's
// durations, the summary's statistics and the break actions.
#include "LogTestKeeper.h"

#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStateLogSummary.h"
#include "norfra/UxUiQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace
{

// The status codes a record carries for entering and leaving a state; `kSlExact` is ORed into
// every status by `Transition`, yet the entries read back in these tests show 3 and 4 alone.
constexpr uint8_t kSlEnter = 3;
constexpr uint8_t kSlLeave = 4;
constexpr uint8_t kSlExact = 0x08;

// A target of named states with the two switches the tests turn.
class TestStateTarget final : public DbuStateTargetApi
{
public:
    // `levels` is answered by `Query5` and `breaks` by `Query4`; the other queries return fixed
    // values, so each test chooses its case through these two switches only.
    TestStateTarget(bool levels, bool breaks) : levels_(levels), breaks_(breaks) {}
    int32_t Query1() override { return 1; }
    bool Query2() override { return true; }
    bool Query3() override { return true; }
    bool Query4() override { return breaks_; }
    bool Query5() override { return levels_; }
    void GetStates(std::vector<DbuStateEntry>& states) override
    {
        // Only ids 0, 5, 7 and 9 get a name and an address of 0x100 times the id, so the rows name
        // them S0, S5, S7 and S9; other ids in the tests have no named state.
        for (uint32_t id : {0u, 5u, 7u, 9u})
            states.push_back({id, 0x100 * id, "S" + std::to_string(id)});
    }
    uint64_t Value() override { return 0; }
    void Enable(bool) override {}

private:
    bool levels_;
    bool breaks_;
};

// Every record is built with the exact flag set, and its level defaults to 0, which is the form
// the records take when the target reports no levels.
DbuStateLog Transition(uint64_t ticks, uint16_t id, uint8_t status, uint8_t level = 0)
{
    return {At(ticks), 0, id, static_cast<uint8_t>(status | kSlExact), level};
}

template <typename Manager> class StateLogFixture
{
public:
    // The pusher is attached to the keeper before the manager starts and loads its states, and
    // logging is switched on last, so every record a test pushes is kept.
    explicit StateLogFixture(std::unique_ptr<Manager> manager) : manager_(std::move(manager))
    {
        pusher_.Attach(*manager_->Keeper());
        manager_->Start();
        manager_->LoadStates();
        manager_->Keeper()->SetLogEnabled(true);
    }
    ~StateLogFixture()
    {
        // The manager goes first so that the UI work it posted can be run by the pump; the latest
        // counts are class-wide and are reset so that the next test starts from none.
        manager_.reset();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
    }

    void Push(const std::vector<DbuStateLog>& records)
    {
        // The pusher hands the records over in batches to the manager's `PushRecords` and returns
        // when they are handed over, so `Entries` and `SavedRows` can read them right after.
        pusher_.PushAndWait(records, [this](std::unique_ptr<DbuStateLog[]> batch, uint32_t count)
                            { manager_->PushRecords(std::move(batch), count); });
    }

    std::vector<DbuStateLogEntry> Entries() const
    {
        std::vector<DbuStateLogEntry> entries;
        DbuStateLogEntry entry;
        // Reads from index 0 upward until `GetEntryAt` reports no entry, so the vector holds every
        // entry in the keeper's order.
        for (uint64_t i = 0; manager_->Keeper()->GetEntryAt(i, entry); ++i)
            entries.push_back(entry);
        return entries;
    }

    // The rows of the log file after its two first lines, each without its time cell.
    std::vector<std::string> SavedRows() const
    {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "StateLogTest.log";
        EXPECT_TRUE(manager_->Keeper()->WriteStateLogFile(path.string()));
        return SavedLogRows(path);
    }

    // Public so that the tests can call the manager and its keeper and summary directly.
    std::unique_ptr<Manager> manager_;

private:
    LogBatchPusher pusher_;
};

TEST(InterruptLog, NestedEntriesCarryTheirLevelAndTheFileMeasuresEachLeaveFromItsEnter)
{
    TestStateTarget target(false, false);
    StateLogFixture log(std::make_unique<DbuIntLogManager>(target, 0));
    log.manager_->Keeper()->SetShowTime(false);
    // S7 nests inside S5: S7 leaves at 130 after entering at 120, giving 10, and S5 leaves at 150
    // after entering at 100, giving 50; enter rows leave the duration cell empty.
    log.Push({Transition(100, 5, kSlEnter), Transition(120, 7, kSlEnter), Transition(130, 7, kSlLeave),
              Transition(150, 5, kSlLeave)});
    std::vector<uint32_t> levels;
    for (const DbuStateLogEntry& entry : log.Entries())
        levels.push_back(entry.level);
    // A leave takes the level of its own enter, so the pattern is 1, 2, 2, 1 and not 1, 2, 1, 0.
    EXPECT_EQ(levels, (std::vector<uint32_t>{1, 2, 2, 1}));
    EXPECT_EQ(log.SavedRows(), (std::vector<std::string>{
                                   "\t \tS5\tEnter\t----\t",
                                   "\t \tS7\tEnter\t----\t",
                                   "\t \tS7\tLeave\t----\t10",
                                   "\t \tS5\tLeave\t----\t50",
                               }));
}

TEST(InterruptLog, NestingDeeperThanTwentyAndALeaveWithoutEnterAreRecordedNotRefused)
{
    TestStateTarget target(false, false);
    StateLogFixture log(std::make_unique<DbuIntLogManager>(target, 0));
    log.Push({Transition(10, 9, kSlLeave)});
    log.Push({Transition(19, 1024 + 1023, kSlEnter)}); // an id beyond 1023 keeps its low ten bits
    const std::vector<DbuStateLogEntry> before = log.Entries();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].level, 1u) << "a leave without an enter closes level 1";
    EXPECT_EQ(before[1].id, 1023u);
    // 20 more enters reach level 21: that one is recorded with level 0.
    std::vector<DbuStateLog> deeper;
    // On top of the enter of 1023, which is open at level 1, these enters take levels 2 to 21:
    // index 20 (i = 18) is at 20 and index 21 (i = 19) is the one recorded as 0; the leave at 70
    // is the 23rd entry.
    for (uint16_t i = 0; i < 20; ++i)
        deeper.push_back(Transition(40 + i, i, kSlEnter));
    deeper.push_back(Transition(70, 2, kSlLeave));
    log.Push(deeper);
    const std::vector<DbuStateLogEntry> after = log.Entries();
    ASSERT_EQ(after.size(), 23u);
    EXPECT_EQ(after[20].level, 20u);
    EXPECT_EQ(after[21].level, 0u);
}

TEST(StateLog, ARepeatedOnIsDroppedWithoutLevelsAndIsStatusSixWithThem)
{
    struct Case
    {
        bool levels;
        std::vector<uint32_t> statuses;
        std::vector<std::string> rows;
    };
    // In both cases the Off is measured from the first On: 120 minus 100 gives 20. The repeat at
    // level 3 shows as status 6 with "Mid", while the first On at level 2 shows "Lo".
    const Case cases[] = {
        {false, {3, 4}, {"\t \tS0\tOn\t----\t", "\t \tS0\tOff\t----\t20"}},
        {true, {3, 6, 4}, {"\t \tS0\tOn Lo\t----\t", "\t \tS0\tOn Mid\t----\t", "\t \tS0\tOff\t----\t20"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.levels ? "with levels" : "without levels");
        TestStateTarget target(c.levels, true);
        StateLogFixture log(std::make_unique<DbuUnitLogManager>(target));
        log.manager_->Keeper()->SetShowTime(false);
        // Without levels the records carry none.
        const uint8_t low = c.levels ? 2 : 0;
        const uint8_t mid = c.levels ? 3 : 0;
        log.Push({Transition(100, 0, kSlEnter, low), Transition(110, 0, kSlEnter, mid),
                  Transition(120, 0, kSlLeave)});
        std::vector<uint32_t> statuses;
        for (const DbuStateLogEntry& entry : log.Entries())
            statuses.push_back(entry.status);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(log.SavedRows(), c.rows);
        DbuStateSummaryRow row;
        ASSERT_TRUE(log.manager_->Summary().GetEntry(0, row));
        EXPECT_EQ(row.enterCount, 2u) << "the summary counts the repeat before the keeper folds it";
    }
}

TEST(StateLog, AnInterruptLogsResetLeavesTheStateLogsOnStatesAlone)
{
    TestStateTarget stateTarget(false, true);
    TestStateTarget interruptTarget(false, false);
    StateLogFixture state(std::make_unique<DbuUnitLogManager>(stateTarget));
    StateLogFixture interrupts(std::make_unique<DbuIntLogManager>(interruptTarget, 0));
    state.Push({Transition(100, 0, kSlEnter)});
    // The interrupt manager's notification falls between the two enters; if it cleared the state
    // log's on states, the second On would be kept and two entries would be read.
    interrupts.manager_->Notify(2);
    state.Push({Transition(110, 0, kSlEnter)});
    EXPECT_EQ(state.Entries().size(), 1u) << "the second on of a state that is on is dropped";
}

TEST(StateLog, SummaryOfTwoStaysAndOfLeavesMeasuredFromTheSameEnter)
{
    TestStateTarget target(false, false);
    StateLogFixture log(std::make_unique<DbuIntLogManager>(target, 0));
    // For id 9 the stays are 150 − 100 = 50 and 310 − 300 = 10, and the two enters are 300 − 100 =
    // 200 apart. For id 7 both leaves count from the one enter at 400, and id 5 is only ever left.
    log.Push({Transition(100, 9, kSlEnter), Transition(150, 9, kSlLeave), Transition(300, 9, kSlEnter),
              Transition(310, 9, kSlLeave), Transition(400, 7, kSlEnter), Transition(450, 7, kSlLeave),
              Transition(470, 7, kSlLeave), Transition(500, 5, kSlLeave)});
    DbuStateSummaryRow row;
    ASSERT_TRUE(log.manager_->Summary().GetEntry(9, row));
    EXPECT_EQ(row.enterCount, 2u);
    EXPECT_EQ(row.totalInside.Count(), 60u);
    EXPECT_EQ(row.minInside.Count(), 10u);
    EXPECT_EQ(row.maxInside.Count(), 50u);
    EXPECT_EQ(row.minInterval.Count(), 200u);
    EXPECT_EQ(row.maxInterval.Count(), 200u);
    EXPECT_EQ(row.firstEnter.Count(), 100u);
    ASSERT_TRUE(log.manager_->Summary().GetEntry(7, row));
    // The two leaves of 7 give 450 − 400 = 50 and 470 − 400 = 70, so the total is 120 and the
    // largest stay is 70.
    EXPECT_EQ(row.totalInside.Count(), 120u);
    EXPECT_EQ(row.maxInside.Count(), 70u);
    ASSERT_TRUE(log.manager_->Summary().GetEntry(5, row));
    // An id that was only left still has a row, with no enters; 1024 lies beyond the range of ids
    // and has no row.
    EXPECT_EQ(row.enterCount, 0u);
    EXPECT_FALSE(log.manager_->Summary().GetEntry(1024, row));
}

TEST(StateLog, BreakActionsStopOnTheirDirectionOnly)
{
    TestStateTarget target(true, true);
    StateLogFixture log(std::make_unique<DbuUnitLogManager>(target));
    log.manager_->SetBreakAction(9, 2);
    // With action 2 a call whose second argument is true does not break, and one whose argument is
    // false does.
    EXPECT_FALSE(log.manager_->CheckBreak(9, true));
    EXPECT_TRUE(log.manager_->CheckBreak(9, false));
    log.manager_->SetBreakAction(9, 4);
    DbuStateBreakEntry entry;
    ASSERT_TRUE(log.manager_->GetBreakEntry(9, entry));
    EXPECT_EQ(entry.action, 2u) << "an action beyond 3 is ignored";
    EXPECT_FALSE(log.manager_->GetBreakEntry(1024, entry));
}

TEST(StateLog, TheLevelNamesCoverLevelsOneToFourOnly)
{
    EXPECT_STREQ(DbuStateLevelName(1), "");
    EXPECT_STREQ(DbuStateLevelName(3), "Mid");
    EXPECT_STREQ(DbuStateLevelName(4), "Hi");
    // Levels 0, 5 and 31 lie outside 1 to 4 and get an empty name, as level 1 does.
    for (uint32_t level : {0u, 5u, 31u})
        EXPECT_STREQ(DbuStateLevelName(level), "");
}

TEST(StateLog, TheSummaryFilesBlocksAndTheirNames)
{
    TestStateTarget target(false, false);
    // The second constructor argument appears as the core number in the summary's file name.
    StateLogFixture log(std::make_unique<DbuIntLogManager>(target, 1));
    EXPECT_EQ(log.manager_->GetSummaryFileName(), "InterruptSummaryCore1.log");
    EXPECT_EQ(log.manager_->GetSectionName(), "InterruptLog");
    log.Push({Transition(100, 9, kSlEnter), Transition(150, 9, kSlLeave), Transition(160, 5, kSlLeave)});
    std::ostringstream text;
    log.manager_->Summary().Write(text);
    // An id seen only leaving has its name and count lines alone.
    EXPECT_NE(text.str().find("S5\n  Count:        \t0\n\n\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("S9\n  Count:        \t1\n  First entered:     \t"), std::string::npos)
        << text.str();
    // S5 is written before S9 although S9 was logged first, so the blocks follow the ids.
    EXPECT_LT(text.str().find("S5\n"), text.str().find("S9\n")) << "blocks in ascending id order";
}

} // namespace
