#pragma once
// The interrupt log of each core and the state log of the target share one design: both record
// the transitions of up to 1024 numbered states (ids). For the interrupt log the ids are
// exception numbers and the transitions entries and exits; for the state log they are CPU states
// reported by the probe, switched on and off. A target object tells which states exist and what
// the producer can do; the producer pushes its records through DbuStateManagerApi.
//
// The target interface's questions, in order: the kind, whether the log window may switch its
// time column between time and cycles, whether the summary file ends with its record counters,
// whether the log supports state breaks, and whether the producer's level is a named level of the
// state (1 "", 2 "Lo", 3 "Mid", 4 "Hi") rather than a nesting level the keeper counts.
//
// DbuStateLogManager owns the state table, the break actions, the keeper and the summary.
// DbuIntLogManager is the interrupt flavour, DbuUnitLogManager the state flavour. Managers live in
// a table of 9: the interrupt logs of cores 0 to 7, then the state log.
#include "logs/DbuLogManager.h"
#include "trace/DbuStateTargetApi.h"
#include "trace/swo/SwoPacketRecord.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One transition, as producers push it: the time, the PC (flag bit 4), the id (low 10 bits), the
// flag (bits 0-2 status: 3 enter or on, 4 leave or off; bit 3 clear: flagged; bit 4 address
// valid; bit 5 address not available; bit 7 overflow) and the state log's level (1 to 4).
using DbuStateLog = SwoInterruptRecord;
// A state the log knows: its id (0 to 1023), address (an interrupt's handler) and name.
using DbuStateInfo = DbuStateEntry;

class DbuStateLogKeeper;
class DbuStateLogSummary;

struct DbuStateBreakEntry
{
    const DbuStateInfo* state = nullptr;
    // 0 none, 1 on enter, 2 on leave, 3 both.
    uint32_t action = 0;
};

struct DbuStateTextIds
{
    uint32_t nameColumn = 0;
    uint32_t minimumDuration = 0;
    uint32_t maximumDuration = 0;
    uint32_t durationTime = 0;
    uint32_t durationCycles = 0;
    uint32_t summaryClient = 0;
};

struct DbuStateFeatureNames
{
    std::string group;
    std::string log;
    std::string summary;
    std::string graph;
};

class DbuStateLogManager : public DbuLogManager, public DbuStateManagerApi
{
public:
    static constexpr uint32_t kIds = 1024;
    static constexpr uint32_t kIdMask = kIds - 1;

    ~DbuStateLogManager() override;

    // DbuLogManager
    void Shutdown() override;
    // The log's windows, on the user-interface thread (posted from any thread).
    void UpdateLogWindow(bool full) override;
    void UpdateSummaryWindow(bool full) override;
    bool KeeperRequest(uint32_t request) override;
    bool IsSourceInUse(uint32_t id) const override;
    bool GetSourceName(uint32_t id, std::string& name) const override;
    bool GetSourceSymbol(uint32_t id, DataLogSymbol& symbol) const override;
    uint64_t GetSummaryTotal() const override;
    bool HasSource(uint32_t id) const override;
    void ResetSources() override;
    void OnResetCleared() override;
    void OnCleared() override;
    void ClearSummary() override;
    void StoreSettings() override;
    void LoadSettings() override;
    std::string GetSourceText(uint32_t /*id*/) const override { return {}; }
    void OnNotify(uint8_t code) override;

    // DbuStateManagerApi
    void AddState(const DbuStateInfo& info) override;
    void PushRecords(std::unique_ptr<DbuStateLog[]> records, uint32_t count) override;
    void AdvanceLatestTime(const Dbu::Trace::Timestamp& time) override;
    void ClearLog() override;
    bool CheckBreak(uint32_t id, bool enter) override;

    // Asks the target for its states and enters them in the table.
    virtual void LoadStates();
    // Behind a separate front end, the id's timeline channel (also for a state id: it reads the
    // interrupt log).
    void AnnounceTimelineChannel(const DbuStateInfo& info);
    virtual bool IsInterruptLog() const = 0;

    const DbuStateTextIds& GetTextIds() const { return textIds_; }
    const std::string& GetSummaryFileName() const { return summaryFileName_; }
    const std::string& GetSectionName() const { return section_; }
    const std::string& GetSortOrderKey() const { return sortOrderKey_; }
    const DbuStateFeatureNames& GetFeatureNames() const { return features_; }
    // "interrupt_sum_temp_log.log" or "state_sum_temp_log.log" under TEST_CORE_DIR's "/ide/Test/";
    // false when the variable is not set.
    bool GetTestSummaryPath(std::string& path) const;
    bool GetBreakEntry(uint32_t id, DbuStateBreakEntry& entry) const;
    // A copy of the table's entry of a known id; false for an id the log does not know.
    bool GetStateInfo(uint32_t id, DbuStateInfo& info) const;
    void SetBreakAction(uint32_t id, uint32_t action);
    void MarkUsed(uint32_t id);
    // The ids that occurred since the last reset, in the order of first use.
    std::vector<uint32_t> UsedIds() const;
    void AddRecordToSummary(const DbuStateLog& record);
    bool HasLevels() const;
    bool HasBreakSupport() const { return breakSupport_; }
    // Whether the target's kind is 1 (the state-break window then sorts by id at first).
    bool IsKindOne() const { return kindIsOne_; }
    DbuStateTargetApi& Target() const { return target_; }

    // Writes the log file or the summary file through the save dialog; false when nothing was
    // written.
    bool SaveLog() override;
    bool SaveSummary() override;
    // Lets the host program list the log, switch it and save it and its summary.
    void Publish(const std::string& hostName);

    DbuStateLogKeeper* Keeper() const { return keeper_.get(); }
    DbuStateLogSummary& Summary() { return *summary_; }
    const DbuStateLogSummary& Summary() const { return *summary_; }

protected:
    DbuStateLogManager(DbuStateTargetApi& target, int32_t core, const std::string& summaryFileName);

    void SetKeeperOwned(std::unique_ptr<DbuStateLogKeeper> keeper);
    DbuStateTextIds textIds_;
    std::string section_;
    std::string sortOrderKey_;
    std::string breakKeyPrefix_;
    DbuStateFeatureNames features_;

private:
    struct BreakFlags
    {
        bool armed = false;
        bool onEnter = false;
        bool onLeave = false;
    };
    static BreakFlags FlagsOf(uint32_t action);

    DbuStateTargetApi& target_;
    std::string summaryFileName_;
    std::unique_ptr<DbuStateLogKeeper> keeper_;
    std::unique_ptr<DbuStateLogSummary> summary_;
    bool kindIsOne_ = false;
    bool breakSupport_ = false;
    std::vector<DbuStateInfo> states_;
    std::vector<uint8_t> known_;
    std::vector<uint8_t> used_;
    std::vector<uint32_t> usedIds_;
    std::vector<DbuStateBreakEntry> breaks_;
    std::vector<BreakFlags> breakFlags_;
};

class DbuIntLogManager final : public DbuStateLogManager
{
public:
    DbuIntLogManager(DbuStateTargetApi& target, int32_t core);
    ~DbuIntLogManager() override;
    bool IsInterruptLog() const override { return true; }
};

class DbuUnitLogManager final : public DbuStateLogManager
{
public:
    explicit DbuUnitLogManager(DbuStateTargetApi& target);
    ~DbuUnitLogManager() override;
    bool IsInterruptLog() const override { return false; }
};

// The interrupt log's view of the driver: the device's interrupts and the switch of interrupt
// logging in the trace engines.
class DbuInterruptTarget final : public DbuStateTargetApi
{
public:
    int32_t Query1() override;
    bool Query2() override;
    bool Query3() override;
    bool Query4() override;
    bool Query5() override;
    void GetStates(std::vector<DbuStateEntry>& states) override;
    uint64_t Value() override;
    void Enable(bool on) override;
};

constexpr int32_t kDbuInterruptLogCores = 8;

// Lets the power sampling's state log (CreateUnitLogManager) reach the state log manager: the
// handle it keeps destroys the manager when it goes.
void InstallUnitLogManagerFactory();

// The session's entry into the two logs. Each create replaces nothing: a table entry that is set
// stays. The answers are the managers' producer interfaces.
DbuStateManagerApi* CreateInterruptLogManager(DbuStateTargetApi& target, int32_t core);
DbuStateManagerApi* DbuCreateUnitLogManager(DbuStateTargetApi& target);
void DestroyInterruptLogManager(int32_t core);
void DestroyUnitLogManager();
// Entry `core` when `interrupt` is set, else the state log; null when there is none. Callers on
// the session's threads only: the session's end deletes it.
DbuStateLogManager* GetStateLogManager(bool interrupt, int32_t core);
// The activate switch of the manager's target; 0 when there is no manager.
int32_t SetInterruptSourceActive(int32_t core, bool on);
int32_t SetStateSourceActive(bool on);
// Hands the records to the interrupt keeper of the core; freed when there is none.
void DbuInterruptLogPushFragment(std::unique_ptr<DbuStateLog[]> records, uint32_t count, int32_t core);
bool DbuStateLogsBusy();
std::string InterruptLogFeatureLogName(int32_t core);
std::string InterruptLogFeatureSummaryName(int32_t core);
std::string InterruptLogFeatureGraphName(int32_t core);
