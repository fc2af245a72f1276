// A raw kernel call from outside the binding through the binding's own header.
// Refused with: raw kernel calls belong to the kernel binding
#include "kernelapi/internal/DkKernelCall.h"

void StopEveryCore()
{
    KernelOp<DkKopFn_Exec_StopSync>(DkKop_Exec_StopSync)(0);
}
