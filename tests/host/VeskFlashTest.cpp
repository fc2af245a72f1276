// What vesk's flash commands say when the library's door does not carry one out: only a library
// that offers no flash loader is said to have none; a command that failed says why.
#include "vesk/VeskFlash.h"
#include "norfra/UxHostDoor.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace
{

// A door whose one text command answers as the case says.
struct DoorAnswer
{
    int32_t ran = 0;
    int32_t status = 0;
    const char* text = nullptr;
};

DoorAnswer& Answer()
{
    static DoorAnswer answer;
    return answer;
}

int32_t RunTextCommand(const char*, const char*, int32_t* status, char** answer)
{
    if (Answer().ran == 0)
        *status = Answer().status;
    *answer = Answer().text ? strdup(Answer().text) : nullptr;
    return Answer().ran;
}

void FreeText(char* text)
{
    std::free(text);
}

TEST(VeskFlash, OnlyALibraryWithoutAFlashLoaderIsSaidToHaveNone)
{
    UxHostDoor door{};
    door.size = sizeof door;
    door.RunHostTextCommand = &RunTextCommand;
    door.FreeText = &FreeText;
    VeskCommand board;
    board.operation = "board";
    board.path = "/boards/sim.board";
    VeskCommand erase;
    erase.operation = "erase";
    struct Case
    {
        const char* name;
        const UxHostDoor* door;
        DoorAnswer answer;
        const VeskCommand& command;
        const char* says;
    };
    const Case cases[] = {
        {"no door", nullptr, {}, board, "the library has no flash loader"},
        {"no such command", &door, {-1, 0, nullptr}, board, "the library has no flash loader"},
        {"a command that failed without answering",
         &door,
         {-2, 0, "not enough memory"},
         board,
         "flash.board failed: not enough memory"},
        {"a command that failed with no reason given",
         &door,
         {-2, 0, nullptr},
         board,
         "flash.board failed: it gave no reason"},
        {"a command's own failure",
         &door,
         {0, 1, "Bad value \"x\" of \"block\" in dev.flash\n"},
         board,
         "Bad value \"x\" of \"block\" in dev.flash"},
        {"an erase that failed without answering",
         &door,
         {-2, 0, "not enough memory"},
         erase,
         "the flash loader did not erase: flash.erase failed: not enough memory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Answer() = c.answer;
        std::ostringstream out;
        std::string error;
        EXPECT_FALSE(VeskFlashCommand(c.door, c.command, "/boards/sim.board", out, error));
        EXPECT_EQ(error, c.says);
    }
}

} // namespace
