// The control functions tests call, and the state they share with the library's exports.
#include "jlink/JLinkSimState.h"

#include <algorithm>

namespace
{
using Lock = std::lock_guard<std::mutex>;
}

// A function-local static: it is built on first use, with initialisation the language makes
// thread-safe, and it is the one instance behind every function here. Other access to it goes
// through state.mutex, except that the Report, Flush and ExceptionsCrossed functions reach the
// reporter without taking that lock.
JLinkSimState& JLinkSimGlobal()
{
    static JLinkSimState state;
    return state;
}

// Puts back the values the header promises after a reset; a field added to JLinkSimState that is
// not set here would carry over from one test to the next.
void JLinkSim_Reset()
{
    auto& state = JLinkSimGlobal();
    // Stop runs before the lock is taken, so the output thread is ended while this function holds
    // no lock.
    state.reporter.Stop();
    Lock lock(state.mutex);
    // One probe with JLinkSimProbe's defaults: USB number 0 plus a network host and port.
    state.probes = {JLinkSimProbe{}};
    state.board = nullptr;
    state.classic = nullptr;
    state.target.reset();
    state.selection.clear();
    state.selected = -1;
    state.selectionFailed = false;
    state.open = false;
    state.openErrorText.clear();
    state.speed = 4000;
    state.bigEndian = false;
    state.interfaceKind = JLINK_TIF_JTAG;
    state.deviceFamily = 0;
    state.irPreLength = -1;
    state.devicePosition = -1;
    state.resetType = 0;
    state.resetDelay = 0;
    state.resetPullsReset = false;
    state.resetPullsTrst = false;
    state.downloadOpen = false;
    state.downloadFlags = 0;
    state.traceSource = -1;
    state.vectorCatch = 0;
    state.hasError = 0;
    state.breakpoints.clear();
    state.watchpoints.clear();
    state.nextHandle = 1;
    state.tdi.clear();
    state.tdo.clear();
    state.shifted = false;
    state.version = JLinkSimState::kDefaultVersion;
    state.compileDate = "Jan  1 2024 12:00:00";
    state.commandAnswers.clear();
    state.openError.reset();
    state.failingRegisters.clear();
    state.forcedIsHalted.reset();
    state.writesFail = false;
    state.accessPortFails = false;
    state.calls.clear();
    state.callCount = 0;
    state.commands.clear();
    state.dcc.reset();
    state.traceItems.clear();
    state.rawTrace.clear();
    state.rawTraceRunning = false;
    state.rawTraceFails = false;
    state.traceOverstates = 0;
    state.etm.reset();
    state.swoRunning = false;
    state.swoBaud = 0;
    state.swoHeld.clear();
    state.power = JLinkSimPower{};
    state.powerSamples.clear();
    state.powerRunning = false;
    state.powerSetup.clear();
    state.currentReadings.clear();
}

void JLinkSim_SetProbes(const std::vector<JLinkSimProbe>& probes)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.probes = probes;
    state.selected = -1;
    state.selectionFailed = false;
}

// A board and the classic model exclude each other. Attaching a board drops any classic model, and
// the board is wrapped in a new JLinkSimBoardTarget that target owns, while the board itself stays
// the caller's; null leaves no target at all.
void JLinkSim_AttachBoard(SimBoard* board)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    // classic points into the object that target owns, so it is cleared before target is released
    // and is never left dangling.
    state.classic = nullptr;
    state.target.reset();
    state.board = board;
    if (board)
        state.target = std::make_unique<JLinkSimBoardTarget>(*board);
}

void JLinkSim_UseClassicCore(const JLinkSimClassicCore& core)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.board = nullptr;
    auto classic = std::make_unique<JLinkSimClassicTarget>(core);
    // The raw pointer is taken before the move; afterwards the local unique_ptr is empty, while
    // the object, now owned by target, stays where it was.
    state.classic = classic.get();
    state.target = std::move(classic);
}

// The classic-only functions below do nothing, or answer 0, when the target is a board or there is
// none.
void JLinkSim_SetClassicHalted(bool halted)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    if (state.classic)
        state.classic->SetHalted(halted);
}

void JLinkSim_SetClassicRegister(uint32_t index, uint32_t value)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    if (state.classic)
        state.classic->SetRegister(index, value);
}

uint32_t JLinkSim_ClassicRegister(uint32_t index)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return state.classic ? state.classic->Register(index) : 0;
}

void JLinkSim_SetClassicCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    if (state.classic)
        state.classic->SetCp15(crn, crm, op1, op2, value);
}

uint32_t JLinkSim_ClassicIceRegister(int index)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return state.classic ? state.classic->ReadIce(index) : 0;
}

void JLinkSim_SetVersion(uint32_t version)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.version = version;
}

void JLinkSim_SetCompileDateTime(const std::string& text)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.compileDate = text;
}

// Each prefix appears at most once: an earlier entry for the same prefix is removed first, and a
// new one goes to the end. For example, setting "exec X" to "refused" and then to "" leaves no
// entry for it.
void JLinkSim_SetCommandAnswer(const std::string& commandPrefix, const std::string& answer)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    auto& answers = state.commandAnswers;
    answers.erase(std::remove_if(answers.begin(), answers.end(),
                                 [&](const auto& entry) { return entry.first == commandPrefix; }),
                  answers.end());
    if (!answer.empty())
        answers.emplace_back(commandPrefix, answer);
}

void JLinkSim_SetOpenError(std::optional<std::string> error)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.openError = std::move(error);
}

// failingRegisters is a set, so marking one index twice or clearing an unmarked one changes
// nothing.
void JLinkSim_SetRegisterFails(uint32_t index, bool fails)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    if (fails)
        state.failingRegisters.insert(index);
    else
        state.failingRegisters.erase(index);
}

void JLinkSim_ForceIsHalted(std::optional<int> answer)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.forcedIsHalted = answer;
}

void JLinkSim_SetWritesFail(bool fail)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.writesFail = fail;
}

void JLinkSim_SetRawTraceFails(bool fail)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.rawTraceFails = fail;
}

void JLinkSim_SetAccessPortFails(bool fail)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.accessPortFails = fail;
}

// These queue text for the reporter's own thread and return at once without taking state.mutex;
// JLinkSim_FlushOutput waits until it is delivered.
void JLinkSim_ReportLog(const std::string& text)
{
    JLinkSimGlobal().reporter.Queue(JLinkSimOutput::Log, text);
}

void JLinkSim_ReportWarning(const std::string& text)
{
    JLinkSimGlobal().reporter.Queue(JLinkSimOutput::Warning, text);
}

void JLinkSim_ReportError(const std::string& text)
{
    JLinkSimGlobal().reporter.Queue(JLinkSimOutput::Error, text);
}

void JLinkSim_ReportComLog(const std::string& text)
{
    JLinkSimGlobal().reporter.Queue(JLinkSimOutput::ComLog, text);
}

void JLinkSim_FlushOutput()
{
    JLinkSimGlobal().reporter.Flush();
}

uint32_t JLinkSim_ExceptionsCrossed()
{
    return JLinkSimGlobal().reporter.ExceptionsCrossed();
}

// Copies the kept calls out under the lock, oldest first; callCount is a separate counter, cleared
// together with them in JLinkSim_ClearCalls.
std::vector<JLinkSimCall> JLinkSim_Calls()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return {state.calls.begin(), state.calls.end()};
}

std::vector<JLinkSimCall> JLinkSim_CallsTo(const std::string& name)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    std::vector<JLinkSimCall> found;
    for (const JLinkSimCall& call : state.calls)
        if (call.name == name)
            found.push_back(call);
    return found;
}

uint64_t JLinkSim_CallCount()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return state.callCount;
}

// Clears only the record of what the library saw (the calls, their count and the commands); the
// rest of the state, an open session included, stays as it is.
void JLinkSim_ClearCalls()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.calls.clear();
    state.callCount = 0;
    state.commands.clear();
}

std::vector<std::string> JLinkSim_Commands()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return {state.commands.begin(), state.commands.end()};
}

// A snapshot taken under the lock: breakpoints and watchpoints are reported as counts, and each
// handler flag asks the reporter whether that kind of output has a handler installed.
JLinkSimStatus JLinkSim_Status()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    JLinkSimStatus status;
    status.open = state.open;
    status.selection = state.selection;
    status.speed = state.speed;
    status.bigEndian = state.bigEndian;
    status.interfaceKind = state.interfaceKind;
    status.deviceFamily = state.deviceFamily;
    status.irPreLength = state.irPreLength;
    status.devicePosition = state.devicePosition;
    status.resetType = state.resetType;
    status.resetDelay = state.resetDelay;
    status.resetPullsReset = state.resetPullsReset;
    status.resetPullsTrst = state.resetPullsTrst;
    status.downloadOpen = state.downloadOpen;
    status.downloadFlags = state.downloadFlags;
    status.traceSource = state.traceSource;
    status.vectorCatch = state.vectorCatch;
    status.breakpoints = state.breakpoints.size();
    status.watchpoints = state.watchpoints.size();
    status.logHandler = state.reporter.HasHandler(JLinkSimOutput::Log);
    status.warnHandler = state.reporter.HasHandler(JLinkSimOutput::Warning);
    status.errorHandler = state.reporter.HasHandler(JLinkSimOutput::Error);
    status.comLogHandler = state.reporter.HasHandler(JLinkSimOutput::ComLog);
    return status;
}

// Replacing the peer destroys the previous handler together with its queues and received words, so
// a new peer starts empty; nullopt leaves none.
void JLinkSim_SetDccPeer(std::optional<JLinkSimDccPeer> peer)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.dcc = peer ? std::make_unique<JLinkSimDccHandler>(std::move(*peer)) : nullptr;
}

// Without a peer, the DCC functions below change nothing; JLinkSim_DccReceived then answers an
// empty list and JLinkSim_DccPending answers 0.
void JLinkSim_DccScriptReply(const std::vector<uint32_t>& words)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    if (state.dcc)
        state.dcc->Script(words);
}

void JLinkSim_DccQueueWords(const std::vector<uint32_t>& words)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    if (state.dcc)
        state.dcc->Queue(words);
}

void JLinkSim_DccSendTerminal(const std::string& text)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    if (state.dcc)
        state.dcc->SendTerminal(text);
}

std::vector<uint32_t> JLinkSim_DccReceived()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return state.dcc ? state.dcc->Received() : std::vector<uint32_t>{};
}

size_t JLinkSim_DccPending()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return state.dcc ? state.dcc->Pending() : 0;
}

void JLinkSim_FeedTrace(const std::vector<JLinkTraceItem>& items)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.traceItems.insert(state.traceItems.end(), items.begin(), items.end());
}

// Takes no lock: callers hold state.mutex, as JLinkSim_FeedRawTrace does. The buffer keeps only
// the newest kJLinkSimRawTraceBytes bytes; if it holds two fewer than that and five bytes arrive,
// the three oldest are dropped from the front.
void JLinkSimCapture(JLinkSimState& state, const std::vector<uint8_t>& bytes)
{
    state.rawTrace.insert(state.rawTrace.end(), bytes.begin(), bytes.end());
    while (state.rawTrace.size() > kJLinkSimRawTraceBytes)
        state.rawTrace.pop_front();
}

void JLinkSim_FeedRawTrace(const std::vector<uint8_t>& bytes)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    JLinkSimCapture(state, bytes);
}

void JLinkSim_SetTraceReadOverstates(uint32_t extra)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.traceOverstates = extra;
}

// Replaces the whole power set-up; samples already fed and readings already taken stay.
void JLinkSim_SetPower(const JLinkSimPower& power)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.power = power;
}

void JLinkSim_FeedPowerSamples(const std::vector<JLinkPowerSample>& samples)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    state.powerSamples.insert(state.powerSamples.end(), samples.begin(), samples.end());
}

// Copies the current readings into a vector; samplesHeld is the count of fed samples still held,
// not the samples themselves.
JLinkSimPowerStatus JLinkSim_PowerStatus()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return JLinkSimPowerStatus{state.powerRunning,
                               state.powerSetup,
                               state.powerSamples.size(),
                               {state.currentReadings.begin(), state.currentReadings.end()}};
}

// Reports how many SWO bytes the probe holds, not the bytes themselves.
JLinkSimSwoStatus JLinkSim_SwoStatus()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return JLinkSimSwoStatus{state.swoRunning, state.swoBaud, state.swoHeld.size()};
}
