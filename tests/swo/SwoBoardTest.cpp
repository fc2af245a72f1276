// The SWO engine on the simulated board behind the ST-LINK probe driver, reached through the
// probe-driver facade as a session reaches it: the trace units it programs at go, and the
// firmware's ITM text and PC samples arriving as records in the SWO trace provider's store.
#include "../common/ZelOwnProcess.h"
#include "../stlink/STLinkThroughFacade.h"

#include "driver/TdJtagFacade.h"
#include "kernelapi/DkNotifications.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/swo/SwoFeatures.h"
#include "trace/swo/TdJTagTraceSWO.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"
#include "trace/swo/TdJTagTraceSWOTimeExtract.h"
#include "trace/swo/TdSwoTraceServices.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace
{

constexpr auto kWatchdog = std::chrono::seconds(60);

struct RegisterWrite
{
    uint32_t address;
    uint32_t value;
    bool operator==(const RegisterWrite&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const RegisterWrite& write)
{
    return stream << std::hex << "0x" << write.address << " <- 0x" << write.value;
}

class SwoOnBoard : public STLinkThroughFacade
{
protected:
    void TearDown() override
    {
        DestroyTraceProviderTable();
        DestroySwoFeatureClients();
        STLinkThroughFacade::TearDown();
    }

    // Connected with the SWO engine chosen and the SWO provider installed and collecting.
    void SessionWithSwo()
    {
        InstallSwoTrace();
        Bound(
            {"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_swo_clock_setup", "72000000,0,2000000"});
        UxPersistentStorage::Open("Debug");
        CreateSwoFeatureClients();
        ASSERT_EQ(ErrorOf([] { JtagConnect(); }), "");
        ASSERT_TRUE(JtagSwoEngineChosen());
        CreateSwoTraceProvider();
        provider_ = SwoTraceProvider();
        ASSERT_NE(provider_, nullptr);
        provider_->SetEnabled(true);
        provider_->SetCaptureOn(true);
        if (!m_board->IsHalted())
            ASSERT_EQ(JtagStop(), 0);
    }

    // The words the probe wrote into the trace units' registers, in order.
    static std::vector<RegisterWrite> TraceUnitWrites()
    {
        std::vector<RegisterWrite> writes;
        for (const auto& block : StlinkSim_Blocks())
        {
            uint32_t value = 0;
            if (IsOf(block, DbgCommandId::WriteDebug32))
                value = block.Word(6);
            else if (IsOf(block, DbgCommandId::WriteMem32) && block.dataOut.size() >= 4)
                value = block.dataOut[0] | block.dataOut[1] << 8 | block.dataOut[2] << 16 |
                        uint32_t{block.dataOut[3]} << 24;
            else
                continue;
            const uint32_t address = block.Word(2);
            if (address >= 0xE0000000 && address < 0xE0100000 && address != 0xE000EDF0 /* DHCSR */)
                writes.push_back({address, value});
        }
        return writes;
    }

    TdJTagTraceSWODataProvider* provider_ = nullptr;
};

TEST_F(SwoOnBoard, GoProgramsTheTraceUnitsInOrder)
{
    ZEL_IN_OWN_PROCESS();
    SessionWithSwo();
    TdSwoHwSettings settings = TheSwoEngine().GetSettings();
    EXPECT_EQ(settings.CpuClock, 72000000u);
    settings.ITMportsEnable = 0x21;
    settings.TimeStampPrescData = 2;
    settings.PcSampCYCTAP = 0;
    settings.PcSampPOSTCNT = 3;
    TheSwoEngine().SetSettings(settings);
    TheSwoEngine().SetEventCounterEnables(true, false, false, false, true);
    ASSERT_TRUE(RequestFeature("PC_SAMPLING", "FORCED_SAMPLE", true));
    ASSERT_TRUE(RequestFeature("SWO_EXCEPTIONS", "SWO_EXCP_WIN", true));
    // Timestamps stay off: TSENA is written 0 although the register has it set, and SYNCTAP
    // keeps the target's value.
    ASSERT_TRUE(m_board->WriteMemory(0xE000EDFC, 4, 0x01000000));
    ASSERT_TRUE(m_board->WriteMemory(0xE0000FB0, 4, 0xC5ACCE55));
    ASSERT_TRUE(m_board->WriteMemory(0xE0000E80, 4, 0x00000003));
    uint32_t dwtBefore = 0;
    ASSERT_TRUE(m_board->ReadMemory(0xE0001000, 4, dwtBefore));
    ASSERT_TRUE(m_board->WriteMemory(0xE0001000, 4, (dwtBefore & ~0xC00u) | 0x800u | (1u << 22)));
    ASSERT_TRUE(m_board->ReadMemory(0xE0001000, 4, dwtBefore));
    const uint32_t tcrBefore = [&]
    {
        uint32_t value = 0;
        EXPECT_TRUE(m_board->ReadMemory(0xE0000E80, 4, value));
        return value;
    }();
    uint32_t demcr = 0;
    ASSERT_TRUE(m_board->ReadMemory(0xE000EDFC, 4, demcr));

    StlinkSim_ClearBlocks();
    TheSwoEngine().Start();
    const uint32_t prescaler = TheSwoEngine().GetSettings().Prescaler;
    const uint32_t tcr = (tcrBefore & 0xFF81FCFD) | 0x0001000D | (2u << 8);
    uint32_t dwt = (dwtBefore | (1u << 17) | (1u << 21)) & 0xFFBEEC01;
    dwt |= (1u << 16) | (1u << 12) | (3u << 5) | (3u << 1) | 1u;
    const std::vector<RegisterWrite> expected = {
        {0xE000EDFC, demcr | 0x01000000},
        {0xE00400F0, 2},
        {0xE0040010, prescaler - 1},
        {0xE0000FB0, 0xC5ACCE55},
        {0xE0000E80, tcr},
        {0xE0000E40, 0xF},
        {0xE0000E00, 0x21},
        {0xE0001000, dwt},
        {0xE0040304, 0x100},
    };
    EXPECT_EQ(TraceUnitWrites(), expected);
    EXPECT_TRUE(TheSwoEngine().IsCaptureRunning());
    EXPECT_EQ(tcr & 2u, 0u);
    EXPECT_EQ(dwt & 0xC00u, 0x800u);
    TheSwoEngine().Stop();
    EXPECT_FALSE(TheSwoEngine().IsCaptureRunning());
}

// The road of a session: go starts the capture, polls while the core runs queue the probe's
// bytes, the worker decodes them into the store; after the stop the drain polls and the end
// marker flush the rest.
TEST_F(SwoOnBoard, FirmwareTextAndPcSamplesArriveAsRecords)
{
    ZEL_IN_OWN_PROCESS();
    SessionWithSwo();
    TdSwoHwSettings settings = TheSwoEngine().GetSettings();
    settings.ITMportsEnable = 1;
    settings.ITMportsTermIO = 1;
    TheSwoEngine().SetSettings(settings);
    ASSERT_TRUE(RequestFeature("SWO_MISC", "SWO_MISC_ITM", true));
    ASSERT_TRUE(RequestFeature("PC_SAMPLING", "FORCED_SAMPLE", true));
    ASSERT_TRUE(RequestFeature("SWO_TIMESTAMPS", "FORCED_TIMESTAMPS", true));
    std::mutex mutex;
    std::string terminal;
    TheSwoEngine().SetTerminalOutput(
        [&](const uint8_t* bytes, uint32_t count)
        {
            std::lock_guard lock(mutex);
            terminal.append(reinterpret_cast<const char*>(bytes), count);
        });
    const auto text = [&]
    {
        std::lock_guard lock(mutex);
        return terminal;
    };

    JtagTraceStart();
    ASSERT_TRUE(m_board->WriteMemory(Sym("g_printRequest"), 4, 1));
    ASSERT_EQ(JtagGo(), 0);
    // The first PC sample is due a sampling period into the run: the run goes on until the text
    // came and the core has run well past a few periods, however slow the machine.
    const uint64_t firstInstruction = m_board->Instructions();
    const auto end = std::chrono::steady_clock::now() + kWatchdog;
    while ((text().find("Hello, SWO!\n") == std::string::npos ||
            m_board->Instructions() - firstInstruction < 200000) &&
           std::chrono::steady_clock::now() < end)
    {
        JtagPollSwo(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(JtagStop(), 0);
    JtagTraceStop();
    while (JtagPollSwo(false))
    {
    }
    JtagPollSwo(true);
    // The run's cycles, from the cycle counter that go switched on, bound the next run's first
    // timestamp.
    EXPECT_EQ(TheSwoEngine().LastRunCycles(), 0u);
    JtagTraceFetch(0, 0);
    EXPECT_GT(TheSwoEngine().LastRunCycles(), 0u);
    EXPECT_NE(text().find("Hello, SWO!\n"), std::string::npos) << text();

    // The store holds the ITM packets of the text and the board's PC samples.
    std::string itmText;
    int pcSamples = 0;
    const auto scan = [&]
    {
        itmText.clear();
        pcSamples = 0;
        const int32_t items = provider_->GetItemCount();
        for (int32_t item = 0; item < items; ++item)
        {
            std::vector<std::string> cells;
            DkLocation location{};
            bool notCode = true;
            EXPECT_TRUE(provider_->ReadItem(item, &location, &cells, &notCode));
            if (cells.size() < 5)
                continue;
            if (cells[3] == "ITM(0)")
                itmText += static_cast<char>(std::stoul(cells[4], nullptr, 16));
            if (cells[3] == "PC")
            {
                ++pcSamples;
                EXPECT_FALSE(notCode);
                EXPECT_GE(location.address, 0x08000000u);
                EXPECT_LT(location.address, 0x08100000u);
            }
        }
        return itmText.find("Hello, SWO!\n") != std::string::npos && pcSamples > 0;
    };
    const auto until = std::chrono::steady_clock::now() + kWatchdog;
    while (!scan() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(itmText.find("Hello, SWO!\n"), std::string::npos) << itmText;
    EXPECT_GT(pcSamples, 0);
}

// A section that lacks one key loads as the defaults, the ITM log path included; a clock
// auto-detection then takes the fastest clock the probe allows.
TEST_F(SwoOnBoard, APartialSettingsSectionLoadsAsDefaultsAndAutoDetectTakesTheFastestClock)
{
    ZEL_IN_OWN_PROCESS();
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    for (const char* key :
         {"OverrideDefaultClocks", "CpuClock", "ClockAutoDetect", "ClockWanted", "JtagSpeed", "Prescaler",
          "TimeStampPrescIndex", "TimeStampPrescData", "PcSampCYCTAP", "PcSampPOSTCNT", "ITMportsEnable",
          "ITMportsTermIO", "ITMportsLogFile"})
        storage.Store("SWOTraceHWSettings", key, uint32_t{1});
    storage.Store("SWOTraceHWSettings", "ITMlogFile", std::string("/elsewhere/itm.log"));
    SessionWithSwo();
    const TdSwoHwSettings loaded = TheSwoEngine().GetSettings();
    EXPECT_EQ(loaded.ITMlogFile, "$PROJ_DIR$/ITM.log");
    EXPECT_EQ(loaded.ITMportsEnable, 0u);
    EXPECT_EQ(loaded.TimeStampPrescData, 0u);

    // Complete now, with auto-detection on and a wanted clock the probe cannot reach.
    TheSwoEngine().Shutdown();
    storage.Store("SWOTraceHWSettings", "ClockAutoDetect", uint32_t{1});
    storage.Store("SWOTraceHWSettings", "ClockWanted", uint32_t{1000});
    storage.Store("SWOTraceHWSettings", "OverrideDefaultClocks", uint32_t{1});
    TheSwoEngine().Initialize();
    const TdSwoHwSettings detected = TheSwoEngine().GetSettings();
    ASSERT_GT(detected.smallestDivider, 0u);
    EXPECT_EQ(detected.ClockWanted, detected.probeBaseFrequency / detected.smallestDivider);
}

// Stimulus port 0 carries the application's standard output only when the application says so
// by its stdout symbol; an application without it (the board's firmware) loses port 0 at the
// next application change, even when the user had switched it on. The other ports stay.
TEST_F(SwoOnBoard, AnApplicationWithoutTheSwoStdoutSymbolLosesPortZeroAtTheNextChange)
{
    ZEL_IN_OWN_PROCESS();
    SessionWithSwo();
    const auto itmWanted = []
    {
        const DbuFeatureManager* misc = FindFeatureManager("SWO_MISC");
        return misc && misc->IsOn();
    };
    constexpr int32_t kApplicationChangedKernelCode = 9; // subscribers see 7
    ASSERT_EQ(MapKernelNotification(kApplicationChangedKernelCode), 7);

    struct Case
    {
        uint32_t enabled, termIo;
        uint32_t enabledAfter, termIoAfter;
        bool itmAfter;
    };
    for (const Case c : {Case{0x5, 0x5, 0x4, 0x4, true}, Case{0x1, 0x1, 0x0, 0x0, false}})
    {
        TdSwoHwSettings settings = TheSwoEngine().GetSettings();
        settings.ITMportsEnable = c.enabled;
        settings.ITMportsTermIO = c.termIo;
        TheSwoEngine().SetSettings(settings);
        ASSERT_TRUE(RequestFeature("SWO_MISC", "SWO_MISC_ITM", true));
        DispatchKernelNotification(kApplicationChangedKernelCode);
        EXPECT_EQ(TheSwoEngine().GetSettings().ITMportsEnable, c.enabledAfter);
        EXPECT_EQ(TheSwoEngine().GetSettings().ITMportsTermIO, c.termIoAfter);
        EXPECT_EQ(itmWanted(), c.itmAfter);
    }
}

// The ITM log file is written anew at the first run after the library was loaded and appended
// to at every later run.
TEST_F(SwoOnBoard, ItmLogFileIsTruncatedOnceThenAppendedTo)
{
    ZEL_IN_OWN_PROCESS();
    const std::string path = ::testing::TempDir() + "swo-itm.log";
    {
        std::ofstream old(path);
        old << "from an earlier load\n";
    }
    SessionWithSwo();
    TdSwoHwSettings settings = TheSwoEngine().GetSettings();
    settings.ITMportsEnable = 1;
    settings.ITMportsLogFile = 1;
    settings.ITMlogFile = path;
    TheSwoEngine().SetSettings(settings);
    ASSERT_TRUE(RequestFeature("SWO_MISC", "SWO_MISC_ITM", true));

    int32_t expectedItems = 0;
    for (const char* text : {"ab", "cd"})
    {
        TheSwoEngine().Start();
        const uint8_t bytes[] = {0x02, static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1])};
        TdTraceQueueSwoBytes(bytes, sizeof bytes, true);
        ++expectedItems;
        const auto end = std::chrono::steady_clock::now() + kWatchdog;
        while (provider_->GetItemCount() < expectedItems && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(provider_->GetItemCount(), expectedItems);
        TheSwoEngine().Stop();
    }
    std::ifstream file(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(content, "abcd");
}

// The ITM part of an ETMv3 capture, in a session that chose the SWO engine: it reaches the SWO
// trace list as well as dating the ETM bytes, and the run's cycles come from the board's DWT
// cycle counter.
TEST_F(SwoOnBoard, ItmOfAnEtmCaptureReachesTheSwoListAndDatesTheEtmBytes)
{
    ZEL_IN_OWN_PROCESS();
    SessionWithSwo();
    TdSwoEtm3ItmConsumer& consumer = TheSwoEtm3ItmConsumer();
    consumer.ResetForNewCapture();
    consumer.UpdateCycleBase();
    const std::vector<uint8_t> itm = {0x01, 'H', 0x01, 'i', 0xC0, 100};
    const std::vector<uint32_t> etmBefore = {0, 0, 1, 1, 2, 2};
    std::vector<uint64_t> marks(3, 7);
    consumer.ConsumeItm(itm, etmBefore, marks);
    EXPECT_EQ(marks, (std::vector<uint64_t>{0, 100, 100}));
    const auto end = std::chrono::steady_clock::now() + kWatchdog;
    while (provider_->GetItemCount() < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(provider_->GetItemCount(), 3);
    std::vector<std::string> cells;
    ASSERT_TRUE(provider_->ReadItem(1, nullptr, &cells, nullptr));
    EXPECT_EQ(cells.at(3), "ITM(0)");
    EXPECT_EQ(cells.at(4), "0x69 ");
}

// Takes the event records the decoder hands on; the worker pushes, the test reads.
class RecordingLogSink : public TdSwoLogSink
{
public:
    void PushInterrupts(std::unique_ptr<SwoInterruptRecord[]>, int32_t) override {}
    void PushDataLog(std::unique_ptr<SwoDataLogRecord[]>, int32_t) override {}
    void PushEvents(std::unique_ptr<SwoEventRecord[]> records, int32_t count) override
    {
        std::lock_guard lock(mutex);
        events.insert(events.end(), records.get(), records.get() + count);
    }
    std::vector<SwoEventRecord> Events(size_t atLeast)
    {
        const auto end = std::chrono::steady_clock::now() + kWatchdog;
        for (;;)
        {
            {
                std::lock_guard lock(mutex);
                if (events.size() >= atLeast || std::chrono::steady_clock::now() >= end)
                    return events;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::mutex mutex;
    std::vector<SwoEventRecord> events;
};

// The ITM part of an ETMv3 capture feeds the event log as the SWO line does: the writes to ports 1
// to 4 become events. A capture that lost its start puts an overflow before them, as data lost
// on the line does, and the end of a capture completes the event whose timestamp never came (the
// next capture starts the decoder afresh).
TEST_F(SwoOnBoard, ItmOfAnEtmCaptureFeedsTheEventLogAndMarksWhatTheCaptureLost)
{
    ZEL_IN_OWN_PROCESS();
    SessionWithSwo();
    RecordingLogSink sink;
    TheSwoEngine().SetLogSink(&sink);
    TheSwoEngine().SetEventLogEnabled(true);
    TheSwoEngine().Start();
    TdSwoEtm3ItmConsumer& consumer = TheSwoEtm3ItmConsumer();
    consumer.ResetForNewCapture();

    struct Expected
    {
        uint8_t flags;
        uint8_t channel;
        uint32_t value;
    };
    std::vector<Expected> expected;
    for (const bool lost : {true, false})
    {
        consumer.UpdateCycleBase();
        if (lost)
        {
            consumer.ItmStartLost();
            expected.push_back({kSwoLogOverflow, 0, 0});
        }
        // Port 1 and its timestamp, then port 2 with no timestamp after it.
        const std::vector<uint8_t> itm = {0x09, 0x41, 0xC0, 100, 0x12, 0x34, 0x12};
        const std::vector<uint32_t> etmBefore(itm.size(), 0);
        std::vector<uint64_t> marks(1);
        consumer.ConsumeItm(itm, etmBefore, marks);
        consumer.ItmEnded();
        expected.push_back({0, 0, 0x41});
        expected.push_back({kSwoEventValue2, 1, 0x1234});
    }
    const std::vector<SwoEventRecord> events = sink.Events(expected.size());
    TheSwoEngine().SetLogSink(nullptr);
    ASSERT_EQ(events.size(), expected.size());
    for (size_t index = 0; index < events.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(events[index].flags & ~kSwoLogExactTime, expected[index].flags);
        EXPECT_EQ(events[index].channel, expected[index].channel);
        EXPECT_EQ(events[index].value, expected[index].value);
    }
}

} // namespace
