// vesk's run control: reset, go, wait, sleep, stop and step, and the report of each halt (why
// the target stopped, and where).
#include "vesk/VeskRunner.h"

#include "image/ImZoneTable.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/KsSessionNotifications.h"
#include "norfra/UxProgressBar.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSession.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

using VeskRunnerParts::Hex;
using VeskRunnerParts::Seconds;

namespace
{

// What a go or step result means to the user.
std::string Meaning(int16_t result)
{
    switch (result)
    {
    case DkOk:
        return "stopped";
    case DkStoppedOnHit:
        return "stopped for the user";
    case DkNotNow:
        return "refused: the driver is busy";
    default:
        return "failed";
    }
}

bool StopSucceeded(int16_t result)
{
    return result == DkOk || result == DkStoppedOnHit;
}

// The Debug Fault Status Register of an M-profile core: why it entered debug state.
constexpr uint32_t kDfsr = 0xE000ED30;
constexpr uint32_t kDfsrBkpt = 1u << 1;
constexpr uint32_t kDfsrDwtTrap = 1u << 2;
constexpr uint32_t kDfsrVCatch = 1u << 3;
constexpr uint32_t kDfsrAll = 0x1F;

// The M-profile exceptions by number, as a vector catch names them.
std::string ExceptionName(uint32_t number)
{
    static constexpr const char* kNames[] = {
        "Thread mode", "Reset", "NMI",   "HardFault", "MemManage",    "BusFault", "UsageFault", "SecureFault",
        nullptr,       nullptr, nullptr, "SVCall",    "DebugMonitor", nullptr,    "PendSV",     "SysTick"};
    if (number < std::size(kNames) && kNames[number])
        return kNames[number];
    if (number >= 16)
        return "IRQ " + std::to_string(number - 16);
    return "exception " + std::to_string(number);
}

const char* AccessName(uint32_t accessType)
{
    switch (accessType)
    {
    case 2:
        return "read";
    case 3:
        return "write";
    case 4:
        return "read or write";
    default:
        return "fetch";
    }
}

} // namespace

void VeskRunner::ReportStop(const KsStopRecord& stop)
{
    if (stop.kind != KsStopRecord::Kind::Go)
        return;
    out_ << "target halted: DbTargetGo answered " << stop.result << " (" << Meaning(stop.result) << ")";
    if (StopSucceeded(stop.result))
    {
        const std::string reason = StopReason(stop);
        out_ << (reason.empty() ? "" : ", " + reason) << ", " << DescribePc();
    }
    out_ << "\n";
    stopRequested_ = false;
    if (!StopSucceeded(stop.result))
        runFailure_ = "DbTargetGo failed with " + std::to_string(stop.result);
}

std::string VeskRunner::StopReason(const KsStopRecord& stop)
{
    std::vector<std::string> reasons;
    std::vector<uint32_t> others;
    std::string hostBreaks;
    for (const uint32_t hit : stop.hits)
        if (std::find(hostBreaks_.begin(), hostBreaks_.end(), hit) != hostBreaks_.end())
            hostBreaks += (hostBreaks.empty() ? "" : " ") + std::to_string(hit);
        else
            others.push_back(hit);
    if (!hostBreaks.empty())
        reasons.push_back("at host breakpoint " + hostBreaks);

    // The user breakpoints whose owners the other hits are.
    if (const auto hitIds = session_->Table()->DbHitBreakpointIds)
    {
        uint32_t ids[16] = {};
        const int32_t count = hitIds(ids, 16);
        std::string plain;
        for (int32_t i = 0; i < count && i < 16; ++i)
            if (const std::string watched = DescribeWatchpoint(ids[i]); !watched.empty())
                reasons.push_back("user breakpoint " + std::to_string(ids[i]) + " (" + watched + ")");
            else
                plain += " " + std::to_string(ids[i]);
        if (!plain.empty())
            reasons.insert(reasons.begin() + (hostBreaks.empty() ? 0 : 1), "user breakpoint" + plain);
        if (count > 0)
            others.clear();
    }
    if (!others.empty())
    {
        std::string owners = "hits";
        for (const uint32_t hit : others)
            owners += " " + std::to_string(hit);
        reasons.push_back(owners);
    }

    // What the core says of its halt (M-profile cores); the bits are cleared for the next one.
    KsDriverHost& host = session_->Kernel().Host();
    uint32_t dfsr = 0;
    const DkLocation dfsrAt{ImZoneMemory, 0, kDfsr};
    if (ImIsMProfile(session_->Kernel().Target().Context().Registers().Profile()) &&
        host.ReadMemory(dfsrAt, &dfsr, sizeof dfsr) == DkOk && dfsr != 0)
    {
        host.WriteMemory(dfsrAt, &dfsr, sizeof dfsr);
        const bool explained = !reasons.empty();
        const ImContext& context = session_->Kernel().Target().Context();
        uint64_t pc = 0;
        uint64_t ipsr = 0;
        uint16_t instruction = 0;
        if ((dfsr & kDfsrVCatch) != 0 && context.ReadRegister("IPSR", ipsr))
            reasons.push_back("vector catch: " + ExceptionName(static_cast<uint32_t>(ipsr)));
        else if ((dfsr & kDfsrDwtTrap) != 0 && !explained)
            reasons.push_back("at a watchpoint");
        else if ((dfsr & kDfsrBkpt) != 0 && !explained && context.ReadRegister("PC", pc) &&
                 host.ReadMemory(DkLocation{ImZoneMemory, 0, pc & ~uint64_t{1}}, &instruction,
                                 sizeof instruction) == DkOk &&
                 (instruction >> 8) == 0xBE)
            reasons.push_back("at the firmware's breakpoint instruction (BKPT " + Hex(instruction & 0xFF, 2) +
                              ")");
    }
    if (reasons.empty() && stopRequested_)
        reasons.push_back("stopped on request");
    std::string text;
    for (const std::string& reason : reasons)
        text += (text.empty() ? "" : ", ") + reason;
    return text;
}

std::string VeskRunner::DescribeWatchpoint(uint32_t id)
{
    KernelSim& sim = session_->Kernel();
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(id);
    if (!breakpoint)
        return {};
    KsDriverInteraction host(sim);
    const uint32_t access = host.BreakpointGetAccessType(breakpoint->object);
    if (access < 2 || access > 4)
        return {};
    const std::optional<KsUle> ule = host.BreakpointGetUle(breakpoint->object);
    const std::string where = !ule                             ? std::string()
                              : ule->kind == KsUle::Expression ? " on " + ule->expression
                                                               : " on " + ImZoneTable::ToText(ule->location);
    return "watchpoint" + where + ", " + AccessName(access) + " access";
}

std::string VeskRunner::DescribePc()
{
    DkLocation pc{};
    const auto pcRead = session_->Table()->DbPcRead;
    const int16_t read = pcRead ? pcRead(0, &pc) : int16_t{DkFailedReported};
    if (read != DkOk)
        return "PC unknown (DbPcRead answered " + std::to_string(read) + ")";
    std::string text = "PC " + Hex(pc.address);
    if (const ImImage* image = session_->Kernel().Target().Image())
    {
        const std::string where = image->DescribeAddress(pc.address);
        if (!where.empty())
            text += " (" + where + ")";
        for (const ImStatementId id : image->StatementsAt(pc.address))
            if (const ImStatement* statement = image->Statement(id);
                statement && statement->position.line != 0)
            {
                text += " at " + std::filesystem::path(statement->position.file).filename().string() + ":" +
                        std::to_string(statement->position.line);
                break;
            }
    }
    return text;
}

bool VeskRunner::Reset(const VeskCommand& command)
{
    return Halted(command) && ResetTarget(command, "");
}

bool VeskRunner::ResetTarget(const VeskCommand& command, const std::string& after)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbTargetReset)
        return Fail(command, after + "the library's entry table has no DbTargetReset");
    auto result = std::make_shared<int16_t>(DkFailedReported);
    if (!RunJob(command, "DbTargetReset", [table, result] { *result = table->DbTargetReset(); }))
        return false;
    out_ << after << "DbTargetReset: " << *result << "\n";
    if (*result != DkOk)
        return Fail(command, after + "DbTargetReset failed with " + std::to_string(*result) +
                                 "; the target was not reset");
    // The driver handed on the text the program sent before the reset (it decodes the trace of
    // the run before first): the terminal ends its line, and the program starts one of its own.
    session_->Kernel().Terminal().EndLine();
    // The kernel tells its plug-ins, this driver among them, that the target's time starts again.
    session_->Kernel().Driver().Notify(KsNotifyTargetReset);
    PumpUi();
    return true;
}

bool VeskRunner::Go(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KsDriverHost& host = session_->Kernel().Host();
    // The core's record of why it halts starts empty for each run.
    if (ImIsMProfile(session_->Kernel().Target().Context().Registers().Profile()))
    {
        const uint32_t all = kDfsrAll;
        host.WriteMemory(DkLocation{ImZoneMemory, 0, kDfsr}, &all, sizeof all);
    }
    stopRequested_ = false;
    session_->Kernel().Driver().Notify(KsNotifyTargetStarted);
    const int16_t started = host.Go();
    if (started != DkOk)
        return Fail(command, "the target cannot be started (" + std::to_string(started) + ")");
    out_ << "target running\n";
    return true;
}

bool VeskRunner::Wait(const VeskCommand& command)
{
    KsDriverHost& host = session_->Kernel().Host();
    // The halt itself is reported as it happens.
    if (!WaitFor([&] { return !host.Running(); }, command.limit, true))
        return Fail(command, Interrupted() ? "interrupted while waiting for the target to halt"
                                           : "the target did not halt within " + Seconds(command.limit));
    WaitFor([&] { return !host.Busy(); }, kJobLimit);
    return true;
}

bool VeskRunner::Sleep(const VeskCommand& command)
{
    // The user-interface queue is pumped meanwhile, so a halt is still reported as it happens.
    WaitFor([] { return false; }, command.limit, true);
    if (Interrupted())
        return Fail(command, "interrupted while sleeping");
    out_ << "slept " << Seconds(command.limit) << "\n";
    return true;
}

bool VeskRunner::Stop(const VeskCommand& command)
{
    KsDriverHost& host = session_->Kernel().Host();
    if (!host.Running())
    {
        out_ << "target not running\n";
        return true;
    }
    // A stop that reaches the driver before its go entry has begun would be refused by that
    // entry instead of ending the run: wait until the execution thread is inside the entry.
    if (!WaitFor([&] { return host.InEntry() || !host.Running(); }, stopLimit_))
        return Fail(command, "the go did not reach the driver within " + Seconds(stopLimit_));
    if (!host.Running())
        return true;
    stopRequested_ = true;
    const int16_t requested = host.Stop();
    if (requested != DkOk)
        return Fail(command, "DbTargetStop failed with " + std::to_string(requested));
    if (!WaitFor([&] { return !host.Running(); }, stopLimit_))
        return Fail(command,
                    "the target did not halt within " + Seconds(stopLimit_) + " of the stop request");
    // The halt is complete once the driver has heard of it: the execution thread posts the news
    // before it counts itself idle, and the wait's last turn of the queue delivers it.
    WaitFor([&] { return !host.Busy(); }, kJobLimit);
    return true;
}

bool VeskRunner::Step(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KsDriverHost& host = session_->Kernel().Host();
    // A long run of steps shows its progress on a terminal.
    std::unique_ptr<UxProgressBar> bar;
    if (progress_ && command.count >= kStepProgressFrom)
        bar = std::make_unique<UxProgressBar>("Stepping", std::to_string(command.count) + " instructions", 0,
                                              static_cast<int>(command.count), 0, 1, false, false);
    const uint64_t shownEvery = std::max<uint64_t>(1, command.count / 100);
    for (uint64_t done = 0; done < command.count; ++done)
    {
        if (Interrupted())
            return Fail(command,
                        "interrupted after " + std::to_string(done) + " instruction(s): " + DescribePc());
        const int16_t started = host.Step();
        if (started != DkOk)
            return Fail(command, "the target cannot be stepped (" + std::to_string(started) + ")");
        // A step's halt is one vesk asked for, as a stop's is: a target that has not halted
        // within the stop limit fails the step and is asked to stop, as a user would ask it, so
        // that the driver ends the step its own way.
        if (!WaitFor([&] { return !host.Busy(); }, stopLimit_, true) && !Interrupted() && host.InEntry())
        {
            StopAndAwaitDriver();
            return Fail(command, stranded_ ? "DbTargetStep did not return within " + Seconds(kJobLimit)
                                           : "the target did not halt within " + Seconds(stopLimit_) +
                                                 " of the step; vesk asked it to stop");
        }
        if (!AwaitDriver())
            return Fail(command, "DbTargetStep did not return within " + Seconds(kJobLimit));
        if (Interrupted())
            return Fail(command, "interrupted while stepping instruction " + std::to_string(done + 1) + ": " +
                                     DescribePc());
        const int16_t result = host.LastStop()->result;
        if (!StopSucceeded(result))
            return Fail(command, "DbTargetStep failed with " + std::to_string(result) + " after " +
                                     std::to_string(done) + " instruction(s)");
        if (bar && (done + 1) % shownEvery == 0)
            bar->Set(static_cast<int>(done + 1));
    }
    bar.reset();
    out_ << "stepped " << command.count << " instruction(s): " << DescribePc() << "\n";
    return true;
}
