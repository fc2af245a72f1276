/*
 * Each flavour (log or sampling) has one live manager, kept in a process-wide table and found by
 * GetPowerManager. A manager owns its keeper and summary, keeps the channel records under mutex_,
 * formats channel values through the probe, and hands each sample batch first to the profiler's
 * symbiont and then to the keeper. DefineChannel and RemoveChannel change the records while
 * holding the lock, then notify the keeper, timeline, summary and windows after releasing it.
 * Destruction runs in a set order: unsubscribe, detach the symbiont, leave the table, then shut
 * down the keeper.
 */
#include "power/DbuPowerManager.h"

#include "logs/DbuLogWindowFactories.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerWindowProvider.h"
#include "power/DbuTimelinePowerLogChannel.h"
#include "power/PowerSymbiont.h"
#include "profiling/DbuProfilingManager.h"

#include <charconv>
#include <mutex>
#include <sstream>

namespace
{

struct PowerManagerTable
{
    // Held while a manager enters or leaves the table and while the host asks whether a keeper
    // still converts, so that the question never reaches a manager that is going.
    std::mutex mutex;
    // Slot 0 holds the power log manager and slot 1 the sampling manager.
    DbuPowerManager* byFlavour[2] = {nullptr, nullptr};
};

PowerManagerTable& ThePowerManagers()
{
    static PowerManagerTable table;
    return table;
}

const char* PowerHostName(bool sampling)
{
    return sampling ? "powersample" : "power";
}

} // namespace

DbuPowerManager::DbuPowerManager(bool sampling, DbuPowerProbeManager& probe)
    : DbuLogManager(0), sampling_(sampling), probe_(probe),
      keeper_(std::make_unique<DbuPowerKeeper>(sampling, this)),
      summary_(std::make_unique<DbuPowerLogSummary>(this)), name_(sampling ? "PowerSample" : "PowerLog")
{
    SetKeeper(keeper_.get());
    PowerManagerTable& table = ThePowerManagers();
    std::lock_guard lock(table.mutex);
    // A new manager takes over its flavour's slot, replacing any earlier one.
    table.byFlavour[sampling_ ? 1 : 0] = this;
}

DbuPowerManager::~DbuPowerManager()
{
    // No notification may reach the channels, keeper or summary while they go.
    Unsubscribe();
    // The profiler owns the symbiont: it goes with this manager unless a later one replaced it.
    if (symbiont_)
    {
        DbuProfilingManager& profiling = DbuProfilingManager::Instance();
        if (profiling.GetSymbiont() == symbiont_)
            profiling.SetSymbiont(nullptr);
        symbiont_ = nullptr;
    }
    {
        PowerManagerTable& table = ThePowerManagers();
        std::lock_guard lock(table.mutex);
        DbuPowerManager*& slot = table.byFlavour[sampling_ ? 1 : 0];
        // The slot is cleared only if it still points here, so a manager created later for the
        // same flavour stays registered.
        if (slot == this)
            slot = nullptr;
    }
    // The keeper is shut down after the manager has left the table, so DbuPowerKeepersBusy can no
    // longer reach it.
    ShutdownPower();
}

void DbuPowerManager::Shutdown()
{
    // The manager withdraws from the host before the keeper goes, and the updater is stopped
    // before the keeper is destroyed. A repeat call only withdraws again, because `keeper_` is
    // then empty.
    WithdrawFromHost();
    if (!keeper_)
        return;
    keeper_->StopUpdater();
    keeper_.reset();
    SetKeeper(nullptr);
}

void DbuPowerManager::ShutdownPower()
{
    Shutdown();
}

void DbuPowerManager::UpdateLogWindow(bool full)
{
    DbuPostPowerWindowUpdate(sampling_, full);
}

bool DbuPowerManager::SaveLog()
{
    // False when there is no keeper, or when the dialog is cancelled or the write fails.
    return keeper_ && keeper_->SaveWithDialog();
}

uint32_t DbuPowerManager::DefinedChannelCount() const
{
    std::lock_guard lock(mutex_);
    return definedCount_;
}

bool DbuPowerManager::IsSourceInUse(uint32_t channel) const
{
    // Reads the atomic flag without taking mutex_; a channel number out of range gives false.
    return channel < kChannels && defined_[channel].load();
}

bool DbuPowerManager::GetSourceName(uint32_t channel, std::string& name) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    if (defined_[channel].load())
        name = channels_[channel].source.desc;
    else
        name.clear();
    // Returns whether the channel was ever defined, not whether it is defined now. A removed
    // channel gives true with an empty name.
    return channels_[channel].known;
}

bool DbuPowerManager::GetSourceSymbol(uint32_t channel, DataLogSymbol& symbol) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    if (!defined_[channel].load())
        return false;
    symbol = channels_[channel].source;
    return true;
}

uint64_t DbuPowerManager::GetSummaryTotal() const
{
    return summary_->GetTotalCount();
}

bool DbuPowerManager::GetValueRange(uint32_t channel, DbuLogValueStats& range) const
{
    if (channel >= kChannels)
        return false;
    DbuLogValueStats statistics;
    // The summary's statistics are read before mutex_ is taken, so the two locks are never held
    // together here.
    if (!summary_->GetEntry(channel, statistics) || !statistics.valid)
        return false;
    std::lock_guard lock(mutex_);
    std::vector<DbuLogValueStats>& ranges = RangesLocked();
    if (!channels_[channel].known || channel >= ranges.size())
        return false;
    DbuLogValueStats& row = ranges[channel];
    // A power value is 4 bytes unsigned.
    constexpr int64_t kCeiling = 0xFFFFFFFF;
    // The stored range for the channel only widens with the statistics, within the bounds 0 and
    // kCeiling, and it persists across calls.
    WidenRange(row, statistics, false, 0, kCeiling);
    range = row;
    return true;
}

void DbuPowerManager::ResetSources()
{
    {
        std::lock_guard lock(mutex_);
        for (uint32_t channel = 0; channel < kChannels; ++channel)
        {
            channels_[channel].known = false;
            defined_[channel].store(false);
        }
        definedCount_ = 0;
    }
    // Ranges and summary rows are resized after mutex_ is released.
    ResizeSourceRanges(kChannels);
    summary_->Resize();
}

void DbuPowerManager::OnResetCleared()
{
    summary_->Reset();
}

void DbuPowerManager::OnCleared()
{
    summary_->Reset();
}

void DbuPowerManager::ClearSummary()
{
    summary_->Reset();
}

void DbuPowerManager::StoreSettings()
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    // The section is deleted first, so entries for sources that no longer exist do not survive.
    storage->DeleteSection(name_);
    StoreSourceSettings(storage, name_);
    if (keeper_)
        keeper_->StoreSettings();
}

void DbuPowerManager::LoadSettings()
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    LoadSourceSettings(storage, name_);
    if (keeper_)
        keeper_->LoadSettings();
}

std::string DbuPowerManager::GetSourceText(uint32_t channel) const
{
    if (channel >= kChannels)
        return {};
    std::lock_guard lock(mutex_);
    return UxU2M(channels_[channel].info.title);
}

std::string DbuPowerManager::FormatChannelValue(uint32_t channel, uint32_t raw) const
{
    double value = 0.0;
    // The conversion's result is ignored: whatever `value` holds afterwards is formatted.
    probe_.RawToValue(channel, raw, value);
    // A stream's default format (6 significant digits, as printf's "%g"), without a stream per
    // value: files of a million rows format it once a cell.
    char text[32];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

bool DbuPowerManager::DefineChannel(uint32_t channel, const DbuPowerChannelInfo& info)
{
    if (channel >= kChannels)
        return false;
    // The symbiont's channel and name are updated even when the log is stored and the definition
    // itself is refused below.
    if (symbiont_ && static_cast<int32_t>(channel) == probe_.SymbiontChannel())
    {
        symbiont_->SetChannel(channel);
        symbiont_->SetName(UxU2M(info.title));
    }
    if (IsStored())
        return false;
    bool unitChanged = false;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        Channel& record = channels_[channel];
        if (record.known)
            unitChanged = record.info.showUnit != info.showUnit;
        else
        {
            record.known = true;
            first = true;
            const std::string title = UxU2M(info.title);
            // A first definition reuses a source remembered under the same title; otherwise it
            // starts a new 4-byte source.
            if (!TakeRememberedSourceLocked(title, record.source))
            {
                record.source = DataLogSymbol();
                record.source.ok = true;
                record.source.desc = title;
                record.source.noOfBytes = 4;
            }
            // The source's two range fields carry the measuring time and the raw maximum.
            record.source.factoryMin = info.measureTime;
            record.source.factoryMax = info.rawMaxValue;
            RememberSourceLocked(record.source);
            // The pc size is taken when a channel is first defined.
            pcSize_ = info.pcSizeInBytes;
        }
        record.info = info;
        record.source.desc = UxU2M(info.title);
        // Redefining a channel that is already defined does not count it twice.
        if (!defined_[channel].load())
            ++definedCount_;
        defined_[channel].store(true);
        // maxMeasureTime_ only grows; removing a channel never lowers it.
        if (info.measureTime > maxMeasureTime_)
            maxMeasureTime_ = info.measureTime;
    }
    // A timeline channel is created only on the first definition, and only in Eclipse mode.
    if (first && UxUsingModeIsEclipse())
        DbuTimelineCreatePowerLogChannel(DbuTimelinePowerChannelDescriptor(channel, info),
                                         static_cast<int32_t>(channel));
    if (keeper_)
    {
        // A change of unit means the live header is out of date.
        if (unitChanged)
            keeper_->SetLiveHeaderPending();
        keeper_->RestoreChannel(channel);
    }
    channelsChanged_.store(true);
    RaiseChanged();
    SetTimelineDirty(true);
    SetSampledTimelineDirty(true);
    summary_->SyncSources();
    UpdateWindows(true);
    return true;
}

bool DbuPowerManager::RemoveChannel(uint32_t channel)
{
    if (channel >= kChannels)
        return false;
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        // An unknown channel gives false. A known channel that is already removed gives true with
        // no further effect.
        if (!channels_[channel].known)
            return false;
        if (!defined_[channel].load())
            return true;
        last = --definedCount_ == 0;
        defined_[channel].store(false);
    }
    if (keeper_)
    {
        // When the last defined channel goes, the keeper is cleared and the stripe content reset;
        // otherwise only that source is removed from the keeper.
        if (last)
        {
            keeper_->Clear();
            if (DbuStripeContent* content = GetStripeContent())
                content->ResetSource(channel);
        }
        else
            keeper_->RemoveSource(channel);
    }
    ResetSourceRange(channel);
    channelsChanged_.store(true);
    RaiseChanged();
    SetTimelineDirty(true);
    summary_->SyncSources();
    UpdateWindows(true);
    if (UxUsingModeIsEclipse())
        DbuTimelineRemovePowerLogChannel(static_cast<int32_t>(channel));
    return true;
}

void DbuPowerManager::PushSamples(std::unique_ptr<DbuPowerSample[]> samples, uint32_t count)
{
    if (!samples || count == 0)
        return;
    // The symbiont reads the batch before its ownership moves to the keeper.
    FeedSymbiont(samples.get(), count);
    if (keeper_)
        keeper_->PushFragment(std::move(samples), count);
}

void DbuPowerManager::FeedSymbiont(const DbuPowerSample* samples, uint32_t count)
{
    if (!symbiont_ || !symbiont_->IsOn() || !DbuProfilingManager::Instance().IsSamplingActive())
        return;
    const uint32_t channel = symbiont_->Channel();
    if (channel >= kChannels)
        return;
    for (uint32_t index = 0; index < count; ++index)
    {
        const DbuPowerSample& sample = samples[index];
        const uint8_t flags = sample.flags[channel];
        // Samples whose value was not read and overflow records are skipped. kPcUnknown is checked
        // first, and a sample with neither pc flag is skipped too.
        if (!(flags & DbuPowerSample::kValueRead) || (sample.flags[0] & DbuPowerSample::kOverflow))
            continue;
        if (flags & DbuPowerSample::kPcUnknown)
            symbiont_->AddValue(true, 0, sample.value[channel]);
        else if (flags & DbuPowerSample::kPcKnown)
            symbiont_->AddValue(false, sample.pc, sample.value[channel]);
    }
}

bool DbuPowerManager::GetChannelInfo(uint32_t channel, DbuPowerChannelInfo& info) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    if (!defined_[channel].load())
        return false;
    info = channels_[channel].info;
    return true;
}

std::wstring DbuPowerManager::GetChannelUnitText(uint32_t channel) const
{
    if (channel >= kChannels)
        return {};
    std::lock_guard lock(mutex_);
    return channels_[channel].info.showUnit;
}

bool DbuPowerManager::GetSummaryEntry(uint32_t row, DbuLogValueStats& stats) const
{
    return summary_->GetEntry(row, stats);
}

bool DbuPowerManager::TakeChannelsChanged()
{
    // exchange reports each change to only one caller.
    return channelsChanged_.exchange(false);
}

void DbuPowerManager::AddToSummary(const DbuPowerSample& sample)
{
    summary_->Update(sample);
}

uint32_t DbuPowerManager::MaxMeasureTime() const
{
    std::lock_guard lock(mutex_);
    return maxMeasureTime_;
}

uint32_t DbuPowerManager::PcSize() const
{
    std::lock_guard lock(mutex_);
    return pcSize_;
}

void DbuPowerManager::Publish()
{
    if (!keeper_)
        return;
    const bool sampling = sampling_;
    // The host's save finds the flavour's manager at each use: the one that lives then.
    PublishToHost(PowerHostName(sampling), *keeper_, [sampling] { return GetPowerManager(sampling); });
}

std::string DbuPowerManager::HostDetails() const
{
    std::string details;
    for (uint32_t channel = 0; channel < kChannels; ++channel)
    {
        DbuLogValueStats stats;
        if (!IsSourceInUse(channel) || !summary_->GetEntry(channel, stats) || !stats.valid)
            continue;
        // Each channel in use adds text such as "Name min 10 (formatted unit) max 20 (formatted
        // unit)", and "; " separates channels.
        const auto minimum = static_cast<uint32_t>(stats.minimum);
        const auto maximum = static_cast<uint32_t>(stats.maximum);
        const std::string unit = UxU2M(GetChannelUnitText(channel));
        details += (details.empty() ? "" : "; ") + GetSourceText(channel) + " min " +
                   std::to_string(minimum) + " (" + FormatChannelValue(channel, minimum) + " " + unit +
                   ") max " + std::to_string(maximum) + " (" + FormatChannelValue(channel, maximum) + " " +
                   unit + ")";
    }
    return details;
}

std::unique_ptr<DbuPowerManager> CreatePowerManager(bool sampling, DbuPowerProbeManager& probe)
{
    std::unique_ptr<DbuPowerManager> manager;
    if (sampling)
        manager = std::make_unique<DbuPowerSampleManager>(probe);
    else
        manager = std::make_unique<DbuPowerLogManager>(probe);
    if (DbuLogWindowsWanted())
        DbuRegisterPowerWindows(sampling);
    // Only the log flavour gets a symbiont.
    if (!sampling)
        manager->AttachSymbiont();
    return manager;
}

void DbuPowerManager::AttachSymbiont()
{
    const int32_t channel = probe_.SymbiontChannel();
    // A negative symbiont channel from the probe becomes channel 0.
    auto* symbiont = new PowerSymbiont(channel >= 0 ? static_cast<uint32_t>(channel) : 0);
    // The profiler owns it from here; a later manager's replaces (and deletes) it.
    DbuProfilingManager::Instance().SetSymbiont(symbiont);
    symbiont_ = symbiont;
}

DbuPowerManager* GetPowerManager(bool sampling)
{
    PowerManagerTable& table = ThePowerManagers();
    std::lock_guard lock(table.mutex);
    return table.byFlavour[sampling ? 1 : 0];
}

bool DbuPowerKeepersBusy()
{
    PowerManagerTable& table = ThePowerManagers();
    std::lock_guard lock(table.mutex);
    for (const DbuPowerManager* manager : table.byFlavour)
        if (manager && manager->Keeper() && manager->Keeper()->PendingFragments() != 0)
            return true;
    return false;
}
