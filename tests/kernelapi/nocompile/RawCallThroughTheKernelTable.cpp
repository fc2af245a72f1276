// A raw kernel call from outside the binding through the table the kernel object keeps.
// Refused with: private|inaccessible
#include "kernelapi/DkKernel.h"

void StopEveryCore()
{
    DkKernelOpAt<DkKopFn_Exec_StopSync>(*TheKernel().Table(), DkKop_Exec_StopSync)(0);
}
