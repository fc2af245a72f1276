// ETM trace the whole way a session takes it: the engine chosen by the facade's connect for a
// classic core behind the J-Link stand-in, whose scripted source captures generated samples;
// start, stop and fetch through the facade's trace hooks, the provider's worker decoding into
// the store; the provider's columns, call kinds and function look-up; and the trace save.
#include "EtmTestSupport.h"
#include "JLinkFixture.h"
#include "driver/TdJtagFacade.h"
#include "norfra/UxMessageBox.h"
#include "runtime/DbuProgressBars.h"
#include "trace/DbuAnonymousBufferHandler.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/etm/TdJTagTraceDataProvider.h"
#include "trace/etm/TdJTagTraceETM.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace etmtest;

namespace
{

constexpr uint32_t kEtmConfiguration = 0x85902012;
constexpr uint32_t kEtmIdentity = 0x00000110;
constexpr uint32_t kEtmSystemConfiguration = 0x1C8;

template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<JLinkTraceItem> ProbeItems(const std::vector<TdEtmSample>& samples)
{
    std::vector<JLinkTraceItem> items;
    for (const TdEtmSample& sample : samples)
        items.push_back({sample.pipelineStatus, sample.sync, sample.packet});
    return items;
}

std::string Disassembly(uint32_t address)
{
    char text[64];
    std::snprintf(text, sizeof text, "%08X   MOV      R%u, R%u%s", 0xE1A00000 + (address & 0xFF),
                  (address >> 2) & 7, (address >> 2) & 7, address == 0x8100 ? "   ; loop" : "");
    return text;
}

class Engines final : public TdTraceEngineProvider
{
public:
    explicit Engines(TdJTagTraceETM& etm) : etm_(etm) {}
    TdTraceEtmEngine* EtmEngine() override { return &etm_; }
    TdTraceEngine* MtbEngine() override { return nullptr; }
    TdTraceEngine* Etm3Engine() override { return nullptr; }
    TdSwoEngine* SwoEngine() override { return nullptr; }
    std::unique_ptr<TdPowerSampling> CreatePowerSampling() override { return nullptr; }

private:
    TdJTagTraceETM& etm_;
};

class EtmOverJLink : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        int type = 0;
        ASSERT_EQ(JtagBindDriver(type), 0);
        SetTraceEngineProvider(&engines);
        TraceSaveOptions().fileName = "Tracelog.txt";
    }
    void TearDown() override
    {
        provider.reset();
        JtagEndSession();
        SetTraceEngineProvider(nullptr);
        SetTraceSaveDialog(nullptr);
        for (const std::string& path : written)
            std::filesystem::remove(path);
        JLinkTest::TearDown();
    }

    // An ARM9 with an ETM behind a probe that captures its trace port; connected through the
    // facade, which chooses and initialises the ETM engine.
    void Connect(uint32_t maximumCapacity = 0x1000)
    {
        JLinkSimProbe probe;
        probe.capabilities = JLINK_CAP_TRACE;
        JLinkSim_SetProbes({probe});
        JLinkSimClassicCore core;
        core.etmVersion = 0x21;
        core.etmConfiguration = kEtmConfiguration;
        core.etmId = kEtmIdentity;
        core.etmSystemConfiguration = kEtmSystemConfiguration;
        JLinkSim_UseClassicCore(core);
        JLinkSimEtmCapture capture;
        capture.minimumCapacity = 0x100;
        capture.maximumCapacity = maximumCapacity;
        JLinkSim_SetEtmCapture(capture);
        UseTarget({"--cpu", "ARM9TDMI", "--drv_communication", "USB0"});
        info->SetDriverType(TdDriverType::JLink);
        ParseDriverOptions({});
        ASSERT_EQ(JtagConnect(), 0) << ShownMessages::Instance().All();
        ASSERT_TRUE(JtagTraceEngineChosen());
        ASSERT_TRUE(engine.IsActive());

        engine.SetDisassembler(Disassembly);
        provider = std::make_unique<TdJTagTraceDataProvider>(engine);
        provider->ResetColumns();
        provider->SetShowSource(false);
        provider->SetEnabled(true);
        provider->SetCaptureOn(true);
    }

    // One run of the target: the capture started and stopped with it, the new regions fetched.
    void Run(const std::vector<TdEtmSample>& samples)
    {
        JLinkSim_QueueEtmRun(ProbeItems(samples));
        ++runs;
        JtagTraceStart();
        JtagTraceStop();
        JtagTraceFetch(0, 1);
    }

    bool Decoded(uint64_t buffers)
    {
        return WaitUntil(
            [&] { return provider->Handler().BuffersDecoded() == buffers && !provider->Handler().IsBusy(); });
    }

    std::vector<uint32_t> StoredAddresses()
    {
        std::vector<uint32_t> addresses;
        for (int32_t index = 0; index < provider->GetItemCount(); ++index)
        {
            DkLocation location{};
            bool notCode = true;
            EXPECT_TRUE(provider->ReadItem(index, &location, nullptr, &notCode));
            addresses.push_back(notCode ? 0 : static_cast<uint32_t>(location.address));
        }
        return addresses;
    }

    std::vector<uint32_t> EtmWrites(uint32_t number)
    {
        std::vector<uint32_t> values;
        for (const JLinkSimCall& call : JLinkSim_CallsTo("JLINKARM_ETM_WriteReg"))
            if (call.arguments.at(0) == number)
                values.push_back(static_cast<uint32_t>(call.arguments.at(1)));
        return values;
    }

    std::string TempFile(const std::string& name)
    {
        const std::string path = testing::TempDir() + name + "-" + std::to_string(getpid());
        written.push_back(path);
        std::filesystem::remove(path);
        return path;
    }

    // Saves through a dialog that answers with the given choices.
    bool Save(const std::string& path, bool tab, bool append = false, uint32_t first = 0,
              uint32_t last = 0x8000)
    {
        SetTraceSaveDialog(
            [=, this](DlgDataTraceSave& record, const std::string&)
            {
                dialogs.push_back(record);
                record.fileName = path;
                record.tabSeparated = tab;
                record.append = append;
                record.rangeFrom = first;
                record.rangeTo = last;
                return true;
            });
        return provider->SaveTrace();
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The file with the date of its first line replaced by "<date>".
    static std::string WithoutDate(std::string text)
    {
        const size_t lineEnd = text.find('\n');
        const size_t title = text.find("Trace");
        if (title == std::string::npos || lineEnd == std::string::npos)
            return text;
        size_t dateStart = title + 5;
        while (dateStart < lineEnd && (text[dateStart] == ' ' || text[dateStart] == '\t'))
            ++dateStart;
        text.replace(dateStart, lineEnd - dateStart, "<date>");
        return text;
    }

    // Enters the Thumb code at 0x8000 with a full packet, runs through a taken branch and a
    // not-executed instruction, then leaves through a compressed packet.
    std::vector<TdEtmSample> Program()
    {
        EtmSampleGenerator generator(4);
        generator.Branch(0x8000, false, TdEtmReason::TraceEnabled)
            .Executed(3)
            .Executed(1)
            .NotExecuted()
            .Branch(0x8040, false, 0, 1)
            .Executed(2);
        return generator.Samples();
    }

    const TdProbeDriverRegistration registration{driver, TdDriverType::JLink};
    TdJTagTraceETM engine{TdEtmFacadePort(), TdEtmProcessCodeView()};
    Engines engines{engine};
    std::unique_ptr<CodeImage> code;
    std::unique_ptr<TdJTagTraceDataProvider> provider;
    std::vector<DlgDataTraceSave> dialogs;
    std::vector<std::string> written;
    uint64_t runs = 0;
};

// A generated stream through start, stop and fetch into the store: the capture format, the
// control words of connect, start and stop, and the addresses resolved after branch packets.
TEST_F(EtmOverJLink, StartStopFetchMovesTheCaptureIntoTheStore)
{
    Connect();
    code = std::make_unique<CodeImage>();
    code->Arm(0x8000, {kArmNop, kArmNop, ArmBranch(0x8008, 0x8100)});
    code->Arm(0x8100, {kArmNop, kArmNop, kArmNop});
    code->Arm(0x8040, {kArmNop, kArmNop});

    Run(Program());
    ASSERT_TRUE(Decoded(1));
    EXPECT_EQ(StoredAddresses(),
              (std::vector<uint32_t>{0, 0x8000, 0x8004, 0x8008, 0x8100, 0x8104, 0x8108, 0x8040, 0x8044}));
    const JLinkSimEtmCaptureStatus status = JLinkSim_EtmCaptureStatus();
    EXPECT_EQ(status.format, 0x69u) << "4-bit, demultiplexed, half-rate, ETM7/ETM9 protocol";
    EXPECT_EQ(status.capacity, 0x1000u) << "the capture size clamped to the probe's largest";
    EXPECT_FALSE(status.capturing);
    // Programming on at connect, the image's control word while programming and when running,
    // then programming and port select again at the stop.
    const std::vector<uint32_t> controls = EtmWrites(0);
    ASSERT_GE(controls.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(controls.end() - 4, controls.end()),
              (std::vector<uint32_t>{0x00000400, 0x00012C08, 0x00012808, 0x00012C08}));
    EXPECT_EQ(EtmWrites(0x09), (std::vector<uint32_t>{0x01000000}));

    // The cells of the window: item, cycles, address, opcode (the store puts the instruction
    // text in the last column).
    std::vector<std::string> cells;
    DkLocation location{};
    bool notCode = false;
    ASSERT_TRUE(provider->ReadItem(0, &location, &cells, &notCode));
    EXPECT_TRUE(notCode);
    ASSERT_TRUE(provider->ReadItem(5, &location, &cells, &notCode));
    EXPECT_FALSE(notCode);
    EXPECT_EQ(location.address, 0x8104u);
    EXPECT_EQ(std::vector<std::string>(cells.begin(), cells.begin() + 4),
              (std::vector<std::string>{"000005", "000007", "0x00008104", "E1A00004"}));

    // A second run lands behind the first in the probe's buffer: only its region is fetched.
    Run(Program());
    ASSERT_TRUE(Decoded(2));
    EXPECT_EQ(provider->GetItemCount(), 18);
}

// A capture larger than the probe's buffer leaves only its newest samples: as many records as
// the buffer holds, none of them resolved (the packet that gave the address was overwritten).
TEST_F(EtmOverJLink, ACaptureLargerThanTheBufferKeepsItsNewestSamples)
{
    Connect(0x100);
    code = std::make_unique<CodeImage>();
    code->Arm(0x8000, std::vector<uint32_t>(0x200, kArmNop));

    EtmSampleGenerator longRun(4);
    longRun.Executed(0x80).Branch(0x8000, false).Executed(0x100);
    Run(longRun.Samples());
    ASSERT_TRUE(Decoded(1));
    const std::vector<uint32_t> stored = StoredAddresses();
    ASSERT_EQ(stored.size(), 0x100u);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), 0u), 0x100) << "the packet's start was overwritten";
    EXPECT_EQ(JLinkSim_EtmCaptureStatus().regions.size(), 1u);
}

// The provider's fixed answers and its function look-up of Thumb code.
TEST_F(EtmOverJLink, ProviderColumnsLimitsAndRegistration)
{
    Connect();
    std::vector<DbuTraceColumn> columns;
    ASSERT_EQ(provider->GetColumns(columns), 5);
    EXPECT_EQ(columns[1].title, "Cycles");
    EXPECT_EQ(columns[1].width, 70);
    EXPECT_EQ(columns[4].width, 200);
    engine.Settings().traceShowTime = 1;
    provider->GetColumns(columns);
    EXPECT_EQ(columns[1].title, "Time");
    EXPECT_EQ(columns[1].width, 130);
    EXPECT_TRUE(provider->HasFunctionTrace());
    EXPECT_TRUE(provider->GetTraits().hasSettingsDialog);
    EXPECT_TRUE(provider->IsAvailable());

    const std::pair<uint32_t, int32_t> limits[] = {{0x100, 0x30000}, {0x30000, 0x30000}, {0x40000, 0x40000}};
    for (const auto& [size, limit] : limits)
    {
        engine.Settings().traceBufferSize = size;
        EXPECT_EQ(provider->GetMaxItems(), limit);
    }
    EXPECT_TRUE(provider->SetCaptureOn(true));
    EXPECT_TRUE(provider->IsCaptureOn());
    EXPECT_FALSE(provider->SetCaptureOn(false));
    EXPECT_FALSE(engine.Settings().CollectionWanted());

    provider.reset();
    ASSERT_TRUE(CreateEtmTraceProvider(engine));
    EXPECT_NE(dynamic_cast<TdJTagTraceDataProvider*>(GetTraceProvider(false, 0)), nullptr);
    DestroyTraceProviderTable();
}

// The saved listing in both forms, against the golden files.
TEST_F(EtmOverJLink, SaveTraceWritesTheListingInTabAndFixedForms)
{
    Connect();
    code = std::make_unique<CodeImage>();
    code->Arm(0x8000, {kArmNop, kArmNop, ArmBranch(0x8008, 0x8100)});
    code->Arm(0x8100, {kArmNop, kArmNop, kArmNop});
    code->Arm(0x8040, {kArmNop, kArmNop});
    Run(Program());
    ASSERT_TRUE(Decoded(1));

    const std::string fixed = TempFile("Tracelog-fixed.txt");
    EXPECT_TRUE(Save(fixed, false));
    EXPECT_EQ(WithoutDate(Read(fixed)), Read(std::string(ZEL_ETM_TEST_DATA) + "/Tracelog-fixed.txt"));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].useFullRange);
    EXPECT_EQ(dialogs[0].firstRecord, 0u);
    EXPECT_EQ(dialogs[0].lastRecord, 8u);
    EXPECT_EQ(dialogs[0].fileName, "Tracelog.txt");

    const std::string tab = TempFile("Tracelog-tab.txt");
    EXPECT_TRUE(Save(tab, true, false, 2, 5));
    EXPECT_EQ(WithoutDate(Read(tab)), Read(std::string(ZEL_ETM_TEST_DATA) + "/Tracelog-tab.txt"));
    EXPECT_FALSE(dialogs[1].useFullRange) << "cleared by the save before";
    EXPECT_EQ(dialogs[1].fileName, fixed) << "the last save's choices come back";

    // Appending keeps what the file held.
    const std::string before = Read(tab);
    EXPECT_TRUE(Save(tab, true, true, 0, 0));
    const std::string appended = Read(tab);
    EXPECT_EQ(appended.compare(0, before.size(), before), 0);
    EXPECT_NE(appended.find("\n000000\t"), std::string::npos);
    EXPECT_EQ(std::count(appended.begin(), appended.end(), '\n'), 2 * 2 + 4 + 1);
}

// No stored trace: a message and nothing else; no dialog in the session: the caller saves its
// own way; an unwritable file: a message and the dialog again, where cancelling ends the save.
TEST_F(EtmOverJLink, SaveWithoutTraceWithoutDialogAndToAFileThatCannotBeWritten)
{
    Connect();
    const size_t boxes = UxRecordedMessageBoxes().size();
    EXPECT_TRUE(Save(TempFile("never"), false));
    ASSERT_EQ(UxRecordedMessageBoxes().size(), boxes + 1);
    EXPECT_EQ(UxRecordedMessageBoxes().back().text, LoadStr(32409));
    EXPECT_TRUE(dialogs.empty());

    code = std::make_unique<CodeImage>();
    code->Arm(0x8000, {kArmNop, kArmNop, kArmNop});
    Run(Program());
    ASSERT_TRUE(Decoded(1));
    SetTraceSaveDialog(nullptr);
    EXPECT_FALSE(provider->SaveTrace());

    int asked = 0;
    SetTraceSaveDialog(
        [&](DlgDataTraceSave& record, const std::string&)
        {
            record.fileName = "/nonexistent-directory/Tracelog.txt";
            return ++asked == 1;
        });
    EXPECT_TRUE(provider->SaveTrace());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(UxRecordedMessageBoxes().back().text, LoadStr(31919));
    EXPECT_EQ(TraceSaveOptions().fileName, "Tracelog.txt") << "nothing of a cancelled save is kept";
}

// After the store has dropped its oldest fragments the default range (0 to 0x8000) begins
// before the first item held: the save starts at that item instead of writing only a header.
TEST_F(EtmOverJLink, TheDefaultRangeAfterADropSavesTheItemsHeld)
{
    Connect(0x10000);
    engine.Settings().traceBufferSize = 0x10000;
    std::vector<TdEtmSample> samples(0x10000, TdEtmSample{0, 0, 0});
    for (int run = 0; run < 4; ++run)
        Run(samples);
    ASSERT_TRUE(Decoded(4));
    std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>> fragments;
    provider->CollectFragments(fragments);
    ASSERT_FALSE(fragments.empty());
    ASSERT_GT(fragments.front()->FirstItem(), 0u) << "the oldest fragments were dropped";

    const std::string path = TempFile("Tracelog-dropped.txt");
    EXPECT_TRUE(Save(path, true));
    const std::string text = Read(path);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(lines, 2u + 0x8001u) << "the header and as many items as the range names";
    char first[16];
    std::snprintf(first, sizeof first, "\n%06d\t", static_cast<int>(fragments.front()->FirstItem()));
    EXPECT_NE(text.find(first), std::string::npos);
}

} // namespace
