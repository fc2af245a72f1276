#include "logs/DbuEventLogManager.h"

#include "logs/DbuHostLogLink.h"

#include <array>
#include <mutex>

namespace
{

struct EventLogManagers
{
    // Held while a producer pushes and while a manager leaves the table, so that no push reaches
    // a keeper that is being shut down.
    std::mutex mutex;
    std::array<std::unique_ptr<DbuEventLogManager>, kDbuEventLogCores> byCore;
};

EventLogManagers& TheEventLogManagers()
{
    static EventLogManagers managers;
    return managers;
}

bool IsEventLogCore(int32_t core)
{
    return core >= 0 && core < kDbuEventLogCores;
}

} // namespace

DbuEventLogManager::DbuEventLogManager(int32_t core)
    : DbuLogManager(core), keeper_(std::make_unique<DbuEventLogKeeper>(core))
{
}

DbuEventLogManager::~DbuEventLogManager()
{
    Shutdown();
}

void DbuEventLogManager::Start()
{
    keeper_->Attach(this, nullptr);
    keeper_->LoadSettings();
    PublishToHost("event" + CoreSuffix(), *keeper_);
}

void DbuEventLogManager::Shutdown()
{
    WithdrawFromHost();
    if (!keeper_)
        return;
    keeper_->StopUpdater();
    keeper_.reset();
}

void DbuCreateEventLogManager(int32_t coreCount)
{
    EventLogManagers& managers = TheEventLogManagers();
    for (int32_t core = 0; core < coreCount && IsEventLogCore(core); ++core)
    {
        {
            std::lock_guard lock(managers.mutex);
            if (managers.byCore[static_cast<size_t>(core)])
                continue;
        }
        // Started outside the table's lock: loading the settings may switch the log on, which
        // reaches the SWO set-up.
        auto manager = std::make_unique<DbuEventLogManager>(core);
        manager->Start();
        std::lock_guard lock(managers.mutex);
        managers.byCore[static_cast<size_t>(core)] = std::move(manager);
    }
}

void DbuShutdownEventLogManagers()
{
    EventLogManagers& managers = TheEventLogManagers();
    for (auto& slot : managers.byCore)
    {
        std::unique_ptr<DbuEventLogManager> manager;
        {
            std::lock_guard lock(managers.mutex);
            manager = std::move(slot);
        }
        if (manager)
            manager->Shutdown();
    }
}

void DbuEventLogPushFragment(std::unique_ptr<EventLogRecord[]> records, uint32_t count, int32_t core)
{
    if (count == 0 || !records || !IsEventLogCore(core))
        return;
    EventLogManagers& managers = TheEventLogManagers();
    std::lock_guard lock(managers.mutex);
    const std::unique_ptr<DbuEventLogManager>& manager = managers.byCore[static_cast<size_t>(core)];
    if (manager && manager->Keeper())
        manager->Keeper()->PushFragment(std::move(records), count);
}

bool DbuEventLogsBusy()
{
    EventLogManagers& managers = TheEventLogManagers();
    std::lock_guard lock(managers.mutex);
    for (const auto& manager : managers.byCore)
        if (manager && manager->Keeper() && manager->Keeper()->PendingFragments() != 0)
            return true;
    return false;
}

DbuEventLogManager* DbuEventLogManagerForCore(int32_t core)
{
    if (!IsEventLogCore(core))
        return nullptr;
    EventLogManagers& managers = TheEventLogManagers();
    std::lock_guard lock(managers.mutex);
    return managers.byCore[static_cast<size_t>(core)].get();
}
