#pragma once
// The breakpoint that, once the application reaches the location named by
// "--drv_restore_breakpoints" after a reset, has the driver put its software breakpoints back.
// It is a kernel breakpoint of the software-breakpoint code; the facade decides where it goes
// and holds the one that is current.
#include "abi/DkLocation.h"

#include <memory>
#include <string>

class TdDetectionBreakpoint
{
public:
    virtual ~TdDetectionBreakpoint() = default;
};

// Makes the detection breakpoint at `location`, named `name`, and sets it through the kernel;
// null when it could not be set.
using TdDetectionBreakpointMaker = std::unique_ptr<TdDetectionBreakpoint> (*)(const DkLocation& location,
                                                                              const std::string& name);
// Installed by the software-breakpoint code; without a maker no detection breakpoint can be set.
void SetDetectionBreakpointMaker(TdDetectionBreakpointMaker maker);
