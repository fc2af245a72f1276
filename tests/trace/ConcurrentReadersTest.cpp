// The host's threads read a provider while its worker appends and drops fragments: every read
// answers from a consistent store (the thread sanitizer build runs this to find the races).
#include "TraceTestSupport.h"

#include "trace/DbuTraceStore.h"

#include <thread>

namespace
{

using namespace TraceTest;

class ConcurrentReadersTest : public TraceFixture
{
};

TEST_F(ConcurrentReadersTest, ReadersSeeAConsistentStoreWhileTheWorkerAppendsAndDrops)
{
    TestProvider provider;
    provider.ResetColumns();
    provider.SetEnabled(true);
    // 200 buffers of 100 items far exceed this, so the worker keeps dropping old fragments while
    // the readers run.
    provider.maxItems = 300;
    constexpr int kBuffers = 200;
    constexpr int32_t kItems = 100;
    // Lets the readers stop once the worker has decoded every buffer.
    std::atomic<bool> done{false};

    std::vector<std::thread> readers;
    // Finding by time, reading items and rows.
    readers.emplace_back(
        [&]
        {
            while (!done)
            {
                int32_t item = -1;
                DkLocation location{};
                // The search can fail while the store is empty, so the item is checked only when
                // something is found.
                if (provider.FindItemByTime(5000, &item, &location))
                {
                    EXPECT_GE(item, 0);
                }
                std::vector<std::string> cells;
                TraceEntryRecord record;
                // The counts can change between being read and being used, so these calls can run
                // with indexes that are already out of date.
                provider.GetLineCells(provider.GetRowCount64() / 2, &cells, &record);
                provider.ReadItem(provider.GetItemCount() - 1, &location, nullptr, nullptr);
            }
        });
    // Walking the held fragments after the store let them go.
    readers.emplace_back(
        [&]
        {
            while (!done)
            {
                // The shared pointers keep each fragment readable after the store has dropped it.
                std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>> fragments;
                provider.CollectFragments(fragments);
                uint64_t sum = 0;
                for (const auto& fragment : fragments)
                    for (int32_t item = 0; item < fragment->GetItemCount(); ++item)
                    {
                        uint64_t time = 0;
                        uint32_t pc = 0;
                        fragment->Items().Read(item, time, pc);
                        sum += pc;
                    }
                // Every pushed PC is even (0x1000 plus twice buffer % 7), so an odd sum means an
                // item was misread.
                EXPECT_EQ(sum % 2, 0u);
                std::vector<uint32_t> pcs;
                provider.GetCodeAddresses(50, pcs);
                EXPECT_LE(pcs.size(), 50u);
            }
        });
    // Switching show source and the provider's flags, reading counts.
    readers.emplace_back(
        [&]
        {
            bool on = false;
            while (!done)
            {
                provider.SetShowSource(on);
                on = !on;
                // The store may hold one buffer beyond its limit before it drops fragments.
                EXPECT_LE(provider.GetItemCount(), 300 + kItems);
                provider.SetEnabled(true);
                EXPECT_EQ(provider.GetWindowIndex(), 0);
                EXPECT_FALSE(provider.IsShuttingDown());
                provider.SetBrowsing(provider.IsBrowsing());
                int32_t bytesDone = 0;
                int32_t bytesIn = 0;
                provider.GetBufferStatistics(&bytesDone, &bytesIn, nullptr);
                provider.GetShowSource();
            }
        });

    for (int buffer = 0; buffer < kBuffers; ++buffer)
        provider.PushBuffer(Buffer({CodeRun(100u * buffer, 0x1000 + 2 * static_cast<uint32_t>(buffer % 7),
                                            kItems, buffer % 3 != 0)}));
    // The readers are stopped and joined before any assertion, because a failing ASSERT would
    // return while the threads are still joinable, and destroying a joinable std::thread
    // terminates the process.
    const bool stored = WaitUntil([&] { return provider.Handler().BuffersDecoded() == kBuffers; });
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(WaitForItems(provider, 300));
    // Only the newest 300 items remain, held in three fragments.
    EXPECT_EQ(provider.Store().FragmentCount(), 3);
}

} // namespace
