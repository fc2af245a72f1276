#include "kernel/KernelSim.h"

#include "kernel/KsDriverInteraction.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/KsProblems.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>

namespace
{

std::atomic<KernelSim*> currentSim{nullptr};

// In static storage so that a driver still holding the table after the stand-in went reaches
// a handler that answers "no kernel" rather than freed memory.
DkKernelFunctions_1 kernelTable{};

} // namespace

KernelSim::KernelSim() : driver_(*this)
{
    KernelSim* expected = nullptr;
    if (!currentSim.compare_exchange_strong(expected, this))
    {
        KsProblems::Report("a second kernel stand-in was created while one is current");
        std::abort();
    }
    KsOpRegistry::Standard().Fill(kernelTable);
    // A go that stopped at kernel breakpoints in the target runs on when every one of them
    // says so, as the kernel does before it reports a stop.
    host_.SetBreakDecider(
        [this](const KsStopRecord& stop)
        {
            bool any = false;
            bool goOn = true;
            const std::vector<KsKernelBreakpoint> breakpoints = interaction_.KernelBreakpoints();
            // A hit that matches no in-target kernel breakpoint stops the go at once. With hits
            // {4, 7} both known, if 4's ExecBreak returns 0 and 7's returns 1, the go stops. With
            // no hits, any stays false and the go stops too.
            for (const uint32_t hit : stop.hits)
            {
                const auto found =
                    std::find_if(breakpoints.begin(), breakpoints.end(),
                                 [hit](const KsKernelBreakpoint& breakpoint)
                                 { return breakpoint.inTarget && breakpoint.driverHandle == hit; });
                if (found == breakpoints.end())
                    return false;
                any = true;
                // ExecBreak sits before the && so that it runs for every matched hit, even after
                // an earlier one has asked to stop.
                goOn = KsDriverInteraction(*this).ExecBreak(found->receiver, found->id) == 0 && goOn;
            }
            return any && goOn;
        });
}

KernelSim::~KernelSim()
{
    // The shutdown comes first so the execution thread is out of the driver before ownership is
    // reported and the slot is freed.
    host_.Shutdown();
    ownership_.ReportOutstanding();
    // From here on, handlers answer their fallback through KsReportNoStandIn.
    currentSim = nullptr;
}

KernelSim* KernelSim::Find()
{
    return currentSim;
}

void KernelSim::ProvideTerminal()
{
    model_.RegisterLibSupportHostFunction(DkLibSupportHostProvider,
                                          reinterpret_cast<DkKopUntypedFn>(&KsTerminal::HostWrite));
}

DkKernelFunctions_1* KernelSim::Table()
{
    return &kernelTable;
}

void KernelSim::ScriptAnswerOnce(DkKernelOp index, int64_t value)
{
    std::lock_guard lock(scriptMutex_);
    // One-time answers queue per operation and are used in the order they were scripted.
    once_[index].push_back(value);
}

void KernelSim::ScriptAnswerAlways(DkKernelOp index, int64_t value)
{
    std::lock_guard lock(scriptMutex_);
    // A second call replaces the earlier standing value.
    always_[index] = value;
}

std::optional<int64_t> KernelSim::TakeScriptedAnswer(DkKernelOp index)
{
    std::lock_guard lock(scriptMutex_);
    // One-time answers take precedence: with once 5 and always 0, the first call answers 5 and
    // every later call answers 0.
    if (auto queued = once_.find(index); queued != once_.end() && !queued->second.empty())
    {
        const int64_t value = queued->second.front();
        queued->second.pop_front();
        return value;
    }
    if (auto sticky = always_.find(index); sticky != always_.end())
        return sticky->second;
    return std::nullopt;
}

void KsReportNoStandIn(DkKernelOp index)
{
    // The name may be null for an index the name table does not know.
    const char* name = DkKernelOpNameAt(index);
    std::cerr << "kernel stand-in: " << (name ? name : "an operation")
              << " was called with no stand-in current\n";
}

std::vector<std::string> KernelSim::Problems()
{
    return KsProblems::All();
}
