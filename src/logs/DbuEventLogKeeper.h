#pragma once
// The event log of one core: the ITM software events that the firmware writes to stimulus ports
// 1 to 4 (channels 0 to 3), each with its time, a value of 1, 2 or 4 bytes and maybe the PC.
// The SWO decoder pushes its records here; the updater turns each into an entry whose head word
// carries the channel, the record's flags and a value of up to 2 bytes inline:
//
//   bits 30-31 channel, 26-29 flags (26 exact time, 27 PC, 28-29 width code; 3: overflow),
//   10-25 a 1- or 2-byte value, 0-9 the word position; extra words: the PC, then a 4-byte value.
//
// The keeper is also the feature manager of its core's event log: the first client that wants
// the log switches the SWO set-up's event ports on, the last one off.
#include "logs/DbuLogKeeperContainer.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/swo/SwoPacketRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// What the SWO decoder makes of an event: time, value, PC, flags (bit 0 exact time, bit 1 PC
// present, bits 2-3 width code, bit 7 overflow) and channel.
using EventLogRecord = SwoEventRecord;

struct EventLogEntry
{
    Dbu::Trace::Timestamp time;
    uint32_t pc = 0;
    uint32_t value = 0;
    uint32_t channel = 0;
    bool overflow = false;
    bool timeFlagClear = false;
    bool hasPc = false;
    uint32_t widthCode = 0;
};

class DbuEventLogManager;

class DbuEventLogKeeper final : public DbuLogKeeperContainer<EventLogRecord>, public DbuFeatureManager
{
public:
    static constexpr uint32_t kChannels = 4;
    static constexpr uint32_t kOverflowHead = 0x30000000;

    explicit DbuEventLogKeeper(int32_t core);
    ~DbuEventLogKeeper() override;

    // False when the entry is not retained.
    bool GetEntry(uint64_t sequence, EventLogEntry& entry) const;
    // The entry `index` places after the oldest retained one.
    bool GetEntryAt(uint32_t index, EventLogEntry& entry) const;

    // The channel's entries from the one in force at `from` to the first one after `to`,
    // overflows left out.
    void CollectRange(uint32_t channel, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                      std::vector<EventLogEntry>& entries) const;

    // The feature switch: the SWO set-up's event ports and the keeper's recording follow it.
    bool SetActive(bool on) override;

    void SaveToFile() override;
    // EventLog.log through the save dialog; false when nothing was written.
    bool SaveLogFile() const;
    // EventLog.log at `path`: the clock, the titles, a row per retained entry.
    bool WriteEventLogFile(const std::string& path) const;
    void StoreSettings() override;
    void LoadSettings() override;
    void Initialise() override;
    std::string Name() const override { return "Event Log"; }

protected:
    void ConvertRecords(const EventLogRecord* records, uint32_t count) override;
    // Overflows are entered in the global index only: they belong to no channel.
    void OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence) override;

private:
    std::vector<std::string> FileTitles() const;
    bool RowCells(const DbuLogEntryView& view, std::string& cells) const;

    DbuEventLogManager* EventManager() const;
};

// The head word and extra words of an event record's entry; answers the extra-word count.
uint32_t DbuEventLogEncode(const EventLogRecord& record, uint32_t& head, uint32_t (&extra)[2]);
// The bytes of a value by its width code: 1, 2, else 4.
uint32_t DbuEventLogWidth(uint32_t widthCode);
// Decodes an entry read with up to three words (the delta word first).
void DbuEventLogDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, EventLogEntry& entry);
// The event log's feature names of a core: the keeper's own group, the log and graph clients.
std::string DbuEventLogGroupName(int32_t core);
std::string DbuEventLogClientName(int32_t core);
std::string DbuEventGraphClientName(int32_t core);
