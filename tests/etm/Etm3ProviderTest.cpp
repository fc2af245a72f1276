// The ETMv3 trace provider over the ETMv3 engine's decoder: a capture pushed by the engine is
// decoded on the provider's worker into its store, and saved with the ETMv3 listing.
#include "DriverTestSupport.h"
#include "driver/TdTraceEngines.h"
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImImage.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkZone.h"
#include "trace/DbuAnonymousBufferHandler.h"
#include "trace/etm/TdTraceSave.h"
#include "trace/etm3/TdEtm3Listing.h"
#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/etm3/TdJTagTraceETM3DataProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

// The I-sync carries this address, and the code reader answers only from it upward, so all decoded
// code starts here.
constexpr uint32_t kBase = 0x08000300;

// Reads give zeros, writes succeed, trace reads deliver no bytes and no settings file is offered,
// so the engine learns nothing from hardware and the only capture is the one the test pushes.
class QuietPort final : public TdEtm3TargetPort
{
public:
    uint32_t ReadWord(uint32_t) override { return 0; }
    int16_t WriteWord(uint32_t, uint32_t) override { return 0; }
    int32_t RawTraceStart() override { return 1; }
    int32_t RawTraceStop() override { return 0; }
    int32_t RawTraceFlush() override { return 1; }
    int32_t RawTraceRead(uint8_t*, uint32_t) override { return 0; }
    bool IsMProfile() override { return true; }
    void RunSetupMacro(const char*) override {}
    bool SettingsFile(std::string&, std::string&) override { return false; }
};

// An I-sync at the base address (trace on), then two executed instructions and one not.
std::vector<uint8_t> Stream()
{
    // Bit 0 is set in the I-sync address, yet the expected code addresses start at kBase itself.
    const uint32_t address = kBase | 1;
    // The I-sync's address goes low byte first after its two leading bytes.
    return {0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x80, // A-sync
            0x08,
            0x20,
            static_cast<uint8_t>(address),
            static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address >> 16),
            static_cast<uint8_t>(address >> 24),
            0xC8};
}

class Etm3Provider : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // Every readable address holds the same 16-bit Thumb instruction, so each instruction is
        // two bytes on from the last; addresses below kBase are reported unreadable.
        engine.SetCodeReader(
            [](uint32_t address, uint16_t& halfword)
            {
                halfword = 0x46C0; // 16-bit Thumb instructions only
                return address >= kBase;
            });
        // One fixed disassembly for every address keeps the saved listing's opcode, mnemonic and
        // operand columns the same on every line.
        Etm3ListingOptions().disassemble = [](uint32_t) { return std::string("46C0       MOV      R8, R8"); };
        provider = std::make_unique<TdJTagTraceETM3DataProvider>(engine);
        provider->ResetColumns();
        provider->SetShowSource(false);
        provider->SetEnabled(true);
    }
    void TearDown() override
    {
        // The provider is destroyed first, as it refers to engine and runs its own decoding
        // worker.
        provider.reset();
        SetTraceSaveDialog(nullptr);
        DriverTest::TearDown();
    }

    QuietPort port;
    TdJTagTraceETM3 engine{port};
    std::unique_ptr<TdJTagTraceETM3DataProvider> provider;
};

TEST_F(Etm3Provider, DecodesPushedCapturesIntoTheStoreAndSavesThem)
{
    // One zero timestamp for each stream byte.
    provider->PushBuffer(std::make_unique<TdAnonymousTraceETM3Buffer>(
        false, true, true, Stream(), std::vector<uint64_t>(Stream().size(), 0)));
    // Decoding runs on the provider's worker, so the test polls until one buffer is decoded and
    // the handler is idle; the 60-second deadline keeps a stuck worker from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((provider->Handler().BuffersDecoded() < 1 || provider->Handler().IsBusy()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(provider->Handler().BuffersDecoded(), 1u);

    std::vector<uint32_t> code;
    for (int32_t index = 0; index < provider->GetItemCount(); ++index)
    {
        DkLocation location{};
        bool notCode = true;
        // Items that are not code are skipped; only instruction items add their addresses.
        ASSERT_TRUE(provider->ReadItem(index, &location, nullptr, &notCode));
        if (!notCode)
            code.push_back(static_cast<uint32_t>(location.address));
    }
    // Two executed instructions and one not executed, each two bytes on from the previous one.
    EXPECT_EQ(code, (std::vector<uint32_t>{kBase, kBase + 2, kBase + 4}));

    const std::string path = testing::TempDir() + "etm3-Tracelog-" + std::to_string(getpid()) + ".txt";
    // The dialog hook stands in for the user, choosing the file and tab separation and accepting.
    SetTraceSaveDialog(
        [&](DlgDataTraceSave& record, const std::string&)
        {
            record.fileName = path;
            record.tabSeparated = true;
            return true;
        });
    EXPECT_TRUE(provider->SaveTrace());
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::filesystem::remove(path);
    // A tab-separated row holds the address, the opcode, the mnemonic and the operands in their
    // own columns.
    EXPECT_NE(text.str().find("\t0x08000302\t46C0\tMOV\tR8, R8\t"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Not executed"), std::string::npos);
}

TEST_F(Etm3Provider, AnswersOfTheProvider)
{
    // Each pair is a trace buffer size and the item limit expected for it: both 0x100 and 0x18000
    // give 0x30000, while 0x20000 gives 0x40000.
    const std::pair<uint32_t, int32_t> limits[] = {{0x100, 0x30000}, {0x18000, 0x30000}, {0x20000, 0x40000}};
    for (const auto& [size, limit] : limits)
    {
        engine.Settings().traceBufferSize = size;
        EXPECT_EQ(provider->GetMaxItems(), limit);
    }
    std::vector<DbuTraceColumn> columns;
    EXPECT_EQ(provider->GetColumns(columns), 5);
    EXPECT_TRUE(provider->HasFunctionTrace());
    EXPECT_TRUE(provider->SetCaptureOn(true));
    EXPECT_TRUE(engine.Settings().captureOn);

    // While the capture is on, the ITM's data comes in it: the run loop polls no SWO.
    EXPECT_TRUE(IsInstructionTraceEnabled());
    provider->SetCaptureOn(false);
    EXPECT_FALSE(IsInstructionTraceEnabled());
    provider->SetCaptureOn(true);
    // Capture is on when the provider goes, and instruction trace is expected off afterwards.
    provider.reset();
    EXPECT_FALSE(IsInstructionTraceEnabled()) << "a provider that goes takes its capture with it";
}

} // namespace

namespace
{

// The test firmware's symbols in the kernel stand-in: Thumb code is looked up with its address's
// bit 0 set, and the function is still found; the vector table's low addresses stay as they are.
class ProviderSymbols : public Etm3Provider
{
protected:
    void SetUp() override
    {
        Etm3Provider::SetUp();
        // The kernel table is bound before the firmware image is loaded and before the zone table
        // is read from it.
        ASSERT_EQ(BindKernel(sim.Table()), DkOk);
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        LoadZoneTable();
    }

    uint64_t Address(const char* function)
    {
        const ImImage* image = sim.Target().Image();
        // For a Thumb function the symbol address has bit 0 set, so callers clear it to get the
        // instruction address.
        return image->Symbol(image->Lookup(function, ImSymFunction))->address;
    }

    KernelSim sim;
};

TEST_F(ProviderSymbols, ThumbFunctionsAreFoundAndLowAddressesPassUnchanged)
{
    const uint64_t loopBody = Address("LoopBody") & ~uint64_t{1};
    EXPECT_EQ(provider->FindFunctionSymbol({0, 0, loopBody}).GetQualifiedName(), "LoopBody");
    const uint64_t accumulate = Address("Accumulate") & ~uint64_t{1};
    // An address inside the function, two bytes past its start, still finds it.
    EXPECT_EQ(provider->FindFunctionSymbol({0, 0, accumulate + 2}).GetQualifiedName(), "Accumulate");
    // 0x1C lies in the vector table and matches no function symbol, so the handle is 0.
    EXPECT_EQ(provider->FindFunctionSymbol({0, 0, 0x1C}).GetHandle(), 0u);
}

} // namespace
