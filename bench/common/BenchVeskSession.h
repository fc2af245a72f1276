// A whole session as vesk runs it, for the benchmarks that time or weigh one: the script's lines
// read as vesk's -c commands, and the session run on a board of its own, the kind vesk's --board
// makes (waiting in reset for the driver, behind both probe libraries' stand-ins).
#pragma once

#include "jlink/JLinkSim.h"
#include "target/SimBoard.h"
#include "vesk/VeskBoard.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zelbench
{

// Adds `lines` to the session's commands; false with the first line's mistake.
inline bool AddCommands(const std::vector<std::string>& lines, VeskRunOptions& run, std::string& error)
{
    for (const std::string& line : lines)
    {
        VeskCommand command;
        bool empty = false;
        if (!VeskParseLine(line, "bench", command, empty, error))
            return false;
        run.commands.push_back(command);
    }
    return true;
}

// Runs the session on a fresh board of `core` (its flash changing only through its flash
// controller when `flashController`); vesk's exit status.
inline int RunOnFreshBoard(const VeskRunOptions& run, std::ostream& out, std::ostream& errors,
                           SimCoreType core = SimCoreType::CortexM4, bool flashController = false)
{
    // The J-Link stand-in forgets what the last session left (its calls, its probe's state).
    JLinkSim_Reset();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(core, flashController);
    int status = 0;
    {
        VeskRunner runner(out, errors);
        status = runner.Run(run);
    }
    VeskDetachBoard();
    return status;
}

} // namespace zelbench
