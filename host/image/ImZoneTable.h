#pragma once
// The memory zones of an ARM core as the kernel stand-in reports them. Zone ids are those the
// driver routes by: plain memory, the register file, memory of fixed access width, the
// semihosting pseudo-zone and the two coprocessors.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum ImZoneIds : DkZoneId
{
    ImZoneMemory = 0,
    ImZoneRegisters = 3,
    ImZoneMemory8 = 5,
    ImZoneMemory16 = 6,
    ImZoneMemory32 = 7,
    ImZoneMemory64 = 8,
    ImZoneSemihosting = 9,
    ImZoneCp15 = 10,
    ImZoneCp14 = 11,
};

struct ImZone
{
    DkZoneId id;
    const char* name;
    uint64_t start;
    uint64_t end;      // last address, inclusive
    bool targetMemory; // first flag: the zone is target memory addressed in bytes
    bool pickable;     // second flag: offered by the location picker
    bool special;      // third flag: registers, coprocessors or pseudo-zones
    uint16_t unitBits;
};

class ImZoneTable
{
public:
    // Zones in the order the kernel reports them; the first is the default zone.
    static const std::vector<ImZone>& All();
    static const ImZone* Find(DkZoneId id);
    // Exact, case-sensitive, as the driver compares zone names.
    static const ImZone* FindByName(std::string_view name);
    // The zone plain memory addresses belong to.
    static DkZoneId ForAddress(uint64_t address);
    static DkZoneInfo ToRecord(const ImZone& zone);

    static bool IsValid(const DkLocation& location);
    // Orders by zone position in the list, then by address; locations of unknown zones sort
    // after all known ones.
    static bool Less(const DkLocation& a, const DkLocation& b);
    static bool Equal(const DkLocation& a, const DkLocation& b);
    // Memory zones of fixed width view the same bytes: converting between them keeps the
    // address. Other conversions are refused.
    static std::optional<DkLocation> ToZone(const DkLocation& location, DkZoneId zone);
    // "Memory:0x00008000"; unknown zones print their id.
    static std::string ToText(const DkLocation& location);
};
