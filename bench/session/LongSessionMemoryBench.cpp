// A long session as a user drives one through a working day, through each deliverable on the
// simulated board: with the event log on, round after round of break, go, step, clear, go, stop,
// reset, go, until, stop. The figure that matters is how much the heap in use grows a round once
// the session has settled (goal: under 2 kB a round). While the kernel stand-in recorded every
// call for good, a round took 5 to 10 kB more. Measured by the allocator's count of its chunks in
// use: 0.75 to 0.9 kB a round through Talvik and 1 to 1.15 kB through Orbeck over 300 rounds;
// heaptrack's count of the live allocations themselves grows about 0.15 kB a round (the host's
// log, whose lines the `log` command shows to the end, the target's terminal text and the J-Link
// stand-in's bounded record of commands), the rest being what the allocator holds for the threads.
#include "../common/BenchVeskSession.h"
#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace
{

// Rounds run before the first reading: the logs, windows and caches have their working size.
constexpr int kSettlingRounds = 20;
// The heap in use at a round's start also holds what the last stop's decoding has in flight at
// that moment; the least of this many readings at the start and at the end is what stays.
constexpr int kWindowRounds = 40;
constexpr double kGoalBytesPerRound = 2048;

// The least reading of the window of rounds from `first`.
double LeastOf(const std::vector<double>& heap, size_t first)
{
    return *std::min_element(heap.begin() + static_cast<std::ptrdiff_t>(first),
                             heap.begin() + static_cast<std::ptrdiff_t>(first + kWindowRounds));
}

double HeapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

// Reads the heap in use as each round begins (the runner echoes each command before it runs it).
class RoundReadings : public std::streambuf
{
public:
    const std::vector<double>& Readings() const { return readings_; }

protected:
    int overflow(int c) override
    {
        if (c == '\n')
        {
            if (line_ == "> logs on event" || line_.rfind("> break LoopBody", 0) == 0)
                readings_.push_back(HeapInUse());
            line_.clear();
        }
        else if (c != traits_type::eof())
            line_ += static_cast<char>(c);
        return c == traits_type::eof() ? 0 : c;
    }

private:
    std::string line_;
    std::vector<double> readings_;
};

struct Deliverable
{
    const char* library;
    std::vector<std::string> options;
};

const Deliverable kDeliverables[] = {
    {"libtalvik.so", {"--cpu", "Cortex-M4", "--drv_interface", "SWD"}},
    {"liborbeck.so", {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"}},
};

std::vector<std::string> SessionLines(int rounds)
{
    std::vector<std::string> lines = {std::string("load ") + ZEL_FIRMWARE_ELF, "reset", "logs on event"};
    for (int round = 1; round <= rounds; ++round)
        for (const std::string& line :
             {std::string("break LoopBody"), std::string("go"), std::string("wait 60s"),
              std::string("step 1"), "clear " + std::to_string(round), std::string("go"), std::string("stop"),
              std::string("reset"), std::string("go"), std::string("until g_counter >= 5 60s"),
              std::string("stop")})
            lines.push_back(line);
    return lines;
}

void LongSessionMemory(benchmark::State& state)
{
    // One arena: the readings then hold what every thread allocated, not the main thread's alone.
    mallopt(M_ARENA_MAX, 1);
    const Deliverable& deliverable = kDeliverables[state.range(0)];
    const int rounds = static_cast<int>(state.range(1));
    VeskRunOptions run;
    run.library = std::string(ZEL_LIBRARY_DIR) + "/" + deliverable.library;
    run.driverOptions = deliverable.options;
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    if (std::string error; !zelbench::AddCommands(SessionLines(rounds), run, error))
        return state.SkipWithError(error.c_str());
    double growth = 0;
    for (auto _ : state)
    {
        RoundReadings readings;
        std::ostream out(&readings);
        std::ostringstream errors;
        const int status = zelbench::RunOnFreshBoard(run, out, errors);
        const std::vector<double>& heap = readings.Readings();
        if (status != VeskExitOk || heap.size() != static_cast<size_t>(rounds) + 1)
            return state.SkipWithError(("the session failed: " + errors.str()).c_str());
        const size_t lastWindow = heap.size() - kWindowRounds;
        growth += (LeastOf(heap, lastWindow) - LeastOf(heap, kSettlingRounds)) /
                  static_cast<double>(lastWindow - kSettlingRounds);
    }
    const double bytesPerRound = growth / static_cast<double>(state.iterations());
    state.counters["heap_bytes_per_round"] = bytesPerRound;
    if (bytesPerRound > kGoalBytesPerRound)
        state.SkipWithError("the heap in use grows round by round");
}
// {deliverable (0: Talvik, 1: Orbeck), rounds}
BENCHMARK(LongSessionMemory)
    ->Args({0, 300})
    ->Args({1, 300})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
