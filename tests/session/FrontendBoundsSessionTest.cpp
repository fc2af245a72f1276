// A front end that misbehaves, through the vesk program started with --frontend: one that writes
// calls and never reads their replies, one that reads slowly under a flood of new data and then
// stops, and one that never answers the dialogs the driver opens in it; and one that reads at a
// kilobyte a second, and one whose dialogs wait behind what it has yet to read, which is no
// misbehaviour. vesk stays bounded and answers, lets go of a front
// end that reads nothing (after the stall limit the test gives it: the default of five minutes is
// not waited out here) but never of one that reads, stops waiting for one that answers nothing,
// says so once in the host's log, and its session goes on to the end of the script.
#include "../common/VeskSessionFixture.h"
#include "FrontendDriverCalls.h"
#include "SlowReadingFrontEnd.h"
#include "firmware/ZelFirmwarePaths.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrameWriter.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

// Only a hang reaches it: a whole session under the sanitizers on a machine whose cores are all busy.
constexpr auto kBoundsSessionLimit = 10min;
// The stall limits given to vesk where a front end is to be let go (vesk's own five minutes are not
// waited out here). One that never reads loses nothing by a short one. One that reads first and
// then stops must keep its connection while it reads, however busy the machine: its pauses (a
// second at most here, as the tests read) stay a tenth of its limit or less, which the test then
// waits out once it stops.
constexpr const char* kNeverReadingStallOption = " --frontend-stall-limit 5s";
constexpr const char* kNeverReadingStallText = "5 s";
constexpr auto kReaderStallLimit = 10s;
constexpr const char* kReaderStallOption = " --frontend-stall-limit 10s";
constexpr const char* kReaderStallText = "10 s";

// A front end that is a bare socket: it listens on loopback and takes vesk's connection.
class RawFrontEnd
{
public:
    RawFrontEnd() { listening_ = ListenOnLoopback(port_); }
    ~RawFrontEnd()
    {
        if (connection_ >= 0)
            ::close(connection_);
        ::close(listening_);
    }
    RawFrontEnd(const RawFrontEnd&) = delete;
    RawFrontEnd& operator=(const RawFrontEnd&) = delete;

    uint16_t Port() const { return port_; }

    bool Accept()
    {
        pollfd ready{listening_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kBoundsSessionLimit).count())) != 1)
            return false;
        connection_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0)
            return false;
        // Only a host that hangs keeps a read waiting this long.
        const timeval limit{static_cast<time_t>(std::chrono::seconds(kBoundsSessionLimit).count()), 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return true;
    }

    // The next command the host sends; none once the connection has ended.
    std::optional<zul::DebugCommand> Read()
    {
        uint32_t size = 0;
        if (::recv(connection_, &size, sizeof size, MSG_WAITALL) != ssize_t(sizeof size))
            return std::nullopt;
        std::string bytes(ntohl(size), '\0');
        if (!bytes.empty() &&
            ::recv(connection_, bytes.data(), bytes.size(), MSG_WAITALL) != ssize_t(bytes.size()))
            return std::nullopt;
        zul::DebugCommand command;
        if (!command.ParseFromString(bytes))
            return std::nullopt;
        return command;
    }

    // Reads commands until the host says the session is open: from then on the driver's services
    // answer.
    bool WaitForOpening()
    {
        for (;;)
        {
            const std::optional<zul::DebugCommand> command = Read();
            if (!command)
                return false;
            if (command->message_type() == zul::DebugCommand::OPEN_SESSION)
                return true;
        }
    }

    // Before Accept: the connection takes in at most this much at a time, and holds little of
    // what this end writes, so that what the two ends send each other waits on the host's side.
    void KeepBuffersSmall(int bytes)
    {
        ::setsockopt(listening_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        ::setsockopt(listening_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }

    // Ends the connection from this end: vesk's serve returns.
    void Close() { ::shutdown(connection_, SHUT_RDWR); }

    // Writes the frame; false once the host has cut the connection.
    bool Write(const std::string& frame)
    {
        return ::send(connection_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }

private:
    int listening_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
};

// vesk let the front end go for reading nothing for the stall limit it was given (`stallLimit` as
// vesk tells it), told so once as it happened and once in the host's log, and went on with its
// script to the end.
void ExpectLetGoAndTheScriptWentOn(const VeskProgramRun& run, const std::string& stallLimit)
{
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
    EXPECT_EQ(
        VeskOccurrences(run.output, "log: Ended the front-end connection: the front end reads nothing: it "
                                    "took in nothing for " +
                                        stallLimit + " while "),
        1u);
    EXPECT_EQ(VeskOccurrences(run.output, "Ended the front-end connection: the front end reads nothing"), 2u);
    EXPECT_NE(run.output.find("> read g_counter 4\n0x"), std::string::npos) << "the script went on";
}

// The front end's side of the driver's dialogs: it takes each and never answers.
class UnansweredDialogs : public VksFrontendServiceListener
{
public:
    UnansweredDialogs() : VksFrontendServiceListener(kDriverService) {}

    void OnCommand(VksFrontendService&, const zul::DebugCommand&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++opened_;
        changed_.notify_all();
    }

    bool WaitForOpened(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBoundsSessionLimit, [&] { return opened_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t opened_ = 0;
};

} // namespace

// Calls that each get an answer (the timeline service's channel list, or a refusal once the host
// has calls enough waiting), and never a byte read: however fast the host takes the calls in,
// every one adds its answer to what waits to be sent, so vesk ends the connection once answers
// have waited for the stall limit, and goes on.
TEST(FrontendBoundsSession, AFrontEndThatNeverReadsIsLetGoAndTheSessionGoesOn)
{
    RawFrontEnd frontEnd;
    ASSERT_NE(frontEnd.Port(), 0);
    const std::string commandLine = std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --frontend " +
                                    std::to_string(frontEnd.Port()) + kNeverReadingStallOption +
                                    " -c 'load " ZEL_FIRMWARE_ELF
                                    "' -c 'serve 600s' -c log -c 'read g_counter 4' " +
                                    VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd";
    VeskProgramRun run;
    std::thread vesk([&] { run = RunVeskProgram(commandLine); });
    const bool accepted = frontEnd.Accept();
    const bool opened = accepted && frontEnd.WaitForOpening();
    constexpr size_t kCallsPerWrite = 1000;
    zul::DebugCommand call;
    call.set_receiver_id("com.zel.ide.debugger.timeline.service");
    call.set_sender_id("com.zel.test.frontend");
    veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(call);
    body.mutable_method_id()->set_int_value(2);
    body.add_args();
    const std::string frame = VksFrontendService::EncodeFrame(call);
    std::string frames;
    for (size_t each = 0; each < kCallsPerWrite; ++each)
        frames += frame;
    // An answer is never smaller than its call: calls of this many times what may wait to be
    // sent (with room for the sockets' buffers) overfill it.
    const size_t mostWrites = 4 * VksFrameWriter::kMaxQueuedBytes / frames.size() + 1;
    size_t written = 0;
    if (opened)
        for (; written < mostWrites; ++written)
            if (!frontEnd.Write(frames))
                break;
    vesk.join();
    SCOPED_TRACE(run.output.substr(0, 20000));
    ASSERT_TRUE(opened) << "vesk never opened the session";
    EXPECT_LT(written, mostWrites) << "vesk took every call in";
    ExpectLetGoAndTheScriptWentOn(run, kNeverReadingStallText);
}

namespace
{

// A front end that asks for more than it takes in at once: one thread writes a burst of calls,
// each answered with about 1 MiB, while the front end reads their answers, as far behind as it
// can without pausing for the stall limit (more than may wait to be sent to it, so that the
// host's queue is full while it reads, once the writer is that far ahead), or stops reading
// after some of them. The calls come faster than a busy host may hand them to the services, so
// some may be refused for the calls waiting already; as a front end does, it calls again for
// each of those while it reads.
struct BurstCase
{
    const char* name;
    size_t readBeforeStopping; // the answers it reads; all: it never stops
    bool keepsTheConnection;
};

void PrintTo(const BurstCase& burst, std::ostream* out)
{
    *out << burst.name;
}

constexpr size_t kBurstCallBytes = (size_t{1} << 20) - 4096; // a frame of at most 1 MiB
// How many answers the front end lets wait for it: more than the host's queue holds besides what
// the sockets hold, fewer than that queue and the host's queue of calls hold together, so that
// the host, holding its answers back, can still take the calls in that the reader waits for.
constexpr size_t kBurstLag = (VksFrameWriter::kMaxQueuedBytes + (size_t{24} << 20)) >> 20;
static_assert(kBurstLag + 1 <
              (VksFrameWriter::kMaxQueuedBytes + VksFrontendService::kMaxQueuedCommandBytes) >> 20);
// Past the lag, a few more: the reader then reads on to the end.
constexpr size_t kBurstCalls = kBurstLag + 8;
// The longest the reader goes without reading while it reads.
constexpr auto kBurstReadPause = 1s;
static_assert(kBurstReadPause * 10 <= kReaderStallLimit);
constexpr const char* kBurstRefusal = "Refused: ";

struct BurstOutcome
{
    bool opened = false;
    size_t answered = 0;
    size_t refusedForTheCallsWaiting = 0; // each called again
    std::vector<std::string> otherFailures;
};

BurstOutcome RunBurst(RawFrontEnd& frontEnd, const BurstCase& burst)
{
    BurstOutcome outcome;
    frontEnd.KeepBuffersSmall(64 << 10);
    outcome.opened = frontEnd.Accept() && frontEnd.WaitForOpening();
    if (!outcome.opened)
        return outcome;
    std::mutex mutex;
    std::condition_variable progressed;
    size_t written = 0;         // calls written, the ones called again too
    size_t firstCalls = 0;      // of the burst's calls, those written
    std::vector<int64_t> again; // refused calls still to be called again
    bool writerWaits = false;   // for calls to make again, all of the burst's written
    bool readerDone = false;
    // The driver's service looks each name up among its user commands and sends it back.
    std::thread writer(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;)
            {
                // Every call of the burst, and what is refused, called again while the reader
                // reads.
                writerWaits = firstCalls == kBurstCalls && again.empty();
                progressed.notify_all();
                progressed.wait(lock,
                                [&] { return firstCalls < kBurstCalls || readerDone || !again.empty(); });
                int64_t id = 0;
                if (firstCalls < kBurstCalls)
                    id = static_cast<int64_t>(++firstCalls);
                else if (!readerDone)
                {
                    id = again.back();
                    again.pop_back();
                }
                else
                    break;
                writerWaits = false;
                lock.unlock();
                zul::DebugCommand request;
                request.set_id(id);
                request.set_receiver_id(kDriverService);
                request.set_sender_id("com.zel.test.frontend");
                veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
                body.mutable_method_id()->set_int_value(3);
                body.add_args()->set_string_value(std::string(kBurstCallBytes, 'n'));
                const bool sent = frontEnd.Write(VksFrontendService::EncodeFrame(request));
                lock.lock();
                if (!sent)
                    break;
                ++written;
            }
            writerWaits = true;
            progressed.notify_all();
        });
    size_t read = 0; // answers and refusals
    // What is not an answer (the host's news) is read at once.
    bool answerNext = true;
    while (outcome.answered < burst.readBeforeStopping)
    {
        if (answerNext)
        {
            // The reader waits for the writer to be ahead, but never so long that it would take
            // in nothing for the stall limit.
            std::unique_lock<std::mutex> lock(mutex);
            progressed.wait_for(lock, kBurstReadPause,
                                [&] { return writerWaits || written >= read + kBurstLag; });
        }
        const std::optional<zul::DebugCommand> command = frontEnd.Read();
        if (!command)
            break;
        answerNext = command->message_type() == zul::DebugCommand::REPLY && command->reply_to() >= 1 &&
                     command->reply_to() <= int64_t(kBurstCalls);
        if (!answerNext)
            continue;
        std::lock_guard<std::mutex> lock(mutex);
        ++read;
        if (!command->failed())
            ++outcome.answered;
        else if (command->failure_reason().rfind(kBurstRefusal, 0) == 0)
        {
            ++outcome.refusedForTheCallsWaiting;
            again.push_back(command->reply_to());
            progressed.notify_all();
        }
        else
            outcome.otherFailures.push_back(command->failure_reason());
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        readerDone = true;
        progressed.notify_all();
    }
    if (burst.keepsTheConnection)
        frontEnd.Close();
    // Whichever end let go, the writer's last call fails or goes.
    writer.join();
    return outcome;
}

class FrontendBurstSession : public ::testing::TestWithParam<BurstCase>
{
};

} // namespace

// Reading steadily, however far behind, the front end gets every answer and keeps its connection
// (a call refused for the calls waiting already, the one failure it may get, it makes again);
// stopping, it is let go once it has taken in nothing for the time a front end may, and vesk says
// so once and goes on with its script either way.
TEST_P(FrontendBurstSession, AFrontEndThatKeepsReadingGetsEveryAnswerAndOneThatStopsIsLetGo)
{
    const BurstCase& burst = GetParam();
    RawFrontEnd frontEnd;
    ASSERT_NE(frontEnd.Port(), 0);
    // One that keeps reading is never to be let go: vesk's own stall limit.
    const std::string commandLine =
        std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --frontend " + std::to_string(frontEnd.Port()) +
        (burst.keepsTheConnection ? "" : kReaderStallOption) +
        " -c 'load " ZEL_FIRMWARE_ELF "' -c 'serve 600s' -c log -c 'read g_counter 4' " +
        VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd";
    VeskProgramRun run;
    std::thread vesk([&] { run = RunVeskProgram(commandLine); });
    const BurstOutcome outcome = RunBurst(frontEnd, burst);
    vesk.join();
    SCOPED_TRACE(run.output.substr(0, 20000));
    ASSERT_TRUE(outcome.opened) << "vesk never opened the session";
    EXPECT_EQ(outcome.otherFailures, std::vector<std::string>{});
    // Calls refused because too many waited for the host were called again.
    RecordProperty("refused_and_called_again", static_cast<int>(outcome.refusedForTheCallsWaiting));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
    EXPECT_NE(run.output.find("> read g_counter 4\n0x"), std::string::npos) << "the script went on";
    if (burst.keepsTheConnection)
    {
        EXPECT_EQ(outcome.answered, kBurstCalls);
        EXPECT_EQ(VeskOccurrences(run.output, "the front end reads nothing"), 0u);
    }
    else
    {
        EXPECT_EQ(outcome.answered, burst.readBeforeStopping);
        // Told once, as it happened and in the host's log.
        EXPECT_EQ(
            VeskOccurrences(run.output, "log: Ended the front-end connection: the front end reads nothing"),
            1u);
        EXPECT_EQ(VeskOccurrences(run.output, "Ended the front-end connection: the front end reads nothing"),
                  2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Bursts, FrontendBurstSession,
                         ::testing::Values(BurstCase{"ReadsThemAll", kBurstCalls, true},
                                           BurstCase{"StopsReadingEarly", kBurstCalls - kBurstLag, false}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

// Sixteen calls that each open a dialog the front end never answers: half the delivery threads
// wait, the other calls are answered meanwhile, and once the front end is found answering nothing
// every one of the sixteen is answered too.
TEST(FrontendBoundsSession, DialogsTheFrontEndNeverAnswersNeverStallTheSession)
{
    VeskBehindFrontEnd session("--board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF "' -c 'serve 600s' -c log " +
                                   VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd",
                               kBoundsSessionLimit);
    constexpr size_t kCalls = VksFrontendService::kMaxDeliveryThreads;
    size_t answered = 0;
    bool quickAnswered = false;
    if (VksFrontendService* frontEnd = session.FrontEnd())
    {
        UnansweredDialogs dialogs;
        frontEnd->AddServiceCommandListener(&dialogs);
        const int64_t vectorCatch =
            DriverCommandOnceOpen(*frontEnd, "OpenDlgVectorCatch", kBoundsSessionLimit);
        EXPECT_NE(vectorCatch, 0);
        std::mutex mutex;
        std::vector<std::thread> callers;
        for (size_t call = 0; call < kCalls; ++call)
            callers.emplace_back(
                [&]
                {
                    CallDriver(*frontEnd, 2, {Argument([&](auto& v) { v.set_int64_value(vectorCatch); })});
                    std::lock_guard<std::mutex> lock(mutex);
                    ++answered;
                });
        EXPECT_TRUE(dialogs.WaitForOpened(VksFrontendService::kMaxWaitingDeliveries));
        // While dialogs wait for the front end, another call is answered.
        zul::DebugCommand request;
        veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
        body.mutable_method_id()->set_int_value(4);
        RpcWriteHandle(*body.add_args(), vectorCatch);
        zul::DebugCommand reply;
        quickAnswered =
            frontEnd->SendCommandAndWait(kDriverService, "com.zel.test.frontend", request, reply) &&
            RpcCallBody(reply).return_value().string_value() == "HelpTag_Jlink_Dlg_VectorCatch";
        for (std::thread& caller : callers)
            caller.join();
        frontEnd->RemoveServiceCommandListener(&dialogs);
    }
    const VeskProgramRun& run = session.Finish();
    SCOPED_TRACE(run.output);
    ASSERT_TRUE(session.Connected()) << "vesk never connected";
    EXPECT_TRUE(quickAnswered) << "a call waited behind the dialogs";
    EXPECT_EQ(answered, kCalls);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(VeskOccurrences(run.output, "log: The front end answers nothing"), 1u);
    EXPECT_EQ(VeskOccurrences(run.output, "The front end answers nothing"), 2u)
        << "as it happened, then logged";
}

namespace
{

constexpr const char* kTimelineService = "com.zel.ide.debugger.timeline.service";
// The front end's socket buffers: small, so that what waits for it waits on the host's side.
constexpr int kSlowFrontEndBuffer = 8 << 10;
// Its pace: far slower than the flood of new data below brings it.
constexpr size_t kSlowPiece = 512;
constexpr auto kSlowPause = 25ms;
constexpr size_t kSlowCalls = 6;
// The most a front end that reads slowly may have to read past before an answer: what the socket
// buffers hold on both ends (twice what a buffer was set to, as the system keeps it) and on the
// host's side what the socket holds unsent, one new-data notification of each log and a few
// answers, many times over. What the host held back before, a notification for each batch of new
// data, came to megabytes.
constexpr size_t kMostReadBeforeAnAnswer = 64 << 10;

// vesk behind the front end at `port` with `options`, on a Talvik session whose firmware takes
// SysTick every 1,000 cycles with the interrupt log on, so that new data comes far faster than a
// slow front end reads it, serving for `serve`; then the script goes on to its end.
std::string SysTickFloodCommandLine(uint16_t port, const std::string& options, const std::string& serve)
{
    return std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --frontend " + std::to_string(port) + options +
           " -c 'load " ZEL_FIRMWARE_ELF "' -c reset -c 'break LoopBody' -c go -c 'wait 60s' -c 'clear 1'"
           " -c 'write 0xE000E014 999' -c 'write 0xE000E018 0' -c 'logs on interrupt' -c go -c 'serve " +
           serve + "' -c stop -c log -c 'read g_counter 4' " + VeskLibraryPath("libtalvik.so") +
           " --cpu Cortex-M4 --drv_interface swd";
}

veskRPC::Value HandleArgument(int64_t handle)
{
    veskRPC::Value value;
    RpcWriteHandle(value, handle);
    return value;
}

// SysTick's channel, once the script's own switch has the interrupt log record (the firmware is
// then past its greeting, which the SWO line's exception trace would hold up), with its log's
// timeline switched on by the front end; 0 when either never came to pass.
int64_t SwitchSysTicksTimelineOn(SlowReadingFrontEnd& frontEnd)
{
    const int64_t sysTick =
        frontEnd.FindChannelOnceRecorded(kTimelineService, "interruptLog.15", kBoundsSessionLimit);
    if (!sysTick)
        return 0;
    veskRPC::Value on;
    on.set_bool_value(true);
    const SlowReadingFrontEnd::Call switching =
        frontEnd.Send(kTimelineService, 4, {HandleArgument(sysTick), on});
    return switching.id && frontEnd.WaitForAnswer(switching.id, kBoundsSessionLimit) ? sysTick : 0;
}

// The front end switched the interrupt log's timeline on only after the script switched the log
// on (and so after the firmware's greeting): the timeline service tells the switch on vesk's
// output.
void ExpectSwitchedOnAfterTheScriptsOwnSwitch(const VeskProgramRun& run)
{
    const size_t scripts = run.output.find("\n> logs on interrupt\n");
    const size_t frontEnds = run.output.find("\"Enablement changed\"");
    ASSERT_NE(frontEnds, std::string::npos) << "the front end never switched the log's timeline";
    EXPECT_LT(scripts, frontEnds) << "the front end switched the log on before the script did";
}

// The call (method 6 on SysTick's channel) was answered: SysTick's timeline is on.
void ExpectSysTickOnAnswered(const SlowReadingFrontEnd::Call& sent,
                             const std::optional<SlowReadingFrontEnd::Answer>& answer)
{
    ASSERT_TRUE(answer) << "call " << sent.id << " was never answered";
    EXPECT_FALSE(answer->reply.failed()) << answer->reply.failure_reason();
    EXPECT_TRUE(RpcCallBody(answer->reply).return_value().bool_value()) << "SysTick's timeline is on";
}

} // namespace

// SysTick at a short period with the interrupt log and its timeline on: new data comes far faster
// than the front end reads. Each call is still answered, past little of what came before it; then
// the front end stops reading, keeping the connection, and is let go once it has taken in nothing
// for the stall limit vesk was given while new data waited for it, told once; the session goes on
// and ends.
TEST(FrontendBoundsSession, AFrontEndReadingSlowlyUnderAFloodIsAnsweredAndOneThatStopsIsLetGo)
{
    SlowReadingFrontEnd frontEnd(kSlowFrontEndBuffer);
    ASSERT_NE(frontEnd.Port(), 0);
    VeskProgramRun run;
    std::thread vesk(
        [&] { run = RunVeskProgram(SysTickFloodCommandLine(frontEnd.Port(), kReaderStallOption, "600s")); });
    const bool opened = frontEnd.Accept(kBoundsSessionLimit) && frontEnd.WaitForOpening(kBoundsSessionLimit);
    std::vector<std::pair<SlowReadingFrontEnd::Call, std::optional<SlowReadingFrontEnd::Answer>>> calls;
    if (opened)
    {
        const int64_t sysTick = SwitchSysTicksTimelineOn(frontEnd);
        EXPECT_NE(sysTick, 0) << "SysTick's timeline was never switched on";
        for (size_t each = 0; each < kSlowCalls; ++each)
        {
            // Each call meets new data waiting for the front end, however fast the board runs: it
            // reads nothing until some has come (no more: many small notifications fill a small
            // receive buffer with little data), then on at its pace until the answer comes.
            frontEnd.StopReading();
            EXPECT_TRUE(frontEnd.WaitUntilBehind(kBoundsSessionLimit)) << "no new data came";
            const SlowReadingFrontEnd::Call sent =
                frontEnd.Send(kTimelineService, 6, {HandleArgument(sysTick)});
            frontEnd.ReadSlowly(kSlowPiece, kSlowPause);
            calls.emplace_back(sent,
                               sent.id ? frontEnd.WaitForAnswer(sent.id, kBoundsSessionLimit) : std::nullopt);
        }
        frontEnd.StopReading();
    }
    vesk.join();
    const size_t newData = frontEnd.Notifications("DbuTimelineDataAvailableNotification");
    frontEnd.Close();
    SCOPED_TRACE(run.output.substr(0, 20000));
    ASSERT_TRUE(opened) << "vesk never opened the session";
    ExpectSwitchedOnAfterTheScriptsOwnSwitch(run);
    EXPECT_GT(newData, 0u) << "no new data came";
    ASSERT_EQ(calls.size(), kSlowCalls);
    for (const auto& [sent, answer] : calls)
    {
        ExpectSysTickOnAnswered(sent, answer);
        if (answer)
            EXPECT_LE(answer->bytesRead - sent.bytesRead, kMostReadBeforeAnAnswer) << "call " << sent.id;
    }
    ExpectLetGoAndTheScriptWentOn(run, kReaderStallText);
}

namespace
{

// A front end that reads a kilobyte a second with the small socket buffers above: its system
// keeps the window shut until half of its receive buffer is free again, so the host's socket takes
// in nothing for seconds at a time, now and then for longer than the 5 s that once let such a
// front end go within half a minute; each answer waits behind what its socket holds (about 15 s
// at this pace).
constexpr size_t kKilobyteReaderPiece = 128;
constexpr auto kKilobyteReaderPause = 125ms;
constexpr size_t kKilobyteReaderCalls = 2;
// Only a hang reaches it: an answer waits behind what the front end's socket holds, at a kilobyte
// a second.
constexpr auto kKilobyteReaderAnswerLimit = 10min;

} // namespace

// SysTick's flood again, and a front end that reads a kilobyte a second all along under vesk's
// own stall limit: it is never let go, and each of its calls is answered once it has read what
// came before it.
TEST(FrontendBoundsSession, AFrontEndReadingAKilobyteASecondUnderAFloodIsNeverLetGo)
{
    SlowReadingFrontEnd frontEnd(kSlowFrontEndBuffer);
    ASSERT_NE(frontEnd.Port(), 0);
    VeskProgramRun run;
    std::thread vesk([&] { run = RunVeskProgram(SysTickFloodCommandLine(frontEnd.Port(), "", "1200s")); });
    const bool opened = frontEnd.Accept(kBoundsSessionLimit) && frontEnd.WaitForOpening(kBoundsSessionLimit);
    std::vector<std::pair<SlowReadingFrontEnd::Call, std::optional<SlowReadingFrontEnd::Answer>>> calls;
    bool switched = false;
    if (opened)
    {
        const int64_t sysTick = SwitchSysTicksTimelineOn(frontEnd);
        switched = sysTick != 0;
        frontEnd.ReadSlowly(kKilobyteReaderPiece, kKilobyteReaderPause);
        for (size_t each = 0; switched && each < kKilobyteReaderCalls; ++each)
        {
            // Each call waits behind new data filling the front end's socket: the flood is far
            // faster than the front end.
            EXPECT_TRUE(frontEnd.WaitUntilBehind(kBoundsSessionLimit, kSlowFrontEndBuffer))
                << "no new data came";
            const SlowReadingFrontEnd::Call sent =
                frontEnd.Send(kTimelineService, 6, {HandleArgument(sysTick)});
            calls.emplace_back(sent, sent.id ? frontEnd.WaitForAnswer(sent.id, kKilobyteReaderAnswerLimit)
                                             : std::nullopt);
        }
    }
    const size_t newData = frontEnd.Notifications("DbuTimelineDataAvailableNotification");
    // Closing the connection ends vesk's serve.
    frontEnd.Close();
    vesk.join();
    SCOPED_TRACE(run.output.substr(0, 20000));
    ASSERT_TRUE(opened) << "vesk never opened the session";
    ASSERT_TRUE(switched) << "SysTick's timeline was never switched on";
    ExpectSwitchedOnAfterTheScriptsOwnSwitch(run);
    EXPECT_GT(newData, 0u) << "no new data came";
    ASSERT_EQ(calls.size(), kKilobyteReaderCalls);
    for (const auto& [sent, answer] : calls)
        ExpectSysTickOnAnswered(sent, answer);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(VeskOccurrences(run.output, "the front end reads nothing"), 0u);
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
    EXPECT_NE(run.output.find("> read g_counter 4\n0x"), std::string::npos) << "the script went on";
}

namespace
{

// Eight dialogs of the driver behind answers that the front end reading a kilobyte a second with
// socket buffers of 8 kB (above) takes more than twice the 5 s of the "answers nothing" rule to
// read: the front end first asks for 12 kB of answers, then runs the vector catch command eight
// times, each opening its dialog in the front end (eight is the share of the host's delivery
// threads that may wait for the front end). The answers go at once into the sockets: the front
// end's receive buffer takes about 12 kB, as its system keeps it, and what it has no room for
// waits in vesk's socket while the front end's window is shut. So each dialog goes whole into
// vesk's socket at once and waits there or in the front end's socket, behind the answers, for
// seconds before the front end reads it.
struct DialogsBehindABacklog
{
    const char* name;
    bool answers; // each dialog as soon as it is read, or never
};

void PrintTo(const DialogsBehindABacklog& backlog, std::ostream* out)
{
    *out << backlog.name;
}

constexpr size_t kBacklogCalls = 3;
constexpr size_t kBacklogAnswerBytes = size_t{4} << 10;
// Only a hang reaches it: each answer waits behind the backlog, read at the front end's pace on a
// machine busy with other work.
constexpr auto kBacklogAnswerLimit = 10min;

class FrontendDialogsBehindABacklog : public ::testing::TestWithParam<DialogsBehindABacklog>
{
};

} // namespace

// A front end that reads slowly but answers each dialog as soon as it reads it has every answer
// taken, however long the dialogs waited in vesk's queue and the sockets before it read them; one
// that reads them and never answers is still found answering nothing, once, 5 s after it read the
// first at the soonest, and every call that opened a dialog is answered. The session goes on
// either way.
TEST_P(FrontendDialogsBehindABacklog, ADialogCountsAsUnansweredOnlyFromWhenTheFrontEndReadIt)
{
    const DialogsBehindABacklog& backlog = GetParam();
    SlowReadingFrontEnd frontEnd(kSlowFrontEndBuffer);
    ASSERT_NE(frontEnd.Port(), 0);
    VeskProgramRun run;
    std::thread vesk(
        [&]
        {
            run = RunVeskProgram(std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --frontend " +
                                 std::to_string(frontEnd.Port()) +
                                 " -c 'load " ZEL_FIRMWARE_ELF "' -c 'serve 600s' -c log " +
                                 VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd");
        });
    const bool opened = frontEnd.Accept(kBoundsSessionLimit) && frontEnd.WaitForOpening(kBoundsSessionLimit);
    std::vector<std::pair<SlowReadingFrontEnd::Call, std::optional<SlowReadingFrontEnd::Answer>>> calls;
    int64_t vectorCatch = 0;
    if (opened)
    {
        veskRPC::Value name;
        name.set_string_value("OpenDlgVectorCatch");
        const SlowReadingFrontEnd::Call finding = frontEnd.Send(kDriverService, 3, {name});
        if (const auto found =
                finding.id ? frontEnd.WaitForAnswer(finding.id, kBoundsSessionLimit) : std::nullopt)
            vectorCatch = RpcCallBody(found->reply).return_value().int64_value();
    }
    if (vectorCatch)
    {
        frontEnd.AnswerDialogs(backlog.answers);
        frontEnd.ReadSlowly(kKilobyteReaderPiece, kKilobyteReaderPause);
        // The driver's service sends each name it does not know back: the answers are as large.
        veskRPC::Value unknown;
        unknown.set_string_value(std::string(kBacklogAnswerBytes, 'n'));
        for (size_t each = 0; each < kBacklogCalls; ++each)
            EXPECT_NE(frontEnd.Send(kDriverService, 3, {unknown}).id, 0);
        for (size_t each = 0; each < VksFrontendService::kMaxWaitingDeliveries; ++each)
            calls.emplace_back(frontEnd.Send(kDriverService, 2, {HandleArgument(vectorCatch)}), std::nullopt);
        for (auto& [sent, answer] : calls)
            if (sent.id)
                answer = frontEnd.WaitForAnswer(sent.id, kBacklogAnswerLimit);
    }
    const std::vector<SlowReadingFrontEnd::Dialog> dialogs = frontEnd.Dialogs();
    // Closing the connection ends vesk's serve.
    frontEnd.Close();
    vesk.join();
    SCOPED_TRACE(run.output.substr(0, 20000));
    ASSERT_TRUE(opened) << "vesk never opened the session";
    ASSERT_NE(vectorCatch, 0) << "the session has no vector catch command";
    for (const auto& [sent, answer] : calls)
    {
        ASSERT_TRUE(answer) << "call " << sent.id << " was never answered";
        EXPECT_FALSE(answer->reply.failed()) << answer->reply.failure_reason();
    }
    ASSERT_EQ(dialogs.size(), VksFrontendService::kMaxWaitingDeliveries) << "dialogs the front end read";
    const size_t taken =
        VeskOccurrences(run.output, "Blocking message returned: return_value { string_value: \"false\" }");
    if (backlog.answers)
    {
        EXPECT_EQ(taken, VksFrontendService::kMaxWaitingDeliveries) << "answers the driver took";
        EXPECT_EQ(VeskOccurrences(run.output, "The front end answers nothing"), 0u);
    }
    else
    {
        EXPECT_EQ(taken, 0u);
        EXPECT_EQ(VeskOccurrences(run.output,
                                  "log: The front end answers nothing: 8 requests waiting for it failed"),
                  1u);
        EXPECT_EQ(VeskOccurrences(run.output, "The front end answers nothing"), 2u)
            << "as it happened, then logged";
        // A call is answered once its dialog was given up, which the front end had 5 s to answer
        // from when it read the first.
        for (const auto& [sent, answer] : calls)
            EXPECT_GE(answer->came - dialogs.front().readFrom, VksFrontendService::kUnansweredLimit)
                << "call " << sent.id << " answered before the front end had the time to answer its dialog";
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backlogs, FrontendDialogsBehindABacklog,
                         ::testing::Values(DialogsBehindABacklog{"AnsweredAsRead", true},
                                           DialogsBehindABacklog{"NeverAnswered", false}),
                         [](const ::testing::TestParamInfo<DialogsBehindABacklog>& info)
                         { return info.param.name; });
