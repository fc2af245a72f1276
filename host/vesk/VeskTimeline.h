#pragma once
// The driver's timeline window as a script reaches it: opened and closed by its docking
// factory's name, and drawn into a PNG file at a given size.
#include <ostream>
#include <string>

struct UxHostDoor;
struct VeskCommand;

// Runs a timeline command through the library's door; false with `error` when it fails.
bool VeskTimelineCommand(const UxHostDoor* door, const VeskCommand& command, std::ostream& out,
                         std::string& error);
