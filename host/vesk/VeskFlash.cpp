#include "vesk/VeskFlash.h"

#include "norfra/UxHostDoor.h"
#include "vesk/VeskScript.h"

#include <cstddef>
#include <filesystem>

namespace
{

// More random devices than this take hours (COUNT squared plans after the sweep).
constexpr uint64_t kMostSelfTestDevices = 1000;

bool FlashDoorRunsTextCommands(const UxHostDoor* door)
{
    return door && door->size >= offsetof(UxHostDoor, RunHostTextCommand) + sizeof door->RunHostTextCommand &&
           door->RunHostTextCommand;
}

} // namespace

bool VeskParseFlash(const std::vector<std::string>& words, VeskCommand& out, std::string& error)
{
    if (words.size() < 2)
    {
        error = "flash needs an operation: flash board FILE or flash selftest [COUNT]";
        return false;
    }
    out.operation = words[1];
    if (out.operation == "board")
    {
        if (words.size() != 3 || words[2].empty())
        {
            error = "flash board needs one file name: flash board FILE";
            return false;
        }
        out.path = words[2];
        return true;
    }
    if (out.operation == "selftest")
    {
        out.count = 0;
        if (words.size() > 3)
        {
            error = "flash selftest takes at most a count: flash selftest [COUNT]";
            return false;
        }
        if (words.size() == 3)
        {
            const std::string& text = words[2];
            uint64_t count = 0;
            bool digits = !text.empty() && text.size() <= 6;
            for (const char c : text)
                digits = digits && c >= '0' && c <= '9';
            if (digits)
                count = std::stoull(text);
            if (!digits || count > kMostSelfTestDevices)
            {
                error = "bad count '" + text + "': give a number of random devices from 0 to " +
                        std::to_string(kMostSelfTestDevices);
                return false;
            }
            out.count = count;
        }
        return true;
    }
    error = "unknown flash operation '" + out.operation + "': give board or selftest";
    return false;
}

bool VeskFlashCommand(const UxHostDoor* door, const VeskCommand& command, std::ostream& out,
                      std::string& error)
{
    if (!FlashDoorRunsTextCommands(door))
    {
        error = "the library has no flash loader";
        return false;
    }
    std::string argument;
    const bool board = command.operation == "board";
    if (board)
    {
        std::error_code failure;
        const std::filesystem::path full = std::filesystem::absolute(command.path, failure);
        if (failure)
        {
            error = "bad path " + command.path + ": " + failure.message();
            return false;
        }
        argument = full.string();
    }
    else
        argument = std::to_string(command.count);
    int32_t status = 0;
    char* answer = nullptr;
    const int32_t ran = door->RunHostTextCommand(board ? "flash.board" : "flash.selftest", argument.c_str(),
                                                 &status, &answer);
    const std::string text = answer ? answer : "";
    if (answer)
        door->FreeText(answer);
    if (ran != 0)
    {
        error = "the library has no flash loader";
        return false;
    }
    if (status != 0)
    {
        if (board)
        {
            error = text;
            return false;
        }
        out << text;
        error = "the flash loader's self test failed (see its trace file)";
        return false;
    }
    out << text;
    return true;
}

bool VeskFlashDownload(const UxHostDoor* door, const std::string& boardFile, const std::string& application,
                       std::ostream& out, std::string& error)
{
    if (!FlashDoorRunsTextCommands(door))
    {
        error = "the library has no flash loader";
        return false;
    }
    std::error_code failure;
    const std::filesystem::path full = std::filesystem::absolute(application, failure);
    if (failure)
    {
        error = "bad path " + application + ": " + failure.message();
        return false;
    }
    const std::string argument = boardFile + "\n" + full.string();
    int32_t status = 0;
    char* answer = nullptr;
    const int32_t ran = door->RunHostTextCommand("flash.download", argument.c_str(), &status, &answer);
    std::string text = answer ? answer : "";
    if (answer)
        door->FreeText(answer);
    if (ran != 0)
    {
        error = "the library has no flash loader";
        return false;
    }
    if (status != 0)
    {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        error = "the flash loader did not program " + application + ": " + text;
        return false;
    }
    out << text;
    return true;
}
