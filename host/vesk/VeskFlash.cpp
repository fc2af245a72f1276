#include "vesk/VeskFlash.h"

#include "vesk/VeskDoor.h"
#include "vesk/VeskScript.h"

namespace
{

// More random devices than this take hours (COUNT squared plans after the sweep).
constexpr uint64_t kMostSelfTestDevices = 1000;

// Runs one of the library's flash commands: false with `error` when the library has none;
// otherwise its status and answer.
bool FlashDoorCommand(const UxHostDoor* door, const char* name, const std::string& argument, int32_t& status,
                      std::string& text, std::string& error)
{
    if (VeskRunTextCommand(door, name, argument, status, text))
        return true;
    error = "the library has no flash loader";
    return false;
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
    std::string argument;
    const bool board = command.operation == "board";
    if (board && !VeskFullPath(command.path, argument, error))
        return false;
    if (!board)
        argument = std::to_string(command.count);
    int32_t status = 0;
    std::string text;
    if (!FlashDoorCommand(door, board ? "flash.board" : "flash.selftest", argument, status, text, error))
        return false;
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
    std::string full;
    if (!VeskFullPath(application, full, error))
        return false;
    int32_t status = 0;
    std::string text;
    if (!FlashDoorCommand(door, "flash.download", boardFile + "\n" + full, status, text, error))
        return false;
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
