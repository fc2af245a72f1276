/*
 * Turns the raw records of the interrupt and state logs into stored entries, decodes them back and
 * saves them as text. ConvertRecords packs each record into a head word holding id, status, level
 * and flag bits, plus a time word and an optional address word. Before that, the hooks EntryLevel
 * and FoldTransition let each subclass set the level, or drop or rewrite a transition.
 * OnEntryAdded then indexes the entry by time. GetEntry and DbuStateLogDecode reverse the packing,
 * and DbuStateRowCells turns entries into tab-separated rows for a file. DbuIntLogKeeper counts
 * interrupt nesting itself, while DbuUnitLogKeeper takes levels from the record and keeps an on
 * flag per id.
 */
#include "logs/DbuStateLogKeeper.h"

#include "logs/DbuLogTexts.h"
#include "logs/DbuStripeContentFeed.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "trace/swo/SwoFeatures.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// Head layout: the id starts at bit 22, status sits in bits 16 to 18 and level in bits 11 to 15;
// the exact, address and no-address bits are 19, 20 and 21.
constexpr uint32_t kStateIdShift = 22;
constexpr uint32_t kStateFlagShift = 16;
constexpr uint32_t kStateLevelShift = 11;
constexpr uint32_t kStateLevelBits = 31;
constexpr uint32_t kStateExactBit = 1u << 19;
constexpr uint32_t kStateAddressBit = 1u << 20;
constexpr uint32_t kStateNoAddressBit = 1u << 21;
constexpr uint32_t kStateMaxWords = 2;
// Record status bits. Shifted left by kStateFlagShift they land on the head's bits: 0x08 on bit 19
// and 0x10 on bit 20.
constexpr uint8_t kStateRecordExact = 0x08;
constexpr uint8_t kStateRecordAddress = 0x10;
constexpr uint8_t kStateRecordOverflow = 0x80;
constexpr const char* kStateChannelPattern = "interruptLog.*";

constexpr const char* kStateLevelNames[] = {"", "Lo", "Mid", "Hi"};

// Eight texts, one for each value of the 3-bit status field.
const std::array<std::string, 8> kInterruptStatusTexts = {"Triggered", "Forced",   "Expired", "Enter",
                                                          "Leave",     "Rejected", "Deleted", "-"};
const std::array<std::string, 8> kStateStatusTexts = {"-", "-", "-", "On", "Off", "-", "On", "-"};

uint32_t StateStatusOf(uint32_t head)
{
    return (head >> kStateFlagShift) & 7u;
}

} // namespace

const char* DbuStateLevelName(uint32_t level)
{
    // Level 1 maps to the empty name, levels 2 to 4 to the named levels, and anything else to an
    // empty string.
    return level >= 1 && level <= std::size(kStateLevelNames) ? kStateLevelNames[level - 1] : "";
}

void DbuStateLogDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, DbuStateLogEntry& entry)
{
    entry.id = (head >> kStateIdShift) & DbuStateLogManager::kIdMask;
    entry.status = StateStatusOf(head);
    entry.level = (head >> kStateLevelShift) & kStateLevelBits;
    // An overflow head is recognised by all of kOverflowHead's bits being set, whatever the other
    // bits hold.
    entry.overflow = (head & DbuStateLogKeeper::kOverflowHead) == DbuStateLogKeeper::kOverflowHead;
    // An entry is flagged when the exact bit is clear.
    entry.flagged = (head & kStateExactBit) == 0;
    entry.addressPresent = (head & kStateAddressBit) != 0;
    entry.addressNotAvailable = (head & kStateNoAddressBit) != 0;
    // words[0] holds the time offset. The address is read only when marked present and a second
    // word was stored.
    entry.address = entry.addressPresent && wordCount > 1 ? words[1] : 0;
}

DbuStateLogKeeper::DbuStateLogKeeper(int32_t core, DbuStateLogManager* manager,
                                     const std::string& featureGroup, const std::string& featureDisplayName,
                                     const std::string& name, const std::array<std::string, 8>& statusTexts,
                                     const std::string& defaultFileName, const std::string& testFileName)
    : DbuLogKeeperContainer(core, kStateLogLayout), DbuFeatureManager(featureGroup, featureDisplayName),
      manager_(manager), name_(name), statusTexts_(statusTexts), defaultFileName_(defaultFileName),
      testFileName_(testFileName)
{
}

DbuStateLogKeeper::~DbuStateLogKeeper()
{
    StopUpdater();
    ReleaseFeatureClients();
}

bool DbuStateLogKeeper::GetEntry(uint64_t sequence, DbuStateLogEntry& entry) const
{
    uint64_t base = 0;
    uint32_t head = 0;
    uint32_t words[kStateMaxWords] = {};
    uint32_t wordsRead = 0;
    // An entry with no words has no time, so it is reported as unreadable.
    if (!ReadEntry(sequence, kStateMaxWords, base, head, words, wordsRead) || wordsRead == 0)
        return false;
    DbuStateLogDecode(head, words, wordsRead, entry);
    // The stored word is an offset from the entry's base tick count.
    entry.time = StampOf(base + words[0]);
    return true;
}

bool DbuStateLogKeeper::GetEntryAt(uint64_t index, DbuStateLogEntry& entry) const
{
    DbuLogKeeperLock lock(*this);
    // The index counts from the oldest retained entry, so index 0 is GetFirstSequence.
    return GetEntry(GetFirstSequence() + index, entry);
}

void DbuStateLogKeeper::CollectEntries(uint32_t id, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                                       std::vector<DbuStateLogEntry>& entries) const
{
    DbuLogKeeperLock lock(*this);
    entries.clear();
    // Overflow entries in the range are left out. An unreadable entry ends the visit and keeps
    // what was collected so far.
    VisitSourceRange(id, from, to, false,
                     [&](uint64_t sequence)
                     {
                         DbuStateLogEntry entry;
                         if (!GetEntry(sequence, entry))
                             return false;
                         if (!entry.overflow)
                             entries.push_back(entry);
                         return true;
                     });
}

bool DbuStateLogKeeper::LastNodeAtOrBefore(uint32_t id, uint64_t ticks, DbuLogTimeIndex::Node& node) const
{
    const DbuLogTimeIndex* index = SourceIndex(id);
    if (!index || index->Empty())
        return false;
    bool found = false;
    // Walks the id's nodes from the start and stops at the first one later than ticks, so in a
    // visit that runs in tick order the result is the last node not after ticks.
    index->VisitFrom(0,
                     [&](const DbuLogTimeIndex::Node& visited)
                     {
                         if (visited.ticks > ticks)
                             return false;
                         node = visited;
                         found = true;
                         return true;
                     });
    return found;
}

bool DbuStateLogKeeper::SetActive(bool on)
{
    // The keeper's own manager rather than the managers' table: the settings switch the log on
    // while the manager starts, before the table holds it.
    if (manager_)
        manager_->Target().Enable(on);
    SetEnabled(on);
    return on;
}

void DbuStateLogKeeper::SaveToFile()
{
    if (!UxUsingModeIsTesting())
    {
        SaveLogFile();
        return;
    }
    // In test mode the file goes to TEST_CORE_DIR/ide/Test/ under the test name, e.g.
    // state_temp_log.log for the state log.
    const char* folder = std::getenv("TEST_CORE_DIR");
    if (!folder)
    {
        ReportWarning("Failed to find TEST_CORE_DIR environment variable");
        return;
    }
    WriteStateLogFile(std::string(folder) + "/ide/Test/" + testFileName_);
}

std::vector<std::string> DbuStateLogKeeper::FileTitles() const
{
    const DbuStateTextIds ids = manager_ ? manager_->GetTextIds() : DbuStateTextIds();
    // An interrupt log that does not show time titles its duration column in cycles.
    const uint32_t duration = IsInterruptLog() && !GetShowTime() ? ids.durationCycles : ids.durationTime;
    return {LoadStr(DbuLogText::kStatusColumn), LoadStr(ids.nameColumn), LoadStr(DbuLogText::kTypeColumn),
            LoadStr(DbuLogText::kAddressColumn), LoadStr(duration)};
}

// The cells of the rows of one save, oldest entry first. A leave's duration runs from the latest
// enter of the same id (and, in a log without named levels, the same nesting level) before it;
// the enters are remembered on the way, so the whole file costs one pass.
class DbuStateRowCells
{
public:
    // lastEnter_ holds one timestamp per id and level, kIds times 32 in all, which Key indexes.
    explicit DbuStateRowCells(const DbuStateLogKeeper& keeper)
        : keeper_(keeper), manager_(keeper.Manager()), levels_(keeper.HasLevels()),
          showTime_(keeper.GetShowTime()),
          lastEnter_(size_t{DbuStateLogManager::kIds} * (kStateLevelBits + 1))
    {
    }

    bool operator()(const DbuLogEntryView& view, std::string& cells)
    {
        DbuStateLogEntry entry;
        DbuStateLogDecode(view.head, view.words, view.wordCount, entry);
        if (entry.overflow)
        {
            // An overflow becomes a single text row with no other columns.
            cells = LoadStr(DbuLogText::kOverflowRow);
            return true;
        }
        std::string name;
        if (manager_)
            manager_->GetSourceName(entry.id, name);
        // Columns are flag, name, status, address and duration; in a log with levels, enters and
        // on-agains also get their level name after the status.
        cells = entry.flagged ? "X\t" : " \t";
        cells += name;
        cells += "\t";
        cells += keeper_.StatusText(entry.status);
        if (levels_ &&
            (entry.status == DbuStateLogKeeper::kEnter || entry.status == DbuStateLogKeeper::kOnAgain))
        {
            cells += " ";
            cells += DbuStateLevelName(entry.level);
        }
        char address[24];
        // The address column shows the unavailable text, the hex address, or dashes when neither
        // bit is set.
        if (entry.addressNotAvailable)
            cells += "\t" + LoadStr(DbuLogText::kAddressUnavailable);
        else if (entry.addressPresent)
        {
            std::snprintf(address, sizeof address, "\t0x%x", entry.address);
            cells += address;
        }
        else
            cells += "\t----";
        cells += "\t";
        // Only the entries passed to this object are seen, so a leave whose enter came before the
        // first saved entry gets an empty duration.
        Dbu::Trace::Timestamp& enter = lastEnter_[Key(entry)];
        if (entry.status == DbuStateLogKeeper::kEnter)
            enter = view.time;
        else if (entry.status == DbuStateLogKeeper::kLeave && enter.IsValid())
        {
            const Dbu::Trace::Timestamp duration = view.time - enter;
            cells +=
                manager_ ? manager_->GetTimeText(duration, showTime_) : DbuLogTimeText(duration, showTime_);
        }
        return true;
    }

private:
    size_t Key(const DbuStateLogEntry& entry) const
    {
        // Without named levels the nesting level separates the slots: id 2 at level 5 gives 69.
        // With levels, every level of an id shares one slot.
        return size_t{entry.id} * (kStateLevelBits + 1) + (levels_ ? 0 : entry.level);
    }

    const DbuStateLogKeeper& keeper_;
    const DbuLogManager* manager_;
    bool levels_;
    bool showTime_;
    std::vector<Dbu::Trace::Timestamp> lastEnter_;
};

bool DbuStateLogKeeper::SaveLogFile() const
{
    // Shared so that every copy of the row callback works on one table of enters across all rows.
    auto cells = std::make_shared<DbuStateRowCells>(*this);
    return SaveLogAs(defaultFileName_, FileTitles(),
                     [cells](const DbuLogEntryView& view, std::string& text)
                     { return (*cells)(view, text); });
}

bool DbuStateLogKeeper::WriteStateLogFile(const std::string& path) const
{
    auto cells = std::make_shared<DbuStateRowCells>(*this);
    return WriteLogFile(path, FileTitles(),
                        [cells](const DbuLogEntryView& view, std::string& text)
                        { return (*cells)(view, text); });
}

void DbuStateLogKeeper::StoreSettings()
{
    // Settings live in the Debug storage under the manager's section, so nothing is stored or
    // loaded without a manager.
    if (manager_)
        DbuLogKeeper::StoreSettings(UxPersistentStorage::GetStorage("Debug"), manager_->GetSectionName());
}

void DbuStateLogKeeper::LoadSettings()
{
    if (manager_)
        DbuLogKeeper::LoadSettings(UxPersistentStorage::GetStorage("Debug"), manager_->GetSectionName());
}

void DbuStateLogKeeper::Initialise()
{
    if (manager_)
    {
        const DbuStateFeatureNames& names = manager_->GetFeatureNames();
        const bool interrupt = IsInterruptLog();
        // Limits and feature clients are set up for kIds sources before the updater starts.
        SetUpLimitsAndClients(
            names.group, names.log, interrupt ? DbuLogText::kInterruptLogClient : DbuLogText::kStateLogClient,
            names.graph, interrupt ? DbuLogText::kInterruptGraphClient : DbuLogText::kStateGraphClient,
            DbuStateLogManager::kIds);
    }
    else
        SetSourceCount(DbuStateLogManager::kIds);
    StartUpdater();
}

void DbuStateLogKeeper::Reset()
{
    // Forgets which ids were seen, so the next record of each id is reported to the manager as
    // used again.
    seen_.fill(0);
}

bool DbuStateLogKeeper::FoldTransition(uint32_t /*id*/, bool /*enter*/, bool /*leave*/,
                                       uint32_t& /*flagBits*/, uint32_t& /*value*/, uint32_t /*recordLevel*/)
{
    // The base keeps every transition as it came.
    return true;
}

void DbuStateLogKeeper::OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence)
{
    const uint32_t status = StateStatusOf(head);
    // Only non-overflow enter, leave and on-again entries go into the id's own index, which
    // FindInterval searches. Every entry, overflow included, goes into the global index.
    if ((head & kOverflowHead) != kOverflowHead &&
        (status == kEnter || status == kLeave || status == kOnAgain))
        if (DbuLogTimeIndex* index =
                MutableSourceIndex((head >> kStateIdShift) & DbuStateLogManager::kIdMask))
            index->Insert(ticks, sequence);
    GlobalIndex().Insert(ticks, sequence);
}

void DbuStateLogKeeper::ConvertRecords(const DbuStateLog* records, uint32_t count)
{
    DbuStripeContentFeed* content = StripeContent();
    bool added = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const DbuStateLog& record = records[i];
        if (record.status & kStateRecordOverflow)
        {
            // An overflow record still counts in the summary and marks the stripe. It is stored
            // only while the log is enabled, as a bare head with no words.
            if (manager_)
                manager_->AddRecordToSummary(record);
            if (content)
                content->AddMark(record.time);
            if (IsEnabled())
                added |= AddEntry(record.time, kOverflowHead, 0, nullptr);
            continue;
        }
        const uint32_t id = record.number & DbuStateLogManager::kIdMask;
        // The manager hears of each id once, at its first record after a Reset.
        if (!seen_[id])
        {
            seen_[id] = 1;
            if (manager_)
                manager_->MarkUsed(id);
        }
        if (manager_)
            manager_->AddRecordToSummary(record);
        const uint32_t status = record.status & 7u;
        const bool enter = status == kEnter;
        const bool leave = status == kLeave;
        // The low six status bits carry the status, exact, address and no-address flags into the
        // head unchanged.
        uint32_t flagBits = record.status & 0x3Fu;
        if (enter || leave)
        {
            uint32_t value = 1;
            // A transition the subclass rejects is neither drawn nor stored, though it was already
            // counted in the summary.
            if (!FoldTransition(id, enter, leave, flagBits, value, record.level))
                continue;
            // The stripe gets value for an enter (1, or the level in a state log with levels) and
            // 0 for a leave. Other statuses are not drawn.
            AddStripeSample(
                id, {record.time, enter ? value : 0, uint8_t((record.status & kStateRecordExact) != 0), 1});
        }
        // With the log disabled the stripe still updates, but no entry is stored.
        if (!IsEnabled())
            continue;
        const uint32_t level = EntryLevel(enter, leave, record.level) & kStateLevelBits;
        // For example, id 5, status 3 and level 2 give 0x1400000 | 0x30000 | 0x1000 = 0x1431000.
        const uint32_t head = id << kStateIdShift | flagBits << kStateFlagShift | level << kStateLevelShift;
        const uint32_t address = record.address;
        // The address goes in as one extra word only when the record's address bit is set.
        added |= AddEntry(record.time, head, (record.status & kStateRecordAddress) ? 1 : 0, &address);
    }
    if (count != 0)
        FinishFragment(records[0].time, records[count - 1].time, added, kStateChannelPattern);
}

// --- the interrupt keeper

DbuIntLogKeeper::DbuIntLogKeeper(int32_t core, DbuStateLogManager* manager)
    : DbuStateLogKeeper(core, manager, InterruptLogFeatureGroupName(core), "Interrupt Logs", "Interrupt Log",
                        kInterruptStatusTexts, "InterruptLog" + DbuLogCoreSuffix(core) + ".log",
                        "interrupt_temp_log.log")
{
}

DbuIntLogKeeper::~DbuIntLogKeeper()
{
    // Stopped here as well as in the base, so the updater halts before this object's own part is
    // destroyed.
    StopUpdater();
}

uint32_t DbuIntLogKeeper::EntryLevel(bool enter, bool leave, uint32_t /*recordLevel*/)
{
    // Enters count nesting up to kMaxNesting, beyond which they get level 0. Leaves return the
    // current level and count down, so enter, enter, leave, leave gives levels 1, 2, 2, 1.
    if (enter)
    {
        if (nesting_ >= kMaxNesting)
            return 0;
        return ++nesting_;
    }
    if (leave)
    {
        // A leave without a counted enter closes the outermost level.
        if (nesting_ == 0)
            nesting_ = 1;
        return nesting_--;
    }
    // Other statuses take the current depth without changing it.
    return nesting_;
}

void DbuIntLogKeeper::Reset()
{
    DbuStateLogKeeper::Reset();
    nesting_ = 0;
}

bool DbuIntLogKeeper::FindInterval(uint32_t id, Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& enterTime,
                                   Dbu::Trace::Timestamp& leaveTime, uint64_t& enterPosition,
                                   uint64_t& leavePosition) const
{
    DbuLogKeeperLock lock(*this);
    DbuLogTimeIndex::Node last;
    if (!LastNodeAtOrBefore(id, time.Count(), last))
        return false;
    const DbuLogTimeIndex* index = SourceIndex(id);
    std::vector<DbuLogTimeIndex::Node> nodes;
    index->VisitFrom(0,
                     [&](const DbuLogTimeIndex::Node& node)
                     {
                         nodes.push_back(node);
                         return true;
                     });
    size_t at = 0;
    while (at < nodes.size() && nodes[at].sequence != last.sequence)
        ++at;
    DbuStateLogEntry entry;
    if (at == nodes.size() || !GetEntry(last.sequence, entry))
        return false;
    uint32_t wanted = entry.level;
    size_t enterAt = at;
    // When the found entry is a leave at level L, time lies inside the enclosing level L - 1, so
    // the search walks back for that level's enter. A leave at level 1 has no enclosing interval.
    if (entry.status != kEnter && entry.status != kOnAgain)
    {
        if (entry.level <= 1)
            return false;
        wanted = entry.level - 1;
        for (;;)
        {
            if (enterAt == 0)
                return false;
            --enterAt;
            DbuStateLogEntry earlier;
            if (!GetEntry(nodes[enterAt].sequence, earlier))
                return false;
            // Entries of other levels are skipped. A leave at the wanted level means that level
            // closed too, so the search moves one level further out. With enter 1, enter 2, leave
            // 2, a time after the leave finds the level-1 enter.
            if (earlier.level != wanted)
                continue;
            if (earlier.status == kEnter)
                break;
            if (earlier.level == 1)
                return false;
            --wanted;
        }
    }
    DbuStateLogEntry enterEntry;
    GetEntry(nodes[enterAt].sequence, enterEntry);
    enterTime = enterEntry.time;
    enterPosition = nodes[enterAt].sequence;
    // Without a later leave at the same level, the interval stays open: leavePosition is
    // kNoPosition and leaveTime is left unchanged.
    leavePosition = kNoPosition;
    for (size_t next = enterAt + 1; next < nodes.size(); ++next)
    {
        DbuStateLogEntry later;
        if (!GetEntry(nodes[next].sequence, later))
            break;
        if ((later.status == kLeave || later.status == kOnAgain) && later.level == wanted)
        {
            leaveTime = later.time;
            leavePosition = nodes[next].sequence;
            break;
        }
    }
    return true;
}

// --- the state keeper

DbuUnitLogKeeper::DbuUnitLogKeeper(DbuStateLogManager* manager)
    : DbuStateLogKeeper(0, manager, "STATE_LOGS", "State Logs", "State Log", kStateStatusTexts,
                        "StateLog.log", "state_temp_log.log")
{
}

DbuUnitLogKeeper::~DbuUnitLogKeeper()
{
    StopUpdater();
}

uint32_t DbuUnitLogKeeper::EntryLevel(bool /*enter*/, bool /*leave*/, uint32_t recordLevel)
{
    // The record carries the level itself.
    return recordLevel;
}

bool DbuUnitLogKeeper::FoldTransition(uint32_t id, bool enter, bool leave, uint32_t& flagBits,
                                      uint32_t& value, uint32_t recordLevel)
{
    const bool levels = HasLevels();
    if (enter)
    {
        if (on_[id])
        {
            // A state without levels that is on already stays one entry; with levels the new
            // level is an entry of its own.
            if (!levels)
                return false;
            // With levels, the repeat enter is stored with status kOnAgain rather than as a plain
            // enter.
            flagBits = (flagBits & ~7u) | kOnAgain;
        }
        // With levels, the stripe shows the level instead of 1.
        if (levels)
            value = recordLevel;
        on_[id] = 1;
    }
    else if (leave)
        on_[id] = 0;
    return true;
}

void DbuUnitLogKeeper::Reset()
{
    DbuStateLogKeeper::Reset();
    // Every state counts as off again.
    on_.fill(0);
}

bool DbuUnitLogKeeper::FindInterval(uint32_t id, Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& enterTime,
                                    Dbu::Trace::Timestamp& leaveTime, uint64_t& enterPosition,
                                    uint64_t& leavePosition) const
{
    DbuLogKeeperLock lock(*this);
    DbuLogTimeIndex::Node last;
    DbuStateLogEntry entry;
    // Only an enter or on-again at or before time opens an interval; a leave there means the state
    // was off.
    if (!LastNodeAtOrBefore(id, time.Count(), last) || !GetEntry(last.sequence, entry) ||
        (entry.status != kEnter && entry.status != kOnAgain))
        return false;
    enterTime = entry.time;
    enterPosition = last.sequence;
    leavePosition = kNoPosition;
    // The first later leave or on-again closes the interval, because an on-again both ends one
    // level and starts the next. Without one, leavePosition stays kNoPosition.
    SourceIndex(id)->VisitFrom(last.ticks + 1,
                               [&](const DbuLogTimeIndex::Node& node)
                               {
                                   DbuStateLogEntry later;
                                   if (!GetEntry(node.sequence, later))
                                       return false;
                                   if (later.status != kLeave && later.status != kOnAgain)
                                       return true;
                                   leaveTime = later.time;
                                   leavePosition = node.sequence;
                                   return false;
                               });
    return true;
}
