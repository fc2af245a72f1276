// An answer's latency while the timeline floods, as a front end that reads slowly meets it: the
// vesk program run with --frontend against this process, a Talvik session on the Cortex-M4 board
// whose firmware takes SysTick every 1,000 cycles with the interrupt log on and SysTick's timeline
// switched on, so that new data comes far faster than the front end reads (its pace, as a front end
// that keeps up meets it for a while first, is told too). The front end then reads at the pace
// given (bytes a second, an eighth of it every 125 ms) with socket buffers of the size given (0:
// the system's), and calls the timeline service (method 6, a small answer) one call after
// another: how long each answer took (p50, max, and the last against the first: the goal is that
// answers do not fall further behind however long the flood lasts) and how much the front end read
// past before it (max). What the front end's own socket holds unread it reads before an answer too,
// and only what waits on the host's side can be merged: with the system's buffers, which Linux
// grows for a slow reader, the front end's socket takes in the flood itself and its answers fall
// behind by what it holds: the last case shows it. The ten-minute runs read at 1 kB/s and 4 kB/s
// with buffers of 16 kB, 64 kB and the system's, calling one call after another for ten minutes:
// such a front end takes in nothing for long stretches (its system opens the window again only
// once half its receive buffer is free), and is never let go for it ("let go" counts the runs in
// which it was).
#include "firmware/ZelFirmwarePaths.h"
#include "session/SlowReadingFrontEnd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr const char* kFloodTimelineService = "com.zel.ide.debugger.timeline.service";
constexpr auto kFloodLimit = std::chrono::minutes(30); // only a hang reaches it
// An answer later than this counts as none: the front end has fallen behind for good.
constexpr auto kAnswerLimit = std::chrono::minutes(2);
constexpr const char* kFloodNewData = "DbuTimelineDataAvailableNotification";
// How long the front end keeps up with the flood, to tell its pace, before it reads slowly.
constexpr auto kFloodPaceTime = std::chrono::seconds(2);

veskRPC::Value FloodHandle(int64_t handle)
{
    veskRPC::Value value;
    RpcWriteHandle(value, handle);
    return value;
}

// The vesk program's run, its output read to the end (and dropped) on a thread of its own.
class FloodVesk
{
public:
    explicit FloodVesk(uint16_t port)
    {
        const std::string commandLine =
            std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --frontend " + std::to_string(port) +
            " -c 'load " ZEL_FIRMWARE_ELF "' -c reset -c 'break LoopBody' -c go -c 'wait 60s' -c 'clear 1'"
            " -c 'write 0xE000E014 999' -c 'write 0xE000E018 0' -c 'logs on interrupt' -c go -c 'serve 1800s'"
            " -c stop " ZEL_LIBRARY_DIR "/libtalvik.so --cpu Cortex-M4 --drv_interface swd 2>&1";
        pipe_ = popen(commandLine.c_str(), "r");
        if (pipe_)
            drain_ = std::thread(
                [this]
                {
                    char buffer[4096];
                    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe_)) > 0;)
                    {
                        tail_.append(buffer, got);
                        if (tail_.size() > kTailBytes)
                            tail_.erase(0, tail_.size() - kTailBytes);
                    }
                });
    }
    ~FloodVesk() { Wait(); }
    FloodVesk(const FloodVesk&) = delete;
    FloodVesk& operator=(const FloodVesk&) = delete;

    // vesk's exit status once it ended.
    int Wait()
    {
        if (drain_.joinable())
            drain_.join();
        if (pipe_)
            status_ = pclose(pipe_);
        pipe_ = nullptr;
        return status_;
    }

    // The end of what vesk printed, once it ended.
    const std::string& Tail() const { return tail_; }

private:
    static constexpr size_t kTailBytes = 4096;

    FILE* pipe_ = nullptr;
    std::string tail_;
    std::thread drain_;
    int status_ = -1;
};

// When the front end stops calling: after a number of calls, or once a stretch of time has passed
// since it began to read slowly (then the call under way is the last).
struct FloodCalls
{
    size_t calls = 0;
    std::chrono::seconds time{0};
};

void RunFlood(benchmark::State& state, size_t bytesPerSecond, int buffer, FloodCalls until,
              std::chrono::milliseconds answerLimit)
{
    std::vector<double> latencies;
    size_t mostReadBefore = 0;
    size_t newData = 0;
    size_t unanswered = 0;
    size_t letGo = 0;
    double floodNewData = 0;
    double floodBytes = 0;
    for (auto _ : state)
    {
        SlowReadingFrontEnd frontEnd(buffer);
        FloodVesk vesk(frontEnd.Port());
        if (!frontEnd.Accept(kFloodLimit) || !frontEnd.WaitForOpening(kFloodLimit))
            return state.SkipWithError("vesk never opened the session");
        // Switched on only once the script's own switch has the log record: the firmware is past
        // its greeting, which the SWO line's exception trace would hold up.
        const int64_t sysTick =
            frontEnd.FindChannelOnceRecorded(kFloodTimelineService, "interruptLog.15", kFloodLimit);
        if (!sysTick)
            return state.SkipWithError("the interrupt log never recorded SysTick");
        const auto answer = [&](int32_t method, const std::vector<veskRPC::Value>& args)
        {
            const SlowReadingFrontEnd::Call sent = frontEnd.Send(kFloodTimelineService, method, args);
            return std::make_pair(sent,
                                  sent.id ? frontEnd.WaitForAnswer(sent.id, answerLimit) : std::nullopt);
        };
        veskRPC::Value on;
        on.set_bool_value(true);
        answer(4, {FloodHandle(sysTick), on});
        // The flood's pace, as a front end that keeps up meets it.
        const size_t heardBefore = frontEnd.Notifications(kFloodNewData);
        const size_t readBefore = frontEnd.BytesRead();
        const auto began = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kFloodPaceTime);
        const double paceSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        floodNewData +=
            static_cast<double>(frontEnd.Notifications(kFloodNewData) - heardBefore) / paceSeconds;
        floodBytes += static_cast<double>(frontEnd.BytesRead() - readBefore) / paceSeconds;
        frontEnd.ReadSlowly(std::max<size_t>(bytesPerSecond / 8, 1), std::chrono::milliseconds(125));
        const auto slowSince = std::chrono::steady_clock::now();
        for (size_t each = 0;
             until.calls ? each < until.calls : std::chrono::steady_clock::now() - slowSince < until.time;
             ++each)
        {
            const auto [sent, got] = answer(6, {FloodHandle(sysTick)});
            if (!got)
            {
                // Fallen so far behind that the limit passed first, or let go.
                ++unanswered;
                break;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(got->came - sent.sent).count());
            mostReadBefore = std::max(mostReadBefore, got->bytesRead - sent.bytesRead);
        }
        if (frontEnd.WaitForEnd(std::chrono::milliseconds(0)))
            ++letGo;
        newData += frontEnd.Notifications(kFloodNewData);
        frontEnd.Close();
        if (const int status = vesk.Wait(); status != 0)
        {
            static std::string failure;
            failure =
                "vesk failed (status " + std::to_string(status) + "), its output ending:\n" + vesk.Tail();
            return state.SkipWithError(failure.c_str());
        }
    }
    if (latencies.empty())
        return state.SkipWithError("no call was answered");
    const double first = latencies.front();
    const double last = latencies.back();
    state.counters["answers"] = static_cast<double>(latencies.size());
    std::sort(latencies.begin(), latencies.end());
    state.counters["unanswered"] = static_cast<double>(unanswered);
    state.counters["let go"] = static_cast<double>(letGo);
    state.counters["p50 ms"] = latencies[latencies.size() / 2];
    state.counters["max ms"] = latencies.back();
    state.counters["first ms"] = first;
    state.counters["last ms"] = last;
    state.counters["most read before kB"] = static_cast<double>(mostReadBefore) / 1024;
    state.counters["new data heard"] = static_cast<double>(newData);
    state.counters["flood new data/s"] = floodNewData / static_cast<double>(state.iterations());
    state.counters["flood kB/s"] = floodBytes / 1024 / static_cast<double>(state.iterations());
}

// A number of calls, one after another; an answer later than two minutes counts as none.
void AnswerUnderFlood(benchmark::State& state)
{
    RunFlood(state, static_cast<size_t>(state.range(0)), static_cast<int>(state.range(2)),
             FloodCalls{static_cast<size_t>(state.range(1)), {}}, kAnswerLimit);
}
// {bytes the front end reads a second, calls, its socket buffers (0: the system's)}
BENCHMARK(AnswerUnderFlood)
    ->Args({4096, 12, 8192})
    ->Args({65536, 50, 8192})
    ->Args({65536, 30, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A front end that reads slowly for ten minutes, one call after another: it is never let go
// (however long its system keeps the window shut while it frees its receive buffer) and gets every
// answer, each once it has read what came before it, with no limit but the bench's own.
void AnswerUnderFloodForTenMinutes(benchmark::State& state)
{
    RunFlood(state, static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)),
             FloodCalls{0, std::chrono::minutes(10)}, kFloodLimit);
}
// {bytes the front end reads a second, its socket buffers (0: the system's)}
BENCHMARK(AnswerUnderFloodForTenMinutes)
    ->ArgsProduct({{1024, 4096}, {16384, 65536, 0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
