#pragma once
// The entry store of one log, and what every log's keeper shares around it.
//
// Entries are compact: a delta word (the entry's tick count minus its fragment's base), the
// log's extra words after it, and a head word in the fragment's index that carries the log's
// own bits and the position of the delta word. The open fragment fills in place; at most 10001
// entries, a delta that needs more than 32 bits, or a word position past the layout's limit
// close it into a stored fragment. Every entry has a 64-bit sequence number; a global time
// index and one per source answer lookups by time (they read the ticks of entries that came in
// time order from the fragments, one fragment being one block of theirs); the log limit drops
// the oldest entries, whole fragments first, with a margin of 5000 so that drops are rare.
//
// One writer (the keeper's updater) adds; windows, stripes and the save read on other threads.
// Everything is guarded by the keeper's recursive lock; readers of several entries in a row hold
// it through DbuLogKeeperLock. Locks are taken in one order: this one, then a manager's or
// summary's, then the stripe content's.
#include "logs/DbuLogLayout.h"
#include "logs/DbuLogTimeIndex.h"
#include "runtime/DbuTimestamp.h"
#include "runtime/GeThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DbuFeatureClient;
class DbuLogEntryFragment;
class DbuLogManager;
class DbuLogTimelineService;
class DbuStripeContentFeed;
struct DbuStripeSample;
class UxPersistentStorage;

// One retained entry as the save frame hands it to a log's row writer.
struct DbuLogEntryView
{
    uint64_t sequence = 0;
    Dbu::Trace::Timestamp time;
    uint32_t head = 0;
    const uint32_t* words = nullptr; // the delta word first
    uint32_t wordCount = 0;
};

class DbuLogKeeper : private DbuLogTickSource
{
public:
    static constexpr uint32_t kFragmentEntries = 10001;
    static constexpr uint32_t kIndexCapacity = 10008;
    static constexpr uint32_t kWordCapacity = 0x20009;
    static constexpr uint32_t kDefaultLogLimit = 100000;
    // How far below the limit a drop takes the log.
    static constexpr uint32_t kDropMargin = 5000;
    static constexpr int kNoClock = -1;

    DbuLogKeeper(int32_t core, const DbuLogLayout& layout);
    virtual ~DbuLogKeeper();
    DbuLogKeeper(const DbuLogKeeper&) = delete;
    DbuLogKeeper& operator=(const DbuLogKeeper&) = delete;

    // --- the store

    // Appends one entry of `extraCount` words after the delta word. False, storing nothing,
    // for an entry larger than a fragment can hold. Called by the keeper's updater only.
    bool AddEntry(Dbu::Trace::Timestamp time, uint32_t headBits, uint32_t extraCount,
                  const uint32_t* extraWords);
    // Appends up to `wordCount` words of the entry to `words`, the delta word first; its tick
    // count is `baseTicks` plus that word. False for an entry not retained or not yet added.
    bool ReadEntry(uint64_t sequence, uint32_t wordCount, uint64_t& baseTicks, uint32_t& head,
                   std::vector<uint32_t>& words) const;
    // The same into the caller's array of `wordCount` words; `wordsRead` tells how many it got.
    bool ReadEntry(uint64_t sequence, uint32_t wordCount, uint64_t& baseTicks, uint32_t& head,
                   uint32_t* words, uint32_t& wordsRead) const;
    // The stored head word of an entry, to change its bits in place. Takes no lock: the caller
    // holds the keeper lock while it uses the pointer.
    bool LocateEntry(uint64_t sequence, uint32_t*& head);

    uint32_t GetEntryCount() const;
    uint64_t GetFirstSequence() const;
    // The time of the oldest retained entry.
    virtual bool GetFirstTime(Dbu::Trace::Timestamp& time) const;
    bool GetLastTime(Dbu::Trace::Timestamp& time) const;
    bool GetSourceLastTime(uint32_t source, Dbu::Trace::Timestamp& time) const;
    bool FindNextEntry(Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& found, uint64_t& sequence) const;
    bool FindPrevEntry(Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& found, uint64_t& sequence) const;
    bool FindNextSourceEntry(uint32_t source, Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& found,
                             uint64_t& sequence) const;
    bool FindPrevSourceEntry(uint32_t source, Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& found,
                             uint64_t& sequence) const;

    void SetSourceCount(uint32_t count);
    uint32_t GetLastSourceIndex() const;
    void ClearSourceIndex(uint32_t source);
    // Distinct ticks in the source's time index (0 for an unknown source).
    uint32_t GetSourceEntryCount(uint32_t source) const;
    // The source's time index, or null; for readers that hold the keeper lock.
    const DbuLogTimeIndex* SourceIndex(uint32_t source) const;
    // The sequence numbers of the source's entries in time order, while `visit` answers true: from
    // the entry in force at `from` (the index's first when none lies before it) through the first
    // one after `to`. Nothing when the index is empty or `to` lies before `from`; when every entry
    // lies before `from`, nothing either, unless `lastBeforeCounts` lets the last one stand.
    // The caller holds the keeper lock.
    void VisitSourceRange(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                          bool lastBeforeCounts, const std::function<bool(uint64_t sequence)>& visit) const;
    // The source's entries from the one in force at `from` (the last before it) through the
    // first one after `to`, each read by `read` (sequence, entry) -> bool, which ends the walk
    // when it fails; overflow entries are left out. Nothing when `to` is before `from` or no
    // entry of the source lies at or after `from`.
    template <typename Entry, typename Read>
    void CollectSourceRange(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                            std::vector<Entry>& entries, const Read& read) const;
    // Marks the source's entries as removed (when the layout has such a bit), empties its index
    // and resets the source in the stripe content.
    virtual void RemoveSource(uint32_t source);

    // Drops every entry and every queued fragment; numbering starts at 0 again. The clock and
    // the layout stay.
    void Clear();
    void ClearAll() { Clear(); }
    // Clear, then the after-clear hook.
    void ClearAndNotify();

    void SetLogLimit(uint32_t limit);
    uint32_t GetLogLimit() const;
    // The clock of the first entry ever added (kNoClock before), and its name.
    int GetClockIndex() const;
    std::string GetClockName() const;
    const DbuLogLayout& Layout() const { return layout_; }
    // The keeper lock by hand, for readers that take and give it back in separate calls (a
    // stripe around its reads); DbuLogKeeperLock everywhere else.
    void Lock() const { mutex_.Lock(); }
    void Unlock() const { mutex_.Unlock(); }

    // --- what every keeper shares

    // Stores both, then initialises the keeper (limits, feature clients, sources, updater).
    void Attach(DbuLogManager* manager, DbuStripeContentFeed* stripeContent);
    DbuLogManager* Manager() const { return manager_; }

    void SetLogEnabled(bool on);
    bool IsLogEnabled() const;
    void SetGraphEnabled(bool on);
    bool IsGraphEnabled() const;
    // Whether the log records: set by the keeper's own feature switch.
    bool IsEnabled() const { return enabled_.load(); }
    void SetShowTime(bool on);
    bool GetShowTime() const;
    bool HasTimeColumn() const { return timeColumn_; }
    int32_t Core() const { return core_; }
    const std::string& CoreSuffix() const { return coreSuffix_; }

    void AddStripeSample(uint32_t source, const DbuStripeSample& sample);
    DbuLogTimelineService* GetTimelineService() const { return timelineService_; }
    // Behind a separate front end, tells its timeline service that the log's channels have
    // records from `first` to `last`, when the graph is on and both times can be told in time.
    void NotifyRecordsAvailable(const std::string& channelPattern, Dbu::Trace::Timestamp first,
                                Dbu::Trace::Timestamp last) const;

    // "LogEnabled", "GraphEnabled" and "ShowTimeLog", each with the core suffix.
    void StoreSettings(UxPersistentStorage* storage, const std::string& section) const;
    void LoadSettings(UxPersistentStorage* storage, const std::string& section);

    // The cells of a row after its time cell, without the line end; false skips the entry.
    using RowCells = std::function<bool(const DbuLogEntryView& entry, std::string& cells)>;
    // Asks the host's save dialog for a path (the log's default name, extension "log") and
    // writes the log there.
    bool SaveLogAs(const std::string& defaultName, const std::vector<std::string>& ownTitles,
                   const RowCells& cells) const;
    // The clock's name, the column titles (time or cycles first), then one row per retained
    // entry, oldest first; written whole or not at all. A file that cannot be written is
    // reported with its path.
    bool WriteLogFile(const std::string& path, const std::vector<std::string>& ownTitles,
                      const RowCells& cells) const;

    // --- what each log supplies

    // Drops the fragments still queued for the updater.
    virtual void FlushQueue() = 0;
    virtual void SaveToFile() = 0;
    virtual void StoreSettings() = 0;
    virtual void LoadSettings() = 0;
    virtual bool ForwardRequest(uint32_t request);
    // Sets the limits, makes the feature clients, sets the source count and starts the updater.
    virtual void Initialise() = 0;
    virtual std::string Name() const = 0;

protected:
    // Called at the end of every clear, and after a clear the manager asked for.
    virtual void OnClear() {}
    virtual void OnAfterClear() {}
    // Enters the entry in its source's index (an earlier entry of the same tick keeps it), when
    // it has one, and in the global index (the newest entry of a tick takes it).
    virtual void OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence);
    // Whether the entry of this head word belongs to the source: by default the one its source
    // bits name. A log whose entries carry several sources' values, or whose overflows belong
    // to none, says so here.
    virtual bool IsOfSource(uint32_t head, uint32_t source) const { return layout_.SourceOf(head) == source; }

    // The keeper's own feature switch sets it.
    void SetEnabled(bool on) { enabled_.store(on); }
    void SetTimeColumn(bool on) { timeColumn_ = on; }
    // Made by a log's Initialise; either may stay absent.
    void SetFeatureClients(std::unique_ptr<DbuFeatureClient> logClient,
                           std::unique_ptr<DbuFeatureClient> graphClient);
    // A log's usual set-up: the default limit in the store and in the stripe content, the log and
    // graph feature clients in the log's feature group (their display texts by id), the count of
    // sources.
    void SetUpLimitsAndClients(const std::string& group, const std::string& logClient, uint32_t logText,
                               const std::string& graphClient, uint32_t graphText, uint32_t sources);
    // After a fragment's records: the timelines are dirty when entries came, the latest time of
    // the target's clock moves to the last record's, and a separate front end hears of the
    // range of the log's channels.
    void FinishFragment(Dbu::Trace::Timestamp first, Dbu::Trace::Timestamp last, bool added,
                        const std::string& channelPattern) const;
    // Deletes them; a log does it while it is still whole, as a client that held its feature
    // on switches the log off as it goes.
    void ReleaseFeatureClients();

    DbuStripeContentFeed* StripeContent() const { return stripeContent_; }
    DbuLogTimeIndex& GlobalIndex() { return globalIndex_; }
    DbuLogTimeIndex* MutableSourceIndex(uint32_t source);
    // Sets `bits` in the head word of every retained entry of the source; the caller holds the
    // keeper lock.
    void MarkSourceEntries(uint32_t source, uint32_t bits);
    Dbu::Trace::Timestamp StampOf(uint64_t ticks) const;

private:
    friend class DbuLogKeeperLock;

    bool BlockOf(uint64_t sequence, DbuLogTickBlock& block) const override;
    void CloseFragment();
    void ApplyLimit(uint64_t retained);
    void PruneIndexes();
    // The next or previous node of an index (null: none) as a time of the keeper's clock.
    bool FindInIndex(const DbuLogTimeIndex* index, bool next, Dbu::Trace::Timestamp time,
                     Dbu::Trace::Timestamp& found, uint64_t& sequence) const;
    // The fragment that holds a retained stored entry, or null.
    DbuLogEntryFragment* FragmentOf(uint64_t sequence) const;
    // The head word and words of an entry, without a copy; null words for an unknown entry.
    bool FindEntry(uint64_t sequence, uint32_t*& head, uint64_t& baseTicks, const uint32_t*& words,
                   uint32_t& wordsLeft) const;

    mutable GeThread::RecursiveMutex mutex_;
    const DbuLogLayout layout_;

    // Clock of the entries.
    int clockIndex_ = kNoClock;
    std::string clockName_;

    // Numbering.
    uint64_t firstRetainedSequence_ = 0;
    uint64_t openFirstSequence_ = 0;
    uint32_t openCount_ = 0;

    // The open fragment.
    uint64_t openBaseTicks_ = 0;
    uint32_t openPosition_ = 0;
    std::unique_ptr<uint32_t[]> openHeads_;
    std::unique_ptr<uint32_t[]> openWords_;

    // Stored fragments, oldest first; their closing sequence numbers ascend.
    std::deque<std::unique_ptr<DbuLogEntryFragment>> fragments_;

    DbuLogTimeIndex globalIndex_{DbuLogTimeIndex::Ties::KeepLast, this};
    std::vector<DbuLogTimeIndex> sourceIndexes_;

    uint32_t logLimit_ = kDefaultLogLimit;
    uint64_t firstRetainedTicks_ = 0;

    // Shared keeper state.
    DbuLogManager* manager_ = nullptr;
    DbuStripeContentFeed* stripeContent_ = nullptr;
    std::unique_ptr<DbuFeatureClient> logClient_;
    std::unique_ptr<DbuFeatureClient> graphClient_;
    int32_t core_;
    std::string coreSuffix_;
    std::atomic<bool> enabled_{false};
    bool showTime_ = true;
    bool timeColumn_ = true;
    DbuLogTimelineService* timelineService_ = nullptr;
};

// Holds a keeper's lock for a run of reads (or the updater's conversion of one fragment).
class DbuLogKeeperLock
{
public:
    explicit DbuLogKeeperLock(const DbuLogKeeper& keeper) : mutex_(keeper.mutex_) { mutex_.Lock(); }
    ~DbuLogKeeperLock() { mutex_.Unlock(); }
    DbuLogKeeperLock(const DbuLogKeeperLock&) = delete;
    DbuLogKeeperLock& operator=(const DbuLogKeeperLock&) = delete;

private:
    GeThread::RecursiveMutex& mutex_;
};

template <typename Entry, typename Read>
void DbuLogKeeper::CollectSourceRange(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                                      std::vector<Entry>& entries, const Read& read) const
{
    DbuLogKeeperLock lock(*this);
    entries.clear();
    VisitSourceRange(source, from, to, false,
                     [&](uint64_t sequence)
                     {
                         Entry entry;
                         if (!read(sequence, entry))
                             return false;
                         if (!entry.overflow)
                             entries.push_back(entry);
                         return true;
                     });
}
