#pragma once
// The flash loader's data side as a script reaches it: a board file's passes with the flash
// layout of the devices they name, and the planner's self test.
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
