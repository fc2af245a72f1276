#include "kernelapi/DkZone.h"

#include "kernelapi/internal/DkKernelCall.h"

#include <array>
#include <map>

namespace
{

// The table's copy of one zone. The name is copied when the table is loaded: the kernel's
// text is only guaranteed while its zone list is unchanged, and the table outlives that.
struct ZoneEntry
{
    uint32_t id = 0;
    std::string name;
    uint64_t start = 0;
    uint64_t end = 0;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    uint16_t unitBits = 0;
};

struct ZoneTable
{
    std::map<uint32_t, ZoneEntry> byId;
    std::map<std::string, ZoneEntry> byName;
    std::vector<uint32_t> order;
    uint32_t defaultZone = 0;
};

ZoneTable& Table()
{
    static ZoneTable table;
    return table;
}

const ZoneEntry* Find(uint32_t id)
{
    const auto found = Table().byId.find(id);
    return found == Table().byId.end() ? nullptr : &found->second;
}

ZoneEntry EntryFrom(const DkZoneInfo& info)
{
    return ZoneEntry{info.zone,       info.name ? info.name : "",
                     info.start,      info.end,
                     info.flag1 != 0, info.flag2 != 0,
                     info.flag3 != 0, info.unitBits};
}

// Index = width in bits; widths outside 1..64 have no unit size.
constexpr std::array<uint16_t, 65> kUnitSizeByBits = []
{
    std::array<uint16_t, 65> sizes{};
    for (size_t bits = 1; bits <= 64; ++bits)
        sizes[bits] = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
    return sizes;
}();

} // namespace

DkZone::DkZone() : id_(Table().defaultZone) {}

std::string DkZone::GetName() const
{
    const ZoneEntry* zone = Find(id_);
    return zone ? zone->name : std::string();
}

uint64_t DkZone::GetStart() const
{
    const ZoneEntry* zone = Find(id_);
    return zone ? zone->start : 0;
}

uint64_t DkZone::GetEnd() const
{
    const ZoneEntry* zone = Find(id_);
    return zone ? zone->end : 0;
}

bool DkZone::GetFlag1() const
{
    const ZoneEntry* zone = Find(id_);
    return zone && zone->flag1;
}

bool DkZone::GetFlag2() const
{
    const ZoneEntry* zone = Find(id_);
    return zone && zone->flag2;
}

bool DkZone::GetFlag3() const
{
    const ZoneEntry* zone = Find(id_);
    return zone && zone->flag3;
}

uint16_t DkZone::GetUnitBits() const
{
    const ZoneEntry* zone = Find(id_);
    return zone ? zone->unitBits : 0;
}

uint16_t DkZone::GetUnitSize() const
{
    return UnitSizeForBits(GetUnitBits());
}

bool DkZone::GetFlag1(const DkLocation& location)
{
    return DkZone(location.zone).GetFlag1();
}

uint16_t UnitSizeForBits(uint16_t bits)
{
    return bits < kUnitSizeByBits.size() ? kUnitSizeByBits[bits] : 0;
}

DkZone ZoneForAddress(bool flag, uint64_t address)
{
    DkLocation record{};
    record.address = address;
    if (const auto forAddress = KernelOp<DkKopFn_Zone_ForAddress>(DkKop_Zone_ForAddress))
        forAddress(&record, flag ? 1 : 0);
    return DkZone(record.zone);
}

void LoadZoneTable()
{
    const auto count = KernelOp<DkKopFn_Zone_GetCount>(DkKop_Zone_GetCount);
    const auto getInfo = KernelOp<DkKopFn_Zone_GetInfo>(DkKop_Zone_GetInfo);
    if (!count || !getInfo)
        return;
    // A reload replaces what an earlier load read: the kernel's list is the authority, and
    // zones it no longer reports must not stay listed twice or at all.
    ClearZoneTable();
    ZoneTable& table = Table();
    // The count is asked again before every step: the kernel's list is the authority.
    for (uint16_t index = 0; index < static_cast<uint16_t>(count()); ++index)
    {
        DkZoneInfo info{};
        getInfo(index, &info);
        const ZoneEntry entry = EntryFrom(info);
        table.byId[entry.id] = entry;
        table.byName[entry.name] = entry;
        table.order.push_back(entry.id);
        if (index == 0)
            table.defaultZone = entry.id;
    }
}

void ClearZoneTable()
{
    ZoneTable& table = Table();
    table.byId.clear();
    table.byName.clear();
    table.order.clear();
}

bool FindZoneByName(const std::string& name, DkZone& out)
{
    const auto found = Table().byName.find(name);
    if (found == Table().byName.end())
        return false;
    out = DkZone(found->second.id);
    return true;
}

bool FindZoneById(uint32_t id, DkZone& out)
{
    if (!Find(id))
        return false;
    out = DkZone(id);
    return true;
}

void GetAllZones(std::vector<DkZone>& zones)
{
    const std::vector<uint32_t>& order = Table().order;
    zones.reserve(zones.size() + order.size());
    for (const uint32_t id : order)
        zones.emplace_back(id);
}
