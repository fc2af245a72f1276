// Services, resolvers and library support.
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"

#include <algorithm>
#include <cstring>

namespace
{

void AliasResolverRegister(uint32_t clientId, void* resolver)
{
    // The client id is neither checked nor stored, unlike in Macro_Register. A second registration
    // replaces the first resolver, and unregistering clears it whoever calls.
    KsHandleVoid(DkKop_AliasResolver_Register, {KsArg::Int(clientId), KsArg::Ptr(resolver)},
                 [&](KernelSim& sim) { sim.Model().SetAliasResolver(resolver); });
}

void AliasResolverUnregister()
{
    KsHandleVoid(DkKop_AliasResolver_Unregister, {},
                 [](KernelSim& sim) { sim.Model().SetAliasResolver(nullptr); });
}

void PathExpanderRegister(uint32_t clientId, void* expander)
{
    // The path expander follows the same rules as the alias resolver: it is kept per model,
    // replaced on re-registration, and cleared to null.
    KsHandleVoid(DkKop_PathExpander_Register, {KsArg::Int(clientId), KsArg::Ptr(expander)},
                 [&](KernelSim& sim) { sim.Model().SetPathExpander(expander); });
}

void PathExpanderUnregister()
{
    KsHandleVoid(DkKop_PathExpander_Unregister, {},
                 [](KernelSim& sim) { sim.Model().SetPathExpander(nullptr); });
}

int32_t ServiceGetList(char* buffer, uint32_t bufferSize)
{
    return KsHandle<int32_t>(DkKop_Service_GetList, {KsArg::Ptr(buffer), KsArg::Int(bufferSize)}, 0,
                             [&](KernelSim& sim)
                             {
                                 // As many bytes as fit are copied, with no terminator added, and
                                 // the count copied is returned. A 40-byte list in a 16-byte
                                 // buffer gives 16, so a result equal to bufferSize may mean
                                 // truncation. A null buffer gives 0.
                                 const std::string bytes = sim.Model().ServiceListBytes();
                                 const size_t count = buffer ? std::min<size_t>(bytes.size(), bufferSize) : 0;
                                 if (count)
                                     std::memcpy(buffer, bytes.data(), count);
                                 return static_cast<int32_t>(count);
                             });
}

void LibSupportRegister(uint32_t clientId)
{
    // The client id is stored as the registration, and unregistering stores nullopt in its place.
    KsHandleVoid(DkKop_LibSupport_Register, {KsArg::Int(clientId)},
                 [&](KernelSim& sim) { sim.Model().SetLibSupportRegistration(clientId); });
}

void LibSupportUnregister()
{
    KsHandleVoid(DkKop_LibSupport_Unregister, {},
                 [](KernelSim& sim) { sim.Model().SetLibSupportRegistration(std::nullopt); });
}

int32_t LibSupportGetState(uint32_t kind)
{
    return KsHandle<int32_t>(DkKop_LibSupport_GetState, {KsArg::Int(kind)}, 0,
                             [&](KernelSim& sim) { return sim.Model().LibSupportState(kind); });
}

int32_t LibSupportSetOption(uint32_t option, uint8_t value)
{
    return KsHandle<int32_t>(DkKop_LibSupport_SetOption, {KsArg::Int(option), KsArg::Int(value)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // The option and its value go straight to the model, and the call
                                 // always reports 0.
                                 sim.Model().SetLibSupportOption(option, value);
                                 return 0;
                             });
}

int32_t LibSupportGetOption(uint32_t option)
{
    return KsHandle<int32_t>(DkKop_LibSupport_GetOption, {KsArg::Int(option)}, 0,
                             [&](KernelSim& sim) { return sim.Model().LibSupportOption(option); });
}

DkKopUntypedFn LibSupportGetHostFunction(uint32_t kind)
{
    // The model's function for this kind is returned as it is, which may be null.
    return KsHandle<DkKopUntypedFn>(DkKop_LibSupport_GetHostFunction, {KsArg::Int(kind)}, nullptr,
                                    [&](KernelSim& sim) { return sim.Model().LibSupportHostFunction(kind); });
}

} // namespace

void KsRegisterServiceOps(KsOpRegistry& registry)
{
    KS_OP(registry, AliasResolver_Register, AliasResolverRegister);
    KS_OP(registry, AliasResolver_Unregister, AliasResolverUnregister);
    KS_OP(registry, PathExpander_Register, PathExpanderRegister);
    KS_OP(registry, PathExpander_Unregister, PathExpanderUnregister);
    KS_OP(registry, Service_GetList, ServiceGetList);
    KS_OP(registry, LibSupport_Register, LibSupportRegister);
    KS_OP(registry, LibSupport_Unregister, LibSupportUnregister);
    KS_OP(registry, LibSupport_GetState, LibSupportGetState);
    KS_OP(registry, LibSupport_SetOption, LibSupportSetOption);
    KS_OP(registry, LibSupport_GetOption, LibSupportGetOption);
    KS_OP(registry, LibSupport_GetHostFunction, LibSupportGetHostFunction);
}
