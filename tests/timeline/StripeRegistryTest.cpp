// The stripe kinds' registry: which kinds a session's data gives the timeline, the window
// factory the first such session makes, the sampled-time and real-time kinds registered once
// whatever number of starts, and their sections compared by their text.
#include "TimelineTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "mfc/CCmdUI.h"
#include "norfra/UxCommandTarget.h"
#include "norfra/UxDockWindows.h"
#include "timeline/DbuRealTimelineGraphWindow.h"
#include "timeline/DbuTimelineGraphWindowFactory.h"

#include <gtest/gtest.h>

namespace
{

class StripeRegistry : public TimelineTest
{
protected:
    static std::vector<std::string> Keys(const DbuStripeFactoryList& list)
    {
        std::vector<std::string> keys;
        for (const StripeFactoryBase* factory : list)
            keys.push_back(factory->GetName());
        return keys;
    }
};

TEST_F(StripeRegistry, ASessionsDataGivesItsKindsInTheMenusOrder)
{
    struct Case
    {
        TimelineStripeSelection selection;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {{true, true, false, false, true, false}, {"Data", "Interrupt", "Events"}},
        {{false, false, true, false, false, false}, {"CallStack"}},
        {{true, true, true, true, true, true},
         {"Data", "Interrupt", "CallStack", "Power", "Events", "State"}},
        // A later session with fewer kinds offers only its own.
        {{false, false, false, true, false, true}, {"Power", "State"}},
        {{}, {}},
    };
    for (const Case& row : cases)
    {
        DbuRegisterTimelineStripes(row.selection);
        EXPECT_EQ(Keys(TimelineStripeFactories()), row.keys);
    }
}

TEST_F(StripeRegistry, OnlyASessionWithAKindMakesTheTimelineWindowsFactory)
{
    ZEL_IN_OWN_PROCESS();
    DbuInstallGraphWindows();
    DbuRegisterTimelineStripes({});
    EXPECT_TRUE(TimelineStripeFactories().empty());
    EXPECT_EQ(UxPersistentDockWndFactory::Find(DbuTimelineGraphWindowFactory::kName), nullptr);
    DbuRegisterTimelineStripes({false, false, false, false, true, false});
    auto* factory = UxPersistentDockWndFactory::Find(DbuTimelineGraphWindowFactory::kName);
    ASSERT_NE(factory, nullptr);
    DbuRegisterTimelineStripes({true, false, false, false, false, false});
    EXPECT_EQ(UxPersistentDockWndFactory::Find(DbuTimelineGraphWindowFactory::kName), factory)
        << "later sessions reuse it";
    // The host's menu command opens the window, while the desktop is up.
    bool enabled = false;
    bool checked = true;
    ASSERT_TRUE(UxQueryCommand(DbuTimelineGraphWindowFactory::kCommandId, enabled, checked));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(UxInvokeCommand(DbuTimelineGraphWindowFactory::kCommandId));
    EXPECT_NE(UxDesktop::Instance().FindWnd(DbuTimelineGraphWindowFactory::kName), nullptr);
    DbuRemoveGraphWindows();
}

// The three graph windows' factories are the host's command targets of their View menu
// commands: a command opens the window through the desktop, and its update enables the item
// exactly while the desktop is up (state 2); both answer that they handled it. Another command,
// or one asked for its handler, is the command target's, which handles nothing.
TEST_F(StripeRegistry, EachGraphWindowFactoryOpensItsWindowByItsCommandWhileTheDesktopIsUp)
{
    ZEL_IN_OWN_PROCESS();
    DbuInstallGraphWindows();
    DbuEnsureTimelineWindowFactory();
    DbuEnsureSampledWindowFactory();
    DbuEnsureRealTimeWindowFactory();
    const struct
    {
        const char* name;
        uint32_t command;
    } windows[] = {{"DRIVER_TIMELINE_GRAPH", 37444},
                   {"DRIVER_WALLTIMELINE_GRAPH", 37457},
                   {"DRIVER_REALTIMELINE_GRAPH", 37469}};
    for (const auto& window : windows)
    {
        SCOPED_TRACE(window.name);
        auto* factory = dynamic_cast<DbuGraphWindowFactory*>(UxPersistentDockWndFactory::Find(window.name));
        ASSERT_NE(factory, nullptr);
        for (const int state : {2, 1, 0, 3})
        {
            UxDesktop::Instance().SetState(state);
            CCmdUI item(window.command);
            item.Enable(state != 2);
            EXPECT_TRUE(factory->OnCmdMsg(window.command, CN_UPDATE_COMMAND_UI, &item, nullptr));
            EXPECT_EQ(item.Enabled(), state == 2) << "desktop state " << state;
            bool enabled = state != 2;
            bool checked = true;
            ASSERT_TRUE(UxQueryCommand(window.command, enabled, checked));
            EXPECT_EQ(enabled, state == 2) << "the host's query, desktop state " << state;
        }
        UxDesktop::Instance().SetState(2);
        EXPECT_FALSE(factory->OnCmdMsg(window.command + 1, CN_COMMAND, nullptr, nullptr));
        AFX_CMDHANDLERINFO* const handlerAsked = reinterpret_cast<AFX_CMDHANDLERINFO*>(&factory);
        EXPECT_FALSE(factory->OnCmdMsg(window.command, CN_COMMAND, nullptr, handlerAsked));
        EXPECT_EQ(UxDesktop::Instance().FindWnd(window.name), nullptr);
        EXPECT_TRUE(factory->OnCmdMsg(window.command, CN_COMMAND, nullptr, nullptr));
        EXPECT_NE(UxDesktop::Instance().FindWnd(window.name), nullptr);
    }
    // A disabled item's command does not run through the host's routing.
    UxDesktop::Instance().CloseWnd("DRIVER_TIMELINE_GRAPH");
    UxDesktop::Instance().SetState(0);
    EXPECT_FALSE(UxInvokeCommand(37444));
    EXPECT_EQ(UxDesktop::Instance().FindWnd("DRIVER_TIMELINE_GRAPH"), nullptr);
    UxDesktop::Instance().SetState(2);
    DbuRemoveGraphWindows();
}

TEST_F(StripeRegistry, SampledAndRealTimeKindsAreOfferedOnceAndNamedByTheirText)
{
    ZEL_IN_OWN_PROCESS();
    DbuInstallGraphWindows();
    // Sections built at run time, as another module's constants would be.
    const std::string data = std::string("Data") + "Sample";
    const std::string power = std::string("Power") + "Sample";
    const std::string memory = std::string("Mem") + "Usage";
    for (int start = 0; start < 2; ++start)
    {
        RegisterSampledStripes(data);
        RegisterSampledStripes(power);
        RegisterMemUsageStripe(memory);
    }
    EXPECT_EQ(Keys(SampledStripeFactories()), (std::vector<std::string>{"DataSample", "Power"}));
    EXPECT_EQ(Keys(RealTimeStripeFactories()), (std::vector<std::string>{"Memory Usage"}));
    EXPECT_EQ(RealTimeStripeFactories()[0]->GetDescription(), L"Memory Usage");
    EXPECT_NE(UxPersistentDockWndFactory::Find("DRIVER_WALLTIMELINE_GRAPH"), nullptr);
    EXPECT_NE(UxPersistentDockWndFactory::Find("DRIVER_REALTIMELINE_GRAPH"), nullptr);
    // Another section registers nothing.
    RegisterSampledStripes("MemUsage");
    RegisterMemUsageStripe("DataSample");
    EXPECT_EQ(SampledStripeFactories().size(), 2u);
    EXPECT_EQ(RealTimeStripeFactories().size(), 1u);
    // A session start empties only the timeline's list.
    DbuRegisterTimelineStripes({});
    EXPECT_EQ(SampledStripeFactories().size(), 2u);
    DbuRemoveGraphWindows();
}

} // namespace
