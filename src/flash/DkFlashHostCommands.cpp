#include "flash/DkFlashHostCommands.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashLoaderManager.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashDescriptionFiles.h"
#include "flash/FlashSelfTest.h"
#include "flash/FlashTrace.h"
#include "norfra/UxHostCommands.h"
#include "runtime/ResString.h"

#include <sstream>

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
    // Runs of equal blocks on one line each.
    for (size_t i = 0; i < device.blocks.size();)
    {
        const FlashBlock& first = device.blocks[i];
        size_t run = 1;
        while (i + run < device.blocks.size() && !first.gap && !device.blocks[i + run].gap &&
               device.blocks[i + run].size == first.size)
            ++run;
        const FlashBlock& last = device.blocks[i + run - 1];
        out << "  " << (first.gap ? "gap   " : "blocks") << " " << FlashHostHex(first.start, 8) << " - "
            << FlashHostHex(uint64_t{last.start} + last.size - 1, 8) << ": ";
        if (first.gap)
            out << FlashHostHex(first.size) << " bytes\n";
        else
            out << run << " of " << FlashHostHex(first.size) << " bytes\n";
        i += run;
    }
}

} // namespace

int FlashBoardDescription(const std::string& path, std::string& answer)
{
    std::ostringstream out;
    try
    {
        FlashBoard board;
        board.Load(path);
        out << "board " << path << ": " << board.Passes().size() << " pass(es)\n";
        for (size_t i = 0; i < board.Passes().size(); ++i)
        {
            const FlashPass& pass = board.Passes()[i];
            out << "pass " << i + 1 << ": "
                << (pass.kind == 1 ? "fragment-style, device file " : "standalone-style, loader program ")
                << pass.loaderPath << "\n";
            if (pass.hasRange)
                out << "  range " << pass.rangeName << " " << FlashHostHex(pass.rangeStart, 8) << " - "
                    << FlashHostHex(pass.rangeEnd, 8) << "\n";
            if (pass.kind != 1)
                continue;
            FlashDevice device;
            FlashPassLayout layout;
            ReadDeviceFile(pass.loaderPath, device, layout);
            DescribeFlashDevice(device, out);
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
    out << "Passed " << tally.passed << ", failed " << tally.failed << " tests.\n";
    out << "trace written to " << FlashTracePath(42) << "\n";
    answer = out.str();
    return tally.failed == 0 ? 0 : 1;
}

int FlashDownloadReport(const std::string& argument, std::string& answer)
{
    const size_t split = argument.find('\n');
    if (split == std::string::npos)
    {
        answer = "the flash download needs a board file and an application";
        return 1;
    }
    const std::string boardFile = argument.substr(0, split);
    const std::string application = argument.substr(split + 1);
    std::ostringstream messages;
    DkFlashLoaderManager manager([&messages](const std::string& text) { messages << text << "\n"; }, false);
    if (!manager.LoadBoardFile(boardFile))
    {
        answer = messages.str();
        return 1;
    }
    const int16_t result = manager.Download(application);
    if (result != 0)
    {
        answer = messages.str();
        // A user's abort says nothing of its own.
        if (answer.empty())
            answer = result == -4 ? LoadStr(DkFlashText::kAborted) + "\n"
                                  : "the flash loader failed with " + std::to_string(result) + "\n";
        return 1;
    }
    std::ostringstream out;
    out << "programmed " << application << " through " << boardFile << ": " << manager.GetPassCount()
        << " pass(es)\n";
    answer = out.str();
    return 0;
}

void InstallFlashHostCommands()
{
    UxRegisterHostTextCommand("flash.download", &FlashDownloadReport);
    UxRegisterHostTextCommand("flash.board", &FlashBoardDescription);
    UxRegisterHostTextCommand("flash.selftest", &FlashSelfTestReport);
}
