#pragma once
// The host's log as a script sees it: what the driver and the kernel wrote to it so far.
#include <cstddef>
#include <ostream>

class KernelSim;

// One line per entry, after "log: "; true.
bool VeskPrintHostLog(KernelSim& kernel, std::ostream& out);

// The errors and warnings written to the host's log since line `seen`, each on a line of its own,
// as a host's log window shows them in colour: in the modes where the driver reports to the log
// and not to the standard error stream, a failure, or a command that does nothing, is never
// silent. `seen` becomes the number of lines.
void VeskShowLoggedProblems(KernelSim& kernel, size_t& seen, std::ostream& err);
