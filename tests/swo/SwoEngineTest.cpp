// The SWO engine's switches and settings as the host's threads change them while the
// provider's worker decodes.
#include "../common/ZelOwnProcess.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/swo/TdJTagTraceSWO.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// The switches are written by the host's threads and read by the worker at every buffer; the
// thread sanitizer sees any of them that is not safe to share.
TEST(SwoEngine, SwitchesChangeWhileTheWorkerDecodes)
{
    ZEL_IN_OWN_PROCESS();
    CreateSwoTraceProvider();
    TdJTagTraceSWODataProvider* provider = SwoTraceProvider();
    ASSERT_NE(provider, nullptr);
    provider->SetEnabled(true);
    provider->SetCaptureOn(true);
    TdJTagTraceSWO& engine = TheSwoEngine();

    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            bool on = false;
            while (!done.load())
            {
                on = !on;
                engine.SetPcSamplingEnabled(on);
                engine.SetTimestampsEnabled(on);
                engine.SetExceptionTraceEnabled(on);
                engine.SetInterruptLogEnabled(on);
                engine.SetDataLogEnabled(on);
                engine.SetEventLogEnabled(on);
                engine.SetEventCounterEnables(on, on, on, on, on);
                TdSwoHwSettings settings = engine.GetSettings();
                settings.ITMportsTermIO = on ? 1 : 0;
                engine.SetSettings(settings);
                std::this_thread::yield();
            }
        });
    const uint8_t chunk[] = {0x01, 'a',  0x17, 0x01, 0x10, 0x00, 0x08,
                             0xC0, 0x05, 0x0E, 0x0F, 0x10, 0x09, 0x41};
    constexpr int kBuffers = 200;
    for (int i = 0; i < kBuffers; ++i)
        TdTraceQueueSwoBytes(chunk, sizeof chunk, i == 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (provider->GetItemCount() < kBuffers * 5 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    done.store(true);
    host.join();
    EXPECT_EQ(provider->GetItemCount(), kBuffers * 5);
    DestroyTraceProviderTable();
}

TEST(SwoEngine, EventLogSwitchesItsStimulusPortsEvenWhenSetByHand)
{
    TdJTagTraceSWO& engine = TheSwoEngine();
    TdSwoHwSettings settings = engine.GetSettings();
    settings.ITMportsEnable = 0x41; // port 0 and port 6, nothing of ports 1 to 5
    engine.SetSettings(settings);
    engine.SetEventLogEnabled(true);
    EXPECT_EQ(engine.GetSettings().ITMportsEnable, 0x7Fu);
    engine.SetEventLogEnabled(false);
    EXPECT_EQ(engine.GetSettings().ITMportsEnable, 0x41u);
}

} // namespace
