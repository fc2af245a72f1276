// The SWO feature managers and clients: which requests make "any SWO feature" on, which
// clients the configuration lists, and the display-text map.
#include "trace/swo/SwoFeatures.h"
#include "../common/ZelOwnProcess.h"
#include "runtime/ResString.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// The interrupt log of core 0, as the logs will register it.
class InterruptLogGroup : public DbuFeatureManager
{
public:
    InterruptLogGroup() : DbuFeatureManager(InterruptLogFeatureGroupName(0), "Interrupt log") {}
    bool SetActive(bool on) override { return on; }
};

DbuFeatureManager& AnySwoFeature()
{
    DbuFeatureManager* manager = FindFeatureManager("ANY_SWO_FEATURE");
    EXPECT_NE(manager, nullptr);
    return *manager;
}

TEST(SwoFeatures, AnyFeatureIsOnForAnySwoStreamButNotForTheInterruptLogAlone)
{
    ZEL_IN_OWN_PROCESS();
    InterruptLogGroup interruptLog;
    DbuFeatureClient interruptClient(InterruptLogFeatureGroupName(0), "INTLOG", "interrupt log");
    CreateSwoFeatureClients();
    EXPECT_FALSE(AnySwoFeature().IsOn());
    ASSERT_TRUE(interruptClient.Request(true));
    EXPECT_FALSE(AnySwoFeature().IsOn());
    ASSERT_TRUE(RequestFeature("SWO_TIMESTAMPS", "FORCED_TIMESTAMPS", true));
    EXPECT_TRUE(AnySwoFeature().IsOn());
    RequestFeature("SWO_TIMESTAMPS", "FORCED_TIMESTAMPS", false);
    EXPECT_FALSE(AnySwoFeature().IsOn());
    for (const auto& [category, client] : {std::pair{"PC_SAMPLING", "FORCED_SAMPLE"},
                                           {"SWO_MISC", "SWO_MISC_ITM"},
                                           {"SWO_EXCEPTIONS", "SWO_EXCP_WIN"}})
    {
        ASSERT_TRUE(RequestFeature(category, client, true));
        EXPECT_TRUE(AnySwoFeature().IsOn()) << client;
        RequestFeature(category, client, false);
    }
    DestroySwoFeatureClients();
}

TEST(SwoFeatures, TheConfigurationListsOnlyTheClientsItMaySwitch)
{
    ZEL_IN_OWN_PROCESS();
    CreateSwoFeatureClients();
    std::vector<FeatureMapping> entries;
    const size_t collected = AnySwoFeature().CollectEntries(entries);
    EXPECT_EQ(collected, entries.size());
    std::vector<std::string> names;
    for (const FeatureMapping& entry : entries)
        names.push_back(entry.name);
    // By category in this order; within one, in the framework's order of client names.
    EXPECT_EQ(names,
              (std::vector<std::string>{"FORCED_SAMPLE", "POWERLOG_SAMPLE", "SWO_MISC_CPI", "SWO_MISC_EXC",
                                        "SWO_MISC_FOLD", "SWO_MISC_ITM", "SWO_MISC_LSU", "SWO_MISC_SLEEP",
                                        "SWO_EXCP_WIN", "FORCED_TIMESTAMPS"}));
    DestroySwoFeatureClients();
}

TEST(SwoFeatures, DisplayTextsLeadBackToTheirClients)
{
    ZEL_IN_OWN_PROCESS();
    CreateSwoFeatureClients();
    EXPECT_EQ(SwoFeatureClientByDisplayName(LoadStr(32502)), "SWO_MISC_ITM");
    EXPECT_EQ(SwoFeatureClientByDisplayName(LoadStr(32493)), "FORCED_TIMESTAMPS");
    EXPECT_EQ(SwoFeatureClientByDisplayName("no such client"), "");
    DestroySwoFeatureClients();
}

// The SWO trace window's capture switch asks for the streams its settings name and lets them go
// again; a stream that someone else holds and the settings do not name is left alone.
TEST(SwoFeatures, TheTraceWindowsCaptureSwitchesOnlyTheStreamsItsSettingsName)
{
    ZEL_IN_OWN_PROCESS();
    CreateSwoFeatureClients();
    const auto on = [](const char* category)
    {
        const DbuFeatureManager* manager = FindFeatureManager(category);
        EXPECT_NE(manager, nullptr) << category;
        return manager && manager->IsOn();
    };
    {
        TdJTagTraceSWODataProvider provider;
        TdSwoTraceWindowSettings settings;
        settings.ForcedTimeStamps = true;
        settings.EventCPI = true;
        provider.SetWindowSettings(settings);
        ASSERT_TRUE(RequestFeature("PC_SAMPLING", "POWERLOG_SAMPLE", true)); // held by power sampling

        EXPECT_TRUE(provider.SetCaptureOn(true));
        EXPECT_TRUE(on("SWO_TIMESTAMPS"));
        EXPECT_TRUE(on("SWO_MISC"));
        EXPECT_FALSE(on("SWO_EXCEPTIONS"));

        EXPECT_FALSE(provider.SetCaptureOn(false));
        EXPECT_FALSE(provider.IsCaptureOn());
        EXPECT_FALSE(on("SWO_TIMESTAMPS"));
        EXPECT_FALSE(on("SWO_MISC"));
        EXPECT_TRUE(on("PC_SAMPLING"));
        RequestFeature("PC_SAMPLING", "POWERLOG_SAMPLE", false);
    }
    DestroySwoFeatureClients();
}

} // namespace
