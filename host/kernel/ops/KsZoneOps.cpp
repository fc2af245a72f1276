// Zones, registers and locations of the core, answered from the image model.
#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/ops/KsArgs.h"
#include "kernel/ops/KsTextBuffer.h"

#include <cstdio>
#include <cstring>

namespace
{

using KsTextBuffer::CopyText;

// The zone count comes from the static zone table, not from any simulator state.
int32_t ZoneGetCount()
{
    return KsHandle<int32_t>(DkKop_Zone_GetCount, {}, 0,
                             [](KernelSim&) { return static_cast<int32_t>(ImZoneTable::All().size()); });
}

// index must be below the table size, so index == size gives -1. A null info also gives -1.
int32_t ZoneGetInfo(uint32_t index, DkZoneInfo* info)
{
    return KsHandle<int32_t>(DkKop_Zone_GetInfo, {KsArg::Int(index), KsArg::Ptr(info)}, -1,
                             [&](KernelSim&)
                             {
                                 const auto& zones = ImZoneTable::All();
                                 if (!info || index >= zones.size())
                                     return -1;
                                 *info = ImZoneTable::ToRecord(zones[index]);
                                 return 0;
                             });
}

// The register count comes from the target model's register set.
int32_t RegisterGetCount()
{
    return KsHandle<int32_t>(DkKop_Register_GetCount, {}, 0,
                             [](KernelSim& sim)
                             { return static_cast<int32_t>(sim.Target().Model().Registers().Count()); });
}

// Bounds-checked like ZoneGetInfo. The record is built by the register set from the register at
// that index.
int32_t RegisterGetInfo(uint32_t index, DkRegisterInfoRecord* info)
{
    return KsHandle<int32_t>(DkKop_Register_GetInfo, {KsArg::Int(index), KsArg::Ptr(info)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const ImRegisterSet& registers = sim.Target().Model().Registers();
                                 if (!info || index >= registers.Count())
                                     return -1;
                                 *info = registers.ToRecord(registers.At(index));
                                 return 0;
                             });
}

int32_t RegisterFindByName(const char* name, DkRegisterInfoRecord* info, uint8_t flag)
{
    // A null name is treated as not found. Both not found and a null info give -1. flag is not
    // used.
    return KsHandle<int32_t>(DkKop_Register_FindByName,
                             {KsArg::Str(name), KsArg::Ptr(info), KsArg::Int(flag)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const ImRegisterSet& registers = sim.Target().Model().Registers();
                                 const ImRegister* found = name ? registers.Find(name) : nullptr;
                                 if (!found || !info)
                                     return -1;
                                 *info = registers.ToRecord(*found);
                                 return 0;
                             });
}

int32_t RegisterFindByLocation(const DkLocation* location, DkRegisterInfoRecord* info)
{
    return KsHandle<int32_t>(DkKop_Register_FindByLocation, {Loc(location), KsArg::Ptr(info)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // Only locations in the register zone are accepted. Their address
                                 // is looked up as a register position through FindAt.
                                 if (!location || !info || location->zone != ImZoneRegisters)
                                     return -1;
                                 const ImRegisterSet& registers = sim.Target().Model().Registers();
                                 const ImRegister* found = registers.FindAt(location->address);
                                 if (!found)
                                     return -1;
                                 *info = registers.ToRecord(*found);
                                 return 0;
                             });
}

int32_t AsmSymbolGetInfo(DkHandle symbol, DkRegisterInfoRecord* info)
{
    // The symbol must exist in the image. Its assembler info fills the same record type that the
    // register lookups use.
    return KsHandle<int32_t>(DkKop_AsmSymbol_GetInfo, {KsArg::Int(symbol), KsArg::Ptr(info)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const ImImage* image = sim.Target().Image();
                                 if (!image || !info || !image->Symbol(symbol))
                                     return -1;
                                 *info = image->AsmInfoRecord(symbol);
                                 return 0;
                             });
}

int32_t LocationDescribe(const DkLocation* location, uint32_t bufferSize, char* buffer)
{
    // Only memory-zone locations are described. An empty description gives 0 and leaves the buffer
    // untouched, so 1 means text was copied.
    return KsHandle<int32_t>(DkKop_Location_Describe,
                             {Loc(location), KsArg::Int(bufferSize), KsArg::Ptr(buffer)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImImage* image = sim.Target().Image();
                                 if (!location || !image || location->zone != ImZoneMemory)
                                     return 0;
                                 const std::string text = image->DescribeAddress(location->address);
                                 if (text.empty())
                                     return 0;
                                 CopyText(text, buffer, bufferSize);
                                 return 1;
                             });
}

int32_t RegisterOp150()
{
    // Always gives 0.
    return KsHandle<int32_t>(DkKop_Register_Op150, {}, 0, [](KernelSim&) { return 0; });
}

// The name of the register at an index.
int32_t RegisterOp154(uint32_t first, uint32_t bufferSize, char* buffer, uint32_t second)
{
    // first is a register index, and -1 means it is out of range. second is not used.
    return KsHandle<int32_t>(
        DkKop_Register_Op154,
        {KsArg::Int(first), KsArg::Int(bufferSize), KsArg::Ptr(buffer), KsArg::Int(second)}, -1,
        [&](KernelSim& sim)
        {
            const ImRegisterSet& registers = sim.Target().Model().Registers();
            if (first >= registers.Count())
                return -1;
            CopyText(registers.At(first).name, buffer, bufferSize);
            return 0;
        });
}

int32_t LocationIsValid(const DkLocation* location)
{
    // A null location gives 0. Otherwise the zone table decides.
    return KsHandle<int32_t>(DkKop_Location_IsValid, {Loc(location)}, 0,
                             [&](KernelSim&) { return location && ImZoneTable::IsValid(*location) ? 1 : 0; });
}

int32_t LocationEqual(const DkLocation* a, const DkLocation* b)
{
    // Either pointer being null gives 0. Otherwise the zone table's equality decides.
    return KsHandle<int32_t>(DkKop_Location_Equal, {Loc(a), Loc(b)}, 0,
                             [&](KernelSim&) { return a && b && ImZoneTable::Equal(*a, *b) ? 1 : 0; });
}

int32_t LocationLess(const DkLocation* a, const DkLocation* b)
{
    // Uses the zone table's ordering, and gives 0 when either pointer is null.
    return KsHandle<int32_t>(DkKop_Location_Less, {Loc(a), Loc(b)}, 0,
                             [&](KernelSim&) { return a && b && ImZoneTable::Less(*a, *b) ? 1 : 0; });
}

int32_t LocationToZone(const DkLocation* location, DkZoneId zone, DkLocation* out)
{
    // Gives 1 and fills out only when the zone table can express the location in the asked zone.
    // Otherwise out is left as it was and the call gives 0.
    return KsHandle<int32_t>(DkKop_Location_ToZone, {Loc(location), KsArg::Int(zone), KsArg::Ptr(out)}, 0,
                             [&](KernelSim&)
                             {
                                 if (!location || !out)
                                     return 0;
                                 const std::optional<DkLocation> converted =
                                     ImZoneTable::ToZone(*location, zone);
                                 if (!converted)
                                     return 0;
                                 out->zone = converted->zone;
                                 out->address = converted->address;
                                 return 1;
                             });
}

// The model has one frame: a location translates to itself in any context the stand-in knows.
int32_t LocationTranslate(DkHandle context, const DkLocation* location, DkLocation* out)
{
    // With only one frame, translation is the identity. It gives 1 once the context is known and
    // the location is valid, and 0 for any null pointer or failed check.
    return KsHandle<int32_t>(
        DkKop_Location_Translate, {KsArg::Int(context), Loc(location), KsArg::Ptr(out)}, 0,
        [&](KernelSim& sim)
        {
            if (!location || !out || !sim.Target().IsContext(context) || !ImZoneTable::IsValid(*location))
                return 0;
            out->zone = location->zone;
            out->address = location->address;
            return 1;
        });
}

int32_t LocationToText(const DkLocation* location, uint32_t bufferSize, char* buffer)
{
    // Gives 0 only for a null location. Any other location gives 1 after its text is copied.
    return KsHandle<int32_t>(DkKop_Location_ToText,
                             {Loc(location), KsArg::Int(bufferSize), KsArg::Ptr(buffer)}, 0,
                             [&](KernelSim&)
                             {
                                 if (!location)
                                     return 0;
                                 CopyText(ImZoneTable::ToText(*location), buffer, bufferSize);
                                 return 1;
                             });
}

int32_t ZoneForAddress(DkLocation* location, uint8_t flag)
{
    // Works in place: the zone is overwritten with the zone the table picks for the address, and
    // the address is kept. Gives -1 only for a null location. flag is not used.
    return KsHandle<int32_t>(DkKop_Zone_ForAddress, {Loc(location), KsArg::Int(flag)}, -1,
                             [&](KernelSim&)
                             {
                                 if (!location)
                                     return -1;
                                 location->zone = ImZoneTable::ForAddress(location->address);
                                 return 0;
                             });
}

} // namespace

void KsRegisterZoneOps(KsOpRegistry& registry);

void KsRegisterZoneOps(KsOpRegistry& registry)
{
    // Binds each zone, register and location op name to its function.
    KS_OP(registry, Zone_GetCount, ZoneGetCount);
    KS_OP(registry, Zone_GetInfo, ZoneGetInfo);
    KS_OP(registry, Register_GetCount, RegisterGetCount);
    KS_OP(registry, Register_GetInfo, RegisterGetInfo);
    KS_OP(registry, Register_FindByName, RegisterFindByName);
    KS_OP(registry, Register_FindByLocation, RegisterFindByLocation);
    KS_OP(registry, AsmSymbol_GetInfo, AsmSymbolGetInfo);
    KS_OP(registry, Location_Describe, LocationDescribe);
    KS_OP(registry, Register_Op150, RegisterOp150);
    KS_OP(registry, Register_Op154, RegisterOp154);
    KS_OP(registry, Location_IsValid, LocationIsValid);
    KS_OP(registry, Location_Equal, LocationEqual);
    KS_OP(registry, Location_Less, LocationLess);
    KS_OP(registry, Location_ToZone, LocationToZone);
    KS_OP(registry, Location_Translate, LocationTranslate);
    KS_OP(registry, Location_ToText, LocationToText);
    KS_OP(registry, Zone_ForAddress, ZoneForAddress);
}
