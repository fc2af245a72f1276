#pragma once
// The units in which a separate front end sees the logs' data: one timeline channel per data-log
// source, interrupt, event channel and power channel, each under a full name (a base name, a full
// stop and the channel's id), and the process-wide registry of them.
//
// The registry is guarded by its own lock: the log managers change it on the session's threads
// and the timeline service reads it on the connection's delivery threads. It shares its channels
// with whoever holds them (the front end's handles), so a channel taken out of it lives on while
// a handle names it, and is freed with the last one. Each change is announced to the front end
// through the installed timeline service, queued under the registry's lock so that the front end
// hears the changes in the order they were made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DbuTimelineChannelInfo
{
    std::string name;
    std::wstring displayName;

    bool operator==(const DbuTimelineChannelInfo&) const = default;
};

class DbuTimelineChannel
{
public:
    static constexpr uint64_t kNoLimit = ~uint64_t{0};

    DbuTimelineChannel(std::string name, std::wstring displayName);
    virtual ~DbuTimelineChannel() = default;
    DbuTimelineChannel(const DbuTimelineChannel&) = delete;
    DbuTimelineChannel& operator=(const DbuTimelineChannel&) = delete;

    // Switches the log's data for the timeline on or off and announces the log's state after it.
    virtual void SetEnabled(bool on) = 0;
    virtual bool IsEnabled() const = 0;
    // Appends the records of [from, to] (nanoseconds). After `maxRecords` records the text ends
    // at the next change of time: the answer is the time of the last record appended then, and
    // `to` when the range was given whole.
    virtual uint64_t GetRecords(std::string& text, uint64_t from, uint64_t to,
                                uint64_t maxRecords = kNoLimit) = 0;
    // Appends the overflow marks of [from, to] as raw ticks of the log's clock, each followed by
    // ","; after `maxMarks` marks the answer is the time (nanoseconds) of the last one appended.
    virtual uint64_t GetMarks(std::string& text, uint64_t from, uint64_t to,
                              uint64_t maxMarks = kNoLimit) = 0;

    DbuTimelineChannelInfo GetInfo() const { return info_; }

private:
    const DbuTimelineChannelInfo info_;
};

class DbuTimelineChannelWithId : public DbuTimelineChannel
{
public:
    DbuTimelineChannelWithId(const std::string& baseName, std::wstring displayName, int32_t id);

    int32_t GetId() const { return id_; }
    const std::string& BaseName() const { return baseName_; }

private:
    const int32_t id_;
    const std::string baseName_;
};

// The base name, a full stop and the id in signed decimal.
std::string DbuTimelineChannelFullName(const std::string& baseName, int32_t id);

// Registers the channel under its full name (replacing what was there without notice) and
// announces it as available.
void DbuTimelineAddChannel(std::shared_ptr<DbuTimelineChannel> channel);
// The registered channel, or null.
std::shared_ptr<DbuTimelineChannel> DbuTimelineFindChannel(const std::string& name);
// Unregisters the name's channel and announces it as removed; nothing for an unknown name.
void DbuTimelineRemoveChannelByName(const std::string& name);
void DbuTimelineRemoveChannel(const std::string& baseName, int32_t id);
// Appends one entry per registered channel in the order of their full names, compared as bytes.
void DbuTimelineForEachChannel(std::vector<DbuTimelineChannelInfo>& channels);
void DbuTimelineNotifyEnablementChanged(const std::string& channelPattern, bool on);
