#pragma once
// A memory zone of the kernel, named by its id, and the zone table read from the kernel when
// set-up completes. The first zone the kernel lists is the default zone of every default
// zone and location.
#include "abi/DkLocation.h"

#include <cstdint>
#include <string>
#include <vector>

class DkZone
{
public:
    // The default zone as the table holds it at this moment (0 before the table is loaded).
    DkZone();
    explicit DkZone(uint32_t id) : id_(id) {}

    uint32_t GetId() const { return id_; }
    bool operator==(const DkZone& other) const { return id_ == other.id_; }

    // Properties looked up in the zone table; a zone not in the table answers an empty name,
    // 0 and false.
    std::string GetName() const;
    uint64_t GetStart() const;
    uint64_t GetEnd() const;
    bool GetFlag1() const;
    bool GetFlag2() const;
    bool GetFlag3() const;
    uint16_t GetUnitBits() const;
    uint16_t GetUnitSize() const;

    // The first flag of the zone a location lies in.
    static bool GetFlag1(const DkLocation& location);

private:
    uint32_t id_;
};

// Bytes one unit of `bits` occupies, rounded up to a power of two; 0 for a width outside 1..64.
uint16_t UnitSizeForBits(uint16_t bits);

// The zone the kernel places an address in; every caller passes true for the flag.
DkZone ZoneForAddress(bool flag, uint64_t address);

// Reads the kernel's zone list into the table (once per load of the driver).
void LoadZoneTable();
// Empties the table; the default zone stays as it was.
void ClearZoneTable();
// Exact, case-sensitive; `out` is left alone when the name is unknown.
bool FindZoneByName(const std::string& name, DkZone& out);
bool FindZoneById(uint32_t id, DkZone& out);
// Appends every zone in the kernel's order, after what `zones` already holds.
void GetAllZones(std::vector<DkZone>& zones);
