#pragma once
// The kernel stand-in: fills a DkKernelFunctions_1 with every index, answers the operations
// it knows from its model, records every call, lets a test script answers, calls the driver
// back through its callback table the way the host does, and tracks what the driver must
// hand back. One instance at a time is current; the table stays valid for the process.
//
// Two ways to run: on its own, the target is a model whose memory tests fill and whose cores
// run and stop when told; with a driver attached (Host().Attach), go, step, stop, memory and
// downloads call the driver's entries, the way a host's session does.
#include "abi/DkKernelFunctions.h"
#include "abi/PluginCallbackTable.h"
#include "kernel/KsDriverCallbacks.h"
#include "kernel/KsDriverHost.h"
#include "kernel/KsOwnership.h"
#include "kernel/KsRecorder.h"
#include "kernel/KsTerminal.h"
#include "kernel/model/KsInteractionModel.h"
#include "kernel/model/KsProgramLoads.h"
#include "kernel/model/KsSessionModel.h"
#include "kernel/model/KsTargetModel.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

class KernelSim
{
public:
    KernelSim();
    // Reports whatever the driver still holds as never freed.
    ~KernelSim();
    KernelSim(const KernelSim&) = delete;
    KernelSim& operator=(const KernelSim&) = delete;

    // The current stand-in, or null.
    static KernelSim* Find();

    DkKernelFunctions_1* Table();
    KsSessionModel& Model() { return model_; }
    KsTargetModel& Target() { return target_; }
    KsInteractionModel& Interaction() { return interaction_; }
    KsRecorder& Recorder() { return recorder_; }
    KsOwnership& Ownership() { return ownership_; }
    KsDriverCallbacks& Driver() { return driver_; }
    // The driver's entry table as the host calls it.
    KsDriverHost& Host() { return host_; }
    // The application programs loaded through the download operations.
    KsProgramLoads& Programs() { return programs_; }
    // The host's terminal I/O window. A host that has one registers it as its library-support
    // provider (ProvideTerminal); until then the kernel names no terminal to the driver.
    KsTerminal& Terminal() { return terminal_; }
    void ProvideTerminal();

    // Scripted answers: the next call answers `value` (once), or every call does (always).
    // A scripted operation still records its call but skips the model.
    void ScriptAnswerOnce(DkKernelOp index, int64_t value);
    void ScriptAnswerAlways(DkKernelOp index, int64_t value);
    std::optional<int64_t> TakeScriptedAnswer(DkKernelOp index);

    // Every problem seen in this process so far (see KsProblems).
    static std::vector<std::string> Problems();

private:
    KsSessionModel model_;
    KsInteractionModel interaction_;
    KsRecorder recorder_;
    KsOwnership ownership_;
    KsDriverCallbacks driver_;
    KsTargetModel target_{ownership_};
    KsProgramLoads programs_;
    KsTerminal terminal_;
    // Last: its execution thread may still be in the driver, which calls everything above.
    KsDriverHost host_{target_.Route()};
    std::mutex scriptMutex_;
    std::map<uint16_t, std::deque<int64_t>> once_;
    std::map<uint16_t, int64_t> always_;
};

// A call that arrived while no stand-in is current: said on standard error, answered with
// the handler's fallback.
void KsReportNoStandIn(DkKernelOp index);

// Whether an operation holds the image while it runs (KsTargetModel::HoldImage): all do but those
// that load or unload a program, which replace it themselves.
enum class KsImageHold
{
    Held,
    Replaces
};

// The frame of every handler: finds the current stand-in (answering `fallback` when there is
// none), records the call, answers a scripted value when there is one, else runs `model`.
template <typename R, typename Model>
R KsHandle(DkKernelOp index, std::vector<KsArg> args, R fallback, Model&& model,
           KsImageHold hold = KsImageHold::Held)
{
    KernelSim* sim = KernelSim::Find();
    if (!sim)
    {
        KsReportNoStandIn(index);
        return fallback;
    }
    sim->Recorder().Record(index, std::move(args));
    if (const std::optional<int64_t> scripted = sim->TakeScriptedAnswer(index))
    {
        if constexpr (std::is_pointer_v<R>)
            return reinterpret_cast<R>(static_cast<intptr_t>(*scripted));
        else
            return static_cast<R>(*scripted);
    }
    std::shared_lock<std::shared_mutex> image;
    if (hold == KsImageHold::Held)
        image = sim->Target().HoldImage();
    return model(*sim);
}

// The same for operations without a result.
template <typename Model> void KsHandleVoid(DkKernelOp index, std::vector<KsArg> args, Model&& model)
{
    KernelSim* sim = KernelSim::Find();
    if (!sim)
    {
        KsReportNoStandIn(index);
        return;
    }
    sim->Recorder().Record(index, std::move(args));
    if (sim->TakeScriptedAnswer(index))
        return;
    const auto image = sim->Target().HoldImage();
    model(*sim);
}
