/*
 * Keeps one table of breakpoint requests sorted by end location. It sets a physical breakpoint in
 * the probe only for the first same-kind request at an address, and clears it only when the last
 * one leaves. Entries point to requests the caller owns, and queries scan from the first entry
 * that ends past an address. After a stop, each hit fills a per-core pending set, and owners are
 * asked one at a time inside the deferral, so user breakpoints deleted meanwhile are freed only
 * after the dispatch. System breakpoints wrap a request in an owner held by id, and the listings
 * join the probe's usage rows with the table's request names.
 */
#include "breakpoints/PhysicalBreakTable.h"

#include "driver/TdPhysicalBreaks.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkUserBreakpointBase.h"
#include "kernelapi/DkUserBreakpoints.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace
{

// ---- locations ----

// Zone id unsigned, then the address as a signed 64-bit value.
bool Less(const DkLocation& a, const DkLocation& b)
{
    if (a.zone != b.zone)
        return a.zone < b.zone;
    // The cast makes addresses at or above 2^63 sort before small ones, so 0xFFFF000000000000 is
    // less than 0x1000 within one zone.
    return static_cast<int64_t>(a.address) < static_cast<int64_t>(b.address);
}

bool LessOrEqual(const DkLocation& a, const DkLocation& b)
{
    // Equal locations also count, so a range test reads start <= at < end.
    return !Less(b, a);
}

DkLocation Advance(DkLocation location, uint64_t by)
{
    // Only the address moves and the zone is kept; an overflow wraps as unsigned arithmetic.
    location.address += by;
    return location;
}

// ---- the table ----

struct Table
{
    // Guards entries; Sharing and the public Find functions do not lock it and rely on the caller
    // holding it.
    std::mutex mutex;
    // Sorted by end location ascending; each entry covers the half-open range [start, end).
    std::vector<PhysicalBreakEntry> entries;
};

Table& TheTable()
{
    static Table table;
    return table;
}

std::atomic<PhysicalBreaksRefresh> refreshWindow{nullptr};

void RefreshWindow()
{
    // Loaded once into a local, so a concurrent store of null cannot slip in between the test and
    // the call.
    if (PhysicalBreaksRefresh refresh = refreshWindow.load())
        refresh();
}

size_t Sharing(const TdBreakRecord& record, std::vector<PhysicalBreakEntry>& out, bool sameKind)
{
    // out is emptied first, so the returned size counts only this call's matches.
    out.clear();
    const std::vector<PhysicalBreakEntry>& entries = TheTable().entries;
    // The first entry whose end lies past the location; entries ending at or before it cannot
    // contain it, because the table is sorted by end.
    auto first = std::upper_bound(entries.begin(), entries.end(), record.location,
                                  [](const DkLocation& at, const PhysicalBreakEntry& entry)
                                  { return Less(at, entry.end); });
    // Later entries end further on but may start after the location, so each one is tested for
    // start <= location < end, and the scan runs to the end of the table.
    for (auto it = first; it != entries.end(); ++it)
    {
        if (!(LessOrEqual(it->start, record.location) && Less(record.location, it->end)))
            continue;
        // With sameKind, only requests of the same type and value share; otherwise any request
        // covering the address is returned.
        if (sameKind && (it->request->type != record.type || it->request->value != record.value))
            continue;
        out.push_back(*it);
    }
    return out.size();
}

// The codes of the standard kinds other than code: entered for their owners, never set in the
// target (nothing in the probe watches for them).
bool OnlyInTable(const TdBreakRecord& record)
{
    return record.type >= 1 && record.type <= 10;
}

bool NoneShares(const TdBreakRecord& record)
{

    // Locks the table itself, so a caller must not hold PhysicalBreakTableLock when calling it.
    std::lock_guard<std::mutex> lock(TheTable().mutex);
    std::vector<PhysicalBreakEntry> sharing;
    return Sharing(record, sharing, true) == 0;
}

// ---- hit records ----

struct BreakHitRecord
{
    // System owners asked on this core since the last reset, in the order they were asked.
    std::vector<Dbp::BreakHandler*> systemOwnersHit;
    // Requests found at a hit and not yet handed to their owner; RemovePhysicalRequest erases a
    // removed request from every core.
    std::set<PhysicalBreakRequest*> pending;
    // Owners already asked during this stop, so a later request of the same owner is skipped for
    // most hit types.
    std::set<Dbp::BreakHandler*> ownersAsked;
    std::set<uint32_t> hitIds;
    // The largest answer of the stop so far; ResetBreakHits sets it back to 0.
    int32_t action = 0;
    int32_t core = 0;
};

// Guards every field of every hit record.
std::mutex hitMutex;
std::array<BreakHitRecord, kBreakHitCores>& HitRecords()
{
    static std::array<BreakHitRecord, kBreakHitCores> records;
    return records;
}

BreakHitRecord& HitRecord(int32_t core)
{
    // at() throws std::out_of_range for a core outside 0 to kBreakHitCores - 1.
    return HitRecords().at(static_cast<size_t>(core));
}

// ---- system breakpoints ----

class SysBreakOwner : public Dbp::BreakHandler
{
public:
    int32_t OnHit(int32_t core) override
    {
        // Records itself for this core's stop and asks the driver to stop, so GetBreakHitOwners
        // can later name it by its id.
        HitRecord(core).systemOwnersHit.push_back(this);
        return Dbp::kStopForDriver;
    }
    // The table points to this request while the breakpoint is set; its owner field points back to
    // this object.
    std::unique_ptr<PhysicalBreakRequest> request;
};

// The live system owners by the id handed to the host; ids are never 0 and not reused while
// their owner lives.
struct SystemBreaks
{
    // The host sets and clears them while a go dispatches its hits on another thread.
    std::mutex mutex;
    // Owns each system owner and, through it, its request; erasing an id destroys both.
    std::map<uint32_t, std::unique_ptr<SysBreakOwner>> owners;
    uint32_t lastId = 0;

    uint32_t NextId()
    {
        // The caller holds mutex. The id wraps past UINT32_MAX to 0, which is skipped, and steps
        // over live ids: from 0xFFFFFFFF with id 1 live, the next id is 2.
        do
            ++lastId;
        while (lastId == 0 || owners.count(lastId) != 0);
        return lastId;
    }
};

SystemBreaks& TheSystemBreaks()
{
    static SystemBreaks breaks;
    return breaks;
}

// ---- deferral and macro breakpoints ----

// Held while a breakpoint is deleted (so a dispatch cannot start on it halfway) and while a
// dispatch enters or leaves; recursive because the deletions a dispatch postponed run when it
// leaves, through the same path as any other.
struct BreakDeferral
{
    std::recursive_mutex mutex;
    // Breakpoints whose deletion arrived while nesting was above 0; being a set, a breakpoint
    // postponed twice is deleted once.
    std::set<DkUserBreakpointBase*> postponed;
    // The number of dispatch rounds, over all threads, that are between EnterDeferral and
    // EndBreakDeferral.
    int32_t nesting = 0;
};

BreakDeferral& TheDeferral()
{
    static BreakDeferral deferral;
    return deferral;
}

std::set<uint32_t>& MacroBreakpointIds()
{
    static std::set<uint32_t> ids;
    return ids;
}

bool DeleteUserBreakpoint(DkUserBreakpointBase* breakpoint)
{
    // A breakpoint with no category is not deleted, and the call gives false.
    DkUserBreakCategoryProvider* category = breakpoint->GetCategory();
    return category && category->DeleteBreakpoint(breakpoint);
}

void EnterDeferral()
{
    // Paired with EndBreakDeferral; while nesting is above 0, DeleteOrDeferUserBreakpoint queues
    // instead of deleting.
    std::lock_guard lock(TheDeferral().mutex);
    ++TheDeferral().nesting;
}

// ---- listings ----

std::string Padded(const std::string& text, size_t width)
{
    // Pads with spaces up to width and never truncates, so a 25-character text comes back
    // unchanged for width 20.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

bool Within(const DkLocation& at, const DkLocation& start, uint64_t count)
{
    // True for start <= at < start + count: start 0x100 with count 4 contains 0x100 to 0x103 but
    // not 0x104.
    return LessOrEqual(start, at) && Less(at, Advance(start, count));
}

} // namespace

// ---- lock and queries ----

PhysicalBreakTableLock::PhysicalBreakTableLock()
{
    // Held for the object's lifetime; the mutex is not recursive, so functions that lock the table
    // themselves must not be called while one is alive.
    TheTable().mutex.lock();
}

PhysicalBreakTableLock::~PhysicalBreakTableLock()
{
    TheTable().mutex.unlock();
}

size_t FindSharingEntries(const TdBreakRecord& record, std::vector<PhysicalBreakEntry>& out)
{
    return Sharing(record, out, true);
}

// Only the record's location is read; any type and value match.
size_t FindEntriesAt(const TdBreakRecord& record, std::vector<PhysicalBreakEntry>& out)
{
    return Sharing(record, out, false);
}

std::vector<PhysicalBreakEntry> PhysicalBreakEntries()
{
    std::lock_guard<std::mutex> lock(TheTable().mutex);
    // Returns a copy, so the caller can use it after the lock is released.
    return TheTable().entries;
}

void SetPhysicalBreaksRefresh(PhysicalBreaksRefresh refresh)
{
    refreshWindow.store(refresh);
}

// ---- add and remove ----

bool AddPhysicalRequest(PhysicalBreakRequest& request)
{
    // A working copy whose address steps by one for each covered address; the request itself is
    // left unchanged.
    TdBreakRecord working = request;
    std::vector<uint64_t> setHere;
    bool failed = false;
    for (uint32_t i = 0; i < request.count; ++i)
    {
        // The probe is set only where no same-kind entry already covers the address: for a request
        // at 0x200 with count 3, and one already at 0x201, the probe gets 0x200 and 0x202.
        if (!OnlyInTable(working) && NoneShares(working))
        {
            if (DbtSetPhysicalBreak(working, 1) != 0)
            {
                failed = true;
                break;
            }
            setHere.push_back(working.location.address);
        }
        working.location.address += 1;
    }
    if (failed)
    {
        // Only addresses this call set are cleared, so breakpoints shared with other requests stay
        // in the probe.
        for (const uint64_t address : setHere)
        {
            working.location.address = address;
            DbtClearPhysicalBreak(working, 1);
        }
        return false;
    }
    // end is start + count, the exclusive bound that Sharing tests against.
    const PhysicalBreakEntry entry{request.location, Advance(request.location, request.count), &request};
    {
        std::lock_guard<std::mutex> lock(TheTable().mutex);
        auto& entries = TheTable().entries;
        // upper_bound on end keeps the table sorted and places the new entry after others with the
        // same end.
        const auto at = std::upper_bound(entries.begin(), entries.end(), entry,
                                         [](const PhysicalBreakEntry& a, const PhysicalBreakEntry& b)
                                         { return Less(a.end, b.end); });
        entries.insert(at, entry);
    }
    // Called after the lock is released, so the window's refresh may read the table.
    RefreshWindow();
    return true;
}

bool RemovePhysicalRequest(PhysicalBreakRequest& request)
{
    TdBreakRecord working = request;
    std::vector<uint64_t> clearedHere;
    // What this call cleared goes back into the probe when a later address fails, so that a
    // request that stays in the table is also whole in the probe.
    auto restore = [&]
    {
        for (const uint64_t address : clearedHere)
        {
            working.location.address = address;
            DbtSetPhysicalBreak(working, 1);
        }
        return false;
    };
    for (uint32_t i = 0; i < request.count; ++i)
    {
        // Checked per address, so a request that is not present at every address is refused, and
        // what was already cleared is restored.
        bool ownEntry = false;
        size_t sharing = 0;
        {
            std::lock_guard<std::mutex> lock(TheTable().mutex);
            std::vector<PhysicalBreakEntry> entries;
            sharing = Sharing(working, entries, true);
            for (const PhysicalBreakEntry& entry : entries)
                ownEntry = ownEntry || entry.request == &request;
        }
        if (!ownEntry)
            return restore();
        // sharing includes this request, so 1 means no other same-kind request still needs the
        // probe breakpoint.
        if (sharing == 1 && !OnlyInTable(working))
        {
            if (DbtClearPhysicalBreak(working, 1) != 0)
                return restore();
            clearedHere.push_back(working.location.address);
        }
        working.location.address += 1;
    }
    {
        std::lock_guard<std::mutex> lock(TheTable().mutex);
        auto& entries = TheTable().entries;
        // Erased only after every probe address is handled, and found by request pointer because
        // other requests may cover the same range.
        const auto at =
            std::find_if(entries.begin(), entries.end(),
                         [&request](const PhysicalBreakEntry& entry) { return entry.request == &request; });
        if (at != entries.end())
            entries.erase(at);
    }
    {
        // Drops the request from every core's pending set, so a dispatch still walking them does
        // not reach it.
        std::lock_guard<std::mutex> lock(hitMutex);
        for (BreakHitRecord& record : HitRecords())
            record.pending.erase(&request);
    }
    RefreshWindow();
    return true;
}

// ---- hits ----

void DispatchPhysicalHit(const TdBreakRecord& hit, int32_t core)
{
    BreakHitRecord& record = HitRecord(core);
    {
        std::vector<PhysicalBreakEntry> entries;
        // Table lock, then hit lock: every same-kind request covering the hit joins the core's
        // pending set.
        std::lock_guard<std::mutex> lock(TheTable().mutex);
        Sharing(hit, entries, true);
        std::lock_guard<std::mutex> hits(hitMutex);
        for (const PhysicalBreakEntry& entry : entries)
            record.pending.insert(entry.request);
    }
    {
        std::lock_guard<std::mutex> hits(hitMutex);
        // No request at the hit, so the stop is left to the user and no owner is asked.
        if (record.pending.empty())
        {
            record.action = Dbp::kStopForUser;
            return;
        }
    }
    // One request per round, so hitMutex is not held while an owner runs, and removals can erase
    // pending requests between rounds.
    for (;;)
    {
        // The owner is taken with the deferral entered: a breakpoint another thread deletes
        // now is either gone from the pending requests already or stays until the owner answered.
        Dbp::BreakHandler* owner = nullptr;
        bool ask = false;
        EnterDeferral();
        {
            std::lock_guard<std::mutex> hits(hitMutex);
            if (!record.pending.empty())
            {
                // The set is ordered by pointer value, so owners are taken in that order, not in
                // table order.
                PhysicalBreakRequest* request = *record.pending.begin();
                record.pending.erase(record.pending.begin());
                owner = request->owner;
                // For hit types 4 and 5 the owner is asked for each of its requests; for other
                // types only the first time in this stop, until ResetBreakHits clears ownersAsked.
                ask = hit.type == 4 || hit.type == 5 || record.ownersAsked.insert(owner).second;
            }
        }
        if (!owner)
        {
            EndBreakDeferral();
            break;
        }
        if (ask)
        {
            const int32_t answer = owner->OnHit(core);
            // Answers to types 4 and 5 never change the action; otherwise the largest answer wins,
            // so answers 1, then 3, then 2 leave 3.
            if (hit.type != 4 && hit.type != 5)
            {
                std::lock_guard<std::mutex> hits(hitMutex);
                record.action = std::max(record.action, answer);
            }
        }
        // Ends this round's deferral before the next owner is taken, so deletions postponed during
        // OnHit may run between owners.
        EndBreakDeferral();
    }
}

void ResetBreakHits(int32_t core)
{
    std::lock_guard<std::mutex> hits(hitMutex);
    BreakHitRecord& record = HitRecord(core);
    // pending is not cleared here; it empties as the dispatch hands requests out and as
    // RemovePhysicalRequest erases them.
    record.action = 0;
    record.systemOwnersHit.clear();
    record.ownersAsked.clear();
    record.hitIds.clear();
}

int32_t GetBreakHitAction(int32_t core)
{
    std::lock_guard<std::mutex> hits(hitMutex);
    return HitRecord(core).action;
}

size_t GetBreakHitOwnerCount(int32_t core)
{
    std::lock_guard<std::mutex> hits(hitMutex);
    return HitRecord(core).systemOwnersHit.size();
}

void GetBreakHitOwners(int32_t core, std::vector<Dbp::BreakHandler*>& owners)
{
    std::lock_guard<std::mutex> hits(hitMutex);
    owners = HitRecord(core).systemOwnersHit;
}

void InitBreakHitRecords()
{
    std::lock_guard<std::mutex> hits(hitMutex);
    // Sets each record's core to its index; the records themselves exist from HitRecords' first
    // use.
    for (int32_t core = 0; core < kBreakHitCores; ++core)
        HitRecord(core).core = core;
}

void RecordHitBreakpointId(int32_t core, uint32_t id)
{
    std::lock_guard<std::mutex> hits(hitMutex);
    HitRecord(core).hitIds.insert(id);
}

bool IsBreakpointHit(uint32_t id)
{
    // The core comes from the current context; a core outside the record array gives false instead
    // of throwing.
    const uint32_t core = GetCurrentContext().GetCore();
    std::lock_guard<std::mutex> hits(hitMutex);
    return core < static_cast<uint32_t>(kBreakHitCores) &&
           HitRecord(static_cast<int32_t>(core)).hitIds.count(id) != 0;
}

uint32_t GetHitBreakpointIds(uint32_t* buffer, uint32_t max)
{
    std::lock_guard<std::mutex> hits(hitMutex);
    std::vector<uint32_t> all;
    // Ids are gathered core by core, each core's set ascending, so an id hit on two cores appears
    // twice.
    for (const BreakHitRecord& record : HitRecords())
        all.insert(all.end(), record.hitIds.begin(), record.hitIds.end());
    // With no room, the total is returned so the caller can size a buffer; otherwise 5 ids with
    // max 3 copy the first 3 and return 3.
    if (!buffer || max == 0)
        return static_cast<uint32_t>(all.size());
    const uint32_t copied = std::min(static_cast<uint32_t>(all.size()), max);
    std::copy_n(all.begin(), copied, buffer);
    return copied;
}

// ---- system breakpoints ----

int16_t DbBreakSetHelper(const TdBreakRecord& record, uint32_t& handle)
{
    // The owner holds its request and the request names the owner as its handler, so a hit reaches
    // SysBreakOwner::OnHit.
    auto owner = std::make_unique<SysBreakOwner>();
    owner->request = std::make_unique<PhysicalBreakRequest>();
    // Copies only the base record; count and owner are set next.
    static_cast<TdBreakRecord&>(*owner->request) = record;
    owner->request->count = 1;
    owner->request->owner = owner.get();
    // On a failed translation or add, owner goes out of scope with its request and handle is left
    // untouched.
    if (TranslateLocation(owner->request->location) != 0)
        return -1;
    if (!AddPhysicalRequest(*owner->request))
        return -1;
    SystemBreaks& breaks = TheSystemBreaks();
    std::lock_guard<std::mutex> lock(breaks.mutex);
    // The id is taken only after the request is in both the table and the probe.
    handle = breaks.NextId();
    breaks.owners.emplace(handle, std::move(owner));
    return 0;
}

int16_t DbBreakClearHelper(uint32_t handle)
{
    SystemBreaks& breaks = TheSystemBreaks();
    SysBreakOwner* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(breaks.mutex);
        const auto found = breaks.owners.find(handle);
        if (found == breaks.owners.end())
            return -1;
        // The pointer is used after the lock is released; the map entry stays until the request is
        // withdrawn.
        owner = found->second.get();
    }
    // A refused removal leaves the owner and its id live.
    if (!RemovePhysicalRequest(*owner->request))
        return -1;
    std::lock_guard<std::mutex> lock(breaks.mutex);
    breaks.owners.erase(handle);
    return 0;
}

size_t SystemBreakCount()
{
    SystemBreaks& breaks = TheSystemBreaks();
    std::lock_guard<std::mutex> lock(breaks.mutex);
    return breaks.owners.size();
}

uint32_t SystemBreakId(const Dbp::BreakHandler* owner)
{
    SystemBreaks& breaks = TheSystemBreaks();
    std::lock_guard<std::mutex> lock(breaks.mutex);
    // A linear search over live owners; 0 is never handed out as an id, so it marks an owner that
    // is not a system breakpoint.
    for (const auto& [id, live] : breaks.owners)
        if (live.get() == owner)
            return id;
    return 0;
}

// ---- deferral and macro breakpoints ----

bool DeleteOrDeferUserBreakpoint(DkUserBreakpointBase* breakpoint,
                                 const std::function<bool(DkUserBreakpointBase*)>& deleteNow)
{
    BreakDeferral& deferral = TheDeferral();
    std::lock_guard lock(deferral.mutex);
    // During any dispatch the breakpoint is only queued, and true is returned before it is
    // deleted.
    if (deferral.nesting != 0)
    {
        deferral.postponed.insert(breakpoint);
        return true;
    }
    // Runs with the deferral mutex held, so no dispatch round can start until the deletion is
    // done.
    return deleteNow(breakpoint);
}

void EndBreakDeferral()
{
    BreakDeferral& deferral = TheDeferral();
    std::lock_guard lock(deferral.mutex);
    // Post-decrement: only the call that brings nesting from 1 to 0 deletes the postponed
    // breakpoints.
    if (deferral.nesting-- != 1)
        return;
    std::set<DkUserBreakpointBase*> postponed;
    // Swapped out first, so the loop walks a local set while the shared one starts empty again.
    std::swap(postponed, deferral.postponed);
    for (DkUserBreakpointBase* breakpoint : postponed)
        DeleteUserBreakpoint(breakpoint);
}

void RememberMacroBreakpointId(uint32_t id)
{
    // Id 0 is never remembered.
    if (id != 0)
        MacroBreakpointIds().insert(id);
}

void ClearMacroBreakpoint(uint32_t id)
{
    // Only remembered ids are deleted; an unknown id does nothing.
    if (MacroBreakpointIds().erase(id) == 0)
        return;
    std::vector<DkUserBreakpointBase*> all;
    GetAllUserBreakpoints(all);
    for (DkUserBreakpointBase* breakpoint : all)
    {
        if (breakpoint->GetId() != id)
            continue;
        DeleteUserBreakpoint(breakpoint);
        break;
    }
}

void ClearAllMacroBreakpoints()
{
    // Ends because ClearMacroBreakpoint erases each id before deleting, even when no breakpoint
    // with that id is found.
    while (!MacroBreakpointIds().empty())
        ClearMacroBreakpoint(*MacroBreakpointIds().begin());
}

// ---- listings ----

void ListRequestResources(const PhysicalBreakRequest& request, std::vector<std::string>& lines)
{
    std::vector<TdPhysicalBreakUsage> rows;
    // If the probe listing fails, no lines are added.
    if (ListPhysicalBreakUsage(rows) != 0)
        return;
    for (const TdPhysicalBreakUsage& row : rows)
    {
        // Keeps only usage rows of the request's type inside its covered addresses.
        if (row.type != request.type || !Within(row.location, request.location, request.count))
            continue;
        std::string location = LocationToText(row.location);
        // Long location texts are cut to 127 characters before being padded to 20.
        if (location.size() > 127)
            location.resize(127);
        lines.push_back(Padded(location, 20) + " [" + Padded(row.kind, 16) + "] " + row.detail);
    }
}

int16_t GetPhysicalBreakpointRows(std::vector<PhysicalBreakRow>& out)
{
    std::vector<TdPhysicalBreakUsage> rows;
    // If the probe listing fails, -1 is returned and out is left unchanged.
    if (ListPhysicalBreakUsage(rows) != 0)
        return -1;
    for (const TdPhysicalBreakUsage& row : rows)
    {
        std::string location = LocationToText(row.location);
        if (location.size() > 255)
            location.resize(255);
        PhysicalBreakRow entryRow;
        entryRow.line = Padded(location, 20) + " [" + Padded(row.kind, 16) + "] " + row.detail;
        // Only the location is set, since FindEntriesAt ignores type and value.
        TdBreakRecord at;
        at.location = row.location;
        std::vector<PhysicalBreakEntry> entries;
        {
            // Locked per row, because FindEntriesAt needs the lock held.
            std::lock_guard<std::mutex> lock(TheTable().mutex);
            FindEntriesAt(at, entries);
        }
        for (const PhysicalBreakEntry& entry : entries)
            if (entry.request->type == row.type)
                entryRow.owners.push_back(entry.request->name);
        out.push_back(std::move(entryRow));
    }
    return 0;
}

int16_t ListPhysicalBreaks(std::vector<std::string>& lines)
{
    std::vector<PhysicalBreakRow> rows;
    if (GetPhysicalBreakpointRows(rows) != 0)
        return -1;
    for (const PhysicalBreakRow& row : rows)
    {
        std::string names;
        for (const std::string& owner : row.owners)
            names += (names.empty() ? "" : ", ") + owner;
        // Rows without owners keep their line alone; otherwise " : " and the names follow.
        lines.push_back(names.empty() ? row.line : row.line + " : " + names);
    }
    return 0;
}
