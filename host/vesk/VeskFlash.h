#pragma once
// The flash loader as a script reaches it: a board file's passes with the flash layout of the
// devices they name, the planner's self test, and (vesk's --flash-board) an application
// programmed into flash by the board's flash loaders.
#include <ostream>
#include <string>
#include <vector>

struct UxHostDoor;
struct VeskCommand;

// "flash board FILE" and "flash selftest [COUNT]": `words` are the command's words, its name first.
bool VeskParseFlash(const std::vector<std::string>& words, VeskCommand& out, std::string& error);
// Runs a flash command through the library's door; false with `error` when it fails.
bool VeskFlashCommand(const UxHostDoor* door, const VeskCommand& command, std::ostream& out,
                      std::string& error);
// Programs `application` through the passes of `boardFile` with the library's flash loader; false
// with what the loader reported in `error`.
bool VeskFlashDownload(const UxHostDoor* door, const std::string& boardFile, const std::string& application,
                       std::ostream& out, std::string& error);
