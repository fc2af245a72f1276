#include "norfra/UxCompareStubFrameworkGeneration.h"
#include "norfra/UxCurrentLanguage.h"
#include "norfra/UxDynamicCmd.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "norfra/UxResourceModuleHandle.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

HMODULE FakeModule(uintptr_t value)
{
    return reinterpret_cast<HMODULE>(value);
}

} // namespace

TEST(UxUsingMode, EachModeAnswersItsQueries)
{
    struct Case
    {
        UxUsingMode mode;
        bool interactive;
        bool testing;
        bool vt;
        bool gui;
        bool eclipse;
    };
    const Case cases[] = {
        {UxUsingMode::Batch, false, false, false, false, false},
        {UxUsingMode::Interactive, true, false, false, false, false},
        {UxUsingMode::Testing, false, true, false, false, false},
        {UxUsingMode::IDE, true, false, true, true, false},
        {UxUsingMode::Eclipse, true, false, false, true, true},
        {UxUsingMode::IDEAndFrontend, true, false, true, true, true},
    };
    EXPECT_EQ(UxGetUsingMode(), UxUsingMode::Batch);
    for (const auto& c : cases)
    {
        UxSetUsingMode(c.mode);
        EXPECT_EQ(UxGetUsingMode(), c.mode);
        EXPECT_EQ(UxUsingModeIsInteractive(), c.interactive);
        EXPECT_EQ(UxUsingModeIsTesting(), c.testing);
        EXPECT_EQ(UxUsingModeIsVT(), c.vt);
        EXPECT_EQ(UxUsingModeIsGUI(), c.gui);
        EXPECT_EQ(UxUsingModeIsEclipse(), c.eclipse);
    }
}

TEST(UxCurrentLanguage, EnglishUntilTheHostSetsAnother)
{
    EXPECT_EQ(UxGetCurrentLanguage(), "ENU");
    UxSetCurrentLanguage("DEU");
    EXPECT_EQ(UxGetCurrentLanguage(), "DEU");
}

TEST(UxDynamicCmd, IdsMapBackToTheirModuleAndLocalId)
{
    const uint32_t first = UxAddDynamicCmd(FakeModule(0x1000), 40001);
    const uint32_t second = UxAddDynamicCmd(FakeModule(0x2000), 40001);
    ASSERT_GE(first, kUxFirstDynamicCmd);
    ASSERT_NE(first, second);
    EXPECT_EQ(UxDynamicCmdModule(first), FakeModule(0x1000));
    EXPECT_EQ(UxDynamicCmdModule(second), FakeModule(0x2000));
    EXPECT_EQ(UxDynamicCmd2ModuleLocal(second), 40001u);
    EXPECT_EQ(UxDynamicCmdModule(25672), nullptr);
    EXPECT_EQ(UxDynamicCmd2ModuleLocal(25672), 25672u);
    UxRemoveDynamicCmd(first);
    EXPECT_EQ(UxDynamicCmdModule(first), nullptr);
    EXPECT_EQ(UxAddDynamicCmd(FakeModule(0x3000), 1), first);
}

TEST(UxDynamicCmd, TheRangeRunsOutWithoutReusingAnId)
{
    // Other cases of this program may hold ids already: fill whatever is left of the range.
    const uint32_t rangeSize = kUxLastDynamicCmd - kUxFirstDynamicCmd + 1;
    std::set<uint32_t> handedOut;
    for (uint32_t i = 0; i <= rangeSize; ++i)
    {
        const uint32_t id = UxAddDynamicCmd(FakeModule(0x1000), i);
        if (id == 0)
            break;
        ASSERT_GE(id, kUxFirstDynamicCmd);
        ASSERT_LE(id, kUxLastDynamicCmd);
        ASSERT_TRUE(handedOut.insert(id).second) << "id " << id << " handed out twice";
    }
    ASSERT_FALSE(handedOut.empty());
    ASSERT_LE(handedOut.size(), rangeSize);
    EXPECT_EQ(UxAddDynamicCmd(FakeModule(0x1000), 7), 0u);
    const uint32_t freed = *handedOut.rbegin();
    UxRemoveDynamicCmd(freed);
    EXPECT_EQ(UxAddDynamicCmd(FakeModule(0x2000), 8), freed);
    for (uint32_t id : handedOut)
        UxRemoveDynamicCmd(id);
}

TEST(UxResourceModuleHandle, RegistrationsAreKeptPerOwner)
{
    UxRegisterResourceModuleHandle(FakeModule(0x10), FakeModule(0x11));
    UxRegisterResourceModuleHandle(FakeModule(0x20), FakeModule(0x21));
    UxUnregisterResourceModuleHandle(FakeModule(0x10));
    UxUnregisterResourceModuleHandle(FakeModule(0x30));
    EXPECT_EQ(UxRegisteredResourceModule(FakeModule(0x10)), nullptr);
    EXPECT_EQ(UxRegisteredResourceModule(FakeModule(0x20)), FakeModule(0x21));
}

TEST(UxCompareStubFrameworkGeneration, AnswersTheOrderAndRemembersTheAnnouncement)
{
    EXPECT_EQ(UxCompareStubFrameworkGeneration(FakeModule(0x10), 7), 0);
    EXPECT_LT(UxCompareStubFrameworkGeneration(FakeModule(0x20), 6), 0);
    EXPECT_GT(UxCompareStubFrameworkGeneration(FakeModule(0x30), 8), 0);
    EXPECT_EQ(UxAnnouncedStubFrameworkGeneration(FakeModule(0x20)), 6);
    EXPECT_EQ(UxAnnouncedStubFrameworkGeneration(FakeModule(0x40)), 0);
}

TEST(UxGenerateMiniDumpReport, RequestsAreRecordedInOrder)
{
    UxGenerateMiniDumpReport("first");
    UxGenerateMiniDumpReport();
    EXPECT_EQ(UxRecordedMiniDumpReports(), (std::vector<std::string>{"first", ""}));
}
