#pragma once
// The receiver the driver hands the kernel with execution commands and kernel breakpoints.
// The kernel calls it back through callback entries 8 (break), 9 and 10 (completions); the
// hooks answer driver result codes 0 to 7, which the entries map to the kernel's codes.
#include "abi/DkResult.h"
#include "kernelapi/DkCallbackTargets.h"

#include <cstdint>

class DkExecutor : public DkExecutionCallbackTarget
{
public:
    virtual ~DkExecutor() = default;

    virtual int32_t OnFirstCallback(uint32_t argument);
    virtual int32_t FirstCallback() { return 1; }
    virtual int32_t OnSecondCallback(uint32_t argument);
    virtual int32_t SecondCallback() { return 1; }
    virtual int32_t OnBreakCallback(uint32_t argument);
    virtual int32_t BreakCallback() { return 1; }

    // Commands on a given core that report to this executor.
    DkStatus Step(uint32_t core, uint8_t flag);
    DkStatus StepOver(uint32_t core, uint8_t flag);
    DkStatus NextStatement(uint32_t core, uint8_t flag);
    DkStatus StepOut(uint32_t core, uint8_t flag);
    DkStatus InstructionStep(uint32_t core);
    DkStatus InstructionStepOver(uint32_t core);
    DkStatus Stop(uint32_t core);

    // Driver result 0 and 1 stay, 2 to 7 become 3 to 8, anything else 1: the kernel's code 2
    // is never produced.
    static int32_t ToKernelResult(int32_t driverResult);

private:
    int32_t OnBreak(uint32_t argument) final { return ToKernelResult(OnBreakCallback(argument)); }
    int32_t OnFirstCompletion(uint32_t argument) final { return ToKernelResult(OnFirstCallback(argument)); }
    int32_t OnSecondCompletion(uint32_t argument) final { return ToKernelResult(OnSecondCallback(argument)); }
};

// The process-wide executor with the base behaviour, passed by the current-core commands.
DkExecutor& DefaultExecutor();
