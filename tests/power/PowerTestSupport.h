#pragma once
// What the power tests share: a probe side scripted by the test, samples made by hand, and the
// log flavour made as a session makes it, its keeper's updater watched so that a test waits for
// each batch without sleeping.
#include "DriverTestSupport.h"

#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace PowerTest
{

using Dbu::Trace::Timestamp;

inline Timestamp PowerAt(uint64_t ticks)
{
    return Timestamp::OfCount(0, ticks);
}

// The probe side as the manager sees it: the channels the test gives, and what it was told.
class ScriptedPowerTarget final : public DbuPowerTargetApi
{
public:
    bool GetChannel(uint32_t index, DbuPowerProbeChannel& out) override
    {
        std::lock_guard lock(mutex);
        if (index >= channels.size() || !channels[index])
            return false;
        out = *channels[index];
        return true;
    }
    bool CalibrationColumnShown() override { return calibrationColumn; }
    bool FrequencyEditable() override { return frequencyEditable; }
    bool SmallestCurrentUnitAllowed() override { return smallestCurrent; }
    bool PcColumnShown() override { return pcColumn; }
    uint32_t GetMaxRate() override { return 50000; }
    uint32_t SetRate(uint32_t rate, uint32_t* actual) override
    {
        if (actual)
            *actual = rate;
        return rate;
    }
    int SetCapture(int on) override
    {
        std::lock_guard lock(mutex);
        capture = on;
        return on;
    }
    bool SetChannelEnabled(uint32_t channel, bool on) override
    {
        std::lock_guard lock(mutex);
        enabledCalls.emplace_back(channel, on);
        return true;
    }

    std::mutex mutex;
    std::array<std::optional<DbuPowerProbeChannel>, 8> channels;
    std::vector<std::pair<uint32_t, bool>> enabledCalls;
    bool calibrationColumn = true;
    bool frequencyEditable = true;
    bool smallestCurrent = true;
    bool pcColumn = true;
    int capture = 0;
};

inline DbuPowerProbeChannel ProbeCurrent(int32_t unit = 1, uint32_t range = 65535)
{
    DbuPowerProbeChannel channel;
    channel.kind = 2;
    channel.name = L"I0";
    channel.unit = unit;
    channel.valueMin = 0;
    channel.valueMax = range;
    channel.rawMin = 0;
    channel.rawMax = range;
    channel.measureTime = 100;
    channel.pcSizeInBytes = 4;
    channel.defaultEnabled = true;
    return channel;
}

inline DbuPowerProbeChannel Channel(int32_t kind, const wchar_t* name, int32_t unit)
{
    DbuPowerProbeChannel channel = ProbeCurrent(unit);
    channel.kind = kind;
    channel.name = name;
    return channel;
}

// A sample at `ticks` with the given channel flags and values (others absent).
inline DbuPowerSample Sample(uint64_t ticks,
                             std::initializer_list<std::tuple<uint32_t, uint8_t, uint32_t>> channels,
                             uint32_t pc = 0)
{
    DbuPowerSample sample;
    sample.time = PowerAt(ticks);
    sample.pc = pc;
    for (const auto& [channel, flags, value] : channels)
    {
        sample.flags[channel] = flags;
        sample.value[channel] = value;
    }
    return sample;
}

inline DbuPowerSample Read(uint64_t ticks, uint32_t value, uint32_t channel = 0)
{
    return Sample(ticks, {{channel, DbuPowerSample::kValueRead | DbuPowerSample::kPcUnknown, value}});
}

inline DbuPowerSample Overflow(uint64_t ticks)
{
    DbuPowerSample sample = Read(ticks, 77);
    sample.flags[0] |= DbuPowerSample::kOverflow;
    return sample;
}

// The log flavour made as a session makes it, over the scripted target, its keeper's updater
// watched so that a test waits for each batch without sleeping. The project's settings are
// open (and emptied) for the test.
class PowerPipeline : public testing::Test
{
protected:
    void SetUp() override
    {
        storage = &UxPersistentStorage::Open("Debug");
        storage->ReplaceFromText("");
        previousMode = UxGetUsingMode();
        UseDriverTexts();
        ShownMessages::Instance().Clear();
        target.channels[0] = ProbeCurrent();
    }
    void TearDown() override
    {
        probe.reset();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
        SetHostLogWriter(nullptr);
        UxSetUsingMode(previousMode);
        UxPersistentStorage::Close("Debug");
    }

    // The flavour's managers over the scripted target; `manager` replaces the power manager a
    // session makes (a test's own subclass).
    using ManagerMaker = std::function<std::unique_ptr<DbuPowerManager>(DbuPowerProbeManager& probe)>;
    void Make(bool sampling = false, const ManagerMaker& makeManager = {})
    {
        probe = std::make_unique<DbuPowerProbeManager>(sampling, target);
        probe->SetPowerManager(makeManager ? makeManager(*probe) : CreatePowerManager(sampling, *probe));
        Keeper().SetDrainHook(
            [this]
            {
                std::lock_guard lock(mutex);
                changed.notify_all();
            });
        Manager().Start();
        probe->Start();
    }
    // Made, and recording.
    void MakeRecording(bool sampling = false)
    {
        Make(sampling);
        Keeper().SetLogEnabled(true);
    }

    DbuPowerManager& Manager() { return *probe->PowerManager(); }
    DbuPowerKeeper& Keeper() { return *Manager().Keeper(); }

    // Pushes the samples through the probe manager as one batch and waits until the updater has
    // converted whatever passed the filters.
    void Push(std::initializer_list<DbuPowerSample> samples)
    {
        probe->PushSamples(Batch(samples), static_cast<uint32_t>(samples.size()));
        WaitForUpdater();
    }
    // Straight into the keeper, past the probe manager's filters.
    void PushToKeeper(std::initializer_list<DbuPowerSample> samples)
    {
        Keeper().PushFragment(Batch(samples), static_cast<uint32_t>(samples.size()));
        WaitForUpdater();
    }
    static std::unique_ptr<DbuPowerSample[]> Batch(std::initializer_list<DbuPowerSample> samples)
    {
        auto batch = std::make_unique<DbuPowerSample[]>(samples.size());
        std::copy(samples.begin(), samples.end(), batch.get());
        return batch;
    }
    // The updater counts a fragment done before it calls the drain hook.
    void WaitForUpdater()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return Keeper().PendingFragments() == 0; });
    }

    std::vector<uint32_t> StoredValues(uint32_t channel = 0)
    {
        std::vector<uint32_t> values;
        for (uint32_t row = 0; row < Keeper().GetEntryCount(); ++row)
        {
            DbuPowerEntry entry;
            if (Keeper().GetEntryAtRow(row, entry) && (entry.valueMask & (1u << channel)))
                values.push_back(entry.value[channel]);
        }
        return values;
    }

    void SetThreshold(uint32_t channel, int32_t action, uint32_t threshold)
    {
        DbuPowerChannelSetup setup;
        ASSERT_TRUE(probe->GetChannelSetup(channel, setup));
        setup.action = action;
        setup.threshold = threshold;
        ASSERT_TRUE(probe->SetChannelSetup(channel, setup));
    }

    UxUsingMode previousMode = UxUsingMode::Testing;
    UxPersistentStorage* storage = nullptr;
    ScriptedPowerTarget target;
    std::unique_ptr<DbuPowerProbeManager> probe;
    std::mutex mutex;
    std::condition_variable changed;
};

} // namespace PowerTest
