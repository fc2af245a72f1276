#include "vesk/VeskDoor.h"

#include "norfra/UxHostDoor.h"
#include "norfra/UxPersistentStorage.h"

#include <algorithm>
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
    // A command that failed without answering fails with why, never as one the library lacks.
    if (ran == -2)
    {
        status = -1;
        answer = std::string(name) + " failed: " + (answer.empty() ? "it gave no reason" : answer);
        return true;
    }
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

namespace
{

constexpr const char* kAnswersStorage = "Debug";
constexpr const char* kAnswersSection = "VeskOpal";

// What the project's settings answer at `key` (a user's --setting), none when they give nothing
// or the library cannot tell.
std::optional<std::string> StoredAnswer(const UxHostDoor& door, const std::string& key)
{
    // A library built before its door showed its storage answers with a shorter record.
    if (door.size < offsetof(UxHostDoor, StorageText) + sizeof door.StorageText || !door.StorageText)
        return std::nullopt;
    UxPersistentStorage settings;
    std::string answer;
    if (!settings.ReplaceFromText(VeskTakeDoorText(door, door.StorageText(kAnswersStorage))) ||
        !settings.Load(kAnswersSection, key, answer))
        return std::nullopt;
    return answer;
}

} // namespace

VeskDialogAnswers::~VeskDialogAnswers()
{
    for (const auto& [key, kept] : kept_)
        door_.StoreSetting(kAnswersStorage, kAnswersSection, key.c_str(), kept ? kept->c_str() : "");
}

void VeskDialogAnswers::Answer(const char* key, const std::string& value)
{
    if (std::none_of(kept_.begin(), kept_.end(), [key](const auto& entry) { return entry.first == key; }))
        kept_.emplace_back(key, StoredAnswer(door_, key));
    door_.StoreSetting(kAnswersStorage, kAnswersSection, key, value.c_str());
}
