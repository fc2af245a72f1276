// The library's exported functions, answered from the target behind the simulated probe. Each
// call is logged with its arguments; with a communication-log handler installed it is also
// reported there, in two fragments (the call, then its result) as the library sends its lines.
#include "jlink/JLinkSimState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kProbeLost = "Communication with the J-Link probe failed: the probe does not answer.";

// Formats in uppercase hex with a 0x prefix, the form every argument takes in the call fragment.
// The 24-byte buffer fits the largest 64-bit value.
std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Keeps the most recent records only, as the call log does.
template <typename T> void KeepRecent(std::deque<T>& records, T record)
{
    // Appending before trimming keeps the deque at most kJLinkSimCallsKept records long after
    // every call.
    records.push_back(std::move(record));
    if (records.size() > kJLinkSimCallsKept)
        records.pop_front();
}

// One call of an exported function: holds the state's lock, logs the call, collects the errors
// the call reports and, once the lock is let go, hands them to the error handler on the calling
// thread.
class Api
{
public:
    // The lock is taken in the initializer list and held for the whole exported call, so the state
    // cannot change between its checks and its work. A fragment looks like
    // JLINKARM_WriteU8(0x20000000, 0x41), with any text argument quoted after the numbers.
    Api(const char* name, std::initializer_list<uint64_t> arguments = {}, std::string text = {})
        : state_(JLinkSimGlobal()), lock_(state_.mutex)
    {
        JLinkSimCall call{name, arguments, std::move(text)};
        std::string fragment = call.name + "(";
        for (size_t index = 0; index < call.arguments.size(); ++index)
            fragment += (index ? ", " : "") + Hex(call.arguments[index]);
        if (!call.text.empty())
            fragment += std::string(call.arguments.empty() ? "" : ", ") + "\"" + call.text + "\"";
        fragment += ")";
        // A call is reported whole or not at all: one that installs the handler is not.
        reported_ = state_.reporter.HasHandler(JLinkSimOutput::ComLog);
        if (reported_)
            state_.reporter.Queue(JLinkSimOutput::ComLog, std::move(fragment));
        // The call is recorded even when no handler is installed. callCount counts every call,
        // including those later trimmed from the record.
        KeepRecent(state_.calls, std::move(call));
        ++state_.callCount;
    }
    ~Api()
    {
        // The result fragment is queued while the lock is still held, so it follows its own call
        // fragment before any other call's fragments.
        if (reported_)
            state_.reporter.Queue(JLinkSimOutput::ComLog, " -- " + result_ + "\n");
        // Errors are delivered after unlocking, so an error handler that calls an exported
        // function does not block on the non-recursive mutex this call held.
        lock_.unlock();
        for (const std::string& error : errors_)
            state_.reporter.Deliver(JLinkSimOutput::Error, error);
    }
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    JLinkSimState& State() { return state_; }
    JLinkSimTarget* Target() { return state_.open ? state_.target.get() : nullptr; }

    template <typename T> T Returns(T value)
    {
        // A pointer result only records whether one was returned: Open returns error text, so a
        // non-null pointer logs as error.
        if constexpr (std::is_pointer_v<T>)
            result_ = value ? "error" : "ok";
        else
            result_ = std::to_string(value);
        return value;
    }
    // A failure of this call, reported through the error handler.
    void Error(const std::string& text)
    {
        // hasError stays set after the call, and only a successful Open clears it. Within one
        // call, the same text is delivered once even when several accesses fail.
        state_.hasError = 1;
        if (std::find(errors_.begin(), errors_.end(), text) == errors_.end())
            errors_.push_back(text);
    }
    // After a target access: a vanished probe is an error of the call.
    void Check(SimAccessResult result)
    {
        // A vanished probe takes precedence over a timeout. Any other failed result, such as a
        // faulting access, reports nothing here.
        if (result == SimAccessResult::ProbeGone || (state_.target && state_.target->ProbeGone()))
            Error(kProbeLost);
        else if (result == SimAccessResult::Timeout)
            Error("The target did not answer in time.");
    }
    // The target, when it can be reached; a vanished probe is reported.
    JLinkSimTarget* Reachable()
    {
        // A closed connection gives null without an error; only a probe that vanished while the
        // connection was open is reported.
        JLinkSimTarget* target = Target();
        if (target && target->ProbeGone())
        {
            Error(kProbeLost);
            return nullptr;
        }
        return target;
    }

private:
    JLinkSimState& state_;
    std::unique_lock<std::mutex> lock_;
    std::vector<std::string> errors_;
    // Calls that never set a result log it as void.
    std::string result_ = "void";
    // Decided once in the constructor and used for both fragments.
    bool reported_ = false;
};

// Example: bytes 12 34 with width 2 give 0x3412 little-endian and 0x1234 big-endian.
uint64_t Assemble(const uint8_t* bytes, unsigned width, bool bigEndian)
{
    uint64_t value = 0;
    for (unsigned index = 0; index < width; ++index)
        value |= static_cast<uint64_t>(bytes[index]) << (bigEndian ? 8 * (width - 1 - index) : 8 * index);
    return value;
}

// The inverse of Assemble: the first byte gets the least significant byte unless bigEndian is set.
void Split(uint64_t value, unsigned width, bool bigEndian, uint8_t* bytes)
{
    for (unsigned index = 0; index < width; ++index)
        bytes[index] = static_cast<uint8_t>(value >> (bigEndian ? 8 * (width - 1 - index) : 8 * index));
}

// Reads `count` items of `itemBytes` through accesses of `accessWidth`; items before a failure
// get status 0, the others 1. The number of items read, or -1 when none was.
template <typename T>
int ReadItems(Api& api, uint32_t address, uint32_t count, T* data, uint8_t* status, unsigned accessWidth)
{
    constexpr unsigned kItemBytes = sizeof(T);
    // Statuses start as failed, so every early return leaves each item marked 1.
    if (status)
        std::memset(status, 1, count);
    JLinkSimTarget* target = api.Reachable();
    if (!target || !data)
        return api.Returns(-1);
    // The byte count is computed in size_t so that count times the item size does not wrap at 32
    // bits.
    std::vector<uint8_t> bytes(size_t{count} * kItemBytes);
    size_t moved = 0;
    const SimAccessResult result = target->Read(address, bytes.data(), bytes.size(), accessWidth, moved);
    // A faulting access shows in the item statuses, not as an error of the library.
    api.Check(result);
    // A partly read item counts as unread. Example: asking for 4 words when 10 bytes moved gives 2
    // items. Items 0 and 1 get data and status 0, items 2 and 3 get 0 and status 1, and the call
    // returns 2.
    const auto items = static_cast<uint32_t>(moved / kItemBytes);
    for (uint32_t item = 0; item < count; ++item)
    {
        data[item] = item < items ? static_cast<T>(Assemble(&bytes[size_t{item} * kItemBytes], kItemBytes,
                                                            api.State().bigEndian))
                                  : T{};
        if (status)
            status[item] = item < items ? 0 : 1;
    }
    // A count of 0 returns 0, not -1.
    return api.Returns(items == 0 && count != 0 ? -1 : static_cast<int>(items));
}

int WriteItem(Api& api, uint32_t address, uint64_t value, unsigned width)
{
    JLinkSimTarget* target = api.Reachable();
    // The writesFail switch fails every single-item write before the target is touched.
    if (!target || api.State().writesFail)
        return api.Returns(-1);
    uint8_t bytes[8];
    Split(value, width, api.State().bigEndian, bytes);
    size_t moved = 0;
    // A 64-bit value reaches the target through 4-byte accesses; the other widths use a single
    // access of their own size.
    const SimAccessResult result = target->Write(address, bytes, width, width == 8 ? 4 : width, moved);
    api.Check(result);
    // Only an Ok result succeeds, so a partial write also returns -1.
    return api.Returns(result == SimAccessResult::Ok ? 0 : -1);
}

// Returns the index of the first matching probe in list order, or -1.
int FindProbe(const JLinkSimState& state, bool (*matches)(const JLinkSimProbe&, uint64_t, const std::string&),
              uint64_t number, const std::string& text)
{
    for (size_t index = 0; index < state.probes.size(); ++index)
        if (matches(state.probes[index], number, text))
            return static_cast<int>(index);
    return -1;
}

int Select(Api& api, int found, std::string selection)
{
    JLinkSimState& state = api.State();
    // A failed selection is remembered, so Open reports it instead of falling back to the probe on
    // USB 0. Open also uses the selection text in its message for network probes.
    state.selection = std::move(selection);
    state.selected = found;
    state.selectionFailed = found < 0;
    return api.Returns(found < 0 ? -1 : 0);
}

const JLinkSimProbe* SelectedProbe(const JLinkSimState& state)
{
    if (state.selectionFailed)
        return nullptr;
    if (state.selected >= 0)
        return &state.probes[static_cast<size_t>(state.selected)];
    // Nothing selected: the probe on USB 0.
    for (const JLinkSimProbe& probe : state.probes)
        if (probe.usbNumber == 0)
            return &probe;
    return nullptr;
}

// The handler answers only on an open connection to a classic core that runs.
bool DccRunning(Api& api)
{
    JLinkSimState& state = api.State();
    // IsHalted() == 0 means the core runs. Reachable also reports a vanished probe as an error of
    // the calling function.
    return state.dcc && state.classic && api.Reachable() && state.classic->IsHalted() == 0;
}

// The known commands and whether they take a value.
constexpr const char* kKnownCommands[] = {
    "SetResetType",    "SetResetPulseLen",      "SetBatchMode",
    "device",          "ProjectFile",           "scriptfile",
    "InvalidateCache", "SetCheckModeAfterRead", "CORESIGHT_SetMTBBaseAddr",
};

bool BeginsWith(const std::string& text, const std::string& prefix)
{
    // An empty prefix matches any text; a text shorter than the prefix never matches.
    return text.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

#pragma GCC visibility push(default)
extern "C"
{

    int JLINKARM_SelectUSB(int number)
    {
        // Probes with a negative usbNumber are not on USB and never match.
        Api api("JLINKARM_SelectUSB", {static_cast<uint64_t>(number)});
        const int found =
            FindProbe(api.State(),
                      [](const JLinkSimProbe& probe, uint64_t wanted, const std::string&)
                      { return probe.usbNumber >= 0 && static_cast<uint64_t>(probe.usbNumber) == wanted; },
                      static_cast<uint64_t>(number), {});
        // The selection is recorded as text, such as USB0, even when no probe matched.
        return Select(api, found, "USB" + std::to_string(number));
    }

    int JLINKARM_EMU_SelectByUSBSN(uint32_t serialNumber)
    {
        Api api("JLINKARM_EMU_SelectByUSBSN", {serialNumber});
        // Only USB probes can match a serial number here; network probes are matched by
        // JLINKARM_EMU_SelectIPBySN.
        const int found = FindProbe(api.State(),
                                    [](const JLinkSimProbe& probe, uint64_t wanted, const std::string&)
                                    { return probe.usbNumber >= 0 && probe.serialNumber == wanted; },
                                    serialNumber, {});
        return Select(api, found, "USB:#" + std::to_string(serialNumber));
    }

    int JLINKARM_SelectIP(const char* host, int port)
    {
        const std::string wanted = host ? host : "";
        Api api("JLINKARM_SelectIP", {static_cast<uint64_t>(port)}, wanted);
        // An empty host takes the first probe on the network.
        const int found = FindProbe(
            api.State(),
            [](const JLinkSimProbe& probe, uint64_t wantedPort, const std::string& wantedHost)
            {
                // A probe is on the network when it has a host. With an empty host, the port is
                // ignored and the first such probe in the list matches.
                return !probe.host.empty() &&
                       (wantedHost.empty() ||
                        (probe.host == wantedHost && static_cast<uint64_t>(probe.port) == wantedPort));
            },
            static_cast<uint64_t>(port), wanted);
        // When no probe matched, Open strips the leading "IP " from this text and names the rest
        // in its message.
        return Select(api, found, "IP " + wanted + ":" + std::to_string(port));
    }

    int JLINKARM_EMU_SelectIPBySN(uint32_t serialNumber)
    {
        Api api("JLINKARM_EMU_SelectIPBySN", {serialNumber});
        const int found = FindProbe(api.State(),
                                    [](const JLinkSimProbe& probe, uint64_t wanted, const std::string&)
                                    { return !probe.host.empty() && probe.serialNumber == wanted; },
                                    serialNumber, {});
        return Select(api, found, "IP #" + std::to_string(serialNumber));
    }

    const char* JLINKARM_Open(void)
    {
        Api api("JLINKARM_Open");
        JLinkSimState& state = api.State();
        // The error text is kept in the state, so the returned pointer stays valid after the call
        // until the next failed Open replaces it.
        auto fail = [&](const std::string& text)
        {
            state.openErrorText = text;
            return api.Returns(state.openErrorText.c_str());
        };
        // The checks run in this order: a scripted open error, then the selected probe, an
        // attached target, a vanished probe, and finally the attach itself.
        if (state.openError)
            return fail(*state.openError);
        const JLinkSimProbe* probe = SelectedProbe(state);
        if (!probe)
            return fail(state.selection.rfind("IP ", 0) == 0
                            ? "Could not connect to the J-Link probe at " + state.selection.substr(3) + "."
                            : "No J-Link probe found.");
        if (!state.target)
            return fail("Could not connect to the target: no target is attached.");
        if (state.target->ProbeGone())
            return fail(kProbeLost);
        if (!state.target->Attach())
            return fail("Could not connect to the target.");
        // Success clears the sticky error flag, and the null pointer returned logs as ok.
        state.open = true;
        state.hasError = 0;
        state.reporter.Queue(JLinkSimOutput::Log, "Connected to the J-Link probe, serial number " +
                                                      std::to_string(probe->serialNumber) + ".");
        return api.Returns(static_cast<const char*>(nullptr));
    }

    int JLINKARM_Close(void)
    {
        // The state is fetched outside the Api scope because Stop must run only after this call's
        // fragments are queued, its lock is released and its errors are delivered.
        JLinkSimState& state = JLinkSimGlobal();
        {
            Api api("JLINKARM_Close");
            // The target is left without the library's breakpoints and watchpoints.
            if (JLinkSimTarget* target = api.Target())
            {
                for (const auto& [handle, breakpoint] : state.breakpoints)
                    target->ClearBreakpoint(breakpoint.address, breakpoint.implementation);
                for (const auto& [handle, unit] : state.watchpoints)
                    target->ClearWatchpoint(unit);
            }
            state.breakpoints.clear();
            state.watchpoints.clear();
            // Closing also ends any download and stops the SWO, power and raw trace captures,
            // dropping the held SWO bytes.
            state.open = false;
            state.downloadOpen = false;
            state.swoRunning = false;
            state.swoHeld.clear();
            state.powerRunning = false;
            state.rawTraceRunning = false;
            api.Returns(0);
        }
        // What is queued is delivered; then the library calls no handler any more.
        state.reporter.Stop();
        return 0;
    }

    void JLINKARM_EnableLog(JLinkTextHandler* handler)
    {
        // The log shows 1 or 0 for the handler, never the pointer value.
        Api api("JLINKARM_EnableLog", {handler ? 1u : 0u});
        api.State().reporter.SetHandler(JLinkSimOutput::Log, handler);
    }

    void JLINKARM_SetWarnOutHandler(JLinkTextHandler* handler)
    {
        Api api("JLINKARM_SetWarnOutHandler", {handler ? 1u : 0u});
        api.State().reporter.SetHandler(JLinkSimOutput::Warning, handler);
    }

    void JLINKARM_SetErrorOutHandler(JLinkTextHandler* handler)
    {
        Api api("JLINKARM_SetErrorOutHandler", {handler ? 1u : 0u});
        api.State().reporter.SetHandler(JLinkSimOutput::Error, handler);
    }

    void JLINKARM_EnableLogCom(JLinkTextHandler* handler)
    {
        Api api("JLINKARM_EnableLogCom", {handler ? 1u : 0u});
        api.State().reporter.SetHandler(JLinkSimOutput::ComLog, handler);
    }

    int JLINKARM_ExecCommand(const char* command, char* answer, int answerSize)
    {
        const std::string text = command ? command : "";
        Api api("JLINKARM_ExecCommand", {static_cast<uint64_t>(answerSize)}, text);
        JLinkSimState& state = api.State();
        // Every command text is kept, including unknown and refused ones.
        KeepRecent(state.commands, text);
        std::string reply;
        // Every scripted prefix is tried, so when several match, the last one in the table's order
        // sets the reply.
        for (const auto& [prefix, refusal] : state.commandAnswers)
            if (BeginsWith(text, prefix))
                reply = refusal;
        // The name ends at the first space or equals sign: "SetResetType = 2" gives SetResetType.
        const std::string name = text.substr(0, text.find_first_of(" =", 0));
        // A name outside the known list is answered as unknown unless a scripted reply already
        // matched.
        const bool known = std::any_of(std::begin(kKnownCommands), std::end(kKnownCommands),
                                       [&](const char* known) { return name == known; });
        if (reply.empty() && !known)
            reply = "Unknown command: " + name;
        int value = 0;
        // The value is parsed after the first '=': "SetResetType = 2" stores 2. With no '=', find
        // gives npos, npos + 1 wraps to 0, and the whole text parses as 0.
        if (reply.empty() && name == "SetResetType")
            value = state.resetType = std::atoi(text.c_str() + text.find('=') + 1);
        // The reply is cut to answerSize - 1 bytes and always NUL-terminated. The return value is
        // 0 for every command but SetResetType, so an unknown command shows only in the answer
        // text.
        if (answer && answerSize > 0)
        {
            const size_t length = std::min(reply.size(), static_cast<size_t>(answerSize - 1));
            std::memcpy(answer, reply.data(), length);
            answer[length] = '\0';
        }
        return api.Returns(value);
    }

    uint32_t JLINKARM_GetDLLVersion(void)
    {
        Api api("JLINKARM_GetDLLVersion");
        return api.Returns(api.State().version);
    }

    const char* JLINKARM_GetCompileDateTime(void)
    {
        Api api("JLINKARM_GetCompileDateTime");
        // The result logs as 0; the returned pointer points into the state's string.
        api.Returns(0);
        return api.State().compileDate.c_str();
    }

    int JLINKARM_GetFirmwareString(char* buffer, int size)
    {
        Api api("JLINKARM_GetFirmwareString", {static_cast<uint64_t>(size)});
        const JLinkSimProbe* probe = SelectedProbe(api.State());
        const std::string firmware = probe ? probe->firmware : std::string();
        // The firmware text is looked up first, but a null buffer or a size of 0 or less still
        // returns 0.
        if (!buffer || size <= 0)
            return api.Returns(0);
        // Example: a size of 8 and a 20-character firmware string copy 7 characters plus the NUL
        // and return 7.
        const size_t length = std::min(firmware.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, firmware.data(), length);
        buffer[length] = '\0';
        return api.Returns(static_cast<int>(length));
    }

    uint32_t JLINKARM_GetEmuCaps(void)
    {
        Api api("JLINKARM_GetEmuCaps");
        const JLinkSimProbe* probe = SelectedProbe(api.State());
        // Without a selected probe, or after a failed selection, no capability bits are set.
        return api.Returns(probe ? probe->capabilities : 0u);
    }

    int JLINKARM_HasError(void)
    {
        Api api("JLINKARM_HasError");
        // Returns the flag that Api::Error sets; reading it does not clear it.
        return api.Returns(api.State().hasError);
    }

    int JLINKARM_TIF_Select(int interfaceKind)
    {
        Api api("JLINKARM_TIF_Select", {static_cast<uint64_t>(interfaceKind)});
        // Any other interface returns 1 and keeps the previous choice.
        if (interfaceKind != JLINK_TIF_JTAG && interfaceKind != JLINK_TIF_SWD)
            return api.Returns(1);
        api.State().interfaceKind = interfaceKind;
        return api.Returns(0);
    }

    void JLINKARM_ConfigJTAG(int irPreLength, int devicePosition)
    {
        Api api("JLINKARM_ConfigJTAG",
                {static_cast<uint64_t>(irPreLength), static_cast<uint64_t>(devicePosition)});
        api.State().irPreLength = irPreLength;
        api.State().devicePosition = devicePosition;
    }

    void JLINKARM_GetIdData(JLinkIdData* data)
    {
        Api api("JLINKARM_GetIdData");
        // A null record returns before any result is set, so the call logs as void.
        if (!data)
            return;
        JLinkSimTarget* target = api.Reachable();
        *data = target ? target->IdData() : JLinkIdData{};
    }

    uint32_t JLINKARM_JTAG_GetDeviceId(unsigned index)
    {
        Api api("JLINKARM_JTAG_GetDeviceId", {index});
        JLinkSimTarget* target = api.Reachable();
        // Only chain position 0 has a device; any other index, or no reachable target, gives 0.
        return api.Returns(target && index == 0 ? target->IdData().firstId : 0u);
    }

    int JLINKARM_JTAG_GetDeviceInfo(unsigned index, JLinkJtagDeviceInfo* info)
    {
        Api api("JLINKARM_JTAG_GetDeviceInfo", {index});
        JLinkSimTarget* target = api.Reachable();
        // Only index 0 is answered; its name and IR length come from the target.
        if (!target || !info || index != 0)
            return api.Returns(-1);
        info->name = target->DeviceName();
        info->irLength = target->IdData().totalIrLength;
        info->irPrint = 0x1;
        return api.Returns(0);
    }

    int JLINKARM_SelectDeviceFamily(int family)
    {
        Api api("JLINKARM_SelectDeviceFamily", {static_cast<uint64_t>(family)});
        api.State().deviceFamily = family;
        return api.Returns(0);
    }

    int JLINKARM_GetDeviceFamily(void)
    {
        Api api("JLINKARM_GetDeviceFamily");
        JLinkSimState& state = api.State();
        // A family chosen through SelectDeviceFamily wins. A family of 0 means none was chosen, so
        // the target's default is used, or 0 without a target.
        if (state.deviceFamily != 0)
            return api.Returns(state.deviceFamily);
        return api.Returns(state.target ? state.target->DefaultFamily() : 0);
    }

    int JLINKARM_SetEndian(int bigEndian)
    {
        Api api("JLINKARM_SetEndian", {static_cast<uint64_t>(bigEndian)});
        // Returns the previous setting; the new setting decides the byte order of later memory
        // reads and single-item writes.
        const int before = api.State().bigEndian ? 1 : 0;
        api.State().bigEndian = bigEndian != 0;
        return api.Returns(before);
    }

    void JLINKARM_SetSpeed(uint32_t kHz)
    {
        Api api("JLINKARM_SetSpeed", {kHz});
        JLinkSimState& state = api.State();
        const JLinkSimProbe* probe = SelectedProbe(state);
        const uint32_t limit = probe ? probe->maxSpeed : 0;
        // 0xFFFF is stored as given. Otherwise, a probe maximum of 4000 turns a request for 12000
        // into 4000 with a warning, and a maximum of 0 leaves every speed unclamped.
        if (kHz != 0xFFFF && limit != 0 && kHz > limit)
        {
            state.reporter.Queue(JLinkSimOutput::Warning,
                                 "The interface speed is limited to " + std::to_string(limit) + " kHz.");
            kHz = limit;
        }
        state.speed = kHz;
    }

    void JLINKARM_SetMaxSpeed(void)
    {
        Api api("JLINKARM_SetMaxSpeed");
        const JLinkSimProbe* probe = SelectedProbe(api.State());
        // Without a selected probe, the speed becomes 0.
        api.State().speed = probe ? probe->maxSpeed : 0;
    }

    uint16_t JLINKARM_GetSpeed(void)
    {
        Api api("JLINKARM_GetSpeed");
        // The stored speed is cut to 16 bits for the answer.
        return api.Returns(static_cast<uint16_t>(api.State().speed));
    }

    int JLINKARM_IsHalted(void)
    {
        Api api("JLINKARM_IsHalted");
        // A forced answer is returned even when the connection is closed or the probe is gone.
        if (api.State().forcedIsHalted)
            return api.Returns(*api.State().forcedIsHalted);
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target ? target->IsHalted() : -1);
    }

    int JLINKARM_Halt(void)
    {
        Api api("JLINKARM_Halt");
        JLinkSimTarget* target = api.Reachable();
        // Halt and Step report failure as 1, while Go and GoIntDis report it as -1.
        return api.Returns(target && target->Halt() ? 0 : 1);
    }

    int JLINKARM_Go(void)
    {
        Api api("JLINKARM_Go");
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target && target->Go(false) ? 0 : -1);
    }

    int JLINKARM_GoIntDis(void)
    {
        Api api("JLINKARM_GoIntDis");
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target && target->Go(true) ? 0 : -1);
    }

    int JLINKARM_Step(void)
    {
        Api api("JLINKARM_Step");
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target && target->Step() ? 0 : 1);
    }

    int JLINKARM_Reset(void)
    {
        Api api("JLINKARM_Reset");
        JLinkSimState& state = api.State();
        JLinkSimTarget* target = api.Reachable();
        if (!target)
            return api.Returns(-1);
        // The reset type is the one stored by ExecCommand SetResetType.
        state.reporter.Queue(JLinkSimOutput::Log, "Reset: type " + std::to_string(state.resetType) + ".");
        return api.Returns(target->Reset(state.resetType, state.resetPullsReset) ? 0 : -1);
    }

    void JLINKARM_SetResetDelay(int milliseconds)
    {
        Api api("JLINKARM_SetResetDelay", {static_cast<uint64_t>(milliseconds)});
        api.State().resetDelay = milliseconds;
    }

    void JLINKARM_ResetPullsRESET(uint8_t on)
    {
        Api api("JLINKARM_ResetPullsRESET", {on});
        api.State().resetPullsReset = on != 0;
    }

    void JLINKARM_ResetPullsTRST(uint8_t on)
    {
        Api api("JLINKARM_ResetPullsTRST", {on});
        api.State().resetPullsTrst = on != 0;
    }

    void JLINKARM_ResetTRST(void)
    {
        // Only logged.
        Api api("JLINKARM_ResetTRST");
    }

    int JLINKARM_ReadMemU8(uint32_t address, uint32_t count, uint8_t* data, uint8_t* status)
    {
        Api api("JLINKARM_ReadMemU8", {address, count});
        return ReadItems(api, address, count, data, status, 1);
    }

    int JLINKARM_ReadMemU16(uint32_t address, uint32_t count, uint16_t* data, uint8_t* status)
    {
        Api api("JLINKARM_ReadMemU16", {address, count});
        return ReadItems(api, address, count, data, status, 2);
    }

    int JLINKARM_ReadMemU32(uint32_t address, uint32_t count, uint32_t* data, uint8_t* status)
    {
        Api api("JLINKARM_ReadMemU32", {address, count});
        return ReadItems(api, address, count, data, status, 4);
    }

    int JLINKARM_ReadMemU64(uint32_t address, uint32_t count, uint64_t* data, uint8_t* status)
    {
        Api api("JLINKARM_ReadMemU64", {address, count});
        // Items are 8 bytes each, but they are read through 4-byte accesses.
        return ReadItems(api, address, count, data, status, 4);
    }

    int JLINKARM_WriteU8(uint32_t address, uint8_t value)
    {
        Api api("JLINKARM_WriteU8", {address, value});
        return WriteItem(api, address, value, 1);
    }

    int JLINKARM_WriteU16(uint32_t address, uint16_t value)
    {
        Api api("JLINKARM_WriteU16", {address, value});
        return WriteItem(api, address, value, 2);
    }

    int JLINKARM_WriteU32(uint32_t address, uint32_t value)
    {
        Api api("JLINKARM_WriteU32", {address, value});
        return WriteItem(api, address, value, 4);
    }

    int JLINKARM_WriteU64(uint32_t address, uint64_t value)
    {
        Api api("JLINKARM_WriteU64", {address, value});
        return WriteItem(api, address, value, 8);
    }

    int JLINKARM_WriteMem(uint32_t address, uint32_t count, const void* data)
    {
        Api api("JLINKARM_WriteMem", {address, count});
        JLinkSimTarget* target = api.Reachable();
        if (!target || !data || api.State().writesFail)
            return api.Returns(-1);
        size_t moved = 0;
        // An access width of 0 is passed on to the target. Success returns count, not the number
        // of bytes moved.
        const SimAccessResult result =
            target->Write(address, static_cast<const uint8_t*>(data), count, 0, moved);
        api.Check(result);
        return api.Returns(result == SimAccessResult::Ok ? static_cast<int>(count) : -1);
    }

    int JLINKARM_BeginDownload(uint32_t flags)
    {
        Api api("JLINKARM_BeginDownload", {flags});
        // BeginDownload always succeeds. EndDownload returns -1 when no download was begun, and
        // Close also ends one.
        api.State().downloadOpen = true;
        api.State().downloadFlags = flags;
        return api.Returns(0);
    }

    int JLINKARM_EndDownload(void)
    {
        Api api("JLINKARM_EndDownload");
        const bool wasOpen = api.State().downloadOpen;
        api.State().downloadOpen = false;
        return api.Returns(wasOpen ? 0 : -1);
    }

    int JLINKARM_CORESIGHT_ReadAPDPReg(uint8_t index, uint8_t apNotDp, uint32_t* value)
    {
        Api api("JLINKARM_CORESIGHT_ReadAPDPReg", {index, apNotDp});
        JLinkSimTarget* target = api.Reachable();
        uint32_t read = 0;
        // accessPortFails fails every port register access; value is written only on success.
        if (!target || !value || api.State().accessPortFails ||
            !target->ReadPortRegister(index, apNotDp != 0, read))
            return api.Returns(-1);
        *value = read;
        return api.Returns(0);
    }

    int JLINKARM_CORESIGHT_WriteAPDPReg(uint8_t index, uint8_t apNotDp, uint32_t value)
    {
        Api api("JLINKARM_CORESIGHT_WriteAPDPReg", {index, apNotDp, value});
        JLinkSimTarget* target = api.Reachable();
        if (!target || api.State().accessPortFails || !target->WritePortRegister(index, apNotDp != 0, value))
            return api.Returns(-1);
        return api.Returns(0);
    }

    int JLINKARM_ReadRegs(const uint32_t* indexes, uint32_t* values, uint8_t* status, uint32_t count)
    {
        // Only the count and the first index are logged.
        Api api("JLINKARM_ReadRegs", {count, count && indexes ? indexes[0] : 0u});
        JLinkSimTarget* target = api.Reachable();
        // A register that cannot be read shows only in its status byte: the call itself went
        // through whenever the probe answered.
        for (uint32_t item = 0; item < count; ++item)
        {
            uint32_t value = 0;
            // A register in failingRegisters fails without the target being asked.
            const bool read = target && indexes && !api.State().failingRegisters.count(indexes[item]) &&
                              target->ReadRegister(indexes[item], value);
            if (values)
                values[item] = read ? value : 0;
            if (status)
                status[item] = read ? 0 : 1;
        }
        // The return value is 0 even when every register failed; it is -1 only when there is no
        // target or no index list.
        return api.Returns(target && indexes ? 0 : -1);
    }

    int JLINKARM_WriteReg(uint32_t index, uint32_t value)
    {
        Api api("JLINKARM_WriteReg", {index, value});
        JLinkSimTarget* target = api.Reachable();
        // failingRegisters fails a write the same way it fails a read of that register.
        if (!target || api.State().failingRegisters.count(index) || !target->WriteRegister(index, value))
            return api.Returns(-1);
        return api.Returns(0);
    }

    int JLINKARM_CP15_IsPresent(void)
    {
        Api api("JLINKARM_CP15_IsPresent");
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target && target->HasCp15() ? 1 : 0);
    }

    int JLINKARM_CP15_ReadEx(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t* value)
    {
        Api api("JLINKARM_CP15_ReadEx", {crn, crm, op1, op2});
        JLinkSimTarget* target = api.Reachable();
        uint32_t read = 0;
        if (!target || !value || !target->ReadCp15(crn, crm, op1, op2, read))
            return api.Returns(-1);
        *value = read;
        return api.Returns(0);
    }

    int JLINKARM_CP15_WriteEx(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value)
    {
        Api api("JLINKARM_CP15_WriteEx", {crn, crm, op1, op2, value});
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target && target->WriteCp15(crn, crm, op1, op2, value) ? 0 : -1);
    }

    uint32_t JLINKARM_ReadICEReg(int index)
    {
        Api api("JLINKARM_ReadICEReg", {static_cast<uint64_t>(index)});
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target ? target->ReadIce(index) : 0u);
    }

    int JLINKARM_WriteICEReg(int index, uint32_t value, int allowDelay)
    {
        Api api("JLINKARM_WriteICEReg",
                {static_cast<uint64_t>(index), value, static_cast<uint64_t>(allowDelay)});
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target && target->WriteIce(index, value) ? 0 : -1);
    }

    int JLINKARM_WriteVectorCatch(uint32_t bits)
    {
        Api api("JLINKARM_WriteVectorCatch", {bits});
        JLinkSimTarget* target = api.Reachable();
        // The vector catch bits are stored only when the target accepted them.
        if (!target || !target->WriteVectorCatch(bits))
            return api.Returns(-1);
        api.State().vectorCatch = bits;
        return api.Returns(0);
    }

    uint32_t JLINKARM_SetBPEx(uint32_t address, uint32_t mode)
    {
        Api api("JLINKARM_SetBPEx", {address, mode});
        JLinkSimState& state = api.State();
        JLinkSimTarget* target = api.Reachable();
        if (!target)
            return api.Returns(0u);
        // A breakpoint the library placed at the address already serves a second handle.
        uint8_t implementation = 0;
        // Example: two SetBPEx calls with one address and mode give two handles sharing one target
        // breakpoint. Clearing the first handle leaves the breakpoint placed; clearing the second
        // removes it.
        for (const auto& [handle, breakpoint] : state.breakpoints)
            if (breakpoint.address == address && breakpoint.mode == mode)
                implementation = breakpoint.implementation;
        if (implementation == 0)
            implementation = target->SetBreakpoint(address, mode);
        // 0 is the failure answer. A successful call takes its handle from nextHandle, a counter
        // watchpoints share.
        if (implementation == 0)
            return api.Returns(0u);
        const uint32_t handle = state.nextHandle++;
        state.breakpoints[handle] = {address, mode, implementation};
        return api.Returns(handle);
    }

    int JLINKARM_ClrBPEx(uint32_t handle)
    {
        Api api("JLINKARM_ClrBPEx", {handle});
        JLinkSimState& state = api.State();
        auto found = state.breakpoints.find(handle);
        if (found == state.breakpoints.end())
            return api.Returns(-1);
        const JLinkSimBreakpoint breakpoint = found->second;
        state.breakpoints.erase(found);
        // Sharing is judged by address and implementation, so the target breakpoint is cleared
        // only together with its last handle.
        const bool shared = std::any_of(state.breakpoints.begin(), state.breakpoints.end(),
                                        [&](const auto& other)
                                        {
                                            return other.second.address == breakpoint.address &&
                                                   other.second.implementation == breakpoint.implementation;
                                        });
        // The handle is forgotten even when the target cannot be reached.
        if (JLinkSimTarget* target = api.Reachable(); target && !shared)
            target->ClearBreakpoint(breakpoint.address, breakpoint.implementation);
        return api.Returns(0);
    }

// A build standing for a library that lacks a function the driver needs.
#ifndef JLINKSIM_WITHOUT_BREAKPOINT_INFO
    int JLINKARM_GetBPInfoEx(int index, JLinkBreakpointInfo* info)
    {
        Api api("JLINKARM_GetBPInfoEx", {static_cast<uint64_t>(index)});
        JLinkSimState& state = api.State();
        // The caller must set info->size to at least the size of this struct.
        if (!info || info->size < sizeof(JLinkBreakpointInfo))
            return api.Returns(-1);
        auto found = state.breakpoints.end();
        // Index -1 looks the breakpoint up by the handle the caller put in info; any other index
        // counts through the handles in map order.
        if (index == -1)
            found = state.breakpoints.find(info->handle);
        else if (index >= 0 && static_cast<size_t>(index) < state.breakpoints.size())
            found = std::next(state.breakpoints.begin(), index);
        if (found == state.breakpoints.end())
            return api.Returns(-1);
        info->handle = found->first;
        info->address = found->second.address;
        info->mode = found->second.mode;
        info->implementation = found->second.implementation;
        info->useCount = 1;
        // On success, the answer is the number of breakpoints held, not the index.
        return api.Returns(static_cast<int>(state.breakpoints.size()));
    }
#endif

    uint32_t JLINKARM_SetWP(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                            uint32_t accessControl, uint32_t accessControlMask)
    {
        Api api("JLINKARM_SetWP", {address, addressMask, data, dataMask, accessControl, accessControlMask});
        JLinkSimTarget* target = api.Reachable();
        const int unit =
            target ? target->SetWatchpoint(address, addressMask, accessControl, accessControlMask) : -1;
        if (unit < 0)
            return api.Returns(0u);
        const uint32_t handle = api.State().nextHandle++;
        api.State().watchpoints[handle] = unit;
        return api.Returns(handle);
    }

    int JLINKARM_ClrWP(uint32_t handle)
    {
        Api api("JLINKARM_ClrWP", {handle});
        JLinkSimState& state = api.State();
        auto found = state.watchpoints.find(handle);
        if (found == state.watchpoints.end())
            return api.Returns(-1);
        // The handle is dropped whether or not the target was reachable.
        if (JLinkSimTarget* target = api.Reachable())
            target->ClearWatchpoint(found->second);
        state.watchpoints.erase(found);
        return api.Returns(0);
    }

    int JLINKARM_ETM_IsPresent(void)
    {
        Api api("JLINKARM_ETM_IsPresent");
        JLinkSimTarget* target = api.Reachable();
        // The answer is the target's ETM version: 0 when it has none, or when no target is
        // reachable.
        return api.Returns(target ? target->EtmVersion() : 0);
    }

    int JLINKARM_ETB_IsPresent(void)
    {
        Api api("JLINKARM_ETB_IsPresent");
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target && target->HasEtb() ? 1 : 0);
    }

    uint32_t JLINKARM_ETM_ReadReg(uint32_t index)
    {
        Api api("JLINKARM_ETM_ReadReg", {index});
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target ? target->ReadEtm(index) : 0u);
    }

    int JLINKARM_ETM_WriteReg(uint32_t index, uint32_t value, int allowDelay)
    {
        Api api("JLINKARM_ETM_WriteReg", {index, value, static_cast<uint64_t>(allowDelay)});
        JLinkSimTarget* target = api.Reachable();
        if (!target)
            return api.Returns(-1);
        // The answer is 0 whenever a target is reachable.
        target->WriteEtm(index, value);
        return api.Returns(0);
    }

    uint32_t JLINKARM_ETB_ReadReg(uint32_t index)
    {
        Api api("JLINKARM_ETB_ReadReg", {index});
        JLinkSimTarget* target = api.Reachable();
        return api.Returns(target ? target->ReadEtb(index) : 0u);
    }

    int JLINKARM_SelectTraceSource(int source)
    {
        Api api("JLINKARM_SelectTraceSource", {static_cast<uint64_t>(source)});
        api.State().traceSource = source;
        return api.Returns(0);
    }

    int JLINKARM_TRACE_Control(uint32_t command, void* record)
    {
        Api api("JLINKARM_TRACE_Control", {command});
        if (!api.Reachable())
            return api.Returns(-1);
        // An installed capture model answers every command.
        if (api.State().etm)
            return api.Returns(api.State().etm->Control(command, record));
        // Command 50 answers in its 32-byte record: the items held, in its first word.
        if (command == 50 && record)
        {
            const auto held = static_cast<uint32_t>(api.State().traceItems.size());
            std::memcpy(record, &held, sizeof held);
        }
        return api.Returns(0);
    }

    int JLINKARM_TRACE_Read(JLinkTraceItem* items, uint32_t firstItem, uint32_t* count)
    {
        Api api("JLINKARM_TRACE_Read", {firstItem, count ? *count : 0u});
        JLinkSimState& state = api.State();
        if (!count || !api.Reachable())
            return api.Returns(-1);
        if (state.etm)
            return api.Returns(state.etm->Read(items, firstItem, *count));
        const size_t held = state.traceItems.size();
        const size_t from = std::min<size_t>(firstItem, held);
        const auto delivered = static_cast<uint32_t>(std::min<size_t>(*count, held - from));
        if (items)
            std::copy_n(state.traceItems.begin() + static_cast<std::ptrdiff_t>(from), delivered, items);
        *count = delivered + state.traceOverstates;
        state.traceOverstates = 0;
        return api.Returns(0);
    }

    // Start and flush answer non-zero when done, 0 when not; stop answers the number of bytes
    // captured, negative when the probe cannot stop. The capture holds what the trace port
    // carried between start and stop, behind what it held (a flush empties it).
    int JLINKARM_RAWTRACE_Control(uint32_t command, void*)
    {
        Api api("JLINKARM_RAWTRACE_Control", {command});
        JLinkSimState& state = api.State();
        // A forced raw trace failure acts like an unreachable target: start and flush then answer
        // 0, and stop answers -1.
        JLinkSimTarget* target = state.rawTraceFails ? nullptr : api.Reachable();
        switch (command)
        {
        case 0:
            if (!target)
                return api.Returns(0);
            // What the port carried before the start is not captured.
            target->TakeTracePort();
            state.rawTraceRunning = true;
            return api.Returns(1);
        case 1:
            if (!target)
                return api.Returns(-1);
            // Stopping appends what the port carried since the start and answers the capture's
            // total size, earlier captures included. A stop without a start answers that size
            // unchanged.
            if (state.rawTraceRunning)
                JLinkSimCapture(state, target->TakeTracePort());
            state.rawTraceRunning = false;
            return api.Returns(static_cast<int>(state.rawTrace.size()));
        case 2:
            if (!target)
                return api.Returns(0);
            state.rawTrace.clear();
            return api.Returns(1);
        default:
            return api.Returns(-1);
        }
    }

    // The capture's last byte first, as the probe's trace memory gives it back.
    int JLINKARM_RAWTRACE_Read(uint8_t* buffer, uint32_t size)
    {
        Api api("JLINKARM_RAWTRACE_Read", {size});
        JLinkSimState& state = api.State();
        if (!buffer || !api.Reachable())
            return api.Returns(-1);
        // Bytes read are removed. Example: a capture 1 2 3 read with size 2 fills the buffer with
        // 3 2 and leaves 1 for the next read.
        const auto taken = static_cast<uint32_t>(std::min<size_t>(size, state.rawTrace.size()));
        for (uint32_t index = 0; index < taken; ++index)
        {
            buffer[index] = state.rawTrace.back();
            state.rawTrace.pop_back();
        }
        return api.Returns(static_cast<int>(taken));
    }

    int JLINKARM_SWO_Control(uint32_t command, void* data)
    {
        Api api("JLINKARM_SWO_Control", {command});
        JLinkSimState& state = api.State();
        JLinkSimTarget* target = api.Reachable();
        if (!target)
            return api.Returns(-1);
        const JLinkSimProbe* probe = SelectedProbe(state);
        // SWO calls need the selected probe to report the SWO capability.
        if (!probe || !(probe->capabilities & JLINK_CAP_SWO))
            return api.Returns(-1);
        auto* words = static_cast<uint32_t*>(data);
        switch (command)
        {
        case JLINK_SWO_START:
            // Word 0 of the start record must be 12, the record's size in bytes, and word 2 must
            // be a nonzero baud rate.
            if (!words || words[0] != 12 || words[2] == 0)
                return api.Returns(-1);
            state.swoBaud = words[2];
            state.swoRunning = true;
            state.swoHeld.clear();
            target->SetSwoBaud(words[2]);
            // The probe hears the line from now on: what it carried while no capture ran is gone.
            for (std::vector<uint8_t> gone(4096); target->ReadSwo(gone.data(), gone.size()) > 0;)
            {
            }
            return api.Returns(0);
        case JLINK_SWO_STOP:
            // Stopping keeps the held bytes. Later reads return nothing until a new start, which
            // clears them.
            state.swoRunning = false;
            return api.Returns(0);
        case JLINK_SWO_FLUSH:
        {
            // Drops up to words[0] held bytes from the front; a null record drops none.
            const uint32_t drop = words ? words[0] : 0;
            state.swoHeld.erase(state.swoHeld.begin(),
                                state.swoHeld.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min<size_t>(drop, state.swoHeld.size())));
            return api.Returns(0);
        }
        case JLINK_SWO_SPEED_INFO:
            // The record must be 28 bytes, seven words.
            if (!words || words[0] != 28)
                return api.Returns(-1);
            // The probe samples the line at its own clock with an integer divider.
            words[1] = 0;
            words[2] = 72000000;
            words[3] = 1;
            words[4] = 8192;
            words[5] = 0;
            words[6] = 0;
            return api.Returns(0);
        default:
            return api.Returns(-1);
        }
    }

    void JLINKARM_SWO_Read(uint8_t* buffer, uint32_t offset, uint32_t* count)
    {
        Api api("JLINKARM_SWO_Read", {offset, count ? *count : 0u});
        JLinkSimState& state = api.State();
        JLinkSimTarget* target = api.Reachable();
        if (!count)
            return;
        if (!target || !state.swoRunning || !buffer)
        {
            *count = 0;
            return;
        }
        // What the line brought since the last read joins the probe's buffer.
        constexpr size_t kProbeBuffer = 64 * 1024;
        // The held bytes are capped at 64 KiB, and reads do not consume them. Once the buffer is
        // full, the line is not read again until a flush makes room.
        if (state.swoHeld.size() < kProbeBuffer)
        {
            std::vector<uint8_t> bytes(kProbeBuffer - state.swoHeld.size());
            const size_t got = target->ReadSwo(bytes.data(), bytes.size());
            state.swoHeld.insert(state.swoHeld.end(), bytes.begin(),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(got));
        }
        const size_t from = std::min<size_t>(offset, state.swoHeld.size());
        // Example: 100 bytes held, offset 40 and count 100 copy 60 bytes.
        const auto copied = static_cast<uint32_t>(std::min<size_t>(*count, state.swoHeld.size() - from));
        std::copy_n(state.swoHeld.begin() + static_cast<std::ptrdiff_t>(from), copied, buffer);
        *count = copied;
        api.Returns(copied);
    }

    int JLINKARM_EMU_HasCapEx(int capability)
    {
        Api api("JLINKARM_EMU_HasCapEx", {static_cast<uint64_t>(capability)});
        // The high-speed power capability is the only one reported.
        const bool has = capability == JLINK_CAPEX_HIGH_SPEED_POWER && api.State().power.highSpeed;
        return api.Returns(has ? 1 : 0);
    }

    int JLINKARM_EMU_COM_Read(uint32_t channel, uint32_t size, void* data)
    {
        Api api("JLINKARM_EMU_COM_Read", {channel, size});
        const JLinkSimPower& power = api.State().power;
        if (channel != JLINK_COM_BOARD_POWER_CHANNEL || power.boardRecordBytes == 0 || !data)
            return api.Returns(JLINK_COM_NOT_SUPPORTED);
        // The 12-byte record carries the board value from byte 4 on. The answer is the record
        // length, which can exceed what was copied: a record of 8 bytes with size 4 copies 4 and
        // returns 8.
        uint8_t record[12] = {};
        std::memcpy(record + 4, &power.boardValue, sizeof power.boardValue);
        const auto answered = static_cast<uint32_t>(std::min<int>(power.boardRecordBytes, 12));
        std::memcpy(data, record, std::min(answered, size));
        return api.Returns(static_cast<int>(answered));
    }

    int JLINKARM_GetHWInfo(uint32_t mask, uint32_t* info)
    {
        Api api("JLINKARM_GetHWInfo", {mask});
        if (!info)
            return api.Returns(-1);
        JLinkSimState& state = api.State();
        const JLinkSimPower& power = state.power;
        // The caller's array must hold 32 words; all of them are zeroed before the two answered
        // words are set.
        std::fill_n(info, 32, 0u);
        info[0] = power.probeValueValid ? 1 : 0;
        info[2] = power.probeValue;
        // When the probe gives no valid value, a board with current modelling supplies one from
        // its halted state and instruction count. Each such reading is kept in the state.
        if (!power.probeValueValid && power.boardCurrent && state.board)
        {
            info[0] = 1;
            info[2] = JLinkSimBoardCurrent(state.board->IsHalted(), state.board->Instructions());
            KeepRecent(state.currentReadings, info[2]);
        }
        return api.Returns(0);
    }

    int JLINK_POWERTRACE_Control(int command, void* in, void* out)
    {
        Api api("JLINK_POWERTRACE_Control", {static_cast<uint64_t>(command)});
        JLinkSimState& state = api.State();
        const JLinkSimPower& power = state.power;
        if (!power.highSpeed)
            return api.Returns(-1);
        auto* input = static_cast<uint32_t*>(in);
        auto* output = static_cast<uint32_t*>(out);
        switch (command)
        {
        case JLINK_POWER_SETUP:
            // The setup record must be 20 bytes, may only ask for channels in the mask and needs a
            // nonzero word 2; its five words are kept.
            if (!input || input[0] != 20 || (input[1] & ~power.channelMask) != 0 || input[2] == 0)
                return api.Returns(-1);
            state.powerSetup.assign(input, input + 5);
            return api.Returns(0);
        case JLINK_POWER_START:
            state.powerRunning = true;
            return api.Returns(0);
        case JLINK_POWER_STOP:
            state.powerRunning = false;
            return api.Returns(0);
        case JLINK_POWER_FLUSH:
        {
            // Drops up to input[0] samples from the front; a null input drops none.
            const size_t drop = input ? input[0] : 0;
            state.powerSamples.erase(state.powerSamples.begin(),
                                     state.powerSamples.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                      drop, state.powerSamples.size())));
            return api.Returns(0);
        }
        case JLINK_POWER_CAPS:
            if (!output)
                return api.Returns(-1);
            // Word 0 is the answer's size in bytes: two words.
            output[0] = 8;
            output[1] = power.channelMask;
            return api.Returns(0);
        case JLINK_POWER_FREQUENCY:
            // The request must be 8 bytes; the answer is three words.
            if (!input || !output || input[0] != 8)
                return api.Returns(-1);
            output[0] = 12;
            output[1] = power.baseFrequency;
            output[2] = power.smallestDivider;
            return api.Returns(0);
        default:
            return api.Returns(-1);
        }
    }

    int JLINK_POWERTRACE_Read(JLinkPowerSample* samples, uint32_t count)
    {
        Api api("JLINK_POWERTRACE_Read", {count});
        JLinkSimState& state = api.State();
        if (!samples || !state.power.highSpeed)
            return api.Returns(-1);
        // Samples are copied from the front but not removed; only a flush removes them.
        const auto delivered = static_cast<uint32_t>(std::min<size_t>(count, state.powerSamples.size()));
        std::copy_n(state.powerSamples.begin(), delivered, samples);
        return api.Returns(static_cast<int>(delivered));
    }

    int JLINKARM_ReadDCC(uint32_t* data, uint32_t count, int timeoutMs)
    {
        Api api("JLINKARM_ReadDCC", {count, static_cast<uint64_t>(timeoutMs)});
        JLinkSimState& state = api.State();
        // A closed connection, a halted or missing classic core, or no handler make the call
        // answer 0 words.
        if (!data || !DccRunning(api))
            return api.Returns(0);
        uint32_t read = 0;
        // With a chattering peer, Waiting stays true, so the loop fills all count words.
        while (read < count && state.dcc->Waiting())
            data[read++] = state.dcc->Next();
        return api.Returns(static_cast<int>(read));
    }

    int JLINKARM_WriteDCC(const uint32_t* data, uint32_t count, int timeoutMs)
    {
        Api api("JLINKARM_WriteDCC", {count, static_cast<uint64_t>(timeoutMs)});
        JLinkSimState& state = api.State();
        if (!data || !DccRunning(api))
            return api.Returns(0);
        uint32_t written = 0;
        // Writing stops at the first word the handler refuses, and the answer counts the words
        // taken.
        while (written < count && state.dcc->Take(data[written], *state.target))
            ++written;
        return api.Returns(static_cast<int>(written));
    }

    int JLINKARM_WaitDCCRead(uint32_t timeoutMs)
    {
        Api api("JLINKARM_WaitDCCRead", {timeoutMs});
        // Answers at once, whatever the timeout.
        return api.Returns(DccRunning(api) && api.State().dcc->Waiting() ? 1 : 0);
    }

    void JLINKARM_WriteBits(void)
    {
        // Only logged: bits reach the scan chain through the store calls and
        // JLINKARM_JTAG_SyncBits.
        Api api("JLINKARM_WriteBits");
    }

    void JLINKARM_JTAG_StoreInst(const uint8_t* instruction, int bitCount)
    {
        // Only the first instruction byte is logged.
        Api api("JLINKARM_JTAG_StoreInst",
                {instruction ? instruction[0] : 0u, static_cast<uint64_t>(bitCount)});
    }

    int JLINKARM_JTAG_StoreData(const uint8_t* tdi, int bitCount)
    {
        // The logged value holds at most the first 64 bits, taking each byte from its least
        // significant bit first; it is computed before the Api takes the lock.
        uint64_t value = 0;
        for (int bit = 0; tdi && bit < bitCount && bit < 64; ++bit)
            value |= static_cast<uint64_t>((tdi[bit / 8] >> (bit % 8)) & 1u) << bit;
        Api api("JLINKARM_JTAG_StoreData", {value, static_cast<uint64_t>(bitCount)});
        JLinkSimState& state = api.State();
        // The first store after a sync starts a new sequence.
        if (state.shifted)
        {
            state.tdi.clear();
            state.shifted = false;
        }
        const auto position = static_cast<int>(state.tdi.size());
        for (int bit = 0; tdi && bit < bitCount; ++bit)
            state.tdi.push_back(((tdi[bit / 8] >> (bit % 8)) & 1u) != 0);
        // The answer is the bit position where this store's bits start. Example: storing 8 bits,
        // then 32, returns 0, then 8; after a sync, GetU32(8) gives those 32 bits.
        return api.Returns(position);
    }

    int JLINKARM_JTAG_StoreRaw(const uint8_t* tdi, const uint8_t* tms, uint32_t bitCount)
    {
        uint64_t tdiValue = 0;
        uint64_t tmsValue = 0;
        for (uint32_t bit = 0; bit < bitCount && bit < 64; ++bit)
        {
            if (tdi)
                tdiValue |= static_cast<uint64_t>((tdi[bit / 8] >> (bit % 8)) & 1u) << bit;
            if (tms)
                tmsValue |= static_cast<uint64_t>((tms[bit / 8] >> (bit % 8)) & 1u) << bit;
        }
        Api api("JLINKARM_JTAG_StoreRaw", {tdiValue, tmsValue, bitCount});
        JLinkSimState& state = api.State();
        if (state.shifted)
        {
            state.tdi.clear();
            state.shifted = false;
        }
        const auto position = static_cast<int>(state.tdi.size());
        // Only TDI bits are kept; TMS appears only in the log.
        for (uint32_t bit = 0; tdi && bit < bitCount; ++bit)
            state.tdi.push_back(((tdi[bit / 8] >> (bit % 8)) & 1u) != 0);
        return api.Returns(position);
    }

    void JLINKARM_JTAG_SyncBits(void)
    {
        Api api("JLINKARM_JTAG_SyncBits");
        JLinkSimState& state = api.State();
        // The chain hands TDI back on TDO; past the bits shifted the line idles high.
        state.tdo = state.tdi;
        // The next store clears the sequence; until then, GetU32 reads these bits.
        state.shifted = true;
    }

    uint32_t JLINKARM_JTAG_GetU32(int bitPosition)
    {
        Api api("JLINKARM_JTAG_GetU32", {static_cast<uint64_t>(bitPosition)});
        const std::vector<bool>& tdo = api.State().tdo;
        uint32_t value = 0;
        for (int bit = 0; bit < 32; ++bit)
        {
            const long at = static_cast<long>(bitPosition) + bit;
            // Positions before the start or past the shifted bits read as 1. Example: with 40 bits
            // shifted, GetU32(16) takes bits 16 to 39 and fills its top 8 bits with ones.
            const bool high = at < 0 || static_cast<size_t>(at) >= tdo.size() || tdo[static_cast<size_t>(at)];
            value |= static_cast<uint32_t>(high) << bit;
        }
        return api.Returns(value);
    }

} // extern "C"
#pragma GCC visibility pop
