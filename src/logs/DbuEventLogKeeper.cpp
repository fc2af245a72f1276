/*
 * Stores one core's event log. ConvertRecords turns each pushed record into a head word plus up to
 * two extra words, feeds the manager's summary and the stripe view, and appends the entry. Reading
 * goes the other way, through GetEntry and DbuEventLogDecode. The head word holds the channel in
 * its top two bits, four flag bits below it and, for byte and half-word values, the value itself
 * from bit 10; a width code of 3 there marks an overflow. The saved file has a status column, a PC
 * column and a value column per channel, and settings live in the event log section of the debug
 * storage.
 */
#include "logs/DbuEventLogKeeper.h"

#include "driver/TdInterruptTarget.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuLogTexts.h"
#include "logs/DbuStripeContentFeed.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>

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

// Bytes of a width code: 0 gives 1, 1 gives 2, anything else gives 4.
uint32_t DbuEventLogWidth(uint32_t widthCode)
{
    return widthCode == kEventWidthByte ? 1 : widthCode == kEventWidthHalf ? 2 : 4;
}

uint32_t DbuEventLogEncode(const EventLogRecord& record, uint32_t& head, uint32_t (&extra)[2])
{
    if (record.flags & kSwoLogOverflow)
    {
        head = DbuEventLogKeeper::kOverflowHead;
        return 0;
    }
    // A width code of 3 without the overflow bit names no width; its value is kept whole, and
    // its head word says 4 bytes, as width code 3 in a head word means an overflow.
    const uint32_t widthCode = std::min<uint32_t>((record.flags >> 2) & 3u, 2);
    // For example, channel 2, width code 1 and value 0x1234 give head 2<<30 | flags<<26 |
    // 0x1234<<10 and no extra word; a 4-byte value with a PC fills the extra words with the PC and
    // then the value, and returns 2.
    const uint32_t flags = (uint32_t{record.flags} & 3u) | widthCode << 2;
    head = (uint32_t{record.channel} & 3u) << kEventChannelShift | flags << kEventFlagShift;
    uint32_t count = 0;
    if (record.flags & kSwoLogHasPc)
        extra[count++] = record.pc;
    switch (widthCode)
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
    // The PC is read only if the entry stored one and the read returned enough words; otherwise it
    // reads as 0.
    if (entry.hasPc && next < wordCount)
        entry.pc = words[next++];
    // Byte and half-word values come from the head; a 4-byte value is the word after the PC, or 0
    // when the read was short.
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
    // An entry read without its delta word has no time and counts as missing.
    if (!ReadEntry(sequence, kEventMaxWords, base, head, words, wordsRead) || wordsRead == 0)
        return false;
    DbuEventLogDecode(head, words, wordsRead, entry);
    // The delta word is added to the base to give the entry's tick count, which is then turned
    // into a time stamp.
    entry.time = StampOf(base + words[0]);
    return true;
}

bool DbuEventLogKeeper::GetEntryAt(uint32_t index, EventLogEntry& entry) const
{
    DbuLogKeeperLock lock(*this);
    // The index counts from the oldest kept entry and is read under the keeper lock.
    return GetEntry(GetFirstSequence() + index, entry);
}

bool DbuEventLogKeeper::SetActive(bool on)
{
    SetEventLogEnabled(on);
    SetEnabled(on);
    // Reports the requested state, whatever the two calls did.
    return on;
}

void DbuEventLogKeeper::SaveToFile()
{
    SaveLogFile();
}

DbuEventLogManager* DbuEventLogKeeper::EventManager() const
{
    return dynamic_cast<DbuEventLogManager*>(Manager());
}

std::vector<std::string> DbuEventLogKeeper::FileTitles() const
{
    std::vector<std::string> titles = {LoadStr(DbuLogText::kStatusColumn), LoadStr(DbuLogText::kPcColumn)};
    if (const DbuEventLogManager* manager = EventManager())
        for (uint32_t channel = 0; channel < kChannels; ++channel)
        {
            std::string name;
            if (manager->GetSourceName(channel, name))
                titles.push_back(name);
        }
    // The title line ends with a tab, as every channel's title does.
    titles.emplace_back();
    return titles;
}

bool DbuEventLogKeeper::RowCells(const DbuLogEntryView& view, std::string& cells) const
{
    EventLogEntry entry;
    DbuEventLogDecode(view.head, view.words, view.wordCount, entry);
    if (entry.overflow)
    {
        cells = LoadStr(DbuLogText::kOverflowRow);
        return true;
    }
    // X marks an entry whose time stamp was not exact.
    cells = entry.timeFlagClear ? "X\t" : " \t";
    if (entry.hasPc)
    {
        char pc[16];
        std::snprintf(pc, sizeof pc, "0x%x\t", entry.pc);
        cells += pc;
    }
    else
        cells += "---\t";
    const DbuEventLogManager* manager = EventManager();
    // Every channel gets a cell ending in a tab, but only the entry's channel holds a value,
    // formatted by the manager or, without one, as a plain number.
    for (uint32_t channel = 0; channel < kChannels; ++channel)
    {
        if (channel == entry.channel)
            cells += manager ? manager->GetValueText(channel, entry.value, 0) : std::to_string(entry.value);
        cells += "\t";
    }
    return true;
}

bool DbuEventLogKeeper::SaveLogFile() const
{
    return SaveLogAs("EventLog.log", FileTitles(),
                     [this](const DbuLogEntryView& view, std::string& cells)
                     { return RowCells(view, cells); });
}

bool DbuEventLogKeeper::WriteEventLogFile(const std::string& path) const
{
    return WriteLogFile(path, FileTitles(),
                        [this](const DbuLogEntryView& view, std::string& cells)
                        { return RowCells(view, cells); });
}

void DbuEventLogKeeper::CollectRange(uint32_t channel, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                                     std::vector<EventLogEntry>& entries) const
{
    CollectSourceRange(channel, from, to, entries,
                       [this](uint64_t sequence, EventLogEntry& entry) { return GetEntry(sequence, entry); });
}

void DbuEventLogKeeper::OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence)
{
    // Overflow entries go only into the global index and skip the base class's handling of
    // ordinary entries; the position bits are masked off before the comparison.
    if ((head & ~kEventLogLayout.positionMask) == kOverflowHead)
    {
        GlobalIndex().Insert(ticks, sequence);
        return;
    }
    DbuLogKeeper::OnEntryAdded(head, ticks, sequence);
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
    const int32_t core = Core();
    SetUpLimitsAndClients(DbuEventLogGroupName(core), DbuEventLogClientName(core),
                          DbuLogText::kEventLogClient, DbuEventGraphClientName(core),
                          DbuLogText::kEventGraphClient, kChannels);
    // The limits and clients are set up before the updater starts.
    StartUpdater();
}

void DbuEventLogKeeper::ConvertRecords(const EventLogRecord* records, uint32_t count)
{
    DbuStripeContentFeed* content = StripeContent();
    DbuEventLogManager* manager = EventManager();
    for (uint32_t i = 0; i < count; ++i)
    {
        const EventLogRecord& record = records[i];
        // The summary sees every record, overflows included, before it is stored.
        if (manager)
            manager->AddToSummary(record);
        uint32_t head = 0;
        uint32_t extra[2] = {};
        const uint32_t extraCount = DbuEventLogEncode(record, head, extra);
        if (record.flags & kSwoLogOverflow)
        {
            // An overflow leaves only a mark on the stripe view and no sample.
            if (content)
                content->AddMark(record.time);
        }
        else
        {
            // A channel byte beyond 3 is the channel of its low bits, as in the head word: no
            // stripe source appears that the log has no channel for.
            const uint32_t channel = record.channel & 3u;
            AddStripeSample(channel,
                            {record.time, record.value, uint8_t(record.flags & kSwoLogExactTime), 1});
            // The width read back from the head only ever grows the channel's value size: a
            // channel at 1 byte that gets a half-word record goes to 2, and a later byte record
            // leaves it at 2.
            const uint32_t width = DbuEventLogWidth((head >> (kEventFlagShift + 2)) & 3u);
            if (manager && manager->GetSourceSize(channel) < width)
                manager->SetChannelValueSize(channel, width);
        }
        AddEntry(record.time, head, extraCount, extra);
    }
    // The fragment spans the first to the last record's time; an empty batch finishes nothing.
    if (count != 0)
        FinishFragment(records[0].time, records[count - 1].time, true, kEventChannelPattern);
}
