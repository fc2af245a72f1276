// The planner's self test: the sweep's plans all pass with the loader's planner, and a planner
// that forgets an erase is caught at its first plan.
#include "../common/ZelOwnProcess.h"
#include "FlashTestSupport.h"

#include "flash/DkFlashLoaderManager.h"
#include "flash/FlashSelfTest.h"
#include "flash/FlashTrace.h"
#include "norfra/UxIndexedArgVarExpander.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class FlashSelfTestFixture : public testing::Test
{
protected:
    // Points PROJ_DIR in the "flashtest" scope at this test's temporary folder, which is where
    // TraceText later reads flash42.trace from.
    void SetUp() override { UxIndexedArgVarExpander::Set("flashtest", "PROJ_DIR", folder.Path().string()); }
    // Removes the variable set in SetUp so it does not outlive this fixture's folder.
    void TearDown() override { UxIndexedArgVarExpander::Remove("flashtest", "PROJ_DIR"); }

    std::string TraceText() const { return FlashFileText((folder.Path() / "flash42.trace").string()); }

    FlashTempFolder folder;
};

#ifndef ZEL_FLASH_SHORT_SWEEP
// Only full builds pin the sweep size; a ZEL_FLASH_SHORT_SWEEP build skips the check.
static_assert(kSelfTestSweepPlans == 84300, "the full sweep plans 84300 transactions");
#endif

std::string TextEnd(const std::string& text, size_t count)
{
    // Returns the last count characters, or the whole text when it is shorter; for "abcdef" with
    // count 3 this gives "def".
    return text.size() < count ? text : text.substr(text.size() - count);
}

// The manager's SelfTest(0) runs the sweep alone.
TEST_F(FlashSelfTestFixture, TheSweepAloneChecksEveryPlanOfItsBounds)
{
    ZEL_IN_OWN_PROCESS();
    EXPECT_EQ(DkFlashLoaderManager::SelfTest(0), 0);
    const std::string text = TraceText();
    // rfind from position 0 can only match at the start, so this checks that the trace begins with
    // the prefix.
    EXPECT_EQ(text.rfind("File generated ", 0), 0u);
    EXPECT_NE(text.find("Flash loader self test log -----------------\n"), std::string::npos);
    const std::string end = "==========================================================\n"
                            "Passed " +
                            std::to_string(kSelfTestSweepPlans) +
                            ", failed 0 tests.\nFlash loading pass finished\n";
    EXPECT_EQ(TextEnd(text, end.size()), end);
    EXPECT_TRUE(FlashTraceOn());
}

TEST_F(FlashSelfTestFixture, RandomDevicesFollowTheSweep)
{
    ZEL_IN_OWN_PROCESS();
    const FlashSelfTestTally tally = RunSelfTest(6);
    // With argument 6 the tally holds the whole sweep plus 36 further passed plans.
    EXPECT_EQ(tally.passed, kSelfTestSweepPlans + 36u);
    EXPECT_EQ(tally.failed, 0u);
}

TEST_F(FlashSelfTestFixture, APlannerThatSkipsAnEraseFailsAtItsFirstPlan)
{
    ZEL_IN_OWN_PROCESS();
    const FlashSelfTestPlanner skipsErase =
        [](const std::vector<FlashRecord>& records, const FlashDevice& device, uint32_t bufferSize,
           FlashPacketList& packets, std::vector<FlashTransaction>& transactions)
    {
        // Delegates to the loader's real planner, then empties every transaction's eraseList, so
        // its writes land on cells that were never erased.
        PlanFlashTransactions(records, device, bufferSize, packets, transactions);
        for (FlashTransaction& transaction : transactions)
            transaction.eraseList.clear();
    };
    const FlashSelfTestTally tally = RunSelfTest(0, skipsErase);
    EXPECT_EQ(tally.passed, 0u);
    // One failure and no passes show that the run stops after the first plan fails.
    EXPECT_EQ(tally.failed, 1u);
    const std::string text = TraceText();
    EXPECT_NE(text.find("*ERR* Written but not erased at 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("****** Failed some tests (as indicated above)\n"), std::string::npos);
    // The failure report describes the first plan's generated device, whose page size is 1.
    EXPECT_NE(text.find("==== Generated device =======\n  pagesize = 1(0x1)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Transaction list:\n"), std::string::npos);
    EXPECT_NE(text.find("****** End of failed test description\n"), std::string::npos);
    const std::string end = "Passed 0, failed 1 tests.\nFlash loading pass finished\n";
    EXPECT_EQ(TextEnd(text, end.size()), end);
}

TEST(FlashMemoryModelTest, CellsCountTheirWritesAndErases)
{
    FlashMemoryModel model;
    EXPECT_EQ(model.Pages().size(), 1u);
    // Erases the four cells 0x3FE through 0x401, so 0x401 counts one erase and 0x402 none.
    model.Erase(0x3FE, 4);
    model.Write(0x3FF, 0x12);
    model.Write(0x3FF, 0x34);
    const FlashMemoryModel::Cell cell = model.Lookup(0x3FF);
    // The cell keeps the last value written, while the write count records both writes.
    EXPECT_EQ(cell.value, 0x34);
    EXPECT_EQ(cell.writes, 2);
    EXPECT_EQ(cell.erases, 1);
    EXPECT_EQ(model.Lookup(0x401).erases, 1);
    EXPECT_EQ(model.Lookup(0x402).erases, 0);
    // Looking up an address that was never touched reports zero writes.
    EXPECT_EQ(model.Lookup(0x100000).writes, 0);
    EXPECT_EQ(model.Pages().size(), 3u);
}

} // namespace
