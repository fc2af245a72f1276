/*
 * Exercises KernelSim: its operation table, filled at construction from KsOpRegistry; the recorder
 * and scripted answers that sit in front of the model; ownership tracking of texts, arrays and
 * handles; and the checks made on a registered driver's callback table. KsProblems is one
 * process-wide list that these checks append to. Each test that provokes problems drains it with
 * TakeAll, so no problem carries into a later test or into the program's final check. Calls that
 * also print are wrapped in stderr capture. Driver calls are expected to follow Plugin_Register.
 */
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/KsProblems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{

// The problems a test provokes on purpose are taken, so that the program's own check sees
// only unexpected ones.
bool AnyMentions(const std::vector<std::string>& problems, const std::string& words)
{
    // Matches by substring, so a problem message may carry more text around the words; an empty
    // list gives false.
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& problem) { return problem.find(words) != std::string::npos; });
}

// Reads the slot through DkKernelOpAt with the function type the caller names, so tests call it
// with real argument types rather than casting the raw pointer each time.
template <typename Fn> Fn KernelSlot(KernelSim& sim, DkKernelOp index)
{
    return DkKernelOpAt<Fn>(*sim.Table(), index);
}

TEST(KernelSim, EverySlotOfTheTableIsFilled)
{
    KernelSim sim;
    // Slots without a handler must still be non-null: later tests call such slots and expect a
    // printed message and a failure result.
    for (size_t index = 0; index < DkKernelOpCount; ++index)
        EXPECT_NE(sim.Table()->op[index], nullptr) << index;
}

// The two handlers return different values so the test can tell which one Fill left in the table.
int32_t FirstAnswer()
{
    return 1;
}

int32_t SecondAnswer()
{
    return 2;
}

TEST(KernelSim, StandardRegistryHasOneHandlerPerIndex)
{
    (void)KsOpRegistry::Standard();
    // Building the standard registry files a problem for any index given two handlers, so an empty
    // list here means no index is doubled.
    EXPECT_TRUE(KsProblems::All().empty());
}

TEST(KernelSim, SecondHandlerForAnIndexIsAProblemAndTheFirstStays)
{
    KsOpRegistry registry;
    registry.Add<int32_t (*)()>(DkKop_Exec_Op364, &FirstAnswer);
    registry.Add<int32_t (*)()>(DkKop_Exec_Op364, &SecondAnswer);
    // Value-initialised so any slot Fill leaves alone stays null.
    DkKernelFunctions_1 table{};
    registry.Fill(table);
    // Cast back to the exact type passed to Add before calling; the result 1 shows the first
    // handler was kept.
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table.op[DkKop_Exec_Op364])(), 1);
    const std::vector<std::string> problems = KsProblems::TakeAll();
    // Exactly one problem: the second Add on the same index, and nothing more.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Exec_Op364"), std::string::npos) << problems[0];
}

TEST(KernelSim, UnansweredOperationIsRecordedNamedAndFailed)
{
    KernelSim sim;
    // Guards the premise: if a handler is ever added for this index, the test no longer exercises
    // the unanswered path.
    ASSERT_FALSE(KsOpRegistry::Standard().Has(DkKop_Exec_Op364));
    testing::internal::CaptureStderr();
    const int32_t result = KernelSlot<DkKopFn_Exec_Op364>(sim, DkKop_Exec_Op364)(0);
    const std::string said = testing::internal::GetCapturedStderr();
    // Only the low 16 bits are compared, so the -1 is checked as a 16-bit value whatever the upper
    // bits hold.
    EXPECT_EQ(static_cast<int16_t>(result), -1);
    EXPECT_NE(said.find("Exec_Op364 (index 217)"), std::string::npos) << said;
    // The failed call is still recorded once, like an answered one.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Exec_Op364), 1u);
    EXPECT_TRUE(AnyMentions(KsProblems::TakeAll(), "Exec_Op364 (index 217)"));
}

TEST(KernelSim, UnnamedSlotIsReportedByItsIndex)
{
    KernelSim sim;
    testing::internal::CaptureStderr();
    // Slot 44 has no name, so the message falls back to the index alone; the return value is
    // ignored.
    reinterpret_cast<int64_t (*)()>(sim.Table()->op[44])();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unnamed operation (index 44)"), std::string::npos);
    EXPECT_TRUE(AnyMentions(KsProblems::TakeAll(), "unnamed operation (index 44)"));
}

TEST(KernelSim, ScriptedAnswersComeFirstOnceOrAlways)
{
    KernelSim sim;
    const auto major = KernelSlot<DkKopFn_Kernel_GetVersionMajor>(sim, DkKop_Kernel_GetVersionMajor);
    sim.ScriptAnswerOnce(DkKop_Kernel_GetVersionMajor, 9);
    sim.ScriptAnswerOnce(DkKop_Kernel_GetVersionMajor, 8);
    // Once-answers are consumed in the order scripted: 9, then 8, then the model's own value, 6.
    EXPECT_EQ(major(), 9);
    EXPECT_EQ(major(), 8);
    EXPECT_EQ(major(), 6); // the model again
    // An always-answer overrides the model for every later call.
    sim.ScriptAnswerAlways(DkKop_Kernel_GetVersionMajor, 5);
    EXPECT_EQ(major(), 5);
    EXPECT_EQ(major(), 5);
    sim.Model().SetVersion(7, 1);
    // SetVersion changes the model, so the minor slot, which nothing scripted, returns the new
    // minor 1 while the major stays scripted at 5.
    EXPECT_EQ(KernelSlot<DkKopFn_Kernel_GetVersionMinor>(sim, DkKop_Kernel_GetVersionMinor)(), 1);
    // Five calls to the major slot (9, 8, 6, 5, 5) are all recorded, scripted or not.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Kernel_GetVersionMajor), 5u);
}

TEST(KernelSim, CallsAreRecordedWithTheirArguments)
{
    KernelSim sim;
    KernelSlot<DkKopFn_Log_Write>(sim, DkKop_Log_Write)(2, "probe slow");
    KernelSlot<DkKopFn_LibSupport_SetOption>(sim, DkKop_LibSupport_SetOption)(1, 1);
    // Calls keep their order; integer arguments land in args[i].integer and strings in
    // args[i].text.
    const std::vector<KsCall> calls = sim.Recorder().Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Name(), "Log_Write");
    EXPECT_EQ(calls[0].args[0].integer, 2);
    EXPECT_EQ(calls[0].args[1].text, "probe slow");
    EXPECT_EQ(calls[1].Name(), "LibSupport_SetOption");
    // SetOption reaches the model as well as the recorder.
    EXPECT_EQ(sim.Model().LibSupportOption(1), 1);
}

TEST(KernelSim, TextsReleasedOnceLeaveNothingOutstanding)
{
    KernelSim sim;
    const auto release = KernelSlot<DkKopFn_String_Free>(sim, DkKop_String_Free);
    char* first = sim.Ownership().IssueText("first");
    // An empty string is still an issued text and counts toward Outstanding.
    char* second = sim.Ownership().IssueText("");
    // IssueText hands back its own copy, not the literal's address.
    EXPECT_STREQ(first, "first");
    EXPECT_EQ(sim.Ownership().Outstanding(), 2u);
    release(first);
    release(second);
    EXPECT_EQ(sim.Ownership().Outstanding(), 0u);
    EXPECT_TRUE(KsProblems::All().empty());
}

TEST(KernelSim, DoubleUnknownAndMisfiledReleasesAreProblems)
{
    KernelSim sim;
    const auto release = KernelSlot<DkKopFn_String_Free>(sim, DkKop_String_Free);
    testing::internal::CaptureStderr();
    char* text = sim.Ownership().IssueText("twice");
    release(text);
    release(text);
    char foreign[] = "mine";
    release(foreign);
    void* array = sim.Ownership().IssueArray(16, "symbol array");
    // Released under the wrong kind name, the array stays issued, so the correct release at 145
    // adds no problem and the total stays at four.
    sim.Ownership().ReleaseArray(array, "location array", "LocationArray_Free");
    const DkHandle handle = sim.Ownership().IssueHandle("value");
    sim.Ownership().ReleaseHandle(handle, "value", "Value_Free");
    sim.Ownership().ReleaseHandle(handle, "value", "Value_Free");
    sim.Ownership().ReleaseArray(array, "symbol array", "SymbolArray_Free");
    const std::string said = testing::internal::GetCapturedStderr();
    const std::vector<std::string> problems = KsProblems::TakeAll();
    EXPECT_TRUE(AnyMentions(problems, "String_Free released text \"twice\" twice"));
    EXPECT_TRUE(AnyMentions(problems, "String_Free released a text the kernel never handed out"));
    EXPECT_TRUE(
        AnyMentions(problems, "LocationArray_Free released symbol array of 16 bytes as a location array"));
    // The first handle IssueHandle gives in a fresh KernelSim shows as 256 in messages; the test
    // at 168 expects the same number.
    EXPECT_TRUE(AnyMentions(problems, "Value_Free released value handle 256 twice"));
    EXPECT_EQ(problems.size(), 4u);
    // Each problem is also printed to stderr under the prefix checked here.
    EXPECT_NE(said.find("kernel stand-in: "), std::string::npos);
}

TEST(KernelSim, WhatIsStillOutWhenTheStandInGoesIsReportedAsNeverFreed)
{
    {
        KernelSim sim;
        sim.Ownership().IssueText("kept");
        sim.Ownership().IssueHandle("context");
        // Capture starts inside the scope so that the destructor's report, printed when sim goes
        // out of scope, is caught and kept off the test output.
        testing::internal::CaptureStderr();
    }
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> problems = KsProblems::TakeAll();
    EXPECT_TRUE(AnyMentions(problems, "text \"kept\" was never freed"));
    EXPECT_TRUE(AnyMentions(problems, "context handle 256 was never freed"));
}

// A driver stand-in: just enough of a callback table to see what the stand-in does with it.
std::vector<uint32_t> heardCodes;
void HearNotify(uint32_t code)
{
    // heardCodes is never cleared, so only one test may register HearNotify.
    heardCodes.push_back(code);
}
int32_t OverrunningResolve(void*, const char*, char* buffer, uint32_t bufferSize)
{
    // Writes bufferSize + 1 bytes, one past the size given, so the ResolveAlias check has an
    // overrun to report.
    std::memset(buffer, 'x', bufferSize + 1);
    return 1;
}
int32_t CarefulResolve(void*, const char*, char* buffer, uint32_t bufferSize)
{
    // Fills bufferSize - 1 bytes and terminates them; with 8 that is seven 'y' characters.
    std::memset(buffer, 'y', bufferSize - 1);
    buffer[bufferSize - 1] = '\0';
    return 1;
}
uint32_t OverfillingCollect(void** services, uint32_t capacity)
{
    // The inclusive bound stores capacity + 1 entries, three for a capacity of 2, and reports that
    // many.
    for (uint32_t i = 0; i <= capacity; ++i)
        services[i] = nullptr;
    return capacity + 1;
}

TEST(KernelSim, NotificationsLoopBackToTheRegisteredDriver)
{
    KernelSim sim;
    PluginCallbackTable callbacks{};
    callbacks.Notify = &HearNotify;
    uint32_t clientId = 0;
    // Register returns 0 on success and writes the assigned id through clientId.
    ASSERT_EQ(KernelSlot<DkKopFn_Plugin_Register>(sim, DkKop_Plugin_Register)(&callbacks, &clientId), 0);
    EXPECT_EQ(clientId, KsSessionModel::kAssignedClientId);
    KernelSlot<DkKopFn_Notify_Send>(sim, DkKop_Notify_Send)(16);
    KernelSlot<DkKopFn_Notify_Send>(sim, DkKop_Notify_Send)(31);
    // Each Notify_Send is forwarded to the table's Notify in call order.
    EXPECT_EQ(heardCodes, (std::vector<uint32_t>{16, 31}));
    // The model keeps its own copy of the sent codes, independent of the driver.
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{16, 31}));
}

TEST(KernelSim, CallbackWritingPastItsBufferIsAProblem)
{
    KernelSim sim;
    PluginCallbackTable callbacks{};
    callbacks.ResolveAlias = &CarefulResolve;
    callbacks.CollectServices = &OverfillingCollect;
    uint32_t clientId = 0;
    KernelSlot<DkKopFn_Plugin_Register>(sim, DkKop_Plugin_Register)(&callbacks, &clientId);

    const KsTextAnswer careful = sim.Driver().ResolveAlias(nullptr, "a", 8);
    EXPECT_EQ(careful.text, "yyyyyyy");
    EXPECT_TRUE(KsProblems::All().empty());

    // Swapping the entry after registration takes effect, because the sim reads the caller's table
    // at each call.
    callbacks.ResolveAlias = &OverrunningResolve;
    testing::internal::CaptureStderr();
    sim.Driver().ResolveAlias(nullptr, "a", 8);
    uint32_t answered = 0;
    // answered is an out-parameter; only the problem message is checked here.
    sim.Driver().CollectServices(2, answered);
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> problems = KsProblems::TakeAll();
    EXPECT_TRUE(AnyMentions(problems, "callback entry ResolveAlias wrote past its buffer of 8 bytes"));
    EXPECT_TRUE(AnyMentions(problems, "callback entry CollectServices stored past its capacity of 2"));
}

TEST(KernelSim, CallingTheDriverBeforeItRegisteredIsAProblem)
{
    KernelSim sim;
    testing::internal::CaptureStderr();
    // Before any Plugin_Register, the driver call returns -1 and files a problem.
    EXPECT_EQ(sim.Driver().VersionMajor(), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(AnyMentions(KsProblems::TakeAll(), "before it registered"));
}

TEST(KernelSim, LibSupportHostFunctionsAreHandedOutByKind)
{
    KernelSim sim;
    const auto get = KernelSlot<DkKopFn_LibSupport_GetHostFunction>(sim, DkKop_LibSupport_GetHostFunction);
    // A kind with nothing registered gives null.
    EXPECT_EQ(get(DkLibSupportHostProvider), nullptr);
    const auto function = reinterpret_cast<DkKopUntypedFn>(&HearNotify);
    // HearNotify serves only as a distinct address; it is never called through this slot.
    sim.Model().RegisterLibSupportHostFunction(DkLibSupportHostFreeloader, function);
    EXPECT_EQ(get(DkLibSupportHostFreeloader), function);
    EXPECT_EQ(get(DkLibSupportHostProvider), nullptr);
    // A kind outside the two registered here also gives null.
    EXPECT_EQ(get(7), nullptr);
}

} // namespace
