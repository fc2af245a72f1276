// A raw kernel call from outside the binding through the kernel object's member template.
// Refused with: no member named
#include "kernelapi/DkKernel.h"

void StopEveryCore()
{
    TheKernel().Op<DkKopFn_Exec_StopSync>(DkKop_Exec_StopSync)(0);
}
