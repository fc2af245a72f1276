#include "driver/TdTraceTimepiece.h"

#include "runtime/DbuTimepieceRegistry.h"

namespace
{

class CycleTimepiece final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    // A clock that counts cycles, not time: the registry takes it for the cycle clock.
    bool IsRealTime() override { return false; }
    std::string Name() override { return "CPU Cycle counter"; }
    std::string UnitName() override { return "cycles"; }
};

CycleTimepiece timepiece;

} // namespace

Dbu::Trace::Timepiece& TraceTimepiece()
{
    return timepiece;
}

void RegisterTraceTimepiece(double frequencyHz)
{
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &timepiece, frequencyHz);
}
