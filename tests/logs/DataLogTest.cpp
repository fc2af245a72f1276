// The data log whole: the manager's source slots, the keeper's entries and DataLog.log, and the
// summary's counters and signed statistics.
#include "LogTestKeeper.h"

#include "logs/DbuDataLogManager.h"
#include "norfra/UxUiQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace
{

// Bits of DataLogRecord.flags; kDlSize4 includes kDlSize1's bit, so the two are values of one size
// field in 0x60, not separate flags.
constexpr uint8_t kDlExact = 0x01;
constexpr uint8_t kDlPc = 0x02;
constexpr uint8_t kDlAddress = 0x04;
constexpr uint8_t kDlValue = 0x08;
constexpr uint8_t kDlWrite = 0x10;
constexpr uint8_t kDlSize1 = 0x20;
constexpr uint8_t kDlSize4 = 0x60;
constexpr uint8_t kDlOverflow = 0x80;

// pc and offset default to 0 for records that carry no PC or address; the time goes through the At
// helper.
DataLogRecord DataRecord(uint64_t ticks, uint8_t id, uint8_t flags, uint32_t value, uint32_t pc = 0,
                         uint16_t offset = 0)
{
    DataLogRecord record;
    record.time = At(ticks);
    record.id = id;
    record.flags = flags;
    record.value = value;
    record.pc = pc;
    record.addressOffset = offset;
    return record;
}

class DataLog : public testing::Test
{
protected:
    // The pusher is attached to the keeper before Start, and logging is enabled last, so every
    // record pushed after SetUp is kept.
    void SetUp() override
    {
        manager_ = std::make_unique<DbuDataLogManager>(0);
        pusher_.Attach(*manager_->Keeper());
        manager_->Start();
        manager_->Keeper()->SetLogEnabled(true);
    }
    void TearDown() override
    {
        // The manager goes first so that whatever it posted is run by the pump before the static
        // latest counts are reset for the next test.
        manager_.reset();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
    }

    void Push(std::initializer_list<DataLogRecord> records)
    {
        // Tests read entries right after Push, relying on PushAndWait to have handed the batch to
        // PushFragment.
        pusher_.PushAndWait(records, [this](std::unique_ptr<DataLogRecord[]> batch, uint32_t count)
                            { manager_->Keeper()->PushFragment(std::move(batch), count); });
    }

    uint32_t AddSource(const std::string& name, uint32_t base = 0x20001234)
    {
        DataLogSourceInfo info;
        info.desc = name;
        info.baseAddress = base;
        return manager_->AddSource(info);
    }

    // The rows of DataLog.log after the clock and title lines, each without its time cell.
    std::vector<std::string> SavedRows()
    {
        // One fixed file in the temp directory, overwritten by each call.
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "DataLogTest.log";
        EXPECT_TRUE(manager_->Keeper()->WriteDataLogFile(path.string()));
        return SavedLogRows(path);
    }

    std::unique_ptr<DbuDataLogManager> manager_;
    LogBatchPusher pusher_;
};

TEST_F(DataLog, AccessesBecomeRowsOfPcSourceAccessValueAndAddress)
{
    ASSERT_EQ(AddSource("myVar"), 0u);
    Push({DataRecord(100, 0, kDlExact | kDlPc | kDlAddress | kDlValue | kDlWrite | kDlSize4, 0x12, 0x08000ABC,
                     0x1238),
          DataRecord(110, 0, kDlExact | kDlPc | kDlValue | kDlWrite | kDlSize4, 0x13, 0x08000ABC),
          DataRecord(120, 0, kDlAddress | kDlValue | kDlSize1, 0x1FF, 0, 0x1300),
          DataRecord(130, 0, kDlOverflow, 0)});
    // An address is the base's upper half joined with the offset: 0x20001234 & 0xFFFF0000 | 0x1238
    // = 0x20001238. A one-byte value 0x1FF prints as 0x000000FF. A missing PC prints "----", a
    // read shows "R", and an overflow record becomes its own row.
    EXPECT_EQ(SavedRows(), (std::vector<std::string>{
                               "\t \t0x8000abc\tmyVar\tW\t0x00000012\t@ 0x20001238",
                               "\t \t0x8000abc\tmyVar\tW\t0x00000013\t@ 0x20001234+?",
                               // A read of one byte; its offset needed a word of its own.
                               "\t \t----\tmyVar\tR\t0x000000FF\t@ 0x20001300",
                               "\tOverflow",
                           }));
}

TEST_F(DataLog, EntriesDecodeBackWhateverTheOffsetNeeds)
{
    ASSERT_EQ(AddSource("v"), 0u);
    // Offsets 255 and 256 sit either side of the one-byte boundary; both must decode back
    // unchanged.
    Push({DataRecord(10, 0, kDlAddress | kDlValue | kDlSize4, 7, 0, 255),
          DataRecord(20, 0, kDlAddress | kDlValue | kDlSize4, 8, 0, 256), DataRecord(30, 0, 0, 0),
          DataRecord(40, 0, kDlPc, 0, 0x08000100)});
    DataLogEntry entry;
    ASSERT_TRUE(manager_->Keeper()->GetEntryAt(0, entry));
    EXPECT_EQ(entry.addrOffset, 255u);
    EXPECT_FALSE(entry.overflow);
    ASSERT_TRUE(manager_->Keeper()->GetEntryAt(1, entry));
    EXPECT_EQ(entry.addrOffset, 256u);
    EXPECT_EQ(entry.value, 8u);
    // Nothing at all: read back as an overflow.
    ASSERT_TRUE(manager_->Keeper()->GetEntryAt(2, entry));
    EXPECT_TRUE(entry.overflow);
    // The PC alone, as the comparator's PC packet arrives without its value: an access.
    ASSERT_TRUE(manager_->Keeper()->GetEntryAt(3, entry));
    EXPECT_FALSE(entry.overflow);
    EXPECT_EQ(entry.pc, 0x08000100u);
    // With no value flag, the access column shows "-" and the value column "---".
    EXPECT_EQ(SavedRows().back(), "\t \t0x8000100\tv\t-\t---\t@ 0x20001234+?");
}

TEST_F(DataLog, SourcesTakeTheLowestFreeSlotAndTheTableGrowsByTen)
{
    // The table starts with ten slots; the eleventh source grows it to twenty.
    EXPECT_EQ(manager_->SlotCount(), 10u);
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(AddSource("s" + std::to_string(i)), i);
    EXPECT_EQ(manager_->SlotCount(), 20u);
    EXPECT_TRUE(manager_->RemoveSource(3));
    // A second removal of the same id, and an id beyond the table, both return false.
    EXPECT_FALSE(manager_->RemoveSource(3));
    EXPECT_FALSE(manager_->RemoveSource(99));
    // The next source takes the lowest free slot, 3, not the next unused one.
    EXPECT_EQ(AddSource("again"), 3u);
    std::string name;
    EXPECT_TRUE(manager_->GetSourceName(3, name));
    EXPECT_EQ(name, "again");
}

TEST_F(DataLog, AfterTheSessionStoredItsSettingsAddingIsRefusedWithAnIdNoSlotHas)
{
    // After Notify(20), AddSource returns kNoSource and no source is added.
    manager_->Notify(20);
    EXPECT_EQ(AddSource("late"), DbuDataLogManager::kNoSource);
    EXPECT_EQ(manager_->SourceCount(), 0u);
}

TEST_F(DataLog, ARemovedSourcesEntriesLeaveTheFileAndAReusedIdStartsEmpty)
{
    ASSERT_EQ(AddSource("first"), 0u);
    ASSERT_EQ(AddSource("other"), 1u);
    Push({DataRecord(100, 0, kDlValue | kDlWrite | kDlSize4, 1),
          DataRecord(110, 1, kDlValue | kDlWrite | kDlSize4, 2)});
    ASSERT_TRUE(manager_->RemoveSource(0));
    ASSERT_EQ(AddSource("second"), 0u);
    Push({DataRecord(120, 0, kDlValue | kDlWrite | kDlSize4, 3)});
    std::vector<std::string> rows = SavedRows();
    ASSERT_EQ(rows.size(), 2u);
    // Source 0's first entry is gone from the file, and "second" shows only its own write.
    EXPECT_NE(rows[0].find("other\tW\t0x00000002"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("second\tW\t0x00000003"), std::string::npos) << rows[1];
    std::vector<DataLogEntry> collected;
    // CollectRange takes a source id and a time range; for id 0 it returns only the entry pushed
    // after the id was reused.
    manager_->Keeper()->CollectRange(0, At(0), At(1000), collected);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].value, 3u);
}

// Each access of a comparator comes as a PC record and a value record at the same tick; removing
// the source takes both out of the log, and the source that next takes its id inherits neither.
TEST_F(DataLog, BothRecordsOfAnAccessAtOneTickLeaveWithTheirSource)
{
    ASSERT_EQ(AddSource("g_counter"), 0u);
    ASSERT_EQ(AddSource("other"), 1u);
    Push({DataRecord(100, 0, kDlExact | kDlPc, 0, 0x08000100),
          DataRecord(100, 0, kDlExact | kDlValue | kDlWrite | kDlSize4, 0xFFFFFFFC),
          DataRecord(100, 1, kDlExact | kDlValue | kDlWrite | kDlSize4, 2),
          DataRecord(200, 0, kDlExact | kDlPc, 0, 0x08000104),
          DataRecord(200, 0, kDlExact | kDlValue | kDlWrite | kDlSize4, 0xFFFFFFFD)});
    ASSERT_TRUE(manager_->RemoveSource(0));
    // Removal marks entries rather than deleting them: all five rows remain, and exactly the four
    // with id 0 are marked removed.
    for (uint32_t row = 0; row < 5; ++row)
    {
        DataLogEntry entry;
        ASSERT_TRUE(manager_->Keeper()->GetEntryAt(row, entry));
        EXPECT_EQ(entry.removed, entry.id == 0) << "row " << row;
    }
    ASSERT_EQ(AddSource("g_calls"), 0u);
    EXPECT_EQ(SavedRows(), std::vector<std::string>{"\t \t----\tother\tW\t0x00000002\t@ 0x20001234+?"});
    std::vector<DataLogEntry> collected;
    manager_->Keeper()->CollectRange(0, At(0), At(1000), collected);
    // The new source at id 0 must not see the marked entries of the source it replaced.
    EXPECT_TRUE(collected.empty()) << "g_calls inherited " << collected.size() << " entries";
}

TEST_F(DataLog, AnOverflowAtASourcesTickLeavesItsValueInTheRange)
{
    ASSERT_EQ(AddSource("a"), 0u);
    ASSERT_EQ(AddSource("b"), 1u);
    Push({DataRecord(100, 0, kDlOverflow, 0), DataRecord(100, 0, kDlValue | kDlWrite | kDlSize4, 42)});
    std::vector<DataLogEntry> collected;
    manager_->Keeper()->CollectRange(0, At(50), At(150), collected);
    // The overflow at the same tick is skipped by CollectRange, leaving only the value 42.
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].value, 42u);
    // Removing the source marks its entry; the overflow stays an overflow.
    ASSERT_TRUE(manager_->RemoveSource(0));
    // The file keeps the overflow row but drops the removed source's value.
    EXPECT_EQ(SavedRows(), std::vector<std::string>{"\tOverflow"});
}

TEST_F(DataLog, RemovingTheLastSourceEmptiesTheLog)
{
    ASSERT_EQ(AddSource("only"), 0u);
    Push({DataRecord(100, 0, kDlValue | kDlWrite | kDlSize4, 1)});
    ASSERT_TRUE(manager_->RemoveSource(0));
    // With no source left, the entries are gone entirely, unlike the marking seen when another
    // source remains.
    EXPECT_EQ(manager_->Keeper()->GetEntryCount(), 0u);
}

TEST_F(DataLog, TheSummaryCountsAccessesAndTakesSignedValuesByTheSourcesSize)
{
    // A signed one-byte source, remembered from an earlier session.
    DataLogSymbol remembered;
    remembered.ok = true;
    remembered.signedVal = true;
    remembered.noOfBytes = 1;
    remembered.desc = "tiny";
    // RememberSource matches by desc, so "tiny" added next takes this signed one-byte symbol.
    manager_->RememberSource(remembered);
    ASSERT_EQ(AddSource("tiny"), 0u);
    ASSERT_EQ(AddSource("u"), 1u);
    Push({DataRecord(90, 0, kDlValue | kDlWrite | kDlSize1, 0xF0)});
    DbuLogValueStats stats;
    ASSERT_TRUE(manager_->GetSummaryEntry(0, stats));
    // 0xF0 read as a signed byte is -16, giving both minimum and maximum.
    EXPECT_EQ(stats.minimum, -16);
    EXPECT_EQ(stats.maximum, -16);
    Push({DataRecord(100, 5, kDlValue | kDlWrite | kDlSize1, 0x10)});
    DataLogCounters counters;
    ASSERT_TRUE(manager_->Summary().GetCounters(1, counters));
    // A record with id 5, given to no source, is counted under summary row 1, as the message
    // states.
    EXPECT_EQ(counters.accesses, 1u) << "id 5 counts in row 1";
    EXPECT_EQ(counters.writes, 1u);
    // The PC-only record counts as an access without adding a read or a write; the overflow goes
    // to the overflow count, not to accesses.
    Push({DataRecord(110, 1, kDlPc, 0), DataRecord(120, 1, kDlOverflow, 0)});
    ASSERT_TRUE(manager_->Summary().GetCounters(1, counters));
    EXPECT_EQ(counters.accesses, 2u);
    EXPECT_EQ(counters.reads + counters.writes, 1u);
    EXPECT_TRUE(manager_->Summary().HasNoValueRecords());
    EXPECT_EQ(manager_->Summary().GetOverflowCount(), 1u);
    std::ostringstream text;
    manager_->Summary().Write(text);
    // Write prints the source name, then the tab-separated counters, including the access that had
    // no value.
    EXPECT_NE(
        text.str().find("u\n  Accesses: \t2\n  Reads: \t0\n  Writes: \t1\n  Accesses without a value: \t1\n"),
        std::string::npos)
        << text.str();
}

TEST_F(DataLog, ASourcesDescriptorListsItsSixteenGroupsInOrder)
{
    DataLogSourceInfo info;
    info.desc = "myVar";
    info.baseAddress = 0x20001234;
    info.mode = 2;
    info.zone = 1;
    ASSERT_EQ(manager_->AddSource(info), 0u);
    // Sixteen brace groups in fixed order. The base prints in decimal, 536875572 being 0x20001234,
    // and the mask 4294901760 is 0xFFFF0000. Fields not set in info show defaults: four bytes,
    // unsigned, full factory range.
    EXPECT_EQ(
        manager_->DescriptorText(0),
        L"{descriptorVersion,1}{info.desc,myVar}{info.baseAddress,536875572}"
        L"{info.baseAddressMask,4294901760}{info.pcSizeInBytes,4}{info.mode,2}{info.zone,1}{info.id,0}"
        L"{symbol.data,0}{symbol.desc,myVar}{symbol.factoryMax,4294967295}{symbol.factoryMin,0}"
        L"{symbol.noOfBytes,4}{symbol.ok,1}{symbol.signedVal,0}"
        L"{logEntryFormat,(uint64_t timeStamp;uint32_t pc;uint32_t value;uint16_t addrOffset;uint8_t id;"
        L"uint8_t flag;)}");
    // An unused slot gives an empty descriptor.
    EXPECT_EQ(manager_->DescriptorText(1), L"");
}

} // namespace
