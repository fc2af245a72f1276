// A data-log comparator registers its source with the data log and withdraws it when cleared.
#include "BreakTestSupport.h"

#include "driver/TdHwComparators.h"
#include "logs/DataLogSources.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

using DataLogComparators = BreakTest;

TEST_F(DataLogComparators, RegisterAndWithdrawTheirSource)
{
    ZEL_IN_OWN_PROCESS();
    InstallDataLogSources();
    driver.Fill(0xE0001000, {0, 0, 0, 0x40}); // four DWT comparators
    driver.Fill(0xE0002000, {0x60, 0, 0, 0});
    auto info = std::make_shared<TdDataLogBpRequestInfo>();
    uint32_t handle = 0;
    ASSERT_EQ(SetDataBreak(0x20000040, TdBreakType::DataLogWrite, info.get(), handle, "Log @ counter 4"), 0);
    const std::vector<DataLogSource> sources = DataLogSourcesOf(0);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].record.name, "counter");
    EXPECT_EQ(sources[0].record.baseAddress, 0x20000040u);
    EXPECT_EQ(sources[0].record.mask, 0xFFFF0000u);
    EXPECT_EQ(sources[0].record.pcSize, 4u);
    EXPECT_EQ(DwtEntry(0).dataLogSource, sources[0].id);
    ASSERT_EQ(ClearDataBreak(0x20000040, TdBreakType::DataLogWrite, handle), 0);
    EXPECT_TRUE(DataLogSourcesOf(0).empty());
    SetDataLogSources(nullptr);
}

} // namespace
