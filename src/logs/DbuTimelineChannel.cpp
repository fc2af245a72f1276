/*
 * Keeps the process-wide registry of timeline channels, a name-keyed map of shared channels behind
 * one mutex, built on first use. Adding, finding, removing and listing all hold that mutex, and
 * adding and removing announce the change through the timeline service, when one is installed,
 * before the mutex is released. A channel that is replaced or removed is moved into a local
 * declared before the lock guard. Locals are destroyed in reverse order, so the guard unlocks
 * first and a last reference is dropped outside the lock.
 */
#include "logs/DbuTimelineChannel.h"

#include "logs/DbuLogTimelineService.h"

#include <map>
#include <mutex>

namespace
{

struct TimelineChannelRegistry
{
    // Guards `channels` and also keeps announcements in the order of the changes.
    std::mutex mutex;
    // std::string orders its keys byte by byte: "dataLog.10" before "dataLog.2".
    std::map<std::string, std::shared_ptr<DbuTimelineChannel>> channels;
};

TimelineChannelRegistry& TimelineRegistry()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // thread-safe, so callers on any thread share one registry.
    static TimelineChannelRegistry registry;
    return registry;
}

// Under the registry's lock.
void TimelineEraseAndAnnounce(TimelineChannelRegistry& registry,
                              std::map<std::string, std::shared_ptr<DbuTimelineChannel>>::iterator entry,
                              std::shared_ptr<DbuTimelineChannel>& released)
{
    // Copied because erase frees the key, and the announcement below still needs the name.
    const std::string name = entry->first;
    // Moved out so the channel cannot be destroyed inside erase while the lock is held; the
    // caller's `released` outlives its lock guard.
    released = std::move(entry->second);
    registry.channels.erase(entry);
    // With no service installed the removal still happens, only unannounced.
    if (DbuLogTimelineService* service = DbuFindLogTimelineService())
        service->SendChannelRemovedNotification(name);
}

} // namespace

DbuTimelineChannel::DbuTimelineChannel(std::string name, std::wstring displayName)
    : info_{std::move(name), std::move(displayName)}
{
}

DbuTimelineChannelWithId::DbuTimelineChannelWithId(const std::string& baseName, std::wstring displayName,
                                                   int32_t id)
    : DbuTimelineChannel(DbuTimelineChannelFullName(baseName, id), std::move(displayName)), id_(id),
      baseName_(baseName)
{
}

std::string DbuTimelineChannelFullName(const std::string& baseName, int32_t id)
{
    // For example "dataLog" and -3 give "dataLog.-3".
    return baseName + "." + std::to_string(id);
}

void DbuTimelineAddChannel(std::shared_ptr<DbuTimelineChannel> channel)
{
    // A null channel is neither stored nor announced.
    if (!channel)
        return;
    // Copied before `channel` is moved into the slot below.
    const DbuTimelineChannelInfo info = channel->GetInfo();
    std::shared_ptr<DbuTimelineChannel> replaced;
    TimelineChannelRegistry& registry = TimelineRegistry();
    std::lock_guard lock(registry.mutex);
    // operator[] inserts an empty slot for a new name, so one lookup serves both a new and a
    // replaced channel.
    std::shared_ptr<DbuTimelineChannel>& slot = registry.channels[info.name];
    // A channel replaced here may be the last reference: it goes after the lock.
    replaced = std::move(slot);
    slot = std::move(channel);
    // Announced as available even when it replaced a channel of the same name.
    if (DbuLogTimelineService* service = DbuFindLogTimelineService())
        service->SendChannelAvailableNotification(info.name, info.displayName);
}

std::shared_ptr<DbuTimelineChannel> DbuTimelineFindChannel(const std::string& name)
{
    TimelineChannelRegistry& registry = TimelineRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.channels.find(name);
    // Returns a copy of the shared pointer, so the caller keeps the channel alive even if it is
    // removed right after.
    return found == registry.channels.end() ? nullptr : found->second;
}

void DbuTimelineRemoveChannelByName(const std::string& name)
{
    std::shared_ptr<DbuTimelineChannel> released;
    TimelineChannelRegistry& registry = TimelineRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.channels.find(name);
    if (found != registry.channels.end())
        TimelineEraseAndAnnounce(registry, found, released);
}

void DbuTimelineRemoveChannel(const std::string& baseName, int32_t id)
{
    DbuTimelineRemoveChannelByName(DbuTimelineChannelFullName(baseName, id));
}

void DbuTimelineForEachChannel(std::vector<DbuTimelineChannelInfo>& channels)
{
    TimelineChannelRegistry& registry = TimelineRegistry();
    std::lock_guard lock(registry.mutex);
    // Appends without clearing, so entries already in `channels` stay in front.
    for (const auto& [name, channel] : registry.channels)
        channels.push_back({name, channel->GetInfo().displayName});
}

void DbuTimelineNotifyEnablementChanged(const std::string& channelPattern, bool on)
{
    // Under the registry's lock too, so that the announcement keeps its place among the channels'.
    TimelineChannelRegistry& registry = TimelineRegistry();
    std::lock_guard lock(registry.mutex);
    if (DbuLogTimelineService* service = DbuFindLogTimelineService())
        service->SendEnablementChangedNotification(channelPattern, on);
}
