#pragma once
// The driver's timeline window as a script reaches it: opened and closed by its docking
// factory's name, and drawn into a PNG file at a given size. Its menu, selection and picture
// are those a user finds once the library has done the work the last stop started (decoding
// trace, computing what the stripes draw), waited for up to `workLimit`.
#include <chrono>
#include <ostream>
#include <string>

struct UxHostDoor;
struct VeskCommand;

// Runs a timeline command through the library's door; false with `error` when it fails.
bool VeskTimelineCommand(const UxHostDoor* door, const VeskCommand& command,
                         std::chrono::milliseconds workLimit, std::ostream& out, std::string& error);
