#include "vesk/VeskFlash.h"

#include "kernel/KsProgramLoader.h"
#include "norfra/UxHostDoor.h"
#include "vesk/VeskDoor.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskScript.h"
#include "vesk/VeskSession.h"

#include <cstddef>
#include <memory>

using VeskRunnerParts::DoorOf;

namespace
{

// More random devices than this take hours (COUNT squared plans after the sweep).
constexpr uint64_t kMostSelfTestDevices = 1000;
// Pass numbers beyond any board's are refused before the library is asked.
constexpr uint64_t kVeskMostFlashPasses = 0xFFFF;
// What the library's self test answers when the user aborted it (Ctrl-C) and no plan failed.
constexpr int32_t kVeskSelfTestAborted = -4;

// Runs one of the library's flash commands: false with `error` when the library has none;
// otherwise its status and answer (why it failed, whatever the failure).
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
        error =
            "flash needs an operation: flash board FILE, selftest [COUNT], erase [PASS...], trial [PASS] or "
            "blankcheck [PASS [FILL]]";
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
    if (out.operation == "erase")
    {
        for (size_t i = 2; i < words.size(); ++i)
        {
            uint64_t pass = 0;
            if (!VeskParseNumber(words[i], kVeskMostFlashPasses, "pass", pass, error))
                return false;
            if (pass == 0)
            {
                error = "bad pass '" + words[i] + "': passes are numbered from 1";
                return false;
            }
            out.arguments.push_back(std::to_string(pass));
        }
        return true;
    }
    if (out.operation == "trial" || out.operation == "blankcheck")
    {
        const bool blank = out.operation == "blankcheck";
        if (words.size() > (blank ? 4u : 3u))
        {
            error =
                blank
                    ? "flash blankcheck takes at most a pass and a fill byte: flash blankcheck [PASS [FILL]]"
                    : "flash trial takes at most a pass: flash trial [PASS]";
            return false;
        }
        out.count = 1;
        if (words.size() > 2 && !VeskParseNumber(words[2], kVeskMostFlashPasses, "pass", out.count, error))
            return false;
        if (out.count == 0)
        {
            error = "bad pass '" + words[2] + "': passes are numbered from 1";
            return false;
        }
        // Erased flash reads as all ones.
        out.value = 0xFF;
        return words.size() < 4 || VeskParseNumber(words[3], 0xFF, "fill byte", out.value, error);
    }
    error =
        "unknown flash operation '" + out.operation + "': give board, selftest, erase, trial or blankcheck";
    return false;
}

bool VeskFlashCommand(const UxHostDoor* door, const VeskCommand& command, const std::string& boardFile,
                      std::ostream& out, std::string& error)
{
    const std::string& operation = command.operation;
    std::string argument;
    if (operation == "board")
    {
        if (!VeskFullPath(command.path, argument, error))
            return false;
    }
    else if (operation == "selftest")
        argument = std::to_string(command.count);
    else
    {
        if (boardFile.empty())
        {
            error = "flash " + operation + " needs a flash board: start vesk with --flash-board FILE";
            return false;
        }
        // The board file, then the operation's own lines.
        argument = boardFile;
        if (operation == "erase")
            for (const std::string& pass : command.arguments)
                argument += "\n" + pass;
        else
            argument += "\n" + std::to_string(command.count);
        if (operation == "blankcheck")
            argument += "\n" + std::to_string(command.value);
        // Said before the loader runs, which may take a while.
        out << (operation == "erase"   ? "erasing flash"
                : operation == "trial" ? "trying"
                                       : "blank checking")
            << " through " << boardFile << "\n";
        out.flush();
    }
    int32_t status = 0;
    std::string text;
    if (!FlashDoorCommand(door, ("flash." + operation).c_str(), argument, status, text, error))
        return false;
    if (status == 0)
    {
        out << text;
        return true;
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (operation == "selftest" && status == kVeskSelfTestAborted)
        error = text;
    else if (operation == "selftest")
    {
        out << text << "\n";
        error = "the flash loader's self test failed (see its trace file)";
    }
    else if (operation == "erase" || operation == "trial")
        error = "the flash loader did not " + std::string(operation == "erase" ? "erase" : "try the pass") +
                ": " + text;
    else
        error = text;
    return false;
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

namespace
{

int32_t VeskFlashAbortAsked(void* interruption)
{
    return static_cast<const std::atomic<int>*>(interruption)->load() != 0 ? 1 : 0;
}

// Gives the library's question "flash.abort" an answerer, or takes it away (null); false when the
// library asks no such question.
bool VeskSetFlashAbortQuery(const UxHostDoor* door, int32_t (*asked)(void*), void* context)
{
    // A library built before its door took the host's answers has a shorter record.
    if (!door || door->size < offsetof(UxHostDoor, SetHostQuery) + sizeof door->SetHostQuery ||
        !door->SetHostQuery)
        return false;
    return door->SetHostQuery("flash.abort", asked, context) == 0;
}

} // namespace

bool VeskAnswerFlashAbort(const UxHostDoor* door, const std::atomic<int>* interruption)
{
    return VeskSetFlashAbortQuery(door, &VeskFlashAbortAsked, const_cast<std::atomic<int>*>(interruption));
}

void VeskWithdrawFlashAbort(const UxHostDoor* door)
{
    VeskSetFlashAbortQuery(door, nullptr, nullptr);
}

bool VeskRunner::Flash(const VeskCommand& command)
{
    std::string error;
    if (command.operation == "board" || command.operation == "selftest")
        return VeskFlashCommand(DoorOf(*session_), command, flashBoard_, out_, error) || Fail(command, error);
    if (!Halted(command))
        return false;
    // The loader's stops at its breakpoint are its own, not the user's.
    flashing_ = true;
    const bool ran = VeskFlashCommand(DoorOf(*session_), command, flashBoard_, out_, error);
    flashing_ = false;
    // The loader was the current program while it ran; the application is again.
    if (!applicationPath_.empty())
    {
        KernelSim& sim = session_->Kernel();
        auto outcome = std::make_shared<KsLoadOutcome>();
        const std::string path = applicationPath_;
        if (!RunJob(command, "reading the program",
                    [&sim, outcome, path] { *outcome = KsLoadProgram(sim, path, false); }))
            return false;
        if (outcome->status != DkOk)
            return Fail(command, outcome->error);
    }
    if (!ran)
        return Fail(command, error);
    // The loader leaves the core in its own code, on its own stack, with interrupts masked: as
    // after a download, the target is reset, so that a go runs the program from its start.
    return ResetTarget(command, "reset after the flash loader: ");
}
