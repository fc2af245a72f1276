#pragma once
// The base of every log's manager, as far as the keepers need it: the manager owns a log's
// keeper and refreshes its windows, turns the log's times into text, and keeps the latest time
// and the changed flags of the two clock domains the timeline windows poll (0: logs on the
// target's clock, 1: the sampled timeline).
//
// The keeper's updater never tells a window anything itself: once it has released the keeper
// lock it asks the manager to post the update to the user-interface queue, where the windows
// read under the locks in their order (keeper, then manager or summary, then stripe content).
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class DbuHostLogLink;
class DbuLogKeeper;

class DbuLogManager
{
public:
    static constexpr int kTargetClockDomain = 0;
    static constexpr int kSampledClockDomain = 1;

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

    // Both windows, then both domains' changed flags. On the user-interface thread.
    void UpdateWindows(bool full);
    // Queues UpdateWindows(false) for the user-interface thread; callable from any thread, and
    // from an updater only outside the keeper lock. Updates asked for while one is still
    // queued are one update.
    void PostWindowUpdate();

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

protected:
    // Lets the host program list the log under `name` and switch its recording, until withdrawn
    // (at the latest by the destructor).
    void PublishToHost(const std::string& name, DbuLogKeeper& keeper);
    void WithdrawFromHost();

private:
    struct WindowUpdates;

    std::string hostName_;
    std::unique_ptr<DbuHostLogLink> hostLink_;
    int32_t core_;
    std::string coreSuffix_;
    std::shared_ptr<WindowUpdates> windowUpdates_;
};

// "Core" and the number for cores after the first; empty for core 0.
std::string DbuLogCoreSuffix(int32_t core);
// Whether the stamp's clock is registered with a frequency that turns its ticks into time.
bool DbuLogClockTellsTime(Dbu::Trace::Timestamp time);
// Elapsed seconds when `showTime` is on and the time's clock can tell them, otherwise the raw
// tick count.
std::string DbuLogTimeText(Dbu::Trace::Timestamp time, bool showTime);
