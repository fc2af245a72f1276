// A whole scripted session as a user runs it, through each deliverable on the simulated board:
// the deliverable loaded by its path into the host's session runner, the firmware loaded and
// verified, run to a breakpoint at main, then stepped 1,000 instructions. The figure that
// matters is the time of one instruction step (goal: 2 ms at most in Release), taken from when
// the runner announces the step command to when it reports the steps done.
#include "../common/BenchVeskSession.h"
#include "firmware/ZelFirmwarePaths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr uint64_t kSteps = 1000;

// The runner's report, each line stamped with the time it was finished.
class StampedLines : public std::streambuf
{
public:
    struct Line
    {
        Clock::time_point at;
        std::string text;
    };
    const std::vector<Line>& Lines() const { return lines_; }

    // When the first line that begins with `start` was finished, or nothing.
    const Line* Find(const std::string& start) const
    {
        for (const Line& line : lines_)
            if (line.text.rfind(start, 0) == 0)
                return &line;
        return nullptr;
    }

protected:
    int overflow(int c) override
    {
        if (c == '\n')
            lines_.push_back({Clock::now(), std::exchange(current_, {})});
        else if (c != traits_type::eof())
            current_ += static_cast<char>(c);
        return c == traits_type::eof() ? 0 : c;
    }

private:
    std::string current_;
    std::vector<Line> lines_;
};

struct Deliverable
{
    const char* library;
    std::vector<std::string> options;
};

const Deliverable kDeliverables[] = {
    {"libtalvik.so", {"--cpu", "Cortex-M4"}},
    {"liborbeck.so", {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"}},
};

void ScriptedSession(benchmark::State& state)
{
    const Deliverable& deliverable = kDeliverables[state.range(0)];
    VeskRunOptions run;
    run.library = std::string(ZEL_LIBRARY_DIR) + "/" + deliverable.library;
    run.driverOptions = deliverable.options;
    if (std::string error;
        !zelbench::AddCommands({std::string("load ") + ZEL_FIRMWARE_ELF, "verify", "reset", "break main",
                                "go", "wait 60s", "step " + std::to_string(kSteps)},
                               run, error))
        return state.SkipWithError(error.c_str());
    double stepNs = 0;
    double sessionNs = 0;
    for (auto _ : state)
    {
        StampedLines lines;
        std::ostream out(&lines);
        std::ostringstream errors;
        const Clock::time_point start = Clock::now();
        const int status = zelbench::RunOnFreshBoard(run, out, errors);
        sessionNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        const StampedLines::Line* asked = lines.Find("> step");
        const StampedLines::Line* stepped = lines.Find("stepped");
        if (status != VeskExitOk || !asked || !stepped)
            return state.SkipWithError(("the session failed: " + errors.str()).c_str());
        stepNs += std::chrono::duration<double, std::nano>(stepped->at - asked->at).count();
    }
    const double sessions = static_cast<double>(state.iterations());
    state.counters["step_ms"] = stepNs / 1e6 / sessions / kSteps;
    state.counters["session_ms"] = sessionNs / 1e6 / sessions;
}
// 0: Talvik (ST-LINK); 1: Orbeck (J-Link).
BENCHMARK(ScriptedSession)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
