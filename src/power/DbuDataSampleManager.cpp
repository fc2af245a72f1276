#include "power/DbuDataSampleManager.h"

#include "kernelapi/DkContext.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkType.h"
#include "kernelapi/DkValue.h"
#include "logs/DbuLogWindowFactories.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "power/DbuDataSampleTexts.h"
#include "power/DbuDataSampleWindowProvider.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "timeline/DbuDataSampleStripeSource.h"
#include "timeline/StripeFactoryBase.h"

#include <mutex>
#include <ostream>
#include <sstream>

namespace
{

std::unique_ptr<DbuDataSampleManager>& DataSampleManagerSlot()
{
    static std::unique_ptr<DbuDataSampleManager> manager;
    return manager;
}

// Integer kinds the kernel names 1 to 9 (9 a Boolean).
constexpr uint32_t kDataSampleFirstIntegerKind = 1;
constexpr uint32_t kDataSampleLastIntegerKind = 9;

void DataSampleWarn(uint32_t textId, const std::string& argument)
{
    ReportWarning((ResFormat(textId) % argument).Str());
}

// A stored "setup" text: active, period and hex, each read as an unsigned number; a field that
// cannot be read keeps its default.
void DataSampleParseSetup(const std::string& text, bool& active, uint32_t& period, bool& hex)
{
    std::istringstream stream(text);
    unsigned long fields[3] = {active ? 1ul : 0ul, period, hex ? 1ul : 0ul};
    for (unsigned long& field : fields)
    {
        unsigned long value = 0;
        if (!(stream >> value))
            break;
        field = value;
    }
    active = fields[0] != 0;
    period = fields[1] != 0 ? static_cast<uint32_t>(fields[1]) : 10;
    hex = fields[2] != 0;
}

// The data-sample stripe's way to the one manager.
class DbuDataSampleStripeLink final : public DbuDataSampleStripeSource
{
public:
    DbuStripeContentApi* Content() const override
    {
        const DbuDataSampleManager* manager = GetDataSampleManager();
        return manager ? manager->GetStripeContent() : nullptr;
    }
    DbuLogKeeper* Keeper() const override
    {
        const DbuDataSampleManager* manager = GetDataSampleManager();
        return manager ? manager->Keeper() : nullptr;
    }
    bool GetSetup(uint32_t id, DbuDataSampleStripeSetup& setup) const override
    {
        const DbuDataSampleManager* manager = GetDataSampleManager();
        DbuDataSampleSetupEntry entry;
        if (!manager || !manager->GetSetupEntry(static_cast<int32_t>(id), entry))
            return false;
        setup.expression = entry.expression;
        setup.address = entry.location.address;
        return true;
    }
    bool ReadEntry(uint64_t sequence, DbuDataSampleStripeEntry& entry) const override
    {
        const DbuDataSampleManager* manager = GetDataSampleManager();
        DbuDataSampleEntry decoded;
        if (!manager || !manager->Keeper() || !manager->Keeper()->ReadSample(sequence, decoded))
            return false;
        entry.time = decoded.time;
        for (uint32_t slot = 0; slot < DbuDataSampleStripeEntry::kSlots; ++slot)
        {
            entry.present[slot] = decoded.Shows(slot);
            entry.valid[slot] = decoded.valid[slot];
            entry.value[slot] = decoded.value[slot];
        }
        return true;
    }
    bool GetStatistics(uint32_t id, DbuLogValueStats& stats) const override
    {
        const DbuDataSampleManager* manager = GetDataSampleManager();
        return manager && manager->GetSummaryEntry(static_cast<int32_t>(id), stats);
    }
};

DbuDataSampleStripeSource* FindDataSampleStripeLink()
{
    static DbuDataSampleStripeLink link;
    return GetDataSampleManager() ? &link : nullptr;
}

} // namespace

DbuDataSampleManager::DbuDataSampleManager(DbuDataSampleValidator* validator,
                                           std::unique_ptr<DbuDataSampleClock> clock,
                                           DbuDataSampleReader reader)
    : DbuLogManager(0), sampler_(std::move(clock), std::move(reader)), validator_(validator),
      keeper_(std::make_unique<DbuDataSampleKeeper>(this, &sampler_)),
      summary_(std::make_unique<DbuDataSampleSummary>(this))
{
    SetKeeper(keeper_.get());
    SetTimeChoice(false);
    sampler_.SetSink(
        [this](const DbuDataSample& record)
        {
            if (DbuDataSampleKeeper* keeper = keeper_.get())
                keeper->PushRecord(record);
        });
    // Whole now: the kernel's notifications may reach it.
    Subscribe();
}

DbuDataSampleManager::~DbuDataSampleManager()
{
    // No notification may reach the sampler, keeper or summary while they go; the sampler's thread
    // ends before the keeper it hands records to.
    Unsubscribe();
    sampler_.StopThread();
    sampler_.SetSink(nullptr);
    Shutdown();
}

// --- expressions and the set-up list

bool DbuDataSampleManager::EvaluateExpression(const std::string& text, DbuDataSampleSetupEntry& entry) const
{
    entry.invalid = false;
    entry.expression = text;
    const auto fail = [&entry, &text](uint32_t warning)
    {
        DataSampleWarn(warning, text);
        entry.invalid = true;
        entry.active = false;
        entry.isSigned = false;
        entry.size = 1;
        return false;
    };
    const DkContext context = GetStackContext(0);
    DkExpression expression;
    if (expression.Parse(text, context, true, nullptr) != DkOk)
        return fail(DbuDataSampleText::kNotAPlace);
    DkValue value;
    if (expression.Evaluate(value, context, true, nullptr, false, false) != DkOk)
        return fail(DbuDataSampleText::kNotAPlace);
    DkLocation location{};
    if (!value.GetLocation(location))
        return fail(DbuDataSampleText::kNotAPlace);
    if (!value.GetInteger(nullptr))
        return fail(DbuDataSampleText::kNotAnInteger);
    int32_t size = 1;
    bool isSigned = false;
    const DkIntegerType integer = value.GetType().AsIntegerType();
    if (integer.IsValid())
    {
        const uint32_t kind = integer.GetScalarKind();
        size = static_cast<int32_t>((static_cast<uint32_t>(integer.GetBitSize()) & 0xFFFF) / 8);
        isSigned = DbuLogScalarKindIsSigned(kind);
        // Neither sampled nor a success: a kind the sampler cannot read, or more bytes than one read
        // of the sampler takes.
        if (kind < kDataSampleFirstIntegerKind || kind > kDataSampleLastIntegerKind || size < 1 || size > 4)
        {
            entry.location = location;
            fail(DbuDataSampleText::kNotAnIntegerKind);
            entry.size = size;
            entry.isSigned = isSigned;
            return false;
        }
    }
    entry.location = location;
    entry.size = size;
    entry.isSigned = isSigned;
    entry.period = 10;
    return true;
}

DataLogSymbol DbuDataSampleManager::SymbolOf(const DbuDataSampleSetupEntry& entry)
{
    DataLogSymbol symbol;
    symbol.ok = true;
    symbol.signedVal = entry.isSigned;
    symbol.hex = entry.hex;
    symbol.noOfBytes = static_cast<uint32_t>(entry.size);
    symbol.factoryMin = 0;
    // Sizes beyond 4 bytes are never read; they take the widest bound.
    symbol.factoryMax = DbuLogTypeMaximum(entry.isSigned, static_cast<uint32_t>(entry.size));
    symbol.desc = entry.expression;
    return symbol;
}

const DbuDataSampleManager::Source* DbuDataSampleManager::FindLocked(int32_t key) const
{
    const auto found = sources_.find(key);
    return found == sources_.end() ? nullptr : &found->second;
}

uint32_t DbuDataSampleManager::UsedSlotsLocked() const
{
    uint32_t used = 0;
    for (const bool free : slotFree_)
        used += free ? 0 : 1;
    return used;
}

DbuDataSampleManager::Outcome DbuDataSampleManager::ActivateLocked(int32_t key, int32_t& newKey)
{
    Outcome outcome;
    if (static_cast<int32_t>(UsedSlotsLocked()) >= maxSampled_)
    {
        RaiseChanged();
        dirty_.store(true);
        outcome.warnTooMany = true;
        newKey = key;
        return outcome;
    }
    const auto found = sources_.find(key);
    if (found == sources_.end())
        return outcome;
    // An entry that does not evaluate, or has no width the sampler reads, takes no slot.
    if (found->second.entry.invalid)
    {
        newKey = key;
        return outcome;
    }
    const DbuDataSampleSetupEntry& setup = found->second.entry;
    DbuDataSampleLocation place{setup.location.address, setup.location.zone,
                                static_cast<uint32_t>(setup.size)};
    std::string reason;
    if (validator_ && !validator_->IsSamplingAllowed(place, reason))
    {
        RaiseChanged();
        dirty_.store(true);
        outcome.refused = true;
        outcome.refusal = "Data sampling for '" + setup.expression + "' not allowed by the driver. " +
                          "Silly driver!" + reason;
        newKey = key;
        return outcome;
    }
    int32_t slot = 0;
    while (!slotFree_[static_cast<size_t>(slot)])
        ++slot;
    Source source = found->second;
    sources_.erase(found);
    slotFree_[static_cast<size_t>(slot)] = false;
    source.entry.active = true;
    sampler_.SetSlot(static_cast<uint32_t>(slot), source.entry.location, source.entry.size,
                     source.entry.period);
    sources_.emplace(slot, std::move(source));
    newKey = slot;
    RaiseChanged();
    dirty_.store(true);
    outcome.result = true;
    return outcome;
}

DbuDataSampleManager::Outcome DbuDataSampleManager::DeactivateLocked(int32_t key, int32_t& newKey,
                                                                     bool remove)
{
    Outcome outcome;
    newKey = key;
    const auto found = sources_.find(key);
    if (found == sources_.end())
        return outcome;
    Source source = found->second;
    sources_.erase(found);
    if (key >= 0 && key < kFirstFreeKey)
    {
        slotFree_[static_cast<size_t>(key)] = true;
        sampler_.ClearSlot(static_cast<uint32_t>(key));
        if (UsedSlotsLocked() == 0)
            outcome.clearKeeper = true;
        outcome.removedSlot = key;
    }
    if (!remove)
    {
        newKey = nextKey_++;
        source.entry.active = false;
        sources_.emplace(newKey, std::move(source));
    }
    RaiseChanged();
    dirty_.store(true);
    outcome.result = true;
    return outcome;
}

void DbuDataSampleManager::Finish(const Outcome& outcome, bool updateWindows)
{
    if (outcome.warnTooMany)
        DataSampleWarn(DbuDataSampleText::kTooManySampled, std::to_string(maxSampled_));
    if (outcome.refused)
        ReportWarning(outcome.refusal);
    if (outcome.removedSlot >= 0)
    {
        const auto slot = static_cast<uint32_t>(outcome.removedSlot);
        if (outcome.clearKeeper)
        {
            if (keeper_)
                keeper_->ClearAll();
            if (DbuStripeContent* content = GetStripeContent())
                content->RemoveSource(slot);
        }
        else if (keeper_)
            keeper_->RemoveSource(slot);
    }
    summary_->SyncSources();
    if (updateWindows)
        UpdateWindows(true);
}

bool DbuDataSampleManager::AddSetupEntry(const DbuDataSampleSetupEntry& entry, int32_t& key)
{
    key = -1;
    if (IsClosing())
        return false;
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        key = nextKey_++;
        Source source;
        source.entry = entry;
        source.entry.active = false;
        source.symbol = SymbolOf(source.entry);
        sources_.emplace(key, std::move(source));
        if (entry.active)
            outcome = ActivateLocked(key, key);
    }
    Finish(outcome, true);
    return outcome.result;
}

bool DbuDataSampleManager::SetEntryActive(int32_t key, bool active, int32_t& newKey)
{
    newKey = key;
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        const Source* source = FindLocked(key);
        if (!source)
            return false;
        if (source->entry.active == active)
            return true;
        outcome = active ? ActivateLocked(key, newKey) : DeactivateLocked(key, newKey, false);
    }
    Finish(outcome, !active);
    return outcome.result;
}

bool DbuDataSampleManager::RemoveEntry(int32_t key)
{
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        const Source* source = FindLocked(key);
        if (!source)
            return false;
        if (source->entry.active)
        {
            int32_t ignored = 0;
            outcome = DeactivateLocked(key, ignored, true);
        }
        else
            sources_.erase(key);
    }
    Finish(outcome, true);
    return true;
}

bool DbuDataSampleManager::SetEntryPeriod(int32_t key, uint32_t period)
{
    std::lock_guard lock(mutex_);
    const auto found = sources_.find(key);
    if (found == sources_.end())
        return false;
    found->second.entry.period = period;
    if (key >= 0 && key < kFirstFreeKey)
        sampler_.SetSlotPeriod(static_cast<uint32_t>(key), period);
    return true;
}

bool DbuDataSampleManager::GetSetupEntry(int32_t key, DbuDataSampleSetupEntry& entry) const
{
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(key);
    if (!source)
        return false;
    entry = source->entry;
    entry.hex = source->symbol.hex;
    return true;
}

std::vector<int32_t> DbuDataSampleManager::GetSetupKeys() const
{
    std::lock_guard lock(mutex_);
    std::vector<int32_t> keys;
    keys.reserve(sources_.size());
    for (const auto& [key, source] : sources_)
        keys.push_back(key);
    return keys;
}

uint32_t DbuDataSampleManager::GetSetupEntryCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(sources_.size());
}

uint32_t DbuDataSampleManager::GetUsedSlotCount() const
{
    std::lock_guard lock(mutex_);
    return UsedSlotsLocked();
}

bool DbuDataSampleManager::GetSummaryEntry(int32_t key, DbuLogValueStats& stats) const
{
    return key >= 0 && summary_->GetEntry(static_cast<uint32_t>(key), stats);
}

void DbuDataSampleManager::SetMaxSampled(int32_t count)
{
    if (count < 1 || count > static_cast<int32_t>(kSlots))
        return;
    std::lock_guard lock(mutex_);
    maxSampled_ = count;
}

void DbuDataSampleManager::GetSampledLocations(std::vector<DbuDataSampleLocation>& locations) const
{
    std::lock_guard lock(mutex_);
    for (int32_t slot = 0; slot < kFirstFreeKey; ++slot)
    {
        if (slotFree_[static_cast<size_t>(slot)])
            continue;
        // An entry whose expression names no place in the program now loaded is read no more.
        if (const Source* source = FindLocked(slot); source && !source->entry.invalid)
            locations.push_back({source->entry.location.address, source->entry.location.zone,
                                 static_cast<uint32_t>(source->entry.size)});
    }
}

// --- the log framework

void DbuDataSampleManager::Shutdown()
{
    ReleaseKeeper(keeper_);
}

void DbuDataSampleManager::UpdateLogWindow(bool full)
{
    DbuDataSampleWindowUpdate(full);
}

bool DbuDataSampleManager::IsLogWindowOpen() const
{
    return DbuDataSampleWindowIsOpen();
}

bool DbuDataSampleManager::IsSourceInUse(uint32_t key) const
{
    std::lock_guard lock(mutex_);
    return FindLocked(static_cast<int32_t>(key)) != nullptr;
}

bool DbuDataSampleManager::GetSourceName(uint32_t key, std::string& name) const
{
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(static_cast<int32_t>(key));
    if (!source)
        return false;
    name = source->symbol.desc;
    return true;
}

bool DbuDataSampleManager::GetSourceSymbol(uint32_t key, DataLogSymbol& symbol) const
{
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(static_cast<int32_t>(key));
    if (!source)
        return false;
    symbol = source->symbol;
    return source->entry.active;
}

bool DbuDataSampleManager::IsSourceActive(uint32_t key) const
{
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(static_cast<int32_t>(key));
    return source && source->entry.active;
}

uint64_t DbuDataSampleManager::GetSummaryTotal() const
{
    return summary_->GetTotalCount();
}

void DbuDataSampleManager::SetHexDisplay(uint32_t key, bool hex)
{
    {
        std::lock_guard lock(mutex_);
        const auto found = sources_.find(static_cast<int32_t>(key));
        if (found == sources_.end() || found->second.symbol.hex == hex)
            return;
        found->second.symbol.hex = hex;
        found->second.entry.hex = hex;
    }
    // The range's bounds round to the new base's steps.
    DbuLogValueStats stats;
    if (summary_->GetEntry(key, stats) && stats.valid)
    {
        std::lock_guard lock(mutex_);
        const Source* source = FindLocked(static_cast<int32_t>(key));
        std::vector<DbuLogValueStats>& ranges = RangesLocked();
        if (source && key < ranges.size() && ranges[key].valid)
        {
            const bool isSigned = source->symbol.signedVal;
            const uint32_t bytes = source->symbol.noOfBytes;
            ranges[key].minimum = RoundRangeMin(hex, stats.minimum, DbuLogTypeMinimum(isSigned, bytes));
            ranges[key].maximum = RoundRangeMax(hex, stats.maximum, DbuLogTypeMaximum(isSigned, bytes));
        }
    }
    UpdateWindows(true);
    RaiseChanged();
    dirty_.store(true);
}

bool DbuDataSampleManager::IsHexDisplay(uint32_t key) const
{
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(static_cast<int32_t>(key));
    return !source || source->symbol.hex;
}

bool DbuDataSampleManager::GetValueRange(uint32_t key, DbuLogValueStats& range) const
{
    if (key >= kSlots)
        return false;
    DbuLogValueStats stats;
    if (!summary_->GetEntry(key, stats) || !stats.valid)
        return false;
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(static_cast<int32_t>(key));
    std::vector<DbuLogValueStats>& ranges = RangesLocked();
    if (!source || !source->entry.active || key >= ranges.size())
        return false;
    const bool isSigned = source->symbol.signedVal;
    const uint32_t bytes = source->symbol.noOfBytes;
    const bool hex = source->symbol.hex;
    DbuLogValueStats& row = ranges[key];
    if (!row.valid)
    {
        // Empty until the statistics widen it.
        row.valid = true;
        row.minimum = DbuLogTypeMaximum(isSigned, bytes);
        row.maximum = DbuLogTypeMinimum(isSigned, bytes);
    }
    if (stats.maximum > row.maximum)
        row.maximum = RoundRangeMax(hex, stats.maximum, DbuLogTypeMaximum(isSigned, bytes));
    if (stats.minimum < row.minimum)
        row.minimum = RoundRangeMin(hex, stats.minimum, DbuLogTypeMinimum(isSigned, bytes));
    range = row;
    return true;
}

bool DbuDataSampleManager::IsSourceSigned(uint32_t key) const
{
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(static_cast<int32_t>(key));
    return source && source->symbol.signedVal;
}

uint32_t DbuDataSampleManager::GetSourceSize(uint32_t key) const
{
    std::lock_guard lock(mutex_);
    const Source* source = FindLocked(static_cast<int32_t>(key));
    return source ? source->symbol.noOfBytes : 0;
}

void DbuDataSampleManager::ResetSources()
{
    {
        std::lock_guard lock(mutex_);
        nextKey_ = kFirstFreeKey;
        slotFree_.fill(true);
    }
    ResizeSourceRanges(kSlots + 1);
    summary_->Resize();
}

void DbuDataSampleManager::OnResetCleared()
{
    summary_->Reset();
    sampler_.ResetClock();
    dirty_.store(true);
}

void DbuDataSampleManager::OnCleared()
{
    summary_->Reset();
}

void DbuDataSampleManager::ClearSummary()
{
    summary_->Reset();
}

void DbuDataSampleManager::StoreSettings()
{
    UxPersistentStorage* storage = BeginStoreSettings(kSection);
    if (!storage)
        return;
    std::vector<std::pair<std::string, std::string>> rows;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, source] : sources_)
        {
            const DbuDataSampleSetupEntry& entry = source.entry;
            std::ostringstream setup;
            // An invalid entry comes back as one to sample at the default period: evaluated again.
            if (entry.invalid)
                setup << 1 << ' ' << 10u;
            else
                setup << (entry.active ? 1 : 0) << ' ' << entry.period;
            setup << ' ' << (source.symbol.hex ? 1 : 0);
            rows.emplace_back(entry.expression, setup.str());
        }
    }
    for (size_t index = 0; index < rows.size(); ++index)
    {
        storage->Store(kSection, "expr" + std::to_string(index), rows[index].first);
        storage->Store(kSection, "setup" + std::to_string(index), rows[index].second);
    }
    if (keeper_)
        keeper_->StoreSettings();
}

void DbuDataSampleManager::LoadSettings()
{
    LoadSourceSettings(UxPersistentStorage::GetStorage("Debug"), kSection);
    if (keeper_)
        keeper_->LoadSettings();
}

void DbuDataSampleManager::LoadSetupEntries()
{
    const UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    for (uint32_t index = 0;; ++index)
    {
        std::string expression;
        if (!storage->Load(kSection, "expr" + std::to_string(index), expression))
            break;
        bool active = true;
        uint32_t period = 10;
        bool hex = true;
        std::string setup;
        if (storage->Load(kSection, "setup" + std::to_string(index), setup))
            DataSampleParseSetup(setup, active, period, hex);
        DbuDataSampleSetupEntry entry;
        const bool evaluated = EvaluateExpression(expression, entry);
        entry.active = active && evaluated;
        entry.period = period;
        entry.hex = hex;
        int32_t key = 0;
        AddSetupEntry(entry, key);
    }
}

void DbuDataSampleManager::EvaluateEntriesAgain()
{
    std::vector<std::pair<int32_t, std::string>> expressions;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, source] : sources_)
            expressions.emplace_back(key, source.entry.expression);
    }
    for (const auto& [key, expression] : expressions)
    {
        // The kernel is asked outside the lock.
        DbuDataSampleSetupEntry evaluated;
        const bool places = EvaluateExpression(expression, evaluated);
        std::lock_guard lock(mutex_);
        const auto found = sources_.find(key);
        if (found == sources_.end())
            continue;
        Source& source = found->second;
        source.entry.invalid = evaluated.invalid;
        source.entry.location = evaluated.location;
        source.entry.size = evaluated.size;
        source.entry.isSigned = evaluated.isSigned;
        source.entry.hex = source.symbol.hex;
        source.symbol = SymbolOf(source.entry);
        if (key >= kFirstFreeKey)
            continue;
        // The entry keeps its slot (and its key) until the user unchecks it.
        const auto slot = static_cast<uint32_t>(key);
        sampler_.ClearSlot(slot);
        if (places)
            sampler_.SetSlot(slot, source.entry.location, source.entry.size, source.entry.period);
    }
    RaiseChanged();
    dirty_.store(true);
    summary_->SyncSources();
    UpdateWindows(true);
}

std::string DbuDataSampleManager::GetSourceText(uint32_t key) const
{
    DbuDataSampleSetupEntry entry;
    return GetSetupEntry(static_cast<int32_t>(key), entry) ? entry.expression : std::string();
}

std::string DbuDataSampleManager::GetTimeText(Dbu::Trace::Timestamp time, bool) const
{
    return time.ToString(4, 0) + LoadStr(DbuDataSampleText::kTimeUnit);
}

void DbuDataSampleManager::WriteTimeText(std::ostream& stream, Dbu::Trace::Timestamp time,
                                         bool showTime) const
{
    stream << GetTimeText(time, showTime);
}

void DbuDataSampleManager::OnNotify(uint8_t code)
{
    switch (code)
    {
    case 0:
        sampler_.OnTargetStopped();
        break;
    case 1:
        sampler_.OnTargetStarted();
        break;
    case 7:
        // A host may announce the start again (a new load of the application): the entries are
        // the project's once.
        if (!setupLoaded_.exchange(true))
            LoadSetupEntries();
        sampler_.StartThread();
        break;
    default:
        break;
    }
    DbuLogManager::OnNotify(code);
}

void DbuDataSampleManager::AddToSummary(const DbuDataSample& record)
{
    summary_->AddRecord(record);
}

// --- the process-wide manager

DbuDataSampleManagerApi* CreateDataSampleManager(DbuDataSampleValidator* validator,
                                                 DbuDataSampleManagerParts parts)
{
    std::unique_ptr<DbuDataSampleManager>& slot = DataSampleManagerSlot();
    if (slot)
        return slot.get();
    slot = std::make_unique<DbuDataSampleManager>(validator, std::move(parts.clock), std::move(parts.reader));
    if (parts.keeperDrained)
        slot->Keeper()->SetDrainHook(std::move(parts.keeperDrained));
    slot->Start();
    if (DbuLogWindowsWanted())
        DbuRegisterDataSampleWindows();
    DbuSetDataSampleStripeFinder(&FindDataSampleStripeLink);
    RegisterSampledStripes(DbuDataSampleManager::kSection);
    return slot.get();
}

void DestroyDataSampleManager()
{
    std::unique_ptr<DbuDataSampleManager>& slot = DataSampleManagerSlot();
    if (!slot)
        return;
    // The sampler's thread ends before the keeper goes, and both before the manager.
    slot->Sampler().StopThread();
    slot->Shutdown();
    slot.reset();
}

DbuDataSampleManager* GetDataSampleManager()
{
    return DataSampleManagerSlot().get();
}
