#include "vesk/VeskHostLog.h"

#include "kernel/KernelSim.h"

namespace
{

// The kernel's log kinds of a warning and an error.
constexpr uint32_t kVeskLogWarning = 2;
constexpr uint32_t kVeskLogError = 3;

} // namespace

bool VeskPrintHostLog(KernelSim& kernel, std::ostream& out)
{
    for (const KsLogLine& line : kernel.Model().LogLines())
        out << "log: " << line.text << "\n";
    return true;
}

void VeskShowLoggedProblems(KernelSim& kernel, size_t& seen, std::ostream& err)
{
    for (const KsLogLine& line : kernel.Model().LogLinesFrom(seen))
    {
        if (line.kind == kVeskLogWarning || line.kind == kVeskLogError)
            err << line.text << "\n";
        ++seen;
    }
}
