#pragma once
// Whoever owns physical breakpoint requests and is told when the target stopped at one of
// them: a user breakpoint, or a system breakpoint set by the host.
#include <cstdint>

namespace Dbp
{

// What an owner wants when the target stopped at one of its requests; per core the largest
// answer counts.
enum BreakAction : int32_t
{
    kResume = 0,        // the owner does not want the target to stay stopped
    kStopForDriver = 1, // stop for the driver's own purpose
    kStopForUser = 2,   // stop for the user
};

class BreakHandler
{
public:
    virtual ~BreakHandler() = default;
    virtual int32_t OnHit(int32_t core) = 0;
};

} // namespace Dbp
