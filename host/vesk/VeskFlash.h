#pragma once
// The flash loader as a script reaches it: a board file's passes with the flash layout of the
// devices they name, the planner's self test, and (vesk's --flash-board) an application
// programmed into flash by the board's flash loaders.
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

struct UxHostDoor;
struct VeskCommand;

// "flash board FILE", "flash selftest [COUNT]", "flash erase [PASS...]", "flash trial [PASS]" and
// "flash blankcheck [PASS [FILL]]": `words` are the command's words, its name first.
bool VeskParseFlash(const std::vector<std::string>& words, VeskCommand& out, std::string& error);
// Runs a flash command through the library's door; false with `error` when it fails. Erase, trial
// and blank check run the flash loaders of `boardFile` (vesk's --flash-board; empty: they fail).
bool VeskFlashCommand(const UxHostDoor* door, const VeskCommand& command, const std::string& boardFile,
                      std::ostream& out, std::string& error);
// Programs `application` through the passes of `boardFile` with the library's flash loader; false
// with what the loader reported in `error`.
bool VeskFlashDownload(const UxHostDoor* door, const std::string& boardFile, const std::string& application,
                       std::ostream& out, std::string& error);

// The library asks vesk, while a flash loader runs, whether to abort it: yes once `interruption`
// (the signal that asked the session to end, 0 while none has) is set, as a user's Ctrl-C. The
// atomic must outlive the answer: withdraw it before it goes. False when the library asks no such
// question.
bool VeskAnswerFlashAbort(const UxHostDoor* door, const std::atomic<int>* interruption);
void VeskWithdrawFlashAbort(const UxHostDoor* door);
