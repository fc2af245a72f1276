#include "vesk/VeskHostLog.h"

#include "kernel/KernelSim.h"

bool VeskPrintHostLog(KernelSim& kernel, std::ostream& out)
{
    for (const KsLogLine& line : kernel.Model().LogLines())
        out << "log: " << line.text << "\n";
    return true;
}
