#include "tracewindows/DbuCallStackLog.h"

#include "norfra/UxPersistentStorage.h"
#include "runtime/ResString.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuCallStackLogImpl.h"
#include "tracewindows/DbuCallStackTexts.h"
#include "tracewindows/DbuCallStackUpdaters.h"

#include <algorithm>
#include <string>

namespace
{

constexpr const char* kStorage = "Debug";
constexpr const char* kLogSection = "CallStackLog";
constexpr const char* kStripeSection = "CallStackStripe";

// Creation and deletion of the one log, and the worker's pushes, meet under this lock, so a
// push never reaches a log that session end is deleting.
std::mutex& InstanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<DbuCallStackLog*>& InstancePointer()
{
    static std::atomic<DbuCallStackLog*> instance{nullptr};
    return instance;
}

// False for a stamp of an unregistered clock, which has no time.
bool ToNanoseconds(Dbu::Trace::Timestamp stamp, uint64_t& out)
{
    if (!stamp.IsConvertible())
        return false;
    out = stamp.ToNanoseconds();
    return true;
}

void Fold(CallStackEntry& header, int16_t depth)
{
    header.lowLevel = std::min(header.lowLevel, depth);
    header.highLevel = std::max(header.highLevel, depth);
}

CallStackEntry Header(Dbu::Trace::Timestamp time, int32_t parent)
{
    CallStackEntry header;
    header.time = time;
    header.kind = kCallStackHeader;
    header.parent = parent;
    return header;
}

} // namespace

uint32_t CallStackEntryStore::Append(const CallStackEntry& entry)
{
    if (size_ % kBlockEntries == 0)
        blocks_.push_back(std::make_unique<Block>());
    (*blocks_.back())[size_ % kBlockEntries] = entry;
    return size_++;
}

void CallStackEntryStore::Clear()
{
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
}

DbuCallStackLog::Impl::Impl(DbuCallStackLog& log)
    : DkNotifySubscriber(DkSubscribeLater{}), log(log),
      client(FullTraceFeatureName(0, false), "CALL_STACK", LoadStr(CallStackText::kFeatureTitle))
{
    Subscribe();
}

DbuCallStackLog::Impl::~Impl()
{
    // Nothing may reach the entries while they go.
    Unsubscribe();
}

void DbuCallStackLog::Impl::Notify(uint8_t code)
{
    if (code != 2)
        return;
    std::lock_guard guard(lock);
    ClearEntries();
    log.SetDirty(true);
}

void DbuCallStackLog::Impl::ClearEntries()
{
    std::lock_guard guard(lock);
    entries.Clear();
    names.Clear();
    openCalls.clear();
    currentSegment = -1;
    PublishEntryRange();
}

void DbuCallStackLog::Impl::PublishEntryRange()
{
    const Dbu::Trace::Timestamp none;
    firstEntryTime = entries.Empty() ? none.Word() : entries[0].time.Word();
    lastEntryTime = entries.Empty() ? none.Word() : entries[entries.Size() - 1].time.Word();
}

void DbuCallStackLog::Impl::EnsureUpdater()
{
    std::lock_guard guard(lock);
    std::lock_guard updaterGuard(updaterLock);
    if (updater)
        return;
    if (DbuSlidingTraceProvider* sliding = GetSlidingTraceProvider(false, 0))
        updater = std::make_shared<SlidingTraceUpdater>(*sliding);
    else
        updater = std::make_shared<ClassicTraceProcessorUpdater>();
}

std::shared_ptr<DbuCallStackLog::Updater> DbuCallStackLog::Impl::CurrentUpdater()
{
    std::lock_guard guard(updaterLock);
    return updater;
}

int64_t DbuCallStackLog::Impl::FindEntryAtOrBefore(Dbu::Trace::Timestamp time) const
{
    // The first entry later than `time`; the answer is the one before it.
    uint32_t low = 0;
    uint32_t high = entries.Size();
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (time < entries[middle].time)
            high = middle;
        else
            low = middle + 1;
    }
    return static_cast<int64_t>(low) - 1;
}

uint32_t DbuCallStackLog::Impl::SegmentHeaderOf(uint32_t index) const
{
    // Parents lie before their children, so the walk ends.
    while (!entries[index].IsHeader() && entries[index].parent >= 0 &&
           static_cast<uint32_t>(entries[index].parent) < index)
        index = static_cast<uint32_t>(entries[index].parent);
    return index;
}

DbuCallStackLog::DbuCallStackLog() : impl_(std::make_unique<Impl>(*this)) {}

DbuCallStackLog::~DbuCallStackLog() = default;

DbuCallStackLog& DbuCallStackLog::Instance()
{
    std::lock_guard guard(InstanceMutex());
    return InstanceLocked();
}

DbuCallStackLog& DbuCallStackLog::InstanceLocked()
{
    if (DbuCallStackLog* log = InstancePointer())
        return *log;
    auto* log = new DbuCallStackLog();
    CreateFullTraceClientManagers(0);
    log->LoadSettings();
    InstancePointer() = log;
    return *log;
}

void DbuCallStackLog::AttachToTrace(DkZoneId zone)
{
    // Under the instance's lock: a session ending on another thread deletes the log only before
    // or after.
    std::lock_guard guard(InstanceMutex());
    InstanceLocked().SetContext(zone);
}

DbuCallStackLog* DbuCallStackLog::Find()
{
    return InstancePointer();
}

void DbuCallStackLog::OnTraceBlock(int32_t core, const Dbu::Trace::RawBatch& records)
{
    if (core != 0)
        return;
    std::lock_guard guard(InstanceMutex());
    DbuCallStackLog* log = InstancePointer();
    if (!log || !log->IsEnabled())
        return;
    std::lock_guard logGuard(log->impl_->lock);
    log->AddTraceItems(records);
}

void DbuCallStackLog::Shutdown()
{
    std::lock_guard guard(InstanceMutex());
    DbuCallStackLog* log = InstancePointer().exchange(nullptr);
    if (!log)
        return;
    log->StoreSettings();
    if (log->IsEnabled())
        log->SetEnabled(false);
    // A stripe's computation that found the log before it went still reads it.
    for (int readers = log->readers_.load(); readers != 0; readers = log->readers_.load())
        log->readers_.wait(readers);
    delete log;
}

CallStackStripeContent DbuCallStackLog::ComputeInstanceStripeContent(const TimeRange& request,
                                                                     const std::atomic<bool>* abandoned)
{
    DbuCallStackLog* log = nullptr;
    {
        std::lock_guard guard(InstanceMutex());
        log = InstancePointer();
        if (!log)
        {
            CallStackStripeContent none;
            none.range = request;
            return none;
        }
        ++log->readers_;
    }
    struct Reading
    {
        DbuCallStackLog& log;
        ~Reading()
        {
            if (log.readers_.fetch_sub(1) == 1)
                log.readers_.notify_all();
        }
    } reading{*log};
    return log->ComputeStripeContent(request, abandoned);
}

bool DbuCallStackLog::IsEnabled() const
{
    return impl_->enabled;
}

void DbuCallStackLog::SetEnabled(bool on)
{
    impl_->client.Request(on);
    impl_->enabled = impl_->client.IsOn();
    SetDirty(true);
    impl_->EnsureUpdater();
    Clear();
}

void DbuCallStackLog::SetContext(DkZoneId zone)
{
    std::lock_guard guard(impl_->lock);
    impl_->zone = zone;
    impl_->names.SetContext(zone, GetTraceProvider(false, 0), GetSlidingTraceProvider(false, 0));
}

DbuCallStackLog::TimeRange DbuCallStackLog::GetTimeRange()
{
    const std::shared_ptr<Updater> updater = impl_->CurrentUpdater();
    return updater ? updater->GetTimeRange(*this) : TimeRange{};
}

int DbuCallStackLog::GetTimeBase()
{
    const std::shared_ptr<Updater> updater = impl_->CurrentUpdater();
    return updater ? updater->GetTimeBase(*this) : -1;
}

Dbu::Trace::Timestamp DbuCallStackLog::TimeFromNanoseconds(uint64_t nanoseconds)
{
    const int base = GetTimeBase();
    return base < 0 ? Dbu::Trace::Timestamp() : Dbu::Trace::Timestamp::FromNanoseconds(base, nanoseconds);
}

bool DbuCallStackLog::IsEmpty()
{
    if (!impl_->CurrentUpdater())
        return true;
    const TimeRange range = GetTimeRange();
    if (!range.first.IsValid() && !range.second.IsValid())
        return true;
    return range.first == range.second;
}

void DbuCallStackLog::Clear()
{
    std::lock_guard guard(impl_->lock);
    impl_->ClearEntries();
    SetDirty(true);
}

void DbuCallStackLog::SetLastTime(Dbu::Trace::Timestamp time)
{
    std::lock_guard guard(impl_->lock);
    impl_->lastTime = time;
}

void DbuCallStackLog::AddTraceItems(const Dbu::Trace::RawBatch& records)
{
    Impl& impl = *impl_;
    std::lock_guard guard(impl.lock);
    CallStackEntryStore& entries = impl.entries;
    if (entries.Size() >= kMaxEntries)
        return;
    const size_t count = std::min<size_t>(records.size(), kMaxEntries - entries.Size());

    // The first segment's header, unless the first record opens one itself.
    if (entries.Empty() && count > 0 && records.front().kind != Dbu::Trace::kRawRestart)
    {
        impl.currentSegment = 0;
        entries.Append(Header(records.front().time, -1));
    }

    std::vector<int32_t>& open = impl.openCalls;
    for (size_t index = 0; index < count; ++index)
    {
        const Dbu::Trace::Raw& record = records[index];
        switch (record.kind)
        {
        case Dbu::Trace::kRawCall:
        case Dbu::Trace::kRawInterrupt:
        {
            CallStackEntry call;
            call.time = record.time;
            call.kind = record.kind == Dbu::Trace::kRawCall ? kCallStackCall : kCallStackInterrupt;
            call.parent = open.empty() ? impl.currentSegment : open.back();
            call.address = record.address;
            call.nameId = impl.names.IdForAddress(record.address);
            call.level = record.depth;
            open.push_back(static_cast<int32_t>(entries.Append(call)));
            Fold(entries[static_cast<uint32_t>(impl.currentSegment)], record.depth);
            break;
        }
        case Dbu::Trace::kRawReturn:
        {
            if (!open.empty() && open.back() != -1)
            {
                entries[static_cast<uint32_t>(open.back())].partner = static_cast<int32_t>(entries.Size());
                open.pop_back();
            }
            CallStackEntry ret;
            ret.time = record.time;
            ret.kind = kCallStackReturn;
            ret.parent = open.empty() ? impl.currentSegment : open.back();
            ret.address = record.address;
            ret.nameId = open.empty() ? 0 : entries[static_cast<uint32_t>(open.back())].nameId;
            ret.level = record.depth;
            entries.Append(ret);
            Fold(entries[static_cast<uint32_t>(impl.currentSegment)], record.depth);
            break;
        }
        case Dbu::Trace::kRawEntry:
            if (!open.empty() && open.back() != -1)
                entries[static_cast<uint32_t>(open.back())].nameId = impl.names.IdForFunction(record.address);
            break;
        case Dbu::Trace::kRawRestart:
        {
            open.clear();
            if (!entries.Empty())
                entries[static_cast<uint32_t>(impl.currentSegment)].partner =
                    static_cast<int32_t>(entries.Size());
            impl.currentSegment =
                static_cast<int32_t>(entries.Append(Header(record.time, impl.currentSegment)));
            break;
        }
        default:
            break;
        }
    }

    impl.PublishEntryRange();
    SetDirty(true);
    if (!entries.Empty())
        impl.lastTime = entries[entries.Size() - 1].time;
}

DbuCallStackLog::TimeRange DbuCallStackLog::GetEntryRange()
{
    // The first word is read again after the last, so that a pair never mixes two logs: a
    // change between the reads is read once more.
    for (;;)
    {
        const uint64_t first = impl_->firstEntryTime.load();
        const uint64_t last = impl_->lastEntryTime.load();
        if (impl_->firstEntryTime.load() == first)
            return {Dbu::Trace::Timestamp::FromWord(first), Dbu::Trace::Timestamp::FromWord(last)};
    }
}

bool DbuCallStackLog::GetNextEntryTime(uint64_t time, uint64_t& out, bool exact)
{
    const Dbu::Trace::Timestamp at = TimeFromNanoseconds(time);
    if (!at.IsValid())
        return false;
    std::lock_guard guard(impl_->lock);
    const CallStackEntryStore& entries = impl_->entries;
    const int64_t found = impl_->FindEntryAtOrBefore(at);
    if (found < 0)
        return !entries.Empty() && ToNanoseconds(entries[0].time, out);
    const auto index = static_cast<uint32_t>(found);
    if (exact && entries[index].time == at)
    {
        out = time;
        return true;
    }
    return index + 1 < entries.Size() && ToNanoseconds(entries[index + 1].time, out);
}

bool DbuCallStackLog::GetPrevEntryTime(uint64_t time, uint64_t& out, bool exact)
{
    const Dbu::Trace::Timestamp at = TimeFromNanoseconds(time);
    if (!at.IsValid())
        return false;
    std::lock_guard guard(impl_->lock);
    const CallStackEntryStore& entries = impl_->entries;
    int64_t found = impl_->FindEntryAtOrBefore(at);
    if (found < 0)
        return false;
    while (entries[static_cast<uint32_t>(found)].time == at)
    {
        if (exact)
        {
            out = time;
            return true;
        }
        if (found == 0)
            return false;
        --found;
    }
    return ToNanoseconds(entries[static_cast<uint32_t>(found)].time, out);
}

bool DbuCallStackLog::GetEntryAtTime(uint64_t time, uint64_t& out, DkLocation& location)
{
    const Dbu::Trace::Timestamp at = TimeFromNanoseconds(time);
    if (!at.IsValid())
        return false;
    std::lock_guard guard(impl_->lock);
    const int64_t found = impl_->FindEntryAtOrBefore(at);
    if (found < 0)
        return false;
    const CallStackEntry& entry = impl_->entries[static_cast<uint32_t>(found)];
    if (!ToNanoseconds(entry.time, out))
        return false;
    if (!entry.IsHeader())
        location = DkLocation{impl_->zone, 0, entry.address};
    return true;
}

void DbuCallStackLog::WriteText(std::pair<uint64_t, uint64_t> range, std::ostream& stream)
{
    stream << LoadStr(CallStackText::kTimeColumn) << '\t' << LoadStr(CallStackText::kCyclesColumn) << '\t'
           << LoadStr(CallStackText::kFunctionColumn) << '\t' << LoadStr(CallStackText::kDurationColumn)
           << '\t' << LoadStr(CallStackText::kDurationCyclesColumn) << '\n';
    const Dbu::Trace::Timestamp from = TimeFromNanoseconds(range.first);
    std::lock_guard guard(impl_->lock);
    const CallStackEntryStore& entries = impl_->entries;
    if (entries.Empty())
        return;
    const int64_t found = from.IsValid() ? impl_->FindEntryAtOrBefore(from) : -1;
    for (uint32_t index = found < 0 ? 0 : static_cast<uint32_t>(found); index < entries.Size(); ++index)
    {
        const CallStackEntry& entry = entries[index];
        uint64_t nanoseconds = 0;
        if (range.second != 0 && ToNanoseconds(entry.time, nanoseconds) && nanoseconds >= range.second)
            break;
        stream << entry.time.ToString(1, 0) << '\t' << entry.time.Count() << '\t';
        if (entry.IsHeader())
        {
            stream << "Discontiguity\n";
            continue;
        }
        uint32_t nameId = entry.nameId;
        int32_t level = entry.level;
        // A return line names the function returned into, at that function's indentation.
        if (entry.kind == kCallStackReturn && entry.parent >= 0 &&
            !entries[static_cast<uint32_t>(entry.parent)].IsHeader())
        {
            nameId = entries[static_cast<uint32_t>(entry.parent)].nameId;
            level = entries[static_cast<uint32_t>(entry.parent)].level;
        }
        for (int32_t indent = 0; indent < level; ++indent)
            stream << "  ";
        stream << *impl_->names.Name(nameId) << '\t';
        if (entry.partner >= 0)
        {
            const Dbu::Trace::Timestamp duration =
                entries[static_cast<uint32_t>(entry.partner)].time - entry.time;
            stream << duration.ToString(1, 0) << '\t' << duration.Count();
        }
        stream << '\n';
    }
}

void DbuCallStackLog::StoreSettings()
{
    std::lock_guard guard(impl_->lock);
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage);
    if (!storage)
        return;
    storage->DeleteSection(kLogSection);
    storage->Store(kLogSection, "Enabled", IsEnabled() ? 1 : 0);
    storage->DeleteSection(kStripeSection);
    storage->Store(kStripeSection, "ShowTiming", GetShowTiming() ? 1 : 0);
}

void DbuCallStackLog::LoadSettings()
{
    std::lock_guard guard(impl_->lock);
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage);
    if (!storage)
        return;
    int32_t value = 0;
    if (storage->Load(kStripeSection, "ShowTiming", value))
        SetShowTiming(value != 0);
    value = 0;
    if (storage->Load(kLogSection, "Enabled", value) && value != 0)
        SetEnabled(true);
}

uint32_t DbuCallStackLog::EntryCount()
{
    std::lock_guard guard(impl_->lock);
    return impl_->entries.Size();
}

std::string DbuCallStackLog::NameOf(uint32_t nameId)
{
    std::lock_guard guard(impl_->lock);
    return *impl_->names.Name(nameId);
}
