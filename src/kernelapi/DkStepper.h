#pragma once
// A kernel stepper for one step command in a given context, shared between copies; the last
// copy frees it in the kernel.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"
#include "kernelapi/DkShared.h"

#include <cstdint>
#include <vector>

class DkStepper
{
public:
    // Contexts are kernel context handles (borrowed for the call).
    static DkStepper NewStep(DkHandle context);
    static DkStepper NewStepOver(DkHandle context);
    static DkStepper NewNextStatement(DkHandle context);
    static DkStepper NewStepOut(DkHandle context);
    static DkStepper NewInstructionStep(DkHandle context);
    static DkStepper NewInstructionStepOver(DkHandle context);

    DkStepper(const DkStepper& other);
    DkStepper& operator=(const DkStepper& other);
    ~DkStepper();

    DkHandle GetHandle() const;
    // 1 and 2 as the kernel answers; anything else 0.
    uint32_t GetKind() const;
    int32_t CallStepperOp4E4(uint32_t value) const;
    int32_t CallStepperOp4E8() const;
    // Appends the stepper's locations; answers how many the kernel gave.
    int32_t GetLocations(std::vector<DkLocation>& locations) const;

private:
    struct Record;
    explicit DkStepper(uint32_t kind, DkHandle context);
    DkShared<Record> record_;
};
