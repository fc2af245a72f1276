/*
 * Turns "source insert|delete FILE LINE COUNT" into a command, with the file in path, the line in
 * address and the count in count, and runs it through the library's door. Before the edit, one
 * "source.mark" text command is sent for each user breakpoint whose location is a source position.
 * Then a single "source.edit" command is sent, and its answer, the number of marks in the file, is
 * reported.
 */
#include "vesk/VeskSource.h"

#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "vesk/VeskDoor.h"
#include "vesk/VeskScript.h"

namespace
{
constexpr uint64_t kLineLimit = 99999999;
} // namespace

bool VeskParseSource(const std::vector<std::string>& words, VeskCommand& out, std::string& error)
{
    // words[0] is the command's name, so exactly five words are needed.
    if (words.size() != 5 || (words[1] != "insert" && words[1] != "delete"))
    {
        error = "source takes insert FILE LINE COUNT or delete FILE LINE COUNT";
        return false;
    }
    out.operation = words[1];
    out.path = words[2];
    if (!VeskParseNumber(words[3], kLineLimit, "line", out.address, error) ||
        !VeskParseNumber(words[4], kLineLimit, "count", out.count, error))
        return false;
    if (out.address == 0)
    {
        error = "bad line '0': lines start at 1";
        return false;
    }
    return true;
}

bool VeskSourceCommand(const UxHostDoor* door, KernelSim& sim, const VeskCommand& command, std::ostream& out,
                       std::string& error)
{
    int32_t status = 0;
    std::string answer;
    // The editor shows a mark wherever a user breakpoint lies in a source file.
    KsDriverInteraction host(sim);
    for (const KsUserBreakpoint& breakpoint : sim.Interaction().UserBreakpoints(0))
    {
        // Breakpoints that have no location form are skipped.
        if (!breakpoint.uleForm)
            continue;
        const std::optional<KsUle> ule = host.BreakpointGetUle(breakpoint.object);
        if (!ule || ule->kind != KsUle::Source)
            continue;
        const std::string mark = std::to_string(breakpoint.handle) + " " + std::to_string(ule->line) + " " +
                                 std::to_string(ule->column) + " " + ule->file;
        if (!VeskRunTextCommand(door, "source.mark", mark, status, answer))
        {
            error = "the library's framework offers no source editor";
            return false;
        }
    }
    const std::string edit = command.operation + " " + std::to_string(command.address) + " " +
                             std::to_string(command.count) + " " + command.path;
    if (!VeskRunTextCommand(door, "source.edit", edit, status, answer))
    {
        error = "the library's framework offers no source editor";
        return false;
    }
    // A nonzero status leaves the framework's reason in `answer`.
    if (status != 0)
    {
        error = answer;
        return false;
    }
    // For example: "inserted 3 lines before main.c:12 (2 breakpoint marks in the file)".
    out << (command.operation == "insert" ? "inserted " : "deleted ") << command.count
        << (command.count == 1 ? " line " : " lines ")
        << (command.operation == "insert" ? "before " : "from ") << command.path << ":" << command.address
        << " (" << answer << (answer == "1" ? " breakpoint mark" : " breakpoint marks") << " in the file)\n";
    return true;
}
