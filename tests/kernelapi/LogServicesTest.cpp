/*
 * Checks the driver-side log, service and lib-support entries against a bound simulated kernel.
 * Calls through sim.Driver() play the kernel calling into the driver. sim.Model() holds what the
 * driver sent and what the kernel will answer. Subscribers, providers and lib-support objects are
 * expected to take part only while they exist, so the tests create and destroy them around the
 * calls.
 */
#include "KernelFixture.h"
#include "kernelapi/DkLibSupport.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "kernelapi/DkServiceProvider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{

TEST_F(BoundKernel, LogWrappersSendTheirKindsAndUnknownKindsAsUserLines)
{
    LogUser("u");
    LogInfo("i");
    LogWarning("w");
    LogError("e");
    for (const int kind : {-1, 0, 1, 2, 3, 4, 7})
        Log(kind, "k" + std::to_string(kind));
    // Kinds 0 to 3 keep their number, while -1, 4 and 7 arrive as kind 0, the same as LogUser.
    const std::vector<KsLogLine> expected = {
        {0, "u"},  {1, "i"},  {2, "w"},  {3, "e"},  {0, "k-1"}, {0, "k0"},
        {1, "k1"}, {2, "k2"}, {3, "k3"}, {0, "k4"}, {0, "k7"},
    };
    EXPECT_EQ(sim.Model().LogLines(), expected);
}

// Keeps each delivered line as "kind:text" so a whole sequence can be compared at once.
class LogCollector : public DkLoggingSubscriber
{
public:
    void OnLog(int kind, const std::string& text) override
    {
        lines.push_back(std::to_string(kind) + ":" + text);
    }
    std::vector<std::string> lines;
};

TEST_F(BoundKernel, KernelLogReachesEverySubscriberInOrderWithKindsMapped)
{
    LogCollector first;
    auto second = std::make_unique<LogCollector>();
    sim.Driver().Log(2, "stopped at main");
    // Kind 9 is outside 0 to 3 and is expected to reach subscribers as 0.
    sim.Driver().Log(9, "odd kind");
    // second is gone before the third line, so that line must go only to first.
    second.reset();
    sim.Driver().Log(3, "after removal");
    EXPECT_EQ(first.lines, (std::vector<std::string>{"2:stopped at main", "0:odd kind", "3:after removal"}));
}

class NamedProvider : public DkServiceProvider
{
public:
    explicit NamedProvider(int id) : id_(id) {}
    void* GetService() override { return &id_; }

private:
    int id_;
};

TEST_F(BoundKernel, CollectedServicesStopAtTheCapacity)
{
    uint32_t answered = 99;
    // With no provider alive the list is empty, and answered is overwritten from 99 to 0.
    EXPECT_TRUE(sim.Driver().CollectServices(4, answered).empty());
    EXPECT_EQ(answered, 0u);

    NamedProvider a(1), b(2), c(3);
    struct Case
    {
        uint32_t capacity;
        std::vector<void*> expected;
    };
    // Providers are expected in construction order: capacity 1 gives only a, and capacity 5 gives
    // the three that exist.
    const Case cases[] = {
        {0, {}},
        {1, {a.GetService()}},
        {3, {a.GetService(), b.GetService(), c.GetService()}},
        {5, {a.GetService(), b.GetService(), c.GetService()}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.capacity);
        EXPECT_EQ(sim.Driver().CollectServices(testCase.capacity, answered), testCase.expected);
        EXPECT_EQ(answered, testCase.expected.size());
    }
}

TEST_F(BoundKernel, ServiceNamesAreAppendedAndNeverReadPastTheListBuffer)
{
    sim.Model().SetServiceNames({"timeline", "frontend"});
    // The existing 'x' is kept, and each name is appended with its own NUL after it.
    std::vector<uint8_t> names = {'x'};
    GetServiceNames(names);
    const std::string expected = std::string("x") + "timeline" + '\0' + "frontend" + '\0';
    EXPECT_EQ(std::string(names.begin(), names.end()), expected);
    const std::vector<KsCall> calls = sim.Recorder().CallsTo(DkKop_Service_GetList);
    ASSERT_EQ(calls.size(), 1u);
    // The driver offers the kernel a 512-byte buffer.
    EXPECT_EQ(calls[0].args[1].integer, 512);

    for (const int64_t claimed : {int64_t{100000}, int64_t{-5}})
    {
        SCOPED_TRACE(claimed);
        // The scripted kernel answer claims 100000 bytes, then -5. The driver must clamp these to
        // 512 and 0, not read past the buffer or take a negative size.
        sim.ScriptAnswerOnce(DkKop_Service_GetList, claimed);
        std::vector<uint8_t> clamped;
        GetServiceNames(clamped);
        EXPECT_EQ(clamped.size(), claimed < 0 ? 0u : 512u);
    }
}

TEST_F(BoundKernel, ServicesChangedIsSentAsCode31)
{
    NotifyServicesChanged();
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{31}));
}

// Control answers 40 + kind so the test can see which kind arrived. Check is true only for kind 2.
class RecordingLibSupport : public DkLibSupport
{
public:
    int32_t Control(uint8_t kind, bool flag) override
    {
        controls.emplace_back(kind, flag);
        return 40 + kind;
    }
    bool Check(uint32_t kind) override
    {
        checks.push_back(kind);
        return kind == 2;
    }
    std::vector<std::pair<uint8_t, bool>> controls;
    std::vector<uint32_t> checks;
};

TEST_F(BoundKernel, LibSupportEntriesAnswerWithoutAnObjectAndMapKindsWithOne)
{
    // With no lib-support object alive, Control answers -1 and Check answers 0.
    EXPECT_EQ(sim.Driver().LibSupportControl(1, 1), -1);
    EXPECT_EQ(sim.Driver().LibSupportCheck(2), 0);
    {
        RecordingLibSupport support;
        EXPECT_EQ(sim.Model().LibSupportRegistration(), KsSessionModel::kAssignedClientId);
        EXPECT_EQ(sim.Driver().LibSupportControl(1, 0), 41);
        EXPECT_EQ(sim.Driver().LibSupportControl(2, 5), 42);
        // Control kinds 1 and 2 arrive unchanged, but kind 3 arrives as 0, so the answer is 40.
        // The flag value 5 arrives as true.
        EXPECT_EQ(sim.Driver().LibSupportControl(3, 1), 40);
        EXPECT_EQ(sim.Driver().LibSupportCheck(2), 1);
        EXPECT_EQ(sim.Driver().LibSupportCheck(3), 0);
        // Check passes 2 and 3 through, but kind 9 arrives as 0, giving the recorded checks 2, 3,
        // 0.
        EXPECT_EQ(sim.Driver().LibSupportCheck(9), 0);
        EXPECT_EQ(support.controls,
                  (std::vector<std::pair<uint8_t, bool>>{{1, false}, {2, true}, {0, true}}));
        EXPECT_EQ(support.checks, (std::vector<uint32_t>{2, 3, 0}));
    }
    // Destroying the object clears its registration, so Control answers -1 again.
    EXPECT_EQ(sim.Model().LibSupportRegistration(), std::nullopt);
    EXPECT_EQ(sim.Driver().LibSupportControl(1, 1), -1);
}

TEST_F(BoundKernel, LibSupportStatesAndOptionsAreMappedAsTheKernelGivesThem)
{
    // Pairs of kernel state and expected driver state. For example, kernel 3 reads as 2 and 8 as
    // 7, while 9 and -3 both read as 1.
    const std::pair<int32_t, int32_t> states[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2},
                                                  {5, 4}, {8, 7}, {9, 1}, {-3, 1}};
    for (const auto& [kernelState, driverState] : states)
    {
        SCOPED_TRACE(kernelState);
        sim.Model().SetLibSupportState(1, kernelState);
        EXPECT_EQ(GetLibSupportState(1), driverState);
    }
    sim.Model().SetLibSupportState(0, 4);
    // Kind 6 asks the kernel about kind 0, whose state 4 reads as 3.
    EXPECT_EQ(GetLibSupportState(6), 3); // unknown kinds ask for kind 0

    // The four options are separate flags: setting 0 and 2 leaves 1 and 3 false.
    SetLibSupportOption0(true);
    SetLibSupportOption2(true);
    EXPECT_TRUE(GetLibSupportOption0());
    EXPECT_FALSE(GetLibSupportOption1());
    EXPECT_TRUE(GetLibSupportOption2());
    EXPECT_FALSE(GetLibSupportOption3());
    SetLibSupportOption0(false);
    EXPECT_FALSE(GetLibSupportOption0());
}

std::vector<uint8_t> terminalBytes;
// Host function the hook writes through. It appends the bytes so the test can compare them, and
// reports all count bytes as taken.
int32_t HostTerminal(const uint8_t* bytes, uint32_t count)
{
    terminalBytes.insert(terminalBytes.end(), bytes, bytes + count);
    return static_cast<int32_t>(count);
}

TEST_F(BoundKernel, TerminalHookIsOnlyTheFunctionTheHostRegistered)
{
    // An argument-variable style address text in the environment never becomes code.
    setenv("REGISTER_LIBSUPPORT_PROVIDER", "0x1000", 1);
    // Reset drops any hook from an earlier test, so Register has to ask the kernel again.
    LibSupportHook::Reset();
    // No host function is registered yet, so Register fails and Write answers -1.
    EXPECT_FALSE(LibSupportHook::Register());
    EXPECT_FALSE(LibSupportHook::IsSet());
    const uint8_t hello[] = {'h', 'i'};
    EXPECT_EQ(LibSupportHook::Write(hello, 2), -1);

    sim.Model().RegisterLibSupportHostFunction(DkLibSupportHostProvider,
                                               reinterpret_cast<DkKopUntypedFn>(&HostTerminal));
    EXPECT_TRUE(LibSupportHook::Register());
    EXPECT_EQ(LibSupportHook::Write(hello, 2), 2);
    EXPECT_EQ(terminalBytes, (std::vector<uint8_t>{'h', 'i'}));
    const std::vector<KsCall> asked = sim.Recorder().CallsTo(DkKop_LibSupport_GetHostFunction);
    // Two lookups are expected in all, and the later one names the provider slot.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].args[0].integer, DkLibSupportHostProvider);
}

// Holds the arguments the host freeloader function last received, so the test can later call the
// trampoline with them.
struct FreeloaderCall
{
    DkLibSupportTrampolineFn trampoline = nullptr;
    void* object = nullptr;
    uint32_t first = 0;
    uint32_t second = 0;
};
FreeloaderCall freeloaderCall;

int32_t HostFreeloader(DkLibSupportTrampolineFn trampoline, void* object, uint32_t first, uint32_t second)
{
    freeloaderCall = {trampoline, object, first, second};
    return 0;
}

class AcceptingFreeloader : public DpLibsupportFreeloader
{
public:
    bool Accept(uint32_t first, uint32_t second) override { return first == 1 && second == 2; }
};

TEST_F(BoundKernel, FreeloaderIsHandedToTheRegisteredHostFunctionAndAnswersThroughItsTrampoline)
{
    AcceptingFreeloader freeloader;
    // Before a host function is registered, Register fails.
    EXPECT_FALSE(freeloader.Register(1, 2));
    sim.Model().RegisterLibSupportHostFunction(DkLibSupportHostFreeloader,
                                               reinterpret_cast<DkKopUntypedFn>(&HostFreeloader));
    ASSERT_TRUE(freeloader.Register(1, 2));
    ASSERT_NE(freeloaderCall.trampoline, nullptr);
    EXPECT_EQ(freeloaderCall.object, &freeloader);
    EXPECT_EQ(freeloaderCall.first, 1u);
    EXPECT_EQ(freeloaderCall.second, 2u);

    struct Case
    {
        uint32_t first, second, word2;
    };
    // The trampoline is expected to ask Accept. An accepted pair (1, 2) gives word2 0, and a
    // refused pair (3, 4) gives word2 1.
    for (const Case& c : {Case{1, 2, 0}, Case{3, 4, 1}})
    {
        DkFreeloaderResult result{7, 8, 9};
        EXPECT_EQ(freeloaderCall.trampoline(&result, freeloaderCall.object, c.first, c.second), &result);
        // word0 is cleared whatever Accept says, and the trampoline returns the result pointer it
        // was given.
        EXPECT_EQ(result.word0, 0u);
        EXPECT_EQ(result.word1, 8u); // never written
        EXPECT_EQ(result.word2, c.word2);
    }
}

} // namespace
