// Plain answers for contexts, locations and values that running the target, location
// expressions and macro calls need. They are registered before every other area, so an area
// that models contexts, locations or values in full replaces them index by index.
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"

namespace
{

// The stand-in's one context: borrowed by every caller, never freed.
constexpr DkHandle kContext = 1;
constexpr const char* kValueKind = "value";

DkHandle GetCurrentExecution()
{
    // The current-execution query and the current-context query both answer with handle 1, so
    // callers cannot tell them apart.
    return KsHandle<DkHandle>(DkKop_Context_GetCurrentExecution, {}, 0, [](KernelSim&) { return kContext; });
}

DkHandle GetCurrent()
{
    return KsHandle<DkHandle>(DkKop_Context_GetCurrent, {}, 0, [](KernelSim&) { return kContext; });
}

DkHandle GetStackLevel(uint32_t level)
{
    // Only level 0 maps to the context, and any deeper level gives handle 0. A caller that walks
    // levels 0, 1, 2 therefore gets a context once and then 0.
    return KsHandle<DkHandle>(DkKop_Context_GetStackLevel, {KsArg::Int(level)}, 0,
                              [&](KernelSim&) { return level == 0 ? kContext : DkHandle{0}; });
}

int32_t IsValidContext(DkHandle context)
{
    // Only handle 1 counts as valid: handle 0, a freed value handle or any other number gives 0.
    return KsHandle<int32_t>(DkKop_Context_IsValid, {KsArg::Int(context)}, 0,
                             [&](KernelSim&) { return context == kContext ? 1 : 0; });
}

// The context runs on the first core.
uint32_t GetCore(DkHandle context)
{
    return KsHandle<uint32_t>(DkKop_Context_GetCore, {KsArg::Int(context)}, 0, [](KernelSim&) { return 0u; });
}

// Zone 0 is the only zone; every address in it is valid.
int32_t LocationIsValid(const DkLocation* location)
{
    // A null pointer is rejected before the zone is read, and the address is never looked at. For
    // example, zone 0 with any address gives 1, and zone 2 gives 0.
    return KsHandle<int32_t>(DkKop_Location_IsValid, {KsArg::Ptr(location)}, 0,
                             [&](KernelSim&) { return location && location->zone == 0 ? 1 : 0; });
}

DkHandle ValueCreate()
{
    // Each new handle is tagged with kValueKind so that ValueFree can release it under the same
    // kind. It is paired with an Empty value, which the getters and ValueFormat report as having
    // nothing until a setter fills it.
    return KsHandle<DkHandle>(DkKop_Value_Create, {}, 0,
                              [](KernelSim& sim)
                              {
                                  const DkHandle handle = sim.Ownership().IssueHandle(kValueKind);
                                  sim.Interaction().PutValue(handle, KsValue{});
                                  return handle;
                              });
}

void ValueFree(DkHandle value)
{
    KsHandleVoid(DkKop_Value_Free, {KsArg::Int(value)},
                 [&](KernelSim& sim)
                 {
                     // The ownership release, labelled with the op name, happens before the value
                     // is dropped from the interaction store.
                     sim.Ownership().ReleaseHandle(value, kValueKind, "Value_Free");
                     sim.Interaction().DropValue(value);
                 });
}

// True (1) when the value has an integer or a location, as the kernel answers.
int32_t ValueGetInteger(DkHandle value, int64_t* out)
{
    return KsHandle<int32_t>(DkKop_Value_GetInteger, {KsArg::Int(value), KsArg::Ptr(out)}, 0,
                             [&](KernelSim& sim)
                             {
                                 // The lookup yields no value for a handle that was never created
                                 // or was already freed, and the result is then 0 with out left
                                 // unwritten.
                                 const std::optional<KsValue> held = sim.Interaction().Value(value);
                                 if (!held || !out || held->kind != KsValue::Kind::Integer)
                                     return 0;
                                 *out = held->integer;
                                 return 1;
                             });
}

int32_t ValueGetLocationValue(DkHandle value, DkLocation* out)
{
    return KsHandle<int32_t>(DkKop_Value_GetLocationValue, {KsArg::Int(value), KsArg::Ptr(out)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<KsValue> held = sim.Interaction().Value(value);
                                 if (!held || !out)
                                     return 0;
                                 // A Location value is copied as it is. An Integer is turned into
                                 // a location with its first two fields zero and the integer, cast
                                 // to unsigned 64-bit, as the third, so -1 becomes
                                 // 0xFFFFFFFFFFFFFFFF. Any other kind gives 0.
                                 if (held->kind == KsValue::Kind::Location)
                                     *out = held->location;
                                 else if (held->kind == KsValue::Kind::Integer)
                                     *out = {0, 0, static_cast<uint64_t>(held->integer)};
                                 else
                                     return 0;
                                 return 1;
                             });
}

int32_t ValueFormat(DkHandle value, uint32_t format, uint8_t flag, DkHandle context, char** text)
{
    return KsHandle<int32_t>(
        DkKop_Value_Format,
        {KsArg::Int(value), KsArg::Int(format), KsArg::Int(flag), KsArg::Int(context), KsArg::Ptr(text)}, -1,
        [&](KernelSim& sim)
        {
            const std::optional<KsValue> held = sim.Interaction().Value(value);
            // Format, flag and context are ignored. An Empty value, meaning one created but never
            // set, cannot be formatted and gives -1. Otherwise the text returned is one issued by
            // Ownership.
            if (!held || !text || held->kind == KsValue::Kind::Empty)
                return -1;
            *text = sim.Ownership().IssueText(held->Formatted());
            return 0;
        });
}

int32_t ValueSetSigned(DkHandle value, uint32_t low, uint32_t high)
{
    return KsHandle<int32_t>(
        DkKop_Value_SetSigned, {KsArg::Int(value), KsArg::Int(low), KsArg::Int(high)}, -1,
        [&](KernelSim& sim)
        {
            // The high word fills the upper 32 bits, so high 0xFFFFFFFF and low 0xFFFFFFFE give
            // 0xFFFFFFFFFFFFFFFE, which reads as -2 once cast to signed.
            const auto bits = (uint64_t{high} << 32) | low;
            // SetValue reports false for a handle the store does not hold, and that becomes -1.
            return sim.Interaction().SetValue(value, KsValue::Int(static_cast<int64_t>(bits))) ? 0 : -1;
        });
}

int32_t ValueAssignText(DkHandle value, const char* text)
{
    return KsHandle<int32_t>(DkKop_Value_AssignText, {KsArg::Int(value), KsArg::Str(text)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // A null text is refused before the store is touched, so the
                                 // value keeps whatever it held.
                                 if (!text)
                                     return -1;
                                 return sim.Interaction().SetValue(value, KsValue::Str(text)) ? 0 : -1;
                             });
}

} // namespace

void KsRegisterInteractionSupportOps(KsOpRegistry& registry)
{
    KS_OP(registry, Context_GetCurrentExecution, GetCurrentExecution);
    KS_OP(registry, Context_GetCurrent, GetCurrent);
    KS_OP(registry, Context_GetStackLevel, GetStackLevel);
    KS_OP(registry, Context_IsValid, IsValidContext);
    KS_OP(registry, Context_GetCore, GetCore);
    KS_OP(registry, Location_IsValid, LocationIsValid);
    KS_OP(registry, Value_Create, ValueCreate);
    KS_OP(registry, Value_Free, ValueFree);
    KS_OP(registry, Value_GetInteger, ValueGetInteger);
    KS_OP(registry, Value_GetLocationValue, ValueGetLocationValue);
    KS_OP(registry, Value_Format, ValueFormat);
    KS_OP(registry, Value_SetSigned, ValueSetSigned);
    KS_OP(registry, Value_AssignText, ValueAssignText);
}
