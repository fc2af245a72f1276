/*
 * Wraps one kernel stepper. A private constructor asks the kernel to create it from a kind code
 * and a context, and each named factory picks that code. The handle lives in a Record held through
 * DkShared, so copies share it, and the Record's destructor frees it in the kernel. Each query or
 * operation looks up its kernel entry at the call and hands it the handle, giving a fixed answer
 * when the entry is absent.
 */
#include "kernelapi/DkStepper.h"

#include "kernelapi/internal/DkKernelCall.h"

struct DkStepper::Record
{
    // Stays 0 when the kernel has no create entry; the destructor still passes it to release when
    // a free entry exists.
    DkHandle handle = 0;
    ~Record()
    {
        if (const auto release = KernelOp<DkKopFn_Stepper_Free>(DkKop_Stepper_Free))
            release(handle);
    }
};

// record_ is built in place before the kernel call, so a missing create entry still leaves a
// usable Record with handle 0.
DkStepper::DkStepper(uint32_t kind, DkHandle context) : record_(std::in_place)
{
    if (const auto create = KernelOp<DkKopFn_Stepper_Create>(DkKop_Stepper_Create))
        record_->handle = create(kind, context, 1);
}

DkStepper DkStepper::NewStep(DkHandle context)
{
    // The factories differ only in the kind code they hand the constructor, 3 through 8 in
    // declaration order.
    return DkStepper(3, context);
}
DkStepper DkStepper::NewStepOver(DkHandle context)
{
    return DkStepper(4, context);
}
DkStepper DkStepper::NewNextStatement(DkHandle context)
{
    return DkStepper(5, context);
}
DkStepper DkStepper::NewStepOut(DkHandle context)
{
    return DkStepper(6, context);
}
DkStepper DkStepper::NewInstructionStep(DkHandle context)
{
    return DkStepper(7, context);
}
DkStepper DkStepper::NewInstructionStepOver(DkHandle context)
{
    return DkStepper(8, context);
}

// Copies share the one Record, so the kernel stepper is freed once, when the last copy goes.
DkStepper::DkStepper(const DkStepper& other) = default;
DkStepper& DkStepper::operator=(const DkStepper& other) = default;
DkStepper::~DkStepper() = default;

DkHandle DkStepper::GetHandle() const
{
    return record_->handle;
}

uint32_t DkStepper::GetKind() const
{
    const auto kind = KernelOp<DkKopFn_Stepper_GetKind>(DkKop_Stepper_GetKind);
    const int32_t answer = kind ? kind(record_->handle) : 0;
    // Any answer other than 1 or 2, and a missing entry, becomes 0; for example, a kernel answer
    // of 5 gives 0.
    return answer == 1 || answer == 2 ? static_cast<uint32_t>(answer) : 0;
}

int32_t DkStepper::CallStepperOp4E4(uint32_t value) const
{
    const auto op = KernelOp<DkKopFn_Stepper_Op4E4>(DkKop_Stepper_Op4E4);
    // DkFailedReported is returned only when the entry is absent; otherwise the kernel's status
    // passes through unchanged.
    return op ? op(record_->handle, value) : DkFailedReported;
}

int32_t DkStepper::CallStepperOp4E8() const
{
    const auto op = KernelOp<DkKopFn_Stepper_Op4E8>(DkKop_Stepper_Op4E8);
    return op ? op(record_->handle) : DkFailedReported;
}

int32_t DkStepper::GetLocations(std::vector<DkLocation>& locations) const
{
    const auto get = KernelOp<DkKopFn_Stepper_GetLocations>(DkKop_Stepper_GetLocations);
    if (!get)
        return 0;
    DkLocation* array = nullptr;
    const int32_t count = get(record_->handle, &array);
    // Zero or negative counts leave locations untouched and skip the release of the array.
    if (count <= 0)
        return 0;
    for (int32_t i = 0; array && i < count; ++i)
        locations.push_back({array[i].zone, 0, array[i].address});
    if (const auto release = KernelOp<DkKopFn_LocationArray_Free>(DkKop_LocationArray_Free))
        release(array);
    return count;
}
