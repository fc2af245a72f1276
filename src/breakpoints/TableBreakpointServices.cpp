/*
 * Implements the driver's breakpoint services and hit dispatcher by forwarding each call to the
 * physical breakpoint table and to the persistence, category and macro functions, adapting the
 * argument forms where they differ.
 */
#include "breakpoints/TableBreakpointServices.h"

#include "breakpoints/DbuBreakpointWindows.h"

#include "breakpoints/DbpBreakpointPersistence.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/DbpMacroFunctions.h"
#include "breakpoints/DbuBreakpointWindows.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "breakpoints/TdCodeBreakpoint.h"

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

int32_t TableBreakpointServices::BreakpointFromText(const std::string& text)
{
    return CreateBreakpointFromText(text);
}

bool TableBreakpointServices::BreakpointToText(uint32_t id, std::string& text)
{
    // True only when serialization returns 0.
    return SerializeBreakpointById(id, text) == 0;
}

uint32_t TableBreakpointServices::NewMacroCodeBreakpoint(const TdMacroCodeBreak& given)
{
    // Copies the macro's fields into a code-kind descriptor, with conditionTrue going into
    // conditionType.
    TdCodeKindBpDescriptor descriptor;
    descriptor.location = given.location;
    descriptor.skipCount = given.skipCount;
    descriptor.condition = given.condition;
    descriptor.conditionType = given.conditionTrue;
    descriptor.action = given.action;
    // Created under the code-kind category key; the id returned is whatever CreateMacroBreakpoint
    // gives.
    return Dbp::CreateMacroBreakpoint("zel_arm_breakpoint_code_kind", descriptor);
}

uint32_t TableBreakpointServices::NewMacroLogBreakpoint(const TdMacroLogBreak& given)
{
    Dbp::LogDescriptor descriptor;
    descriptor.location = given.location;
    descriptor.message = given.message;
    descriptor.messageIsArguments = given.messageIsArguments;
    descriptor.condition = given.condition;
    descriptor.conditionType = given.conditionTrue;
    return Dbp::CreateMacroBreakpoint("zel_std_breakpoint_log", descriptor);
}

void TableBreakpointServices::ClearMacroBreakpoint(uint32_t id)
{
    ::ClearMacroBreakpoint(id);
}

void TableBreakpointServices::CreateBreakpointCategory(const char* key)
{
    // Links the code breakpoint kind before the category is created; a null key is passed on as an
    // empty string.
    LinkCodeBreakpointKind();
    ::CreateBreakpointCategory(key ? key : "");
}

void TableBreakpointServices::SetDefaultCodeBreakpointKind(uint32_t kind)
{
    ::SetDefaultCodeBreakpointKind(kind);
}

void TableBreakpointServices::RegisterBreakpointWindows()
{
    DbuRegisterBreakpointWindows();
}

void TableBreakpointServices::DestroyBreakpointCategories()
{
    ::DestroyBreakpointCategories();
}

void TableBreakpointServices::LoadBreakpoints()
{
    // The migrator is installed before loading, so stored breakpoints are read through it.
    SetBreakpointMigrator(&CodeBreakpointMigrator());
    ::LoadBreakpoints();
}

void TableBreakpointServices::SaveBreakpoints()
{
    ::SaveBreakpoints();
}

void TableBreakpointServices::RefreshAllBreakpoints()
{
    ::RefreshAllBreakpoints();
}

void TableBreakHitDispatcher::ResetBreakHits(int core)
{
    ::ResetBreakHits(core);
}

void TableBreakHitDispatcher::DispatchHits(const std::vector<TdHitRecord>& hits)
{
    // Every hit is dispatched as core 0, so only core 0's record collects answers; only location,
    // type, value, name and keep are copied into the record.
    for (const TdHitRecord& hit : hits)
    {
        TdBreakRecord record;
        record.location = hit.location;
        record.type = hit.type;
        record.value = hit.value;
        record.name = hit.name;
        record.keep = hit.keep;
        DispatchPhysicalHit(record, 0);
    }
}

int TableBreakHitDispatcher::GetBreakHitAction(int core)
{
    return ::GetBreakHitAction(core);
}

std::vector<uint32_t> TableBreakHitDispatcher::GetBreakHitOwners(int core)
{
    // Owners that are not system breakpoints map to 0 and are dropped, so only handles set through
    // SetSystemBreak are returned.
    std::vector<Dbp::BreakHandler*> owners;
    ::GetBreakHitOwners(core, owners);
    std::vector<uint32_t> ids;
    for (const Dbp::BreakHandler* owner : owners)
        if (const uint32_t id = SystemBreakId(owner); id != 0)
            ids.push_back(id);
    return ids;
}

TableBreakpointServices& TheTableBreakpointServices()
{
    // Function-local statics are created on the first call and shared by every caller.
    static TableBreakpointServices services;
    return services;
}

TableBreakHitDispatcher& TheTableBreakHitDispatcher()
{
    static TableBreakHitDispatcher dispatcher;
    return dispatcher;
}
