#pragma once
// How the stand-in's operations are put into the kernel table: one handler per index, each
// checked at compile time against the operation's type in the boundary header.
//
// To add an operation: write its handler in the ops/ file of its area with exactly the
// signature of DkKopFn_<Name>, let it record the call and consult the script through
// KsHandle (KernelSim.h), keep any state in the model, and add one line
//     KS_OP(registry, <Name>, <handler>);
// to that file's KsRegister...Ops function (a new area gets a new function, listed in
// KsOpRegistry.cpp). Every index without a handler records the call, prints its name on
// standard error and fails with -1.
#include "abi/DkKernelFunctions.h"

#include <array>
#include <type_traits>

class KsOpRegistry
{
public:
    KsOpRegistry();

    template <typename Fn> void Add(DkKernelOp index, std::type_identity_t<Fn> handler)
    {
        static_assert(std::is_pointer_v<Fn>, "the operation's DkKopFn type");
        Set(index, reinterpret_cast<DkKopUntypedFn>(handler));
    }

    bool Has(DkKernelOp index) const;
    // Copies every slot into the table: handlers where registered, the missing-operation
    // reporter elsewhere.
    void Fill(DkKernelFunctions_1& table) const;

    // The registry with every operation the stand-in answers.
    static const KsOpRegistry& Standard();

private:
    void Set(DkKernelOp index, DkKopUntypedFn handler);
    std::array<DkKopUntypedFn, DkKernelOpCount> handlers_{};
};

#define KS_OP(registry, Name, handler) (registry).Add<DkKopFn_##Name>(DkKop_##Name, &(handler))

// The areas of the stand-in; each lives in ops/.
void KsRegisterBindingOps(KsOpRegistry& registry);
void KsRegisterLogOps(KsOpRegistry& registry);
void KsRegisterServiceOps(KsOpRegistry& registry);
void KsRegisterTargetOps(KsOpRegistry& registry);
void KsRegisterExecutionOps(KsOpRegistry& registry);
void KsRegisterUleOps(KsOpRegistry& registry);
void KsRegisterUserBreakpointOps(KsOpRegistry& registry);
void KsRegisterMacroOps(KsOpRegistry& registry);
void KsRegisterTaskOps(KsOpRegistry& registry);
void KsRegisterDisasmOps(KsOpRegistry& registry);
void KsRegisterDownloadOps(KsOpRegistry& registry);
void KsRegisterTraceOps(KsOpRegistry& registry);
