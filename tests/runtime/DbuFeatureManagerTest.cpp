#include "runtime/DbuFeatureManager.h"
#include "../common/ZelOwnProcess.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuMessages.h"
#include "runtime/FeatureExpander.h"

#include "norfra/UxArgVarExpander.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// An engine whose answers the test chooses; it records every switch asked of it.
class RecordingManager : public DbuFeatureManager
{
public:
    RecordingManager(const std::string& key, const std::string& name) : DbuFeatureManager(key, name) {}
    bool SetActive(bool on) override
    {
        calls.push_back(on);
        return on ? switchesOn : !switchesOff;
    }

    std::vector<bool> calls;
    bool switchesOn = true;
    bool switchesOff = true;
};

std::string Dump()
{
    std::ostringstream stream;
    DumpFeatureMappings(stream);
    return stream.str();
}

} // namespace

TEST(DbuFeatureManager, EngineIsSwitchedOnByTheFirstClientAndOffByTheLast)
{
    RecordingManager manager("SwoEvents", "SWO events");
    DbuFeatureClient list("SwoEvents", "list", "Event log");
    DbuFeatureClient graph("SwoEvents", "graph", "Event graph");

    struct Step
    {
        DbuFeatureClient* client;
        bool on;
        bool answer;
        int count;
        std::vector<bool> calls;
    };
    const Step steps[] = {
        {&list, true, true, 1, {true}},  {&list, true, true, 1, {true}}, // asking twice counts once
        {&graph, true, true, 2, {true}}, {&list, false, true, 1, {true}},
        {&list, false, true, 1, {true}}, {&graph, false, false, 0, {true, false}},
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ(step.client->Request(step.on), step.answer) << step.client->Name() << " " << step.on;
        EXPECT_EQ(manager.Count(), step.count);
        EXPECT_EQ(manager.calls, step.calls);
        EXPECT_EQ(step.client->IsOn(), step.on);
    }
    EXPECT_FALSE(manager.IsActive());
    EXPECT_FALSE(graph.IsManagerActive());
}

TEST(DbuFeatureManager, ClientIsRefusedWhileTheEngineCannotBeSwitchedOn)
{
    RecordingManager manager("PcSampling", "PC sampling");
    DbuFeatureClient client("PcSampling", "profiler", "Profiler");
    manager.switchesOn = false;
    EXPECT_FALSE(client.Request(true));
    EXPECT_FALSE(client.IsOn());
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(manager.IsActive());
    manager.switchesOn = true;
    EXPECT_TRUE(RequestFeature("PcSampling", "profiler", true));
    EXPECT_EQ(manager.calls, (std::vector<bool>{true, true}));
    EXPECT_TRUE(manager.IsClientOn("profiler"));
    EXPECT_TRUE(client.IsManagerActive());
}

TEST(DbuFeatureManager, LastClientStaysOnWhileTheEngineRefusesToStop)
{
    RecordingManager manager("FullTrace", "Full trace");
    DbuFeatureClient client("FullTrace", "window", "Trace window");
    ASSERT_TRUE(client.Request(true));
    manager.switchesOff = false;
    EXPECT_TRUE(client.Request(false));
    EXPECT_TRUE(client.IsOn());
    EXPECT_EQ(manager.Count(), 1);
    manager.switchesOff = true;
    EXPECT_FALSE(client.Request(false));
    EXPECT_FALSE(client.IsOn());
}

TEST(DbuFeatureManager, RequestsForUnknownNamesOrCategoriesWithoutManagerChangeNothing)
{
    RecordingManager manager("Timestamps", "Timestamps");
    DbuFeatureClient orphan("NoManager", "window", "Window");
    EXPECT_FALSE(manager.Request("nobody", true));
    EXPECT_FALSE(orphan.Request(true));
    EXPECT_FALSE(orphan.IsOn());
    EXPECT_FALSE(orphan.IsManagerActive());
    EXPECT_FALSE(RequestFeature("NoManager", "window", true));
    EXPECT_EQ(FindFeatureManager("NoManager"), nullptr);
    EXPECT_EQ(FindFeatureManager("Timestamps"), &manager);
    EXPECT_TRUE(manager.calls.empty());
    DbuFeatureClient unregistered;
    EXPECT_FALSE(unregistered.Request(true));
}

TEST(DbuFeatureManager, ReplacingOrRemovingAMappingThatHeldTheFeatureGivesUpItsHold)
{
    RecordingManager manager("DataLog", "Data log");
    {
        DbuFeatureClient window("DataLog", "window", "Data log window");
        ASSERT_TRUE(window.Request(true));
        EXPECT_EQ(manager.Count(), 1);
    }
    // The destroyed client held the feature on: the engine goes off with it.
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(manager.IsActive());
    EXPECT_EQ(manager.calls, (std::vector<bool>{true, false}));

    auto first = std::make_unique<DbuFeatureClient>("DataLog", "graph", "Data graph");
    DbuFeatureClient other("DataLog", "summary", "Summary");
    ASSERT_TRUE(first->Request(true));
    ASSERT_TRUE(other.Request(true));
    DbuFeatureClient replacement("DataLog", "graph", "Data graph, again");
    EXPECT_FALSE(replacement.IsOn());
    EXPECT_EQ(manager.Count(), 1);
    UnregisterFeatureMapping("DataLog", "summary");
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(manager.IsActive());
    ASSERT_TRUE(replacement.Request(true));
    EXPECT_EQ(manager.Count(), 1);
    manager.calls.clear();
    // The replaced client leaves the mapping that took over its name alone.
    first.reset();
    EXPECT_TRUE(replacement.IsOn());
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_TRUE(manager.calls.empty());
}

TEST(DbuFeatureManager, ManagerOfTheSameKeyOutlivesTheOneItReplaced)
{
    auto first = std::make_unique<RecordingManager>("InstrCount", "Instruction counting");
    RecordingManager second("InstrCount", "Instruction counting, second core");
    EXPECT_EQ(FindFeatureManager("InstrCount"), &second);
    first.reset();
    EXPECT_EQ(FindFeatureManager("InstrCount"), &second);
}

// A log's updater asks, under its keeper's lock, whether its graph is on, while the host makes
// and destroys the managers and clients of other features and switches a feature whose engine
// takes that same keeper lock (a log keeper is its own feature's manager). Under the thread
// sanitizer a find that meets an erase, or the maps' lock held while an engine is switched, is
// reported.
TEST(DbuFeatureManager, OtherThreadsAskAfterFeaturesWhileManagersAndClientsComeAndGo)
{
    // Every category the case enters stays in the process.
    ZEL_IN_OWN_PROCESS();
    class KeeperLikeManager : public DbuFeatureManager
    {
    public:
        KeeperLikeManager(const std::string& key, std::mutex& keeperLock)
            : DbuFeatureManager(key, key), keeperLock(keeperLock)
        {
        }
        bool SetActive(bool on) override
        {
            std::lock_guard lock(keeperLock);
            return on;
        }

    private:
        std::mutex& keeperLock;
    };
    std::mutex keeperLock;
    KeeperLikeManager events("RaceEvents", keeperLock);
    KeeperLikeManager logs("RaceLogs", keeperLock);
    DbuFeatureClient graph("RaceEvents", "graph", "Event graph");
    ASSERT_TRUE(graph.Request(true));

    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> updaters;
    for (int updater = 0; updater < 2; ++updater)
        updaters.emplace_back(
            [&]
            {
                while (!done.load())
                {
                    {
                        std::lock_guard lock(keeperLock);
                        if (FindFeatureManager("RaceEvents") != &events || !graph.IsOn() ||
                            !graph.IsManagerActive() || !events.IsClientOn("graph"))
                            ++wrongAnswers;
                    }
                    std::this_thread::yield();
                }
            });
    // Each round is a session's features coming and going: keys on both sides of the one the
    // updaters look for, so that the maps' trees are rebuilt along their paths.
    const std::string sessionKeys[] = {"RaceA", "RaceC", "RaceD", "RaceF", "RaceG", "RaceS"};
    constexpr int kRounds = 500;
    for (int round = 0; round < kRounds; ++round)
    {
        std::vector<std::unique_ptr<RecordingManager>> managers;
        std::vector<std::unique_ptr<DbuFeatureClient>> clients;
        for (const std::string& key : sessionKeys)
        {
            managers.push_back(std::make_unique<RecordingManager>(key, "Session feature"));
            clients.push_back(std::make_unique<DbuFeatureClient>(key, "window", "Window"));
            EXPECT_TRUE(clients.back()->Request(true));
        }
        // Clients that come and go under the category the updaters read, on both sides of theirs.
        clients.push_back(std::make_unique<DbuFeatureClient>("RaceEvents", "alpha", "Event list"));
        clients.push_back(std::make_unique<DbuFeatureClient>("RaceEvents", "summary", "Event summary"));
        DbuFeatureClient list("RaceLogs", "list", "Log list");
        EXPECT_TRUE(list.Request(true));
        EXPECT_FALSE(list.Request(false));
        clients.clear();
        managers.clear();
    }
    done.store(true);
    for (std::thread& updater : updaters)
        updater.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(events.Count(), 1);
    EXPECT_EQ(logs.Count(), 0);
}

TEST(DbuFeatureManager, DumpListsCategoriesTheirClientsAndManagersWithoutClients)
{
    // The dump lists every category the process has entered, and categories stay.
    ZEL_IN_OWN_PROCESS();
    RecordingManager events("SwoEvents", "SWO events");
    RecordingManager idle("Power", "Power log");
    DbuFeatureClient list("SwoEvents", "list", "Event log");
    auto graph = std::make_unique<DbuFeatureClient>("SwoEvents", "graph", "Event graph");
    DbuFeatureClient orphan("Orphans", "x", "Lonely");
    ASSERT_TRUE(list.Request(true));
    EXPECT_EQ(Dump(), "All 2 currently defined feature mappings:\n"
                      "1 Category: <undefined> (Orphans)\n"
                      "    OFF Lonely (x)\n"
                      "2 Category: SWO events (SwoEvents)\n"
                      "    OFF Event graph (graph)\n"
                      "    ON  Event log (list)\n"
                      "All additional currently existing feature managers:\n"
                      "1 Mgr: 'Power log' (Power) OFF\n");
    graph.reset();
    const std::string after = Dump();
    EXPECT_EQ(after.find("Event graph"), std::string::npos);
    EXPECT_NE(after.find("2 Category: SWO events (SwoEvents)\n    ON  Event log (list)\n"),
              std::string::npos);

    std::vector<FeatureMapping> entries;
    EXPECT_EQ(events.CollectEntries(entries), 1u);
    EXPECT_EQ(entries[0].name, "list");
    EXPECT_TRUE(entries[0].on);
}

TEST(DbuFeatureManager, ClientWithFurtherMappingsListsThemUnderItsOwnLine)
{
    ZEL_IN_OWN_PROCESS();
    // One object registered under a second name, as a manager that is also a client does.
    class TwoFaced : public DbuFeatureClient
    {
    public:
        TwoFaced() : DbuFeatureClient("Exceptions", "main", "Exception trace")
        {
            RegisterFeatureMapping(this, "Exceptions", "extra", "Exception summary");
        }
        ~TwoFaced() override { UnregisterFeatureMapping("Exceptions", "extra"); }
        size_t CollectEntries(std::vector<FeatureMapping>& entries) override
        {
            DbuFeatureClient::CollectEntries(entries);
            entries.push_back(FeatureMapping{this, "inner", "Inner part", false});
            return entries.size();
        }
    } client;
    EXPECT_EQ(Dump(), "All 1 currently defined feature mappings:\n"
                      "1 Category: <undefined> (Exceptions)\n"
                      "    OFF Exception summary (extra)\n"
                      "      OFF Exception trace (main)\n"
                      "      OFF Inner part (inner)\n"
                      "    OFF Exception trace (main)\n"
                      "      OFF Inner part (inner)\n"
                      "All additional currently existing feature managers:\n");
}

namespace
{
std::vector<std::pair<int, std::string>> logged;
void CaptureLog(int kind, const std::string& text)
{
    logged.emplace_back(kind, text);
}
} // namespace

TEST(DbuFeatureManager, LogWritesTheDumpAsInformation)
{
    RecordingManager manager("Timeline", "Timeline");
    SetHostLogWriter(&CaptureLog);
    LogFeatureMappings();
    SetHostLogWriter(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 1);
    EXPECT_EQ(logged[0].second, "\n" + Dump());
}

TEST(FeatureExpander, PublishedVariablesExpandToTrueOrFalse)
{
    struct Case
    {
        const char* variable;
        const char* initial;
        void (*set)(bool);
    };
    const Case cases[] = {
        {"$LIVE_READ_SUPPORTED$", "TRUE", &SetLiveReadSupported},
        {"$LIVE_MEMORY_SUPPORTED$", "TRUE", &SetLiveMemorySupported},
        {"$RESET_WHILE_EXECUTING_SUPPORTED$", "FALSE", &SetResetWhileExecutingSupported},
        {"$DATA_SAMPLE_SUPPORTED$", "FALSE", nullptr},
    };
    for (const auto& c : cases)
    {
        std::string text = c.variable;
        EXPECT_TRUE(UxArgVarExpander::ExpandWithProviders(text));
        EXPECT_EQ(text, c.initial);
        if (c.set == nullptr)
            continue;
        const bool flipped = std::string(c.initial) == "FALSE";
        c.set(flipped);
        text = c.variable;
        EXPECT_TRUE(UxArgVarExpander::ExpandWithProviders(text));
        EXPECT_EQ(text, flipped ? "TRUE" : "FALSE");
    }
    std::string other = "$PROJ_DIR$";
    EXPECT_FALSE(UxArgVarExpander::ExpandWithProviders(other));
    EXPECT_EQ(other, "$PROJ_DIR$");
}
