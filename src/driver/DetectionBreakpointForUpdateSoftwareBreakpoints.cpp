// The kernel breakpoint that tells, once the application reaches the location named by
// "--drv_restore_breakpoints" after a reset, that the software breakpoints are back in place.
#include "driver/TdDetectionBreakpoint.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdJtagFacade.h"
#include "kernelapi/DkBreakpoint.h"
#include "runtime/DbuMessages.h"

#include <memory>

namespace
{

// Kernel breakpoint kind 1: a code breakpoint.
constexpr int32_t kCodeBreakpoint = 1;

class DetectionBreakpointForUpdateSoftwareBreakpoints : public TdDetectionBreakpoint, public DkBreakpoint
{
public:
    explicit DetectionBreakpointForUpdateSoftwareBreakpoints(const DkLocation& location)
        : DkBreakpoint(location, kCodeBreakpoint)
    {
    }

    int32_t OnBreakCallback(uint32_t) override
    {
        LogMessageRes(TdText::SoftwareBreakpointsRestored);
        // The facade holds this object; it lets go of it, and the object ends itself.
        TdDetectionBreakpoint* current = JtagReleaseDetectionBreakpoint();
        if (current == this)
            delete this;
        else
            delete current;
        return 0;
    }
};

std::unique_ptr<TdDetectionBreakpoint> MakeDetectionBreakpoint(const DkLocation& location,
                                                               const std::string& name)
{
    auto breakpoint = std::make_unique<DetectionBreakpointForUpdateSoftwareBreakpoints>(location);
    breakpoint->SetName(name);
    if (breakpoint->Set() != 0)
        return nullptr;
    return breakpoint;
}

} // namespace

void InstallDetectionBreakpointMaker()
{
    SetDetectionBreakpointMaker(&MakeDetectionBreakpoint);
}
