#include "breakpoints/TableBreakpointServices.h"

#include "breakpoints/PhysicalBreakTable.h"

int16_t TableBreakpointServices::SetSystemBreak(const TdBreakRecord& record, uint32_t& handle)
{
    return DbBreakSetHelper(record, handle);
}

int16_t TableBreakpointServices::ClearSystemBreak(uint32_t handle)
{
    return DbBreakClearHelper(handle);
}

uint32_t TableBreakpointServices::HitBreakpointIds(uint32_t* buffer, uint32_t capacity)
{
    return GetHitBreakpointIds(buffer, capacity);
}

void TableBreakpointServices::ClearMacroBreakpoint(uint32_t id)
{
    ::ClearMacroBreakpoint(id);
}

TableBreakpointServices& TheTableBreakpointServices()
{
    static TableBreakpointServices services;
    return services;
}
