#pragma once
// The physical breakpoint table shared by every owner of the session. Requests that ask for the
// same thing at the same address share one physical breakpoint: the probe is asked to set it
// when the first request arrives and to clear it when the last one leaves, so the table itself
// is the reference count. After a stop each physical hit is routed back to the owners of the
// requests that share it, and the strongest answer per core decides whether the run goes on.
//
// Also here: the system breakpoints that the host sets through the break-set entry (handed out
// as small ids, never as pointers), the per-core record of what was hit at the last stop, the
// deferral that keeps breakpoints alive while a hit is dispatched, and the breakpoints created
// by setup macros.
#include "breakpoints/DbpBreakHandler.h"
#include "driver/TdBreakRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DkUserBreakpointBase;

// A request of one owner: the driver's record, how many consecutive addresses it covers (each
// one physical breakpoint) and who receives its hits. The table only points to it.
struct PhysicalBreakRequest : TdBreakRecord
{
    uint32_t count = 1;
    Dbp::BreakHandler* owner = nullptr;
};

struct PhysicalBreakEntry
{
    DkLocation start{};
    DkLocation end{}; // start + count
    PhysicalBreakRequest* request = nullptr;
};

constexpr int32_t kBreakHitCores = 8;

// True when every address is set in the probe and the entry is in the table; on failure what
// this call set is cleared again and nothing is entered.
bool AddPhysicalRequest(PhysicalBreakRequest& request);
// True when withdrawn; false when the request was not (fully) in the table or the probe
// refused, and then the request stays applied.
bool RemovePhysicalRequest(PhysicalBreakRequest& request);

// Queries; the caller holds PhysicalBreakTableLock.
size_t FindSharingEntries(const TdBreakRecord& record, std::vector<PhysicalBreakEntry>& out);
size_t FindEntriesAt(const TdBreakRecord& record, std::vector<PhysicalBreakEntry>& out);
class PhysicalBreakTableLock
{
public:
    PhysicalBreakTableLock();
    ~PhysicalBreakTableLock();
    PhysicalBreakTableLock(const PhysicalBreakTableLock&) = delete;
    PhysicalBreakTableLock& operator=(const PhysicalBreakTableLock&) = delete;
};
// Every entry in table order (takes the lock).
std::vector<PhysicalBreakEntry> PhysicalBreakEntries();

// Hits.
void DispatchPhysicalHit(const TdBreakRecord& hit, int32_t core);
void ResetBreakHits(int32_t core);
int32_t GetBreakHitAction(int32_t core);
size_t GetBreakHitOwnerCount(int32_t core);
void GetBreakHitOwners(int32_t core, std::vector<Dbp::BreakHandler*>& owners);
void InitBreakHitRecords();
void RecordHitBreakpointId(int32_t core, uint32_t id);
bool IsBreakpointHit(uint32_t id);
// With no buffer or max 0: the total over all cores; otherwise the number copied.
uint32_t GetHitBreakpointIds(uint32_t* buffer, uint32_t max);

// System breakpoints: the handle is an id from the table of live owners.
int16_t DbBreakSetHelper(const TdBreakRecord& record, uint32_t& handle);
int16_t DbBreakClearHelper(uint32_t handle);
size_t SystemBreakCount();
// The handle of a system breakpoint's owner (as GetBreakHitOwners gives it), or 0 for any other.
uint32_t SystemBreakId(const Dbp::BreakHandler* owner);

// A user breakpoint is deleted by `deleteNow` unless a hit is being dispatched (on any thread):
// then it goes when the dispatch is over, so no owner is asked after it was freed. True: deleted
// or postponed.
bool DeleteOrDeferUserBreakpoint(DkUserBreakpointBase* breakpoint,
                                 const std::function<bool(DkUserBreakpointBase*)>& deleteNow);
void EndBreakDeferral();

void RememberMacroBreakpointId(uint32_t id);
void ClearMacroBreakpoint(uint32_t id);
void ClearAllMacroBreakpoints();

// Texts: the long description of a location breakpoint, and the physical-breakpoints window
// (one line per physical breakpoint with the names of the requests that share it).
void ListRequestResources(const PhysicalBreakRequest& request, std::vector<std::string>& lines);
int16_t ListPhysicalBreaks(std::vector<std::string>& lines);
// The same per physical breakpoint: its line and the names of the requests that share it.
struct PhysicalBreakRow
{
    std::string line;
    std::vector<std::string> owners;
};
int16_t GetPhysicalBreakpointRows(std::vector<PhysicalBreakRow>& rows);

// The physical-breakpoints window installs its refresh; none means no window.
using PhysicalBreaksRefresh = void (*)();
void SetPhysicalBreaksRefresh(PhysicalBreaksRefresh refresh);
