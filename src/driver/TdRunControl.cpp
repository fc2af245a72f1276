// Reset, go and step: what the run-control entries do between the host's call and the stop.
#include "driver/TdRunControl.h"

#include "driver/TdAccessLock.h"
#include "driver/TdCortexMDebug.h"
#include "driver/TdCurrentCore.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdJTagBreakPoints.h"
#include "driver/TdJTagDriver.h"
#include "driver/TdJTagEntries.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdResults.h"
#include "driver/TdSessionBreaks.h"
#include "driver/TdSessionServices.h"
#include "driver/TdSessionState.h"
#include "driver/TdSessionTexts.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkMacros.h"
#include "kernelapi/DkSymbolLookup.h"
#include "kernelapi/DkValue.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeFlashLoaderRun.h"
#include "runtime/ResString.h"

#include <cstdio>

namespace
{

using TdResult::kFailed;
using TdResult::kOk;
// Answered by go and step when the stop is left to the user: a detach, a stop with no hit that
// nobody requested, or a report that asks to stop for the user.
constexpr int16_t kStoppedForUser = 2;
using TdRunWait::kStoppedByItself;
using TdRunWait::kStoppedOnRequest;
// The wait result that RunUntilStop passes on unchanged when the driver detaches, before any trace
// stop or comparator reset.
constexpr int kDetached = 2;

using TdCortexMDebug::kDemcr;
using TdCortexMDebug::kDemcrTraceEnable;
constexpr uint32_t kThumbState = 0x01000000;
constexpr uint16_t kBkptOpcodeHigh = 0xBE;
constexpr uint16_t kSemihostingBkpt = 0xBEAB;
constexpr uint32_t kSemihostingZone = 9;
constexpr uint64_t kSemihostingAddress = 0xF0000000ull << 32;

// Prints only the low 32 bits, so 0x100000010 comes out as "0x10".
std::string ShortHex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

using TdCurrentCore::Info;

// The instruction halfword at an address, in the order the target stores instructions.
uint16_t HalfwordAt(uint32_t address)
{
    // The buffer starts zeroed, and the read's result is not checked.
    uint8_t bytes[2] = {};
    JtagReadMemory(address, 0, 2, bytes, nullptr);
    // The bytes are joined low byte first and then swapped for big-endian instruction storage. For
    // example, stored bytes 0xBE, 0xAB join to 0xABBE, and swapping gives 0xBEAB.
    return SwapHalfwordIf(Info().instructionsBigEndian, static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

bool IsBkptAt(uint32_t address)
{
    // Only the high byte is compared, so any halfword 0xBExx matches, the semihosting halfword
    // 0xBEAB included.
    return (HalfwordAt(address) >> 8) == kBkptOpcodeHigh;
}

// A probe that refused to start or step the core has said why; the entry fails.
void RequireStarted(int16_t result)
{
    // The thrown level 2 is not one of the levels DbTargetGo answers by stopping power sampling.
    if (result != 0)
        throw DbuErrorException(2);
}

// The address an expression gives, as the vector table's name may be one.
bool EvaluateAddress(const std::string& text, uint64_t& address)
{
    const DkContext context = GetCurrentContext();
    DkExpression expression;
    if (expression.Parse(text, context, false, nullptr) != 0)
        return false;
    DkValue value;
    if (expression.Evaluate(value, context, false, nullptr, false, false) != 0)
        return false;
    int64_t integer = 0;
    // An integer result is tried before a location. A value that is neither fails, and the caller
    // falls back to the vector at address 0.
    if (value.GetInteger(&integer))
    {
        address = static_cast<uint64_t>(integer);
        return true;
    }
    DkLocation location{};
    if (value.GetLocationValue(&location))
    {
        address = location.address;
        return true;
    }
    return false;
}

// The register set-up of an M-profile core after a reset: SP and PC from the vector table.
void SetUpMProfileRegisters(uint64_t entryAddress, int mode, bool& skipped)
{
    // Mode 3 ignores the configured vector table name and always uses the default symbol.
    std::string name = mode == 3 ? std::string() : Info().vectorTableBase;
    if (name.empty())
        name = "__vector_table";
    DkLocation location{};
    bool found = LookupCodeSymbol(name.c_str(), location);
    uint64_t address = location.address;
    // Only a configured name is tried as an expression. The default name is looked up as a symbol
    // and nothing else.
    if (!found && name != "__vector_table")
        found = EvaluateAddress(name, address);
    // Bit 0 is cleared so that a Thumb-marked symbol address still reads the table from its real
    // start.
    address &= ~uint64_t{1};
    uint32_t sp = 0;
    uint32_t pc = 0;
    if (found)
    {
        sp = JtagReadWord(static_cast<uint32_t>(address));
        pc = JtagReadWord(static_cast<uint32_t>(address + 4)) & ~1u;
    }
    else
    {
        // A hardware reset (mode 2) without a known vector table leaves the registers the reset
        // produced.
        if (mode == 2)
        {
            skipped = true;
            return;
        }
        sp = JtagReadWord(0);
        pc = JtagReadWord(4) & ~1u;
        const uint32_t entry = static_cast<uint32_t>(entryAddress) & ~1u;
        // When the program's entry differs from the reset vector, the entry wins after a warning.
        // For example, entry 0x8000101 becomes 0x8000100, and if the vector says 0x8000200, PC is
        // set to 0x8000100.
        if (entry != pc)
        {
            ReportWarning(
                (ResFormat(TdSessionText::NoVectorTable) % ShortHex(entry) % ShortHex(pc) % ShortHex(sp))
                    .Str());
            pc = entry;
        }
    }
    // The stack pointer is rounded down to a word boundary after a warning: 0x20001003 becomes
    // 0x20001000.
    if (sp & 3)
    {
        ReportWarning((ResFormat(TdSessionText::StackUnaligned) % ShortHex(sp)).Str());
        sp &= ~3u;
    }
    JtagWriteRegister(TdRunRegister::Pc, pc);
    JtagWriteRegister(TdRunRegister::Sp, sp);
    // Only the Thumb state bit is added; the other xPSR bits keep what the core holds.
    JtagWriteRegister(TdRunRegister::Xpsr, JtagReadRegister(TdRunRegister::Xpsr) | kThumbState);
}

void SetUpOtherRegisters(uint64_t entryAddress)
{
    const TdEmuTargetInfo& info = Info();
    uint32_t cpsr = 0xD3;
    // The CPSR value is chosen from the core flags and the data endianness. The entry address is
    // written to PC as it is, with bit 0 kept.
    if (info.coreFlags & 0x60000)
        cpsr = info.dataBigEndian ? 0x3D3 : 0x1D3;
    JtagWriteRegister(TdRunRegister::Pc, static_cast<uint32_t>(entryAddress));
    JtagWriteRegister(TdRunRegister::Cpsr, cpsr);
}

// The stop report of go and step: a semihosting request and the software breakpoint at the PC.
// True when a hit was found; the trace flag tells whether the breakpoint was a software one.
bool CollectStopHits(uint32_t pc, BreaksToReport& report, bool& traceFlag)
{
    TdEmuTargetInfo& info = Info();
    const TdDownloadState& download = DownloadState();
    bool hit = false;
    // A semihosting hit needs semihosting enabled or a flash run, BKPT-kind semihosting, and the
    // semihosting halfword at the PC. It is recorded at the fixed semihosting location, not at the
    // PC.
    if ((info.IsSemihostingEnabled() || download.flashRun) &&
        info.GetSemihostingKind() == TdTargetInfo::KindBkpt && HalfwordAt(pc) == kSemihostingBkpt)
    {
        TdHitRecord record;
        record.location = DkLocation{kSemihostingZone, 0, kSemihostingAddress};
        report.AddHit(record);
        hit = true;
    }
    const uint32_t even = pc & ~1u;
    // Break bytes are keyed by the even address, so a Thumb PC with bit 0 set still finds its
    // entry.
    const TdBreakAtPc entry = BreakStartAt(even);
    if (entry.found)
    {
        if (entry.softwareMethod)
            traceFlag = true;
        auto collectAt = [&report](uint32_t address)
        {
            TdHitRecord record;
            record.location = DkLocation{0, 0, address};
            CollectRememberedHits(record, report);
        };
        // The remembered hits are collected at each address form the entry marks. When both forms
        // are marked, hits at the even and at the odd address are both collected. An entry with no
        // form mark is looked up at the even address.
        if (entry.evenForm || entry.bothForms)
            collectAt(even);
        if (entry.oddForm || entry.bothForms)
            collectAt(pc | 1u);
        if (!entry.evenForm && !entry.oddForm)
            collectAt(even);
        hit = true;
    }
    return hit;
}

void CopyHitOwners(const BreaksToReport& report, uint32_t* hitCount, uint32_t* hitList)
{
    // The caller's list must have room for every owner; either pointer may be null.
    const std::vector<uint32_t>& owners = report.Owners();
    if (hitCount)
        *hitCount = static_cast<uint32_t>(owners.size());
    if (hitList)
        for (size_t i = 0; i < owners.size(); ++i)
            hitList[i] = owners[i];
}

const char* StartedHook()
{
    // The hook macro called around each run is chosen by whether the run is a flash-loader run.
    return DownloadState().flashRun ? "execUserFlashExecutionStarted" : "execUserExecutionStarted";
}

const char* StoppedHook()
{
    return DownloadState().flashRun ? "execUserFlashExecutionStopped" : "execUserExecutionStopped";
}

// The trace engines' configure step, which may run macros: with the lock given back.
void ConfigureTrace(TdAccessLock& lock)
{
    // The lock is given back around the configure step so that macros it runs can take it, and it
    // is retaken before returning.
    JtagReleaseAccessForRun(lock, true);
    JtagTraceConfigure();
    JtagReacquireAccessAfterRun(lock);
}

int16_t GoBody(TdAccessLock& lock, uint32_t* hitCount, uint32_t* hitList)
{
    if (!SessionReached(TdSessionStage::SessionStarted, "DbTargetGo"))
        return kFailed;
    // A pending stop means the core is already running, so the first pass only waits for it. Trace
    // configuration is skipped in that case.
    bool attached = IsStopPending();
    if (attached)
        ClearStopPending();
    else
        ConfigureTrace(lock);
    // A stop requested before the run starts answers success with no hits and never starts the
    // core.
    if (IsStopRequested())
    {
        ClearStopRequest();
        if (hitCount)
            *hitCount = 0;
        return kOk;
    }
    const bool mProfile = Info().IsMProfile();
    // What a flash loader does to memory is not the program's doing: its runs are not watched for
    // breakpoints written over.
    const bool loaderRun = DownloadState().flashRun || GeFlashLoaderRunning();
    BreaksToReport report;
    int stop = kStoppedByItself;
    bool hit = false;
    bool traceFlag = false;
    for (;;)
    {
        if (!attached)
        {
            JtagReleaseAccessForRun(lock, true);
            CallHookMacro(StartedHook());
            JtagReacquireAccessAfterRun(lock);
        }
        lock.Acquire(0, TdLockClass::Run);
        std::vector<TdDataBreakHit> dataHits;
        // The Run lock class is held from the wait through hit collection and is released before
        // the stopped hook runs.
        stop = RunUntilStop(lock, attached, &dataHits);
        // Only the first pass waits for a core that already ran; a pass after a breakpoint that
        // let the target go on must start the halted core again.
        attached = false;
        // A detach answers no hits and skips the stopped hook, the owner dispatch and the tidying
        // after the loop.
        if (IsDetaching())
        {
            if (hitCount)
                *hitCount = 0;
            return kStoppedForUser;
        }
        // Breakpoints that the program overwrote are noted after each pass and told to the host
        // once, after the loop.
        if (!loaderRun)
            NoteOverwrittenCodeBreaks();
        // The report and the trace flag are reset on every pass, so only the last stop's hits
        // reach the caller.
        report.Reset();
        traceFlag = false;
        const uint32_t pc = JtagReadRegister(TdRunRegister::Pc);
        hit = CollectStopHits(pc, report, traceFlag);
        // A data breakpoint that stopped the core is a hit at the address it watches.
        for (const TdDataBreakHit& data : dataHits)
        {
            TdHitRecord record;
            record.location = DkLocation{0, 0, data.address};
            record.type = data.type;
            report.AddHit(record);
            hit = true;
        }
        lock.Release(TdLockClass::Run);
        JtagReleaseAccessForRun(lock, true);
        // The stopped hook and the dispatch to owners run without the access lock, so owners and
        // macros can reach the target.
        CallHookMacro(StoppedHook());
        report.DispatchHits();
        if (mProfile)
        {
            // On M-profile cores the trace flag follows whether any hit was found, replacing the
            // software-breakpoint flag, and trace is fetched only for a hit.
            traceFlag = hit;
            if (hit)
                JtagTraceFetch(0, traceFlag);
        }
        JtagReacquireAccessAfterRun(lock);
        // A breakpoint the host cleared while the core stood on it has nobody left to stop for:
        // cleared before this loop saw the stop, or after it found the hit but before the hit
        // reached an owner (then nothing is at the PC any more).
        const bool clearedUnderTheCore = BreakClearedDuringRun(pc) && !BreakStartAt(pc & ~1u).found;
        // The loop goes on only after a stop the core made by itself. With a hit, it resumes when
        // the owners asked to resume or the breakpoint was cleared under the core. Without a hit,
        // it resumes when a breakpoint at the PC was cleared during the run.
        const bool resume = stop == kStoppedByItself &&
                            (hit ? report.Action() == BreaksToReport::kResume || clearedUnderTheCore
                                 : BreakClearedDuringRun(pc));
        if (!resume)
            break;
    }
    // After a loader run, the code under its breakpoints is taken again instead of reporting
    // overwrites.
    if (loaderRun)
        RetakeCodeUnderBreaks();
    else
        TellOverwrittenCodeBreaks();
    CopyHitOwners(report, hitCount, hitList);
    ClearStopRequest();
    JtagReleaseAccessForRun(lock, true);
    JtagTraceFetch(0, traceFlag);
    // A stop with no hit that was not requested is left to the user.
    if (!hit && stop != kStoppedOnRequest)
        return kStoppedForUser;
    return report.Action() == BreaksToReport::kStopForUser ? kStoppedForUser : kOk;
}

int16_t StepBody(TdAccessLock& lock, uint32_t* hitCount, uint32_t* hitList)
{
    if (!SessionReached(TdSessionStage::SessionStarted, "DbTargetStep"))
        return kFailed;
    ConfigureTrace(lock);
    if (IsStopRequested())
    {
        ClearStopRequest();
        if (hitCount)
            *hitCount = 0;
        return kOk;
    }
    uint32_t pc = 0;
    StepInstruction(pc);
    BreaksToReport report;
    report.Reset();
    bool unusedTraceFlag = false;
    CollectStopHits(pc, report, unusedTraceFlag);
    ClearStopRequest();
    JtagReleaseAccessForRun(lock, true);
    report.DispatchHits();
    CopyHitOwners(report, hitCount, hitList);
    JtagTraceFetch(1, 0);
    return report.Action() == BreaksToReport::kStopForUser ? kStoppedForUser : kOk;
}

} // namespace

uint16_t SwapHalfwordIf(bool bigEndian, uint16_t value)
{
    // Swaps the two bytes only for big-endian storage: 0xABBE becomes 0xBEAB.
    return bigEndian ? static_cast<uint16_t>((value >> 8) | (value << 8)) : value;
}

void CollectRememberedHits(const TdHitRecord& record, BreaksToReport& report)
{
    // Adds one hit per matching set-break entry, each carrying that entry's type. With no entry at
    // the location, nothing is added.
    for (uint32_t type : CodeBreakTypesAt(record.location))
    {
        TdHitRecord copy = record;
        copy.type = type;
        report.AddHit(copy);
    }
}

bool LookupCodeSymbol(const char* name, DkLocation& location)
{
    std::vector<DkCVariableSymbol> variables;
    // C variables are searched before assembler labels. Only the first variable found is used, and
    // labels are tried when it gives no location.
    if (FindCVariablesByName(name, variables) > 0 && variables.front().GetLocation(location))
        return true;
    std::vector<DkAsmLabelSymbol> labels;
    if (FindAsmLabelsByName(name, labels) == 0 || !labels.front().GetLocation(location))
        return false;
    // The first label's address is kept even when others differ. The warning is given at most
    // once, and the lookup still succeeds.
    for (size_t i = 1; i < labels.size(); ++i)
    {
        DkLocation other{};
        if (labels[i].GetLocation(other) && other.address != location.address)
        {
            ReportWarning(
                (ResFormat(TdSessionText::LabelAmbiguous) % name % ShortHex(location.address)).Str());
            break;
        }
    }
    return true;
}

int16_t ResetTarget(uint64_t entryAddress, int mode, uint32_t delayMs, uint32_t strategy)
{
    JtagFlushRegisters(true);
    bool setUpRegisters = true;
    switch (mode)
    {
    case 0:
        // After a software reset, registers are set up only if the reset succeeded.
        setUpRegisters = JtagReset() == 0;
        break;
    case 1:
        // The strategy reset returns at once, skipping the register set-up and the trace resets
        // below.
        JtagResetWithStrategy();
        return 0;
    case 2:
        JtagHwReset(delayMs, strategy);
        break;
    // Mode 3, and any other unknown mode, resets nothing. Mode 3 still forces the register set-up
    // below.
    default:
        break;
    }
    const TdEmuTargetInfo& info = Info();
    if (setUpRegisters && (info.resetToProgramStart || mode == 3))
    {
        bool skipped = false;
        if (info.IsMProfile())
            SetUpMProfileRegisters(entryAddress, mode, skipped);
        else
            SetUpOtherRegisters(entryAddress);
    }
    if (info.IsMProfile())
    {
        // Trace enable is turned on in DEMCR, and the cycle counter and trace buffer are restarted
        // for the new time line. The function answers 0 in every case.
        JtagWriteWord(kDemcr, JtagReadWord(kDemcr) | kDemcrTraceEnable);
        JtagResetCycleCounter();
        JtagTraceResetBuffer();
    }
    return 0;
}

int RunUntilStop(TdAccessLock& lock, bool attached, std::vector<TdDataBreakHit>* dataHits)
{
    if (!attached)
    {
        // A true result means some breakpoints stayed interrupted; that is worth a warning but
        // does not stop the run.
        if (FlushInterruptedBreaks())
            ReportWarningRes(TdSessionText::BreaksLeftInterrupted);
        uint32_t pc = JtagReadRegister(TdRunRegister::Pc);
        bool pastBkpt = false;
        // On M-profile cores, a BKPT at the PC is skipped by moving the PC 2 bytes on, rather than
        // by stepping over it.
        if (Info().IsMProfile() && IsBkptAt(pc))
        {
            pc += 2;
            JtagWriteRegister(TdRunRegister::Pc, pc);
            pastBkpt = true;
        }
        uint32_t start = 0;
        // A breakpoint covering the PC is stepped over first, so that the run does not stop on it
        // at once. StepInstruction updates pc to where the core landed.
        if (!pastBkpt && BreakpointCoversPc(pc, start))
        {
            StepInstruction(pc);
            JtagTraceFetch(1, 0);
            FlushInterruptedBreaks();
        }
        // When the PC is still covered after the step, the core is not started at all. An error is
        // reported only when the PC lies inside the breakpoint rather than at its start.
        if (BreakpointCoversPc(pc, start))
        {
            if (start != pc)
                ReportError(2, (ResFormat(TdSessionText::PcInBreakpoint) % ShortHex(start)).Str());
            return IsStopRequested() ? kStoppedOnRequest : kStoppedByItself;
        }
        ApplyRunComparators();
        JtagTraceStart();
        JtagFlushRegisters(true);
    }
    // Cleared breakpoints are forgotten only for a fresh start, so that BreakClearedDuringRun
    // afterwards reports clears from this run alone.
    if (!attached)
        ForgetBreaksClearedBeforeRun();
    // The Started lock class is held from the start of the core until the wait ends.
    lock.Acquire(0, TdLockClass::Started);
    if (!attached)
        RequireStarted(JtagGo());
    const int waited = JtagWaitForStop(&lock, true);
    lock.Release(TdLockClass::Started);
    if (waited == kDetached)
        return kDetached;
    if (!attached)
        JtagTraceStop();
    // The matched data breakpoints are taken before the comparators are reset.
    if (dataHits)
        *dataHits = MatchedDataBreaks();
    ResetRunComparators();
    // Any result other than a stop on request counts as a stop the core made by itself.
    return waited == kStoppedOnRequest ? kStoppedOnRequest : kStoppedByItself;
}

int16_t StepInstruction(uint32_t& pc)
{
    if (FlushInterruptedBreaks())
        ReportWarningRes(TdSessionText::BreaksLeftInterrupted);
    pc = JtagReadRegister(TdRunRegister::Pc);
    // A BKPT at the PC is passed by moving the PC on, and the core is not run; this counts as the
    // step.
    if (Info().IsMProfile() && IsBkptAt(pc))
    {
        pc += 2;
        JtagWriteRegister(TdRunRegister::Pc, pc);
        return 0;
    }
    // The driver prepares the step itself when the probe does not handle breakpoints, or for an
    // ST-Link probe.
    if (!ProbeHandlesBreakpoints() || Info().driverType == TdDriverType::StLink)
        PrepareStepAt(pc);
    ResetRunComparators();
    JtagTraceStart();
    JtagFlushRegisters(true);
    RequireStarted(JtagStep());
    // This wait gets no lock and answers only after the core stops; the result is not checked.
    JtagWaitForStop(nullptr, false);
    JtagTraceStop();
    pc = JtagReadRegister(TdRunRegister::Pc);
    return 0;
}

int16_t DbTargetReset()
{
    // The reset starts the trace engines' time lines again; the trace of the run before is
    // decoded on its own first. Outside the entry's lock: the decoders take it to read code.
    SessionServices().AwaitTraceDecoded();
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_TargetReset),
                           [](TdAccessLock& lock) -> int16_t
                           {
                               if (!SessionReached(TdSessionStage::SessionStarted, "DbTargetReset"))
                                   return kFailed;
                               const TdDownloadState& download = DownloadState();
                               // A flash run does no reset, only the register set-up from the
                               // default vector table. It returns without releasing the lock
                               // classes or setting up software breakpoint detection.
                               if (download.flashRun)
                                   return ResetTarget(download.entryAddress, 3, 0, 0);
                               ResetTarget(download.entryAddress, 0, 0, 0);
                               // Software breakpoint detection is set up only after a normal
                               // reset, once these lock classes are given back.
                               lock.Release(TdLockClass::Exclusive | TdLockClass::Entry8 |
                                            TdLockClass::Entry10);
                               JtagSetupSoftwareBreakpointDetection();
                               return kOk;
                           });
}

int16_t DbTargetGo(uint32_t, uint32_t* hitCount, uint32_t* hitList)
{
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_TargetGo),
                           [hitCount, hitList](TdAccessLock& lock) -> int16_t
                           {
                               try
                               {
                                   return GoBody(lock, hitCount, hitList);
                               }
                               catch (const DbuErrorException& error)
                               {
                                   // Errors of level 0 or 1 also stop high-speed power sampling
                                   // before the error goes on to the caller.
                                   if (error.level == 0 || error.level == 1)
                                       JtagStopHiSpeedPowerSampling();
                                   throw;
                               }
                           });
}

int16_t DbTargetStep(uint32_t, uint32_t* hitCount, uint32_t* hitList)
{
    // Step has no handler around it, so any error passes straight to the caller.
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_TargetStep), [hitCount, hitList](TdAccessLock& lock)
                           { return StepBody(lock, hitCount, hitList); });
}
