/*
 * Saves the user breakpoints into the Breakpoints2 section of the Debug storage and reads them
 * back. The section holds a Count key plus one text record per breakpoint, keyed Bp0, Bp1 and so
 * on. Each record is the enabled flag, the category name, then the breakpoint's own descriptor. A
 * name no category knows goes to the registered migrator, and only then to a warning. Saving and
 * refreshing first pull the source window marks into the breakpoints' positions. The migrator and
 * the memory-usage hooks are process-wide, held in an atomic and under a mutex.
 */
#include "breakpoints/DbpBreakpointPersistence.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpBreakpointCategory.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkUleUserBreakpointBase.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkUserBreakpointBase.h"
#include "kernelapi/DkUserBreakpoints.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxSourceDriver.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{

constexpr const char* kStorage = "Debug";
constexpr const char* kSection = "Breakpoints2";
constexpr const char* kCountKey = "Count";
// The host IDE's component that keeps the source windows' breakpoint marks.
constexpr const char* kSourceDriverComponent = "SrcDriver";

enum PersistenceText : uint32_t
{
    kTextNotApplied = 25617,
    kTextUnknownCategory = 25681,
    kTextDamagedRecords = 25682,
    kTextStorageRefused = 25683,
    kTextNotWritten = 25684,
};

std::atomic<DbuUserBreakpoints::Migrator*> migrator{nullptr};

std::mutex hooksMutex;
BpMemoryUsageHooks memoryUsage;

// Returns a copy taken under the lock, so the hooks are called without holding the mutex while
// another thread may replace them.
BpMemoryUsageHooks MemoryUsageHooks()
{
    std::lock_guard lock(hooksMutex);
    return memoryUsage;
}

std::string RecordKey(uint32_t index)
{
    // Key of a record position, e.g. 3 gives Bp3; a save numbers the records densely from 0.
    return "Bp" + std::to_string(index);
}

std::vector<DkUserBreakpointBase*> AllBreakpoints()
{
    std::vector<DkUserBreakpointBase*> all;
    GetAllUserBreakpoints(all);
    return all;
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Reads the records the stored count names; those the section lacks or cannot read are named in
// `damaged`. Once every record the section holds has been seen the rest are missing, so a count
// far larger than the list is not walked key by key.
void ReadRecords(const UxPersistentStorage& storage, uint32_t count, std::vector<std::string>& damaged)
{
    const size_t present = storage.KeyCount(kSection) - 1; // without the count
    size_t found = 0;
    uint32_t i = 0;
    for (; i < count && found < present; ++i)
    {
        std::string text;
        // A key that fails to load is damaged and not counted as found, so the walk goes on past
        // it.
        if (!storage.Load(kSection, RecordKey(i), text))
        {
            damaged.push_back(RecordKey(i));
            continue;
        }
        ++found;
        UxPerIStream stream(text);
        BpReadOutcome outcome = BpReadOutcome::Unreadable;
        ReadUserBreakpoint(stream, &outcome);
        // Only an unreadable record is damage; a migrated record is fine, and an unknown category
        // has already warned by itself.
        if (outcome == BpReadOutcome::Unreadable)
            damaged.push_back(RecordKey(i));
    }
    // Count 5 with only Bp0-Bp2 present stops the loop at i = 3 and names Bp3-Bp4; with count 4 it
    // names Bp3 alone.
    if (i + 1 == count)
        damaged.push_back(RecordKey(i));
    else if (i < count)
        damaged.push_back(RecordKey(i) + "-" + RecordKey(count - 1));
}

} // namespace

void SetBreakpointMigrator(DbuUserBreakpoints::Migrator* given)
{
    migrator.store(given);
}

void SetMemoryUsageHooks(const BpMemoryUsageHooks& hooks)
{
    std::lock_guard lock(hooksMutex);
    memoryUsage = hooks;
}

bool WriteUserBreakpoint(UxPerOStream& stream, DkUserBreakpointBase& given)
{
    auto* breakpoint = dynamic_cast<Dbp::UserBreakpoint*>(&given);
    DkUserBreakCategoryProvider* category = given.GetCategory();
    // Only Dbp breakpoints that have a category are written; the caller reports the rest.
    if (!breakpoint || !category)
        return false;
    stream.Write(given.IsEnabled());
    // The reader looks this name up as a category id, so the order enabled, name, descriptor must
    // match ReadUserBreakpoint.
    stream.Write(category->GetName());
    return breakpoint->WriteDescriptor(stream);
}

Dbp::UserBreakpoint* ReadUserBreakpoint(UxPerIStream& stream, BpReadOutcome* outcome)
{
    BpReadOutcome ignored = BpReadOutcome::Unreadable;
    // A null outcome pointer writes to a local, so callers may ignore why reading failed.
    BpReadOutcome& result = outcome ? *outcome : ignored;
    result = BpReadOutcome::Unreadable;
    bool enabled = false;
    std::string id;
    if (!stream.Read(enabled) || !stream.Read(id))
        return nullptr;
    if (auto* category = dynamic_cast<Dbp::BreakpointCategoryBase*>(FindBreakpointCategoryById(id)))
    {
        Dbp::UserBreakpoint* breakpoint = category->Load(stream);
        // A category that cannot load its descriptor leaves the outcome Unreadable.
        if (!breakpoint)
            return nullptr;
        breakpoint->SetEnabled(enabled);
        result = BpReadOutcome::Created;
        return breakpoint;
    }
    DbuUserBreakpoints::Migrator* current = migrator.load();
    // A migrated record also returns null, so null alone does not mean failure; only the outcome
    // tells.
    if (current && current->Migrate(id, enabled, stream))
    {
        result = BpReadOutcome::Migrated;
        return nullptr;
    }
    LogWarning((ResFormat(kTextUnknownCategory) % id).Str());
    result = BpReadOutcome::UnknownCategory;
    return nullptr;
}

void LoadBreakpoints()
{
    // Hit records and the start hook run even when nothing is stored.
    InitBreakHitRecords();
    if (const BpMemoryUsageHooks hooks = MemoryUsageHooks(); hooks.start)
        hooks.start();
    const UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage);
    // Without storage or a count key nothing was saved; this returns without a change
    // notification.
    if (!storage || !storage->HasKey(kSection, kCountKey))
        return;
    std::vector<std::string> damaged;
    uint32_t count = 0;
    if (storage->Load(kSection, kCountKey, count))
        ReadRecords(*storage, count, damaged);
    else
        damaged.push_back(kCountKey);
    // One notification after all records, even when some were damaged.
    NotifyUserBreakpointsChanged();
    if (!damaged.empty())
        ReportWarning((ResFormat(kTextDamagedRecords) % Joined(damaged)).Str());
}

void RefreshAllBreakpoints()
{
    // Positions follow the source marks before the breakpoints are set live.
    UpdateSourceBreakpointLocations();
    Dbp::SetBreakpointSystemLive();
    bool anyFailed = false;
    // Every breakpoint is tried; all failures fold into one warning.
    for (DkUserBreakpointBase* given : AllBreakpoints())
        if (auto* breakpoint = dynamic_cast<Dbp::UserBreakpoint*>(given);
            breakpoint && !breakpoint->SetLive(true))
            anyFailed = true;
    if (anyFailed)
        ReportWarning(LoadStr(kTextNotApplied));
}

// Behind the separate front end the project's breakpoints are the front end's: the stored list
// is neither rewritten nor emptied. Every record is made before the section is touched, so that
// a storage that refuses the first write still holds the list of the last save.
bool SaveBreakpoints()
{
    if (const BpMemoryUsageHooks hooks = MemoryUsageHooks(); hooks.stop)
        hooks.stop();
    ClearAllMacroBreakpoints();
    UpdateSourceBreakpointLocations();
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage);
    // Returns true without touching storage when there is none or in the separate front end mode.
    if (!storage || UxUsingModeIsEclipse())
        return true;
    std::vector<std::string> records;
    std::vector<std::string> notWritten;
    for (DkUserBreakpointBase* breakpoint : AllBreakpoints())
    {
        UxPerOStream stream;
        if (WriteUserBreakpoint(stream, *breakpoint) && !stream.Failed())
            records.push_back(stream.Text());
        else
            notWritten.push_back(breakpoint->GetText(0));
    }
    bool stored = storage->DeleteSection(kSection);
    // Keys stay dense from Bp0; the first refused write ends the loop, and the count is then not
    // stored.
    for (uint32_t i = 0; stored && i < records.size(); ++i)
        stored = storage->Store(kSection, RecordKey(i), records[i]);
    // Count goes last, so a section left without it is treated by LoadBreakpoints as never saved.
    stored = stored && storage->Store(kSection, kCountKey, static_cast<uint32_t>(records.size()));
    if (!stored)
    {
        ReportWarning(LoadStr(kTextStorageRefused));
        return false;
    }
    for (const std::string& text : notWritten)
        ReportWarning((ResFormat(kTextNotWritten) % text).Str());
    // False when any breakpoint was skipped, after one warning naming each skipped breakpoint's
    // text.
    return notWritten.empty();
}

int16_t SerializeBreakpointById(uint32_t id, std::string& text)
{
    // Returns 0 with the record for the first breakpoint of this id, or -1 with a message in place
    // of the record.
    text.clear();
    for (DkUserBreakpointBase* breakpoint : AllBreakpoints())
    {
        if (breakpoint->GetId() != id)
            continue;
        UxPerOStream stream;
        if (!WriteUserBreakpoint(stream, *breakpoint) || stream.Failed())
        {
            text = "---Could not serialize";
            return -1;
        }
        text = stream.Text();
        return 0;
    }
    text = "---Id not found";
    return -1;
}

int32_t CreateBreakpointFromText(const std::string& text)
{
    UxPerIStream stream(text);
    Dbp::UserBreakpoint* breakpoint = ReadUserBreakpoint(stream);
    // Also -1 for a record the migrator took, since ReadUserBreakpoint returns null for it.
    if (!breakpoint)
        return -1;
    NotifyUserBreakpointsChanged();
    return static_cast<int32_t>(breakpoint->GetId());
}

namespace
{

// A reference the host handed out, given back when it goes.
struct HostReference
{
    UxUnknown* object = nullptr;
    HostReference() = default;
    explicit HostReference(UxUnknown* given) : object(given) {}
    // Not copyable, so one handed-out reference is never released twice.
    HostReference(const HostReference&) = delete;
    HostReference& operator=(const HostReference&) = delete;
    ~HostReference()
    {
        if (object)
            object->Release();
    }
};

template <typename I> I* Query(UxUnknown* object, UxInterfaceId id)
{
    // A null object yields null, so a failed lookup passes straight through to the caller's check.
    return object ? static_cast<I*>(object->QueryInterface(id)) : nullptr;
}

// Where the mark says the breakpoint now lies, when it is a source breakpoint.
void MoveToMark(DkUleUserBreakpointBase& breakpoint, UxBreakpointMark& mark)
{
    DkUleSourcePosition now;
    // The mark's position is read first; a breakpoint that is not at a source position then keeps
    // its place.
    mark.GetPosition(now.line, now.column);
    char file[1024] = {};
    mark.GetFileName(file, sizeof file);
    now.file = file;
    const DkUle ule = breakpoint.GetUle();
    if (ule.GetHandle() == 0)
        return;
    const DkSourceUle source = ule.AsSourceUle();
    if (source.GetHandle() == 0)
        return;
    const DkUleSourcePosition was = source.GetPosition();
    // An unchanged file, line and column leaves the breakpoint untouched, so only moved marks
    // rebuild the location.
    if (was.file == now.file && was.line == now.line && was.column == now.column)
        return;
    breakpoint.SetUle(DkSourceUle(ule, now));
}

} // namespace

void UpdateSourceBreakpointLocations()
{
    // 1. The source driver, when the host has one.
    UxUnknown* component = UxLookupComponent(kSourceDriverComponent);
    if (!component)
        return;
    auto* driver = Query<UxSourceDriver>(component, UxInterfaceId::SourceDriver);
    // The component lookup's reference is released once the driver interface is held.
    component->Release();
    if (!driver)
        return;
    const HostReference driverReference(driver);
    // 2. The breakpoints that have a place.
    std::vector<DkUleUserBreakpointBase*> breakpoints;
    GetAllUleUserBreakpoints(breakpoints);
    // 3. The marks.
    UxUnknown* enumeration = driver->EnumerateBreakpointMarks();
    auto* marks = Query<UxBreakpointMarkEnumerator>(enumeration, UxInterfaceId::BreakpointMarkEnumerator);
    if (enumeration)
        enumeration->Release();
    if (!marks)
        return;
    const HostReference marksReference(marks);
    // 4.-5. Each mark moves the first breakpoint of its id.
    for (;;)
    {
        UxUnknown* item = nullptr;
        uint32_t fetched = 0;
        // Enumeration ends on a nonzero result, a count other than one or a null item; an item
        // handed back with the failure is still released.
        if (marks->Next(1, &item, &fetched) != 0 || fetched != 1 || !item)
        {
            if (item)
                item->Release();
            break;
        }
        auto* mark = Query<UxBreakpointMark>(item, UxInterfaceId::BreakpointMark);
        item->Release();
        if (!mark)
            continue;
        const HostReference markReference(mark);
        const int32_t id = mark->GetBreakpointId();
        // Ids are compared as signed 32-bit values; the first match wins, and a mark whose id has
        // no breakpoint is skipped.
        const auto found = std::find_if(breakpoints.begin(), breakpoints.end(),
                                        [id](DkUleUserBreakpointBase* breakpoint)
                                        { return static_cast<int32_t>(breakpoint->GetId()) == id; });
        if (found != breakpoints.end())
            MoveToMark(**found, *mark);
    }
}
