// A raw kernel call from outside the binding through the table the kernel library's export
// returned, when the driver loaded the kernel library itself.
// Refused with: no member named
#include "kernelapi/DkKernel.h"

void StopEveryCore()
{
    auto* table = static_cast<DkKernelFunctions_1*>(TheKernel().GetFunctionTable());
    DkKernelOpAt<DkKopFn_Exec_StopSync>(*table, DkKop_Exec_StopSync)(0);
}
