#pragma once
// The J-Link probe driver against the library stand-in: the driver's texts and shown messages,
// a target information built from options, and the board running the test firmware (or the
// classic core model) behind the simulated probe.
#include "DriverTestSupport.h"
#include "driver/TdEmuTargetInfo.h"
#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "jlink/TdJLinkDriver.h"
#include "target/SimBoard.h"
#include "target/SimDebugPort.h"
#include "target/SimImage.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kJLinkLibraryDir = ZEL_JLINK_LIBRARY_DIR;
// The register zone's PC.
inline constexpr uint32_t kPcAddress = 492;

// A clock that moves a second each time it is read, so time limits run out after a few polls.
inline std::atomic<uint64_t> g_fakeNow{0};
inline uint64_t FastClock()
{
    return g_fakeNow += 1000;
}

struct Words
{
    Words(std::initializer_list<const char*> list) : words(list) {}
    std::vector<const char*> words;
    int argc() const { return static_cast<int>(words.size()); }
    const char* const* argv() const { return words.data(); }
};

class JLinkTest : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        JLinkSim_Reset();
        driver.SetLibraryDirectory(kJLinkLibraryDir);
    }

    void TearDown() override
    {
        if (driver.Library().IsBound())
        {
            try
            {
                driver.Disconnect();
            }
            catch (const DbuErrorException&)
            {
            }
        }
        JLinkSim_Reset();
        SetTargetInfo(nullptr);
        WinSetTickSource(nullptr);
        UxSetUsingMode(UxUsingMode::Testing);
        DriverTest::TearDown();
    }

    // The target information of the options, installed as the driver's.
    void UseTarget(const Words& options)
    {
        info = std::make_unique<TdEmuTargetInfo>();
        ASSERT_EQ(info->ParseOptions(options.argc(), options.argv()), 0);
        SetTargetInfo(info.get());
    }

    void ParseDriverOptions(const Words& options)
    {
        ASSERT_EQ(driver.ParseOptions(options.argc(), options.argv()), 0);
    }

    void StartBoard(const SimBoardConfig& config = {}, const char* firmware = ZEL_FIRMWARE_ELF)
    {
        image = std::make_unique<SimImage>(SimImage::FromElf(firmware));
        board = std::make_unique<SimBoard>(config);
        board->Load(*image);
        board->PowerOn();
        JLinkSim_AttachBoard(board.get());
    }

    // A Cortex-M4 board connected through USB 0 over SWD, halted after the connect's reset.
    void ConnectBoard(const Words& targetOptions = {"--cpu", "Cortex-M4", "--drv_communication", "USB0",
                                                    "--drv_interface", "SWD"})
    {
        StartBoard();
        UseTarget(targetOptions);
        ParseDriverOptions({});
        Connect();
    }

    void Connect()
    {
        try
        {
            ASSERT_EQ(driver.Connect(), 0);
        }
        catch (const DbuErrorException&)
        {
            FAIL() << "connect failed: " << ShownMessages::Instance().All();
        }
        JLinkSim_ClearCalls();
    }

    // An ARM9 core model connected through USB 0 over JTAG.
    void ConnectClassic(const JLinkSimClassicCore& core = {},
                        const Words& targetOptions = {"--cpu", "ARM9TDMI", "--drv_communication", "USB0"})
    {
        JLinkSim_UseClassicCore(core);
        UseTarget(targetOptions);
        ParseDriverOptions({});
        Connect();
    }

    // The error the operation raised, as shown (without the error prefix of the host's log), or
    // "" when it raised none.
    template <typename Operation> std::string ErrorOf(Operation&& operation)
    {
        ShownMessages::Instance().Clear();
        try
        {
            operation();
        }
        catch (const DbuErrorException&)
        {
            return LastError();
        }
        return "";
    }

    // The last error line shown, without its prefix.
    static std::string LastError()
    {
        static const std::string kPrefix = "Driver error: ";
        std::string last;
        for (const auto& [kind, text] : ShownMessages::Instance().Lines())
            if (text.compare(0, kPrefix.size(), kPrefix) == 0)
                last = text.substr(kPrefix.size());
        return last;
    }

    static std::string Text(uint32_t id) { return LoadStr(id); }

    uint32_t Symbol(const std::string& name) const
    {
        auto address = image->Symbol(name);
        EXPECT_TRUE(address.has_value()) << name;
        return address.value_or(0);
    }

    uint32_t BoardRead32(uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_TRUE(board->ReadMemory(address, 4, value));
        return value;
    }

    // A core register as the board's debug port reads it (the core must be halted).
    uint32_t BoardRegister(uint32_t selector)
    {
        SimDebugPort port(*board);
        uint32_t value = 0;
        EXPECT_EQ(port.Write32(0xE000EDF4, selector), SimAccessResult::Ok);
        EXPECT_EQ(port.Read32(0xE000EDF8, value), SimAccessResult::Ok);
        return value;
    }

    static DkLocation At(uint32_t zone, uint64_t address) { return DkLocation{zone, 0, address}; }

    // Names of the library functions called, in order.
    static std::vector<std::string> CallNames()
    {
        std::vector<std::string> names;
        for (const JLinkSimCall& call : JLinkSim_Calls())
            names.push_back(call.name);
        return names;
    }

    TdJLinkDriver driver;
    std::unique_ptr<TdEmuTargetInfo> info;
    std::unique_ptr<SimImage> image;
    std::unique_ptr<SimBoard> board;
};
