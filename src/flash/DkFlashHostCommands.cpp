#include "flash/DkFlashHostCommands.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashLoaderManager.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashDescriptionFiles.h"
#include "flash/FlashLogLines.h"
#include "flash/FlashLowLevel.h"
#include "flash/FlashSelfTest.h"
#include "flash/FlashTrace.h"
#include "norfra/UxHostCommands.h"
#include "runtime/ResString.h"

#include <bitset>
#include <map>
#include <sstream>
#include <vector>

namespace
{

std::string FlashHostHex(uint64_t value, int digits = 0)
{
    std::ostringstream text;
    text << "0x" << std::uppercase << std::hex;
    if (digits > 0)
        text.width(digits), text.fill('0');
    text << value;
    return text.str();
}

// A run of equal blocks, or a gap.
struct FlashHostRun
{
    bool gap = false;
    uint64_t start = 0;
    uint64_t count = 0;
    uint32_t size = 0;
};

// Adds blocks (or a gap) to the runs: equal blocks that follow a run of theirs join it.
void AddFlashHostRun(std::vector<FlashHostRun>& runs, bool gap, uint64_t start, uint64_t count, uint32_t size)
{
    if (!gap && !runs.empty() && !runs.back().gap && runs.back().size == size &&
        runs.back().start + runs.back().count * size == start)
        runs.back().count += count;
    else
        runs.push_back(FlashHostRun{gap, start, count, size});
}

// A line for each run.
void DescribeFlashHostRuns(const std::vector<FlashHostRun>& runs, std::ostream& out)
{
    for (const FlashHostRun& run : runs)
    {
        const uint64_t bytes = run.gap ? run.size : run.count * run.size;
        out << "  " << (run.gap ? "gap   " : "blocks") << " " << FlashHostHex(run.start, 8) << " - "
            << FlashHostHex(run.start + bytes - 1, 8) << ": ";
        if (run.gap)
            out << FlashHostHex(run.size) << " bytes\n";
        else
            out << run.count << " of " << FlashHostHex(run.size) << " bytes\n";
    }
}

void DescribeFlashDevice(const FlashDevice& device, std::ostream& out)
{
    uint64_t flashBytes = 0;
    size_t flashBlocks = 0;
    for (const FlashBlock& block : device.blocks)
        if (!block.gap)
            flashBytes += block.size, ++flashBlocks;
    out << "  loader program " << device.executable << "\n";
    out << "  flash base " << FlashHostHex(device.flashBase, 8) << ", page size " << device.pageSize
        << " bytes, " << FlashHostHex(flashBytes) << " bytes of flash in " << flashBlocks
        << " blocks, filler " << FlashHostHex(device.filler) << (device.aggregate ? ", packets joined" : "")
        << "\n";
    if (flashBlocks == 0)
        out << "  no flash blocks: nothing can be planned for this device\n";
    std::vector<FlashHostRun> runs;
    for (const FlashBlock& block : device.blocks)
        AddFlashHostRun(runs, block.gap, block.start, 1, block.size);
    DescribeFlashHostRuns(runs, out);
}

} // namespace

int FlashBoardDescription(const std::string& path, std::string& answer)
{
    std::ostringstream out;
    try
    {
        FlashBoard board;
        board.Load(path);
        // The pass that described each device file, by its path: a device (one of a million blocks,
        // say) is read and described once, however many passes name it.
        std::map<std::string, size_t> devices;
        out << "board " << path << ": " << board.Passes().size() << " pass(es)\n";
        if (board.Passes().empty())
            out << "no pass: nothing can be programmed through this board\n";
        for (size_t i = 0; i < board.Passes().size(); ++i)
        {
            const FlashPass& pass = board.Passes()[i];
            out << "pass " << i + 1 << ": "
                << (pass.kind == 1 ? "fragment-style, device file " : "standalone-style, loader program ")
                << pass.loaderPath << "\n";
            if (pass.hasRange)
            {
                out << "  range " << pass.rangeName << " " << FlashHostHex(pass.rangeStart, 8) << " - "
                    << FlashHostHex(pass.rangeEnd, 8) << "\n";
                if (pass.rangeEnd < pass.rangeStart)
                    out << "  the range ends below its start: nothing can be programmed through this pass\n";
            }
            if (pass.kind != 1)
                continue;
            if (const auto described = devices.find(pass.loaderPath); described != devices.end())
            {
                out << "  the device as described for pass " << described->second + 1 << "\n";
                continue;
            }
            FlashDevice device;
            FlashPassLayout layout;
            ReadDeviceFile(pass.loaderPath, device, layout);
            DescribeFlashDevice(device, out);
            devices.emplace(pass.loaderPath, i);
        }
        for (const IgnoreRange& range : board.IgnoreRanges())
            out << "ignored " << range.name << " " << FlashHostHex(range.start, 8) << " - "
                << FlashHostHex(range.end, 8) << "\n";
    }
    catch (const DkFlash::Error& error)
    {
        answer = error.text;
        return 1;
    }
    answer = out.str();
    return 0;
}

int FlashSelfTestReport(const std::string& countText, std::string& answer)
{
    int count = 0;
    try
    {
        count = countText.empty() ? 0 : std::stoi(countText);
    }
    catch (const std::exception&)
    {
        count = -1;
    }
    if (count < 0)
    {
        answer = "bad count of random devices: " + countText;
        return 1;
    }
    const FlashSelfTestTally tally = RunSelfTest(count);
    std::ostringstream out;
    if (tally.aborted && tally.failed == 0)
        out << "The flash loader's self test was aborted by the user after " << tally.passed
            << " plans, all passed.\n";
    else
        out << "Passed " << tally.passed << ", failed " << tally.failed << " tests.\n";
    out << "trace written to " << FlashTracePath(42) << "\n";
    answer = out.str();
    if (tally.failed != 0)
        return 1;
    return tally.aborted ? kFlashSelfTestAborted : 0;
}

namespace
{

// A command's argument: its lines, the board file first.
std::vector<std::string> FlashHostLines(const std::string& argument)
{
    std::vector<std::string> lines;
    std::istringstream in(argument);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a command's argument, when it has `count`; false with `usage` as the answer otherwise.
bool FlashHostArgument(const std::string& argument, size_t count, const char* usage,
                       std::vector<std::string>& lines, std::string& answer)
{
    lines = FlashHostLines(argument);
    if (lines.size() == count)
        return true;
    answer = usage;
    return false;
}

// A manager over the kernel whose messages the command's answer collects, with the board's passes.
struct FlashHostSession
{
    FlashHostSession() : manager([this](const std::string& text) { messages << text << "\n"; }, false) {}

    // False with the loader's message in `answer` when the board file cannot be read.
    bool LoadBoard(const std::string& boardFile, std::string& answer)
    {
        if (manager.LoadBoardFile(boardFile))
            return true;
        answer = messages.str();
        return false;
    }
    // A pass number as the user counts them (from 1) as the manager's index; false with the reason
    // in `answer` when the board has no such pass.
    bool PassIndex(const std::string& text, int& index, std::string& answer)
    {
        int number = 0;
        size_t used = 0;
        try
        {
            number = std::stoi(text, &used);
        }
        catch (const std::exception&)
        {
            used = 0;
        }
        if (used == 0 || used != text.size() || number < 1 || number > manager.GetPassCount())
        {
            answer = "no pass '" + text + "': the board has " + std::to_string(manager.GetPassCount()) +
                     " pass(es), numbered from 1\n";
            return false;
        }
        index = number - 1;
        return true;
    }
    // What a failed operation answers: the loader's messages, or its code when it said nothing (a
    // user's abort says nothing of its own in every operation), then what it logged as warnings
    // and errors, which a user would not look for in the host's log.
    int Failure(int16_t result, std::string& answer)
    {
        answer = messages.str();
        if (answer.empty())
            answer = result == -4 ? LoadStr(DkFlashText::kAborted) + "\n"
                                  : "the flash loader failed with " + std::to_string(result) + "\n";
        for (const std::string& line : logged.Lines())
            answer += line + "\n";
        return 1;
    }

    // The board of `lines` loaded and the pass its second line names tried, for the layout its
    // loader's init reports; false with the answer when any of it fails.
    bool TriedPass(const std::vector<std::string>& lines, int& index, FlashPassLayout& layout,
                   std::string& answer)
    {
        if (!LoadBoard(lines[0], answer) || !PassIndex(lines[1], index, answer))
            return false;
        if (const int16_t result = manager.TryPass(index, layout); result != 0)
            return Failure(result, answer) == 0;
        return true;
    }

    std::ostringstream messages;
    FlashLogCollector logged;
    DkFlashLoaderManager manager;
};

// A pass's layout as the loader's init reported it: the flash base and page size, then its blocks
// and gaps.
void DescribeFlashLayout(const FlashPassLayout& layout, std::ostream& out)
{
    out << "  flash base " << FlashHostHex(layout.flashBase, 8) << ", page size " << layout.pageSize
        << " bytes\n";
    std::vector<FlashHostRun> runs;
    uint64_t address = layout.flashBase;
    for (const FlashLayoutEntry& entry : layout.layout)
    {
        if (entry.size == 0)
            continue;
        AddFlashHostRun(runs, entry.count == 0, address, entry.count, entry.size);
        address += entry.count == 0 ? entry.size : uint64_t{entry.count} * entry.size;
    }
    DescribeFlashHostRuns(runs, out);
}

} // namespace

int FlashDownloadReport(const std::string& argument, std::string& answer)
{
    std::vector<std::string> lines;
    if (!FlashHostArgument(argument, 2, "the flash download needs a board file and an application", lines,
                           answer))
        return 1;
    const std::string& boardFile = lines[0];
    const std::string& application = lines[1];
    FlashHostSession flash;
    if (!flash.LoadBoard(boardFile, answer))
        return 1;
    if (const int16_t result = flash.manager.Download(application); result != 0)
        return flash.Failure(result, answer);
    std::ostringstream out;
    out << "programmed " << application << " through " << boardFile << ": " << flash.manager.GetPassCount()
        << " pass(es)\n";
    answer = out.str();
    return 0;
}

int FlashEraseReport(const std::string& argument, std::string& answer)
{
    const std::vector<std::string> lines = FlashHostLines(argument);
    if (lines.empty())
    {
        answer = "the flash erase needs a board file";
        return 1;
    }
    FlashHostSession flash;
    if (!flash.LoadBoard(lines[0], answer))
        return 1;
    // The manager selects passes by the bits of a 32-bit set.
    constexpr int kMostSelectable = 32;
    std::bitset<kMostSelectable> selected;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        int index = 0;
        if (!flash.PassIndex(lines[i], index, answer))
            return 1;
        if (index >= kMostSelectable)
        {
            answer = "pass " + lines[i] + " cannot be erased alone: only the first " +
                     std::to_string(kMostSelectable) + " passes can be chosen\n";
            return 1;
        }
        selected.set(static_cast<size_t>(index));
    }
    const bool all = lines.size() == 1;
    const int16_t result = all ? flash.manager.EraseAll() : flash.manager.EraseSelected(selected);
    if (result != 0)
        return flash.Failure(result, answer);
    std::ostringstream out;
    out << "erased ";
    if (all)
        out << "every pass (" << flash.manager.GetPassCount() << ")";
    else
    {
        out << "pass";
        const char* separator = selected.count() > 1 ? "es " : " ";
        for (int i = 0; i < kMostSelectable; ++i)
            if (selected[static_cast<size_t>(i)])
                out << separator << i + 1, separator = ", ";
    }
    out << " of " << lines[0] << "\n";
    answer = out.str();
    return 0;
}

int FlashTrialReport(const std::string& argument, std::string& answer)
{
    std::vector<std::string> lines;
    if (!FlashHostArgument(argument, 2, "the flash trial needs a board file and a pass", lines, answer))
        return 1;
    FlashHostSession flash;
    int index = 0;
    FlashPassLayout layout;
    if (!flash.TriedPass(lines, index, layout, answer))
        return 1;
    std::ostringstream out;
    out << "pass " << index + 1 << " of " << lines[0] << " tried: its loader's init reports\n";
    DescribeFlashLayout(layout, out);
    answer = out.str();
    return 0;
}

int FlashBlankCheckReport(const std::string& argument, std::string& answer)
{
    std::vector<std::string> lines;
    if (!FlashHostArgument(argument, 3, "the flash blank check needs a board file, a pass and a fill byte",
                           lines, answer))
        return 1;
    int filler = -1;
    try
    {
        size_t used = 0;
        filler = std::stoi(lines[2], &used, 0);
        if (used != lines[2].size())
            filler = -1;
    }
    catch (const std::exception&)
    {
        filler = -1;
    }
    if (filler < 0 || filler > 0xFF)
    {
        answer = "bad fill byte '" + lines[2] + "': give a number from 0 to 0xFF\n";
        return 1;
    }
    // The pass's layout is what its loader's init reports: a board file alone names none.
    FlashHostSession flash;
    int index = 0;
    FlashPassLayout layout;
    if (!flash.TriedPass(lines, index, layout, answer))
        return 1;
    uint64_t flashBytes = 0;
    for (const FlashLayoutEntry& entry : layout.layout)
        if (entry.count != 0)
            flashBytes += uint64_t{entry.count} * entry.size;
    std::ostringstream out;
    out << "pass " << index + 1 << ": " << FlashHostHex(flashBytes) << " bytes of flash from "
        << FlashHostHex(layout.flashBase, 8);
    if (flash.manager.BlankCheck(index, static_cast<uint8_t>(filler)) != 0)
    {
        out << " are not all " << FlashHostHex(static_cast<uint64_t>(filler), 2)
            << " (or could not be read): not blank\n";
        answer = out.str();
        return 1;
    }
    out << " hold only " << FlashHostHex(static_cast<uint64_t>(filler), 2) << ": blank\n";
    answer = out.str();
    return 0;
}

void InstallFlashHostCommands()
{
    UxRegisterHostTextCommand("flash.download", &FlashDownloadReport);
    UxRegisterHostTextCommand("flash.erase", &FlashEraseReport);
    UxRegisterHostTextCommand("flash.trial", &FlashTrialReport);
    UxRegisterHostTextCommand("flash.blankcheck", &FlashBlankCheckReport);
    // The host's way of asking for an abort (a terminal's Ctrl-C) stands for the keys a user
    // holds down in a window.
    UxRegisterHostQuery("flash.abort", [](UxHostQuery asked) { SetFlashAbortHook(std::move(asked)); });
    UxRegisterHostTextCommand("flash.board", &FlashBoardDescription);
    UxRegisterHostTextCommand("flash.selftest", &FlashSelfTestReport);
}
