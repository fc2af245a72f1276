#pragma once
// A log keeper with its producers' inbox and its updater thread. Producers on the driver's
// threads (the SWO decoder, the samplers) fill an array of the log's records and push it as one
// fragment; the push takes no lock at all (one exchange on the inbox, a wake only when the
// updater sleeps), so neither a window reading the log nor the updater taking fragments ever
// stalls a producer. The updater takes what arrived, oldest first, and, holding the keeper lock,
// turns a fragment's records into entries (ConvertRecords); after the lock is released it asks
// the manager to post a window update.
//
//   producer --PushFragment--> inbox --updater: ConvertRecords (keeper lock)--> store, stripes
//                                      updater: PostWindowUpdate --> user-interface queue
//
// A fragment of no records ends the updater. StopUpdater ends it through a request of its own,
// which a Clear's flush cannot take away; a flush drops what the updater took and has not yet
// converted as well as what still waits in the inbox.
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogManager.h"
#include "logs/DbuLogQueueTally.h"
#include "norfra/UxProfilerThreadName.h"
#include "runtime/GeThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

template <typename T> class DbuLogKeeperContainer : public DbuLogKeeper
{
public:
    // One producer batch. It owns its records from the push on.
    struct DbuLogFragment
    {
        uint32_t count = 0;
        std::unique_ptr<T[]> records;
    };

    DbuLogKeeperContainer(int32_t core, const DbuLogLayout& layout)
        : DbuLogKeeper(core, layout), updater_(*this)
    {
    }
    // A log stops its updater in its own destructor, while its conversion still exists; this
    // one only frees what is still queued.
    ~DbuLogKeeperContainer() override
    {
        StopUpdater();
        DiscardQueued();
    }

    // A fragment that claims records it does not carry is dropped.
    void PushFragment(DbuLogFragment fragment)
    {
        if (fragment.count != 0 && !fragment.records)
            return;
        pending_.fetch_add(1);
        tally_.CountHanded();
        auto* node = new InboxNode{std::move(fragment), inbox_.load()};
        while (!inbox_.compare_exchange_weak(node->next, node))
        {
        }
        // The updater looks at the inbox once more after it says it sleeps, so one of the two
        // sees the other.
        if (sleeping_.load())
            Wake();
    }
    void PushFragment(std::unique_ptr<T[]> records, uint32_t count)
    {
        PushFragment({count, std::move(records)});
    }

    // Names the thread after the keeper and starts it; once per keeper.
    virtual void StartUpdater()
    {
        if (thread_)
            return;
        thread_ = std::make_unique<GeThread>(updater_, Name() + " Keeper bg updater");
    }

    // Frees the queued fragments unconverted and ends the updater; outside the keeper lock it
    // then waits for the thread, which may need the lock to finish the fragment it holds.
    virtual void StopUpdater()
    {
        if (!thread_ || stopped_)
            return;
        {
            DbuLogKeeperLock lock(*this);
            stopRequested_.store(true);
            DiscardQueued();
        }
        Wake();
        // From the updater itself (a drain hook) the loop ends after this fragment.
        if (thread_->IsCurrentThread())
            return;
        thread_->Join();
        stopped_ = true;
        DiscardQueued();
    }

    void FlushQueue() override
    {
        DbuLogKeeperLock lock(*this);
        DiscardQueued();
    }

    // Fragments pushed and not yet converted or discarded.
    uint32_t PendingFragments() const { return pending_.load(); }
    // Runs on the updater after each fragment it took, outside every lock. Set before the
    // updater starts; tests use it to wait for the updater without sleeping.
    void SetDrainHook(std::function<void()> hook) { drainHook_ = std::move(hook); }

protected:
    // Under the keeper lock: the records become entries, stripe samples and marks; the
    // manager's statistics, the latest time and the front end's notification follow.
    virtual void ConvertRecords(const T* records, uint32_t count) = 0;
    // Outside every lock, before the records are converted (or dropped, the log being off): a
    // log that also writes its records elsewhere (a live file) does it here, so that windows
    // reading the log never wait for a file.
    virtual void BeforeConvert(const T* /*records*/, uint32_t /*count*/) {}

    // The thread body: one producer fragment is one unit of work and one window update.
    virtual void UpdateLoop()
    {
        for (;;)
        {
            InboxNode* taken = TakeInbox();
            if (!taken)
                return;
            while (taken)
            {
                std::unique_ptr<InboxNode> node(taken);
                taken = node->next;
                DbuLogFragment& fragment = node->fragment;
                if (fragment.count == 0 || stopRequested_.load())
                {
                    Settle();
                    DropTaken(taken);
                    return;
                }
                BeforeConvert(fragment.records.get(), fragment.count);
                // Nothing of a disabled log is kept, not even stripe samples.
                bool flushed = false;
                if (IsEnabled())
                {
                    try
                    {
                        DbuLogKeeperLock lock(*this);
                        // A flush since the fragment was taken dropped it, and those after it.
                        flushed = flushes_.load() != takenAtFlush_;
                        if (!flushed)
                            ConvertRecords(fragment.records.get(), fragment.count);
                    }
                    catch (const std::exception&)
                    {
                        // A fragment that cannot be converted is lost; the ones after it are not.
                    }
                    fragment.records.reset();
                    if (DbuLogManager* manager = Manager(); manager && !flushed)
                        manager->PostWindowUpdate();
                }
                Settle();
                if (flushed)
                {
                    DropTaken(taken);
                    break;
                }
            }
        }
    }

private:
    class BackgroundUpdater final : public GeThread::Start
    {
    public:
        explicit BackgroundUpdater(DbuLogKeeperContainer& keeper) : keeper_(keeper) {}
        void Run() override
        {
            UxSetProfilerThreadName("DbuLogKeeperContainerBackgroundUpdater");
            keeper_.UpdateLoop();
        }

    private:
        DbuLogKeeperContainer& keeper_;
    };

    static constexpr std::chrono::milliseconds kDozeStep{1};
    static constexpr std::chrono::milliseconds kDozing{100};

    // A pushed fragment; the inbox holds the newest first.
    struct InboxNode
    {
        DbuLogFragment fragment;
        InboxNode* next = nullptr;
    };

    void Settle()
    {
        pending_.fetch_sub(1);
        tally_.CountDone();
        if (drainHook_)
            drainHook_();
    }

    // Waits until fragments arrive and takes them all, oldest first; null once the stop was
    // asked (what arrived is then dropped).
    InboxNode* TakeInbox()
    {
        InboxNode* newest = nullptr;
        std::chrono::steady_clock::time_point idleSince;
        bool idle = false;
        for (;;)
        {
            if (stopRequested_.load())
            {
                DiscardInbox();
                return nullptr;
            }
            newest = inbox_.exchange(nullptr);
            if (newest)
                break;
            const auto arrived = [this] { return inbox_.load() != nullptr || stopRequested_.load(); };
            const auto now = std::chrono::steady_clock::now();
            if (!idle)
                idleSince = now;
            idle = true;
            std::unique_lock lock(wakeMutex_);
            // While fragments keep coming the updater looks again every millisecond on its own:
            // a producer then never makes the system call that wakes it, which on a busy
            // machine could hand the producer's processor to the updater. Idle for a while,
            // it sleeps until a push wakes it.
            if (now - idleSince < kDozing)
            {
                wake_.wait_for(lock, kDozeStep, arrived);
                continue;
            }
            sleeping_.store(true);
            wake_.wait(lock, arrived);
            sleeping_.store(false);
        }
        // Which flush the taken fragments came after: a later one drops them.
        takenAtFlush_ = flushes_.load();
        InboxNode* oldest = nullptr;
        while (newest)
        {
            InboxNode* next = newest->next;
            newest->next = oldest;
            oldest = newest;
            newest = next;
        }
        return oldest;
    }

    void Wake()
    {
        std::lock_guard lock(wakeMutex_);
        wake_.notify_one();
    }

    // Frees taken fragments the updater will not convert.
    void DropTaken(InboxNode* node)
    {
        while (node)
        {
            std::unique_ptr<InboxNode> dropped(node);
            node = dropped->next;
            pending_.fetch_sub(1);
            tally_.CountDone();
        }
    }

    void DiscardInbox() { DropTaken(inbox_.exchange(nullptr)); }

    // Frees every fragment still waiting, and those the updater took and has not converted
    // (it finds the flush when it takes the keeper lock to convert one).
    void DiscardQueued()
    {
        flushes_.fetch_add(1);
        DiscardInbox();
    }

    std::atomic<InboxNode*> inbox_{nullptr};
    std::atomic<bool> sleeping_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    // Flushes so far, and the count when the updater took its fragments (the updater's own).
    std::atomic<uint64_t> flushes_{0};
    uint64_t takenAtFlush_ = 0;
    BackgroundUpdater updater_;
    std::unique_ptr<GeThread> thread_;
    std::atomic<bool> stopRequested_{false};
    bool stopped_ = false;
    std::atomic<uint32_t> pending_{0};
    DbuLogQueueTally tally_;
    std::function<void()> drainHook_;
};
