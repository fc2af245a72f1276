#pragma once
// Data sampling's manager: the list of set-up entries (expression, sampled or not, period, hex
// display), any number of them, of which up to four are sampled at a time, each in a sampler
// slot. It turns an expression into a location and an access width, asks its creator's validator
// whether the place may be sampled, hands slots to the sampler, keeps the settings "DataSample",
// and owns the sampler, the keeper, the summary and the log's stripe content.
//
// The source table is ordered by key: keys 0 to 3 are the sampled entries by their slot, keys
// from 4 on the others in the order they were made or switched off (a counter that only grows).
//
// The table is guarded by the manager's lock alone, also for the queries the keeper's updater and
// the windows make: lookups never add entries. The keeper's lock comes before the manager's, so
// the manager calls the keeper, the summary and the windows only after it released its own.
#include "abi/DkLocation.h"
#include "logs/DbuLogManager.h"
#include "power/DbuDataSampleKeeper.h"
#include "power/DbuDataSampleSummary.h"
#include "power/DbuDataSampler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One entry of the set-up list.
struct DbuDataSampleSetupEntry
{
    bool invalid = false;
    bool active = false;
    DkLocation location{};
    int32_t size = 1;
    bool isSigned = false;
    bool hex = false;
    uint32_t period = 10; // milliseconds of the sampling clock
    std::string expression;
};

// What the validator and GetSampledLocations see of a sampled entry.
struct DbuDataSampleLocation
{
    uint64_t address = 0;
    uint32_t zone = 0;
    uint32_t size = 0;
};

// The creator's say on whether a place may be sampled; it may leave a reason when it refuses.
class DbuDataSampleValidator
{
public:
    virtual ~DbuDataSampleValidator() = default;
    virtual bool IsSamplingAllowed(const DbuDataSampleLocation& location, std::string& reason) = 0;
};

// What CreateDataSampleManager hands its caller.
class DbuDataSampleManagerApi
{
public:
    // 1 to 4; other values change nothing. Entries already sampled stay sampled.
    virtual void SetMaxSampled(int32_t count) = 0;
    // The used slots' places, in slot order.
    virtual void GetSampledLocations(std::vector<DbuDataSampleLocation>& locations) const = 0;

protected:
    ~DbuDataSampleManagerApi() = default;
};

class DbuDataSampleManager final : public DbuLogManager, public DbuDataSampleManagerApi
{
public:
    static constexpr uint32_t kSlots = DbuDataSample::kSlots;
    static constexpr int32_t kFirstFreeKey = static_cast<int32_t>(kSlots);
    static constexpr const char* kSection = "DataSample";

    DbuDataSampleManager(DbuDataSampleValidator* validator, std::unique_ptr<DbuDataSampleClock> clock,
                         DbuDataSampleReader reader);
    ~DbuDataSampleManager() override;

    // --- the set-up list (user-interface thread)

    // The expression as a sampled place of the current context: false, with the warning and the
    // entry marked invalid, when it is none. An integer of a kind the sampler cannot read (or
    // wider than 4 bytes) is marked invalid and is no success.
    bool EvaluateExpression(const std::string& text, DbuDataSampleSetupEntry& entry) const;
    // Adds the entry; it is sampled when it asks to be and a slot is allowed. Answers whether it
    // ended up sampled; `key` is where it stands (-1 when refused at the session's end).
    bool AddSetupEntry(const DbuDataSampleSetupEntry& entry, int32_t& key);
    bool SetEntryActive(int32_t key, bool active, int32_t& newKey);
    bool RemoveEntry(int32_t key);
    bool SetEntryPeriod(int32_t key, uint32_t period);
    bool GetSetupEntry(int32_t key, DbuDataSampleSetupEntry& entry) const;
    // The keys in table order.
    std::vector<int32_t> GetSetupKeys() const;
    uint32_t GetSetupEntryCount() const;
    uint32_t GetUsedSlotCount() const;
    bool GetSummaryEntry(int32_t key, DbuLogValueStats& stats) const;

    // DbuDataSampleManagerApi
    void SetMaxSampled(int32_t count) override;
    void GetSampledLocations(std::vector<DbuDataSampleLocation>& locations) const override;

    // --- the log framework
    void Shutdown() override;
    void UpdateLogWindow(bool full) override;
    void UpdateSummaryWindow(bool /*full*/) override {}
    bool IsSourceInUse(uint32_t key) const override;
    bool GetSourceName(uint32_t key, std::string& name) const override;
    // Fills the symbol of an existing key; answers whether that entry is sampled.
    bool GetSourceSymbol(uint32_t key, DataLogSymbol& symbol) const override;
    uint64_t GetSummaryTotal() const override;
    void SetHexDisplay(uint32_t key, bool hex) override;
    // True for a key that does not exist.
    bool IsHexDisplay(uint32_t key) const override;
    bool GetValueRange(uint32_t key, DbuLogValueStats& range) const override;
    bool IsSourceSigned(uint32_t key) const override;
    uint32_t GetSourceSize(uint32_t key) const override;
    bool IsLogWindowOpen() const override;
    void ResetSources() override;
    void OnResetCleared() override;
    void OnCleared() override;
    void ClearSummary() override;
    void StoreSettings() override;
    void LoadSettings() override;
    std::string GetSourceText(uint32_t key) const override;
    // Milliseconds of the sampling clock with no decimals, and the unit.
    std::string GetTimeText(Dbu::Trace::Timestamp time, bool showTime) const override;
    void WriteTimeText(std::ostream& stream, Dbu::Trace::Timestamp time, bool showTime) const override;
    void OnNotify(uint8_t code) override;

    // The settings' entries, evaluated and added again (a session's start).
    void LoadSetupEntries();
    // Another program was downloaded: every entry's expression is evaluated again, keeping its
    // key, its check mark and its period; a sampled entry samples the place its expression names
    // now, or nothing while it names none (user-interface thread).
    void EvaluateEntriesAgain();
    void AddToSummary(const DbuDataSample& record);
    bool IsSourceActive(uint32_t key) const;
    bool IsDirty() const { return dirty_.load(); }
    void SetDirty(bool dirty) { dirty_.store(dirty); }
    // The ending session's flag: AddSetupEntry refuses.
    bool IsClosing() const { return IsStored(); }

    DbuDataSampler& Sampler() { return sampler_; }
    // Null once shut down.
    DbuDataSampleKeeper* Keeper() const { return keeper_.get(); }
    DbuDataSampleSummary& Summary() { return *summary_; }

private:
    struct Source
    {
        DbuDataSampleSetupEntry entry;
        DataLogSymbol symbol;
    };
    // What an activation or deactivation leaves to do once the lock is released.
    struct Outcome
    {
        bool result = false;
        bool warnTooMany = false;
        bool refused = false;
        std::string refusal;
        bool clearKeeper = false;
        int32_t removedSlot = -1;
    };

    static DataLogSymbol SymbolOf(const DbuDataSampleSetupEntry& entry);
    Outcome ActivateLocked(int32_t key, int32_t& newKey);
    Outcome DeactivateLocked(int32_t key, int32_t& newKey, bool remove);
    void Finish(const Outcome& outcome, bool updateWindows);
    const Source* FindLocked(int32_t key) const;
    uint32_t UsedSlotsLocked() const;

    DbuDataSampler sampler_;
    DbuDataSampleValidator* validator_;
    std::unique_ptr<DbuDataSampleKeeper> keeper_;
    std::unique_ptr<DbuDataSampleSummary> summary_;

    std::map<int32_t, Source> sources_;
    std::array<bool, kSlots> slotFree_{true, true, true, true};
    int32_t nextKey_ = kFirstFreeKey;
    int32_t maxSampled_ = kSlots;
    std::atomic<bool> dirty_{false};
    std::atomic<bool> setupLoaded_{false};
};

// What a caller may give the manager in place of its own parts: the sampler's clock and memory
// access (null: the monotonic clock and the kernel's live reads), and a hook the keeper's updater
// runs after each fragment (tests wait on it).
struct DbuDataSampleManagerParts
{
    std::unique_ptr<DbuDataSampleClock> clock;
    DbuDataSampleReader reader;
    std::function<void()> keeperDrained;
};

// The one manager: made, started, its windows registered where the host shows windows and its
// stripe kind registered for the sampled-time window.
DbuDataSampleManagerApi* CreateDataSampleManager(DbuDataSampleValidator* validator,
                                                 DbuDataSampleManagerParts parts = {});
// Stops the keeper and the sampler's thread, then deletes the manager.
void DestroyDataSampleManager();
DbuDataSampleManager* GetDataSampleManager();
// The list and set-up windows' factories, registered once per process (CreateDataSampleManager
// does it where the host shows windows).
void DbuRegisterDataSampleWindows();
