/*
 * Implements the timeline channels of the first core's data, interrupt and event logs, and the
 * text they answer in. Each call looks up the log's manager and keeper again rather than holding
 * them, so a channel answers with nothing, returning `to`, while its log is absent. GetRecords
 * collects entries through DbuTimelineCollectEntries with a fetch lambda per log, then writes each
 * as a brace record "{ns,v1,...}" whose values end with the log's packed flags. GetMarks formats
 * the overflow marks of the manager's stripe content, and creating a channel removes any channel
 * of the same full name before registering the new one.
 */
#include "logs/DbuTimelineLogChannels.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuStateLogManager.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxText.h"

#include <charconv>

namespace
{

// The logs a channel reads are the first core's: this driver's sessions have one.
constexpr int32_t kTimelineChannelCore = 0;

// A missing manager gives a null keeper, which GetRecords treats as a log without records.
DbuDataLogKeeper* TimelineDataKeeper()
{
    DbuDataLogManager* manager = DbuDataLogManagerForCore(kTimelineChannelCore);
    return manager ? manager->Keeper() : nullptr;
}

DbuStateLogKeeper* TimelineInterruptKeeper()
{
    DbuStateLogManager* manager = GetStateLogManager(true, kTimelineChannelCore);
    return manager ? manager->Keeper() : nullptr;
}

DbuEventLogKeeper* TimelineEventKeeper()
{
    DbuEventLogManager* manager = DbuEventLogManagerForCore(kTimelineChannelCore);
    return manager ? manager->Keeper() : nullptr;
}

// The records of collected entries, and the time up to which they are whole.
template <typename Entry, typename Append>
uint64_t TimelineAppendEntries(std::string& text, const std::vector<Entry>& entries, bool cut, uint64_t to,
                               const Append& append)
{
    DbuTimelineAppendRecords(text, entries, append);
    // When collection was cut and kept entries, the last entry's time is the end; otherwise the
    // whole range was answered. For example, a cut after entries at 10, 20 and 30 ns with `to` 100
    // returns 30.
    return cut && !entries.empty() ? entries.back().time.ToNanoseconds() : to;
}

template <typename Channel>
std::shared_ptr<DbuTimelineChannel> TimelineMakeChannel(const std::wstring& displayName, int32_t id)
{
    return std::make_shared<Channel>(displayName, id);
}

void TimelineCreateChannel(const std::string& baseName, std::shared_ptr<DbuTimelineChannel> channel,
                           int32_t id)
{
    // Removing first makes the front end hear "removed" and then "available" for a replaced
    // channel; for a new name the removal does nothing and announces nothing.
    DbuTimelineRemoveChannel(baseName, id);
    DbuTimelineAddChannel(std::move(channel));
}

// The wildcards below spell these bases again; a changed base needs a matching wildcard, or
// enablement announcements will not match the channels' full names.
constexpr const char* kDataLogBase = "dataLog";
constexpr const char* kInterruptLogBase = "interruptLog";
constexpr const char* kEventLogBase = "eventLog";

} // namespace

std::string DbuTimelineDataLogLayout()
{
    // Fields after the time stamp follow the order of the values DbuTimelineAppendDataRecord
    // writes: pc, value, addrOffset, id, flag.
    return "(uint64_t timeStamp;uint32_t pc;uint32_t value;uint16_t addrOffset;uint8_t id;uint8_t flag;)";
}

std::string DbuTimelineInterruptLogLayout()
{
    // Order matches DbuTimelineAppendInterruptRecord: address, id, flag, level.
    return "(uint64_t timeStamp;uint32_t address;uint16_t id;uint8_t flag;uint8_t level;)";
}

std::string DbuTimelineEventLogLayout()
{
    // Order matches DbuTimelineAppendEventRecord: value, pc, flag, then the entry's channel as id.
    return "(uint64_t timeStamp;uint32_t value;uint32_t pc;uint8_t flag;uint8_t id;)";
}

std::string DbuTimelinePowerLogLayout()
{
    return "(uint64_t timeStamp;uint32_t pc;uint32_t value;uint8_t flag;uint8_t id;)";
}

std::string DbuTimelineDataLogWildcard()
{
    return "dataLog.*";
}

std::string DbuTimelineInterruptLogWildcard()
{
    return "interruptLog.*";
}

std::string DbuTimelineEventLogWildcard()
{
    return "eventLog.*";
}

std::string DbuTimelinePowerLogWildcard()
{
    return "powerLog.*";
}

void DbuTimelineAppendRecord(std::string& text, uint64_t ns, const uint32_t* values, size_t count)
{
    // A record is made whole on the stack and appended once: the text of a range grows by
    // millions of records.
    constexpr size_t kMostValues = 8;
    // Room for two braces, the 20 digits of the largest uint64_t, and per value a comma with up to
    // 10 digits: 2 + 20 + 88 = 110 bytes. Values past the eighth are dropped, so to_chars always
    // has room.
    char record[2 + 20 + kMostValues * 11];
    char* end = record;
    *end++ = '{';
    end = std::to_chars(end, record + sizeof record, ns).ptr;
    for (size_t i = 0; i < count && i < kMostValues; ++i)
    {
        *end++ = ',';
        end = std::to_chars(end, record + sizeof record, values[i]).ptr;
    }
    *end++ = '}';
    text.append(record, end);
}

void DbuTimelineAppendDataRecord(std::string& text, uint64_t ns, const DataLogEntry& entry)
{
    // Bit 0 is set unless the time stamp flag is clear, bits 1 to 4 give pc, address, value
    // present and write, and bits 5 and 6 the size code. For example, a read with pc and value,
    // size code 2 and a clear flag gives 2 + 8 + 64 = 74.
    const uint32_t flag = (entry.timeStampFlagClear ? 0u : 1u) | (entry.pcPresent ? 2u : 0u) |
                          (entry.addrPresent ? 4u : 0u) | (entry.valuePresent ? 8u : 0u) |
                          (entry.write ? 16u : 0u) | ((entry.sizeCode & 3u) << 5);
    // Absent fields go out as 0 so every record has five values; the flag bits say which are real.
    const uint32_t values[] = {entry.pcPresent ? entry.pc : 0u, entry.valuePresent ? entry.value : 0u,
                               entry.addrPresent ? entry.addrOffset : 0u, entry.id, flag};
    DbuTimelineAppendRecord(text, ns, values, std::size(values));
}

void DbuTimelineAppendInterruptRecord(std::string& text, uint64_t ns, const DbuStateLogEntry& entry)
{
    // Bits 0 to 2 carry the status, and bit 3 is set when the entry is not flagged. Bits 4 and 5
    // mark an address that is present or not available.
    const uint32_t flag = (entry.status & 7u) | (entry.flagged ? 0u : 8u) |
                          (entry.addressPresent ? 16u : 0u) | (entry.addressNotAvailable ? 32u : 0u);
    const uint32_t values[] = {entry.addressPresent ? entry.address : 0u, entry.id, flag, entry.level};
    DbuTimelineAppendRecord(text, ns, values, std::size(values));
}

void DbuTimelineAppendEventRecord(std::string& text, uint64_t ns, const EventLogEntry& entry)
{
    // For example, an entry with a pc, width code 3 and a clear time flag gives 2 + 12 = 14.
    const uint32_t flag =
        (entry.timeFlagClear ? 0u : 1u) | (entry.hasPc ? 2u : 0u) | ((entry.widthCode & 3u) << 2);
    const uint32_t values[] = {entry.value, entry.hasPc ? entry.pc : 0u, flag, entry.channel};
    DbuTimelineAppendRecord(text, ns, values, std::size(values));
}

uint64_t DbuTimelineAppendMarks(std::string& text, const DbuStripeContent* content, uint64_t from,
                                uint64_t to, uint64_t maxMarks)
{
    // No stripe content or a reversed range appends nothing and reports the range as answered.
    if (!content || to < from)
        return to;
    std::vector<Dbu::Trace::Timestamp> marks;
    content->CollectMarkStamps(from, to, marks);
    uint64_t end = to;
    // For example, with marks at 5, 7 and 9 ns and `maxMarks` 2, marks 5 and 7 are kept and 7 is
    // returned. With `maxMarks` 0 nothing is kept and `from` is returned.
    if (marks.size() > maxMarks)
    {
        marks.resize(maxMarks);
        end = marks.empty() ? from : marks.back().ToNanoseconds();
    }
    for (const Dbu::Trace::Timestamp& mark : marks)
    {
        text += mark.ToString(0, 0);
        text.push_back(',');
    }
    return end;
}

DbuTimelineLogChannel::DbuTimelineLogChannel(const std::string& baseName, std::string wildcard,
                                             std::wstring displayName, int32_t id)
    : DbuTimelineChannelWithId(baseName, std::move(displayName), id), wildcard_(std::move(wildcard))
{
}

void DbuTimelineLogChannel::SetEnabled(bool on)
{
    DbuLogManager* manager = Manager();
    DbuLogKeeper* keeper = manager ? manager->GetKeeper() : nullptr;
    // Without a log nothing is switched and nothing is announced.
    if (!keeper)
        return;
    bool enabled = false;
    {
        // The keeper's updater reads the switch under this lock before it announces new data; a
        // remote call switches it on a thread of its own.
        DbuLogKeeperLock lock(*keeper);
        keeper->SetGraphEnabled(on);
        // The announcement carries what the keeper holds after the call, read back under the same
        // lock, not the `on` that was asked for.
        enabled = keeper->IsGraphEnabled();
    }
    // The state after the switch, also when it did not change: every channel of the log shares it.
    DbuTimelineNotifyEnablementChanged(wildcard_, enabled);
}

bool DbuTimelineLogChannel::IsEnabled() const
{
    DbuLogManager* manager = Manager();
    const DbuLogKeeper* keeper = manager ? manager->GetKeeper() : nullptr;
    if (!keeper)
        return false;
    // Read under the keeper's lock, like the switch in SetEnabled.
    DbuLogKeeperLock lock(*keeper);
    return keeper->IsGraphEnabled();
}

uint64_t DbuTimelineLogChannel::GetMarks(std::string& text, uint64_t from, uint64_t to, uint64_t maxMarks)
{
    DbuLogManager* manager = Manager();
    // A missing manager passes null content, which DbuTimelineAppendMarks answers with nothing.
    return DbuTimelineAppendMarks(text, manager ? manager->GetStripeContent() : nullptr, from, to, maxMarks);
}

std::wstring DbuTimelineDescriptor(std::initializer_list<std::pair<const char*, std::string>> groups)
{
    std::string text;
    for (const auto& [key, value] : groups)
        text += std::string("{") + key + "," + value + "}";
    return UxM2U(text);
}

std::wstring DbuTimelineSymbolDescriptor(const DataLogSymbol& symbol)
{
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    // Flags are written as "1" or "0", and numbers in decimal through std::to_string.
    return DbuTimelineDescriptor({
        {"symbol.data", std::to_string(symbol.data)},
        {"symbol.desc", symbol.desc},
        {"symbol.factoryMax", std::to_string(symbol.factoryMax)},
        {"symbol.factoryMin", std::to_string(symbol.factoryMin)},
        {"symbol.noOfBytes", std::to_string(symbol.noOfBytes)},
        {"symbol.ok", flag(symbol.ok)},
        {"symbol.signedVal", flag(symbol.signedVal)},
    });
}

// --- data log

DbuTimelineDataLogChannel::DbuTimelineDataLogChannel(std::wstring displayName, int32_t id)
    : DbuTimelineLogChannel(kDataLogBase, DbuTimelineDataLogWildcard(), std::move(displayName), id)
{
}

DbuLogManager* DbuTimelineDataLogChannel::Manager() const
{
    return DbuDataLogManagerForCore(kTimelineChannelCore);
}

uint64_t DbuTimelineDataLogChannel::GetRecords(std::string& text, uint64_t from, uint64_t to,
                                               uint64_t maxRecords)
{
    const DbuDataLogKeeper* keeper = TimelineDataKeeper();
    // A negative id names no source, so the range is reported as answered with no records.
    if (!keeper || GetId() < 0)
        return to;
    const uint32_t id = static_cast<uint32_t>(GetId());
    std::vector<DataLogEntry> entries;
    bool cut = false;
    // The keeper indexes sources by the id's low two bits: entries of another source that shares
    // them, and those of a removed source, are passed over like overflows.
    DbuTimelineCollectEntries(*keeper, id & 3u, from, to, maxRecords, entries, cut,
                              [&](uint64_t sequence, DataLogEntry& entry)
                              {
                                  if (!keeper->GetEntry(sequence, entry))
                                      return false;
                                  // A fetched entry is kept with its overflow flag set rather than
                                  // dropped, so it still counts as a record.
                                  entry.overflow = entry.overflow || entry.removed || entry.id != id;
                                  return true;
                              });
    return TimelineAppendEntries(text, entries, cut, to, DbuTimelineAppendDataRecord);
}

// --- interrupt log

DbuTimelineInterruptLogChannel::DbuTimelineInterruptLogChannel(std::wstring displayName, int32_t id)
    : DbuTimelineLogChannel(kInterruptLogBase, DbuTimelineInterruptLogWildcard(), std::move(displayName), id)
{
}

DbuLogManager* DbuTimelineInterruptLogChannel::Manager() const
{
    return GetStateLogManager(true, kTimelineChannelCore);
}

uint64_t DbuTimelineInterruptLogChannel::GetRecords(std::string& text, uint64_t from, uint64_t to,
                                                    uint64_t maxRecords)
{
    const DbuStateLogKeeper* keeper = TimelineInterruptKeeper();
    if (!keeper || GetId() < 0)
        return to;
    std::vector<DbuStateLogEntry> entries;
    bool cut = false;
    // Unlike the data log, the interrupt log takes the id whole as its source.
    DbuTimelineCollectEntries(*keeper, static_cast<uint32_t>(GetId()), from, to, maxRecords, entries, cut,
                              [&](uint64_t sequence, DbuStateLogEntry& entry)
                              { return keeper->GetEntry(sequence, entry); });
    return TimelineAppendEntries(text, entries, cut, to, DbuTimelineAppendInterruptRecord);
}

// --- event log

DbuTimelineEventLogChannel::DbuTimelineEventLogChannel(std::wstring displayName, int32_t id)
    : DbuTimelineLogChannel(kEventLogBase, DbuTimelineEventLogWildcard(), std::move(displayName), id)
{
}

DbuLogManager* DbuTimelineEventLogChannel::Manager() const
{
    return DbuEventLogManagerForCore(kTimelineChannelCore);
}

uint64_t DbuTimelineEventLogChannel::GetRecords(std::string& text, uint64_t from, uint64_t to,
                                                uint64_t maxRecords)
{
    const DbuEventLogKeeper* keeper = TimelineEventKeeper();
    if (!keeper || GetId() < 0)
        return to;
    std::vector<EventLogEntry> entries;
    bool cut = false;
    DbuTimelineCollectEntries(*keeper, static_cast<uint32_t>(GetId()), from, to, maxRecords, entries, cut,
                              [&](uint64_t sequence, EventLogEntry& entry)
                              { return keeper->GetEntry(sequence, entry); });
    return TimelineAppendEntries(text, entries, cut, to, DbuTimelineAppendEventRecord);
}

// --- channel life

void DbuTimelineCreateDataLogChannel(const std::wstring& displayName, int32_t id)
{
    // Each channel is built before anything is removed, so the registry is only touched by
    // TimelineCreateChannel.
    TimelineCreateChannel(kDataLogBase, TimelineMakeChannel<DbuTimelineDataLogChannel>(displayName, id), id);
}

void DbuTimelineCreateInterruptLogChannel(const std::wstring& displayName, int32_t id)
{
    TimelineCreateChannel(kInterruptLogBase,
                          TimelineMakeChannel<DbuTimelineInterruptLogChannel>(displayName, id), id);
}

void DbuTimelineCreateEventLogChannel(const std::wstring& displayName, int32_t id)
{
    TimelineCreateChannel(kEventLogBase, TimelineMakeChannel<DbuTimelineEventLogChannel>(displayName, id),
                          id);
}

void DbuTimelineRemoveDataLogChannel(int32_t id)
{
    // Removes and announces the channel "dataLog.<id>"; an unknown id does nothing.
    DbuTimelineRemoveChannel(kDataLogBase, id);
}
