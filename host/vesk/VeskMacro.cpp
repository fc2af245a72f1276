// macro FILE: the kernel runs a macro file, calling the driver's macro functions it names.
#include "vesk/VeskRunner.h"

#include "kernel/KernelSim.h"
#include "kernel/KsDriverHost.h"
#include "kernel/model/KsMacroFile.h"
#include "vesk/VeskSession.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

// A macro call that waits inside the driver (a sleep, a run to a breakpoint) holds the thread
// that runs the file for as long as it waits. While the file runs, a signal reaches such a call
// as a user's stop does, through DbTargetStop, asked again every look until the file has ended:
// a call may begin just after a request, or a run of the target under way take it first.
class StopOnSignal
{
public:
    StopOnSignal(KsDriverHost& host, const std::atomic<int>* interruption)
    {
        if (!interruption)
            return;
        watch_ = std::thread(
            [this, &host, interruption]
            {
                std::unique_lock lock(mutex_);
                while (!changed_.wait_for(lock, kLook, [this] { return ended_; }))
                    if (interruption->load() != 0)
                        host.Stop();
            });
    }

    ~StopOnSignal()
    {
        if (!watch_.joinable())
            return;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        watch_.join();
    }

    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

private:
    static constexpr std::chrono::milliseconds kLook{20};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::thread watch_;
};

} // namespace

bool VeskRunner::Macro(const VeskCommand& command)
{
    std::string error;
    KernelSim& sim = session_->Kernel();
    const size_t before = sim.Interaction().MacroOutcomes().size();
    int32_t status = 0;
    {
        const StopOnSignal stopOnSignal(sim.Host(), interruption_);
        // A signal stops the file before its next call.
        status = KsLoadMacroFile(sim, command.path, error,
                                 [this] { return interruption_ && interruption_->load() != 0; });
    }
    // What each call answered, also when a later one failed.
    const std::vector<KsMacroOutcome> outcomes = sim.Interaction().MacroOutcomes();
    for (size_t i = before; i < outcomes.size(); ++i)
    {
        const KsMacroOutcome& outcome = outcomes[i];
        out_ << outcome.name << ": status " << outcome.status;
        if (outcome.result && outcome.result->kind == KsValue::Kind::Integer)
            out_ << ", result " << outcome.result->integer;
        else if (outcome.result && outcome.result->kind == KsValue::Kind::Text)
            out_ << ", result \"" << outcome.result->text << "\"";
        out_ << "\n";
    }
    if (status != 0)
        return Fail(command, "macro file " + command.path + ": " + error);
    out_ << "ran macro file " << command.path << "\n";
    return true;
}
