// The MTB engine against a target model: the MTB programmed at go, the capture geometry, the
// buffers the fetch after a stop hands to the provider, and the decode into stored items.
#include "TraceTestSupport.h"

#include "runtime/DbuMessages.h"
#include "trace/mtb/TdAnonymousTraceMTBBuffer.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/mtb/TdJTagTraceMTBDataProvider.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace
{

using namespace TraceTest;

constexpr uint32_t kMtb = TdJTagTraceMTB::kDefaultRegBase;
constexpr uint32_t kRamBase = 0x20008000;

// The target as the engine sees it: memory as bytes, the MTB registers with a trace RAM of
// `ramSize` bytes (POSITION keeps only the pointer bits the RAM has), DEMCR and the PC.
class MtbTargetModel : public TdMtbTarget
{
public:
    uint32_t ReadWord(uint32_t address) override
    {
        std::lock_guard lock(mutex);
        return Word(address);
    }
    void WriteWord(uint32_t address, uint32_t value) override
    {
        std::lock_guard lock(mutex);
        writes.push_back({address, value});
        if (address == kMtb + TdJTagTraceMTB::kPosition)
            value &= (ramSize - 8) | TdJTagTraceMTB::kPositionWrap;
        registers[address] = value;
    }
    bool ReadMemory(uint32_t address, uint32_t count, uint8_t* buffer) override
    {
        if (beforeRead && !beforeRead())
            return false;
        std::lock_guard lock(mutex);
        reads.push_back({address, count});
        for (uint32_t offset = 0; offset < count; ++offset)
        {
            const auto found = bytes.find(address + offset);
            if (found == bytes.end())
                return false;
            buffer[offset] = found->second;
        }
        return true;
    }
    uint32_t ReadPc() override { return pc; }
    void InvalidateCache() override {}

    void Fill(uint32_t address, uint32_t count, uint8_t value)
    {
        for (uint32_t offset = 0; offset < count; ++offset)
            bytes[address + offset] = value;
    }
    void Put(uint32_t address, uint32_t word)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes[address + static_cast<uint32_t>(shift / 8)] = static_cast<uint8_t>(word >> shift);
    }
    uint32_t Word(uint32_t address)
    {
        const auto found = registers.find(address);
        return found == registers.end() ? 0 : found->second;
    }

    // Runs before each memory read, on the reading thread; false fails the read.
    std::function<bool()> beforeRead;
    std::mutex mutex;
    uint32_t ramSize = 0x1000;
    uint32_t pc = 0x08000101;
    std::map<uint32_t, uint32_t> registers{{kMtb + TdJTagTraceMTB::kBase, kRamBase}};
    std::map<uint32_t, uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    std::vector<std::pair<uint32_t, uint32_t>> reads;
};

// A provider that keeps every buffer it is given, whole.
class CapturingProvider : public DbuTraceDataProvider2
{
public:
    CapturingProvider() : DbuTraceDataProvider2(0, 0, {0, 0}) {}
    ~CapturingProvider() override { Shutdown(); }
    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override
    {
        std::lock_guard lock(mutex);
        auto* capture = dynamic_cast<TdAnonymousTraceMTBBuffer*>(buffer.get());
        ASSERT_NE(capture, nullptr);
        buffers.push_back(
            {capture->ContinuesPrevious(), capture->StopPc(), capture->VectorTable(), capture->Bytes()});
    }
    struct Seen
    {
        bool continues;
        uint32_t stopPc;
        uint32_t vectorTable;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seen> Buffers()
    {
        std::lock_guard lock(mutex);
        return buffers;
    }
    std::mutex mutex;
    std::vector<Seen> buffers;
};

std::vector<std::string>& HostLines()
{
    static std::vector<std::string> lines;
    return lines;
}

class MtbEngineTest : public TraceFixture
{
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        HostLines().clear();
        SetHostLogWriter([](int, const std::string& text) { HostLines().push_back(text); });
        auto owned = std::make_unique<MtbTargetModel>();
        target = owned.get();
        engine = std::make_unique<TdJTagTraceMTB>(std::move(owned));
        engine->SetEngineChosen(true);
        engine->Initialize();
    }
    void TearDown() override
    {
        engine.reset();
        SetHostLogWriter(nullptr);
        TraceFixture::TearDown();
    }

    // A run: go with the MTB programmed, the core writes up to POSITION, the stop.
    void Run(uint32_t position)
    {
        engine->Start();
        target->registers[kMtb + TdJTagTraceMTB::kPosition] = position;
        engine->Stop();
    }

    // The fetch's buffer, once the provider's worker has it.
    CapturingProvider::Seen Fetch(CapturingProvider& provider, size_t before)
    {
        engine->FetchAfterStop(0, 0);
        EXPECT_TRUE(WaitUntil([&] { return provider.Buffers().size() == before + 1; }));
        return provider.Buffers().back();
    }

    MtbTargetModel* target = nullptr;
    std::unique_ptr<TdJTagTraceMTB> engine;
};

TEST_F(MtbEngineTest, GoEnablesTheMtbOverTheWholeTraceRam)
{
    engine->Start();
    EXPECT_TRUE(engine->IsRunning());
    EXPECT_EQ(engine->TraceRamBase(), kRamBase);
    EXPECT_EQ(engine->TraceRamSize(), 0x1000u);
    EXPECT_EQ(target->Word(kMtb + TdJTagTraceMTB::kMaster), 0x80000068u) << "EN, TSTOPEN, TSTARTEN, MASK 8";
    EXPECT_EQ(target->Word(kMtb + TdJTagTraceMTB::kPosition), 0u);
    EXPECT_EQ(engine->StartPc(), 0x08000100u);
    engine->Stop();
    EXPECT_EQ(target->Word(kMtb + TdJTagTraceMTB::kMaster), 0u);
    engine->Start();
    const size_t reserved =
        std::count(HostLines().begin(), HostLines().end(),
                   "Reserved MTB Trace buffer memory: 0x20008000 - 0x20008FFF (0x1000 bytes).");
    EXPECT_EQ(reserved, 1u) << "once a session";
}

TEST_F(MtbEngineTest, GoKeepsTheVectorCatchBitsOfDemcr)
{
    constexpr uint32_t kVectorCatch = 0x000007F1; // VC_HARDERR .. VC_CORERESET
    target->registers[TdJTagTraceMTB::kDemcr] = kVectorCatch;
    engine->Start();
    EXPECT_EQ(target->Word(TdJTagTraceMTB::kDemcr), kVectorCatch | TdJTagTraceMTB::kDemcrTrcena);
}

TEST_F(MtbEngineTest, ATraceRamOutsideSixteenBytesTo128KiBIsRefused)
{
    for (const uint32_t size : {8u, 0x40000u})
    {
        SCOPED_TRACE(size);
        target->ramSize = size;
        engine->Initialize();
        EXPECT_THROW(engine->Start(), DbuErrorException);
        EXPECT_FALSE(engine->IsRunning());
        EXPECT_EQ(target->Word(kMtb + TdJTagTraceMTB::kMaster), 0u);
    }
}

TEST_F(MtbEngineTest, TheFetchWithoutWrapStartsWithThePacketOfTheStartPc)
{
    CapturingProvider provider;
    provider.SetEnabled(true);
    engine->SetProvider(&provider);
    for (uint32_t offset = 0; offset < 0x1000; ++offset)
        target->bytes[kRamBase + offset] = static_cast<uint8_t>(offset * 7);
    target->pc = 0x08000201;
    engine->Start();
    target->pc = 0x08000301;
    target->registers[kMtb + TdJTagTraceMTB::kPosition] = 0x00000A08;
    engine->Stop();
    EXPECT_EQ(engine->Settings().capturedCount, 0xA08u);
    const CapturingProvider::Seen seen = Fetch(provider, 0);
    ASSERT_EQ(seen.bytes.size(), 0xA08u + 8);
    uint32_t packet[2];
    std::memcpy(packet, seen.bytes.data(), 8);
    EXPECT_EQ(packet[0], 0x08000201u);
    EXPECT_EQ(packet[1], 0x08000200u);
    for (uint32_t offset = 0; offset < 0xA08; ++offset)
        ASSERT_EQ(seen.bytes[8 + offset], static_cast<uint8_t>(offset * 7)) << offset;
    EXPECT_EQ(seen.stopPc, 0x08000300u);
    EXPECT_FALSE(seen.continues) << "the first capture after the connect starts a trace";
    engine->SetProvider(nullptr);
}

TEST_F(MtbEngineTest, TheFetchAfterAWrapReadsTheWholeRamOldestPacketFirst)
{
    CapturingProvider provider;
    provider.SetEnabled(true);
    engine->SetProvider(&provider);
    for (uint32_t offset = 0; offset < 0x1000; ++offset)
        target->bytes[kRamBase + offset] = static_cast<uint8_t>(offset * 7);
    Run(0x00000A0C);
    EXPECT_EQ(engine->Settings().capturedCount, 0x1000u);
    const CapturingProvider::Seen seen = Fetch(provider, 0);
    ASSERT_EQ(seen.bytes.size(), 0x1000u);
    for (uint32_t index = 0; index < 0x1000; ++index)
        ASSERT_EQ(seen.bytes[index], static_cast<uint8_t>(((0xA08 + index) % 0x1000) * 7)) << index;
    EXPECT_FALSE(seen.continues) << "a wrapped RAM has lost the link to the capture before";
    // Without a wrap the next capture continues this one.
    Run(0x10);
    EXPECT_TRUE(Fetch(provider, 1).continues);
    // After a target reset it starts a new trace again.
    engine->ResetBuffer();
    Run(0x10);
    EXPECT_FALSE(Fetch(provider, 2).continues);
    engine->SetProvider(nullptr);
}

// The capture carries VTOR as it was at the stop (0 when it cannot be read), so that its decode,
// which may come after the next run moved the table, looks for the handlers where they were.
TEST_F(MtbEngineTest, TheFetchCarriesTheVectorTableAddressOfTheStop)
{
    CapturingProvider provider;
    provider.SetEnabled(true);
    engine->SetProvider(&provider);
    target->Fill(kRamBase, 0x100, 0);
    const struct
    {
        std::optional<uint32_t> vtor;
        uint32_t carried;
    } cases[] = {{std::nullopt, 0}, {0x20004000, 0x20004000}, {0x20004080, 0x20004000}, {0, 0}};
    size_t fetched = 0;
    for (const auto& [vtor, carried] : cases)
    {
        SCOPED_TRACE(vtor.value_or(0xFFFFFFFF));
        if (vtor)
            target->Put(TdJTagTraceMTB::kVtor, *vtor);
        Run(0x10);
        EXPECT_EQ(Fetch(provider, fetched++).vectorTable, carried);
    }
    engine->SetProvider(nullptr);
}

TEST_F(MtbEngineTest, AFailedRamReadQueuesNothing)
{
    CapturingProvider provider;
    provider.SetEnabled(true);
    engine->SetProvider(&provider);
    Run(0x100); // the RAM holds no bytes the model can read
    engine->FetchAfterStop(0, 0);
    Run(0x100);
    target->Fill(kRamBase, 0x100, 0);
    Fetch(provider, 0);
    EXPECT_EQ(provider.Buffers().size(), 1u);
    engine->SetProvider(nullptr);
}

// The decode through the MTB provider: items in the store, their running count, the exception
// tables the host's threads read.
class MtbDecodeTest : public MtbEngineTest
{
protected:
    void SetUp() override
    {
        MtbEngineTest::SetUp();
        provider = std::make_unique<TdJTagTraceMTBDataProvider>(*engine);
        engine->SetProvider(provider.get());
        provider->ResetColumns();
        provider->SetShowSource(false);
        provider->SetEnabled(true);
        // 16-bit code from 0x100 on; a vector table at 0 whose SysTick vector is 0x2001.
        target->Fill(0x0, 0x4000, 0x00);
        target->Put(15 * 4, 0x2001);
    }
    void TearDown() override
    {
        provider.reset();
        MtbEngineTest::TearDown();
    }

    void Push(const std::vector<TdMtbPacket>& packets, uint32_t stopPc, bool continues,
              uint32_t vectorTable = 0)
    {
        std::vector<uint8_t> bytes(packets.size() * 8);
        std::memcpy(bytes.data(), packets.data(), bytes.size());
        provider->PushBuffer(
            std::make_unique<TdAnonymousTraceMTBBuffer>(continues, stopPc, vectorTable, std::move(bytes)));
    }

    std::vector<std::pair<uint32_t, std::string>> Items()
    {
        std::vector<std::pair<uint32_t, std::string>> items;
        for (int32_t index = 0; index < provider->GetItemCount(); ++index)
        {
            DkLocation location{};
            std::vector<std::string> cells;
            bool notCode = true;
            provider->ReadItem(index, &location, &cells, &notCode);
            items.push_back({static_cast<uint32_t>(location.address), cells.size() > 1 ? cells[1] : ""});
        }
        return items;
    }

    std::unique_ptr<TdJTagTraceMTBDataProvider> provider;
};

TEST_F(MtbDecodeTest, TheWalkExampleGivesSevenItemsCountedInOrder)
{
    Push({{0x100, 0x200}, {0x204, 0x300}}, 0x306, false);
    ASSERT_TRUE(WaitForItems(*provider, 7));
    EXPECT_EQ(Items(), (std::vector<std::pair<uint32_t, std::string>>{{0x100, "000000"},
                                                                      {0x200, "000001"},
                                                                      {0x202, "000002"},
                                                                      {0x204, "000003"},
                                                                      {0x300, "000004"},
                                                                      {0x302, "000005"},
                                                                      {0x304, "000006"}}));
    // A capture that does not continue this one starts a new segment further on.
    Push({{0x301, 0x300}}, 0x302, false);
    ASSERT_TRUE(WaitForItems(*provider, 8));
    EXPECT_EQ(Items().back(), (std::pair<uint32_t, std::string>{0x300, "010007"}));
}

TEST_F(MtbDecodeTest, CorruptTraceListsAnErrorItemInsteadOfCode)
{
    Push({{0x100, 0x10000000}, {0xD0000000, 0x100}}, 0x102, false);
    ASSERT_TRUE(WaitForItems(*provider, 3));
    DkLocation location{};
    std::vector<std::string> cells;
    bool notCode = false;
    ASSERT_TRUE(provider->ReadItem(1, &location, &cells, &notCode));
    EXPECT_TRUE(notCode);
    ASSERT_GE(cells.size(), 4u);
    EXPECT_EQ(cells[3], "Trace data error: no code path from 0x10000000 to 0xD0000000");
}

TEST_F(MtbDecodeTest, TheHostReadsTheExceptionTablesWhileTheWorkerFillsThem)
{
    // Each capture enters the SysTick handler and returns through EXC_RETURN; the host asks
    // the engine meanwhile, as the driver core's exception queries do.
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            while (!done.load())
            {
                engine->IsExceptionEntryAddress(0x2000);
                engine->IsExceptionReturnAddress(0x2010);
            }
        });
    constexpr int kCaptures = 50;
    for (int capture = 0; capture < kCaptures; ++capture)
    {
        const uint32_t returnAddress = 0x1000 + 0x10 * static_cast<uint32_t>(capture);
        Push({{0x101, 0x100}, {returnAddress | 1, 0x2000}, {0x2010, 0xFFFFFFF9}, {0xFFFFFFF9, returnAddress}},
             returnAddress + 2, true);
    }
    const bool decoded = WaitUntil([&] { return provider->Handler().BuffersDecoded() == kCaptures; });
    done = true;
    host.join();
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(engine->IsExceptionEntryAddress(0x2000));
    EXPECT_TRUE(engine->IsExceptionReturnAddress(0x2010));
    EXPECT_FALSE(engine->IsExceptionEntryAddress(0x2010));
}

// The handlers are those of the program in the target: one an application download brought
// has its own vector table, which the next capture's decode reads, so that the instructions up to
// an exception are listed and the new handler is known as one.
TEST_F(MtbDecodeTest, TheVectorTableIsReadAgainForEachProgramADownloadBrings)
{
    // From 0x100 the core runs to 0x108, where SysTick interrupts it: the handler comes in
    // through vector 15.
    const auto push = [&](uint32_t handler) { Push({{0x101, 0x100}, {0x109, handler}}, handler + 4, false); };
    const auto expected = [](uint32_t handler)
    { return std::vector<uint32_t>{0x100, 0x102, 0x104, 0x106, handler, handler + 2}; };
    const auto lastItems = [&](size_t count)
    {
        std::vector<uint32_t> addresses;
        for (const auto& item : Items())
            addresses.push_back(item.first);
        return std::vector<uint32_t>(
            addresses.end() - static_cast<ptrdiff_t>(std::min(count, addresses.size())), addresses.end());
    };
    push(0x2000);
    ASSERT_TRUE(WaitForItems(*provider, 6));
    EXPECT_EQ(lastItems(6), expected(0x2000));
    EXPECT_TRUE(engine->IsExceptionEntryAddress(0x2000));

    // Another program, whose SysTick handler lies elsewhere; it runs the same way.
    target->Put(15 * 4, 0x3001);
    engine->ForgetVectorTable();
    push(0x3000);
    ASSERT_TRUE(WaitUntil([&] { return provider->Handler().BuffersDecoded() == 2; }));
    EXPECT_EQ(provider->GetItemCount(), 12);
    EXPECT_EQ(lastItems(6), expected(0x3000));
    EXPECT_TRUE(engine->IsExceptionEntryAddress(0x3000));
}

// A program may move its vector table while it runs (a boot stage that hands over to the
// application does, with handlers of its own), and so may the user: each capture's exception
// entries are looked up in the table at the VTOR it ran under, read again only when VTOR moved.
TEST_F(MtbDecodeTest, TheHandlersAreThoseOfTheTableAtTheCapturesVtor)
{
    // A copy of the table in RAM whose SysTick vector names another handler.
    constexpr uint32_t kRamTable = 0x3800;
    target->Put(kRamTable + 15 * 4, 0x3001);
    const struct
    {
        uint32_t vtor;
        uint32_t handler;
    } captures[] = {{0, 0x2000}, {kRamTable, 0x3000}, {kRamTable, 0x3000}, {0, 0x2000}};
    size_t decoded = 0;
    for (const auto& [vtor, handler] : captures)
    {
        SCOPED_TRACE(decoded);
        // From 0x100 the core runs to 0x108, where SysTick interrupts it.
        Push({{0x101, 0x100}, {0x109, handler}}, handler + 4, false, vtor);
        ++decoded;
        ASSERT_TRUE(WaitUntil([&] { return provider->Handler().BuffersDecoded() == decoded; }));
        std::vector<uint32_t> addresses;
        for (const auto& item : Items())
            addresses.push_back(item.first);
        ASSERT_GE(addresses.size(), 6u);
        EXPECT_EQ(std::vector<uint32_t>(addresses.end() - 6, addresses.end()),
                  (std::vector<uint32_t>{0x100, 0x102, 0x104, 0x106, handler, handler + 2}))
            << "the instructions up to the exception are listed";
        EXPECT_TRUE(engine->IsExceptionEntryAddress(handler));
    }
    std::vector<uint32_t> tableReads;
    {
        std::lock_guard lock(target->mutex);
        for (const auto& [address, count] : target->reads)
            if (count == TdJTagTraceMTB::kVectorWords * 4)
                tableReads.push_back(address);
    }
    EXPECT_EQ(tableReads, (std::vector<uint32_t>{0, kRamTable, 0})) << "read again each time VTOR moved";
}

TEST_F(MtbDecodeTest, AProviderShutDownDuringADecodeEndsItWithoutReadingMoreCode)
{
    // The host ends the session holding the probe while the worker decodes, so the worker's code
    // reads cannot be answered. The first one waits until the shutdown is under way.
    std::atomic<int> reads{0};
    std::atomic<int> readsAfterShutdown{0};
    target->beforeRead = [&]
    {
        if (provider->IsShuttingDown())
            ++readsAfterShutdown;
        else if (reads++ == 0)
            WaitUntil([&] { return provider->IsShuttingDown(); });
        return false;
    };
    // Ranges over sixteen blocks of code the decode has not read yet.
    std::vector<TdMtbPacket> packets{{0x101, 0x100}};
    for (uint32_t block = 1; block <= 16; ++block)
        packets.push_back({0x100 * block + 0x10, 0x100 * (block + 1)});
    Push(packets, 0x1102, false);
    ASSERT_TRUE(WaitUntil([&] { return reads.load() > 0; }));
    provider->Shutdown();
    EXPECT_EQ(readsAfterShutdown.load(), 0);
    EXPECT_EQ(reads.load(), 1);
}

} // namespace
