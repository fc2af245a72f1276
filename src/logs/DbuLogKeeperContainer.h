#pragma once
// A log keeper with its producers' queue and its updater thread. Producers on the driver's
// threads (the SWO decoder, the samplers) fill an array of the log's records and push it as one
// fragment; the push waits for nothing but the queue's own lock, so a window reading the log
// never stalls a producer. The updater takes one fragment at a time and, holding the keeper
// lock, turns its records into entries (ConvertRecords); after the lock is released it asks the
// manager to post a window update.
//
//   producer --PushFragment--> queue --updater: ConvertRecords (keeper lock)--> store, stripes
//                                      updater: PostWindowUpdate --> user-interface queue
//
// A fragment of no records ends the updater. StopUpdater ends it through the queue's own
// cancellation, which a Clear's flush cannot take away.
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogManager.h"
#include "norfra/UxProfilerThreadName.h"
#include "runtime/DbuThreadSafeQueue.h"
#include "runtime/GeThread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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
        queue_.Push(std::move(fragment));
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
            queue_.Cancel(false);
        }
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
            DbuLogFragment fragment;
            if (!queue_.WaitPop(fragment))
                return;
            if (fragment.count == 0 || stopRequested_.load())
            {
                Settle();
                return;
            }
            BeforeConvert(fragment.records.get(), fragment.count);
            // Nothing of a disabled log is kept, not even stripe samples.
            if (IsEnabled())
            {
                try
                {
                    DbuLogKeeperLock lock(*this);
                    ConvertRecords(fragment.records.get(), fragment.count);
                }
                catch (const std::exception&)
                {
                    // A fragment that cannot be converted is lost; the ones after it are not.
                }
                fragment.records.reset();
                if (DbuLogManager* manager = Manager())
                    manager->PostWindowUpdate();
            }
            Settle();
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

    void Settle()
    {
        pending_.fetch_sub(1);
        if (drainHook_)
            drainHook_();
    }

    // Frees every queued fragment and gives the queue back its first small ring.
    void DiscardQueued() { pending_.fetch_sub(queue_.Clear()); }

    DbuThreadSafeQueue<DbuLogFragment> queue_;
    BackgroundUpdater updater_;
    std::unique_ptr<GeThread> thread_;
    std::atomic<bool> stopRequested_{false};
    bool stopped_ = false;
    std::atomic<uint32_t> pending_{0};
    std::function<void()> drainHook_;
};
