#pragma once
// What the session entries' tests share: the kernel stand-in as the driver's kernel, the
// recording probe driver behind the facade, and a session brought up the host's way.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"
#include "FacadeTestSupport.h"
#include "RecordingProbeDriver.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJTagDriver.h"
#include "kernel/KernelSim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SessionTest : public DriverTest
{
protected:
    static constexpr uint32_t kCpuIdCortexM4 = 0x410FC241;

    void SetUp() override
    {
        DriverTest::SetUp();
        driver.Clear();
        FakeTime::now = 1000;
        FakeTime::alsoYield = true;
        WinSetTickSource(&FakeTime::Ticks);
        WinSetSleepHook(&FakeTime::Sleep);
    }
    void TearDown() override
    {
        WinSetTickSource(nullptr);
        WinSetSleepHook(nullptr);
        DriverTest::TearDown();
    }

    void PutWord(uint32_t address, uint32_t value)
    {
        driver.Fill(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
    }

    // The host's order up to a started session: the target a Cortex-M4 unless the options say
    // otherwise, the application announced.
    void StartSession(std::vector<const char*> options = {"--cpu", "Cortex-M4"}, bool announce = true)
    {
        PutWord(0xE000ED00, kCpuIdCortexM4);
        ASSERT_EQ(t->DbDriverInit(kernel.Table()), 0);
        ASSERT_EQ(t->DbOptionsParse(static_cast<int32_t>(options.size()), options.data()), 0) << KernelLog();
        ASSERT_EQ(t->DbSetupComplete(), 0) << KernelLog();
        if (announce)
        {
            uint8_t value[32] = {};
            ASSERT_EQ(t->DbPropertyQuery("zel_application_download", 0, value), 0);
        }
        ASSERT_EQ(t->DbSessionStart(), 0) << KernelLog();
    }

    // Downloads bytes at an address the host's way, in pieces of `piece` bytes.
    int16_t Download(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t piece = 4096,
                     uint64_t entry = 0x08000101)
    {
        const int16_t begun = t->DbDownloadBegin("/x/app.out");
        if (begun != 0)
            return begun;
        for (size_t offset = 0; offset < bytes.size(); offset += piece)
        {
            const uint32_t count = static_cast<uint32_t>(std::min<size_t>(piece, bytes.size() - offset));
            const DkLocation at{0, 0, address + offset};
            const int16_t written = t->DbMemoryWrite(0, &at, count, bytes.data() + offset, nullptr);
            if (written != 0)
                return written;
        }
        const DkLocation at{0, 0, entry};
        return t->DbDownloadEnd(&at);
    }

    std::string KernelLog()
    {
        std::string all;
        for (const KsLogLine& line : kernel.Model().LogLines())
            all += line.text + "\n";
        return all.substr(std::min(mark, all.size()));
    }
    // From now on KernelLog shows only what comes after this point.
    void MarkLog()
    {
        mark = 0;
        mark = KernelLog().size();
    }
    size_t mark = 0;
    size_t CountInLog(const std::string& text)
    {
        const std::string log = KernelLog();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    DkDriverFunctions* t = DriverApi_5();
    KernelSim kernel;
    RecordingProbeDriver& driver = RecordingProbeDriver::Instance();
};
