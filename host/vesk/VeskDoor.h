#pragma once
// What vesk's commands share in reaching the library through its framework's door.
#include <cstdint>
#include <string>

struct UxHostDoor;

// Runs one of the library's text commands: false when the library runs none (its door is older or
// has no text commands) or knows no command of that name; otherwise the command's status and
// answer.
bool VeskRunTextCommand(const UxHostDoor* door, const char* name, const std::string& argument,
                        int32_t& status, std::string& answer);

// Text the library handed over (null: none), freed by the library once copied.
std::string VeskTakeDoorText(const UxHostDoor& door, char* text);
