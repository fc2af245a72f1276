#include "kernel/KsOpRegistry.h"

#include "kernel/KernelSim.h"
#include "kernel/KsProblems.h"

#include <utility>

namespace
{

// One function per index, so that a call into a slot without a handler still says which
// slot it was. It answers -1 in the integer register whatever the caller expected; the
// sanitizer's check of the caller's function type is off for it, since standing in for every
// type is its job.
#if defined(__clang__)
#define KS_ANY_CALLER_TYPE __attribute__((no_sanitize("function")))
#else
#define KS_ANY_CALLER_TYPE
#endif
template <uint16_t Index> KS_ANY_CALLER_TYPE int64_t MissingOperation()
{
    const char* name = DkKernelOpNameAt(Index);
    const std::string label =
        (name ? std::string(name) : "unnamed operation") + " (index " + std::to_string(Index) + ")";
    if (KernelSim* sim = KernelSim::Find())
        sim->Recorder().Record(Index, {});
    KsProblems::Report("the driver called " + label + ", which the stand-in does not answer yet");
    return -1;
}

template <size_t... Indices>
constexpr std::array<DkKopUntypedFn, sizeof...(Indices)> MissingTable(std::index_sequence<Indices...>)
{
    return {reinterpret_cast<DkKopUntypedFn>(&MissingOperation<static_cast<uint16_t>(Indices)>)...};
}

const std::array<DkKopUntypedFn, DkKernelOpCount> kMissing =
    MissingTable(std::make_index_sequence<DkKernelOpCount>{});

} // namespace

KsOpRegistry::KsOpRegistry() = default;

// Two areas answering one index would leave the earlier handler silently unused, so the
// second registration is a problem rather than a replacement.
void KsOpRegistry::Set(DkKernelOp index, DkKopUntypedFn handler)
{
    if (handlers_[index] != nullptr)
    {
        const char* name = DkKernelOpNameAt(index);
        KsProblems::Report(std::string("operation ") + (name ? name : "unnamed") + " (index " +
                           std::to_string(index) + ") has a second handler; the first is kept");
        return;
    }
    handlers_[index] = handler;
}

bool KsOpRegistry::Has(DkKernelOp index) const
{
    return handlers_[index] != nullptr;
}

void KsOpRegistry::Fill(DkKernelFunctions_1& table) const
{
    for (size_t index = 0; index < DkKernelOpCount; ++index)
        table.op[index] = handlers_[index] ? handlers_[index] : kMissing[index];
}

const KsOpRegistry& KsOpRegistry::Standard()
{
    static const KsOpRegistry registry = []
    {
        KsOpRegistry all;
        KsRegisterBindingOps(all);
        KsRegisterLogOps(all);
        KsRegisterServiceOps(all);
        KsRegisterTargetOps(all);
        KsRegisterExecutionOps(all);
        KsRegisterUleOps(all);
        KsRegisterUserBreakpointOps(all);
        KsRegisterMacroOps(all);
        KsRegisterTaskOps(all);
        KsRegisterDisasmOps(all);
        KsRegisterDownloadOps(all);
        KsRegisterTraceOps(all);
        return all;
    }();
    return registry;
}
