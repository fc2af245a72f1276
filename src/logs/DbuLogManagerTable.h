#pragma once
// The process-wide table of a log's managers (one per core, or per core and the target): the
// session puts started managers in and takes them out at its end; producers push through it.
// Its lock is held while a producer pushes and while a manager leaves, so that no push reaches a
// keeper that is being shut down. A manager is started outside the lock: loading its settings
// may switch the log on, which reaches the trace engines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

template <typename Manager, size_t N> class DbuLogManagerTable
{
public:
    static constexpr size_t kEntries = N;

    // The manager of the entry, made by `make` and started when the entry is empty; null for an
    // entry beyond the table.
    Manager* Install(size_t at, const std::function<std::unique_ptr<Manager>()>& make)
    {
        if (at >= N)
            return nullptr;
        if (Manager* there = Get(at))
            return there;
        std::unique_ptr<Manager> manager = make();
        manager->Start();
        Manager* started = manager.get();
        std::lock_guard lock(mutex_);
        entries_[at] = std::move(manager);
        return started;
    }

    // Takes the entry's manager out and shuts it down; it is deleted on return.
    void Remove(size_t at)
    {
        if (at >= N)
            return;
        std::unique_ptr<Manager> manager;
        {
            std::lock_guard lock(mutex_);
            manager = std::move(entries_[at]);
        }
        if (manager)
            manager->Shutdown();
    }

    void RemoveAll()
    {
        for (size_t at = 0; at < N; ++at)
            Remove(at);
    }

    // Null for an empty entry. Callers on the session's threads only: its end deletes it.
    Manager* Get(size_t at) const
    {
        if (at >= N)
            return nullptr;
        std::lock_guard lock(mutex_);
        return entries_[at].get();
    }

    // Hands the records to the entry's keeper; they are freed when there is none.
    template <typename Record> void Push(size_t at, std::unique_ptr<Record[]> records, uint32_t count)
    {
        if (count == 0 || !records || at >= N)
            return;
        std::lock_guard lock(mutex_);
        const std::unique_ptr<Manager>& manager = entries_[at];
        if (manager && manager->Keeper())
            manager->Keeper()->PushFragment(std::move(records), count);
    }

    // Whether any keeper still has records to convert.
    bool Busy() const
    {
        std::lock_guard lock(mutex_);
        for (const auto& manager : entries_)
            if (manager && manager->Keeper() && manager->Keeper()->PendingFragments() != 0)
                return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::array<std::unique_ptr<Manager>, N> entries_;
};
