#pragma once
// The base of every log's manager, as far as the keepers need it: the manager owns a log's
// keeper and refreshes its windows, turns the log's times into text, and keeps the latest time
// and the changed flags of the two clock domains the timeline windows poll (0: logs on the
// target's clock, 1: the sampled timeline).
//
// The keeper's updater never tells a window anything itself: once it has released the keeper
// lock it asks the manager to post the update to the user-interface queue, where the windows
// read under the locks in their order (keeper, then manager or summary, then stripe content).
//
// The manager's own lock is a plain mutex that guards the value ranges, the remembered sources
// and a log's source tables. No operation takes it twice: the operations that need it for a few
// steps call inner helpers that expect it held, and every call out (summary, keeper, windows)
// happens after it is released.
#include "kernelapi/DkNotifySubscriber.h"
#include "runtime/DbuTimestamp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UxPersistentStorage;

// A stored on/off setting of a log (any non-zero number is on); false, leaving `on`, when the key
// is missing.
bool DbuLoadLogFlag(const UxPersistentStorage& storage, const std::string& section, const std::string& key,
                    bool& on);

class DbuHostLogLink;
class DbuLogKeeper;
class DbuLogTimelineService;
class DbuStripeContent;
class UxPersistentStorage;

// How a source's values are shown; a log keeps one per source and remembers them by name.
struct DataLogSymbol
{
    bool ok = false;
    bool signedVal = false;
    bool hex = false;
    uint32_t noOfBytes = 0; // 1 to 4
    uint32_t data = 0;
    int64_t factoryMin = 0;
    int64_t factoryMax = 0;
    std::string desc;
};

// The smallest and largest value of a source with their times and the flags of the records that
// set them: a summary's statistics of a row, and the manager's value range of a source.
struct DbuLogValueStats
{
    bool valid = false;
    int64_t minimum = 0;
    int64_t maximum = 0;
    bool minimumFlag = false;
    bool maximumFlag = false;
    Dbu::Trace::Timestamp minimumTime;
    Dbu::Trace::Timestamp maximumTime;
};

// The bounds of a value of `bytes` bytes (0 to 4; more count as 4).
int64_t DbuLogTypeMaximum(bool isSigned, uint32_t bytes);
int64_t DbuLogTypeMinimum(bool isSigned, uint32_t bytes);
uint32_t DbuLogValueMask(uint32_t bytes);
// Whether the kernel's scalar kind names a signed integer: its integer kinds come in pairs by size
// (1 and 2 for one byte up to 7 and 8 for eight), the second of each pair signed.
bool DbuLogScalarKindIsSigned(uint32_t kind);
// An unsigned value of `bytes` bytes (masked to them): "0x" and 2 upper-case digits a byte, or
// decimal.
std::string DbuLogUnsignedText(uint32_t value, uint32_t bytes, bool hex);

class DbuLogManager : public DkNotifySubscriber
{
public:
    static constexpr int kTargetClockDomain = 0;
    static constexpr int kSampledClockDomain = 1;
    static constexpr size_t kRememberedSources = 20;

    // Made unsubscribed: notifications come from other threads, so each manager subscribes once
    // it is whole and unsubscribes first as it goes.
    explicit DbuLogManager(int32_t core);
    // Outlives every posted window update: an update posted for a manager that is gone does
    // nothing.
    virtual ~DbuLogManager();
    DbuLogManager(const DbuLogManager&) = delete;
    DbuLogManager& operator=(const DbuLogManager&) = delete;

    // Stops the keeper's updater and deletes the keeper.
    virtual void Shutdown() = 0;
    // When the log's list or summary window exists: all its rows (full) or a refresh.
    virtual void UpdateLogWindow(bool full) = 0;
    virtual void UpdateSummaryWindow(bool full) = 0;
    // What the keeper forwards to its manager; no log answers yes yet.
    virtual bool KeeperRequest(uint32_t /*request*/) { return false; }

    // Kernel notifications: 0 stopped, 1 started, 2 reset (the log is cleared), 20 store the
    // settings.
    void Notify(uint8_t code) override;
    virtual void OnNotify(uint8_t code);
    // The log's and its summary's files through the save dialog; false when nothing was written.
    virtual bool SaveLog() { return false; }
    virtual bool SaveSummary() { return false; }
    // Whether the host runs an automated test; when not, the summaries show their details.
    virtual bool IsTestMode() const;

    virtual bool IsSourceInUse(uint32_t source) const = 0;
    virtual bool GetSourceName(uint32_t source, std::string& name) const = 0;
    virtual bool GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const = 0;
    virtual uint64_t GetSummaryTotal() const = 0;
    virtual void SetHexDisplay(uint32_t /*source*/, bool /*hex*/) {}
    virtual bool IsHexDisplay(uint32_t /*source*/) const { return false; }
    // A value of the source as text, masked to `size` bytes (0: the source's own size).
    virtual std::string GetValueText(uint32_t source, uint32_t value, uint32_t size) const;
    // "-" for a whole of no ticks, else the part's share in percent, 2 decimals, 5 wide.
    virtual std::string GetPercentText(Dbu::Trace::Timestamp part, Dbu::Trace::Timestamp whole) const;
    virtual bool HasSource(uint32_t source) const { return IsSourceInUse(source); }
    virtual bool GetValueRange(uint32_t source, DbuLogValueStats& range) const;
    virtual bool IsSourceSigned(uint32_t /*source*/) const { return false; }
    virtual uint32_t GetSourceSize(uint32_t source) const;
    virtual bool IsLogWindowOpen() const { return false; }
    // Sets up the source table, the value ranges and the summary.
    virtual void ResetSources() = 0;
    virtual void OnResetCleared() = 0;
    virtual void OnCleared() = 0;
    virtual void StoreSettings() = 0;
    virtual void LoadSettings() = 0;
    virtual std::string GetSourceText(uint32_t source) const = 0;
    virtual void ClearSummary() {}
    // The target's cycle count as a time of clock 0; false when it cannot be read.
    virtual bool GetCurrentTime(Dbu::Trace::Timestamp& time) const;
    // What the host program's listing of the log shows beyond its count and state (empty:
    // nothing).
    virtual std::string HostDetails() const { return {}; }

    // Resets the sources, attaches the keeper and its stripe content (its updater starts) and
    // loads the settings.
    void Start();
    DbuStripeContent* GetStripeContent() const { return stripeContent_.get(); }
    // The windows' clear: the ranges, the summary, the keeper and the stripe content.
    void Clear();
    void ApplyPendingClear();
    void RequestClear() { pendingClear_.store(true); }
    void ResizeSourceRanges(uint32_t count);
    void ResetSourceRange(uint32_t source);
    void RememberSource(const DataLogSymbol& symbol);
    bool TakeRememberedSource(const std::string& name, DataLogSymbol& symbol);
    std::vector<DataLogSymbol> RememberedSources() const;
    // "Title<suffix>_<i>" and "Symbol<suffix>_<i>" ("signed bytes hex") per remembered source.
    void StoreSourceSettings(UxPersistentStorage* storage, const std::string& section) const;
    void LoadSourceSettings(UxPersistentStorage* storage, const std::string& section);

    // Round bounds for a value range: up (or down) to a step that suits the value's magnitude,
    // never beyond the ceiling (or floor).
    static int64_t RoundRangeMin(bool hex, int64_t value, int64_t floor);
    static int64_t RoundRangeMax(bool hex, int64_t value, int64_t ceiling);
    // Widens a value range to a summary's extremes, each rounded out to its bound; a range never
    // narrows. The range is then valid.
    static void WidenRange(DbuLogValueStats& range, const DbuLogValueStats& statistics, bool hex,
                           int64_t floor, int64_t ceiling);

    bool IsRunning() const { return running_.load(); }
    bool IsStored() const { return stored_.load(); }
    bool HasTime() const { return hasTime_; }
    bool HasRanges() const { return hasRanges_; }
    bool HasTimeChoice() const { return timeChoice_; }
    bool IsDetailed() const { return detailed_; }
    bool IsChanged() const { return changed_.load(); }
    void ClearChanged() { changed_.store(false); }
    DbuLogKeeper* GetKeeper() const { return keeper_; }

    // Both windows, then both domains' changed flags. On the user-interface thread.
    void UpdateWindows(bool full);
    // Queues UpdateWindows(false) for the user-interface thread; callable from any thread, and
    // from an updater only outside the keeper lock. Updates asked for while one is still
    // queued are one update.
    void PostWindowUpdate();
    // A clock's base frequency changed (every live manager hears it, from the thread that
    // changed it): the windows redraw their times, and behind a separate front end, when the
    // keeper took the timeline service, the front end hears the CPU clock.
    void OnCpuClockChanged();

    // The text of a time of the log (DbuLogTimeText).
    virtual std::string GetTimeText(Dbu::Trace::Timestamp time, bool showTime) const;
    virtual void WriteTimeText(std::ostream& stream, Dbu::Trace::Timestamp time, bool showTime) const;

    int32_t Core() const { return core_; }
    // Empty for core 0, "Core" and the core number for the others.
    const std::string& CoreSuffix() const { return coreSuffix_; }

    // The process-wide latest time and changed flag of a clock domain (0 or 1; others are
    // ignored and read as invalid and clean).
    static void AdvanceLatestTime(int domain, Dbu::Trace::Timestamp time);
    static Dbu::Trace::Timestamp GetLatestTime(int domain);
    static void SetTimelineDirty(bool dirty);
    static bool IsTimelineDirty();
    static void SetSampledTimelineDirty(bool dirty);
    static bool IsSampledTimelineDirty();
    // What a reset does to both domains' latest times: count 0, same clock.
    static void ResetLatestCounts();
    // Raised by a manager that found the host not running a test.
    static bool NotTesting();

protected:
    // The log's parts: the subclass owns its keeper; the base owns the stripe content, which it
    // makes here, linked to this manager and the keeper.
    void SetKeeper(DbuLogKeeper* keeper);
    void SetHasRanges(bool on) { hasRanges_ = on; }
    void SetTimeChoice(bool on) { timeChoice_ = on; }
    void SetDetailed(bool on) { detailed_ = on; }
    void SetKeepOnReset(bool on) { keepOnReset_ = on; }
    void RaiseChanged() { changed_.store(true); }

    // A log's shutdown: the host no longer sees it, and its keeper's updater stops before the
    // keeper goes.
    template <typename Keeper> void ReleaseKeeper(std::unique_ptr<Keeper>& keeper)
    {
        WithdrawFromHost();
        if (!keeper)
            return;
        keeper->StopUpdater();
        keeper.reset();
        SetKeeper(nullptr);
    }
    // The start of a log's store of its settings in the host's storage "Debug": core 0 deletes
    // the section first, then the remembered sources go in. Null, storing nothing, without the
    // storage.
    UxPersistentStorage* BeginStoreSettings(const std::string& section) const;

    // Inner helpers for callers that hold the manager lock.
    void RememberSourceLocked(const DataLogSymbol& symbol);
    bool TakeRememberedSourceLocked(const std::string& name, DataLogSymbol& symbol);
    // A range widens as a reader asks for it, so const readers change it too.
    std::vector<DbuLogValueStats>& RangesLocked() const { return ranges_; }

    mutable std::mutex mutex_;

    // Lets the host program list the log under `name` and switch its recording, until withdrawn
    // (at the latest by the destructor).
    void PublishToHost(const std::string& name, DbuLogKeeper& keeper);
    // Also lets the host save the log and its summary: the commands "logs.save.<name>" and
    // "logs.summary.<name>" find the manager through `find` when they run (a command that
    // outlives its manager answers that it wrote nothing) and call SaveLog or SaveSummary.
    void PublishToHost(const std::string& name, DbuLogKeeper& keeper, std::function<DbuLogManager*()> find);
    void WithdrawFromHost();

private:
    struct WindowUpdates;
    struct LiveManagers;
    static LiveManagers& TheLiveManagers();
    static void NotifyClockChanged();

    std::string hostName_;
    std::unique_ptr<DbuHostLogLink> hostLink_;
    bool hostCommands_ = false;
    int32_t core_;
    std::string coreSuffix_;
    std::shared_ptr<WindowUpdates> windowUpdates_;

    DbuLogKeeper* keeper_ = nullptr;
    // The keeper's timeline service, kept here so that a clock change never reaches a keeper
    // its manager is deleting. Atomic rather than under the window updates' mutex: a log is made
    // under its starter's lock, which a window update takes too.
    std::atomic<DbuLogTimelineService*> timelineService_{nullptr};
    std::unique_ptr<DbuStripeContent> stripeContent_;
    bool hasTime_ = true;
    bool hasRanges_ = true;
    bool timeChoice_ = true;
    bool detailed_ = true;
    bool keepOnReset_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> stored_{false};
    std::atomic<bool> pendingClear_{false};
    std::atomic<bool> changed_{false};
    mutable std::vector<DbuLogValueStats> ranges_;
    std::list<DataLogSymbol> remembered_;
};

// "Core" and the number for cores after the first; empty for core 0.
std::string DbuLogCoreSuffix(int32_t core);
// Whether the stamp's clock is registered with a frequency that turns its ticks into time.
bool DbuLogClockTellsTime(Dbu::Trace::Timestamp time);
// Elapsed seconds when `showTime` is on and the time's clock can tell them, otherwise the raw
// tick count.
std::string DbuLogTimeText(Dbu::Trace::Timestamp time, bool showTime);
