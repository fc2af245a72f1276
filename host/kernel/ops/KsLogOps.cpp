// The host's log.
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"

namespace
{

void LogWrite(uint32_t kind, const char* text)
{
    // A null text is logged as an empty line rather than skipped, so each call adds exactly one
    // line with its kind.
    KsHandleVoid(DkKop_Log_Write, {KsArg::Int(kind), KsArg::Str(text)},
                 [&](KernelSim& sim) { sim.Model().AddLogLine(kind, text ? text : ""); });
}

} // namespace

void KsRegisterLogOps(KsOpRegistry& registry)
{
    KS_OP(registry, Log_Write, LogWrite);
}
