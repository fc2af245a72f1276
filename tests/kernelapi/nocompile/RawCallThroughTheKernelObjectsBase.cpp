// A raw kernel call from outside the binding through the library binding under the kernel object.
// Refused with: invalid initialization|no viable conversion
#include "kernelapi/DkKernel.h"

void StopEveryCore()
{
    const DcDynamicLib<DkKernelFunctions_1>& library = TheKernel();
    DkKernelOpAt<DkKopFn_Exec_StopSync>(*library.Table(), DkKop_Exec_StopSync)(0);
}
