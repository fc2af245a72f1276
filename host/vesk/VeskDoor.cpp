#include "vesk/VeskDoor.h"

#include "norfra/UxHostDoor.h"

#include <cstddef>

bool VeskRunTextCommand(const UxHostDoor* door, const char* name, const std::string& argument,
                        int32_t& status, std::string& answer)
{
    // A library built before its door ran text commands answers with a shorter record.
    if (!door || door->size < offsetof(UxHostDoor, RunHostTextCommand) + sizeof door->RunHostTextCommand ||
        !door->RunHostTextCommand)
        return false;
    char* text = nullptr;
    const int32_t ran = door->RunHostTextCommand(name, argument.c_str(), &status, &text);
    answer = text ? text : "";
    if (text)
        door->FreeText(text);
    return ran == 0;
}

std::string VeskTakeDoorText(const UxHostDoor& door, char* text)
{
    if (!text)
        return {};
    std::string copy(text);
    door.FreeText(text);
    return copy;
}
