#pragma once
// What the driver does with a location (the boundary's 16-byte DkLocation). Arithmetic is
// local; every question that needs the kernel's knowledge of the target (validity, order,
// text, conversion, translation) is asked of the kernel. The boundary record stays a plain
// aggregate so that host and driver share it; its operations live here, in the driver.
#include "abi/DkLocation.h"
#include "kernelapi/DkZone.h"

#include <cstdint>
#include <ostream>
#include <string>

class DkContext;

// A location in the default zone (as the table holds it now), or in a given zone.
DkLocation MakeLocation(uint64_t address = 0);
DkLocation MakeLocation(const DkZone& zone, uint64_t address);
// The base's zone, its address plus the offset widened without sign.
DkLocation MakeLocationAtOffset(const DkLocation& base, uint32_t offset);

inline DkZone LocationZone(const DkLocation& location)
{
    return DkZone(location.zone);
}

// Copies zone and address only; the target's reserved word keeps what it held.
inline void AssignLocation(DkLocation& target, const DkLocation& source)
{
    target.zone = source.zone;
    target.address = source.address;
}

// The location as a record the kernel is handed: zone and address, the reserved word zero.
inline DkLocation LocationRecord(const DkLocation& location)
{
    return DkLocation{location.zone, 0, location.address};
}

bool LocationIsValid(const DkLocation& location);
// The kernel's conversion to another zone; `out` changes only on success.
bool LocationToZone(const DkLocation& location, const DkZone& target, DkLocation& out);
// Translates the location in a context (or the current one); it changes only on success.
bool LocationTranslate(DkLocation& location, const DkContext& context);
bool LocationTranslate(DkLocation& location);
std::string LocationToText(const DkLocation& location);

// Order and equality as the kernel sees them: one kernel call each.
bool operator==(const DkLocation& a, const DkLocation& b);
bool operator!=(const DkLocation& a, const DkLocation& b);
bool operator<(const DkLocation& a, const DkLocation& b);
bool operator>(const DkLocation& a, const DkLocation& b);
bool operator<=(const DkLocation& a, const DkLocation& b);
bool operator>=(const DkLocation& a, const DkLocation& b);

// Address plus offset modulo 2^64, zone unchanged.
DkLocation& operator+=(DkLocation& location, uint64_t offset);
// This address minus the other's modulo 2^64; zones are not looked at.
uint64_t operator-(const DkLocation& a, const DkLocation& b);

std::ostream& operator<<(std::ostream& stream, const DkLocation& location);
