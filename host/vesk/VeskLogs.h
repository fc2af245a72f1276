#pragma once
// The driver's logs as a script sees them: which exist, whether each records and how many
// entries it holds, the switch of a log's recording, and a log's or its summary's text file.
#include <chrono>
#include <ostream>
#include <string>

struct UxHostDoor;
struct VeskCommand;

// Runs a logs command through the library's door; false with `error` when it fails. A listing
// or a save first waits (up to `workLimit`) for the library to convert what the last run delivered.
bool VeskLogsCommand(const UxHostDoor* door, const VeskCommand& command, std::chrono::milliseconds workLimit,
                     std::ostream& out, std::string& error);
