// macro FILE: the kernel runs a macro file, calling the driver's macro functions it names.
#include "vesk/VeskRunner.h"

#include "kernel/model/KsMacroFile.h"
#include "vesk/VeskSession.h"

bool VeskRunner::Macro(const VeskCommand& command)
{
    std::string error;
    KernelSim& sim = session_->Kernel();
    const size_t before = sim.Interaction().MacroOutcomes().size();
    // A signal stops the file before its next call.
    const int32_t status = KsLoadMacroFile(sim, command.path, error,
                                           [this] { return interruption_ && interruption_->load() != 0; });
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
