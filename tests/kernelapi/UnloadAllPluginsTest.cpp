/*
 * Tests unloading every plugin at once. Each loaded plugin's exit runs and its library is closed,
 * running cores are stopped first, the kernel is told in a fixed order, and the zone table ends
 * empty. The fixture adds PositionOf and LastPositionOf over the recorded kernel calls so a test
 * can compare where given calls fell. dlopen with RTLD_NOLOAD reports whether the test library is
 * still mapped, without loading it.
 */
#include "TargetFixture.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkZone.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// The same test library under a second name: the registry keeps it as a second plugin.
std::string SecondNameOfTablesLibrary()
{
    const std::string path = ZEL_TEST_TABLES_LIBRARY;
    const size_t slash = path.rfind('/');
    // Inserting a dot after the last slash names the same file by another path: /lib/x.so becomes
    // /lib/./x.so. The path must contain a slash.
    return path.substr(0, slash) + "/." + path.substr(slash);
}

bool TablesLibraryIsLoaded()
{
    void* module = dlopen(ZEL_TEST_TABLES_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    // With RTLD_NOLOAD a handle is returned only for a library already loaded, and it is closed
    // again so the reference count ends unchanged.
    if (module)
        dlclose(module);
    return module != nullptr;
}

class UnloadAllPluginsTest : public TargetKernel
{
protected:
    // Where the first call to `index` stands among all calls the kernel saw, or -1.
    long PositionOf(DkKernelOp index, int64_t firstArg = -1)
    {
        const std::vector<KsCall> calls = sim.Recorder().Calls();
        // A firstArg below zero matches any call; otherwise the first argument's integer must
        // equal it.
        for (size_t at = 0; at < calls.size(); ++at)
            if (calls[at].index == index &&
                (firstArg < 0 || (!calls[at].args.empty() && calls[at].args[0].integer == firstArg)))
                return static_cast<long>(at);
        return -1;
    }

    long LastPositionOf(DkKernelOp index)
    {
        const std::vector<KsCall> calls = sim.Recorder().Calls();
        // Counting down with the post-decrement in the condition visits index 0 last and stops
        // without unsigned wrap-around.
        for (size_t at = calls.size(); at-- > 0;)
            if (calls[at].index == index)
                return static_cast<long>(at);
        return -1;
    }
};

TEST_F(UnloadAllPluginsTest, EveryPluginExitsAndIsUnloadedAfterTheTargetStopsAndTheZonesAreCleared)
{
    DkZone found;
    ASSERT_TRUE(FindZoneByName(ImZoneTable::All().front().name, found));
    const std::string secondName = SecondNameOfTablesLibrary();
    ASSERT_EQ(LoadPlugin(ZEL_TEST_TABLES_LIBRARY), DkOk);
    ASSERT_EQ(LoadPlugin(secondName.c_str()), DkOk);
    sim.Interaction().SetCores({"a", "b"});
    GoCore(0);
    GoCore(1);

    // Held across the call so the library's exit counter can still be read afterwards.
    void* watch = dlopen(ZEL_TEST_TABLES_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(watch, nullptr);
    const auto* exits = static_cast<const int32_t*>(dlsym(watch, "zel_test_plugin_exit_calls"));
    ASSERT_NE(exits, nullptr);
    ASSERT_EQ(*exits, 0);

    EXPECT_EQ(UnloadAllPlugins(), DkOk);

    // Both names reach one library, so its single counter shows two exits.
    EXPECT_EQ(*exits, 2);
    dlclose(watch);
    EXPECT_FALSE(TablesLibraryIsLoaded());
    // After the unload, neither name is still registered.
    EXPECT_EQ(UnloadPlugin(ZEL_TEST_TABLES_LIBRARY), DkFailedReported);
    EXPECT_EQ(UnloadPlugin(secondName.c_str()), DkFailedReported);

    EXPECT_FALSE(IsCoreRunning(-1));
    // There are two Exec_Stop calls, one for each core started with GoCore.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Exec_Stop), 2u);
    const long lastStop = LastPositionOf(DkKop_Exec_Stop);
    const long stackContext = PositionOf(DkKop_Context_GetStackLevel, 0);
    const long op30C = PositionOf(DkKop_Context_Op30C);
    const long unloading = PositionOf(DkKop_Notify_Send, 14);
    const long unloadAll = PositionOf(DkKop_Plugin_UnloadAllNotify);
    ASSERT_GE(lastStop, 0);
    // Expected order: the last stop, the stack level for context 0, Op30C, notification 14, then
    // the unload-all notification.
    EXPECT_LT(lastStop, stackContext);
    EXPECT_LT(stackContext, op30C);
    EXPECT_LT(op30C, unloading);
    EXPECT_LT(unloading, unloadAll);
    EXPECT_EQ(LastPositionOf(DkKop_Plugin_UnloadAllNotify), unloadAll);
    // Unloading all is one announcement, not one per plugin.
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{27, 28, 27, 28, 14}));

    EXPECT_FALSE(FindZoneByName(ImZoneTable::All().front().name, found));
    std::vector<DkZone> zones;
    GetAllZones(zones);
    EXPECT_TRUE(zones.empty());
}

TEST_F(UnloadAllPluginsTest, WithoutPluginsTheKernelIsStillToldAndTheZonesCleared)
{
    EXPECT_EQ(UnloadAllPlugins(), DkOk);
    // Even with no plugins, Op30C and the unload-all notification each run once, and only
    // notification 14 is sent.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Context_Op30C), 1u);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Plugin_UnloadAllNotify), 1u);
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{14}));
    std::vector<DkZone> zones;
    GetAllZones(zones);
    EXPECT_TRUE(zones.empty());
}

} // namespace
