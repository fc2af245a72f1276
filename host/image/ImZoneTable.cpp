/*
 * Describes the fixed list of ARM zones and answers everything about locations from it: lookup by
 * id or name, validity, ordering, conversion between zones and text. Every member is static and
 * reads only the constant list, so there is no state to set up and no call order. A zone's
 * position in the list is its rank: PositionOf gives it, Find turns an unknown id into null, and
 * Less sorts by it before comparing addresses.
 */
#include "image/ImZoneTable.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Inclusive last address of a 32-bit address space, shared by the memory and coprocessor zones.
constexpr uint64_t kTop32 = 0xFFFFFFFFu;

// Register-zone addresses end with the floating-point system registers; the 64-bit view of
// the floating-point registers lies below them.
constexpr uint64_t kRegisterZoneEnd = 1163;

// Fields in order: id, name, start, inclusive end, targetMemory, pickable, special, unitBits. The
// first entry is the default zone, and list order is the sort order Less uses.
const std::vector<ImZone> kZones = {
    {ImZoneMemory, "Memory", 0, kTop32, true, true, false, 8},
    {ImZoneRegisters, "Register", 0, kRegisterZoneEnd, false, false, true, 8},
    {ImZoneMemory8, "Memory8", 0, kTop32, true, true, false, 8},
    {ImZoneMemory16, "Memory16", 0, kTop32, true, true, false, 16},
    {ImZoneMemory32, "Memory32", 0, kTop32, true, true, false, 32},
    {ImZoneMemory64, "Memory64", 0, kTop32, true, false, false, 64},
    {ImZoneSemihosting, "Semihosting", 0, 0xFFFFFFFFFFFFFFFFull, false, false, true, 8},
    {ImZoneCp15, "CP15", 0, kTop32, false, false, true, 32},
    {ImZoneCp14, "CP14", 0, kTop32, false, false, true, 32},
};

// Index of the zone in kZones, or kZones.size() for an unknown id, so that unknown zones rank
// after every known one.
size_t PositionOf(DkZoneId id)
{
    for (size_t i = 0; i < kZones.size(); ++i)
    {
        if (kZones[i].id == id)
            return i;
    }
    return kZones.size();
}

} // namespace

const std::vector<ImZone>& ImZoneTable::All()
{
    return kZones;
}

const ImZone* ImZoneTable::Find(DkZoneId id)
{
    size_t position = PositionOf(id);
    return position < kZones.size() ? &kZones[position] : nullptr;
}

const ImZone* ImZoneTable::FindByName(std::string_view name)
{
    for (const ImZone& zone : kZones)
    {
        if (name == zone.name)
            return &zone;
    }
    return nullptr;
}

// The address is ignored; every address maps to the plain memory zone.
DkZoneId ImZoneTable::ForAddress(uint64_t)
{
    // A Cortex-M or classic ARM core has one flat address space.
    return ImZoneMemory;
}

DkZoneInfo ImZoneTable::ToRecord(const ImZone& zone)
{
    DkZoneInfo info{};
    info.zone = zone.id;
    info.name = zone.name;
    info.start = zone.start;
    info.end = zone.end;
    // The three boolean fields become the record's three numbered flags, in order.
    info.flag1 = zone.targetMemory ? 1 : 0;
    info.flag2 = zone.pickable ? 1 : 0;
    info.flag3 = zone.special ? 1 : 0;
    info.unitBits = zone.unitBits;
    return info;
}

bool ImZoneTable::IsValid(const DkLocation& location)
{
    const ImZone* zone = Find(location.zone);
    // Both bounds are inclusive: Register zone address 1163 is valid, 1164 is not.
    return zone != nullptr && location.address >= zone->start && location.address <= zone->end;
}

bool ImZoneTable::Less(const DkLocation& a, const DkLocation& b)
{
    size_t positionA = PositionOf(a.zone);
    size_t positionB = PositionOf(b.zone);
    if (positionA != positionB)
        return positionA < positionB;
    // Two different unknown zones share the same position, so they order by raw id; within one
    // zone the address decides.
    if (positionA == kZones.size() && a.zone != b.zone)
        return a.zone < b.zone;
    return a.address < b.address;
}

bool ImZoneTable::Equal(const DkLocation& a, const DkLocation& b)
{
    return a.zone == b.zone && a.address == b.address;
}

std::optional<DkLocation> ImZoneTable::ToZone(const DkLocation& location, DkZoneId zone)
{
    const ImZone* from = Find(location.zone);
    const ImZone* to = Find(zone);
    if (from == nullptr || to == nullptr)
        return std::nullopt;
    // A conversion within one zone is allowed, and so is one between two target-memory zones
    // (Memory8 to Memory32). Memory to Register is refused because the register zone is not target
    // memory.
    if (from->id != to->id && !(from->targetMemory && to->targetMemory))
        return std::nullopt;
    // Only the destination's end is checked: Semihosting address 0x1_0000_0000 cannot move to
    // Memory, whose end is 0xFFFFFFFF.
    if (location.address > to->end)
        return std::nullopt;
    DkLocation out{};
    out.zone = zone;
    out.address = location.address;
    return out;
}

std::string ImZoneTable::ToText(const DkLocation& location)
{
    // %08llX pads to at least eight hex digits, and a full 64-bit address prints sixteen, so 64
    // bytes hold the longest name with its address.
    char text[64];
    const ImZone* zone = Find(location.zone);
    if (zone != nullptr)
        std::snprintf(text, sizeof text, "%s:0x%08llX", zone->name,
                      static_cast<unsigned long long>(location.address));
    else
        std::snprintf(text, sizeof text, "Zone%u:0x%08llX", static_cast<unsigned>(location.zone),
                      static_cast<unsigned long long>(location.address));
    return text;
}
