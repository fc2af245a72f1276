#pragma once
// User breakpoints outlive the session in the project's debug settings, and any one of them can
// be turned into text and back for the host. Both use one record: the enabled flag, the
// category's id and the category's descriptor items. Records of a category this session does
// not have are offered to a migrator, which may turn them into a kind it has.
#include "norfra/UxPersistentStream.h"

#include <cstdint>
#include <string>

class DkUserBreakpointBase;

namespace Dbp
{
class UserBreakpoint;
}

namespace DbuUserBreakpoints
{

class Migrator
{
public:
    virtual ~Migrator() = default;
    // True when it took the record (and made what it could of it).
    virtual bool Migrate(const std::string& categoryId, bool enabled, UxPerIStream& stream) = 0;
};

} // namespace DbuUserBreakpoints

// Replaces the migrator in force (none at start); the caller keeps it alive.
void SetBreakpointMigrator(DbuUserBreakpoints::Migrator* migrator);

bool WriteUserBreakpoint(UxPerOStream& stream, DkUserBreakpointBase& breakpoint);

// What reading one record came to.
enum class BpReadOutcome
{
    Created,
    Migrated,
    UnknownCategory, // logged; nothing made
    Unreadable,      // the record is damaged; nothing made
};
Dbp::UserBreakpoint* ReadUserBreakpoint(UxPerIStream& stream, BpReadOutcome* outcome = nullptr);

// The session's steps: load at set-up, make everything live after a debug file is loaded, save
// when the session ends. Save answers false when a breakpoint could not be stored (reported).
void LoadBreakpoints();
void RefreshAllBreakpoints();
bool SaveBreakpoints();

// The text form: 0 and the text, or -1 with "---Id not found" or "---Could not serialize".
int16_t SerializeBreakpointById(uint32_t id, std::string& text);
// The new breakpoint's kernel id, or -1 (unknown category, migrated record or bad text).
int32_t CreateBreakpointFromText(const std::string& text);

// Brings the breakpoints' source positions up to date from the host's source editor; nothing
// without one.
void UpdateSourceBreakpointLocations();

// Memory-usage sampling is ended before the breakpoints are saved and started when they are
// loaded; the subsystem that samples installs these (none: nothing to do).
struct BpMemoryUsageHooks
{
    void (*start)() = nullptr;
    int (*stop)() = nullptr;
};
void SetMemoryUsageHooks(const BpMemoryUsageHooks& hooks);
