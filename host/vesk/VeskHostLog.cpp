#include "vesk/VeskHostLog.h"

#include "kernel/KernelSim.h"

namespace
{

// The kernel's log kind of an error.
constexpr uint32_t kVeskLogError = 3;

} // namespace

bool VeskPrintHostLog(KernelSim& kernel, std::ostream& out)
{
    for (const KsLogLine& line : kernel.Model().LogLines())
        out << "log: " << line.text << "\n";
    return true;
}

void VeskShowLoggedErrors(KernelSim& kernel, size_t& seen, std::ostream& err)
{
    for (const KsLogLine& line : kernel.Model().LogLinesFrom(seen))
    {
        if (line.kind == kVeskLogError)
            err << line.text << "\n";
        ++seen;
    }
}
