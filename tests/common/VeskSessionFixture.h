#pragma once
// A whole debug session for tests: a deliverable loaded by its path from the build's library
// folder (ZEL_LIBRARY_DIR) into the host's session runner, which runs the given command lines
// against the kernel stand-in. What the session printed, showed and logged comes back whole.
#include "kernel/KernelSim.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

struct VeskSessionOutcome
{
    int status = -1;
    std::string out;   // the runner's report, the target's terminal text among it
    std::string shown; // the runner's errors and the driver's messages
    std::string log;   // the host's log, as the driver wrote it
};

// The path of a deliverable the build made ("libtalvik.so", "liborbeck.so").
inline std::string VeskLibraryPath(const std::string& name)
{
    return std::string(ZEL_LIBRARY_DIR) + "/" + name;
}

// Runs `lines` as vesk's -c commands with the rest of `run` as given; a line that does not
// parse fails the test.
inline VeskSessionOutcome RunVeskSession(VeskRunOptions run, const std::vector<std::string>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        VeskCommand command;
        bool empty = false;
        std::string error;
        EXPECT_TRUE(VeskParseLine(lines[i], "-c " + std::to_string(i + 1), command, empty, error)) << error;
        run.commands.push_back(command);
    }
    std::ostringstream out;
    std::ostringstream err;
    testing::internal::CaptureStderr();
    VeskRunner runner(out, err);
    VeskSessionOutcome outcome;
    outcome.status = runner.Run(run);
    if (KernelSim* kernel = KernelSim::Find())
        for (const KsLogLine& line : kernel->Model().LogLines())
            outcome.log += line.text + "\n";
    outcome.shown = testing::internal::GetCapturedStderr() + err.str();
    outcome.out = out.str();
    return outcome;
}
