// Loading a program into the target (written as RAM is, or programmed by the --flash-board's
// flash loaders), what follows each download, and verifying what the target holds.
#include "vesk/VeskRunner.h"

#include "kernel/KsDriverInteraction.h"
#include "kernel/KsProgramLoader.h"
#include "kernel/KsSessionNotifications.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxUiQueue.h"
#include "vesk/VeskFlash.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSession.h"

#include <climits>
#include <sstream>
#include <utility>

using VeskRunnerParts::DoorOf;
using VeskRunnerParts::Hex;

namespace
{

// The download's progress bar works in whole units of an int.
int BarUnits(uint64_t bytes, uint64_t total)
{
    const uint64_t scale = total > INT_MAX ? 1024 : 1;
    return static_cast<int>(bytes / scale);
}

} // namespace

bool VeskRunner::AnnounceApplication(const VeskCommand& command)
{
    if (!std::exchange(loadBegun_, true))
        return true;
    uint8_t value[32] = {};
    const int16_t announced = session_->Table()->DbPropertyQuery("zel_application_download", 0, value);
    out_ << "DbPropertyQuery zel_application_download: " << announced << "\n";
    if (announced != DkOk)
        return Fail(command, "the driver refused the application download's announcement (" +
                                 std::to_string(announced) + ")");
    return true;
}

bool VeskRunner::Load(const VeskCommand& command)
{
    if (!Halted(command) || !AnnounceApplication(command))
        return false;
    if (!flashBoard_.empty())
        return FlashLoad(command);
    KernelSim& sim = session_->Kernel();
    auto outcome = std::make_shared<KsLoadOutcome>();
    const std::string path = command.path;
    // Progress is told on the execution thread; the bar moves on this one.
    const KsLoadProgress progress = [this, path](uint64_t written, uint64_t total)
    {
        UxPostToUiThread(
            [this, path, written, total]
            {
                if (!progress_)
                    return;
                if (!bar_)
                    bar_ = std::make_unique<UxProgressBar>("Downloading", path, 0, BarUnits(total, total), 0,
                                                           1, false, false);
                bar_->Set(BarUnits(written, total));
            });
    };
    const bool finished =
        RunJob(command, "the download",
               [&sim, outcome, path, progress] { *outcome = KsLoadProgram(sim, path, true, progress); });
    bar_.reset();
    if (!finished)
        return false;
    if (outcome->status != DkOk)
        return Fail(command, outcome->error);
    applicationPath_ = path;
    const std::optional<KsProgramLoad> load = sim.Programs().Current();
    out_ << "loaded " << path << ": " << outcome->bytesWritten << " bytes in "
         << load->program->Segments().size() << " segment(s), entry " << Hex(load->program->EntryPoint())
         << "\n";
    return AfterDownload(command);
}

bool VeskRunner::FlashLoad(const VeskCommand& command)
{
    KernelSim& sim = session_->Kernel();
    auto outcome = std::make_shared<KsLoadOutcome>();
    const std::string path = command.path;
    // The driver hears of the application's download first, as it does when it writes it: the
    // loader's own downloads that follow are not the application.
    if (!RunJob(command, "announcing the program",
                [&sim, outcome, path] { *outcome = KsAnnounceProgram(sim, path); }))
        return false;
    if (outcome->status != DkOk)
        return Fail(command, outcome->error);
    std::string error;
    flashing_ = true;
    const bool programmed = VeskFlashDownload(DoorOf(*session_), flashBoard_, command.path, out_, error);
    flashing_ = false;
    if (!programmed)
        return Fail(command, error);
    // The loader was the current program while it ran; the application is again.
    if (!RunJob(command, "reading the program",
                [&sim, outcome, path] { *outcome = KsLoadProgram(sim, path, false); }))
        return false;
    if (outcome->status != DkOk)
        return Fail(command, outcome->error);
    applicationPath_ = path;
    const std::optional<KsProgramLoad> load = sim.Programs().Current();
    out_ << "loaded " << path << " into flash: " << load->program->Segments().size() << " segment(s), entry "
         << Hex(load->program->EntryPoint()) << "\n";
    return AfterDownload(command);
}

bool VeskRunner::AfterDownload(const VeskCommand& command)
{
    // The new program's text starts a line of its own, whether or not the reset that follows
    // succeeds.
    session_->Kernel().Terminal().EndLine();
    // A host resets the target after a download, so that a go runs the program from its start
    // and not from wherever the core was left (by the firmware before, or by a flash loader).
    const bool reset = ResetTarget(command, "reset after the download: ");
    if (startNotificationDue_)
    {
        startNotificationDue_ = false;
        session_->Kernel().Driver().Notify(KsNotifySessionStarted);
        PumpUi();
    }
    else
        PlaceUserBreakpointsAnew();
    return reset;
}

void VeskRunner::PlaceUserBreakpointsAnew()
{
    KernelSim& sim = session_->Kernel();
    KsDriverInteraction host(sim);
    for (const KsUserBreakpoint& breakpoint : sim.Interaction().UserBreakpoints(0))
    {
        if (!host.BreakpointIsEnabled(breakpoint.object))
            continue;
        // Disabled and enabled again, the breakpoint resolves its expression anew.
        host.BreakpointEnable(breakpoint.object, 0);
        if (!host.BreakpointEnable(breakpoint.object, 1))
            err_ << "vesk: user breakpoint " << breakpoint.handle << " ("
                 << host.BreakpointText(breakpoint.object, false)
                 << ") has no place in the program just loaded; it is left disabled\n";
    }
}

bool VeskRunner::Verify(const VeskCommand& command)
{
    constexpr size_t kShown = 8;
    const KsVerifyOutcome outcome = KsVerifyProgram(session_->Kernel(), kShown);
    if (!outcome.error.empty())
        return Fail(command, "cannot verify: " + outcome.error);
    if (outcome.mismatches == 0)
    {
        out_ << "verified " << outcome.compared << " bytes: the target holds the program\n";
        return true;
    }
    std::ostringstream message;
    message << outcome.mismatches << " of " << outcome.compared << " bytes differ from the program";
    for (const KsMismatch& mismatch : outcome.first)
        message << "\n  " << Hex(mismatch.address) << ": expected " << Hex(mismatch.expected, 2) << ", found "
                << Hex(mismatch.found, 2);
    if (outcome.mismatches > outcome.first.size())
        message << "\n  ...";
    return Fail(command, message.str());
}
