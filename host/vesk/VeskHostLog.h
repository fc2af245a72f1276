#pragma once
// The host's log as a script sees it: what the driver and the kernel wrote to it so far.
#include <ostream>

class KernelSim;

// One line per entry, after "log: "; true.
bool VeskPrintHostLog(KernelSim& kernel, std::ostream& out);
