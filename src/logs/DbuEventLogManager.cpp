/*
 * Keeps one event log manager per core in a function-local table, creates them on request, routes
 * SWO record batches to a core's keeper and removes them all together at the session's end. Each
 * manager owns its keeper and summary and guards its four channel records with its own mutex. The
 * summary is called only outside that mutex, so the two locks never nest. Defining a channel
 * restores a remembered display format by its "ChN" name or falls back to 4-byte hex, then tells
 * the timeline, the summary and the windows. Settings load in a fixed order: source settings, then
 * the four channels, then the keeper's and the summary's own.
 */
#include "logs/DbuEventLogManager.h"

#include "logs/DbuLogWindowFactories.h"
#include "logs/DbuLogWindowSupport.h"

#include "logs/DbuLogManagerTable.h"
#include "logs/DbuStripeContent.h"
#include "logs/DbuTimelineLogChannels.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"

#include <array>
#include <mutex>

namespace
{

// The section name for the manager's source settings and the keeper's settings; the summary writes
// to a section of the same name.
const char* const kEventLogSettings = "EventLog";

using EventLogManagers = DbuLogManagerTable<DbuEventLogManager, kDbuEventLogCores>;

// Built on first use, so the table exists before any manager is installed, whatever the order of
// static initialisation.
EventLogManagers& TheEventLogManagers()
{
    static EventLogManagers managers;
    return managers;
}

bool IsEventLogCore(int32_t core)
{
    // Cores 0 to 7; any other core number gets no manager, and records pushed for it are dropped.
    return core >= 0 && core < kDbuEventLogCores;
}

std::string EventChannelText(uint32_t channel)
{
    // Channel 2 gives "Ch2". This name is also the key under which a channel's symbol is
    // remembered, and LoadSettings drops remembered sources that do not start with "Ch".
    return "Ch" + std::to_string(channel);
}

std::string EventHostName(const DbuEventLogManager& manager)
{
    return "event" + manager.CoreSuffix();
}

} // namespace

// The keeper is built before the summary, as the members are declared. SetKeeper gives the base a
// raw pointer while keeper_ keeps ownership. Subscribe comes last, so notifications arrive only
// once both exist.
DbuEventLogManager::DbuEventLogManager(int32_t core)
    : DbuLogManager(core), keeper_(std::make_unique<DbuEventLogKeeper>(core)),
      summary_(std::make_unique<DbuEventLogSummary>(core, this))
{
    SetKeeper(keeper_.get());
    Subscribe();
}

DbuEventLogManager::~DbuEventLogManager()
{
    // No notification may reach the channels, keeper or summary while they go.
    Unsubscribe();
    Shutdown();
}

void DbuEventLogManager::Shutdown()
{
    // After this, keeper_ is null, as Keeper() states; SaveLog, Publish and the settings methods
    // test it for that reason.
    ReleaseKeeper(keeper_);
}

bool DbuEventLogManager::IsSourceInUse(uint32_t channel) const
{
    // A channel of 4 or more is reported unused instead of indexing past channels_.
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    return channels_[channel].defined;
}

bool DbuEventLogManager::GetSourceName(uint32_t channel, std::string& name) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    if (!channels_[channel].defined)
        return false;
    name = UxU2M(channels_[channel].displayName);
    return true;
}

bool DbuEventLogManager::GetSourceSymbol(uint32_t channel, DataLogSymbol& symbol) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    if (!channels_[channel].defined)
        return false;
    symbol = channels_[channel].symbol;
    return true;
}

bool DbuEventLogManager::GetChannelName(uint32_t channel, std::wstring& name) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    if (!channels_[channel].defined)
        return false;
    name = channels_[channel].displayName;
    return true;
}

uint64_t DbuEventLogManager::GetSummaryTotal() const
{
    return summary_->GetOverflowCount();
}

bool DbuEventLogManager::IsHexDisplay(uint32_t channel) const
{
    // An out-of-range or undefined channel counts as hex, the format DefineChannel gives a channel
    // with nothing remembered.
    if (channel >= kChannels)
        return true;
    std::lock_guard lock(mutex_);
    return !channels_[channel].defined || channels_[channel].symbol.hex;
}

std::string DbuEventLogManager::GetValueText(uint32_t channel, uint32_t value, uint32_t size) const
{
    // With size 0 the channel's learned width is used; if that is still 0 after ForgetWidths, one
    // byte. Example: channel 1 shown decimal with 2 learned bytes and size 0 gives 2-byte decimal
    // text. An out-of-range channel keeps hex and the given size.
    bool hex = true;
    uint32_t width = size;
    if (channel < kChannels)
    {
        std::lock_guard lock(mutex_);
        hex = channels_[channel].symbol.hex;
        if (width == 0)
            width = channels_[channel].symbol.noOfBytes;
    }
    return DbuLogUnsignedText(value, width == 0 ? 1 : width, hex);
}

void DbuEventLogManager::SetHexDisplay(uint32_t channel, bool hex)
{
    if (channel >= kChannels)
        return;
    // The summary is read before the manager's lock is taken: the two are never nested.
    DbuLogValueStats statistics;
    const bool haveStatistics = summary_->GetEntry(channel, statistics) && statistics.valid;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        Channel& record = channels_[channel];
        if (!record.defined)
            return;
        changed = record.symbol.hex != hex;
        record.symbol.hex = hex;
        DataLogSymbol remembered;
        // The remembered copy is updated even when the format did not change, so the choice
        // survives the session before the early return below.
        if (TakeRememberedSourceLocked(EventChannelText(channel), remembered))
        {
            remembered.hex = hex;
            RememberSourceLocked(remembered);
        }
        if (!changed)
            return;
        std::vector<DbuLogValueStats>& ranges = RangesLocked();
        // The range is rescaled only when the row exists and is valid and the summary has valid
        // statistics. Each bound is rounded from the observed extreme and limited by the type's
        // extreme for the channel's signedness and width.
        if (channel < ranges.size() && ranges[channel].valid && haveStatistics)
        {
            const bool isSigned = record.symbol.signedVal;
            const uint32_t bytes = record.symbol.noOfBytes;
            ranges[channel].minimum =
                RoundRangeMin(hex, statistics.minimum, DbuLogTypeMinimum(isSigned, bytes));
            ranges[channel].maximum =
                RoundRangeMax(hex, statistics.maximum, DbuLogTypeMaximum(isSigned, bytes));
        }
    }
    // Windows, listeners and the timeline are told only after the lock is released.
    UpdateWindows(true);
    RaiseChanged();
    SetTimelineDirty(true);
}

bool DbuEventLogManager::GetValueRange(uint32_t channel, DbuLogValueStats& range) const
{
    if (channel >= kChannels)
        return false;
    DbuLogValueStats statistics;
    if (!summary_->GetEntry(channel, statistics) || !statistics.valid)
        return false;
    std::lock_guard lock(mutex_);
    const Channel& record = channels_[channel];
    std::vector<DbuLogValueStats>& ranges = RangesLocked();
    if (!record.defined || channel >= ranges.size())
        return false;
    DbuLogValueStats& row = ranges[channel];
    // The unsigned maximum for the channel's current width, used as the upper limit for widening.
    const int64_t typeMaximum = DbuLogTypeMaximum(false, record.symbol.noOfBytes);
    if (!row.valid)
    {
        // Empty until the statistics widen it.
        row.minimum = typeMaximum;
        row.maximum = 0;
    }
    // The row lives in the manager's ranges, so each call starts from the last result and can only
    // widen it, between 0 and the type maximum.
    WidenRange(row, statistics, record.symbol.hex, 0, typeMaximum);
    range = row;
    return true;
}

// All channels become undefined until DefineChannel runs again. The range rows are resized to
// four, and the summary is resized.
void DbuEventLogManager::ResetSources()
{
    {
        std::lock_guard lock(mutex_);
        for (Channel& channel : channels_)
            channel.defined = false;
    }
    ResizeSourceRanges(kChannels);
    summary_->Resize();
}

void DbuEventLogManager::ForgetWidths()
{
    // Only defined channels lose their width; the next records set it again through
    // SetChannelValueSize.
    std::lock_guard lock(mutex_);
    for (Channel& channel : channels_)
        if (channel.defined)
            channel.symbol.noOfBytes = 0;
}

void DbuEventLogManager::OnResetCleared()
{
    summary_->Reset();
    ForgetWidths();
}

void DbuEventLogManager::OnCleared()
{
    summary_->Reset();
    ForgetWidths();
}

void DbuEventLogManager::ClearSummary()
{
    summary_->Reset();
}

std::string DbuEventLogManager::GetSourceText(uint32_t channel) const
{
    return EventChannelText(channel);
}

void DbuEventLogManager::DefineChannel(uint32_t channel)
{
    if (channel >= kChannels)
        return;
    DataLogSymbol symbol;
    {
        std::lock_guard lock(mutex_);
        Channel& record = channels_[channel];
        const std::string name = EventChannelText(channel);
        record.defined = true;
        record.displayName = UxM2U(name);
        // A remembered symbol under the channel's name wins. Otherwise a 4-byte hex symbol named
        // after the channel is used.
        if (!TakeRememberedSourceLocked(name, record.symbol))
        {
            record.symbol = DataLogSymbol();
            record.symbol.ok = true;
            record.symbol.desc = name;
            record.symbol.noOfBytes = 4;
            record.symbol.hex = true;
        }
        // The factory range is recomputed in both cases, because a remembered symbol may carry a
        // different width or signedness.
        record.symbol.factoryMin = 0;
        record.symbol.factoryMax = DbuLogTypeMaximum(record.symbol.signedVal, record.symbol.noOfBytes);
        // Stored again under the channel's name with its current values.
        RememberSourceLocked(record.symbol);
        symbol = record.symbol;
    }
    // The timeline channel is created only in Eclipse mode. Its descriptor joins version, id and
    // description, the symbol's fields and the entry layout.
    if (UxUsingModeIsEclipse())
    {
        DbuTimelineCreateEventLogChannel(
            DbuTimelineDescriptor({{"descriptorVersion", "1"},
                                   {"id", std::to_string(channel)},
                                   {"info.desc", EventChannelText(channel)}}) +
                DbuTimelineSymbolDescriptor(symbol) +
                DbuTimelineDescriptor({{"logEntryFormat", DbuTimelineEventLogLayout()}}),
            static_cast<int32_t>(channel));
    }
    // Notifications go out after the lock is released, and the summary syncs its source names from
    // the new channel.
    RaiseChanged();
    SetTimelineDirty(true);
    summary_->SyncSources();
    UpdateWindows(true);
}

void DbuEventLogManager::SetChannelName(uint32_t channel, const std::string& name)
{
    if (channel >= kChannels)
        return;
    {
        std::lock_guard lock(mutex_);
        // The defined flag is not checked, so an undefined channel can be named too. The wide name
        // feeds window headers and the description feeds the symbol.
        channels_[channel].displayName = UxM2U(name);
        channels_[channel].symbol.desc = name;
    }
    summary_->SyncSources();
}

void DbuEventLogManager::SetChannelValueSize(uint32_t channel, uint32_t bytes)
{
    if (channel >= kChannels)
        return;
    // The summary's size is set before the manager's lock is taken, keeping the two locks apart.
    // The factory range then follows the new width.
    summary_->SetSourceSize(channel, bytes);
    {
        std::lock_guard lock(mutex_);
        DataLogSymbol& symbol = channels_[channel].symbol;
        symbol.noOfBytes = bytes;
        symbol.factoryMin = 0;
        symbol.factoryMax = DbuLogTypeMaximum(symbol.signedVal, bytes);
    }
    RaiseChanged();
}

void DbuEventLogManager::AddToSummary(const EventLogRecord& record)
{
    summary_->AddRecord(record);
}

void DbuEventLogManager::StoreSettings()
{
    // Nothing is stored when no storage is opened.
    UxPersistentStorage* storage = BeginStoreSettings(kEventLogSettings);
    if (!storage)
        return;
    if (keeper_)
        keeper_->DbuLogKeeper::StoreSettings(storage, kEventLogSettings);
    summary_->StoreSettings(storage);
}

void DbuEventLogManager::LoadSettings()
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (storage)
    {
        LoadSourceSettings(storage, kEventLogSettings);
        // Only the event channels' own records stay remembered.
        DataLogSymbol unused;
        for (const DataLogSymbol& symbol : RememberedSources())
            if (symbol.desc.rfind("Ch", 0) != 0)
                TakeRememberedSource(symbol.desc, unused);
    }
    // The channels are defined even without storage, so all four exist after loading. This happens
    // after the source settings, so remembered formats apply, and before the keeper's settings.
    for (uint32_t channel = 0; channel < kChannels; ++channel)
        DefineChannel(channel);
    if (storage)
    {
        if (keeper_)
            keeper_->DbuLogKeeper::LoadSettings(storage, kEventLogSettings);
        summary_->LoadSettings(storage);
    }
}

bool DbuEventLogManager::SaveLog()
{
    return keeper_ && keeper_->SaveLogFile();
}

bool DbuEventLogManager::SaveSummary()
{
    return summary_->Save();
}

void DbuEventLogManager::Publish()
{
    if (!keeper_)
        return;
    const int32_t core = Core();
    // The lambda captures the core number, not this, so the host looks the manager up through the
    // table each time and gets null once it is gone.
    PublishToHost(EventHostName(*this), *keeper_, [core] { return DbuEventLogManagerForCore(core); });
}

void DbuEventLogManager::UpdateLogWindow(bool full)
{
    DbuPostLogWindowUpdate(DbuLogWindowKind::EventLog, Core(), full);
}

void DbuEventLogManager::UpdateSummaryWindow(bool full)
{
    DbuPostLogWindowUpdate(DbuLogWindowKind::EventSummary, Core(), full);
}

void DbuCreateEventLogManager(int32_t coreCount)
{
    EventLogManagers& managers = TheEventLogManagers();
    // The loop stops at coreCount or at core 8, whichever comes first: a count of 10 serves cores
    // 0 to 7. A manager that already exists is skipped, and so is the window registration when
    // core 0 already has one.
    for (int32_t core = 0; core < coreCount && IsEventLogCore(core); ++core)
    {
        const auto at = static_cast<size_t>(core);
        if (managers.Get(at))
            continue;
        if (DbuEventLogManager* started =
                managers.Install(at, [core] { return std::make_unique<DbuEventLogManager>(core); }))
            started->Publish();
        if (core == 0 && DbuLogWindowsWanted())
            DbuRegisterEventLogWindows();
    }
}

void DbuShutdownEventLogManagers()
{
    TheEventLogManagers().RemoveAll();
}

void DbuEventLogPushFragment(std::unique_ptr<EventLogRecord[]> records, uint32_t count, int32_t core)
{
    // For a core outside 0 to 7 the records are not handed on and are freed when the function
    // returns.
    if (IsEventLogCore(core))
        TheEventLogManagers().Push(static_cast<size_t>(core), std::move(records), count);
}

bool DbuEventLogsBusy()
{
    return TheEventLogManagers().Busy();
}

DbuEventLogManager* DbuEventLogManagerForCore(int32_t core)
{
    return IsEventLogCore(core) ? TheEventLogManagers().Get(static_cast<size_t>(core)) : nullptr;
}

void DbuEventLogSetChannelName(uint32_t channel, const std::string& name, int32_t core)
{
    // Without a manager for the core, the name is dropped.
    if (DbuEventLogManager* manager = DbuEventLogManagerForCore(core))
        manager->SetChannelName(channel, name);
}
