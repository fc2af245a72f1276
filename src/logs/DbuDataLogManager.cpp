/*
 * Keeps one data-log manager per core; each manager owns that core's keeper and summary and a
 * table of source slots guarded by mutex_. AddSource takes the lowest free slot, growing the table
 * by kSlotGrowth when all slots are taken. It restores the symbol settings remembered for the same
 * description and overlays the integer type the kernel reports for it. RemoveSource frees the slot
 * and marks or clears the keeper's entries. Calls into the kernel and the summary are made outside
 * mutex_, so the manager's lock is never nested with them. The free functions route per-core calls
 * through a static table, which can be created once until it is destroyed.
 */
#include "logs/DbuDataLogManager.h"

#include "logs/DbuLogWindowFactories.h"
#include "logs/DbuLogWindowSupport.h"

#include "kernelapi/DkExpression.h"
#include "kernelapi/DkType.h"
#include "kernelapi/DkValue.h"
#include "logs/DbuLogManagerTable.h"
#include "logs/DbuStripeContent.h"
#include "logs/DbuTimelineLogChannels.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"

#include <atomic>

namespace
{

const char* const kDataLogSettings = "DataLog";

using DataLogManagers = DbuLogManagerTable<DbuDataLogManager, kDbuDataLogCores>;

// The table is built on first use and shared by every core.
DataLogManagers& TheDataLogManagers()
{
    static DataLogManagers managers;
    return managers;
}

// Once per load: a second creation does nothing until the managers are destroyed.
std::atomic<bool> dataLogManagersCreated{false};

bool IsDataLogCore(int32_t core)
{
    // Valid cores are 0 up to kDbuDataLogCores - 1; any other core has no manager.
    return core >= 0 && core < kDbuDataLogCores;
}

std::string DataHostName(const DbuDataLogManager& manager)
{
    return "data" + manager.CoreSuffix();
}

// What the kernel tells of the source's expression: an integer of 1 to 4 bytes gives the size;
// the sign follows the scalar kind. Anything it cannot tell leaves the symbol as it is.
void DataLogTypeFromKernel(const std::string& name, DataLogSymbol& symbol)
{
    // If parsing or evaluation fails, the symbol is left untouched. For example, a 2-byte integer
    // sets noOfBytes to 2, while an 8-byte one leaves noOfBytes as the caller set it. Signedness
    // and the factory limits are set for any valid C type.
    DkExpression expression;
    DkValue value;
    if (expression.Parse(name, false, nullptr) != 0 ||
        expression.Evaluate(value, false, nullptr, false, false) != 0)
        return;
    const DkType type = value.GetType();
    if (!type.AsCType().IsValid())
        return;
    if (const DkIntegerType integer = type.AsIntegerType(); integer.IsValid())
    {
        const uint32_t size = integer.GetSize();
        if (size >= 1 && size <= 4)
            symbol.noOfBytes = size;
    }
    const DkScalarType scalar = type.AsScalarType();
    const uint32_t kind = scalar.IsValid() ? scalar.GetScalarKind() : 0;
    symbol.signedVal = DbuLogScalarKindIsSigned(kind);
    symbol.factoryMin = DbuLogTypeMinimum(symbol.signedVal, symbol.noOfBytes);
    symbol.factoryMax = DbuLogTypeMaximum(symbol.signedVal, symbol.noOfBytes);
}

} // namespace

// The keeper gets this manager as its back-pointer for source names, value text and the summary.
DbuDataLogManager::DbuDataLogManager(int32_t core)
    : DbuLogManager(core), keeper_(std::make_unique<DbuDataLogKeeper>(core, this)),
      summary_(std::make_unique<DbuDataLogSummary>(core, this))
{
    SetKeeper(keeper_.get());
    Subscribe();
}

DbuDataLogManager::~DbuDataLogManager()
{
    // The manager unsubscribes before its keeper is released.
    Unsubscribe();
    Shutdown();
}

void DbuDataLogManager::Shutdown()
{
    ReleaseKeeper(keeper_);
}

bool DbuDataLogManager::IsSourceInUse(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    return id < slots_.size() && slots_[id].inUse;
}

bool DbuDataLogManager::GetSourceName(uint32_t id, std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (id >= slots_.size())
        return false;
    // The name is filled in even for a freed slot, so rows of a removed source still show its last
    // description; the return value then says false.
    name = slots_[id].symbol.desc;
    return slots_[id].inUse;
}

bool DbuDataLogManager::GetSourceSymbol(uint32_t id, DataLogSymbol& symbol) const
{
    std::lock_guard lock(mutex_);
    if (id >= slots_.size() || !slots_[id].inUse)
        return false;
    symbol = slots_[id].symbol;
    return true;
}

bool DbuDataLogManager::GetSourceInfo(uint32_t id, DataLogSourceInfo& info) const
{
    std::lock_guard lock(mutex_);
    if (id >= slots_.size() || !slots_[id].inUse)
        return false;
    info = slots_[id].info;
    return true;
}

uint64_t DbuDataLogManager::GetSummaryTotal() const
{
    return summary_->GetOverflowCount();
}

bool DbuDataLogManager::IsHexDisplay(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    // Unknown or freed ids read as hex, which is the same default AddSource gives a new symbol.
    return id >= slots_.size() || !slots_[id].inUse || slots_[id].symbol.hex;
}

bool DbuDataLogManager::IsSourceSigned(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    // Signedness and size are read even from freed slots. An id past the table gives false or 0.
    return id < slots_.size() && slots_[id].symbol.signedVal;
}

uint32_t DbuDataLogManager::GetSourceSize(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    return id < slots_.size() ? slots_[id].symbol.noOfBytes : 0;
}

uint32_t DbuDataLogManager::SourceCount() const
{
    std::lock_guard lock(mutex_);
    // This counts sources in use, not slots.
    return inUse_;
}

uint32_t DbuDataLogManager::SlotCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(slots_.size());
}

void DbuDataLogManager::GrowLocked(uint32_t size)
{
    // The slots and ranges are kept the same length. The caller holds mutex_.
    slots_.resize(size);
    RangesLocked().resize(size);
}

void DbuDataLogManager::SetHexDisplay(uint32_t id, bool hex)
{
    // The summary is read before the manager's lock is taken: the two are never nested.
    DbuLogValueStats statistics;
    // The summary's row is id & 3, but its statistics count only when id < 4. For example, id 5
    // reads row 1 and discards it.
    const bool haveStatistics = summary_->GetEntry(id & 3u, statistics) && statistics.valid && id < 4;
    {
        std::lock_guard lock(mutex_);
        if (id >= slots_.size() || !slots_[id].inUse)
            return;
        DataLogSymbol& symbol = slots_[id].symbol;
        const bool changed = symbol.hex != hex;
        symbol.hex = hex;
        DataLogSymbol remembered;
        // The remembered copy takes the new choice too, so re-adding the same description keeps
        // it.
        if (TakeRememberedSourceLocked(symbol.desc, remembered))
        {
            remembered.hex = hex;
            RememberSourceLocked(remembered);
        }
        std::vector<DbuLogValueStats>& ranges = RangesLocked();
        // The stored range is re-rounded from the summary's minimum and maximum within the type's
        // limits, but only when the display base really changed and the range was already valid.
        if (changed && id < ranges.size() && ranges[id].valid && haveStatistics)
        {
            ranges[id].minimum =
                RoundRangeMin(hex, statistics.minimum, DbuLogTypeMinimum(symbol.signedVal, symbol.noOfBytes));
            ranges[id].maximum =
                RoundRangeMax(hex, statistics.maximum, DbuLogTypeMaximum(symbol.signedVal, symbol.noOfBytes));
        }
    }
    // Windows, change listeners and the timeline are told after the lock is released.
    UpdateWindows(true);
    RaiseChanged();
    SetTimelineDirty(true);
}

bool DbuDataLogManager::GetValueRange(uint32_t id, DbuLogValueStats& range) const
{
    // Only the four rows the summary keeps have statistics.
    DbuLogValueStats statistics;
    // ids at or above kRows have no statistics.
    if (id >= DbuDataLogSummary::kRows || !summary_->GetEntry(id, statistics) || !statistics.valid)
        return false;
    std::lock_guard lock(mutex_);
    std::vector<DbuLogValueStats>& ranges = RangesLocked();
    if (id >= slots_.size() || !slots_[id].inUse || id >= ranges.size())
        return false;
    const DataLogSymbol& symbol = slots_[id].symbol;
    const int64_t typeMaximum = DbuLogTypeMaximum(symbol.signedVal, symbol.noOfBytes);
    const int64_t typeMinimum = DbuLogTypeMinimum(symbol.signedVal, symbol.noOfBytes);
    DbuLogValueStats& row = ranges[id];
    if (!row.valid)
    {
        // Empty until the statistics widen it.
        row.minimum = typeMaximum;
        row.maximum = typeMinimum;
    }
    // The stored row is widened with the current statistics and kept, so each call starts from the
    // previous call's result.
    WidenRange(row, statistics, symbol.hex, typeMinimum, typeMaximum);
    range = row;
    return true;
}

void DbuDataLogManager::ResetSources()
{
    {
        std::lock_guard lock(mutex_);
        // A reset does not empty the table; it adds kSlotGrowth more slots. The summary is resized
        // after the lock is released.
        GrowLocked(static_cast<uint32_t>(slots_.size()) + kSlotGrowth);
    }
    summary_->Resize();
}

void DbuDataLogManager::OnResetCleared()
{
    summary_->Reset();
}

void DbuDataLogManager::OnCleared()
{
    summary_->Reset();
}

void DbuDataLogManager::ClearSummary()
{
    summary_->Reset();
}

std::string DbuDataLogManager::GetSourceText(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    // The description is returned even for a freed slot.
    return id < slots_.size() ? slots_[id].info.desc : std::string();
}

uint32_t DbuDataLogManager::AddSource(const DataLogSourceInfo& info)
{
    // While the log is stored, no source is taken.
    if (IsStored())
        return kNoSource;
    // The kernel is asked before the lock is taken: it may call back into the driver.
    DataLogSymbol kernelSymbol;
    // A noOfBytes of 0 marks that the kernel found no 1-4 byte integer; then the kernel's result
    // is ignored below.
    kernelSymbol.noOfBytes = 0;
    DataLogTypeFromKernel(info.desc, kernelSymbol);
    uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // The lowest free id is reused. For example, with 0 and 1 in use and 2 free, the new
        // source gets 2.
        while (id < slots_.size() && slots_[id].inUse)
            ++id;
        if (id == slots_.size())
            GrowLocked(id + kSlotGrowth);
        DataLogSourceSlot& slot = slots_[id];
        slot.inUse = true;
        slot.info = info;
        // A symbol remembered for this description wins. Otherwise the defaults are hex and 4
        // bytes.
        if (!TakeRememberedSourceLocked(info.desc, slot.symbol))
        {
            slot.symbol = DataLogSymbol();
            slot.symbol.ok = true;
            slot.symbol.hex = true;
            slot.symbol.noOfBytes = 4;
            slot.symbol.desc = info.desc;
        }
        DataLogSymbol& symbol = slot.symbol;
        // The factory range restarts at 0 up to the type's maximum. A kernel type replaces size,
        // sign and both limits.
        symbol.factoryMin = 0;
        symbol.factoryMax = DbuLogTypeMaximum(symbol.signedVal, symbol.noOfBytes);
        if (kernelSymbol.noOfBytes != 0)
        {
            symbol.noOfBytes = kernelSymbol.noOfBytes;
            symbol.signedVal = kernelSymbol.signedVal;
            symbol.factoryMin = DbuLogTypeMinimum(symbol.signedVal, symbol.noOfBytes);
            symbol.factoryMax = DbuLogTypeMaximum(symbol.signedVal, symbol.noOfBytes);
        }
        // Taking the remembered symbol removed it, so it is remembered again for the next add of
        // the same description.
        RememberSourceLocked(symbol);
        // Whichever source was added last sets pcSize_.
        pcSize_ = info.pcSizeInBytes;
        ++inUse_;
    }
    if (UxUsingModeIsEclipse())
        DbuTimelineCreateDataLogChannel(DescriptorText(id), static_cast<int32_t>(id));
    RaiseChanged();
    SetTimelineDirty(true);
    summary_->SyncSources();
    UpdateWindows(true);
    return id;
}

bool DbuDataLogManager::RemoveSource(uint32_t id)
{
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (id >= slots_.size() || !slots_[id].inUse)
            return false;
        slots_[id].inUse = false;
        // last is true when this removal brings the in-use count to 0.
        last = --inUse_ == 0;
    }
    if (UxUsingModeIsEclipse())
        DbuTimelineRemoveDataLogChannel(static_cast<int32_t>(id));
    // The source's entries are marked before its index is emptied: a later source of the same id
    // must not inherit them. The head word keeps the id's low two bits, which name the entries.
    if (last)
    {
        // When the last source goes, the whole log is cleared and the source's stripe content is
        // reset. Otherwise only entries with these low bits are marked removed.
        if (keeper_)
            keeper_->ClearAll();
        if (DbuStripeContent* content = GetStripeContent())
            content->ResetSource(id & 3u);
    }
    else if (keeper_)
        keeper_->RemoveSource(id & 3u);
    ResetSourceRange(id);
    RaiseChanged();
    SetTimelineDirty(true);
    summary_->SyncSources();
    UpdateWindows(true);
    return true;
}

bool DbuDataLogManager::GetSummaryEntry(uint32_t id, DbuLogValueStats& stats) const
{
    return summary_->GetEntry(id, stats);
}

void DbuDataLogManager::AddToSummary(const DataLogRecord& record)
{
    summary_->Add(record);
}

std::wstring DbuDataLogManager::DescriptorText(uint32_t id) const
{
    DataLogSourceSlot slot;
    {
        std::lock_guard lock(mutex_);
        if (id >= slots_.size() || !slots_[id].inUse)
            return {};
        // The slot is copied under the lock and the descriptor is built without it. A freed or
        // unknown id gives an empty text.
        slot = slots_[id];
    }
    const DataLogSourceInfo& info = slot.info;
    return DbuTimelineDescriptor({{"descriptorVersion", "1"},
                                  {"info.desc", info.desc},
                                  {"info.baseAddress", std::to_string(info.baseAddress)},
                                  {"info.baseAddressMask", std::to_string(info.baseAddressMask)},
                                  {"info.pcSizeInBytes", std::to_string(info.pcSizeInBytes)},
                                  {"info.mode", std::to_string(info.mode)},
                                  {"info.zone", std::to_string(info.zone)},
                                  {"info.id", std::to_string(id)}}) +
           DbuTimelineSymbolDescriptor(slot.symbol) +
           DbuTimelineDescriptor({{"logEntryFormat", DbuTimelineDataLogLayout()}});
}

void DbuDataLogManager::StoreSettings()
{
    // Nothing is stored when BeginStoreSettings gives no storage.
    UxPersistentStorage* storage = BeginStoreSettings(kDataLogSettings);
    if (!storage)
        return;
    if (keeper_)
        keeper_->DbuLogKeeper::StoreSettings(storage, kDataLogSettings);
    summary_->DbuLogSummary::StoreSettings(storage, kDataLogSettings);
}

void DbuDataLogManager::LoadSettings()
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    // Source settings load before the keeper's and the summary's settings.
    LoadSourceSettings(storage, kDataLogSettings);
    if (keeper_)
        keeper_->DbuLogKeeper::LoadSettings(storage, kDataLogSettings);
    summary_->DbuLogSummary::LoadSettings(storage, kDataLogSettings);
}

bool DbuDataLogManager::SaveLog()
{
    // With no keeper there is nothing to save, so the result is false.
    return keeper_ && keeper_->SaveLogFile();
}

bool DbuDataLogManager::SaveSummary()
{
    return summary_->Save();
}

void DbuDataLogManager::Publish()
{
    if (!keeper_)
        return;
    const int32_t core = Core();
    // The getter looks the manager up by core on each call instead of holding this.
    PublishToHost(DataHostName(*this), *keeper_, [core] { return DbuDataLogManagerForCore(core); });
}

void DbuDataLogManager::UpdateLogWindow(bool full)
{
    DbuPostLogWindowUpdate(DbuLogWindowKind::DataLog, Core(), full);
}

void DbuDataLogManager::UpdateSummaryWindow(bool full)
{
    DbuPostLogWindowUpdate(DbuLogWindowKind::DataSummary, Core(), full);
}

void DbuCreateDataLogManagers(int32_t coreCount)
{
    // Only the first call creates; later calls return until DbuDestroyDataLogManagers resets the
    // flag. The loop stops at the first core that is out of range, so coreCount is capped at
    // kDbuDataLogCores.
    if (dataLogManagersCreated.exchange(true))
        return;
    for (int32_t core = 0; core < coreCount && IsDataLogCore(core); ++core)
        if (DbuDataLogManager* started = TheDataLogManagers().Install(
                static_cast<size_t>(core), [core] { return std::make_unique<DbuDataLogManager>(core); }))
        {
            started->Publish();
            // The windows are registered once, with core 0's manager.
            if (core == 0 && DbuLogWindowsWanted())
                DbuRegisterDataLogWindows();
        }
}

void DbuDestroyDataLogManagers()
{
    TheDataLogManagers().RemoveAll();
    // The flag is reset only after every manager is removed, which allows a new creation.
    dataLogManagersCreated.store(false);
}

DbuDataLogManager* DbuDataLogManagerForCore(int32_t core)
{
    return IsDataLogCore(core) ? TheDataLogManagers().Get(static_cast<size_t>(core)) : nullptr;
}

void DbuDataLogPushFragment(std::unique_ptr<DataLogRecord[]> records, uint32_t count, int32_t core)
{
    // A fragment for a core outside the range is dropped.
    if (IsDataLogCore(core))
        TheDataLogManagers().Push(static_cast<size_t>(core), std::move(records), count);
}

bool DbuDataLogsBusy()
{
    return TheDataLogManagers().Busy();
}

uint32_t DbuDataLogAddSource(const DataLogSourceInfo& info, int32_t core)
{
    DbuDataLogManager* manager = DbuDataLogManagerForCore(core);
    // A core with no manager gets kNoSource.
    return manager ? manager->AddSource(info) : DbuDataLogManager::kNoSource;
}

bool DbuDataLogRemoveSource(uint32_t id, int32_t core)
{
    DbuDataLogManager* manager = DbuDataLogManagerForCore(core);
    // A core with no manager gives false.
    return manager && manager->RemoveSource(id);
}
