#pragma once
// What vesk's commands share in reaching the library through its framework's door.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct UxHostDoor;

// Runs one of the library's text commands: false when the library runs none (its door is older or
// has no text commands) or knows no command of that name; otherwise the command's status and
// answer (a command that failed without answering: status -1, and an answer that says why).
bool VeskRunTextCommand(const UxHostDoor* door, const char* name, const std::string& argument,
                        int32_t& status, std::string& answer);

// Text the library handed over (null: none), freed by the library once copied.
std::string VeskTakeDoorText(const UxHostDoor& door, char* text);

// The answers an automated test run gives the library's dialogs (keys of the project's section
// "VeskOpal", such as "FileSaveDialog:Path"), put in for one command: when it goes, each key
// holds the project's own answer again (an empty one, which answers nothing, where the project
// had none), so that a user's --setting outlives the commands that answer a dialog for him.
class VeskDialogAnswers
{
public:
    explicit VeskDialogAnswers(const UxHostDoor& door) : door_(door) {}
    ~VeskDialogAnswers();
    VeskDialogAnswers(const VeskDialogAnswers&) = delete;
    VeskDialogAnswers& operator=(const VeskDialogAnswers&) = delete;

    void Answer(const char* key, const std::string& value);

private:
    const UxHostDoor& door_;
    // Each key answered, with what the project held before the first answer.
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};
