#pragma once
// The host IDE's source editor as a script reaches it: lines inserted into or deleted from a
// source file move the marks the editor keeps for the user breakpoints at source positions, as
// a person editing the file moves them; the driver reads the marks back before it stores or
// lists its breakpoints.
#include <ostream>
#include <string>
#include <vector>

struct UxHostDoor;
struct VeskCommand;
class KernelSim;

// "source insert|delete FILE LINE COUNT": `words` are the command's words, its name first.
bool VeskParseSource(const std::vector<std::string>& words, VeskCommand& out, std::string& error);
// Marks every user breakpoint at a source position that has no mark yet where it lies, then edits
// the file through the library's door; false with `error` when it cannot.
bool VeskSourceCommand(const UxHostDoor* door, KernelSim& sim, const VeskCommand& command, std::ostream& out,
                       std::string& error);
