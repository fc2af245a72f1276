/*
 * Keeps one table of state log managers, with one slot per interrupt log core and slot 8 for the
 * single unit state log, and the free functions that create, find, drive and remove them. Each
 * manager holds per-id tables (state info, whether the id is known or has been seen in records,
 * break settings and flags) behind one mutex, and owns a keeper that takes the records pushed to
 * it. The summary is created lazily by ResetSources, so every summary call checks for it first.
 * Break actions 1, 2 and 3 arm a break on enter, on leave or on both. The interrupt target
 * forwards each query to TdInterruptTarget with its index shifted down by one, and a small handle
 * gives the power sampling its own unit log.
 */
#include "logs/DbuStateLogManager.h"

#include "logs/DbuLogWindowFactories.h"
#include "logs/DbuLogWindowSupport.h"

#include "driver/TdInterruptTarget.h"
#include "logs/DbuLogManagerTable.h"
#include "logs/DbuLogTexts.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStateLogSummary.h"
#include "logs/DbuTimelineLogChannels.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "trace/swo/SwoFeatures.h"

#include <cstdlib>
#include <functional>

namespace
{

// The unit state log's slot; interrupt logs use their core number as the slot, so the table is
// sized one past this.
constexpr size_t kStateLogEntry = 8;

using StateLogManagers = DbuLogManagerTable<DbuStateLogManager, kStateLogEntry + 1>;

StateLogManagers& TheStateLogManagers()
{
    // A function-local static, built on the first call to any of the table functions.
    static StateLogManagers managers;
    return managers;
}

bool IsInterruptCore(int32_t core)
{
    // Negative cores and cores at or past kDbuInterruptLogCores are rejected here, so they never
    // reach the table as a slot index.
    return core >= 0 && core < kDbuInterruptLogCores;
}

std::string InterruptHostName(int32_t core)
{
    return "interrupt" + DbuLogCoreSuffix(core);
}

// The entry's manager; one that was there already is kept, a new one is published to the host.
DbuStateManagerApi* CreateStateLogEntry(size_t entry,
                                        const std::function<std::unique_ptr<DbuStateLogManager>()>& make,
                                        const std::string& hostName)
{
    StateLogManagers& managers = TheStateLogManagers();
    // A manager already in the slot is returned as it stands, without being published or
    // registering windows a second time.
    if (DbuStateLogManager* there = managers.Get(entry))
        return there;
    DbuStateLogManager* started = managers.Install(entry, make);
    // When Install yields no manager, nothing is published and the caller gets nullptr.
    if (!started)
        return nullptr;
    started->Publish(hostName);
    // Windows are registered only by a core-0 manager; the unit log manager is built with core 0,
    // so it always qualifies.
    if (started->Core() == 0 && DbuLogWindowsWanted())
        DbuRegisterStateLogWindows(started->IsInterruptLog(), started->HasBreakSupport());
    return started;
}

} // namespace

std::string InterruptLogFeatureLogName(int32_t core)
{
    // For example, core 1 gives "INT_LOG_CORE1"; the summary and graph names below follow the same
    // pattern.
    return "INT_LOG_CORE" + std::to_string(core);
}

std::string InterruptLogFeatureSummaryName(int32_t core)
{
    return "INT_SUM_CORE" + std::to_string(core);
}

std::string InterruptLogFeatureGraphName(int32_t core)
{
    return "INT_GRAPH_CORE" + std::to_string(core);
}

// --- the manager

DbuStateLogManager::DbuStateLogManager(DbuStateTargetApi& target, int32_t core,
                                       const std::string& summaryFileName)
    : DbuLogManager(core), target_(target), summaryFileName_(summaryFileName), states_(kIds), known_(kIds),
      used_(kIds), breaks_(kIds), breakFlags_(kIds)
{
}

DbuStateLogManager::~DbuStateLogManager()
{
    Shutdown();
}

void DbuStateLogManager::SetKeeperOwned(std::unique_ptr<DbuStateLogKeeper> keeper)
{
    // The owning pointer is set first, so the raw pointer handed to SetKeeper points at the object
    // keeper_ now holds.
    keeper_ = std::move(keeper);
    SetKeeper(keeper_.get());
}

void DbuStateLogManager::Shutdown()
{
    ReleaseKeeper(keeper_);
}

bool DbuStateLogManager::KeeperRequest(uint32_t /*request*/)
{
    // The request code is ignored; the answer is only whether the target reports levels.
    return HasLevels();
}

bool DbuStateLogManager::HasLevels() const
{
    return target_.Query5();
}

bool DbuStateLogManager::IsSourceInUse(uint32_t id) const
{
    if (id >= kIds)
        return false;
    std::lock_guard lock(mutex_);
    // known_ is set by LoadStates and AddState, which differs from used_, set by MarkUsed when an
    // id shows up in records.
    return known_[id] != 0;
}

bool DbuStateLogManager::GetSourceName(uint32_t id, std::string& name) const
{
    if (id >= kIds)
        return false;
    std::lock_guard lock(mutex_);
    if (!known_[id])
        return false;
    name = states_[id].name;
    return true;
}

bool DbuStateLogManager::GetSourceSymbol(uint32_t id, DataLogSymbol& symbol) const
{
    if (id >= kIds)
        return false;
    std::lock_guard lock(mutex_);
    // Unlike the name lookup, a symbol is given only for ids already seen in records.
    if (!used_[id])
        return false;
    symbol.ok = true;
    symbol.desc = states_[id].name;
    symbol.data = states_[id].address;
    // A sample is on (1, or the state's level) or off (0): one byte holds it, and a graph that
    // masks values to the source's size would otherwise see every state off.
    symbol.noOfBytes = 1;
    // The graph range 0 to 4 covers off (0), on (1) and the state levels.
    symbol.factoryMin = 0;
    symbol.factoryMax = 4;
    return true;
}

uint64_t DbuStateLogManager::GetSummaryTotal() const
{
    // The summary's overflow count, or 0 before ResetSources has created the summary.
    return summary_ ? summary_->GetOverflowCount() : 0;
}

bool DbuStateLogManager::HasSource(uint32_t id) const
{
    if (id >= kIds)
        return false;
    std::lock_guard lock(mutex_);
    return used_[id] != 0;
}

void DbuStateLogManager::ResetSources()
{
    // The summary is made on the first reset and kept after that; later resets only resize it.
    if (!summary_)
        summary_ = std::make_unique<DbuStateLogSummary>(Core(), this);
    SetHasRanges(false);
    {
        std::lock_guard lock(mutex_);
        usedIds_.clear();
        std::fill(known_.begin(), known_.end(), 0);
        std::fill(used_.begin(), used_.end(), 0);
        std::fill(breaks_.begin(), breaks_.end(), DbuStateBreakEntry());
        std::fill(breakFlags_.begin(), breakFlags_.end(), BreakFlags());
    }
    // kindIsOne_ is true only when the target's first query returns exactly 1.
    kindIsOne_ = target_.Query1() == 1;
    SetTimeChoice(target_.Query2());
    SetDetailed(target_.Query3());
    breakSupport_ = target_.Query4();
    // The resize comes last, after the tables have been cleared and the target's settings read.
    summary_->Resize();
}

void DbuStateLogManager::OnResetCleared()
{
    {
        std::lock_guard lock(mutex_);
        usedIds_.clear();
        std::fill(used_.begin(), used_.end(), 0);
    }
    RaiseChanged();
    if (summary_)
        summary_->Reset();
}

void DbuStateLogManager::OnCleared()
{
    if (summary_)
        summary_->Reset();
}

void DbuStateLogManager::ClearSummary()
{
    if (summary_)
        summary_->Reset();
}

void DbuStateLogManager::OnNotify(uint8_t code)
{
    // Notification 7: the program's states can be told now.
    if (code == 7)
        LoadStates();
    DbuLogManager::OnNotify(code);
}

// Copies the target's states into the tables under the lock, then announces timeline channels and
// syncs the summary outside it.
void DbuStateLogManager::LoadStates()
{
    std::vector<DbuStateInfo> states;
    target_.GetStates(states);
    {
        std::lock_guard lock(mutex_);
        for (const DbuStateInfo& info : states)
        {
            const uint32_t id = info.id;
            if (id >= kIds)
                continue;
            known_[id] = 1;
            states_[id] = info;
            // The break entry points into states_, which the constructor sizes to kIds and nothing
            // here resizes, so the pointer stays valid.
            breaks_[id].state = &states_[id];
            // LoadSettings writes only the action, so the flags are rebuilt here from whatever
            // action is stored.
            breakFlags_[id] = FlagsOf(breaks_[id].action);
        }
        // The interrupt log's name for an exception the device does not describe; the id stays
        // unknown.
        if (IsInterruptLog() && !known_[kIdMask])
            states_[kIdMask] = {kIdMask, 0, "<unknown>"};
    }
    // Ids at or past kIds are skipped here just as in the locked loop.
    for (const DbuStateInfo& info : states)
        if (info.id < kIds)
            AnnounceTimelineChannel(info);
    if (summary_)
        summary_->SyncSources();
}

// Adds one state the same way LoadStates does, then refreshes the windows and, for the state log
// only, posts a break row for that id.
void DbuStateLogManager::AddState(const DbuStateInfo& info)
{
    const uint32_t id = info.id;
    if (id >= kIds)
        return;
    {
        std::lock_guard lock(mutex_);
        known_[id] = 1;
        states_[id] = info;
        breaks_[id].state = &states_[id];
        breakFlags_[id] = FlagsOf(breaks_[id].action);
    }
    AnnounceTimelineChannel(info);
    if (summary_)
        summary_->SyncSources();
    UpdateWindows(true);
    if (!IsInterruptLog())
        DbuPostStateBreakRow(id);
}

void DbuStateLogManager::AnnounceTimelineChannel(const DbuStateInfo& info)
{
    // Timeline channels are created only in the Eclipse using mode; each channel's number is the
    // state id.
    if (!UxUsingModeIsEclipse())
        return;
    DbuTimelineCreateInterruptLogChannel(DbuTimelineDescriptor({
                                             {"descriptorVersion", "1"},
                                             {"desc", info.name},
                                             {"address", std::to_string(info.address)},
                                             {"id", std::to_string(info.id)},
                                             {"logEntryFormat", DbuTimelineInterruptLogLayout()},
                                         }),
                                         static_cast<int32_t>(info.id));
}

void DbuStateLogManager::PushRecords(std::unique_ptr<DbuStateLog[]> records, uint32_t count)
{
    // Without a keeper the records are dropped, freed when the unique_ptr goes out of scope.
    if (keeper_)
        keeper_->PushFragment(std::move(records), count);
}

void DbuStateLogManager::AdvanceLatestTime(const Dbu::Trace::Timestamp& time)
{
    DbuLogManager::AdvanceLatestTime(kTargetClockDomain, time);
}

void DbuStateLogManager::ClearLog()
{
    Clear();
}

// Action 1 arms on enter, 2 on leave and 3 on both; 0 or any other value leaves the id unarmed.
// For example, 3 sets onEnter, onLeave and armed.
DbuStateLogManager::BreakFlags DbuStateLogManager::FlagsOf(uint32_t action)
{
    BreakFlags flags;
    flags.onEnter = action == 1 || action == 3;
    flags.onLeave = action == 2 || action == 3;
    flags.armed = flags.onEnter || flags.onLeave;
    return flags;
}

// Returns true when the transition should break. The action and name are copied under the lock, so
// the message is logged without holding it.
bool DbuStateLogManager::CheckBreak(uint32_t id, bool enter)
{
    if (!breakSupport_ || id >= kIds)
        return false;
    uint32_t action = 0;
    std::string name;
    {
        std::lock_guard lock(mutex_);
        const BreakFlags& flags = breakFlags_[id];
        if (!flags.armed || !(enter ? flags.onEnter : flags.onLeave))
            return false;
        action = breaks_[id].action;
        name = states_[id].name;
    }
    // Action 3 takes the last branch and gets the on-change text.
    const uint32_t text = action == 1   ? DbuLogText::kBreakOnEnter
                          : action == 2 ? DbuLogText::kBreakOnLeave
                                        : DbuLogText::kBreakOnChange;
    LogMessage((ResFormat(text) % name).Str());
    return true;
}

bool DbuStateLogManager::GetStateInfo(uint32_t id, DbuStateInfo& info) const
{
    if (id >= kIds)
        return false;
    std::lock_guard lock(mutex_);
    if (!known_[id])
        return false;
    info = states_[id];
    return true;
}

// Unlike GetStateInfo, this succeeds for any id below kIds, whether known or not.
bool DbuStateLogManager::GetBreakEntry(uint32_t id, DbuStateBreakEntry& entry) const
{
    if (id >= kIds)
        return false;
    std::lock_guard lock(mutex_);
    entry = breaks_[id];
    return true;
}

void DbuStateLogManager::SetBreakAction(uint32_t id, uint32_t action)
{
    // Actions above 3 are ignored; 0 is accepted and disarms the id.
    if (id >= kIds || action > 3)
        return;
    std::lock_guard lock(mutex_);
    breaks_[id].action = action;
    breakFlags_[id] = FlagsOf(action);
}

void DbuStateLogManager::MarkUsed(uint32_t id)
{
    if (id >= kIds)
        return;
    std::lock_guard lock(mutex_);
    // Only the first sighting counts, so usedIds_ lists each id once, in order of first
    // appearance.
    if (used_[id])
        return;
    used_[id] = 1;
    usedIds_.push_back(id);
    // A new row for the stripes that show the log.
    RaiseChanged();
}

std::vector<uint32_t> DbuStateLogManager::UsedIds() const
{
    std::lock_guard lock(mutex_);
    return usedIds_;
}

void DbuStateLogManager::AddRecordToSummary(const DbuStateLog& record)
{
    if (summary_)
        summary_->AddRecord(record);
}

bool DbuStateLogManager::GetTestSummaryPath(std::string& path) const
{
    // With TEST_CORE_DIR set to "/x", an interrupt log gives
    // "/x/ide/Test/interrupt_sum_temp_log.log"; when it is unset the result is false and path is
    // untouched.
    const char* folder = std::getenv("TEST_CORE_DIR");
    if (!folder)
        return false;
    path = std::string(folder) + "/ide/Test/" +
           (IsInterruptLog() ? "interrupt_sum_temp_log.log" : "state_sum_temp_log.log");
    return true;
}

void DbuStateLogManager::StoreSettings()
{
    UxPersistentStorage* storage = BeginStoreSettings(section_);
    if (!storage)
        return;
    {
        std::lock_guard lock(mutex_);
        // Only actions 1 to 3 are written; an id whose action is 0 gets no key here.
        for (uint32_t id = 0; id < kIds; ++id)
            if (breaks_[id].action >= 1 && breaks_[id].action <= 3)
                storage->Store(section_, breakKeyPrefix_ + std::to_string(id),
                               static_cast<int32_t>(breaks_[id].action));
    }
    if (keeper_)
        keeper_->DbuLogKeeper::StoreSettings(storage, section_);
    if (summary_)
        summary_->StoreSettings(storage);
}

void DbuStateLogManager::LoadSettings()
{
    // Settings are read from the "Debug" storage, while StoreSettings gets its storage from
    // BeginStoreSettings.
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    LoadSourceSettings(storage, section_);
    {
        std::lock_guard lock(mutex_);
        for (uint32_t id = 0; id < kIds; ++id)
        {
            int32_t action = 0;
            // Only the actions there are; anything else leaves the stored one.
            if (storage->Load(section_, breakKeyPrefix_ + std::to_string(id), action) && action >= 1 &&
                action <= 3)
                breaks_[id].action = static_cast<uint32_t>(action);
        }
    }
    if (keeper_)
        keeper_->DbuLogKeeper::LoadSettings(storage, section_);
    if (summary_)
        summary_->LoadSettings(storage);
}

bool DbuStateLogManager::SaveLog()
{
    // False when there is no keeper, without trying to save.
    return keeper_ && keeper_->SaveLogFile();
}

bool DbuStateLogManager::SaveSummary()
{
    return summary_ && summary_->SaveAsDialog();
}

void DbuStateLogManager::UpdateLogWindow(bool full)
{
    // The window kind follows the log kind: interrupt or state.
    DbuPostLogWindowUpdate(IsInterruptLog() ? DbuLogWindowKind::InterruptLog : DbuLogWindowKind::StateLog,
                           Core(), full);
}

void DbuStateLogManager::UpdateSummaryWindow(bool full)
{
    DbuPostLogWindowUpdate(
        IsInterruptLog() ? DbuLogWindowKind::InterruptSummary : DbuLogWindowKind::StateSummary, Core(), full);
}

void DbuStateLogManager::Publish(const std::string& hostName)
{
    if (!keeper_)
        return;
    const bool interrupt = IsInterruptLog();
    const int32_t core = Core();
    // The lambda captures only the log kind and core and looks the manager up in the table on each
    // call, rather than holding this.
    PublishToHost(hostName, *keeper_, [interrupt, core] { return GetStateLogManager(interrupt, core); });
}

// --- the flavours

DbuIntLogManager::DbuIntLogManager(DbuStateTargetApi& target, int32_t core)
    : DbuStateLogManager(target, core, "InterruptSummary" + DbuLogCoreSuffix(core) + ".log")
{
    textIds_ = {25755, 25763, 25764, 25757, 25758, 25815};
    section_ = "InterruptLog";
    sortOrderKey_ = "SumSortOrder";
    breakKeyPrefix_ = "BreakAction";
    features_ = {InterruptLogFeatureGroupName(core), InterruptLogFeatureLogName(core),
                 InterruptLogFeatureSummaryName(core), InterruptLogFeatureGraphName(core)};
    // The keeper is created and owned before Subscribe, so it is in place when notifications
    // start.
    SetKeeperOwned(std::make_unique<DbuIntLogKeeper>(core, this));
    Subscribe();
}

DbuIntLogManager::~DbuIntLogManager()
{
    // Subscriptions are dropped before the keeper is released.
    Unsubscribe();
    Shutdown();
}

DbuUnitLogManager::DbuUnitLogManager(DbuStateTargetApi& target)
    : DbuStateLogManager(target, 0, "StateSummary.log")
{
    textIds_ = {26045, 26049, 26050, 26040, 26040, 26035};
    section_ = "StateLog";
    sortOrderKey_ = "StateSumSortOrder";
    breakKeyPrefix_ = "StateBreakAction";
    features_ = {"STATE_LOGS", "STATE_LOG", "STATE_SUM", "STATE_GRAPH"};
    SetKeeperOwned(std::make_unique<DbuUnitLogKeeper>(this));
    Subscribe();
}

DbuUnitLogManager::~DbuUnitLogManager()
{
    Unsubscribe();
    Shutdown();
}

// --- the interrupt target

int32_t DbuInterruptTarget::Query1()
{
    // Each query here forwards to the TdInterruptTarget query one index lower.
    return static_cast<int32_t>(TdInterruptTarget().Query0());
}

bool DbuInterruptTarget::Query2()
{
    return TdInterruptTarget().Query1();
}

bool DbuInterruptTarget::Query3()
{
    return TdInterruptTarget().Query2();
}

bool DbuInterruptTarget::Query4()
{
    return TdInterruptTarget().Query3();
}

bool DbuInterruptTarget::Query5()
{
    return TdInterruptTarget().Query4();
}

// Appends to states without clearing it; each interrupt's handler fills the entry's second field.
void DbuInterruptTarget::GetStates(std::vector<DbuStateEntry>& states)
{
    std::vector<InterruptListEntry> list;
    TdInterruptTarget().InterruptList(list);
    for (const InterruptListEntry& entry : list)
        states.push_back({entry.id, entry.handler, entry.name});
}

uint64_t DbuInterruptTarget::Value()
{
    // Stays 0 if CycleCount does not write the count.
    uint64_t count = 0;
    TdInterruptTarget().CycleCount(count);
    return count;
}

void DbuInterruptTarget::Enable(bool on)
{
    TdInterruptTarget().Switch(on);
}

// --- the table

DbuStateManagerApi* CreateInterruptLogManager(DbuStateTargetApi& target, int32_t core)
{
    // An out-of-range core returns null without touching the table.
    if (!IsInterruptCore(core))
        return nullptr;
    return CreateStateLogEntry(
        static_cast<size_t>(core),
        [&target, core] { return std::make_unique<DbuIntLogManager>(target, core); },
        InterruptHostName(core));
}

DbuStateManagerApi* DbuCreateUnitLogManager(DbuStateTargetApi& target)
{
    return CreateStateLogEntry(
        kStateLogEntry, [&target] { return std::make_unique<DbuUnitLogManager>(target); }, "state");
}

void DestroyInterruptLogManager(int32_t core)
{
    // Out-of-range cores are ignored.
    if (IsInterruptCore(core))
        TheStateLogManagers().Remove(static_cast<size_t>(core));
}

void DestroyUnitLogManager()
{
    TheStateLogManagers().Remove(kStateLogEntry);
}

DbuStateLogManager* GetStateLogManager(bool interrupt, int32_t core)
{
    if (interrupt && !IsInterruptCore(core))
        return nullptr;
    // For the unit log the core is ignored and slot 8 is used.
    return TheStateLogManagers().Get(interrupt ? static_cast<size_t>(core) : kStateLogEntry);
}

// Returns 1 when an interrupt manager exists for the core and Enable was called on its target, 0
// otherwise.
int32_t SetInterruptSourceActive(int32_t core, bool on)
{
    DbuStateLogManager* manager = GetStateLogManager(true, core);
    if (!manager)
        return 0;
    manager->Target().Enable(on);
    return 1;
}

int32_t SetStateSourceActive(bool on)
{
    DbuStateLogManager* manager = GetStateLogManager(false, 0);
    if (!manager)
        return 0;
    manager->Target().Enable(on);
    return 1;
}

void DbuInterruptLogPushFragment(std::unique_ptr<DbuStateLog[]> records, uint32_t count, int32_t core)
{
    // For an out-of-range core the records are not moved on, so they are freed when the function
    // returns.
    if (IsInterruptCore(core))
        TheStateLogManagers().Push(static_cast<size_t>(core), std::move(records), count);
}

bool DbuStateLogsBusy()
{
    return TheStateLogManagers().Busy();
}

namespace
{

// What the power sampling keeps of its state log: the producer's side, forwarded to the manager
// in the table, which goes with the handle.
class UnitLogHandle final : public DbuStateManagerApi
{
public:
    explicit UnitLogHandle(DbuStateManagerApi* manager) : manager_(manager) {}
    // Destroying the handle removes the unit log manager from the table, so the forwarded calls
    // below are only valid while the handle lives.
    ~UnitLogHandle() override { DestroyUnitLogManager(); }
    void AddState(const DbuStateEntry& state) override { manager_->AddState(state); }
    void PushRecords(std::unique_ptr<SwoInterruptRecord[]> records, uint32_t count) override
    {
        manager_->PushRecords(std::move(records), count);
    }
    void AdvanceLatestTime(const Dbu::Trace::Timestamp& time) override { manager_->AdvanceLatestTime(time); }
    void ClearLog() override { manager_->ClearLog(); }
    bool CheckBreak(uint32_t id, bool enter) override { return manager_->CheckBreak(id, enter); }

private:
    DbuStateManagerApi* manager_;
};

std::unique_ptr<DbuStateManagerApi> MakeUnitLogHandle(DbuStateTargetApi& target)
{
    DbuStateManagerApi* manager = DbuCreateUnitLogManager(target);
    // Null when the manager could not be created, so callers get no handle.
    return manager ? std::make_unique<UnitLogHandle>(manager) : nullptr;
}

} // namespace

void InstallUnitLogManagerFactory()
{
    // Registers MakeUnitLogHandle as the unit log factory, so each call to it creates or reuses
    // the manager in slot 8.
    SetUnitLogManagerFactory(&MakeUnitLogHandle);
}
