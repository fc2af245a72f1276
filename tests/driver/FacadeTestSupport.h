#pragma once
// What the facade's tests share: the recording probe driver bound as the current driver, a
// target described by options, and a time base that moves only when the code under test
// sleeps, so that waits of seconds take no time and never depend on the machine's speed.
#include "DriverTestSupport.h"
#include "RecordingProbeDriver.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "norfra/UxUsingMode.h"
#include "win/WinSleep.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace FakeTime
{
inline std::atomic<uint64_t> now{0};
inline std::atomic<bool> alsoYield{false};
inline uint64_t Ticks()
{
    return now.load();
}
// A sleep moves the clock on by its length; with `alsoYield` it also gives other threads a
// moment of real time.
inline void Sleep(uint32_t milliseconds)
{
    now += milliseconds;
    if (alsoYield.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}
} // namespace FakeTime

class FacadeTest : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        int type = 0;
        JtagBindDriver(type);
        driver.Clear();
        driver.BuildRegisterLayout();
        FakeTime::now = 1000;
        FakeTime::alsoYield = false;
        WinSetTickSource(&FakeTime::Ticks);
        WinSetSleepHook(&FakeTime::Sleep);
        UseTarget({"--cpu", "Cortex-M4"});
    }
    void TearDown() override
    {
        SetTargetInfo(nullptr);
        WinSetTickSource(nullptr);
        WinSetSleepHook(nullptr);
        UxSetUsingMode(UxUsingMode::Testing);
        DriverTest::TearDown();
    }

    // A target described by these options becomes the driver's target information.
    void UseTarget(std::vector<const char*> options)
    {
        SetTargetInfo(nullptr);
        info = std::make_unique<TdEmuTargetInfo>();
        info->SetDriverType(10);
        info->ParseOptions(static_cast<int>(options.size()), options.data());
        SetTargetInfo(info.get());
    }

    RecordingProbeDriver& driver = RecordingProbeDriver::Instance();
    std::unique_ptr<TdEmuTargetInfo> info;
};
