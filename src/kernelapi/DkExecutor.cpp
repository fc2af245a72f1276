/*
 * Lets a DkExecutor send step and stop commands on a chosen core with itself as the kernel's
 * callback target, and routes the kernel's callbacks to overridable hooks. StepOn and
 * InstructionOn look up the operation and pass it the core, the client id and the executor.
 * DefaultExecutor is a function-local static that the current-core commands pass.
 */
#include "kernelapi/DkExecutor.h"

#include "kernelapi/internal/DkKernelCall.h"

namespace
{

using StepFn = int32_t (*)(uint32_t, uint8_t, uint32_t, void*);
using InstructionFn = int32_t (*)(uint32_t, uint32_t, void*);

DkStatus StepOn(DkKernelOp index, uint32_t core, uint8_t flag, DkExecutor* executor)
{
    const auto step = KernelOp<StepFn>(index);
    if (!step)
        return DkFailedReported;
    return KernelStatus(step(core, flag, KernelClientId, static_cast<DkExecutionCallbackTarget*>(executor)));
}

DkStatus InstructionOn(DkKernelOp index, uint32_t core, DkExecutor* executor)
{
    const auto step = KernelOp<InstructionFn>(index);
    if (!step)
        return DkFailedReported;
    return KernelStatus(step(core, KernelClientId, static_cast<DkExecutionCallbackTarget*>(executor)));
}

} // namespace

// The kernel's argument is dropped; the hooks take none.
int32_t DkExecutor::OnFirstCallback(uint32_t)
{
    return FirstCallback();
}

int32_t DkExecutor::OnSecondCallback(uint32_t)
{
    return SecondCallback();
}

int32_t DkExecutor::OnBreakCallback(uint32_t)
{
    return BreakCallback();
}

// A hook answering 4 reaches the kernel as 5, and -1 or 9 reach it as 1.
int32_t DkExecutor::ToKernelResult(int32_t driverResult)
{
    if (driverResult == 0 || driverResult == 1)
        return driverResult;
    if (driverResult >= 2 && driverResult <= 7)
        return driverResult + 1;
    return 1;
}

DkStatus DkExecutor::Step(uint32_t core, uint8_t flag)
{
    return StepOn(DkKop_Exec_Step, core, flag, this);
}

DkStatus DkExecutor::StepOver(uint32_t core, uint8_t flag)
{
    return StepOn(DkKop_Exec_StepOver, core, flag, this);
}

DkStatus DkExecutor::NextStatement(uint32_t core, uint8_t flag)
{
    return StepOn(DkKop_Exec_NextStatement, core, flag, this);
}

DkStatus DkExecutor::StepOut(uint32_t core, uint8_t flag)
{
    return StepOn(DkKop_Exec_StepOut, core, flag, this);
}

DkStatus DkExecutor::InstructionStep(uint32_t core)
{
    return InstructionOn(DkKop_Exec_InstructionStep, core, this);
}

DkStatus DkExecutor::InstructionStepOver(uint32_t core)
{
    return InstructionOn(DkKop_Exec_InstructionStepOver, core, this);
}

DkStatus DkExecutor::Stop(uint32_t core)
{
    return InstructionOn(DkKop_Exec_Stop, core, this);
}

DkExecutor& DefaultExecutor()
{
    // Created on first call and kept until program exit.
    static DkExecutor executor;
    return executor;
}
