// The road from a provider's worker to the call-stack log: every fragment of core 0's primary
// trace passes the profiling hook, whose call records reach the log while it is on; session end
// takes the log down with the providers.
#include "CallStackTestSupport.h"

#include "disasm/DbuInstrInfo.h"
#include "trace/DbuCallStackSink.h"
#include "tracewindows/DbuCallStackFeed.h"
#include "tracewindows/DbuCallStackLogImpl.h"

#include <atomic>
#include <thread>

namespace
{

using namespace CallStackTest;

// `count` items of the loop program, one tick apart from `start`.
class LoopFragment : public DbuTraceDataProviderFragment
{
public:
    LoopFragment(bool continues, uint64_t start, int32_t count) : DbuTraceDataProviderFragment(continues)
    {
        SetStartTime(start);
        Items().SetBaseTime(start);
        for (int32_t item = 0; item < count; ++item)
            Items().Append(kLoop[item % 5], item == 0 ? 0 : 1);
    }
    int32_t GetItemCount() const override { return Items().Count(); }
    bool GetItemCells(int32_t, DkLocation*, std::vector<std::string>*, bool* notCode) const override
    {
        if (notCode)
            *notCode = false;
        return true;
    }
};

struct LoopBuffer : DbuAnonymousTraceBuffer
{
    LoopBuffer(bool continues, uint64_t start, int32_t count)
        : DbuAnonymousTraceBuffer(0), continues(continues), start(start), count(count)
    {
    }
    int32_t GetLength() const override { return count; }
    bool continues;
    uint64_t start;
    int32_t count;
};

class LoopProvider : public SymbolProvider
{
public:
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override
    {
        const auto& loop = static_cast<const LoopBuffer&>(*buffer);
        AddFragment(std::make_unique<LoopFragment>(loop.continues, loop.start, loop.count));
        ++decoded;
    }
    std::atomic<int32_t> decoded{0};
};

class PipelineFeedTest : public CallStackFixture
{
protected:
    void SetUp() override
    {
        CallStackFixture::SetUp();
        SetInstrInfoServices(&instructions);
        GetInstrInfo().Clear();
        InstallCallStackFeed();
        auto owned = std::make_unique<LoopProvider>();
        provider = owned.get();
        ASSERT_TRUE(InstallTraceProvider(std::move(owned), "Trace", "Function trace", "Find in trace"));
    }
    void TearDown() override
    {
        CallStackFixture::TearDown();
        RemoveCallStackFeed();
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
    }

    LoopInstructions instructions;
    LoopProvider* provider = nullptr;
};

TEST_F(PipelineFeedTest, CallRecordsOfThePrimaryTraceReachTheLogWhileItIsOn)
{
    // Off: the records go nowhere, but the first block attaches the log.
    provider->PushBuffer(std::make_unique<LoopBuffer>(false, 0, 10));
    ASSERT_TRUE(WaitUntil([&] { return provider->decoded == 1 && !provider->Handler().IsBusy(); }));
    DbuCallStackLog* log = DbuCallStackLog::Find();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->EntryCount(), 0u);

    log->SetEnabled(true);
    // Two loop passes of a new segment, then one more that continues it.
    provider->PushBuffer(std::make_unique<LoopBuffer>(false, 100, 10));
    provider->PushBuffer(std::make_unique<LoopBuffer>(true, 110, 5));
    ASSERT_TRUE(WaitUntil([&] { return provider->decoded == 3 && !provider->Handler().IsBusy(); }));

    // One header at the discontinuity, then a call and a return per pass.
    const std::vector<std::string> expected = {
        "header 100",   "call 101 [Memory:0x00002000] 1", "return 102 0", "call 106 [Memory:0x00002000] 1",
        "return 107 0", "call 111 [Memory:0x00002000] 1", "return 112 0"};
    std::vector<std::string> entries;
    DbuCallStackLog::Impl& impl = log->Internals();
    for (uint32_t index = 0; index < log->EntryCount(); ++index)
    {
        const CallStackEntry& entry = impl.entries[index];
        const std::string time = std::to_string(entry.time.Count());
        if (entry.IsHeader())
            entries.push_back("header " + time);
        else if (entry.IsCall())
            entries.push_back("call " + time + " " + log->NameOf(entry.nameId) + " " +
                              std::to_string(entry.level));
        else
            entries.push_back("return " + time + " " + std::to_string(entry.level));
    }
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(log->GetTimeRange(), DbuCallStackLog::TimeRange(Tick(100), Tick(112)));
}

TEST_F(PipelineFeedTest, SessionEndStoresTheSettingsAndTakesTheLogDown)
{
    DbuCallStackLog::Instance().SetEnabled(true);
    SaveAndShutdownTraceProviders();
    DestroyTraceProviderTable();
    EXPECT_EQ(DbuCallStackLog::Find(), nullptr);
    int32_t enabled = 0;
    EXPECT_TRUE(UxPersistentStorage::GetStorage("Debug")->Load("CallStackLog", "Enabled", enabled));
    EXPECT_EQ(enabled, 1);
}

// The first block of a trace attaches the log while the session's end takes the log down on
// another thread: the block finds the log there or makes it anew, and never one already gone.
TEST_F(PipelineFeedTest, ATraceAttachingAsTheSessionEndsNeverReachesALogAlreadyGone)
{
    const Dbu::Trace::RawBatch none;
    for (int round = 0; round < 300; ++round)
    {
        std::atomic<bool> started{false};
        std::thread worker(
            [&]
            {
                started = true;
                CallStackSink().OnPrimaryTrace(0, 0, none);
            });
        while (!started)
            std::this_thread::yield();
        CallStackSink().Shutdown();
        worker.join();
    }
    CallStackSink().Shutdown();
    EXPECT_EQ(DbuCallStackLog::Find(), nullptr);
}

} // namespace
