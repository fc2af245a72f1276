#pragma once
// The power tests' probe side: the channels a test gives the probe manager, and what the manager
// told it.
#include "trace/power/DbuPowerProbeApi.h"

#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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
    bool PcColumnShown() override { return pcColumn; }
    bool SetChannelEnabled(uint32_t channel, bool on) override
    {
        std::lock_guard lock(mutex);
        enabledCalls.emplace_back(channel, on);
        return true;
    }

    std::mutex mutex;
    std::array<std::optional<DbuPowerProbeChannel>, 8> channels;
    std::vector<std::pair<uint32_t, bool>> enabledCalls;
    int capture = 0;
    bool pcColumn = true;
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
