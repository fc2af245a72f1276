#pragma once
// The raw kernel call: the operation at an index of the bound table, cast to its own type.
// Only the kernel binding's own sources make raw calls; every other folder calls a wrapper,
// so what passes to the kernel and who frees what it hands out is decided in one place. The
// binding's library alone defines ZEL_KERNELAPI_INTERNAL, so this header does not compile
// anywhere else.
#ifndef ZEL_KERNELAPI_INTERNAL
#error "raw kernel calls belong to the kernel binding (src/kernelapi): call its wrapper, or add one there"
#endif

#include "abi/DkKernelFunctions.h"
#include "kernelapi/DkKernel.h"

// The binding's access to the table the kernel object keeps.
struct DkKernelCall
{
    static DkKernelFunctions_1* Table() { return TheKernel().Table(); }
};

// The operation at an index, read from the table at the moment of the call; null when no
// table is bound or the kernel left the slot empty.
template <typename Fn> Fn KernelOp(DkKernelOp index)
{
    const DkKernelFunctions_1* table = DkKernelCall::Table();
    if (!table || !table->op[index])
        return nullptr;
    return DkKernelOpAt<Fn>(*table, index);
}
