#pragma once
// A clock that time stamps count the ticks of. Owned by whoever registers it; the registry only
// points to it.
#include <string>

namespace Dbu::Trace
{

class Timepiece
{
public:
    virtual ~Timepiece() = 0;
    // Asked with the clock's own index when the registry looks for the single cycle clock.
    virtual bool ShowTicksInTimeline(int* clockIndex) = 0;
    // False for a clock that counts CPU cycles.
    virtual bool IsRealTime() = 0;
    virtual std::string Name() = 0;
    virtual std::string UnitName();
};

} // namespace Dbu::Trace
