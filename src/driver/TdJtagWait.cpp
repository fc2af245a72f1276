// The facade's run wait: polls the core until it stops, feeding SWO data to the SWO engine as it
// comes, and gives the access lock's classes back between polls so that the entries allowed
// during a run get through.
#include "driver/TdAccessLock.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdJtagFacadeState.h"
#include "driver/TdTicks.h"
#include "kernelapi/DkLibSupport.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeCoreRunTime.h"
#include "runtime/ResString.h"
#include "win/WinSleep.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace
{

using TdRunWait::kLeftRunning;
using TdRunWait::kStoppedByItself;
using TdRunWait::kStoppedOnRequest;

// A stop request during a step is acted on only after this long.
constexpr uint32_t kStopRequestGraceMs = 10000;
// After this long without SWO data the wait polls less often.
constexpr uint32_t kQuickPollingMs = 2000;
constexpr uint32_t kQuickPollSleepMs = 1;
constexpr uint32_t kSlowPollSleepMs = 200;
// More halt attempts than this and the user is asked.
constexpr int kHaltAttemptsBeforeAsking = 5;
// After a reset chosen by the user the attempts go on from here.
constexpr int kAttemptsAfterReset = 2;
// How long SWO data may go on arriving after the core stopped.
constexpr uint32_t kSwoDrainLimitMs = 5000;

void WriteToHostTerminal(void*, const char* text, uint32_t length)
{
    LibSupportHook::Write(reinterpret_cast<const uint8_t*>(text), length);
}

// Answers of the message boxes, and their styles: the first box offers abort, retry and
// ignore, the second OK and cancel, each with its second button the default.
constexpr int kAnswerReset = 2;
constexpr int kAnswerAskToGiveUp = 3;
constexpr int kAnswerGiveUp = 2;
constexpr uint32_t kStyleAbortRetryIgnore = 2;
constexpr uint32_t kStyleOkCancel = 1;
constexpr uint32_t kDefaultSecondButton = 0x100;

constexpr uint32_t kSessionAndEntryClasses =
    TdLockClass::Session | TdLockClass::Entry8 | TdLockClass::Entry10;
constexpr uint32_t kEntryClasses = TdLockClass::Entry8 | TdLockClass::Entry10;

using TdTicks::ElapsedSince;
using TdTicks::Ticks31;

int AskUser(uint32_t text, uint32_t caption, uint32_t style)
{
    return UxMessageBox(LoadStr(text).c_str(), LoadStr(caption).c_str(), style | kDefaultSecondButton,
                        nullptr);
}

// The core does not halt. Outside the IDE that is an error; in the IDE the user may reset the
// target (attempts then go on from 2), give up (an error), or keep waiting.
void AskAboutCoreThatDoesNotHalt(TdEmulDriver& driver, int& attempts)
{
    if (!UxUsingModeIsGUI())
        ThrowErrorRes(TdText::CoreDoesNotHalt);
    for (;;)
    {
        const int answer =
            AskUser(TdText::CoreDoesNotHalt, TdText::CoreDoesNotHaltCaption, kStyleAbortRetryIgnore);
        if (answer == kAnswerReset)
        {
            driver.Reset();
            attempts = kAttemptsAfterReset;
            return;
        }
        if (answer != kAnswerAskToGiveUp)
            return;
        if (AskUser(TdText::GiveUpWaitQuestion, TdText::GiveUpWaitCaption, kStyleOkCancel) == kAnswerGiveUp)
            ThrowErrorRes(TdText::RunWaitGivenUp);
    }
}

int LeaveRunning()
{
    FacadeState().leftRunning.store(true);
    return kLeftRunning;
}

// SWO data still in the probe after the core stopped.
void DrainSwo()
{
    const uint32_t start = Ticks31();
    while (JtagPollSwo(false))
    {
        if (ElapsedSince(start) >= kSwoDrainLimitMs)
        {
            ReportWarningRes(TdText::SwoDrainTimeout);
            break;
        }
    }
    JtagPollSwo(true);
}

bool SwoPolled(const TdJtagFacadeState& state)
{
    return state.swo && state.swo->IsAnyFeatureOn() && !(state.etm3 && IsInstructionTraceEnabled());
}

} // namespace

void JtagReleaseAccessForRun(TdAccessLock& lock, bool withSession)
{
    if (lock.Release(withSession ? kSessionAndEntryClasses : kEntryClasses) != 0)
        ReportWarning(withSession ? "Internal error - Failed to unlock 1"
                                  : "Internal error - Failed to unlock 1b");
}

void JtagReacquireAccessAfterRun(TdAccessLock& lock)
{
    // Each try waits for the session mutex itself; a conflict with a short entry of another
    // thread only needs that entry to finish.
    while (lock.Acquire(TdLockClass::RunConflicts, TdLockClass::StdClaims) != 0)
        std::this_thread::yield();
}

int JtagWaitForStop(TdAccessLock* lock, bool honourStopAtOnce)
{
    TdJtagFacadeState& state = FacadeState();
    TdEmulDriver& driver = BoundDriver();
    state.firstPoll = true;
    const uint32_t start = Ticks31();
    int attempts = 0;
    bool swoDataSeen = false;
    // The core runs from the go before the wait to the halt the wait sees; what follows the halt
    // (the SWO still in the probe, the stop's handling) is the driver's own work.
    std::optional<GeCoreRunSpan> coreRuns(std::in_place);

    for (;;)
    {
        if (!JtagTraceQuiet() && JtagPollSwo(false))
            swoDataSeen = true;
        if (lock)
            JtagReleaseAccessForRun(*lock, true);

        const uint32_t elapsed = ElapsedSince(start);
        if ((elapsed >= kStopRequestGraceMs || honourStopAtOnce) && (IsStopRequested() || attempts > 0))
            ++attempts;
        if (elapsed >= kQuickPollingMs && !swoDataSeen)
            Sleep(kSlowPollSleepMs);
        else if (!state.noSleep.load())
            Sleep(kQuickPollSleepMs);

        if (lock)
            JtagReacquireAccessAfterRun(*lock);
        const bool halted = driver.IsHalted();
        if (state.shutdownRelease.load())
            return LeaveRunning();
        if (halted)
            break;
        if (attempts > kHaltAttemptsBeforeAsking)
            AskAboutCoreThatDoesNotHalt(driver, attempts);
        if (attempts == 0)
            continue;
        if (state.shutdownRelease.load())
            return LeaveRunning();
        const auto haltAsked = std::chrono::steady_clock::now();
        driver.Stop();
        if (driver.IsHalted())
            break;
        GeCoreRanOnPastHalt(haltAsked);
    }
    coreRuns.reset();

    if (!JtagTraceQuiet())
        DrainSwo();
    return attempts > 0 ? kStoppedOnRequest : kStoppedByItself;
}

bool JtagPollSwo(bool final)
{
    TdJtagFacadeState& state = FacadeState();
    TdEmulDriver& driver = BoundDriver();
    if (!state.ioRecordReady)
    {
        state.ioRecord = TdProbeIoRecord{};
        // The target's terminal text goes to the host's terminal, which the host names through
        // its kernel; without one the text is dropped.
        LibSupportHook::Register();
        state.ioRecord.output = &WriteToHostTerminal;
        state.ioRecordReady = true;
        if (state.swo)
            state.swo->SetProbeBuffer(&state.ioRecord);
    }

    bool delivered = false;
    const bool mProfile = TargetIsMProfile();
    if (mProfile && SwoPolled(state))
    {
        if (final)
            state.swo->QueueEndMarker();
        else
        {
            uint32_t count = TdJtagFacadeState::kSwoBlockBytes;
            const int16_t read = driver.ReadSwo(state.swoBlock.data(), &count);
            // A probe never hands more than the block it was given.
            count = std::min(count, TdJtagFacadeState::kSwoBlockBytes);
            if (read == 0 && count > 0)
            {
                state.swo->Feed(state.swoBlock.data(), count, state.firstPoll);
                state.firstPoll = false;
                delivered = true;
            }
        }
        if (state.power && !driver.IsHiSpeedPowerSampling())
            state.power->SampleAtTime(state.swo->LastPcSample());
    }
    if (!mProfile)
        delivered = driver.PollTerminalIo(&state.ioRecord) || delivered;
    return delivered;
}

bool JtagIsTargetRunning()
{
    TdAccessLock probe;
    if (probe.Acquire(TdLockClass::Started, 0) != 0)
        return true; // a run wait is under way
    return !BoundDriver().IsHalted();
}

bool JtagHaltIfLeftRunning()
{
    TdJtagFacadeState& state = FacadeState();
    if (!state.leftRunning.load())
        return false;
    TdEmulDriver& driver = BoundDriver();
    if (driver.IsHalted())
        return true;
    driver.Stop();
    if (!driver.IsHalted())
        return false;
    state.resume.store(true);
    return true;
}

bool JtagResumeIfLeftRunning()
{
    TdJtagFacadeState& state = FacadeState();
    if (!state.resume.exchange(false))
        return false;
    JtagGo();
    // True means the target runs on as it was left: the session end reports that.
    return !BoundDriver().IsHalted();
}

int16_t JtagAbortWaitForShutdown()
{
    FacadeState().shutdownRelease.store(true);
    return 0;
}
