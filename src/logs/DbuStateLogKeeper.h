#pragma once
// The keeper of an interrupt log or of the state log: the producers' records become entries,
// stripe samples and summary statistics; the interrupt keeper counts the nesting level of each
// entry and leave, the state keeper folds a repeated "on" of a state. Head word of an entry:
//
//   bits 22-31 id, 21 address not available, 20 address in an extra word, 19 the record's flag
//   bit 3 (clear: flagged), 16-18 status (7: overflow), 11-15 level, 0-10 the word position.
//
// Entries, leaves and the state log's second "on" (status 6) enter their id's time index.
#include "logs/DbuLogKeeperContainer.h"
#include "logs/DbuStateLogManager.h"
#include "runtime/DbuFeatureManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DbuStateLogEntry
{
    Dbu::Trace::Timestamp time;
    uint32_t address = 0;
    uint32_t id = 0;
    bool overflow = false;
    bool flagged = false;
    bool addressPresent = false;
    bool addressNotAvailable = false;
    uint32_t status = 0;
    uint32_t level = 0;
};

class DbuStateLogKeeper : public DbuLogKeeperContainer<DbuStateLog>, public DbuFeatureManager
{
public:
    static constexpr uint32_t kEnter = 3;
    static constexpr uint32_t kLeave = 4;
    static constexpr uint32_t kOnAgain = 6;
    static constexpr uint32_t kOverflowHead = 0x70000;
    static constexpr uint32_t kMaxNesting = 20;
    static constexpr uint64_t kNoPosition = ~uint64_t{0};

    ~DbuStateLogKeeper() override;

    bool GetEntry(uint64_t sequence, DbuStateLogEntry& entry) const;
    bool GetEntryAt(uint64_t index, DbuStateLogEntry& entry) const;
    // The id's entries from the one before the first at or after `from` to the first one after
    // `to`, overflows left out.
    void CollectEntries(uint32_t id, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                        std::vector<DbuStateLogEntry>& entries) const;
    using DbuFeatureManager::CollectEntries;
    // The stay of the id around `time`: the enter at or before it and the leave that closes it
    // (leave position kNoPosition and the leave time untouched when it has not left yet).
    virtual bool FindInterval(uint32_t id, Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& enterTime,
                              Dbu::Trace::Timestamp& leaveTime, uint64_t& enterPosition,
                              uint64_t& leavePosition) const = 0;
    virtual bool IsInterruptLog() const = 0;

    // The feature switch: the producer and the keeper's recording follow it.
    bool SetActive(bool on) override;

    void SaveToFile() override;
    bool SaveLogFile() const;
    bool WriteStateLogFile(const std::string& path) const;
    void StoreSettings() override;
    void LoadSettings() override;
    void Initialise() override;
    std::string Name() const override { return name_; }
    const std::string& StatusText(uint32_t status) const { return statusTexts_[status & 7u]; }
    // Whether the producer's level is a named level of the state.
    bool HasLevels() const { return manager_ && manager_->HasLevels(); }

protected:
    DbuStateLogKeeper(int32_t core, DbuStateLogManager* manager, const std::string& featureGroup,
                      const std::string& featureDisplayName, const std::string& name,
                      const std::array<std::string, 8>& statusTexts, const std::string& defaultFileName,
                      const std::string& testFileName);

    void ConvertRecords(const DbuStateLog* records, uint32_t count) override;
    void OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence) override;
    void OnClear() override { Reset(); }
    void OnAfterClear() override { Reset(); }
    // The level of a new entry; the interrupt keeper counts nesting here.
    virtual uint32_t EntryLevel(bool enter, bool leave, uint32_t recordLevel) = 0;
    // The state keeper drops or folds a repeated "on"; false drops the record.
    virtual bool FoldTransition(uint32_t id, bool enter, bool leave, uint32_t& flagBits, uint32_t& value,
                                uint32_t recordLevel);
    virtual void Reset();
    // The last node of the id's index at or before `time`.
    bool LastNodeAtOrBefore(uint32_t id, uint64_t ticks, DbuLogTimeIndex::Node& node) const;
    DbuStateLogManager* StateManager() const { return manager_; }

private:
    std::vector<std::string> FileTitles() const;
    DbuStateLogManager* manager_;
    std::string name_;
    std::array<std::string, 8> statusTexts_;
    std::string defaultFileName_;
    std::string testFileName_;
    std::array<uint8_t, DbuStateLogManager::kIds> seen_{};
};

class DbuIntLogKeeper final : public DbuStateLogKeeper
{
public:
    DbuIntLogKeeper(int32_t core, DbuStateLogManager* manager);
    ~DbuIntLogKeeper() override;
    bool FindInterval(uint32_t id, Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& enterTime,
                      Dbu::Trace::Timestamp& leaveTime, uint64_t& enterPosition,
                      uint64_t& leavePosition) const override;
    bool IsInterruptLog() const override { return true; }

protected:
    uint32_t EntryLevel(bool enter, bool leave, uint32_t recordLevel) override;
    void Reset() override;

private:
    uint32_t nesting_ = 0;
};

class DbuUnitLogKeeper final : public DbuStateLogKeeper
{
public:
    explicit DbuUnitLogKeeper(DbuStateLogManager* manager);
    ~DbuUnitLogKeeper() override;
    bool FindInterval(uint32_t id, Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& enterTime,
                      Dbu::Trace::Timestamp& leaveTime, uint64_t& enterPosition,
                      uint64_t& leavePosition) const override;
    bool IsInterruptLog() const override { return false; }

protected:
    uint32_t EntryLevel(bool enter, bool leave, uint32_t recordLevel) override;
    bool FoldTransition(uint32_t id, bool enter, bool leave, uint32_t& flagBits, uint32_t& value,
                        uint32_t recordLevel) override;
    void Reset() override;

private:
    // Which states are on. The state keeper's own: an interrupt keeper's reset leaves it alone.
    std::array<uint8_t, DbuStateLogManager::kIds> on_{};
};

// Decodes a head word and its words (the delta word first); the time is left alone.
void DbuStateLogDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, DbuStateLogEntry& entry);
// The name of a state log level: "" for 1, "Lo", "Mid", "Hi"; empty for any other level.
const char* DbuStateLevelName(uint32_t level);
