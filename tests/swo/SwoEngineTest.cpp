// The SWO engine's switches and settings as the host's threads change them while the
// provider's worker decodes.
#include "../common/ZelOwnProcess.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/TdTraceInstallation.h"
#include "trace/swo/TdJTagTraceSWO.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The session's SWO provider, collecting what it decodes.
bool CreateCapturingProvider()
{
    CreateSwoTraceProvider();
    TdJTagTraceSWODataProvider* provider = SwoTraceProvider();
    if (!provider)
        return false;
    provider->SetEnabled(true);
    provider->SetCaptureOn(true);
    return true;
}

// The switches are written by the host's threads and read by the worker at every buffer; the
// thread sanitizer sees any of them that is not safe to share.
TEST(SwoEngine, SwitchesChangeWhileTheWorkerDecodes)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_TRUE(CreateCapturingProvider());
    TdJTagTraceSWODataProvider* provider = SwoTraceProvider();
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

// The session's wait for the decoders (before a reset, after an application download, at the
// session's end) ends once what the engine had handed over when it began is decoded, its text on
// the terminal, while the target goes on sending and the provider never falls quiet: what comes
// after is not waited for, and nothing that came before is left out.
TEST(SwoEngine, TheSessionsWaitForTheDecodersEndsAtWhatCameBeforeWhileMoreKeepsComing)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_TRUE(CreateCapturingProvider());
    TdJTagTraceSWO& engine = TheSwoEngine();
    TdSwoHwSettings settings = engine.GetSettings();
    settings.ITMportsEnable = 3;
    settings.ITMportsTermIO = 1;
    engine.SetSettings(settings);
    engine.Start();
    std::mutex shownMutex;
    std::string shown;
    engine.SetTerminalOutput(
        [&](const uint8_t* bytes, uint32_t count)
        {
            std::lock_guard lock(shownMutex);
            shown.append(reinterpret_cast<const char*>(bytes), count);
        });

    // The text the target sent before the wait: a line a buffer, each byte a port-0 packet.
    std::string sent;
    for (int line = 0; line < 200; ++line)
    {
        const std::string text = "line " + std::to_string(line) + "\n";
        std::vector<uint8_t> packets;
        for (const char c : text)
            packets.insert(packets.end(), {0x01, static_cast<uint8_t>(c)});
        TdTraceQueueSwoBytes(packets.data(), static_cast<uint32_t>(packets.size()), line == 0);
        sent += text;
    }
    // The target goes on sending on port 1, a buffer a millisecond, until the wait has ended or
    // only a hang would still be waiting.
    std::atomic<bool> waited{false};
    std::atomic<bool> gaveUp{false};
    std::thread target(
        [&]
        {
            const uint8_t more[] = {0x09, 'x', 0x09, 'y'};
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!waited.load())
            {
                if (std::chrono::steady_clock::now() >= end)
                {
                    gaveUp = true;
                    return;
                }
                TdTraceQueueSwoBytes(more, sizeof more, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    TdTraceSessionServices services;
    services.AwaitTraceDecoded();
    std::string shownAtTheEnd;
    {
        std::lock_guard lock(shownMutex);
        shownAtTheEnd = shown;
    }
    waited = true;
    target.join();
    EXPECT_FALSE(gaveUp.load()) << "the wait ended only once the target fell silent";
    EXPECT_EQ(shownAtTheEnd, sent);
    engine.SetTerminalOutput(nullptr);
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
