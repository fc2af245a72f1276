#pragma once
// The event log's manager of each core, and the event log's functions for the rest of the
// driver: the session creates the managers and shuts them down; the SWO decoder pushes its event
// records into the keeper of a core.
#include "logs/DbuEventLogKeeper.h"
#include "logs/DbuLogManager.h"

#include <cstdint>
#include <memory>

class DbuEventLogManager final : public DbuLogManager
{
public:
    explicit DbuEventLogManager(int32_t core);
    ~DbuEventLogManager() override;

    // Attaches the keeper (its updater starts) and loads the keeper's settings.
    void Start();
    void Shutdown() override;
    // The event log has no windows of its own yet to update.
    void UpdateLogWindow(bool /*full*/) override {}
    void UpdateSummaryWindow(bool /*full*/) override {}

    // Null once shut down.
    DbuEventLogKeeper* Keeper() const { return keeper_.get(); }

private:
    std::unique_ptr<DbuEventLogKeeper> keeper_;
};

// The most cores the event log serves.
constexpr int32_t kDbuEventLogCores = 8;

// Creates and starts a manager per core (at most kDbuEventLogCores); managers that exist stay.
void DbuCreateEventLogManager(int32_t coreCount);
// Shuts every manager down and deletes it.
void DbuShutdownEventLogManagers();
// Hands the records to the keeper of the core; an empty batch, or one for a core without an
// event log, is freed.
void DbuEventLogPushFragment(std::unique_ptr<EventLogRecord[]> records, uint32_t count, int32_t core);
// Whether any core's event keeper still has records to convert.
bool DbuEventLogsBusy();
// The manager of the core, or null. Callers on the session's threads only: the session's end
// deletes it.
DbuEventLogManager* DbuEventLogManagerForCore(int32_t core);
