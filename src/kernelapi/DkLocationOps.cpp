/*
 * Builds locations, offsets them and does address arithmetic locally. Validity, order, equality,
 * text and zone or context conversion each fetch one kernel operation through KernelOp and hand it
 * a copy made by LocationRecord, so the reserved word the kernel sees is zero. When an operation
 * is not bound, the comparisons and conversions answer false and the text is empty. Conversions
 * write back through AssignLocation, so the caller's reserved word keeps its old value.
 */
#include "kernelapi/DkLocationOps.h"

#include "kernelapi/DkContext.h"
#include "kernelapi/internal/DkKernelCall.h"

namespace
{

// The record handed to the kernel: zone and address set, the reserved word as it happens to be.
bool Less(const DkLocation& a, const DkLocation& b)
{
    // With the order operation unbound, Less is always false, so < and > both answer false while
    // <= and >= both answer true.
    const auto less = KernelOp<DkKopFn_Location_Less>(DkKop_Location_Less);
    if (!less)
        return false;
    const DkLocation first = LocationRecord(a);
    const DkLocation second = LocationRecord(b);
    return less(&first, &second) != 0;
}

} // namespace

DkLocation MakeLocation(uint64_t address)
{
    return MakeLocation(DkZone(), address);
}

DkLocation MakeLocation(const DkZone& zone, uint64_t address)
{
    return DkLocation{zone.GetId(), 0, address};
}

DkLocation MakeLocationAtOffset(const DkLocation& base, uint32_t offset)
{
    // The offset is widened before the add, so the sum wraps modulo 2^64 and not 2^32: address
    // 0xFFFFFFF0 plus offset 0x20 gives 0x100000010.
    return DkLocation{base.zone, 0, base.address + uint64_t{offset}};
}

bool LocationIsValid(const DkLocation& location)
{
    const auto isValid = KernelOp<DkKopFn_Location_IsValid>(DkKop_Location_IsValid);
    const DkLocation record = LocationRecord(location);
    // If the operation is missing, the location counts as invalid.
    return isValid && isValid(&record) != 0;
}

bool LocationToZone(const DkLocation& location, const DkZone& target, DkLocation& out)
{
    const auto toZone = KernelOp<DkKopFn_Location_ToZone>(DkKop_Location_ToZone);
    if (!toZone)
        return false;
    const DkLocation record = LocationRecord(location);
    DkLocation result{};
    // A zero answer from the kernel leaves `out` untouched; `result` is only scratch space.
    if (toZone(&record, target.GetId(), &result) == 0)
        return false;
    AssignLocation(out, result);
    return true;
}

bool LocationTranslate(DkLocation& location, const DkContext& context)
{
    const auto translate = KernelOp<DkKopFn_Location_Translate>(DkKop_Location_Translate);
    if (!translate)
        return false;
    const DkLocation record = LocationRecord(location);
    DkLocation result{};
    if (translate(context.GetHandle(), &record, &result) == 0)
        return false;
    // On failure the function returns above, so the location keeps its old value.
    AssignLocation(location, result);
    return true;
}

bool LocationTranslate(DkLocation& location)
{
    // The result depends on which context is current at the moment of the call.
    return LocationTranslate(location, GetCurrentContext());
}

std::string LocationToText(const DkLocation& location)
{
    constexpr uint32_t kTextSize = 256;
    char buffer[kTextSize] = {};
    if (const auto toText = KernelOp<DkKopFn_Location_ToText>(DkKop_Location_ToText))
    {
        const DkLocation record = LocationRecord(location);
        toText(&record, kTextSize, buffer);
    }
    // Forces a terminator so the std::string is built within the buffer even when the kernel
    // filled all 256 bytes or was never called.
    buffer[kTextSize - 1] = '\0';
    return buffer;
}

bool operator==(const DkLocation& a, const DkLocation& b)
{
    const auto equal = KernelOp<DkKopFn_Location_Equal>(DkKop_Location_Equal);
    if (!equal)
        return false;
    const DkLocation first = LocationRecord(a);
    const DkLocation second = LocationRecord(b);
    return equal(&first, &second) != 0;
}

bool operator!=(const DkLocation& a, const DkLocation& b)
{
    // Built on ==, so with the equality operation unbound every pair counts as unequal.
    return !(a == b);
}

bool operator<(const DkLocation& a, const DkLocation& b)
{
    return Less(a, b);
}

bool operator>(const DkLocation& a, const DkLocation& b)
{
    return Less(b, a);
}

bool operator<=(const DkLocation& a, const DkLocation& b)
{
    return !Less(b, a);
}

bool operator>=(const DkLocation& a, const DkLocation& b)
{
    return !Less(a, b);
}

DkLocation& operator+=(DkLocation& location, uint64_t offset)
{
    // Local only: the address wraps on overflow, and the kernel is not asked whether the new
    // address is valid.
    location.address += offset;
    return location;
}

uint64_t operator-(const DkLocation& a, const DkLocation& b)
{
    // Unsigned difference: when b lies above a the result wraps, so 0x10 minus 0x20 gives
    // 0xFFFFFFFFFFFFFFF0.
    return a.address - b.address;
}

std::ostream& operator<<(std::ostream& stream, const DkLocation& location)
{
    return stream << LocationToText(location);
}
