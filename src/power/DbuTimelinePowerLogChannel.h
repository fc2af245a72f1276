#pragma once
// The timeline channels of the power log: one per power channel, reading the power log's manager
// (never the power sampling one). A power entry carries the values of every channel it sampled,
// and a channel's records are all of them: each entry of the channel's time index gives one record
// per channel value it holds that is not removed, whatever channel is read.
#include "logs/DbuTimelineLogChannels.h"
#include "power/DbuPowerKeeper.h"

#include <string>

struct DbuPowerChannelInfo;

class DbuTimelinePowerLogChannel final : public DbuTimelineLogChannel
{
public:
    DbuTimelinePowerLogChannel(std::wstring displayName, int32_t id);
    uint64_t GetRecords(std::string& text, uint64_t from, uint64_t to,
                        uint64_t maxRecords = kNoLimit) override;

private:
    DbuLogManager* Manager() const override;
};

// The records of one power entry: one per value of its value mask that its removed mask leaves.
void DbuTimelineAppendPowerRecords(std::string& text, uint64_t ns, const DbuPowerEntry& entry);

void DbuTimelineCreatePowerLogChannel(const std::wstring& displayName, int32_t id);
void DbuTimelineRemovePowerLogChannel(int32_t id);

// The descriptor text of power channel `channel`.
std::wstring DbuTimelinePowerChannelDescriptor(uint32_t channel, const DbuPowerChannelInfo& info);
