#include "logs/DbuEventLogKeeper.h"

#include "driver/TdInterruptTarget.h"
#include "logs/DbuLogTexts.h"
#include "logs/DbuStripeContentFeed.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/ResString.h"

namespace
{

constexpr uint32_t kEventChannelShift = 30;
constexpr uint32_t kEventFlagShift = 26;
constexpr uint32_t kEventValueShift = 10;
constexpr uint32_t kEventFlagBits = 0xF;
constexpr uint32_t kEventWidthByte = 0;
constexpr uint32_t kEventWidthHalf = 1;
constexpr uint32_t kEventWidthOverflow = 3;
constexpr uint32_t kEventMaxWords = 3;
constexpr const char* kEventLogSection = "EventLog";
constexpr const char* kEventChannelPattern = "eventLog.*";

} // namespace

std::string DbuEventLogGroupName(int32_t core)
{
    return "EVENT_LOGS_CORE" + std::to_string(core);
}

std::string DbuEventLogClientName(int32_t core)
{
    return "EVENT_LOG_CORE" + std::to_string(core);
}

std::string DbuEventGraphClientName(int32_t core)
{
    return "EVENT_GRAPH_CORE" + std::to_string(core);
}

uint32_t DbuEventLogEncode(const EventLogRecord& record, uint32_t& head, uint32_t (&extra)[2])
{
    if (record.flags & kSwoLogOverflow)
    {
        head = DbuEventLogKeeper::kOverflowHead;
        return 0;
    }
    head = (uint32_t{record.channel} & 3u) << kEventChannelShift | (uint32_t{record.flags} & kEventFlagBits)
                                                                       << kEventFlagShift;
    uint32_t count = 0;
    if (record.flags & kSwoLogHasPc)
        extra[count++] = record.pc;
    switch ((record.flags >> 2) & 3u)
    {
    case kEventWidthByte:
        head |= (record.value & 0xFFu) << kEventValueShift;
        break;
    case kEventWidthHalf:
        head |= (record.value & 0xFFFFu) << kEventValueShift;
        break;
    default:
        extra[count++] = record.value;
        break;
    }
    return count;
}

void DbuEventLogDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, EventLogEntry& entry)
{
    const uint32_t flags = (head >> kEventFlagShift) & kEventFlagBits;
    entry.channel = head >> kEventChannelShift;
    entry.widthCode = (flags >> 2) & 3u;
    entry.overflow = entry.widthCode == kEventWidthOverflow;
    entry.timeFlagClear = (flags & kSwoLogExactTime) == 0;
    entry.hasPc = (flags & kSwoLogHasPc) != 0;
    uint32_t next = 1; // after the delta word
    entry.pc = 0;
    if (entry.hasPc && next < wordCount)
        entry.pc = words[next++];
    entry.value = (head >> kEventValueShift) & 0xFFFFu;
    if (entry.widthCode == 2)
        entry.value = next < wordCount ? words[next] : 0;
}

DbuEventLogKeeper::DbuEventLogKeeper(int32_t core)
    : DbuLogKeeperContainer(core, kEventLogLayout),
      DbuFeatureManager(DbuEventLogGroupName(core), "Event Logs")
{
}

DbuEventLogKeeper::~DbuEventLogKeeper()
{
    StopUpdater();
    ReleaseFeatureClients();
}

bool DbuEventLogKeeper::GetEntry(uint64_t sequence, EventLogEntry& entry) const
{
    uint64_t base = 0;
    uint32_t head = 0;
    uint32_t words[kEventMaxWords] = {};
    uint32_t wordsRead = 0;
    if (!ReadEntry(sequence, kEventMaxWords, base, head, words, wordsRead) || wordsRead == 0)
        return false;
    DbuEventLogDecode(head, words, wordsRead, entry);
    entry.time = StampOf(base + words[0]);
    return true;
}

bool DbuEventLogKeeper::GetEntryAt(uint32_t index, EventLogEntry& entry) const
{
    DbuLogKeeperLock lock(*this);
    return GetEntry(GetFirstSequence() + index, entry);
}

bool DbuEventLogKeeper::SetActive(bool on)
{
    SetEventLogEnabled(on);
    SetEnabled(on);
    return on;
}

void DbuEventLogKeeper::SaveToFile()
{
    // The event log's file shows each channel by its name and format, which its manager keeps;
    // a manager without channels has no file to offer.
}

void DbuEventLogKeeper::StoreSettings()
{
    DbuLogKeeper::StoreSettings(UxPersistentStorage::GetStorage("Debug"), kEventLogSection);
}

void DbuEventLogKeeper::LoadSettings()
{
    DbuLogKeeper::LoadSettings(UxPersistentStorage::GetStorage("Debug"), kEventLogSection);
}

void DbuEventLogKeeper::Initialise()
{
    SetLogLimit(kDefaultLogLimit);
    if (DbuStripeContentFeed* content = StripeContent())
        content->SetPointLimit(kDefaultLogLimit);
    const int32_t core = Core();
    SetFeatureClients(
        std::make_unique<DbuFeatureClient>(DbuEventLogGroupName(core), DbuEventLogClientName(core),
                                           LoadStr(DbuLogText::kEventLogClient)),
        std::make_unique<DbuFeatureClient>(DbuEventLogGroupName(core), DbuEventGraphClientName(core),
                                           LoadStr(DbuLogText::kEventGraphClient)));
    SetSourceCount(kChannels);
    StartUpdater();
}

void DbuEventLogKeeper::ConvertRecords(const EventLogRecord* records, uint32_t count)
{
    DbuStripeContentFeed* content = StripeContent();
    for (uint32_t i = 0; i < count; ++i)
    {
        const EventLogRecord& record = records[i];
        if (record.flags & kSwoLogOverflow)
        {
            if (content)
                content->AddMark(record.time);
        }
        else
            AddStripeSample(record.channel,
                            {record.time, record.value, uint8_t(record.flags & kSwoLogExactTime), 1});
        uint32_t head = 0;
        uint32_t extra[2] = {};
        const uint32_t extraCount = DbuEventLogEncode(record, head, extra);
        AddEntry(record.time, head, extraCount, extra);
    }
    if (count == 0)
        return;
    DbuLogManager::SetTimelineDirty(true);
    DbuLogManager::AdvanceLatestTime(DbuLogManager::kTargetClockDomain, records[count - 1].time);
    NotifyRecordsAvailable(kEventChannelPattern, records[0].time, records[count - 1].time);
}
