/*
 * Wraps a kernel value handle in a Record held through DkShared. The copy operations are
 * defaulted, so they copy that member, and the Record's destructor frees the handle through the
 * kernel. The readers ask the kernel for the value as a string, integer or location, and throw
 * kNotThatKind when the operation is unbound or refuses. The setters return the kernel's status,
 * or DkFailedReported when the operation is unbound.
 */
#include "kernelapi/DkMacroValue.h"

#include "kernelapi/internal/DkKernelCall.h"

struct DkMacroValue::Record
{
    DkHandle handle = 0;
    ~Record()
    {
        // A zero handle, such as one left when Value_Create was unbound, is never passed to
        // Value_Free.
        if (handle != 0)
            if (const auto release = KernelOp<DkKopFn_Value_Free>(DkKop_Value_Free))
                release(handle);
    }
};

namespace
{

constexpr DkStatus kNotThatKind = -1;

} // namespace

DkMacroValue::DkMacroValue() : record_(std::in_place)
{
    // If Value_Create is unbound, the handle stays zero.
    if (const auto create = KernelOp<DkKopFn_Value_Create>(DkKop_Value_Create))
        record_->handle = create();
}

DkMacroValue::DkMacroValue(DkHandle handle) : record_(std::in_place, handle) {}

DkMacroValue::DkMacroValue(const DkMacroValue& other) = default;
DkMacroValue& DkMacroValue::operator=(const DkMacroValue& other) = default;
DkMacroValue::~DkMacroValue() = default;

DkHandle DkMacroValue::GetHandle() const
{
    return record_->handle;
}

// A string value prints as its text in quotes; anything else is not a string.
std::string DkMacroValue::GetString(const DkMacroValue& value)
{
    const auto format = KernelOp<DkKopFn_Value_Format>(DkKop_Value_Format);
    char* text = nullptr;
    if (!format || KernelStatus(format(value.GetHandle(), 0, 1, 0, &text)) != DkOk)
    {
        // Text handed back on failure is still taken before the throw.
        TakeKernelText(text);
        throw kNotThatKind;
    }
    const std::string formatted = TakeKernelText(text);
    // Only text wrapped in double quotes counts as a string: the six characters "ab" in quotes
    // give ab, while a lone quote character (size 1) is rejected.
    if (formatted.size() < 2 || formatted.front() != '"' || formatted.back() != '"')
        throw kNotThatKind;
    return formatted.substr(1, formatted.size() - 2);
}

int64_t DkMacroValue::GetIntegerOrThrow(const DkMacroValue& value)
{
    const auto get = KernelOp<DkKopFn_Value_GetInteger>(DkKop_Value_GetInteger);
    int64_t integer = 0;
    // The kernel answers true (non-zero) when the value has an integer.
    if (!get || get(value.GetHandle(), &integer) == 0)
        throw kNotThatKind;
    return integer;
}

DkLocation DkMacroValue::GetLocationOrThrow(const DkMacroValue& value)
{
    const auto get = KernelOp<DkKopFn_Value_GetLocationValue>(DkKop_Value_GetLocationValue);
    DkLocation location{0, 0, 0};
    if (!get || get(value.GetHandle(), &location) == 0)
        throw kNotThatKind;
    // Clears whatever the kernel left in the reserved word.
    location.reserved = 0;
    return location;
}

DkStatus DkMacroValue::SetInteger(int64_t value)
{
    const auto set = KernelOp<DkKopFn_Value_SetSigned>(DkKop_Value_SetSigned);
    // The value travels as two 32-bit halves, low half first: -1 becomes 0xFFFFFFFF and
    // 0xFFFFFFFF, and 2^32 becomes 0 and 1.
    const auto bits = static_cast<uint64_t>(value);
    return set ? KernelStatus(
                     set(GetHandle(), static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)))
               : DkStatus{DkFailedReported};
}

DkStatus DkMacroValue::SetText(const std::string& text)
{
    const auto assign = KernelOp<DkKopFn_Value_AssignText>(DkKop_Value_AssignText);
    return assign ? KernelStatus(assign(GetHandle(), text.c_str())) : DkStatus{DkFailedReported};
}
