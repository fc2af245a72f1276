/*
 * Keeps one process-wide trace state: an on flag, which callers read through FlashTraceOn, and at
 * most one open trace file. OpenFlashTrace replaces any open file with flash<number>.trace in the
 * project folder and stamps it with the local time; CloseFlashTrace writes a closing line and
 * closes the file. While no file is open, FlashTrace() hands out a stream with no buffer, which
 * drops whatever is written to it.
 */
#include "flash/FlashTrace.h"

#include "flash/FlashTransactionPlanner.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPathWithoutPassedSteps.h"
#include "runtime/GePath.h"
#include "runtime/GeString.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{

struct FlashTraceState
{
    bool on = false;
    std::unique_ptr<std::ofstream> file;
    // An ostream with a null buffer sets badbit on output and writes nothing, so callers can trace
    // without checking whether a file is open.
    std::ostream discard{nullptr};
};

FlashTraceState& TraceState()
{
    // A function-local static, made on its first use.
    static FlashTraceState state;
    return state;
}

} // namespace

bool FlashTraceOn()
{
    return TraceState().on;
}

void SetFlashTraceOn(bool on)
{
    TraceState().on = on;
}

// The folder is $PROJ_DIR$ expanded, with backslashes turned into slashes, then made absolute. If
// the expansion fails or gives an empty string, or the absolute path fails, the current directory
// is used, or "." when that fails too.
std::string FlashTraceFolder()
{
    std::string folder = "$PROJ_DIR$";
    std::string error;
    std::error_code failure;
    if (UxExpandSingleArgVars(folder, false, error) && !folder.empty())
    {
        GeString::ReplaceAll(std::string("\\"), std::string("/"), folder);
        const std::filesystem::path absolute = std::filesystem::absolute(folder, failure);
        if (!failure)
            return UxPathWithoutPassedSteps(absolute.string());
    }
    const std::filesystem::path current = std::filesystem::current_path(failure);
    return failure ? std::string(".") : current.string();
}

std::string FlashTracePath(int number)
{
    return (std::filesystem::path(FlashTraceFolder()) / ("flash" + std::to_string(number) + ".trace"))
        .string();
}

// True when flash0.trace exists in the trace folder.
bool TraceSwitchFromProject()
{
    std::error_code failure;
    return std::filesystem::exists(FlashTracePath(0), failure);
}

void OpenFlashTrace(int number)
{
    FlashTraceState& state = TraceState();
    // Any file already open is closed first, so that it gets its closing line.
    if (state.file)
        CloseFlashTrace();
    state.file = GePath::OpenOutput(GePath(FlashTracePath(number)), std::ios::out | std::ios::trunc);
    const std::time_t now = std::time(nullptr);
    // The extra line feed written after this stamp leaves a blank line below it.
    char generated[64] = {};
    // ctime's form, which ends with a line feed.
    std::strftime(generated, sizeof generated, "%a %b %d %H:%M:%S %Y\n", std::localtime(&now));
    *state.file << "File generated " << generated << "\n";
}

void CloseFlashTrace()
{
    FlashTraceState& state = TraceState();
    if (!state.file)
        return;
    *state.file << "Flash loading pass finished\n";
    state.file.reset();
}

std::ostream& FlashTrace()
{
    FlashTraceState& state = TraceState();
    if (state.file)
        return *state.file;
    return state.discard;
}

void TraceTransactionList(const std::vector<FlashTransaction>& transactions)
{
    std::ostream& trace = FlashTrace();
    trace << "Transaction list:\n";
    for (const FlashTransaction& transaction : transactions)
    {
        trace << "  Transaction @ 0x" << std::hex << transaction.blockAddress << " + 0x" << transaction.offset
              << " (0x" << transaction.length << " bytes) " << std::dec << transaction.packets.size()
              << " packet(s).\n";
        if (!transaction.HasBlocksToErase())
            continue;
        trace << "    Will erase " << std::dec << transaction.eraseList.size() << " block(s):\n";
        for (size_t i = 0; i < transaction.eraseList.size(); ++i)
            trace << "      " << std::dec << i << ": 0x" << std::hex << transaction.eraseList[i].address
                  << " (0x" << transaction.eraseList[i].size << " bytes)\n";
    }
}
