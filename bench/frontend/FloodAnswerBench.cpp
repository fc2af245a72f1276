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
// behind by what it holds: the last case shows it.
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
constexpr auto kFloodLimit = std::chrono::minutes(10); // only a hang reaches it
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
            " -c 'write 0xE000E014 999' -c 'write 0xE000E018 0' -c 'logs on interrupt' -c go -c 'serve 600s'"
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

void AnswerUnderFlood(benchmark::State& state)
{
    const size_t bytesPerSecond = static_cast<size_t>(state.range(0));
    const size_t calls = static_cast<size_t>(state.range(1));
    const int buffer = static_cast<int>(state.range(2));
    std::vector<double> latencies;
    size_t mostReadBefore = 0;
    size_t newData = 0;
    size_t unanswered = 0;
    double floodNewData = 0;
    double floodBytes = 0;
    for (auto _ : state)
    {
        SlowReadingFrontEnd frontEnd(buffer);
        FloodVesk vesk(frontEnd.Port());
        if (!frontEnd.Accept(kFloodLimit) || !frontEnd.WaitForOpening(kFloodLimit))
            return state.SkipWithError("vesk never opened the session");
        const auto answer = [&](int32_t method, const std::vector<veskRPC::Value>& args)
        {
            const SlowReadingFrontEnd::Call sent = frontEnd.Send(kFloodTimelineService, method, args);
            return std::make_pair(sent,
                                  sent.id ? frontEnd.WaitForAnswer(sent.id, kAnswerLimit) : std::nullopt);
        };
        int64_t sysTick = 0;
        while (!sysTick)
        {
            veskRPC::Value name;
            name.set_string_value("interruptLog.15");
            const auto found = answer(9, {name});
            if (!found.second)
                return state.SkipWithError("no answer to the channel's look-up");
            sysTick = RpcCallBody(found.second->reply).return_value().int64_value();
            if (!sysTick)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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
        for (size_t each = 0; each < calls; ++each)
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
    std::sort(latencies.begin(), latencies.end());
    state.counters["answers"] = static_cast<double>(latencies.size());
    state.counters["unanswered"] = static_cast<double>(unanswered);
    state.counters["p50 ms"] = latencies[latencies.size() / 2];
    state.counters["max ms"] = latencies.back();
    state.counters["first ms"] = first;
    state.counters["last ms"] = last;
    state.counters["most read before kB"] = static_cast<double>(mostReadBefore) / 1024;
    state.counters["new data heard"] = static_cast<double>(newData);
    state.counters["flood new data/s"] = floodNewData / static_cast<double>(state.iterations());
    state.counters["flood kB/s"] = floodBytes / 1024 / static_cast<double>(state.iterations());
}
// {bytes the front end reads a second, calls, its socket buffers (0: the system's)}
BENCHMARK(AnswerUnderFlood)
    ->Args({4096, 12, 8192})
    ->Args({65536, 50, 8192})
    ->Args({65536, 30, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
