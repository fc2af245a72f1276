#pragma once
// The base of every log's summary: per source row the smallest and largest value with their
// times, the log-wide counts of overflows and of records without an exact time, the summary's
// copy of the manager's source list, its feature client and its settings. Each log adds its own
// counters and its record update.
//
// The summary's lock stands beside the manager's: neither is taken while the other is held. The
// updater takes it inside the keeper lock; SyncSources asks the manager first and then takes it;
// a reset refreshes the window after releasing it.
#include "logs/DbuLogManager.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DbuFeatureClient;
class UxPersistentStorage;

class DbuLogSummary
{
public:
    DbuLogSummary(int32_t core, int32_t rows, DbuLogManager* manager);
    virtual ~DbuLogSummary();
    DbuLogSummary(const DbuLogSummary&) = delete;
    DbuLogSummary& operator=(const DbuLogSummary&) = delete;

    virtual void SetEnabled(bool on);
    virtual bool IsEnabled() const;
    virtual int32_t RowCount() const { return rows_; }

    // Every row invalid and cleared; then the feature client is made.
    void Resize();
    // Both counters 0, every row cleared, then OnReset.
    void Reset();
    void ResetRow(uint32_t row);
    // Re-reads the manager's sources: a row whose source changed its name, or went, is cleared.
    void SyncSources();
    bool GetEntry(uint32_t row, DbuLogValueStats& stats) const;
    uint64_t GetOverflowCount() const;
    uint64_t GetFlagClearCount() const;
    bool GetSourceName(uint32_t row, std::string& name) const;
    uint32_t GetSourceSize(uint32_t row) const;
    void SetShowTime(bool on);
    bool GetShowTime() const;
    std::string GetTimeText(Dbu::Trace::Timestamp time) const;
    std::string GetValueText(uint32_t row, uint32_t value) const;
    std::string GetPercentText(Dbu::Trace::Timestamp part, Dbu::Trace::Timestamp whole) const;
    bool HasTime() const;
    bool GetCurrentTime(Dbu::Trace::Timestamp& time) const;
    bool IsDetailed() const;
    // "SumEnabled" and "ShowTimeSum", each with the core suffix.
    void StoreSettings(UxPersistentStorage* storage, const std::string& section) const;
    void LoadSettings(UxPersistentStorage* storage, const std::string& section);
    // The last block of a summary file: the current time, when the manager can tell it.
    void WriteSaveTime(std::ostream& stream) const;
    // The summary files' frame: the save dialog for `defaultName`, then `write` into the file,
    // written whole or not at all; a file that cannot be written is reported with its path.
    bool SaveAs(const std::string& defaultName, const std::function<void(std::ostream&)>& write) const;
    static bool WriteSummaryFile(const std::string& path, const std::function<void(std::ostream&)>& write);

    int32_t Core() const { return core_; }
    DbuLogManager* Manager() const { return manager_; }

protected:
    virtual void CreateFeatureClient() = 0;
    virtual void OnReset() = 0;
    // Clears the log's own counters of the row; called with the summary lock held.
    virtual void ClearRow(uint32_t row) = 0;

    void SetFeatureClient(std::unique_ptr<DbuFeatureClient> client);
    void SetRowCount(int32_t rows) { rows_ = rows; }
    // Feeds a value to a row's statistics; the summary lock is held.
    void AddValueLocked(uint32_t row, int64_t value, Dbu::Trace::Timestamp time, bool flagClear);
    void CountOverflowLocked() { ++overflowCount_; }
    // The two log-wide counts of a record: false for an overflow, which the summary counts and
    // reads no further.
    bool CountRecordLocked(bool overflow, bool flagClear)
    {
        if (overflow)
            ++overflowCount_;
        else if (flagClear)
            ++flagClearCount_;
        return !overflow;
    }
    void CountFlagClearLocked() { ++flagClearCount_; }
    void ResetLocked();
    void SetSourceSizeLocked(uint32_t row, uint32_t bytes);
    bool SourceValidLocked(uint32_t row) const;
    // The size and sign of the row's source (0 and unsigned for an unknown row).
    uint32_t SourceSizeLocked(uint32_t row) const;
    bool SourceSignedLocked(uint32_t row) const;
    // A raw value as the row's statistics compare it: masked to its source's size, and
    // sign-extended for a signed source (0 for a source of no size).
    int64_t SourceValueLocked(uint32_t row, uint32_t value) const;
    void SetSourceNameLocked(uint32_t row, const std::string& name);
    const std::string& SourceNameLocked(uint32_t row) const;

    mutable std::mutex mutex_;

private:
    struct SourceRow
    {
        bool valid = false;
        bool isSigned = false;
        uint32_t size = 0;
        std::string name;
    };

    DbuLogManager* manager_;
    int32_t core_;
    int32_t rows_;
    std::unique_ptr<DbuFeatureClient> client_;
    bool timeColumn_ = true;
    bool showTime_ = true;
    uint64_t flagClearCount_ = 0;
    uint64_t overflowCount_ = 0;
    std::vector<SourceRow> sources_;
    std::vector<DbuLogValueStats> stats_;
};
