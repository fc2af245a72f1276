#pragma once
// The ST-LINK probe driver over its own device layer, against the board behind the library
// stand-in, with the driver's target information, the host's storages and the messages the
// driver showed, as the host log received them.
#include "StlinkFixture.h"
#include "driver/TdEmuTargetInfo.h"
#include "mfc/CDialog.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "stlink/TdSTLinkDriver.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Every report the driver made: (kind, text), kinds 1 information, 2 warning, 3 error.
class HostLog
{
public:
    static HostLog& Instance()
    {
        static HostLog log;
        return log;
    }
    static void Write(int kind, const std::string& text) { Instance().Add(kind, text); }
    void Add(int kind, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(kind, text);
    }
    std::vector<std::pair<int, std::string>> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string All()
    {
        std::string all;
        for (const auto& line : Lines())
            all += line.second + "\n";
        return all;
    }
    bool Contains(const std::string& text) { return All().find(text) != std::string::npos; }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

// A V1 probe: first family, old firmware without 16-bit transfers or a reset pin command.
inline StlinkSimProbe V1Probe(const std::string& serial = "")
{
    StlinkSimProbe probe;
    probe.serial = serial;
    probe.pid = 0x3744;
    probe.v = 1;
    probe.j = 13;
    return probe;
}

inline StlinkSimProbe V2Probe(const std::string& serial, uint16_t pid = 0x374B)
{
    StlinkSimProbe probe;
    probe.serial = serial;
    probe.pid = pid;
    return probe;
}

class STLinkDriverFixture : public StlinkFixture
{
protected:
    void SetUp() override
    {
        UxSetUsingMode(UxUsingMode::Testing);
        SetHostLogWriter(&HostLog::Write);
        HostLog::Instance().Clear();
        ResetDriverErrorCode();
    }

    void TearDown() override
    {
        m_driver.reset();
        SetTargetInfo(nullptr);
        m_info.reset();
        StlinkFixture::TearDown();
        AfxSetModalUser(nullptr);
        UxPersistentStorage::Close("Debug");
        UxPersistentStorage::Close("Global");
        SetHostLogWriter(nullptr);
        UxSetUsingMode(UxUsingMode::Batch);
        ResetDriverErrorCode();
    }

    // A board running the firmware behind the given probes, and a driver over a device layer
    // of its own.
    void Attach(const std::vector<StlinkSimProbe>& probes = {StlinkSimProbe{}},
                const SimBoardConfig& config = {})
    {
        m_driver.reset();
        StartBoard(config, probes.empty() ? StlinkSimProbe{} : probes.front());
        StlinkSim_SetProbes(probes);
        m_driver = std::make_unique<TdSTLinkDriver>(*m_dev, kLibraryDir);
    }

    // The options entry: the target information first, then the probe driver's own.
    void Options(std::vector<const char*> words)
    {
        SetTargetInfo(nullptr);
        m_info = std::make_unique<TdEmuTargetInfo>();
        m_info->SetDriverType(TdDriverType::StLink);
        SetTargetInfo(m_info.get());
        m_info->ParseOptions(static_cast<int>(words.size()), words.data());
        m_driver->ParseOptions(static_cast<int>(words.size()), words.data());
    }

    // The text of the error a call raised, or "" when it raised none.
    template <typename Call> std::string ErrorOf(Call&& call)
    {
        HostLog::Instance().Clear();
        try
        {
            call();
        }
        catch (const DbuErrorException&)
        {
            return HostLog::Instance().All();
        }
        return "";
    }

    // Connects with the options; fails the test when the connect raised.
    void Connected(std::vector<const char*> words = {"--cpu", "Cortex-M4", "--drv_interface", "swd"})
    {
        Options(std::move(words));
        const std::string error = ErrorOf([&] { m_driver->Connect(); });
        ASSERT_EQ(error, "");
        StlinkSim_ClearBlocks();
        HostLog::Instance().Clear();
    }

    static std::vector<uint32_t> AircrWrites()
    {
        std::vector<uint32_t> values;
        for (const auto& block : BlocksOf(DbgCommandId::WriteDebug32))
            if (block.Word(2) == DbgDev::kAircr)
                values.push_back(block.Word(6));
        return values;
    }

    static std::vector<uint8_t> HardResetActions()
    {
        std::vector<uint8_t> actions;
        for (const auto& block : BlocksOf(DbgCommandId::TargetHardReset))
            actions.push_back(block.cdb[2]);
        return actions;
    }

    std::unique_ptr<TdEmuTargetInfo> m_info;
    std::unique_ptr<TdSTLinkDriver> m_driver;
};
