#pragma once
// The timeline channels of the data, interrupt and event logs, and the record and mark texts every
// log channel gives the front end.
//
// A record is "{", its values in the order of the log's layout text separated by ",", and "}";
// records follow one another with nothing between them. The time is the entry's in nanoseconds,
// every other value an unsigned decimal; a value whose presence bit is clear is printed as 0. The
// flag byte repeats the producer's flags of the entry; overflow entries never become records, they
// are the log's marks, which are printed as the raw tick counts of the log's clock, each followed
// by ",".
//
// A channel looks its log's manager up anew at each call (core 0, the only core of this driver's
// sessions) and keeps no pointer: without a manager or keeper it answers false and appends nothing.
#include "logs/DbuDataLogKeeper.h"
#include "logs/DbuEventLogKeeper.h"
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogManager.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuTimelineChannel.h"
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DbuStripeContent;

std::string DbuTimelineDataLogLayout();
std::string DbuTimelineInterruptLogLayout();
std::string DbuTimelineEventLogLayout();
std::string DbuTimelinePowerLogLayout();

std::string DbuTimelineDataLogWildcard();
std::string DbuTimelineInterruptLogWildcard();
std::string DbuTimelineEventLogWildcard();
std::string DbuTimelinePowerLogWildcard();

// One record each, appended.
void DbuTimelineAppendDataRecord(std::string& text, uint64_t ns, const DataLogEntry& entry);
void DbuTimelineAppendInterruptRecord(std::string& text, uint64_t ns, const DbuStateLogEntry& entry);
void DbuTimelineAppendEventRecord(std::string& text, uint64_t ns, const EventLogEntry& entry);
// A record of `count` (at most 8) 32-bit values after the time.
void DbuTimelineAppendRecord(std::string& text, uint64_t ns, const uint32_t* values, size_t count);
// The records of decoded entries, each by `append` (text, ns, entry), the text grown once for
// them all.
template <typename Entry, typename Append>
void DbuTimelineAppendRecords(std::string& text, const std::vector<Entry>& entries, const Append& append)
{
    // About what a record of a data-log entry takes with a time of 13 digits.
    constexpr size_t kTypicalRecordBytes = 48;
    text.reserve(text.size() + entries.size() * kTypicalRecordBytes);
    for (const Entry& entry : entries)
        append(text, entry.time.ToNanoseconds(), entry);
}
// The overflow marks of a log's stripe content in [from, to] (nanoseconds), at most `maxMarks`;
// the answer is the time of the last mark appended when the limit cut the range, else `to`.
uint64_t DbuTimelineAppendMarks(std::string& text, const DbuStripeContent* content, uint64_t from,
                                uint64_t to, uint64_t maxMarks);

// The decoded entries of one source of a keeper for a channel's range: the last entry before
// `from`, every entry of [from, to] (nanoseconds, both ends inclusive: an entry whose tick lies
// after `to` by less than a tick is after the range) and the first after `to`; nothing when no
// entry lies at or after `from`. Entries of one time all count, in the order they were logged.
// Overflows are left out and not replaced. Read under the keeper's lock by `read` (sequence,
// entry) -> bool. After `maxEntries` entries the walk ends at the next change of time; `cut` tells
// whether it did.
template <typename Entry, typename Read>
void DbuTimelineCollectEntries(const DbuLogKeeper& keeper, uint32_t source, uint64_t fromNs, uint64_t toNs,
                               uint64_t maxEntries, std::vector<Entry>& entries, bool& cut, const Read& read)
{
    cut = false;
    entries.clear();
    const int clock = keeper.GetClockIndex();
    // No entry lies as late as a time beyond what converts (picoseconds in 64 bits).
    if (clock == DbuLogKeeper::kNoClock || toNs < fromNs || fromNs > ~uint64_t{0} / 1000)
        return;
    Dbu::Trace::Timestamp from = Dbu::Trace::Timestamp::FromNanoseconds(clock, fromNs);
    // A tick that begins before `from` lies before the range: a front end that goes on from the
    // nanosecond after a cut text must not get the same text again.
    if (from.ToNanoseconds() < fromNs)
        from = Dbu::Trace::Timestamp::OfCount(clock, from.Count() + 1);
    // Rounded to the nearest tick, `to` may lie a tick late; the entries are told by their own
    // times below, and the walk goes on to the first entry after the range. A time beyond what
    // converts (picoseconds in 64 bits) stands for the end of time.
    Dbu::Trace::Timestamp to = from;
    if (toNs > ~uint64_t{0} / 1000)
        to.SetMaxCount();
    else
        to = Dbu::Trace::Timestamp::FromNanoseconds(clock, toNs);
    if (to.Count() < from.Count())
        to = from;
    std::optional<Entry> before;
    bool beforeSeen = false;
    DbuLogKeeperLock lock(keeper);
    keeper.VisitSourceRange(source, from, to, false,
                            [&](uint64_t sequence)
                            {
                                Entry entry;
                                if (!read(sequence, entry))
                                    return false;
                                const uint64_t ns = entry.time.ToNanoseconds();
                                if (ns < fromNs)
                                {
                                    // The entries of the last time before the range: the last
                                    // of them is in force at its start.
                                    beforeSeen = true;
                                    before = entry.overflow ? std::nullopt : std::optional<Entry>(entry);
                                    return true;
                                }
                                if (beforeSeen)
                                {
                                    if (before)
                                        entries.push_back(*before);
                                    beforeSeen = false;
                                }
                                if (ns > toNs)
                                {
                                    // The first entry after the range ends the walk.
                                    if (!entry.overflow)
                                        entries.push_back(entry);
                                    return false;
                                }
                                if (entry.overflow)
                                    return true;
                                if (entries.size() >= maxEntries && !entries.empty() &&
                                    entry.time.Count() != entries.back().time.Count())
                                {
                                    cut = true;
                                    return false;
                                }
                                entries.push_back(entry);
                                return true;
                            });
    if (beforeSeen && before)
        entries.push_back(*before);
}

// What every log channel does alike: it switches, reports and marks its whole log.
class DbuTimelineLogChannel : public DbuTimelineChannelWithId
{
public:
    void SetEnabled(bool on) final;
    bool IsEnabled() const final;
    uint64_t GetMarks(std::string& text, uint64_t from, uint64_t to, uint64_t maxMarks = kNoLimit) final;

protected:
    DbuTimelineLogChannel(const std::string& baseName, std::string wildcard, std::wstring displayName,
                          int32_t id);
    // The log's manager, looked up anew at each call; null without the log.
    virtual DbuLogManager* Manager() const = 0;

private:
    const std::string wildcard_;
};

class DbuTimelineDataLogChannel final : public DbuTimelineLogChannel
{
public:
    DbuTimelineDataLogChannel(std::wstring displayName, int32_t id);
    uint64_t GetRecords(std::string& text, uint64_t from, uint64_t to,
                        uint64_t maxRecords = kNoLimit) override;

private:
    DbuLogManager* Manager() const override;
};

class DbuTimelineInterruptLogChannel final : public DbuTimelineLogChannel
{
public:
    DbuTimelineInterruptLogChannel(std::wstring displayName, int32_t id);
    uint64_t GetRecords(std::string& text, uint64_t from, uint64_t to,
                        uint64_t maxRecords = kNoLimit) override;

private:
    DbuLogManager* Manager() const override;
};

class DbuTimelineEventLogChannel final : public DbuTimelineLogChannel
{
public:
    DbuTimelineEventLogChannel(std::wstring displayName, int32_t id);
    uint64_t GetRecords(std::string& text, uint64_t from, uint64_t to,
                        uint64_t maxRecords = kNoLimit) override;

private:
    DbuLogManager* Manager() const override;
};

// Each first unregisters a channel of the same full name, then registers a new one.
void DbuTimelineCreateDataLogChannel(const std::wstring& displayName, int32_t id);
void DbuTimelineCreateInterruptLogChannel(const std::wstring& displayName, int32_t id);
void DbuTimelineCreateEventLogChannel(const std::wstring& displayName, int32_t id);
void DbuTimelineRemoveDataLogChannel(int32_t id);

// A descriptor text: "{" key "," value "}" groups with nothing between them.
std::wstring DbuTimelineDescriptor(std::initializer_list<std::pair<const char*, std::string>> groups);
// The groups of a source's symbol record: "symbol.data" to "symbol.signedVal".
std::wstring DbuTimelineSymbolDescriptor(const DataLogSymbol& symbol);
