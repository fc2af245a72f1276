/*
 * Implements the manager base that each log shares, plus free helpers for formatting values and
 * times. Process-wide state holds the latest timestamp and a dirty flag for each clock domain, a
 * registry of live managers that forwards clock changes, and a flag that records whether any check
 * found the host not testing. Each manager owns a WindowUpdates block that its posted UI-thread
 * updates also hold. The destructor nulls the block's manager under the block's mutex, so an
 * update or clock walk that runs later skips it. SetKeeper must come before Start, because Start
 * attaches the keeper together with the stripe content that SetKeeper builds. Displayed value
 * ranges only ever widen, and each new bound is rounded outward to a step chosen from magnitude
 * tables.
 */
#include "logs/DbuLogManager.h"

#include "driver/TdInterruptTarget.h"
#include "logs/DbuHostLogLink.h"
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogTimelineService.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxHostCommands.h"
#include "norfra/UxHostLogs.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <ostream>
#include <sstream>
#include <vector>

namespace
{

// Bounds the latest and dirty arrays and the check in IsClockDomain.
constexpr int kClockDomainCount = 2;
// The sampled timeline's own clock.
constexpr int kSampledClockIndex = 14;

// One latest timestamp, kept as its word, and one dirty flag per domain. Both are atomics so any
// thread can update them without a lock; the constructor starts each latest at a default
// Timestamp.
struct ClockDomains
{
    std::array<std::atomic<uint64_t>, kClockDomainCount> latest{};
    std::array<std::atomic<bool>, kClockDomainCount> dirty{};

    ClockDomains()
    {
        for (std::atomic<uint64_t>& word : latest)
            word.store(Dbu::Trace::Timestamp().Word());
    }
};

ClockDomains& TheClockDomains()
{
    static ClockDomains domains;
    return domains;
}

// Set once when any IsTestMode call finds the host not testing, and never cleared.
std::atomic<bool>& TheNotTestingFlag()
{
    static std::atomic<bool> notTesting{false};
    return notTesting;
}

// Rounding steps by the value's magnitude: the first row whose threshold lies above the value
// (rounding up) or the last below it (rounding down). A few rows keep steps that are not the
// row's own power of the radix; stored ranges and the stripes' scales depend on them.
struct RangeStep
{
    int64_t threshold;
    int64_t step;
};

// Thresholds ascend. In the round-up tables StepAbove takes the first row whose threshold is above
// the value; in the round-down tables StepBelow takes the last row whose threshold is below it.
constexpr RangeStep kRoundUpDecimal[] = {{-1000000000, 1000000000},
                                         {-100000000, 100000000},
                                         {-10000000, 10000000},
                                         {-1000000, 100000},
                                         {-100000, 100000},
                                         {-10000, 10000},
                                         {-1000, 1000},
                                         {-100, 100},
                                         {100, 10},
                                         {1000, 100},
                                         {10000, 1000},
                                         {100000, 10000},
                                         {1000000, 100000},
                                         {10000000, 1000000},
                                         {100000000, 10000000},
                                         {1000000000, 100000000}};
constexpr RangeStep kRoundUpHex[] = {
    {-268435456, 268435456}, {-16777216, 1048576}, {-1048576, 1048576}, {-65536, 65536},
    {-4096, 4096},           {-256, 256},          {256, 16},           {4096, 256},
    {65536, 4096},           {1048576, 65536},     {16777216, 1048576}, {268435456, 16777216}};
constexpr RangeStep kRoundDownDecimal[] = {{-1000000000, 100000000},
                                           {-100000000, 10000000},
                                           {-10000000, 1000000},
                                           {-1000000, 10000},
                                           {-100000, 10000},
                                           {-10000, 1000},
                                           {-1000, 100},
                                           {-100, 10},
                                           {100, 100},
                                           {1000, 1000},
                                           {10000, 10000},
                                           {100000, 100000},
                                           {1000000, 1000000},
                                           {10000000, 10000000},
                                           {100000000, 100000000},
                                           {1000000000, 1000000000}};
constexpr RangeStep kRoundDownHex[] = {
    {-268435456, 16777216}, {-16777216, 65536}, {-1048576, 65536},    {-65536, 4096},
    {-4096, 256},           {-256, 16},         {256, 256},           {4096, 4096},
    {65536, 65536},         {1048576, 1048576}, {16777216, 16777216}, {268435456, 268435456}};

// Scans forward; returns the fallback when the value is at or above every threshold.
template <size_t N> int64_t StepAbove(const RangeStep (&table)[N], int64_t value, int64_t fallback)
{
    for (const RangeStep& row : table)
        if (row.threshold > value)
            return row.step;
    return fallback;
}

// Scans backward from the last row; returns the fallback when the value is at or below every
// threshold.
template <size_t N> int64_t StepBelow(const RangeStep (&table)[N], int64_t value, int64_t fallback)
{
    for (size_t i = N; i-- > 0;)
        if (table[i].threshold < value)
            return table[i].step;
    return fallback;
}

// Each key gets the core suffix, an underscore and the index appended: core 1, index 0 gives
// "TitleCore1_0", and core 0 gives "Title_0".
const char* const kTitleKey = "Title";
const char* const kSymbolKey = "Symbol";

bool IsClockDomain(int domain)
{
    return domain >= 0 && domain < kClockDomainCount;
}

// Whether `current` is earlier than `offered`; stamps that cannot be compared count as earlier,
// so that the offered time is taken.
bool LatestIsEarlier(Dbu::Trace::Timestamp current, Dbu::Trace::Timestamp offered)
{
    // With the same source, the raw counts compare directly with no conversion.
    if (current.Source() == offered.Source())
        return current.Count() < offered.Count();
    if (!DbuLogClockTellsTime(current) || !DbuLogClockTellsTime(offered))
        return true;
    // Both stamps can be turned into time, so Timestamp's own ordering decides.
    return current < offered;
}

} // namespace

// Shared by the manager and the updates it posted: the manager leaves before it goes, under the
// mutex that a running update holds.
struct DbuLogManager::WindowUpdates
{
    // Recursive: a window that updates may ask for the next update.
    std::recursive_mutex mutex;
    // Null once the manager's destructor has run. queued is true while a posted update has not yet
    // started.
    DbuLogManager* manager = nullptr;
    bool queued = false;
};

// Every manager from construction to destruction, so that a clock change reaches each live one
// and no deleted one: the walk takes a copy and then each manager's window-update mutex, under
// which the destructor leaves.
struct DbuLogManager::LiveManagers
{
    std::mutex mutex;
    std::vector<std::shared_ptr<WindowUpdates>> all;
};

DbuLogManager::LiveManagers& DbuLogManager::TheLiveManagers()
{
    static LiveManagers live;
    return live;
}

// The registry is copied under its lock, so managers are called without holding it. Each one is
// reached under its update mutex, where the destructor nulls the pointer, so a manager being
// destroyed is skipped rather than called.
void DbuLogManager::NotifyClockChanged()
{
    std::vector<std::shared_ptr<WindowUpdates>> live;
    {
        LiveManagers& managers = TheLiveManagers();
        std::lock_guard lock(managers.mutex);
        live = managers.all;
    }
    for (const std::shared_ptr<WindowUpdates>& updates : live)
    {
        std::lock_guard lock(updates->mutex);
        if (updates->manager)
            updates->manager->OnCpuClockChanged();
    }
}

// The windows are redrawn on every clock change. The timeline service is told only when
// UxUsingModeIsEclipse holds and the cached service is still the one found now.
void DbuLogManager::OnCpuClockChanged()
{
    PostWindowUpdate();
    if (!UxUsingModeIsEclipse())
        return;
    DbuLogTimelineService* service = timelineService_.load();
    // A service that was taken down since the keeper took it is gone.
    if (service != nullptr && service == DbuFindLogTimelineService())
        service->SendCpuClockChangedNotification(GetTraceCpuClock());
}

// Core 0 gets no suffix; core 2 gets "Core2".
std::string DbuLogCoreSuffix(int32_t core)
{
    return core == 0 ? std::string() : "Core" + std::to_string(core);
}

// A stamp tells time only if it is convertible and every recorded frequency change of its source
// is positive and finite; a NaN frequency fails the `> 0` test.
bool DbuLogClockTellsTime(Dbu::Trace::Timestamp time)
{
    if (!time.IsConvertible())
        return false;
    for (const auto& change : Dbu::Trace::TimepieceRegistry::Instance().Changes(time.Source()))
        if (!(change.frequency > 0) || !std::isfinite(change.frequency))
            return false;
    return true;
}

// 0 bytes gives 0, 1 gives 0xFF and 2 gives 0xFFFF. Four or more bytes give all ones without
// shifting by 32.
uint32_t DbuLogValueMask(uint32_t bytes)
{
    return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
}

std::string DbuLogUnsignedText(uint32_t value, uint32_t bytes, bool hex)
{
    bytes = std::min<uint32_t>(bytes, 4);
    value &= DbuLogValueMask(bytes);
    if (!hex)
        return std::to_string(value);
    char text[16];
    // Hex pads to two digits per byte, so 0x1A in 2 bytes prints "0x001A".
    std::snprintf(text, sizeof text, "0x%.*X", static_cast<int>(2 * bytes), value);
    return text;
}

bool DbuLogScalarKindIsSigned(uint32_t kind)
{
    return kind == 2 || kind == 4 || kind == 6 || kind == 8;
}

// The signed maximum is half the mask: one byte gives 127 signed and 255 unsigned.
int64_t DbuLogTypeMaximum(bool isSigned, uint32_t bytes)
{
    const int64_t mask = DbuLogValueMask(bytes);
    return isSigned ? mask >> 1 : mask;
}

int64_t DbuLogTypeMinimum(bool isSigned, uint32_t bytes)
{
    // One signed byte gives -(255 >> 1) - 1 = -128. Zero bytes give 0 because the extra 1 is not
    // subtracted. Unsigned types always give 0.
    return isSigned ? -(int64_t{DbuLogValueMask(bytes)} >> 1) - (bytes == 0 ? 0 : 1) : 0;
}

// The clock-change hook is added once per process, however many managers are built. Each
// construction also puts the sampled domain's latest time back to count 0 of its own clock.
DbuLogManager::DbuLogManager(int32_t core)
    : DkNotifySubscriber(DkSubscribeLater{}), core_(core), coreSuffix_(DbuLogCoreSuffix(core)),
      windowUpdates_(std::make_shared<WindowUpdates>())
{
    windowUpdates_->manager = this;
    static std::once_flag hooked;
    std::call_once(
        hooked,
        [] { Dbu::Trace::TimepieceRegistry::AddClockChangedHook(&DbuLogManager::NotifyClockChanged); });
    {
        LiveManagers& managers = TheLiveManagers();
        std::lock_guard lock(managers.mutex);
        managers.all.push_back(windowUpdates_);
    }
    TheClockDomains().latest[kSampledClockDomain].store(
        Dbu::Trace::Timestamp::OfCount(kSampledClockIndex, 0).Word());
}

// The manager leaves the registry and the host first. It then nulls the pointer under the update
// mutex, which waits for any running posted update or clock walk; later ones find null.
DbuLogManager::~DbuLogManager()
{
    {
        LiveManagers& managers = TheLiveManagers();
        std::lock_guard lock(managers.mutex);
        std::erase(managers.all, windowUpdates_);
    }
    WithdrawFromHost();
    {
        std::lock_guard lock(windowUpdates_->mutex);
        windowUpdates_->manager = nullptr;
    }
    stripeContent_.reset();
}

// The timeline service is cached atomically for OnCpuClockChanged. The stripe content is rebuilt
// for this keeper, even a null one.
void DbuLogManager::SetKeeper(DbuLogKeeper* keeper)
{
    timelineService_.store(keeper ? keeper->GetTimelineService() : nullptr);
    keeper_ = keeper;
    stripeContent_ = std::make_unique<DbuStripeContent>(this, keeper);
}

// Sources are reset before the keeper attaches, and settings are loaded last.
void DbuLogManager::Start()
{
    ResetSources();
    if (keeper_)
        keeper_->Attach(this, stripeContent_.get());
    LoadSettings();
}

void DbuLogManager::Notify(uint8_t code)
{
    OnNotify(code);
}

void DbuLogManager::OnNotify(uint8_t code)
{
    switch (code)
    {
    case 0:
        running_.store(false);
        SetTimelineDirty(true);
        SetSampledTimelineDirty(true);
        PostWindowUpdate();
        break;
    case 1:
        running_.store(true);
        break;
    case 2:
        // Unless keepOnReset_ is set, code 2 clears the log. Range rows are only marked invalid
        // and keep their bounds, whereas Clear resets them completely.
        if (keepOnReset_)
            break;
        if (hasRanges_)
        {
            std::lock_guard lock(mutex_);
            for (DbuLogValueStats& row : ranges_)
                row.valid = false;
        }
        if (keeper_)
            keeper_->ClearAndNotify();
        if (stripeContent_)
            stripeContent_->Clear();
        ResetLatestCounts();
        OnResetCleared();
        PostWindowUpdate();
        break;
    case 20:
        StoreSettings();
        stored_.store(true);
        break;
    default:
        break;
    }
}

// Besides reporting the mode, any call that finds the host not testing sets the process-wide flag
// that NotTesting reads.
bool DbuLogManager::IsTestMode() const
{
    const bool testing = UxUsingModeIsTesting();
    if (!testing)
        TheNotTestingFlag().store(true);
    return testing;
}

bool DbuLogManager::NotTesting()
{
    return TheNotTestingFlag().load();
}

// Range rows go back to defaults and OnCleared runs before the keeper and stripes are cleared; the
// windows are then updated directly rather than posted.
void DbuLogManager::Clear()
{
    if (hasRanges_)
    {
        std::lock_guard lock(mutex_);
        for (DbuLogValueStats& row : ranges_)
            row = DbuLogValueStats();
    }
    OnCleared();
    if (keeper_)
        keeper_->Clear();
    if (stripeContent_)
        stripeContent_->Clear();
    UpdateWindows(false);
}

void DbuLogManager::ApplyPendingClear()
{
    // The flag is taken under the manager's lock; the summary and the keeper are cleared after
    // it is released, as the keeper's lock comes before the manager's.
    {
        std::lock_guard lock(mutex_);
        // The exchange lets only one caller apply each pending clear.
        if (!pendingClear_.exchange(false))
            return;
    }
    ClearSummary();
    if (keeper_)
        keeper_->ClearAll();
}

// Every row is reset, not only the added ones.
void DbuLogManager::ResizeSourceRanges(uint32_t count)
{
    if (!hasRanges_)
        return;
    std::lock_guard lock(mutex_);
    ranges_.assign(count, DbuLogValueStats());
}

// A source outside the ranges leaves them untouched, but the keeper's index for it is still
// cleared.
void DbuLogManager::ResetSourceRange(uint32_t source)
{
    if (!hasRanges_)
        return;
    {
        std::lock_guard lock(mutex_);
        if (source < ranges_.size())
            ranges_[source] = DbuLogValueStats();
    }
    if (keeper_)
        keeper_->ClearSourceIndex(source);
}

// The caller holds mutex_. The newest source goes to the front, and the oldest is dropped from the
// back once the list is longer than kRememberedSources.
void DbuLogManager::RememberSourceLocked(const DataLogSymbol& symbol)
{
    remembered_.push_front(symbol);
    if (remembered_.size() > kRememberedSources)
        remembered_.pop_back();
}

// Only the first source whose description matches is removed and returned.
bool DbuLogManager::TakeRememberedSourceLocked(const std::string& name, DataLogSymbol& symbol)
{
    for (auto it = remembered_.begin(); it != remembered_.end(); ++it)
        if (it->desc == name)
        {
            symbol = *it;
            remembered_.erase(it);
            return true;
        }
    return false;
}

void DbuLogManager::RememberSource(const DataLogSymbol& symbol)
{
    std::lock_guard lock(mutex_);
    RememberSourceLocked(symbol);
}

bool DbuLogManager::TakeRememberedSource(const std::string& name, DataLogSymbol& symbol)
{
    std::lock_guard lock(mutex_);
    return TakeRememberedSourceLocked(name, symbol);
}

std::vector<DataLogSymbol> DbuLogManager::RememberedSources() const
{
    std::lock_guard lock(mutex_);
    return {remembered_.begin(), remembered_.end()};
}

// Written in list order, so index 0 is the newest. The symbol is saved as "signed bytes hex"; for
// example, a signed two-byte decimal source gives "1 2 0".
void DbuLogManager::StoreSourceSettings(UxPersistentStorage* storage, const std::string& section) const
{
    if (!storage)
        return;
    const std::vector<DataLogSymbol> sources = RememberedSources();
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const std::string index = coreSuffix_ + "_" + std::to_string(i);
        storage->Store(section, kTitleKey + index, sources[i].desc);
        storage->Store(section, kSymbolKey + index,
                       std::to_string(int{sources[i].signedVal}) + " " +
                           std::to_string(sources[i].noOfBytes) + " " + std::to_string(int{sources[i].hex}));
    }
}

// Loading stops at the first missing title. A title whose symbol line is missing or malformed is
// skipped, but later indexes are still read. The result replaces the remembered list completely,
// even when it is empty.
void DbuLogManager::LoadSourceSettings(UxPersistentStorage* storage, const std::string& section)
{
    if (!storage)
        return;
    std::list<DataLogSymbol> loaded;
    for (size_t i = 0; i < kRememberedSources; ++i)
    {
        const std::string index = coreSuffix_ + "_" + std::to_string(i);
        std::string title;
        if (!storage->Load(section, kTitleKey + index, title))
            break;
        std::string symbolText;
        if (!storage->Load(section, kSymbolKey + index, symbolText))
            continue;
        std::istringstream fields(symbolText);
        uint32_t isSigned = 0;
        uint32_t bytes = 0;
        uint32_t hex = 0;
        if (!(fields >> isSigned >> bytes >> hex))
            continue;
        DataLogSymbol symbol;
        symbol.ok = true;
        symbol.signedVal = isSigned != 0;
        // A width outside 1 to 4 bytes is no width a source can have.
        symbol.noOfBytes = bytes >= 1 && bytes <= 4 ? bytes : 4;
        symbol.hex = hex != 0;
        symbol.desc = title;
        loaded.push_back(std::move(symbol));
    }
    std::lock_guard lock(mutex_);
    remembered_ = std::move(loaded);
}

// A size of 0 takes the source's size, capped at 4 bytes. A signed decimal value whose top bit is
// set is printed as a negative magnitude: one byte 0xFF gives 255 - 255 + 1, so "-1".
std::string DbuLogManager::GetValueText(uint32_t source, uint32_t value, uint32_t size) const
{
    DataLogSymbol symbol;
    GetSourceSymbol(source, symbol);
    if (size == 0)
        size = GetSourceSize(source);
    size = std::min<uint32_t>(size, 4);
    const uint32_t mask = DbuLogValueMask(size);
    value &= mask;
    if (!symbol.hex && symbol.signedVal && size > 0 && (value & (1u << (8 * size - 1))) != 0)
        return "-" + std::to_string(uint64_t{mask} - value + 1);
    return DbuLogUnsignedText(value, size, symbol.hex);
}

// A zero whole gives "-". Otherwise the share is printed with two decimals: part 1 of 3 gives
// "33.33".
std::string DbuLogManager::GetPercentText(Dbu::Trace::Timestamp part, Dbu::Trace::Timestamp whole) const
{
    if (whole.Count() == 0)
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f",
                  100.0 * static_cast<double>(part.Count()) / static_cast<double>(whole.Count()));
    return text;
}

// Only an in-use source inside the range rows copies its row and returns that row's valid flag.
// Every other case zeroes the minimum and maximum and returns false.
bool DbuLogManager::GetValueRange(uint32_t source, DbuLogValueStats& range) const
{
    if (hasRanges_ && IsSourceInUse(source))
    {
        std::lock_guard lock(mutex_);
        if (source < ranges_.size())
        {
            range = ranges_[source];
            return range.valid;
        }
    }
    range.minimum = 0;
    range.maximum = 0;
    return false;
}

uint32_t DbuLogManager::GetSourceSize(uint32_t source) const
{
    DataLogSymbol symbol;
    return GetSourceSymbol(source, symbol) ? symbol.noOfBytes : 0;
}

// The cycle count is read from the interrupt target; if it is left at the maximum value, the read
// failed. The result is a count stamp of source 0.
bool DbuLogManager::GetCurrentTime(Dbu::Trace::Timestamp& time) const
{
    if (!hasTime_)
        return false;
    constexpr uint64_t kUnread = std::numeric_limits<uint64_t>::max();
    uint64_t count = kUnread;
    TdInterruptTarget().CycleCount(count);
    if (count == kUnread)
        return false;
    time = Dbu::Trace::Timestamp::OfCount(0, count);
    return true;
}

// Only widens: each new extreme is rounded outward and clamped. The range is marked valid even
// when nothing widened.
void DbuLogManager::WidenRange(DbuLogValueStats& range, const DbuLogValueStats& statistics, bool hex,
                               int64_t floor, int64_t ceiling)
{
    if (statistics.maximum > range.maximum)
        range.maximum = RoundRangeMax(hex, statistics.maximum, ceiling);
    if (statistics.minimum < range.minimum)
        range.minimum = RoundRangeMin(hex, statistics.minimum, floor);
    range.valid = true;
}

// For example, decimal 250 takes step 100 from threshold 1000 and becomes (350 / 100) * 100 = 300.
// Decimal -250 takes step 100 from threshold -100 and becomes -200, toward zero.
int64_t DbuLogManager::RoundRangeMax(bool hex, int64_t value, int64_t ceiling)
{
    const int64_t step = hex ? StepAbove(kRoundUpHex, value, 16) : StepAbove(kRoundUpDecimal, value, 10);
    // A round value is kept as it is, but never beyond the ceiling either.
    const int64_t rounded = value % step == 0 ? value
                            : value > 0       ? ((value + step) / step) * step
                                              : (value / step) * step;
    return rounded > ceiling ? ceiling : rounded;
}

// For example, decimal 250 takes step 100 from threshold 100 and becomes 200. Decimal -250 takes
// step 100 from threshold -1000 and becomes (-350 / 100) * 100 = -300.
int64_t DbuLogManager::RoundRangeMin(bool hex, int64_t value, int64_t floor)
{
    const int64_t step =
        hex ? StepBelow(kRoundDownHex, value, 268435456) : StepBelow(kRoundDownDecimal, value, 100000000);
    const int64_t rounded = value % step == 0 ? value
                            : value < 0       ? ((value - step) / step) * step
                                              : (value / step) * step;
    return rounded < floor ? floor : rounded;
}

// Any earlier publication is withdrawn first, so a manager publishes one link at a time under
// hostName_.
void DbuLogManager::PublishToHost(const std::string& name, DbuLogKeeper& keeper)
{
    WithdrawFromHost();
    hostName_ = name;
    hostLink_ = std::make_unique<DbuHostLogLink>(keeper);
    UxAddHostLog(hostName_, hostLink_.get());
}

// The commands find their manager through `find` each time they run, not through this object. They
// return 1 when no manager is found or saving fails, and 0 on success.
void DbuLogManager::PublishToHost(const std::string& name, DbuLogKeeper& keeper,
                                  std::function<DbuLogManager*()> find)
{
    PublishToHost(name, keeper);
    const auto save = [find](bool summary)
    {
        DbuLogManager* manager = find();
        if (!manager)
            return int32_t{1};
        return int32_t{(summary ? manager->SaveSummary() : manager->SaveLog()) ? 0 : 1};
    };
    UxRegisterHostCommand("logs.save." + name, [save] { return save(false); });
    UxRegisterHostCommand("logs.summary." + name, [save] { return save(true); });
    hostCommands_ = true;
}

// Core 0 deletes the section before writing, so the other cores' keys survive only if core 0
// stores first. The storage is returned so the caller can add its own keys.
UxPersistentStorage* DbuLogManager::BeginStoreSettings(const std::string& section) const
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return nullptr;
    if (core_ == 0)
        storage->DeleteSection(section);
    StoreSourceSettings(storage, section);
    return storage;
}

// The commands are unregistered before the link is removed and freed; either step is skipped if it
// was never done.
void DbuLogManager::WithdrawFromHost()
{
    if (hostCommands_)
    {
        UxUnregisterHostCommand("logs.save." + hostName_);
        UxUnregisterHostCommand("logs.summary." + hostName_);
        hostCommands_ = false;
    }
    if (!hostLink_)
        return;
    UxRemoveHostLog(hostName_, hostLink_.get());
    hostLink_.reset();
}

// Both windows are updated, then both timelines are marked dirty.
void DbuLogManager::UpdateWindows(bool full)
{
    UpdateLogWindow(full);
    UpdateSummaryWindow(full);
    SetTimelineDirty(true);
    SetSampledTimelineDirty(true);
}

// At most one update is queued per manager. The posted call holds the shared block, so it still
// runs safely after the manager is gone.
void DbuLogManager::PostWindowUpdate()
{
    const std::shared_ptr<WindowUpdates> updates = windowUpdates_;
    {
        std::lock_guard lock(updates->mutex);
        if (updates->queued)
            return;
        updates->queued = true;
    }
    UxPostToUiThread(
        [updates]
        {
            std::lock_guard lock(updates->mutex);
            // Cleared first: records that arrive while the windows update post the next one.
            updates->queued = false;
            if (updates->manager)
                updates->manager->UpdateWindows(false);
        });
}

// Asks for ToString's first form only when time is wanted and the stamp's clock can tell time;
// otherwise it falls back to the second form.
std::string DbuLogTimeText(Dbu::Trace::Timestamp time, bool showTime)
{
    if (showTime && DbuLogClockTellsTime(time))
        return time.ToString(1, 0);
    return time.ToString(0, 0);
}

std::string DbuLogManager::GetTimeText(Dbu::Trace::Timestamp time, bool showTime) const
{
    return DbuLogTimeText(time, showTime);
}

void DbuLogManager::WriteTimeText(std::ostream& stream, Dbu::Trace::Timestamp time, bool showTime) const
{
    stream << GetTimeText(time, showTime);
}

// Compare-and-swap loop that only moves the latest stamp forward. An invalid stored stamp is
// always replaced, and a failed swap retries with the freshly loaded word. An unknown domain is
// ignored, and the dirty flag is set only after a replacement.
void DbuLogManager::AdvanceLatestTime(int domain, Dbu::Trace::Timestamp time)
{
    if (!IsClockDomain(domain))
        return;
    ClockDomains& domains = TheClockDomains();
    std::atomic<uint64_t>& latest = domains.latest[static_cast<size_t>(domain)];
    uint64_t word = latest.load();
    for (;;)
    {
        const Dbu::Trace::Timestamp current = Dbu::Trace::Timestamp::FromWord(word);
        if (current.IsValid() && !LatestIsEarlier(current, time))
            return;
        if (latest.compare_exchange_weak(word, time.Word()))
            break;
    }
    domains.dirty[static_cast<size_t>(domain)].store(true);
}

// An unknown domain gives a default Timestamp.
Dbu::Trace::Timestamp DbuLogManager::GetLatestTime(int domain)
{
    if (!IsClockDomain(domain))
        return {};
    return Dbu::Trace::Timestamp::FromWord(TheClockDomains().latest[static_cast<size_t>(domain)].load());
}

void DbuLogManager::SetTimelineDirty(bool dirty)
{
    TheClockDomains().dirty[kTargetClockDomain].store(dirty);
}

bool DbuLogManager::IsTimelineDirty()
{
    return TheClockDomains().dirty[kTargetClockDomain].load();
}

void DbuLogManager::SetSampledTimelineDirty(bool dirty)
{
    TheClockDomains().dirty[kSampledClockDomain].store(dirty);
}

bool DbuLogManager::IsSampledTimelineDirty()
{
    return TheClockDomains().dirty[kSampledClockDomain].load();
}

// Each stamp keeps everything but its count. A failed swap retries with the newest word, so a
// concurrent store is never overwritten with stale parts.
void DbuLogManager::ResetLatestCounts()
{
    for (std::atomic<uint64_t>& latest : TheClockDomains().latest)
    {
        uint64_t word = latest.load();
        for (;;)
        {
            Dbu::Trace::Timestamp time = Dbu::Trace::Timestamp::FromWord(word);
            time.ResetCount();
            if (latest.compare_exchange_weak(word, time.Word()))
                break;
        }
    }
}

// `on` is left untouched when the key is missing; any nonzero value reads as true.
bool DbuLoadLogFlag(const UxPersistentStorage& storage, const std::string& section, const std::string& key,
                    bool& on)
{
    int32_t value = 0;
    if (!storage.Load(section, key, value))
        return false;
    on = value != 0;
    return true;
}
