#pragma once
// The data log of one core: the accesses that the data-watch comparators report over SWO for the
// data-log breakpoints, each with its time and, as the comparator was set up, the PC, the value
// and the low address bits. The SWO decoder pushes its records here; the updater feeds the
// summary and the stripe content with every record and, while the log records, turns it into an
// entry:
//
//   bits 30-31 source, 29 removed, 22-28 the record's flags 0-6 (22 exact time, 23 PC,
//   24 address, 25 value, 26 write, 27-28 size code), 21 address in its own word, 13-20 an
//   address offset below 256, 0-12 the word position; extra words: the PC, the value, then the
//   address offset when it needs its own word.
//
// An entry that carries none of the record's flags (no PC, address, value or size) is an overflow
// wherever it is read; overflows belong to no source. The keeper is also the feature manager of its core's
// data log: the first client that wants it switches the SWO set-up's data trace on, the last one off.
#include "logs/DbuLogKeeperContainer.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/swo/SwoPacketRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// What the SWO decoder makes of a data-watch access: time, PC, value, the address's low 16 bits,
// the source (the comparator's) id and flags (bit 0 exact time, 1 PC, 2 address, 3 value,
// 4 write, 5-6 size code 1, 2, 3 for 1, 2, 4 bytes, 7 overflow).
using DataLogRecord = SwoDataLogRecord;

struct DataLogEntry
{
    Dbu::Trace::Timestamp time;
    uint32_t pc = 0;
    uint32_t value = 0;
    uint32_t id = 0;
    uint32_t addrOffset = 0;
    bool removed = false;
    bool overflow = false;
    bool timeStampFlagClear = false;
    bool pcPresent = false;
    bool valuePresent = false;
    bool addrPresent = false;
    bool write = false;
    uint32_t sizeCode = 0;
};

class DbuDataLogManager;

class DbuDataLogKeeper final : public DbuLogKeeperContainer<DataLogRecord>, public DbuFeatureManager
{
public:
    static constexpr uint32_t kInitialSources = 10;
    static constexpr uint32_t kRemovedMark = 0x20000000;

    DbuDataLogKeeper(int32_t core, DbuDataLogManager* manager);
    ~DbuDataLogKeeper() override;

    // False when the entry is not retained.
    bool GetEntry(uint64_t sequence, DataLogEntry& entry) const;
    bool GetEntryAt(uint32_t index, DataLogEntry& entry) const;

    // The source's entries that are not marked removed, from the one in force at `from` to the
    // first one after `to`.
    void CollectRange(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                      std::vector<DataLogEntry>& entries) const;

    // The feature switch: the SWO set-up's data trace and the keeper's recording follow it.
    bool SetActive(bool on) override;

    void SaveToFile() override;
    // DataLog.log through the save dialog (in a test run, at the path the host's variable
    // names); false when nothing was written.
    bool SaveLogFile() const;
    // DataLog.log at `path`: the clock, the titles, a row per retained entry not removed.
    bool WriteDataLogFile(const std::string& path) const;
    void StoreSettings() override;
    void LoadSettings() override;
    void Initialise() override;
    std::string Name() const override { return "Data Log"; }

protected:
    void ConvertRecords(const DataLogRecord* records, uint32_t count) override;
    // Overflows belong to no source: the global index alone has them, and no source's removal
    // marks them.
    bool IsOfSource(uint32_t head, uint32_t source) const override;

private:
    std::vector<std::string> FileTitles() const;
    bool RowCells(const DbuLogEntryView& view, std::string& cells) const;

    DbuDataLogManager* manager_;
};

// The head word and extra words of a record's entry; answers the extra-word count.
uint32_t DbuDataLogEncode(const DataLogRecord& record, uint32_t& head, uint32_t (&extra)[3]);
// Decodes an entry read with up to four words (the delta word first); the time is left alone.
void DbuDataLogDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, DataLogEntry& entry);
// The bytes of a size code: 0, 1, 2, 4.
uint32_t DbuDataLogSizeOfCode(uint32_t sizeCode);
// The data log's feature names of a core: its group, the log, summary and graph clients.
std::string DbuDataLogGroupName(int32_t core);
std::string DbuDataLogClientName(int32_t core);
std::string DbuDataLogSummaryClientName(int32_t core);
std::string DbuDataLogGraphClientName(int32_t core);
