// A data-log comparator registers its source with core 0's data log and withdraws it when
// cleared; the SWO decoder learns which source each comparator serves, also after a clear moved a
// comparator into a freed place.
#include "BreakTestSupport.h"

#include "driver/TdHwComparators.h"
#include "logs/DataLogSources.h"
#include "logs/DbuDataLogManager.h"
#include "trace/swo/TdJTagTraceSWO.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

// The map as the comparator code last handed it over.
class MapRecordingSources final : public TdDataLogSources
{
public:
    int AddSource(const TdDataLogSourceRecord& source, int core) override
    {
        return DataLogAddSource(source, core);
    }
    void RemoveSource(int id, int core) override { DataLogRemoveSource(id, core); }
    void MapComparators(const std::array<int, 4>& sources, int) override { map = sources; }
    std::array<int, 4> map{-1, -1, -1, -1};
};

class DataLogComparators : public BreakTest
{
protected:
    void SetUp() override
    {
        BreakTest::SetUp();
        DbuCreateDataLogManagers(1);
        driver.Fill(0xE0001000, {0, 0, 0, 0x40}); // four DWT comparators
        driver.Fill(0xE0002000, {0x60, 0, 0, 0});
    }
    void TearDown() override
    {
        SetDataLogSources(nullptr);
        DbuDestroyDataLogManagers();
        BreakTest::TearDown();
    }

    uint32_t Set(uint32_t address, const char* name)
    {
        auto info = std::make_shared<TdDataLogBpRequestInfo>();
        uint32_t handle = 0;
        EXPECT_EQ(SetDataBreak(address, TdBreakType::DataLogWrite, info.get(), handle, name), 0);
        return handle;
    }
};

TEST_F(DataLogComparators, RegisterAndWithdrawTheirSource)
{
    ZEL_IN_OWN_PROCESS();
    InstallDataLogSources();
    const uint32_t handle = Set(0x20000040, "Log @ counter 4");
    const std::vector<DataLogSource> sources = DataLogSourcesOf(0);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].id, 0);
    EXPECT_EQ(sources[0].record.name, "counter");
    EXPECT_EQ(sources[0].record.baseAddress, 0x20000040u);
    EXPECT_EQ(sources[0].record.mask, 0xFFFF0000u);
    EXPECT_EQ(sources[0].record.pcSize, 4u);
    EXPECT_EQ(DwtEntry(0).dataLogSource, sources[0].id);
    ASSERT_EQ(ClearDataBreak(0x20000040, TdBreakType::DataLogWrite, handle), 0);
    EXPECT_TRUE(DataLogSourcesOf(0).empty());
}

// Source ids are slots of the data log (the lowest free one); the head word keeps their low two
// bits, so the records must name the source, not the comparator. A clear moves the last
// comparator into the freed place; the map follows it.
TEST_F(DataLogComparators, TheDecoderLearnsTheSourceOfEachComparator)
{
    ZEL_IN_OWN_PROCESS();
    MapRecordingSources sources;
    SetDataLogSources(&sources);
    const uint32_t first = Set(0x20000040, "Log @ a 4");
    Set(0x20000080, "Log @ b 4");
    EXPECT_EQ(sources.map, (std::array<int, 4>{0, 1, -1, -1}));
    ASSERT_EQ(ClearDataBreak(0x20000040, TdBreakType::DataLogWrite, first), 0);
    EXPECT_EQ(sources.map, (std::array<int, 4>{1, -1, -1, -1})) << "b now on comparator 0 keeps its id";
    Set(0x200000C0, "Log @ c 4");
    EXPECT_EQ(sources.map, (std::array<int, 4>{1, 0, -1, -1})) << "c takes the free id 0 on comparator 1";
}

} // namespace
