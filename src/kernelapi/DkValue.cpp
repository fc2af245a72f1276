/*
 * Wraps a kernel value handle in a shared Rep that also holds the context current when the value
 * was made or adopted. Most methods look up their kernel operation at the moment of the call. When
 * the slot is empty they return false, 0, an empty string or DkFailedReported without calling.
 * Operations whose meaning depends on interpretation pass the value's context handle as well.
 * Operations with a result parameter first replace the result with a fresh kernel value, which the
 * kernel then writes into. Format and kind codes outside their ranges are sent as 0.
 */
#include "kernelapi/DkValue.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkType.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <array>

struct DkValue::Rep
{
    // 0 when Value_Create or Value_CreateFrom was absent or returned 0.
    DkHandle handle = 0;
    // Held here so that the context lives as long as the Rep that uses its handle.
    DkContext context;
    // The value goes before its context reference is dropped; Value_Free accepts handle 0.
    ~Rep()
    {
        if (const auto release = KernelOp<DkKopFn_Value_Free>(DkKop_Value_Free))
            release(handle);
    }
};

namespace
{

DkHandle CreateValue()
{
    const auto create = KernelOp<DkKopFn_Value_Create>(DkKop_Value_Create);
    return create ? create() : 0;
}

uint32_t FormatArgument(uint32_t format)
{
    // For example, 7 passes as 7, while 8 and 0 both pass as 0.
    return format >= 1 && format <= 7 ? format : 0;
}

uint32_t KindArgument(uint32_t kind)
{
    // For example, kind 10 passes as 10 and kind 11 becomes 0.
    return kind >= 1 && kind <= 10 ? kind : 0;
}

} // namespace

DkKernelObject::DkKernelObject()
{
    // Stays 0 when the create operation is absent.
    handle_ = 0;
    if (const auto create = KernelOp<DkKopFn_Kernel_Create294>(DkKop_Kernel_Create294))
        handle_ = create();
}

void DkKernelObject::FreeKernelHandle298()
{
    // Freeing twice, or freeing an object whose creation failed, does nothing, because the handle
    // is zeroed after release.
    if (handle_ == 0)
        return;
    if (const auto release = KernelOp<DkKopFn_Kernel_Free298>(DkKop_Kernel_Free298))
        release(handle_);
    handle_ = 0;
}

// The Rep is built with handle 0 and the current context first; the kernel value is created
// afterwards and stays 0 when creation fails.
DkValue::DkValue() : rep_(std::in_place, DkHandle{0}, GetCurrentContext())
{
    rep_->handle = CreateValue();
}

DkValue::DkValue(const DkKernelObject& object) : rep_(std::in_place, DkHandle{0}, GetCurrentContext())
{
    if (const auto create = KernelOp<DkKopFn_Value_CreateFrom>(DkKop_Value_CreateFrom))
        rep_->handle = create(object.GetHandle());
}

// Used by Adopt to wrap an existing handle without creating a new kernel value.
DkValue::DkValue(DkShared<Rep> rep) : rep_(std::move(rep)) {}

DkValue DkValue::Adopt(DkHandle handle)
{
    // The adopted handle is paired with the context current at adoption.
    return DkValue(DkShared<Rep>(std::in_place, handle, GetCurrentContext()));
}

DkValue::DkValue(const DkValue& other) = default;
DkValue& DkValue::operator=(const DkValue& other) = default;
DkValue::~DkValue() = default;

DkHandle DkValue::GetHandle() const
{
    return rep_->handle;
}

DkHandle DkValue::GetContextHandle() const
{
    return rep_->context.GetHandle();
}

const DkContext& DkValue::GetContext() const
{
    return rep_->context;
}

void DkValue::SetContext(const DkContext& context)
{
    // Later comparisons and formatting pass the handle of the new context.
    rep_->context = context;
}

bool DkValue::operator==(const DkValue& other) const
{
    const auto compare = KernelOp<DkKopFn_Value_Compare>(DkKop_Value_Compare);
    // The comparison uses this value's context. Both operators return false when the compare
    // operation is missing, so in that case == and != are not opposites.
    return compare && compare(GetHandle(), other.GetHandle(), GetContextHandle()) != 0;
}

bool DkValue::operator!=(const DkValue& other) const
{
    const auto compare = KernelOp<DkKopFn_Value_Compare>(DkKop_Value_Compare);
    return compare && compare(GetHandle(), other.GetHandle(), GetContextHandle()) == 0;
}

DkType DkValue::GetType() const
{
    DkHandle cType = 0;
    DkHandle hostType = 0;
    if (const auto get = KernelOp<DkKopFn_Value_GetType>(DkKop_Value_GetType))
        get(GetHandle(), &cType, &hostType);
    return DkType(cType, hostType);
}

bool DkValue::Op24C() const
{
    const auto op = KernelOp<DkKopFn_Value_Op24C>(DkKop_Value_Op24C);
    // Any nonzero answer is true; a missing operation gives false.
    return op && op(GetHandle()) != 0;
}

bool DkValue::Op250() const
{
    const auto op = KernelOp<DkKopFn_Value_Op250>(DkKop_Value_Op250);
    return op && op(GetHandle()) != 0;
}

bool DkValue::GetLocation(DkLocation& out) const
{
    const auto get = KernelOp<DkKopFn_Value_GetLocation>(DkKop_Value_GetLocation);
    DkLocation record{};
    // The kernel fills a zeroed record, and out is assigned only when the kernel reports success.
    if (!get || get(GetHandle(), &record) == 0)
        return false;
    AssignLocation(out, record);
    return true;
}

bool DkValue::GetLocationValue(DkLocation* out) const
{
    const auto get = KernelOp<DkKopFn_Value_GetLocationValue>(DkKop_Value_GetLocationValue);
    DkLocation record{};
    if (!get || get(GetHandle(), &record) == 0)
        return false;
    // A null out lets a caller merely test whether the value has a location.
    if (out)
        AssignLocation(*out, record);
    return true;
}

bool DkValue::GetInteger(int64_t* out) const
{
    const auto get = KernelOp<DkKopFn_Value_GetInteger>(DkKop_Value_GetInteger);
    int64_t value = 0;
    if (!get || get(GetHandle(), &value) == 0)
        return false;
    // As with the location, out is left untouched on failure.
    if (out)
        *out = value;
    return true;
}

std::string DkValue::ToString() const
{
    // The kernel is given no size: the buffer is the size it writes within.
    std::array<char, 512> buffer{};
    if (const auto toString = KernelOp<DkKopFn_Value_ToString>(DkKop_Value_ToString))
        toString(GetHandle(), buffer.data());
    // Forcing the last byte ensures the conversion stops inside the buffer. A missing operation
    // leaves the zeroed buffer, which gives an empty string.
    buffer.back() = '\0';
    return buffer.data();
}

DkStatus DkValue::Format(std::string& out, uint32_t format, bool flag) const
{
    const auto formatOp = KernelOp<DkKopFn_Value_Format>(DkKop_Value_Format);
    if (!formatOp)
        return DkFailedReported;
    char* text = nullptr;
    const DkStatus status =
        KernelStatus(formatOp(GetHandle(), FormatArgument(format), flag ? 1 : 0, GetContextHandle(), &text));
    if (status == DkOk)
        out = TakeKernelText(text);
    return status;
}

DkStatus DkValue::Format2(std::string& out, uint32_t kind, uint32_t format, bool flag) const
{
    const auto formatOp = KernelOp<DkKopFn_Value_Format2>(DkKop_Value_Format2);
    if (!formatOp)
        return DkFailedReported;
    char* text = nullptr;
    // Kind and format are range-checked independently, so a valid format still passes when the
    // kind is mapped to 0.
    const DkStatus status = KernelStatus(formatOp(GetHandle(), KindArgument(kind), FormatArgument(format),
                                                  flag ? 1 : 0, GetContextHandle(), &text));
    if (status == DkOk)
        out = TakeKernelText(text);
    return status;
}

DkStatus DkValue::Op25C(const DkValue& other) const
{
    const auto op = KernelOp<DkKopFn_Value_Op25C>(DkKop_Value_Op25C);
    // Both handles are passed with this value's context, not the other value's.
    return op ? KernelStatus(op(GetHandle(), other.GetHandle(), GetContextHandle()))
              : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op2A8(const DkValue& other, uint32_t kind) const
{
    const auto op = KernelOp<DkKopFn_Value_Op2A8>(DkKop_Value_Op2A8);
    return op ? KernelStatus(op(GetHandle(), other.GetHandle(), KindArgument(kind), GetContextHandle()))
              : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op2AC(uint32_t kind, uint32_t a, uint32_t b) const
{
    const auto op = KernelOp<DkKopFn_Value_Op2AC>(DkKop_Value_Op2AC);
    return op ? KernelStatus(op(GetHandle(), KindArgument(kind), a, b, GetContextHandle()))
              : DkStatus{DkFailedReported};
}

DkStatus DkValue::SetSigned(int64_t value) const
{
    const auto set = KernelOp<DkKopFn_Value_SetSigned>(DkKop_Value_SetSigned);
    // The 64-bit pattern is split into low and high halves. For example, -2 is 0xFFFFFFFFFFFFFFFE,
    // sent as low 0xFFFFFFFE and high 0xFFFFFFFF.
    const auto bits = static_cast<uint64_t>(value);
    return set ? KernelStatus(
                     set(GetHandle(), static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)))
               : DkStatus{DkFailedReported};
}

DkStatus DkValue::SetUnsigned(uint64_t value) const
{
    const auto set = KernelOp<DkKopFn_Value_SetUnsigned>(DkKop_Value_SetUnsigned);
    // For example, 0x100000001 is sent as low 1 and high 1.
    return set ? KernelStatus(
                     set(GetHandle(), static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)))
               : DkStatus{DkFailedReported};
}

DkStatus DkValue::AssignText(const std::string& text) const
{
    const auto assign = KernelOp<DkKopFn_Value_AssignText>(DkKop_Value_AssignText);
    // The kernel sees the text only up to its first null character.
    return assign ? KernelStatus(assign(GetHandle(), text.c_str())) : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op55C(uint32_t a) const
{
    const auto op = KernelOp<DkKopFn_Value_Op55C>(DkKop_Value_Op55C);
    return op ? KernelStatus(op(GetHandle(), a)) : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op560(uint32_t a) const
{
    const auto op = KernelOp<DkKopFn_Value_Op560>(DkKop_Value_Op560);
    return op ? KernelStatus(op(GetHandle(), a)) : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op2A4(DkHandle wrapped, DkValue& result) const
{
    // The result is replaced before the lookup, so it holds a fresh value even when the operation
    // is missing and the call fails.
    result = DkValue();
    const auto op = KernelOp<DkKopFn_Value_Op2A4>(DkKop_Value_Op2A4);
    // The result's handle is passed as the target that the kernel writes into.
    return op ? KernelStatus(op(GetHandle(), wrapped, result.GetHandle())) : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op270(uint32_t a, DkValue& result) const
{
    result = DkValue();
    const auto op = KernelOp<DkKopFn_Value_Op270>(DkKop_Value_Op270);
    // Unlike Op2A4, this passes the context handle as well.
    return op ? KernelStatus(op(GetHandle(), a, result.GetHandle(), GetContextHandle()))
              : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op274(DkValue& result) const
{
    result = DkValue();
    const auto op = KernelOp<DkKopFn_Value_Op274>(DkKop_Value_Op274);
    return op ? KernelStatus(op(GetHandle(), result.GetHandle(), GetContextHandle()))
              : DkStatus{DkFailedReported};
}

DkStatus DkValue::Op278(uint32_t a, DkValue& result) const
{
    result = DkValue();
    const auto op = KernelOp<DkKopFn_Value_Op278>(DkKop_Value_Op278);
    return op ? KernelStatus(op(GetHandle(), a, result.GetHandle(), GetContextHandle()))
              : DkStatus{DkFailedReported};
}

DkStatus ValueAtLocation(const DkLocation& at, DkHandle wrapped, DkValue& result)
{
    result = DkValue();
    const auto op = KernelOp<DkKopFn_Value_Op2A0>(DkKop_Value_Op2A0);
    // The location is converted to the kernel's record form before the call, and the result is
    // reset first, as in the member operations.
    const DkLocation record = LocationRecord(at);
    return op ? KernelStatus(op(&record, wrapped, result.GetHandle())) : DkStatus{DkFailedReported};
}
