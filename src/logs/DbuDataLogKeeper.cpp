/*
 * Packs each SWO data-watch record into one head word plus up to three extra words and unpacks
 * entries back into DataLogEntry, so that the log container stores only compact entries. The
 * updater hands each batch of records to ConvertRecords. Every record goes to the manager's
 * summary and to the stripe content. Only while the log is enabled does it also become an entry.
 * GetEntry, CollectRange and the file writers read entries back through DbuDataLogDecode, and the
 * row text is built with the manager's source details when a manager is present.
 */
#include "logs/DbuDataLogKeeper.h"

#include "driver/TdInterruptTarget.h"
#include "logs/DbuDataLogManager.h"
#include "logs/DbuLogTexts.h"
#include "logs/DbuStripeContentFeed.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "trace/swo/SwoFeatures.h"

#include <cstdio>

namespace
{

// Field positions in the head word: source in bits 30-31, the record's seven low flags in 22-28,
// an inline 8-bit address offset in 13-20, and bit 21 when the offset takes its own extra word.
constexpr uint32_t kDataSourceShift = 30;
constexpr uint32_t kDataFlagShift = 22;
constexpr uint32_t kDataFlagBits = 0x7F;
constexpr uint32_t kDataInlineOffsetShift = 13;
constexpr uint32_t kDataOffsetWordBit = 1u << 21;
constexpr uint32_t kDataInlineOffsetLimit = 256;
// One delta word followed by at most three extra words: PC, value and address offset.
constexpr uint32_t kDataMaxWords = 4;
constexpr const char* kDataLogSection = "DataLog";
constexpr const char* kDataChannelPattern = "dataLog.*";
constexpr const char* kDataLogSaveVariable = "$DATA_LOG_SAVE_NAME$";

uint32_t DataSizeCodeOfHead(uint32_t head)
{
    // The size code is flag bits 5-6, which sit in head bits 27-28; for example bits 27-28 holding
    // 2 give code 2, which is 2 bytes.
    return (head >> (kDataFlagShift + 5)) & 3u;
}

// An overflow's entry carries none of the record's flags. An access that came without its value
// (the comparator's PC or address packet on its own) still carries what it has, so it is no
// overflow although its size code is 0.
bool DataHeadIsOverflow(uint32_t head)
{
    // The exact-time bit is left out of the test, so a head whose only flag is exact time still
    // counts as an overflow; an encoded overflow's head is 0.
    constexpr uint32_t kContent = (kDataFlagBits & ~uint32_t{kSwoLogExactTime}) << kDataFlagShift;
    return (head & kContent) == 0;
}

} // namespace

std::string DbuDataLogGroupName(int32_t core)
{
    return DataLogFeatureGroupName(core);
}

std::string DbuDataLogClientName(int32_t core)
{
    return "DATA_LOG_CORE" + std::to_string(core);
}

std::string DbuDataLogSummaryClientName(int32_t core)
{
    return "DATA_SUM_CORE" + std::to_string(core);
}

std::string DbuDataLogGraphClientName(int32_t core)
{
    return "DATA_GRAPH_CORE" + std::to_string(core);
}

uint32_t DbuDataLogSizeOfCode(uint32_t sizeCode)
{
    constexpr uint32_t kBytes[] = {0, 1, 2, 4};
    // The code is masked to two bits, so any input indexes inside the four-entry table.
    return kBytes[sizeCode & 3u];
}

uint32_t DbuDataLogEncode(const DataLogRecord& record, uint32_t& head, uint32_t (&extra)[3])
{
    // An overflow keeps no id and no extra words; decoding its zero head gives source 0 and
    // overflow true.
    if (record.flags & kSwoLogOverflow)
    {
        head = 0;
        return 0;
    }
    // Only the id's low two bits are kept, so source 5 is stored as source 1. Masking the flags
    // with 0x7F drops flag bit 7 (overflow) from every stored head.
    head = (uint32_t{record.id} & 3u) << kDataSourceShift | (uint32_t{record.flags} & kDataFlagBits)
                                                                << kDataFlagShift;
    // Extra words are appended in the order PC, value, offset, and DbuDataLogDecode reads them in
    // that same order.
    uint32_t count = 0;
    if (record.flags & kSwoLogHasPc)
        extra[count++] = record.pc;
    if (record.flags & kSwoDataHasValue)
        extra[count++] = record.value;
    if (record.flags & kSwoDataHasAddress)
    {
        // Offsets 0-255 fit the 8-bit inline field. For example, offset 0x40 adds 0x40 << 13 to
        // the head, while offset 0x100 sets bit 21 and takes an extra word.
        if (record.addressOffset < kDataInlineOffsetLimit)
            head |= uint32_t{record.addressOffset} << kDataInlineOffsetShift;
        else
        {
            head |= kDataOffsetWordBit;
            extra[count++] = record.addressOffset;
        }
    }
    return count;
}

void DbuDataLogDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, DataLogEntry& entry)
{
    const uint32_t flags = (head >> kDataFlagShift) & kDataFlagBits;
    entry.id = head >> kDataSourceShift;
    entry.removed = (head & DbuDataLogKeeper::kRemovedMark) != 0;
    entry.sizeCode = DataSizeCodeOfHead(head);
    entry.overflow = DataHeadIsOverflow(head);
    entry.timeStampFlagClear = (flags & kSwoLogExactTime) == 0;
    entry.pcPresent = (flags & kSwoLogHasPc) != 0;
    entry.addrPresent = (flags & kSwoDataHasAddress) != 0;
    entry.valuePresent = (flags & kSwoDataHasValue) != 0;
    entry.write = (flags & kSwoDataWrite) != 0;
    uint32_t next = 1; // after the delta word
    // Index 0 is the delta word. Once the words read run out, take yields 0, so a short read
    // leaves the missing fields at zero instead of reading past the buffer.
    const auto take = [&] { return next < wordCount ? words[next++] : 0u; };
    entry.pc = entry.pcPresent ? take() : 0;
    entry.value = entry.valuePresent ? take() : 0;
    // Without bit 21, the offset comes from the 8-bit inline field.
    if (head & kDataOffsetWordBit)
        entry.addrOffset = take();
    else
        entry.addrOffset = (head >> kDataInlineOffsetShift) & 0xFFu;
}

DbuDataLogKeeper::DbuDataLogKeeper(int32_t core, DbuDataLogManager* manager)
    : DbuLogKeeperContainer(core, kDataLogLayout), DbuFeatureManager(DbuDataLogGroupName(core), "Data Logs"),
      manager_(manager)
{
}

DbuDataLogKeeper::~DbuDataLogKeeper()
{
    StopUpdater();
    ReleaseFeatureClients();
}

bool DbuDataLogKeeper::GetEntry(uint64_t sequence, DataLogEntry& entry) const
{
    uint64_t base = 0;
    uint32_t head = 0;
    uint32_t words[kDataMaxWords] = {};
    uint32_t wordsRead = 0;
    // A read with no words lacks even the delta word, so there is no time to give and the entry
    // counts as not retained.
    if (!ReadEntry(sequence, kDataMaxWords, base, head, words, wordsRead) || wordsRead == 0)
        return false;
    DbuDataLogDecode(head, words, wordsRead, entry);
    // The entry's time is the read's base plus its delta word, turned into a timestamp.
    entry.time = StampOf(base + words[0]);
    return true;
}

bool DbuDataLogKeeper::GetEntryAt(uint32_t index, DataLogEntry& entry) const
{
    // The index counts from the oldest retained entry. GetEntry takes no lock of its own, so this
    // method holds it.
    DbuLogKeeperLock lock(*this);
    return GetEntry(GetFirstSequence() + index, entry);
}

void DbuDataLogKeeper::CollectRange(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                                    std::vector<DataLogEntry>& entries) const
{
    DbuLogKeeperLock lock(*this);
    entries.clear();
    // The value in force at `from` counts even when nothing came after it.
    VisitSourceRange(source, from, to, true,
                     [&](uint64_t sequence)
                     {
                         DataLogEntry entry;
                         // An entry that is no longer retained stops the visit. Removed entries
                         // and overflows are skipped, but the visit goes on past them.
                         if (!GetEntry(sequence, entry))
                             return false;
                         if (!entry.removed && !entry.overflow)
                             entries.push_back(entry);
                         return true;
                     });
}

bool DbuDataLogKeeper::SetActive(bool on)
{
    // The SWO set-up's data trace is switched before the keeper's recording. The requested state
    // is returned as given.
    SetDataLogEnabled(on);
    SetEnabled(on);
    return on;
}

void DbuDataLogKeeper::SaveToFile()
{
    if (!UxUsingModeIsTesting())
    {
        SaveLogFile();
        return;
    }
    // In a test run the target path comes from expanding this host variable. If the expansion
    // fails or comes out empty, a warning is reported and nothing is written.
    std::string path = kDataLogSaveVariable;
    std::string error;
    if (!UxExpandSingleArgVars(path, false, error) || path.empty())
    {
        ReportWarning(std::string("Failed to expand ") + kDataLogSaveVariable + " variable");
        return;
    }
    WriteDataLogFile(path);
}

std::vector<std::string> DbuDataLogKeeper::FileTitles() const
{
    std::vector<std::string> titles;
    // The titles follow the order of the cells RowCells builds: status (left blank), PC, source,
    // access, value, address.
    for (const uint32_t id :
         {DbuLogText::kStatusColumn, DbuLogText::kPcColumn, DbuLogText::kDataSourceColumn,
          DbuLogText::kDataAccessColumn, DbuLogText::kDataValueColumn, DbuLogText::kAddressColumn})
        titles.push_back(LoadStr(id));
    return titles;
}

bool DbuDataLogKeeper::RowCells(const DbuLogEntryView& view, std::string& cells) const
{
    DataLogEntry entry;
    DbuDataLogDecode(view.head, view.words, view.wordCount, entry);
    // Returning false makes the file writers skip removed entries. An overflow becomes a single
    // text row instead of the usual cells.
    if (entry.removed)
        return false;
    if (entry.overflow)
    {
        cells = LoadStr(DbuLogText::kOverflowRow);
        return true;
    }
    DataLogSourceInfo info;
    std::string name;
    if (manager_)
    {
        manager_->GetSourceInfo(entry.id, info);
        manager_->GetSourceName(entry.id, name);
    }
    char text[48];
    cells = " \t";
    if (entry.pcPresent)
    {
        // A PC size outside 1-4 bytes falls back to 4 bytes.
        const uint32_t bytes = info.pcSizeInBytes >= 1 && info.pcSizeInBytes <= 4 ? info.pcSizeInBytes : 4;
        std::snprintf(text, sizeof text, "0x%x\t", entry.pc & DbuLogValueMask(bytes));
        cells += text;
    }
    else
        cells += "----\t";
    cells += name;
    cells += "\t";
    // The access column shows W or R only when the record carried a value; otherwise it shows a
    // dash.
    cells += entry.valuePresent ? (entry.write ? "W\t" : "R\t") : "-\t";
    if (entry.valuePresent)
    {
        // The value is masked to the byte count of its size code. It is formatted by the manager,
        // or printed in decimal when there is no manager.
        const uint32_t value = entry.value & DbuLogValueMask(DbuDataLogSizeOfCode(entry.sizeCode));
        cells += manager_ ? manager_->GetValueText(entry.id, value, 0) : std::to_string(value);
    }
    else
        cells += "---";
    // With an address, the row shows the masked base plus the offset. Without one, it shows the
    // unmasked base followed by "+?".
    const uint32_t base = info.baseAddress & info.baseAddressMask;
    if (entry.addrPresent)
        std::snprintf(text, sizeof text, "\t@ 0x%x", base + entry.addrOffset);
    else
        std::snprintf(text, sizeof text, "\t@ 0x%x+?", info.baseAddress);
    cells += text;
    return true;
}

bool DbuDataLogKeeper::SaveLogFile() const
{
    // This method and WriteDataLogFile share the titles and the row builder; only the destination
    // differs.
    return SaveLogAs("DataLog.log", FileTitles(),
                     [this](const DbuLogEntryView& view, std::string& cells)
                     { return RowCells(view, cells); });
}

bool DbuDataLogKeeper::WriteDataLogFile(const std::string& path) const
{
    return WriteLogFile(path, FileTitles(),
                        [this](const DbuLogEntryView& view, std::string& cells)
                        { return RowCells(view, cells); });
}

bool DbuDataLogKeeper::IsOfSource(uint32_t head, uint32_t source) const
{
    // Overflows match no source. Any other head is matched by its source bits in the base class.
    return !DataHeadIsOverflow(head) && DbuLogKeeper::IsOfSource(head, source);
}

void DbuDataLogKeeper::StoreSettings()
{
    // The keeper's settings live in the "Debug" storage under the DataLog section. The manager's
    // settings calls pass the same section name.
    DbuLogKeeper::StoreSettings(UxPersistentStorage::GetStorage("Debug"), kDataLogSection);
}

void DbuDataLogKeeper::LoadSettings()
{
    DbuLogKeeper::LoadSettings(UxPersistentStorage::GetStorage("Debug"), kDataLogSection);
}

void DbuDataLogKeeper::Initialise()
{
    const int32_t core = Core();
    // The clients and limits are registered before the updater starts feeding ConvertRecords.
    SetUpLimitsAndClients(DbuDataLogGroupName(core), DbuDataLogClientName(core), DbuLogText::kDataLogClient,
                          DbuDataLogGraphClientName(core), DbuLogText::kDataGraphClient, kInitialSources);
    StartUpdater();
}

void DbuDataLogKeeper::ConvertRecords(const DataLogRecord* records, uint32_t count)
{
    DbuStripeContentFeed* content = StripeContent();
    bool added = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const DataLogRecord& record = records[i];
        // The summary and the stripe see every record, even while the log itself does not record.
        if (manager_)
            manager_->AddToSummary(record);
        uint32_t head = 0;
        uint32_t extra[3] = {};
        const uint32_t extraCount = DbuDataLogEncode(record, head, extra);
        // An overflow becomes a mark in the stripe content instead of a sample.
        if (record.flags & kSwoLogOverflow)
        {
            if (content)
                content->AddMark(record.time);
        }
        else
            // A source byte beyond 3 is the source of its low bits, as in the head word.
            AddStripeSample(record.id & 3u,
                            {record.time, record.value, uint8_t(record.flags & kSwoLogExactTime),
                             uint8_t((record.flags & kSwoDataHasValue) != 0)});
        // While disabled, records are counted and drawn but not stored.
        if (!IsEnabled())
            continue;
        AddEntry(record.time, head, extraCount, extra);
        added = true;
    }
    // A fragment covers the first through the last record's time. An empty batch finishes no
    // fragment.
    if (count != 0)
        FinishFragment(records[0].time, records[count - 1].time, added, kDataChannelPattern);
}
