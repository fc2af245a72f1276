/*
 * Checks how the driver binds to the kernel's table and how it loads dynamic libraries. BindKernel
 * runs against a fresh KernelSim per case to check its version test, plugin registration, the
 * client id, and reports routed to the kernel log. DkPlugin, LoadPlugin and LoadKernelStandalone
 * run against test libraries whose exported counters and version numbers are read and written
 * through dlopen. Failures are checked by capturing standard error and comparing it with messages
 * built from the same resource texts.
 */
#include "KernelFixture.h"
#include "kernelapi/DcDynamicLibHelper.h"
#include "kernelapi/DkCallbackTable.h"
#include "kernelapi/DkPlugin.h"
#include "kernelapi/KernelApiTexts.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <dlfcn.h>

#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

namespace
{

// One kernel version and its expected outcome. The mismatch text id and the required and found
// numbers feed the message, and all three are zero when binding succeeds.
struct VersionCase
{
    int32_t major;
    int32_t minor;
    DkStatus expected;
    uint32_t mismatchText; // 0 when the kernel binds
    uint32_t required;
    uint32_t found;
};

// Builds the expected message: the version-mismatch text filled with six arguments, prefixed by
// its caption and ended with a newline.
std::string ExpectedMismatchMessage(const VersionCase& c)
{
    const std::string message = (ResFormat(kTextVersionMismatch) % "kernel.dll" % LoadStr(c.mismatchText) %
                                 c.required % c.found % "KernelApi_5" % DriverModuleFileName())
                                    .Str();
    return LoadStr(kTextVersionCaption) + ": " + message + "\n";
}

TEST(KernelBinding, NewerMajorBindsAndAnyOtherMismatchIsRefusedWithItsMessage)
{
    // Major 6 needs minor 26 exactly, and any major above 6 binds whatever its minor. A lower
    // major is refused as a major mismatch with 6 required.
    const VersionCase cases[] = {
        {6, 26, DkOk, 0, 0, 0},
        {7, 0, DkOk, 0, 0, 0},
        {7, 99, DkOk, 0, 0, 0},
        {6, 25, DkVersionMismatch, kTextMinorMismatch, 26, 25},
        {6, 27, DkVersionMismatch, kTextMinorMismatch, 26, 27},
        {5, 40, DkVersionMismatch, kTextMajorMismatch, 6, 5},
        {0, 26, DkVersionMismatch, kTextMajorMismatch, 6, 0},
    };
    // Outside the IDE the binding says what went wrong on standard error.
    UxSetUsingMode(UxUsingMode::Batch);
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        // Each case uses a new simulation, so the registration count covers only this bind.
        KernelSim sim;
        sim.Model().SetVersion(c.major, c.minor);
        testing::internal::CaptureStderr();
        const DkStatus status = BindKernel(sim.Table());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.expected);
        const size_t registrations = sim.Recorder().CountOf(DkKop_Plugin_Register);
        if (c.expected == DkOk)
        {
            EXPECT_EQ(registrations, 1u);
            EXPECT_EQ(said, "");
        }
        else
        {
            EXPECT_EQ(registrations, 0u);
            EXPECT_EQ(said, ExpectedMismatchMessage(c));
            // The host sees the status as a 16-bit value.
            EXPECT_EQ(static_cast<uint16_t>(status), 0xFFF3);
        }
    }
}

TEST(KernelBinding, PluginRegisterReceivesTheCallbackTableAndTheClientIdWord)
{
    KernelSim sim;
    ASSERT_EQ(BindKernel(sim.Table()), DkOk);
    const std::vector<KsCall> calls = sim.Recorder().CallsTo(DkKop_Plugin_Register);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].args.size(), 2u);
    // Register receives the callback table and the address of KernelClientId, into which the
    // kernel writes the assigned id.
    EXPECT_EQ(calls[0].args[0].pointer, BuildPluginCallbackTable());
    EXPECT_EQ(calls[0].args[1].pointer, &KernelClientId);
    EXPECT_EQ(KernelClientId, KsSessionModel::kAssignedClientId);
    EXPECT_EQ(sim.Model().Callbacks(), BuildPluginCallbackTable());
}

TEST(KernelBinding, RegistrationFailureIsPassedOnAsItsLow16Bits)
{
    KernelSim sim;
    sim.ScriptAnswerOnce(DkKop_Plugin_Register, 0x7FFF0005);
    // Only the low 16 bits of a failed registration are returned, so 0x7FFF0005 gives 5.
    EXPECT_EQ(BindKernel(sim.Table()), 5);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Plugin_Register), 1u);
}

TEST(KernelBinding, MissingTableIsRefusedWithoutCallingAnything)
{
    // A null table fails before any kernel call.
    EXPECT_EQ(BindKernel(nullptr), DkFailedReported);
}

TEST(KernelBinding, RuntimeReportsReachTheKernelLogOnceBound)
{
    KernelSim sim;
    ASSERT_EQ(BindKernel(sim.Table()), DkOk);
    // Warnings reach the host log outside batch use.
    UxSetUsingMode(UxUsingMode::Testing);
    LogMessage("download finished");
    ReportWarning("slow probe");
    const std::vector<KsLogLine> lines = sim.Model().LogLines();
    ASSERT_EQ(lines.size(), 2u);
    // Plain messages arrive as kind 1 and warnings as kind 2, in the order reported.
    EXPECT_EQ(lines[0], (KsLogLine{1, "download finished"}));
    EXPECT_EQ(lines[1].kind, 2u);
}

TEST(KernelBinding, KernelTextsAreCopiedAndHandedBackOnce)
{
    KernelSim sim;
    ASSERT_EQ(BindKernel(sim.Table()), DkOk);
    for (const char* text : {"", "main.c", "a longer text with blanks"})
    {
        // Each text is issued by the simulation. TakeKernelText returns a copy and hands the
        // original back, so nothing stays outstanding and three frees are recorded, one of them
        // for the empty text.
        char* handedOut = sim.Ownership().IssueText(text);
        EXPECT_EQ(TakeKernelText(handedOut), text);
    }
    EXPECT_EQ(sim.Ownership().Outstanding(), 0u);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_String_Free), 3u);
    // A null text gives an empty string.
    EXPECT_EQ(TakeKernelText(nullptr), "");
}

TEST(DynamicLibrary, EmptyNameIsRefusedAndASecondLoadKeepsTheFirstModule)
{
    DkPlugin plugin;
    // Null and empty names are refused without loading anything. A later Load while a module is
    // loaded keeps the first module and its table, even for a library lacking the export.
    EXPECT_EQ(plugin.Load(nullptr, "PluginApi_3"), DkFailedReported);
    EXPECT_EQ(plugin.Load("", "PluginApi_3"), DkFailedReported);
    EXPECT_FALSE(plugin.IsLoaded());

    ASSERT_EQ(plugin.Load(ZEL_TEST_TABLES_LIBRARY, "PluginApi_3"), DkOk);
    void* const table = plugin.GetFunctionTable();
    EXPECT_NE(table, nullptr);
    EXPECT_EQ(plugin.Load(ZEL_TEST_NOEXPORT_LIBRARY, "PluginApi_3"), DkOk);
    EXPECT_EQ(plugin.GetFunctionTable(), table);
    plugin.Unload();
    EXPECT_FALSE(plugin.IsLoaded());
}

TEST(DynamicLibrary, LoadFailuresAreReportedWithTheirStatus)
{
    struct LoadCase
    {
        const char* library;
        DkStatus expected;
        uint32_t caption;
        bool staysLoaded;
    };
    const LoadCase cases[] = {
        {"/nonexistent/libnothing.so", DkLibraryNotLoaded, kTextLoadFailureCaption, false},
        // Only a full path is ever handed to the loader.
        {"libc.so.6", DkLibraryNotLoaded, kTextLoadFailureCaption, false},
        {ZEL_TEST_NOEXPORT_LIBRARY, DkExportMissing, kTextExportMissingCaption, true},
    };
    // A library that fails to open is reported with its quoted name and leaves nothing loaded. One
    // missing the export stays loaded and gets an exact message naming the export and the library.
    for (const LoadCase& c : cases)
    {
        SCOPED_TRACE(c.library);
        DkPlugin plugin;
        testing::internal::CaptureStderr();
        EXPECT_EQ(plugin.Load(c.library, "PluginApi_3"), c.expected);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind(LoadStr(c.caption) + ": ", 0), 0u) << said;
        EXPECT_EQ(said.back(), '\n');
        EXPECT_EQ(plugin.IsLoaded(), c.staysLoaded);
        if (c.expected == DkLibraryNotLoaded)
            EXPECT_NE(said.find(std::string("\"") + c.library + "\": "), std::string::npos) << said;
        else
            EXPECT_EQ(said, LoadStr(c.caption) + ": " +
                                (ResFormat(kTextExportMissing) % "PluginApi_3" % c.library).Str() + "\n");
    }
}

// RTLD_NOLOAD only finds a library that is already loaded, so the counter is read from the
// instance the driver holds. The extra reference is dropped at once, and the returned reference
// points into that loaded instance.
int32_t& LibraryCounter(const char* name)
{
    void* module = dlopen(ZEL_TEST_TABLES_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr);
    auto* counter = static_cast<int32_t*>(dlsym(module, name));
    dlclose(module);
    return *counter;
}

TEST(DynamicLibrary, PluginsAreAnnouncedAroundLoadingAndUnloading)
{
    KernelSim sim;
    ASSERT_EQ(BindKernel(sim.Table()), DkOk);
    // Loading and unloading send notifications 27 to 30 in this order. A second unload and a null
    // name both fail without sending any.
    ASSERT_EQ(LoadPlugin(ZEL_TEST_TABLES_LIBRARY), DkOk);
    EXPECT_EQ(LibraryCounter("zel_test_plugin_init_calls"), 1);
    EXPECT_EQ(UnloadPlugin(ZEL_TEST_TABLES_LIBRARY), DkOk);
    EXPECT_EQ(UnloadPlugin(ZEL_TEST_TABLES_LIBRARY), DkFailedReported);
    EXPECT_EQ(UnloadPlugin(nullptr), DkFailedReported);
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{27, 28, 29, 30}));

    // Standard error is captured only to keep the export-missing report out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadPlugin(ZEL_TEST_NOEXPORT_LIBRARY), DkExportMissing);
    testing::internal::GetCapturedStderr();
    // A plugin that failed is not announced as loaded.
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{27, 28, 29, 30, 27}));
}

TEST(DynamicLibrary, StandaloneKernelIsLoadedCheckedInitialisedAndRegistered)
{
    // The test library assigns client id 77 and counts its register calls.
    ASSERT_EQ(LoadKernelStandalone(ZEL_TEST_TABLES_LIBRARY), DkOk);
    EXPECT_EQ(KernelClientId, 77u);
    EXPECT_EQ(LibraryCounter("zel_test_register_calls"), 1);
    EXPECT_EQ(UnloadKernelLibrary(), DkOk);
    EXPECT_FALSE(TheKernel().IsBound());
}

TEST(DynamicLibrary, StandaloneKernelOfAnotherMajorIsRefusedAndUnloaded)
{
    // Standalone use wants the exact version: load once to reach the library's numbers.
    ASSERT_EQ(LoadKernelStandalone(ZEL_TEST_TABLES_LIBRARY), DkOk);
    // This extra reference keeps the library mapped across UnloadKernelLibrary, so the major
    // written into it is still there at the next load. The dlclose at the end drops it.
    void* module = dlopen(ZEL_TEST_TABLES_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    *static_cast<int32_t*>(dlsym(module, "zel_test_kernel_major")) = 7;
    ASSERT_EQ(UnloadKernelLibrary(), DkOk);

    testing::internal::CaptureStderr();
    // A refused version is reported on standard error and leaves the kernel neither loaded nor
    // bound.
    EXPECT_EQ(LoadKernelStandalone(ZEL_TEST_TABLES_LIBRARY), DkVersionMismatch);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(LoadStr(kTextVersionCaption)), std::string::npos);
    EXPECT_FALSE(TheKernel().IsLoaded());
    EXPECT_FALSE(TheKernel().IsBound());
    dlclose(module);
}

} // namespace
