// The SWO trace window over a store that a real run filled: the test firmware on the simulated
// board behind the ST-LINK driver, reached through the probe-driver facade, with ITM text and PC
// sampling on; the window's printed rows show the firmware's text and samples inside its code.
#include "../common/ZelOwnProcess.h"
#include "../stlink/STLinkThroughFacade.h"

#include "driver/TdJtagFacade.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/swo/SwoFeatures.h"
#include "trace/swo/TdJTagTraceSWO.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"
#include "trace/swo/TdSwoTraceServices.h"
#include "tracewindows/DbuTraceWindows.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace
{

constexpr auto kWatchdog = std::chrono::seconds(60);

class SwoTraceWindowOnBoard : public STLinkThroughFacade
{
protected:
    void TearDown() override
    {
        UxCloseAllListWindows();
        DestroyTraceProviderTable();
        UxPumpUiQueue();
        DestroySwoFeatureClients();
        STLinkThroughFacade::TearDown();
    }
};

TEST_F(SwoTraceWindowOnBoard, TheWindowShowsTheFirmwaresTextAndPcSamplesInsideItsCode)
{
    ZEL_IN_OWN_PROCESS();
    InstallTraceWindows();
    InstallSwoTrace();
    Bound({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_swo_clock_setup", "72000000,0,2000000"});
    UxPersistentStorage::Open("Debug");
    CreateSwoFeatureClients();
    ASSERT_EQ(ErrorOf([] { JtagConnect(); }), "");
    ASSERT_TRUE(JtagSwoEngineChosen());
    CreateSwoTraceProvider();
    TdJTagTraceSWODataProvider* provider = SwoTraceProvider();
    ASSERT_NE(provider, nullptr);
    provider->SetEnabled(true);
    provider->SetCaptureOn(true);
    if (!m_board->IsHalted())
        ASSERT_EQ(JtagStop(), 0);
    TdSwoHwSettings settings = TheSwoEngine().GetSettings();
    settings.ITMportsEnable = 1;
    settings.ITMportsTermIO = 1;
    TheSwoEngine().SetSettings(settings);
    ASSERT_TRUE(RequestFeature("SWO_MISC", "SWO_MISC_ITM", true));
    ASSERT_TRUE(RequestFeature("PC_SAMPLING", "FORCED_SAMPLE", true));
    UxListWindow* window = UxOpenListWindow("Extra-Trace");
    ASSERT_NE(window, nullptr);

    JtagTraceStart();
    ASSERT_TRUE(m_board->WriteMemory(Sym("g_printRequest"), 4, 1));
    ASSERT_EQ(JtagGo(), 0);
    // The rows the window prints, split into cells, and the ITM text they spell.
    std::vector<std::vector<std::string>> rows;
    std::string itmText;
    bool sampled = false;
    const auto read = [&]
    {
        UxPumpUiQueue();
        rows.clear();
        itmText.clear();
        sampled = false;
        std::istringstream lines(window->Text());
        std::string line;
        while (std::getline(lines, line))
        {
            std::vector<std::string> cells;
            std::istringstream split(line);
            std::string cell;
            while (std::getline(split, cell, '|'))
            {
                const auto first = cell.find_first_not_of(' ');
                cells.push_back(first == std::string::npos
                                    ? ""
                                    : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
            }
            if (cells.size() >= 5 && cells[3] == "ITM(0)")
                itmText += static_cast<char>(std::stoul(cells[4], nullptr, 16));
            sampled = sampled || (cells.size() >= 5 && cells[3] == "PC");
            rows.push_back(std::move(cells));
        }
        return itmText.find('\n') != std::string::npos;
    };
    // The core runs until it has printed its text and been sampled: the first sample comes a
    // sampling period into the run.
    const auto printedAndSampled = [&] { return read() && sampled; };
    const auto end = std::chrono::steady_clock::now() + kWatchdog;
    while (!printedAndSampled() && std::chrono::steady_clock::now() < end)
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
    // The window holds every record of the store once the worker has stored the drained rest.
    int64_t stored = -1;
    const auto caughtUp = [&]
    {
        stored = provider->GetItemCount();
        return read() && static_cast<int64_t>(rows.size()) == stored + 2;
    };
    const auto until = std::chrono::steady_clock::now() + kWatchdog;
    while (!caughtUp() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(static_cast<int64_t>(rows.size()), stored + 2) << window->Text();
    EXPECT_EQ(rows[0], std::vector<std::string>{"SWO Trace"});
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"Index", "Packet", "Cycles", "Event", "Value", "Trace", "Comment"}));

    // The code the samples must land in: the loaded segment that holds the entry point.
    const uint32_t entry = m_image->Entry().value_or(0);
    uint32_t codeStart = 0;
    uint32_t codeEnd = 0;
    for (const auto& segment : m_image->Segments())
        if (entry >= segment.address && entry - segment.address < segment.bytes.size())
        {
            codeStart = segment.address;
            codeEnd = segment.address + static_cast<uint32_t>(segment.bytes.size());
        }
    ASSERT_LT(codeStart, codeEnd);

    // Each row shows its packet's bytes and what they decode to; timestamps are off.
    std::vector<std::string> itmRows;
    int pcSamples = 0;
    for (size_t row = 2; row < rows.size(); ++row)
    {
        const std::vector<std::string>& cells = rows[row];
        ASSERT_GE(cells.size(), 6u) << window->Text();
        char index[24];
        std::snprintf(index, sizeof index, "%06zu", row - 2);
        EXPECT_EQ(cells[0], index);
        EXPECT_EQ(cells[2], "0");
        EXPECT_EQ(cells[5], "");
        const uint32_t value = static_cast<uint32_t>(std::stoul(cells[4], nullptr, 16));
        char packet[16];
        if (cells[3] == "ITM(0)")
        {
            std::snprintf(packet, sizeof packet, "01%02X", value);
            itmRows.push_back(cells[1] + " " + cells[4]);
        }
        else if (cells[3] == "PC")
        {
            ++pcSamples;
            std::snprintf(packet, sizeof packet, "17%02X%02X%02X%02X", value & 0xFF, value >> 8 & 0xFF,
                          value >> 16 & 0xFF, value >> 24);
            EXPECT_GE(value, codeStart) << cells[4];
            EXPECT_LT(value, codeEnd) << cells[4];
        }
        else
        {
            ADD_FAILURE() << "unexpected row " << row << " in\n" << window->Text();
            continue;
        }
        EXPECT_EQ(cells[1], packet);
    }
    // The firmware prints its text once, one ITM byte per character.
    EXPECT_EQ(itmRows, (std::vector<std::string>{"0148 0x48", "0165 0x65", "016C 0x6c", "016C 0x6c",
                                                 "016F 0x6f", "012C 0x2c", "0120 0x20", "0153 0x53",
                                                 "0157 0x57", "014F 0x4f", "0121 0x21", "010A 0x0a"}));
    EXPECT_EQ(itmText, "Hello, SWO!\n");
    // How many samples the run gives depends on how long it ran; the store has at least one.
    EXPECT_GE(pcSamples, 1);
}

} // namespace
