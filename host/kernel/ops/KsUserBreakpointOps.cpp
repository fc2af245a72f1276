// The kernel's breakpoint list: categories the driver registers, and the breakpoints it
// registers under them, which the kernel knows by the object the driver passed.
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"

namespace
{

// Handles and arrays are issued and released under these kinds, so each release must name the same
// kind as its issue. Each enumerate op issues its list under its own kind, and only its matching
// free op releases that kind.
constexpr const char* kCategoryKind = "breakpoint category";
constexpr const char* kBreakpointKind = "user breakpoint";
constexpr const char* kListKind = "user breakpoint list";
constexpr const char* kListKind2 = "user breakpoint list (all)";

DkHandle CategoryRegister(uint32_t clientId, void* category)
{
    return KsHandle<DkHandle>(DkKop_BreakCategory_Register, {KsArg::Int(clientId), KsArg::Ptr(category)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  // A null category or a client id other than the assigned one
                                  // returns 0 without issuing a handle.
                                  if (!category || clientId != sim.Model().AssignedClientId())
                                      return 0;
                                  // The handle is issued first and then maps to the driver's
                                  // category object, which UserBreakpointCategory hands back
                                  // later.
                                  const DkHandle handle = sim.Ownership().IssueHandle(kCategoryKind);
                                  sim.Interaction().PutCategory(handle, category);
                                  return handle;
                              });
}

// The category's breakpoints go with it.
void CategoryUnregister(DkHandle category)
{
    KsHandleVoid(DkKop_BreakCategory_Unregister, {KsArg::Int(category)},
                 [&](KernelSim& sim)
                 {
                     // The category handle is released, then each breakpoint filed under it is
                     // released and dropped, and the category is dropped last. The breakpoint list
                     // is read while the category is still stored.
                     sim.Ownership().ReleaseHandle(category, kCategoryKind, "BreakCategory_Unregister");
                     for (const KsUserBreakpoint& breakpoint : sim.Interaction().UserBreakpoints(category))
                     {
                         sim.Ownership().ReleaseHandle(breakpoint.handle, kBreakpointKind,
                                                       "BreakCategory_Unregister");
                         sim.Interaction().DropUserBreakpoint(breakpoint.handle);
                     }
                     sim.Interaction().DropCategory(category);
                 });
}

DkHandle Create(KernelSim& sim, DkHandle category, void* object, bool uleForm)
{
    // Both checks come before IssueHandle, so a failed create consumes no handle and returns 0.
    if (!object || !sim.Interaction().Category(category))
        return 0;
    KsUserBreakpoint breakpoint;
    breakpoint.handle = sim.Ownership().IssueHandle(kBreakpointKind);
    breakpoint.category = category;
    breakpoint.object = object;
    // uleForm is the only difference between the two create ops.
    breakpoint.uleForm = uleForm;
    sim.Interaction().PutUserBreakpoint(breakpoint);
    return breakpoint.handle;
}

DkHandle UserBreakpointCreate(DkHandle category, void* object)
{
    return KsHandle<DkHandle>(DkKop_UserBreakpoint_Create, {KsArg::Int(category), KsArg::Ptr(object)}, 0,
                              [&](KernelSim& sim) { return Create(sim, category, object, false); });
}

DkHandle UleUserBreakpointCreate(DkHandle category, void* object)
{
    return KsHandle<DkHandle>(DkKop_UleUserBreakpoint_Create, {KsArg::Int(category), KsArg::Ptr(object)}, 0,
                              [&](KernelSim& sim) { return Create(sim, category, object, true); });
}

void UserBreakpointDelete(DkHandle handle)
{
    KsHandleVoid(DkKop_UserBreakpoint_Delete, {KsArg::Int(handle)},
                 [&](KernelSim& sim)
                 {
                     // The handle is released before the breakpoint record is dropped, the same
                     // order CategoryUnregister uses.
                     sim.Ownership().ReleaseHandle(handle, kBreakpointKind, "UserBreakpoint_Delete");
                     sim.Interaction().DropUserBreakpoint(handle);
                 });
}

// The breakpoint's id is its handle.
uint32_t UserBreakpointGetId(DkHandle handle)
{
    return KsHandle<uint32_t>(DkKop_UserBreakpoint_GetId, {KsArg::Int(handle)}, 0,
                              [&](KernelSim& sim) -> uint32_t
                              { return sim.Interaction().UserBreakpoint(handle) ? handle : 0; });
}

void* UserBreakpointCategory(DkHandle handle)
{
    return KsHandle<void*>(DkKop_UserBreakpoint_Op4B8, {KsArg::Int(handle)}, nullptr,
                           [&](KernelSim& sim) -> void*
                           {
                               const std::optional<KsUserBreakpoint> breakpoint =
                                   sim.Interaction().UserBreakpoint(handle);
                               // Returns the object stored for the breakpoint's category, or null
                               // when either the breakpoint or its category is unknown.
                               return breakpoint ? sim.Interaction().Category(breakpoint->category) : nullptr;
                           });
}

int32_t List(KernelSim& sim, void*** array, DkHandle category, const char* kind)
{
    // A null out-pointer returns 0 untouched. Otherwise *array is cleared first, so an empty list
    // gives null and 0 with no array issued.
    if (!array)
        return 0;
    *array = nullptr;
    const std::vector<KsUserBreakpoint> breakpoints = sim.Interaction().UserBreakpoints(category);
    if (breakpoints.empty())
        return 0;
    // The array holds the driver's objects in the order UserBreakpoints returns them. It stays
    // issued until the matching FreeList or FreeList2 releases it under the same kind.
    auto* objects = static_cast<void**>(sim.Ownership().IssueArray(breakpoints.size() * sizeof(void*), kind));
    for (size_t i = 0; i < breakpoints.size(); ++i)
        objects[i] = breakpoints[i].object;
    *array = objects;
    return static_cast<int32_t>(breakpoints.size());
}

int32_t Enumerate(void*** array, DkHandle category)
{
    return KsHandle<int32_t>(DkKop_UserBreakpoint_Enumerate, {KsArg::Ptr(array), KsArg::Int(category)}, 0,
                             [&](KernelSim& sim) { return List(sim, array, category, kListKind); });
}

void FreeList(void** array)
{
    KsHandleVoid(DkKop_UserBreakpoint_FreeList, {KsArg::Ptr(array)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseArray(array, kListKind, "UserBreakpoint_FreeList"); });
}

int32_t EnumerateAll(void*** array)
{
    return KsHandle<int32_t>(DkKop_UserBreakpoint_EnumerateAll, {KsArg::Ptr(array)}, 0,
                             [&](KernelSim& sim) { return List(sim, array, 0, kListKind2); });
}

void FreeList2(void** array)
{
    KsHandleVoid(DkKop_UserBreakpoint_FreeList2, {KsArg::Ptr(array)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseArray(array, kListKind2, "UserBreakpoint_FreeList2"); });
}

} // namespace

void KsRegisterUserBreakpointOps(KsOpRegistry& registry)
{
    // Binds each op id to its handler; the op-id name and the handler name differ for the category
    // getter.
    KS_OP(registry, BreakCategory_Register, CategoryRegister);
    KS_OP(registry, BreakCategory_Unregister, CategoryUnregister);
    KS_OP(registry, UserBreakpoint_Create, UserBreakpointCreate);
    KS_OP(registry, UleUserBreakpoint_Create, UleUserBreakpointCreate);
    KS_OP(registry, UserBreakpoint_Delete, UserBreakpointDelete);
    KS_OP(registry, UserBreakpoint_GetId, UserBreakpointGetId);
    KS_OP(registry, UserBreakpoint_Op4B8, UserBreakpointCategory);
    KS_OP(registry, UserBreakpoint_Enumerate, Enumerate);
    KS_OP(registry, UserBreakpoint_FreeList, FreeList);
    KS_OP(registry, UserBreakpoint_EnumerateAll, EnumerateAll);
    KS_OP(registry, UserBreakpoint_FreeList2, FreeList2);
}
