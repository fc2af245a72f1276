/*
 * Implements the driver's built-in functions for the host's macro language and registers them in
 * the driver's macro table. Each function first checks its arguments through MacroArguments, so a
 * wrong count or kind gives a warning and a failed call with no effect. Work that touches the
 * target is handed to CallMacroGuarded as a lambda that captures the checked values. The
 * run-to-breakpoint and sleep calls share one polling scheme: they note StopRequestCount at the
 * start and end early, giving the elapsed time, once it changes. RegisterSystemMacros adds the
 * kSystemMacros table one time.
 */
#include "driver/TdSystemMacros.h"

#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdBreakpointServices.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverMacros.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdResults.h"
#include "driver/TdSessionServices.h"
#include "driver/TdSessionState.h"
#include "driver/TdTicks.h"
#include "mfc/DfDialogs.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "win/WinSleep.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace
{

using TdResult::kFailed;
using TdResult::kOk;
// Breakpoint kind given to both JtagSetCodeBreak and JtagClearCodeBreak; the set and the clear
// must use the same value.
constexpr uint32_t kHardwareCode = 100;
// Speed code sent to JtagSetSpeed for a macro argument of -1, and turned back into -1 when
// JtagSetSpeed answers it.
constexpr uint32_t kAdaptiveSpeed = 0xFFFF;
// Answer of __hwRunToBreakpoint on timeout. An elapsed time comes from a uint32_t and cannot be
// negative, so -2 is never mistaken for one.
constexpr int64_t kRunToTimedOut = -2;

// The arguments of one call, read before anything is done: a call with arguments of the wrong
// number or kind is reported and changes nothing.
class MacroArguments
{
public:
    // Holds pointers only: the name and the values array must outlive the object. Each macro
    // function keeps it on its stack for the length of the call.
    MacroArguments(const char* name, uint32_t count, DkMacroValue* values)
        : name_(name), count_(count), values_(values)
    {
    }

    // Every function calls this first in its short-circuit chain, so the later Text and Integer
    // reads index only within values_.
    bool CountIs(uint32_t expected) const
    {
        if (count_ == expected)
            return true;
        ReportWarning((ResFormat(TdText::MacroArgumentCount) % name_ % expected % count_).Str());
        return false;
    }

    bool Text(uint32_t index, std::string& out) const
    {
        return Read(index, [&] { out = DkMacroValue::GetString(values_[index]); });
    }

    bool Integer(uint32_t index, int64_t& out) const
    {
        return Read(index, [&] { out = DkMacroValue::GetIntegerOrThrow(values_[index]); });
    }

    // A word from a fixed set, compared exactly.
    bool Word(uint32_t index, const std::vector<std::string>& allowed, std::string& out) const
    {
        if (!Text(index, out))
            return false;
        // The match is case-sensitive: "TRUE" passes, "true" is reported as a bad word.
        if (std::find(allowed.begin(), allowed.end(), out) != allowed.end())
            return true;
        // Argument positions in warnings are one-based: index 3 is reported as argument 4.
        ReportWarning((ResFormat(TdText::MacroArgumentWord) % name_ % (index + 1) % out).Str());
        return false;
    }

    // Reads nothing itself: it takes a value already read by Integer, and the index only names the
    // argument in the warning.
    bool NotNegative(uint32_t index, int64_t value) const
    {
        if (value >= 0)
            return true;
        ReportWarning((ResFormat(TdText::MacroArgumentNegative) % name_ % (index + 1) % value).Str());
        return false;
    }

private:
    // Runs the conversion and turns a DkStatus thrown by it into a warning with the one-based
    // position, answering false. Exceptions of other types are not caught here.
    template <typename Reader> bool Read(uint32_t index, Reader&& read) const
    {
        try
        {
            read();
            return true;
        }
        catch (DkStatus)
        {
            ReportWarning((ResFormat(TdText::MacroArgumentKind) % name_ % (index + 1)).Str());
            return false;
        }
    }

    const char* name_;
    uint32_t count_;
    // Not owned and read without bounds checks; CountIs must pass before any index is used.
    DkMacroValue* values_;
};

// At least eight upper-case hex digits: 0x1000 gives "0x00001000". A negative value prints as its
// full 64-bit pattern, 16 digits, which with the prefix and terminator still fits 24 bytes.
std::string HexAddress(int64_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

using TdTicks::ElapsedSince;
using TdTicks::Ticks31;

// False when no target info is available yet, so callers then take the non-M-profile path.
bool IsMProfileTarget()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->IsMProfile();
}

// How often a wait inside a macro call looks whether the host asked the target to stop.
constexpr uint32_t kStopLookMs = 10;

// Whether the host asked the target to stop (the user's stop, a signal to a command-line host)
// since `mark`, StopRequestCount when the wait began: a wait inside a macro call ends there.
bool StopAskedSince(uint64_t mark)
{
    // Compares for inequality rather than order, so any change of the count ends the wait, a
    // wrap-around included.
    return StopRequestCount() != mark;
}

// A macro call whose wait a stop request ended fails, saying after how long.
DkStatus EndedByStop(const char* name, uint32_t elapsedMs)
{
    ReportWarning((ResFormat(TdText::MacroWaitStopped) % name % elapsedMs).Str());
    return kFailed;
}

enum class RunToEnd
{
    Halted,
    TimedOut,
    StopAsked,
};

// Runs the core from where it is until it halts at a hardware breakpoint at `address`,
// `timeoutMs` passes or the host asks the target to stop (then it is stopped). The breakpoint
// is cleared either way, and the stop request is answered, as at the end of a go. False when
// the breakpoint cannot be set: the core is then not started.
bool RunToHardwareBreak(uint32_t address, uint32_t timeoutMs, const std::function<void()>& beforeGo,
                        uint32_t& elapsedMs, RunToEnd& end)
{
    // The breakpoint is set before beforeGo runs, so a reset done there already has the breakpoint
    // in place.
    const uint32_t handle = JtagSetCodeBreak(kHardwareCode, address, false);
    if (handle == 0)
        return false;
    // Taken before beforeGo, so a stop asked during the reset also ends the wait.
    const uint64_t stops = StopRequestCount();
    beforeGo();
    // Started after beforeGo: the time a reset takes is counted neither in the timeout nor in
    // elapsedMs.
    const uint32_t start = Ticks31();
    JtagGo();
    end = RunToEnd::Halted;
    for (;;)
    {
        bool halted = false;
        JtagIsHalted(halted);
        if (halted)
            break;
        const bool stopAsked = StopAskedSince(stops);
        // A timeout of 0 stops the core at the first poll that does not find it halted, since
        // ElapsedSince is always at least 0.
        if (stopAsked || ElapsedSince(start) >= timeoutMs)
        {
            JtagStop();
            end = stopAsked ? RunToEnd::StopAsked : RunToEnd::TimedOut;
            break;
        }
        // The core is polled about once per millisecond.
        Sleep(1);
    }
    // Measured after the loop, so it also includes the time JtagStop took.
    elapsedMs = ElapsedSince(start);
    // The clear uses the same kind, address and handle as the set. It runs on every end: halt,
    // timeout or stop.
    JtagClearCodeBreak(kHardwareCode, address, handle);
    // Called after every run, including runs where no stop was asked.
    ClearStopRequest();
    return true;
}

// ---- the functions ----

DkStatus SetCodeBreak(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__setCodeBreak", count, values);
    TdMacroCodeBreak breakpoint;
    int64_t skip = 0;
    std::string conditionType;
    // Arguments are checked in order and the chain stops at the first failure, so only one warning
    // is shown per call.
    if (!arguments.CountIs(5) || !arguments.Text(0, breakpoint.location) || !arguments.Integer(1, skip) ||
        !arguments.NotNegative(1, skip) || !arguments.Text(2, breakpoint.condition) ||
        !arguments.Word(3, {"TRUE", "CHANGED"}, conditionType) || !arguments.Text(4, breakpoint.action))
        return kFailed;
    // Counts above 32 bits are capped: 5000000000 becomes 4294967295.
    breakpoint.skipCount = static_cast<uint32_t>(std::min<int64_t>(skip, UINT32_MAX));
    // "CHANGED" is the only other word Word lets through, and it sets false.
    breakpoint.conditionTrue = conditionType == "TRUE";
    // Answers the id that BreakpointServices gives the new breakpoint. That id is the one
    // __clearBreak takes.
    result.SetInteger(BreakpointServices().NewMacroCodeBreakpoint(breakpoint));
    return kOk;
}

DkStatus SetLogBreak(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__setLogBreak", count, values);
    TdMacroLogBreak breakpoint;
    std::string messageType;
    std::string conditionType;
    if (!arguments.CountIs(5) || !arguments.Text(0, breakpoint.location) ||
        !arguments.Text(1, breakpoint.message) || !arguments.Word(2, {"ARGS", "TEXT"}, messageType) ||
        !arguments.Text(3, breakpoint.condition) || !arguments.Word(4, {"TRUE", "CHANGED"}, conditionType))
        return kFailed;
    breakpoint.messageIsArguments = messageType == "ARGS";
    breakpoint.conditionTrue = conditionType == "TRUE";
    result.SetInteger(BreakpointServices().NewMacroLogBreakpoint(breakpoint));
    return kOk;
}

DkStatus ClearBreak(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__clearBreak", count, values);
    int64_t id = 0;
    if (!arguments.CountIs(1) || !arguments.Integer(0, id))
        return kFailed;
    // Id 0 fails without a warning and clears nothing.
    if (id == 0)
        return kFailed;
    BreakpointServices().ClearMacroBreakpoint(static_cast<uint32_t>(id));
    // A successful clear answers 0.
    result.SetInteger(0);
    return kOk;
}

// The answer the user gave counts only when it is `wanted`.
DkStatus AskUser(const char* name, int kind, int wanted, uint32_t count, DkMacroValue* values,
                 DkMacroValue& result)
{
    const MacroArguments arguments(name, count, values);
    std::string caption;
    std::string text;
    if (!arguments.CountIs(2) || !arguments.Text(0, caption) || !arguments.Text(1, text))
        return kFailed;
    const int answer = DfMessageBox(text.c_str(), caption.c_str(), DfIconQuestion, kind, nullptr);
    // Answers 1 only for the button `wanted`. Any other answer gives 0.
    result.SetInteger(answer == wanted ? 1 : 0);
    return kOk;
}

DkStatus MessageBoxYesNo(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    return AskUser("__messageBoxYesNo", DfKindYesNo, DfMsgResult::Yes, count, values, result);
}

DkStatus MessageBoxYesCancel(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    // Shows an OK/Cancel box, so the answer is 1 only for OK.
    return AskUser("__messageBoxYesCancel", DfKindOkCancel, DfMsgResult::Ok, count, values, result);
}

// Case-insensitive equality: "JLink" matches "jlink". Lengths are compared first, so std::equal
// never reads past `other`.
bool SameWord(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(),
                                                  [](char x, char y) {
                                                      return std::tolower(static_cast<unsigned char>(x)) ==
                                                             std::tolower(static_cast<unsigned char>(y));
                                                  });
}

DkStatus DriverType(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__driverType", count, values);
    std::string name;
    if (!arguments.CountIs(1) || !arguments.Text(0, name))
        return kFailed;
    const TdEmuTargetInfo* info = TargetInfo();
    // With no target info the type is 0, which matches neither driver, so the answer is 0. An
    // unknown name also answers 0.
    const int type = info ? info->driverType : 0;
    const bool match = (SameWord(name, "stlink") && type == TdDriverType::StLink) ||
                       (SameWord(name, "jlink") && type == TdDriverType::JLink);
    result.SetInteger(match ? 1 : 0);
    return kOk;
}

DkStatus HwReset(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__hwReset", count, values);
    int64_t delay = 0;
    if (!arguments.CountIs(1) || !arguments.Integer(0, delay) || !arguments.NotNegative(0, delay))
        return kFailed;
    // The arguments are checked outside the guard. The lambda ignores its own count and values and
    // uses the captured, checked delay.
    return CallMacroGuarded(
        [delay](uint32_t, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            // The last argument is 2 on M-profile targets and 0 otherwise. __hwResetWithStrategy
            // lets the caller choose it instead.
            const int16_t reset = ResetTarget(DownloadState().entryAddress, 2, static_cast<uint32_t>(delay),
                                              IsMProfileTarget() ? 2 : 0);
            if (reset != kOk)
                return reset;
            // On success the answer echoes the delay given.
            value.SetInteger(delay);
            return kOk;
        },
        count, values, result, "MAC1");
}

DkStatus HwResetWithStrategy(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__hwResetWithStrategy", count, values);
    int64_t delay = 0;
    int64_t strategy = 0;
    if (!arguments.CountIs(2) || !arguments.Integer(0, delay) || !arguments.NotNegative(0, delay) ||
        !arguments.Integer(1, strategy) || !arguments.NotNegative(1, strategy))
        return kFailed;
    return CallMacroGuarded(
        [delay, strategy](uint32_t, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            // Same reset as __hwReset, but the caller's strategy replaces the choice made from the
            // core profile.
            const int16_t reset = ResetTarget(DownloadState().entryAddress, 2, static_cast<uint32_t>(delay),
                                              static_cast<uint32_t>(strategy));
            if (reset != kOk)
                return reset;
            value.SetInteger(delay);
            return kOk;
        },
        count, values, result, "MAC2");
}

DkStatus HwResetRunToBp(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__hwResetRunToBp", count, values);
    int64_t strategy = 0;
    int64_t address = 0;
    int64_t timeout = 0;
    if (!arguments.CountIs(3) || !arguments.Integer(0, strategy) || !arguments.NotNegative(0, strategy) ||
        !arguments.Integer(1, address) || !arguments.Integer(2, timeout) ||
        !arguments.NotNegative(2, timeout))
        return kFailed;
    return CallMacroGuarded(
        [strategy, address, timeout](uint32_t, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            uint32_t elapsed = 0;
            RunToEnd end = RunToEnd::Halted;
            // Passed as beforeGo, so the reset happens after the breakpoint is set and before the
            // core is started.
            const auto reset = [strategy] { JtagHwReset(0, static_cast<uint32_t>(strategy)); };
            if (!RunToHardwareBreak(static_cast<uint32_t>(address),
                                    static_cast<uint32_t>(std::min<int64_t>(timeout, 0x7FFFFFFF)), reset,
                                    elapsed, end))
            {
                ReportWarning(
                    (ResFormat(TdText::MacroBreakNotSet) % "__hwResetRunToBp" % HexAddress(address)).Str());
                return kFailed;
            }
            if (end == RunToEnd::StopAsked)
                return EndedByStop("__hwResetRunToBp", elapsed);
            // A timeout also answers the elapsed time here. Only __hwRunToBreakpoint answers -2
            // for it.
            value.SetInteger(elapsed);
            return kOk;
        },
        count, values, result, "MAC3");
}

DkStatus HwRunToBreakpoint(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__hwRunToBreakpoint", count, values);
    int64_t address = 0;
    int64_t timeout = 0;
    if (!arguments.CountIs(2) || !arguments.Integer(0, address) || !arguments.Integer(1, timeout) ||
        !arguments.NotNegative(1, timeout))
        return kFailed;
    return CallMacroGuarded(
        [address, timeout](uint32_t, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            uint32_t elapsed = 0;
            RunToEnd end = RunToEnd::Halted;
            if (!RunToHardwareBreak(
                    static_cast<uint32_t>(address),
                    static_cast<uint32_t>(std::min<int64_t>(timeout, 0x7FFFFFFF)), [] {}, elapsed, end))
            {
                ReportWarning(
                    (ResFormat(TdText::MacroBreakNotSet) % "__hwRunToBreakpoint" % HexAddress(address))
                        .Str());
                return kFailed;
            }
            if (end == RunToEnd::StopAsked)
                return EndedByStop("__hwRunToBreakpoint", elapsed);
            // A halt after 120 ms answers 120. A timeout answers -2 whatever time has passed.
            value.SetInteger(end == RunToEnd::TimedOut ? kRunToTimedOut : int64_t{elapsed});
            return kOk;
        },
        count, values, result, "MAC6");
}

DkStatus EmulatorSpeed(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__emulatorSpeed", count, values);
    int64_t speedHz = 0;
    if (!arguments.CountIs(1) || !arguments.Integer(0, speedHz))
        return kFailed;
    // -1 is allowed and means adaptive speed. Any lower value is reported through NotNegative,
    // which must fail for it, and the call fails.
    if (speedHz < -1)
    {
        arguments.NotNegative(0, speedHz);
        return kFailed;
    }
    uint32_t requested = 0;
    // 0 is passed through as a request of 0.
    if (speedHz == -1)
        requested = kAdaptiveSpeed;
    else if (speedHz != 0)
        requested = static_cast<uint32_t>(std::clamp<int64_t>(speedHz / 1000, 1, UINT32_MAX));
    return CallMacroGuarded(
        [requested](uint32_t, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            // The answer is taken as 16 bits and given back in Hz: 4000 kHz answers 4000000, and
            // the adaptive code answers -1.
            const auto used = static_cast<uint16_t>(JtagSetSpeed(requested));
            value.SetInteger(used == kAdaptiveSpeed ? -1 : int64_t{used} * 1000);
            return kOk;
        },
        count, values, result, "MAC4");
}

DkStatus SleepMicroseconds(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__sleep", count, values);
    int64_t micros = 0;
    if (!arguments.CountIs(1) || !arguments.Integer(0, micros) || !arguments.NotNegative(0, micros))
        return kFailed;
    // Whole milliseconds, rounded up: the call never returns before the time asked for, unless
    // the host asks the target to stop meanwhile. The request is left to the run or the go it
    // may be meant for.
    const auto millis = static_cast<uint32_t>((std::min<int64_t>(micros, UINT32_MAX) + 999) / 1000);
    const uint64_t stops = StopRequestCount();
    const uint32_t start = Ticks31();
    for (uint32_t elapsed = 0; elapsed < millis; elapsed = ElapsedSince(start))
    {
        if (StopAskedSince(stops))
            return EndedByStop("__sleep", elapsed);
        // Sleeps in slices of at most kStopLookMs, so a stop is seen within about 10 ms. A 25 ms
        // wait sleeps 10, 10 and then 5.
        Sleep(std::min(millis - elapsed, kStopLookMs));
    }
    result.SetInteger(0);
    return kOk;
}

DkStatus RestoreBreakpoints(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__restoreSoftwareBreakpoints", count, values);
    if (!arguments.CountIs(0))
        return kFailed;
    // Work that touches the target goes through CallMacroGuarded like the reset and run calls. The
    // answer is 0.
    return CallMacroGuarded(
        [](uint32_t, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            RestoreSoftwareBreakpoints();
            value.SetInteger(0);
            return kOk;
        },
        count, values, result, "MAC5");
}

DkStatus TracePortSize(uint32_t count, DkMacroValue* values, DkMacroValue& result)
{
    const MacroArguments arguments("__getTracePortSize", count, values);
    if (!arguments.CountIs(0))
        return kFailed;
    // Answered at once from the session, without CallMacroGuarded.
    result.SetInteger(SessionServices().TracePortSize());
    return kOk;
}

// One table row: the macro name, the argument text shown to the user, the count, and the handler.
// Each argumentCount equals the count its function checks with CountIs, and the two must be kept
// in step.
struct SystemMacro
{
    const char* name;
    const char* argumentText;
    uint32_t argumentCount;
    DkMacroFunction function;
};

// The records are added in this order.
constexpr SystemMacro kSystemMacros[] = {
    {"__setCodeBreak", "(location, count, cond, cond_type, action)", 5, &SetCodeBreak},
    {"__setLogBreak", "(location, message, msg_type, condition, cond_type)", 5, &SetLogBreak},
    {"__clearBreak", "(id)", 1, &ClearBreak},
    {"__messageBoxYesNo", "(string, string)", 2, &MessageBoxYesNo},
    {"__messageBoxYesCancel", "(string, string)", 2, &MessageBoxYesCancel},
    {"__driverType", "(string)", 1, &DriverType},
    {"__hwReset", "(delay in ms)", 1, &HwReset},
    {"__hwResetWithStrategy", "(delay in ms), (strategy)", 2, &HwResetWithStrategy},
    {"__hwResetRunToBp", "(strategy,breakpoint addr,timeout in ms)", 3, &HwResetRunToBp},
    {"__hwRunToBreakpoint", "(breakpoint addr,timeout in ms)", 2, &HwRunToBreakpoint},
    {"__emulatorSpeed", "(speed in Hz)", 1, &EmulatorSpeed},
    {"__sleep", "(time in us)", 1, &SleepMicroseconds},
    {"__restoreSoftwareBreakpoints", "", 0, &RestoreBreakpoints},
    {"__getTracePortSize", "()", 0, &TracePortSize},
};

} // namespace

void RegisterSystemMacros()
{
    // The table lives as long as the library: the records go in once, however often the options
    // are read.
    static std::once_flag added;
    // Later calls do nothing. If AddDriverMacro throws, the flag stays unset and the next call
    // runs the whole loop again.
    std::call_once(added,
                   []
                   {
                       for (const SystemMacro& macro : kSystemMacros)
                           AddDriverMacro(macro.name, macro.argumentText, macro.argumentCount,
                                          macro.function);
                   });
}
