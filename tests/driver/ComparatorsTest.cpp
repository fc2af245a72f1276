// Data, data-log and cycle-count comparators and the watch units over the recording probe: the
// DWT registers of the recording target after each request, the watch units the probe is
// given, and the saved watchpoint settings.
#include "BreakTestSupport.h"
#include "FakeTraceEngines.h"

#include "driver/TdHwComparators.h"
#include "driver/TdJTagBreakPoints.h"
#include "norfra/UxPersistentStorage.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

constexpr uint32_t kDwtCtrl = 0xE0001000;
constexpr uint32_t kCycCnt = 0xE0001004;
constexpr uint32_t kFpCtrl = 0xE0002000;
constexpr uint32_t kDemcr = 0xE000EDFC;

std::vector<uint8_t> Word(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

class Comparators : public BreakTest
{
protected:
    void SetUp() override
    {
        BreakTest::SetUp();
        DebugUnit(4, 6);
    }
    void DebugUnit(uint32_t dwtComparators, uint32_t codeComparators)
    {
        driver.Fill(kDwtCtrl, Word(dwtComparators << 28));
        driver.Fill(kFpCtrl, Word(codeComparators << 4));
    }
    uint32_t TargetWord(uint32_t address)
    {
        const std::vector<uint8_t> bytes = Memory(address, 4);
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }
    uint32_t Comp(uint32_t n) { return TargetWord(0xE0001020 + 16 * n); }
    uint32_t Mask(uint32_t n) { return TargetWord(0xE0001024 + 16 * n); }
    uint32_t Function(uint32_t n) { return TargetWord(0xE0001028 + 16 * n); }

    static TdBreakRecord Data(uint32_t address, uint32_t type, uint32_t addressMask = 0xFFFFFFFF,
                              bool dataMatch = false, uint32_t value = 0, uint32_t dataMask = 0)
    {
        TdBreakRecord record = Code(address, type);
        auto info = std::make_shared<TdDataBpRequestInfo>();
        info->addressMask = addressMask;
        info->dataMatch = dataMatch;
        info->dataValue = value;
        info->dataMask = dataMask;
        record.extra = info;
        record.name = "Data @ counter size 4";
        return record;
    }
};

TEST_F(Comparators, DataBreakpointsFillTheDwtAndAFifthIsRefused)
{
    ZEL_IN_OWN_PROCESS();
    const uint32_t functions[] = {7, 5, 6, 4};
    const uint32_t types[] = {116, 132, 148, 150};
    for (uint32_t i = 0; i < 4; ++i)
    {
        uint32_t handle = 0;
        ASSERT_EQ(JtagSetBreak(Data(0x20000000 + 4 * i, types[i]), &handle), 0);
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Comp(i), 0x20000000 + 4 * i);
        EXPECT_EQ(Mask(i), 0u);
        EXPECT_EQ(Function(i), functions[i]);
        EXPECT_EQ(DwtEntry(i).text, "counter");
    }
    EXPECT_NE(TargetWord(kDemcr) & (1u << 24), 0u) << "TRCENA";
    EXPECT_EQ(JtagSetBreak(Data(0x20000100, 148), nullptr), -1);
    EXPECT_NE(Shown().find("No free comparator is left for the data breakpoint at 0x20000100"),
              std::string::npos);
    EXPECT_EQ(DwtEntryCount(), 4u);

    // Clearing the first moves the last into its place.
    ASSERT_EQ(JtagClearBreak(Data(0x20000000, 116), 0), 0);
    EXPECT_EQ(DwtEntryCount(), 3u);
    EXPECT_EQ(Comp(0), 0x2000000Cu);
    EXPECT_EQ(Function(0), 4u);
    EXPECT_EQ(Function(3), 0u);
    EXPECT_EQ(ClearDataBreak(0x20000000, 116, 0), -1);
    EXPECT_NE(Shown().find("No comparator is set for the data breakpoint at 0x20000000"), std::string::npos);
    EXPECT_THROW(JtagClearBreak(Data(0x20000000, 116), 0), DbuErrorException) << "Data not found";
}

TEST_F(Comparators, ADataMatchTakesComparatorsZeroAndOne)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Data(0x20000010, 148), nullptr), 0);
    ASSERT_EQ(JtagSetBreak(Data(0x20000020, 148, 0xFFFFFFFF, true, 0x42, 0xFF), nullptr), 0);
    ASSERT_EQ(DwtEntryCount(), 3u);
    EXPECT_EQ(Comp(0), 0x20000020u);
    // The address comparator only qualifies the value comparator: a function of its own would
    // also stop at every other value.
    EXPECT_EQ(Function(0), 0u);
    EXPECT_EQ(Comp(1), 0x42u);
    EXPECT_EQ(Function(1), (0u << 12) | (0u << 10) | 0x100u | 6u) << "linked to comparator 0, byte size";
    EXPECT_EQ(Comp(2), 0x20000010u) << "the entry that was first moves behind";
    EXPECT_EQ(Function(2), 6u);

    ASSERT_EQ(JtagClearBreak(Data(0x20000010, 148), 0), 0);
    EXPECT_EQ(JtagSetBreak(Data(0x20000030, 148, 0xFFFFFFFF, true, 1, 0xFFFF), nullptr), -1);
    EXPECT_NE(Shown().find("which another data match or cycle count holds"), std::string::npos) << Shown();
    EXPECT_EQ(JtagSetBreak(Data(5, 152), nullptr), -1) << "a cycle count needs comparator 0 too";

    ASSERT_EQ(JtagSetBreak(Data(0x20000010, 148), nullptr), 0);
    ASSERT_EQ(JtagClearBreak(Data(0x20000020, 148, 0xFFFFFFFF, true, 0x42, 0xFF), 0), 0);
    ASSERT_EQ(DwtEntryCount(), 1u);
    EXPECT_EQ(Comp(0), 0x20000010u);
    EXPECT_EQ(Function(0), 6u);
    EXPECT_EQ(Function(1), 0u);
}

TEST_F(Comparators, ACycleCountLandsOnComparatorZeroRelativeToNow)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Data(0x20000010, 132), nullptr), 0);
    driver.Fill(kCycCnt, Word(1000));
    ASSERT_EQ(JtagSetBreak(Data(500, 152), nullptr), 0);
    EXPECT_EQ(Comp(0), 1500u);
    EXPECT_EQ(Function(0), 0x84u);
    EXPECT_EQ(Comp(1), 0x20000010u);
}

TEST_F(Comparators, AddressMasksBecomeIgnoredLowBits)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        uint32_t mask;
        int16_t result;
        uint32_t maskBits;
    };
    // A block wider than 15 bits cannot be watched: it is refused, not shrunk.
    for (const Case c : {Case{0xFFFFFFFF, 0, 0}, Case{0xFFFFFFF0, 0, 4}, Case{0xFFFF8000, 0, 15},
                         Case{0xFFFF0000, -1, 0}, Case{0, -1, 0}})
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(JtagSetBreak(Data(0x20000000, 148, c.mask), nullptr), c.result);
        if (c.result == 0)
        {
            EXPECT_EQ(Mask(0), c.maskBits);
            ASSERT_EQ(JtagClearBreak(Data(0x20000000, 148, c.mask), 0), 0);
        }
        else
        {
            EXPECT_EQ(DwtEntryCount(), 0u);
        }
    }
    EXPECT_NE(Shown().find("larger than a data watchpoint comparator can cover"), std::string::npos);
}

TEST_F(Comparators, ResetDisarmsAndApplyRearms)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "Cortex-M4", "--drv_catch_exceptions", "0x7F1"});
    LoadWatchpointsOnce();
    EXPECT_EQ(GetVectorCatchMask(), 0x7F1u);
    ASSERT_EQ(JtagSetBreak(Data(0x20000010, 148), nullptr), 0);
    ResetComparators();
    EXPECT_EQ(Function(0), 0u);
    EXPECT_EQ(driver.vectorCatches.back(), 0u);
    EXPECT_EQ(ApplyComparators(false), 0);
    EXPECT_EQ(Function(0), 6u);
    EXPECT_EQ(driver.vectorCatches.back(), 0x7F1u);
}

TEST_F(Comparators, DebugUnitNumbersOutOfRangeAreCorrected)
{
    ZEL_IN_OWN_PROCESS();
    DebugUnit(8, 0);
    ASSERT_EQ(JtagSetBreak(Data(0x20000010, 148), nullptr), 0);
    EXPECT_EQ(DwtComparatorCount(), 4u);
    EXPECT_EQ(FpbCodeComparatorCount(), 8u);
    EXPECT_NE(Shown().find("4 are used"), std::string::npos) << Shown();
    EXPECT_NE(Shown().find("8 are assumed"), std::string::npos) << Shown();
}

TEST_F(Comparators, EarlyCortexM3TakesNoDataLogOnReadsOrWritesAlone)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "Cortex-M3"});
    TdBreakRecord record = Code(0x20000010, TdBreakType::DataLogWrite);
    uint32_t handle = 0;
    EXPECT_EQ(SetDataBreak(0x20000010, TdBreakType::DataLogWrite, nullptr, handle, ""), -1);
    EXPECT_NE(Shown().find("newer Cortex-M3 revision"), std::string::npos);
    EXPECT_EQ(JtagSetBreak(record, nullptr), -1) << "without SWO the request is refused before";
}

TEST_F(Comparators, XScaleDataBreakpointsAreTheProbesWatchpoints)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "XScale"});
    driver.nextWatchHandle = 7;
    uint32_t handle = 0;
    ASSERT_EQ(JtagSetBreak(Data(0x1000, 148, 0xFFFFFFFC), &handle), 0);
    EXPECT_EQ(handle, 7u);
    EXPECT_EQ(driver.watchpoints[7], (std::vector<uint32_t>{0x1000, 0xFFFFFFFC, 0, 0, 1, 255}));
    ASSERT_EQ(JtagClearBreak(Data(0x1000, 148), handle), 0);
    EXPECT_TRUE(driver.watchpoints.empty());
}

class WatchUnits : public Comparators
{
protected:
    void SetUp() override
    {
        Comparators::SetUp();
        UseTarget({"--cpu", "ARM920T"});
        UxPersistentStorage::Open("Debug");
        driver.nextWatchHandle = 1;
    }
    void TearDown() override
    {
        UxPersistentStorage::Close("Debug");
        Comparators::TearDown();
    }
    static TdWatchpointPair Settings()
    {
        TdWatchpointPair pair;
        GetWatchpointSettings(pair);
        return pair;
    }
};

TEST_F(WatchUnits, ADataBreakpointTakesAFreeUnitAndIsPlacedAtApply)
{
    ZEL_IN_OWN_PROCESS();
    TdWatchpointPair pair = Settings();
    pair.unit[0].flags = TdWatchpointSettings::kUnit0Enabled;
    SetWatchpointSettings(pair);
    ASSERT_EQ(JtagSetBreak(Data(0x2000, 148, 0xFFFFFFFF, true, 0x12, 0xFFFFFFFF), nullptr), 0);
    pair = Settings();
    EXPECT_EQ(pair.unit[0].flags, 0x1u | 0x2u | 0x200u) << "unit 1 taken";
    EXPECT_EQ(pair.unit[1].addressText, "0x00002000");
    EXPECT_EQ(pair.unit[1].dataMask, 0xFFu) << "a byte address mask narrows the data mask";
    EXPECT_EQ(pair.unit[1].access, 3u);

    EXPECT_EQ(JtagSetBreak(Data(0x3000, 148), nullptr), -1) << "both units in use";
    EXPECT_NE(Shown().find("No free comparator is left for the data breakpoint at 0x00003000"),
              std::string::npos);

    EXPECT_EQ(ApplyComparators(true), 0);
    ASSERT_EQ(driver.watchpoints.size(), 2u);
    // Unit 1: address, inverted mask, data, inverted data mask, control value and mask.
    EXPECT_EQ(driver.watchpoints[2], (std::vector<uint32_t>{0x2000, 0, 0x12, 0xFFFFFF00, 0x109, 0xFFFFFEF6}));
    const size_t placed = driver.watchpoints.size();
    EXPECT_EQ(ApplyComparators(true), 0);
    EXPECT_EQ(driver.watchpoints.size(), placed) << "an unchanged image is not placed again";

    ASSERT_EQ(JtagClearBreak(Data(0x2000, 148), 0), 0);
    EXPECT_EQ(Settings().unit[0].flags, 0x1u);
    EXPECT_EQ(ApplyComparators(true), 0);
    EXPECT_EQ(driver.watchpoints.size(), 1u);
}

TEST_F(WatchUnits, SettingsAreSavedWithoutTheUnitsOfDataBreakpoints)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Data(0x2000, 148), nullptr), 0);
    TdWatchpointPair pair = Settings();
    pair.unit[1].addressText = "buffer + 4";
    SetWatchpointSettings(pair);
    SaveAllWatchpointSettings();
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    uint32_t cond = 0xFF;
    ASSERT_TRUE(storage->Load("StLinkDriver", "WatchCond", cond));
    EXPECT_EQ(cond, 0u) << "unit 0 is the data breakpoint's, not the dialog's";
    std::string unit1;
    ASSERT_TRUE(storage->Load("StLinkDriver", "Watch1", unit1));
    EXPECT_NE(unit1.find("buffer + 4"), std::string::npos);
}

TEST_F(WatchUnits, MissingSettingsLoadTheDefaults)
{
    ZEL_IN_OWN_PROCESS();
    UxPersistentStorage::GetStorage("Debug")->Store("StLinkDriver", "WatchCond", 0x1u);
    LoadWatchpointsOnce();
    const TdWatchpointPair pair = Settings();
    EXPECT_EQ(pair.unit[1].addressText, "0x00000000");
    EXPECT_EQ(pair.unit[1].addressMaskText, "0xFFFFFFFF");
    EXPECT_EQ(pair.unit[1].size, 3u);
    EXPECT_EQ(pair.unit[1].access, 4u) << "any access becomes read or write outside the ARM7 family";
    EXPECT_EQ(pair.unit[0].flags, 0x1u) << "unit 0's address 0 resolves";
}

TEST_F(WatchUnits, ResourcesAreCheckedBeforeTheyAreUsed)
{
    ZEL_IN_OWN_PROCESS();
    // Fault mended: every setting used to pass.
    ASSERT_EQ(JtagSetBreak(Data(0x2000, 148), nullptr), 0); // unit 0 is taken
    struct Case
    {
        uint32_t flags;
        uint32_t size;
        uint32_t access;
        const char* problem; // null: none
    };
    const Case cases[] = {
        {0x2, 3, 4, nullptr},
        {0x1, 3, 4, "in use by a data breakpoint"},
        {0x2, 5, 4, "does not exist"},
        {0x2, 3, 9, "does not exist"},
        {0x2 | 0x8, 3, 4, "need both watchpoint units"},
    };
    for (const Case& c : cases)
    {
        TdWatchpointPair pair;
        pair.unit[0].flags = c.flags;
        pair.unit[1].size = c.size;
        pair.unit[1].access = c.access;
        std::string message;
        const int result = CheckWatchpointResources(pair, message);
        SCOPED_TRACE(message);
        EXPECT_EQ(result != 0, c.problem != nullptr);
        if (c.problem)
        {
            EXPECT_NE(message.find(c.problem), std::string::npos);
        }
    }
}

class EtmComparators : public Comparators
{
protected:
    void SetUp() override
    {
        Comparators::SetUp();
        UseTarget({"--cpu", "ARM920T"});
        SetTraceEngineProvider(&provider);
        driver.tracePresent = true;
        ASSERT_EQ(JtagConnect(), 0);
        SetEtmComparatorLimits(2, 2);
        provider.log.lines.clear();
    }
    void TearDown() override
    {
        JtagEndSession();
        SetTraceEngineProvider(nullptr);
        Comparators::TearDown();
    }
    static TdBreakRecord Trace(uint32_t address, uint32_t type, uint32_t mask = 0xFFFFFFFC, uint32_t size = 0,
                               bool dataMatch = false, uint32_t value = 0, uint32_t dataMask = 0)
    {
        TdBreakRecord record = Code(address, type);
        auto info = std::make_shared<TdTraceBpRequestInfo>();
        info->addressMask = mask;
        info->requestedSize = size;
        info->dataMatch = dataMatch;
        info->dataValue = value;
        info->dataMask = dataMask;
        info->option0 = true;
        record.extra = info;
        return record;
    }
    std::vector<std::string> Programmed()
    {
        std::vector<std::string> lines;
        for (const std::string& line : provider.log.lines)
            if (line.find("Clear") == std::string::npos)
                lines.push_back(line);
        provider.log.lines.clear();
        return lines;
    }
    FakeTraceEngineProvider provider;
};

TEST_F(EtmComparators, TraceRequestsTakeAddressComparatorsPairsFirst)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Trace(0x1000, 184), nullptr), 0); // trace start on a write
    EXPECT_EQ(Programmed(),
              (std::vector<std::string>{"ETM SetAddressComparator 0 0x1000 6 4", "ETM AddStart 0 1"}));
    // A filter range and a byte data match take a pair each, placed before the single one.
    ASSERT_EQ(JtagSetBreak(Trace(0x2000, 212, 0xFFFFFFFC, 0x40), nullptr), 0);
    EXPECT_EQ(Programmed(),
              (std::vector<std::string>{"ETM SetAddressComparator 0 0x2000 4 4",
                                        "ETM SetAddressComparator 1 0x2040 4 4", "ETM AddEnable 0 1 pair",
                                        "ETM SetAddressComparator 2 0x1000 6 4", "ETM AddStart 2 1"}));
    EXPECT_EQ(EtmComparatorSlots(), 3u);
    EXPECT_EQ(JtagSetBreak(Trace(0x3000, 196, 0xFFFFFFFF, 0, true, 0x5A, 0xFF), nullptr), -1);
    EXPECT_NE(Shown().find("No free ETM comparator is left for the trace breakpoint at 0x00003000"),
              std::string::npos);
    ASSERT_EQ(JtagClearBreak(Trace(0x2000, 212), 0), 0);
    ASSERT_EQ(JtagSetBreak(Trace(0x3000, 196, 0xFFFFFFFF, 0, true, 0x5A, 0xFF), nullptr), 0);
    EXPECT_EQ(Programmed(),
              (std::vector<std::string>{"ETM SetAddressComparator 0 0x1000 6 4", "ETM AddStart 0 1",
                                        "ETM SetDataComparator 0 0x5A5A5A5A 0xFFFFFFFF",
                                        "ETM SetAddressComparator 0 0x3000 36 1",
                                        "ETM SetAddressComparator 1 0x3000 4 1", "ETM AddStop 0 1",
                                        "ETM SetAddressComparator 2 0x1000 6 4", "ETM AddStart 2 1"}));
}

TEST_F(EtmComparators, MasksOtherThanByteHalfwordOrWordAreRefused)
{
    ZEL_IN_OWN_PROCESS();
    EXPECT_EQ(JtagSetBreak(Trace(0x1000, 180, 0xFFFFFFF0), nullptr), -1);
    EXPECT_NE(Shown().find("needs a byte, halfword or word address mask"), std::string::npos);
    EXPECT_EQ(JtagSetBreak(Trace(0x1000, 180), nullptr), 0);
    EXPECT_EQ(JtagSetBreak(Trace(0x1000, 180), nullptr), -1) << "the same comparator twice";
    EXPECT_EQ(ClearDataBreak(0x1004, 180, 0), -1);
}

} // namespace
