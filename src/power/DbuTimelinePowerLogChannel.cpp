/*
 * Serves the power log to the timeline as one channel per power channel. GetRecords reads entries
 * from the log manager's keeper over a time range and writes one record per kept value. The
 * helpers create, remove and describe channels by id.
 */
#include "power/DbuTimelinePowerLogChannel.h"

#include "norfra/UxText.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"

#include <sstream>

namespace
{

constexpr const char* kPowerLogBase = "powerLog";

DbuPowerKeeper* TimelinePowerKeeper()
{
    DbuPowerManager* manager = GetPowerManager(false);
    return manager ? manager->Keeper() : nullptr;
}

// Uses default stream formatting, so 0.5 gives "0.5" where std::to_string would give "0.500000".
std::string TimelinePowerDouble(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

DbuTimelinePowerLogChannel::DbuTimelinePowerLogChannel(std::wstring displayName, int32_t id)
    : DbuTimelineLogChannel(kPowerLogBase, DbuTimelinePowerLogWildcard(), std::move(displayName), id)
{
}

DbuLogManager* DbuTimelinePowerLogChannel::Manager() const
{
    return GetPowerManager(false);
}

void DbuTimelineAppendPowerRecords(std::string& text, uint64_t ns, const DbuPowerEntry& entry)
{
    // Packs the flags: 1 for a non-mark entry, 2 for a valid pc, 4 for no pc, 8 always, and 128 on
    // overflow. For example, a non-mark entry with a valid pc gives 1+2+8 = 11.
    const uint32_t flag = (entry.mark ? 0u : 1u) | (entry.pcValid ? 2u : 0u) | (entry.noPc ? 4u : 0u) | 8u |
                          (entry.overflow ? 128u : 0u);
    for (uint32_t j = 0; j < DbuPowerKeeper::kChannels; ++j)
    {
        const uint32_t bit = 1u << j;
        // Each record holds pc, value, flags and the channel index j, so a read of any channel
        // emits records for every sampled channel.
        if (!(entry.valueMask & bit) || (entry.removedMask & bit))
            continue;
        const uint32_t values[] = {entry.pc, entry.value[j], flag, j};
        DbuTimelineAppendRecord(text, ns, values, std::size(values));
    }
}

uint64_t DbuTimelinePowerLogChannel::GetRecords(std::string& text, uint64_t from, uint64_t to,
                                                uint64_t maxRecords)
{
    const DbuPowerKeeper* keeper = TimelinePowerKeeper();
    // Without the log's keeper, or for an id outside the channel range, nothing is appended and
    // `to` is returned.
    if (!keeper || GetId() < 0 || GetId() >= static_cast<int32_t>(DbuPowerKeeper::kChannels))
        return to;
    std::vector<DbuPowerEntry> entries;
    bool cut = false;
    // The limit counts entries: each gives at most one record per power channel.
    const uint64_t maxEntries =
        maxRecords == kNoLimit ? kNoLimit : maxRecords / DbuPowerKeeper::kChannels + 1;
    // The +1 keeps at least one entry when the record limit is below the channel count. For
    // example, 10 records over 4 channels allow 10/4 + 1 = 3 entries.
    DbuTimelineCollectEntries(*keeper, static_cast<uint32_t>(GetId()), from, to, maxEntries, entries, cut,
                              [&](uint64_t sequence, DbuPowerEntry& entry)
                              { return keeper->GetEntry(sequence, entry); });
    DbuTimelineAppendRecords(text, entries, DbuTimelineAppendPowerRecords);
    // A read that was cut short returns the newest collected entry's time in nanoseconds as the
    // point reached; otherwise it returns `to`.
    return cut && !entries.empty() ? entries.back().time.ToNanoseconds() : to;
}

void DbuTimelineCreatePowerLogChannel(const std::wstring& displayName, int32_t id)
{
    // Removes any channel with the same base and id first, so creating an id again replaces the
    // old channel.
    DbuTimelineRemoveChannel(kPowerLogBase, id);
    DbuTimelineAddChannel(std::make_shared<DbuTimelinePowerLogChannel>(displayName, id));
}

void DbuTimelineRemovePowerLogChannel(int32_t id)
{
    DbuTimelineRemoveChannel(kPowerLogBase, id);
}

std::wstring DbuTimelinePowerChannelDescriptor(uint32_t channel, const DbuPowerChannelInfo& info)
{
    return DbuTimelineDescriptor({
        {"descriptorVersion", "1"},
        {"factor", TimelinePowerDouble(info.factor)},
        {"measureTime", std::to_string(info.measureTime)},
        {"nanoToUnit", TimelinePowerDouble(info.nanoToUnit)},
        {"pcSizeInBytes", std::to_string(info.pcSizeInBytes)},
        {"rawMaxValue", std::to_string(info.rawMaxValue)},
        {"rawMinValue", std::to_string(info.rawMinValue)},
        {"rawToNano", TimelinePowerDouble(info.rawToNano)},
        {"showUnit", UxU2M(info.showUnit)},
        {"title", UxU2M(info.title)},
        {"id", std::to_string(channel)},
        {"logEntryFormat", DbuTimelinePowerLogLayout()},
    });
}
