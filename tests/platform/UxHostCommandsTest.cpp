// Commands a library offers its host by name, run through the framework's door.
#include "norfra/UxHostCommands.h"
#include "../common/ZelOwnProcess.h"
#include "norfra/UxHostDoor.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace
{

TEST(UxHostCommands, TheDoorRunsARegisteredCommandAndGivesItsAnswer)
{
    const UxHostDoor& door = *UxGetHostDoor();
    ASSERT_GE(door.size, offsetof(UxHostDoor, RunHostCommand) + sizeof(door.RunHostCommand));
    int32_t runs = 0;
    UxRegisterHostCommand("test.count", [&runs] { return ++runs; });
    UxRegisterHostCommand("test.throw", []() -> int32_t { throw std::runtime_error("failed"); });
    int32_t answer = -7;
    EXPECT_EQ(door.RunHostCommand("test.count", &answer), 0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(door.RunHostCommand("test.count", nullptr), 0);
    EXPECT_EQ(runs, 2);
    // A command of a name replaces the earlier one.
    UxRegisterHostCommand("test.count", [] { return 40; });
    EXPECT_EQ(door.RunHostCommand("test.count", &answer), 0);
    EXPECT_EQ(answer, 40);

    answer = -7;
    EXPECT_EQ(door.RunHostCommand("test.none", &answer), -1);
    EXPECT_EQ(door.RunHostCommand(nullptr, &answer), -1);
    // Nothing thrown inside the library reaches the host.
    EXPECT_EQ(door.RunHostCommand("test.throw", &answer), -1);
    EXPECT_EQ(answer, -7);
    UxUnregisterHostCommand("test.count");
    UxUnregisterHostCommand("test.throw");
    EXPECT_EQ(door.RunHostCommand("test.count", &answer), -1);
}

TEST(UxHostCommands, TheDoorHandsATextCommandItsArgumentAndTakesBackItsAnswer)
{
    const UxHostDoor& door = *UxGetHostDoor();
    ASSERT_GE(door.size, offsetof(UxHostDoor, RunHostTextCommand) + sizeof(door.RunHostTextCommand));
    UxRegisterHostTextCommand("test.echo",
                              [](const std::string& argument, std::string& answer)
                              {
                                  answer = "heard " + argument;
                                  return argument.empty() ? 1 : 0;
                              });
    UxRegisterHostTextCommand("test.throw",
                              [](const std::string&, std::string&) -> int32_t
                              { throw std::runtime_error("failed"); });
    UxRegisterHostTextCommand("test.exhaust",
                              [](const std::string&, std::string&) -> int32_t { throw std::bad_alloc(); });
    int32_t status = -7;
    char* answer = nullptr;
    EXPECT_EQ(door.RunHostTextCommand("test.echo", "a b", &status, &answer), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "heard a b");
    door.FreeText(answer);
    answer = nullptr;
    EXPECT_EQ(door.RunHostTextCommand("test.echo", nullptr, &status, &answer), 0);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(answer, "heard ");
    door.FreeText(answer);
    answer = nullptr;
    EXPECT_EQ(door.RunHostTextCommand("test.none", "x", &status, &answer), -1);
    EXPECT_EQ(answer, nullptr);
    // A command that failed is not one the library lacks: nothing thrown reaches the host, which
    // is told why.
    const struct
    {
        const char* name;
        const char* why;
    } failures[] = {{"test.throw", "failed"}, {"test.exhaust", "not enough memory"}};
    for (const auto& failure : failures)
    {
        SCOPED_TRACE(failure.name);
        status = -7;
        EXPECT_EQ(door.RunHostTextCommand(failure.name, "x", &status, &answer), -2);
        EXPECT_EQ(status, -7);
        ASSERT_NE(answer, nullptr);
        EXPECT_STREQ(answer, failure.why);
        door.FreeText(answer);
        answer = nullptr;
    }
    UxUnregisterHostCommand("test.echo");
    UxUnregisterHostCommand("test.throw");
    UxUnregisterHostCommand("test.exhaust");
    EXPECT_EQ(door.RunHostTextCommand("test.echo", "x", &status, &answer), -1);
}

// The host answers a question the library registered by name: the library's part receives an
// answerer that calls the host's function with its context; null takes it away.
TEST(UxHostCommands, TheDoorGivesARegisteredQuestionTheHostsAnswerer)
{
    ZEL_IN_OWN_PROCESS();
    const UxHostDoor& door = *UxGetHostDoor();
    ASSERT_GE(door.size, offsetof(UxHostDoor, SetHostQuery) + sizeof(door.SetHostQuery));
    UxHostQuery taken;
    int takings = 0;
    UxRegisterHostQuery("test.ask",
                        [&](UxHostQuery query)
                        {
                            ++takings;
                            taken = std::move(query);
                        });
    UxRegisterHostQuery("test.throw", [](UxHostQuery) { throw std::runtime_error("failed"); });
    int32_t answer = 0;
    const auto asked = [](void* context) { return *static_cast<int32_t*>(context); };
    EXPECT_EQ(door.SetHostQuery("test.ask", asked, &answer), 0);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken());
    answer = 7;
    EXPECT_TRUE(taken()) << "asked again at each use";
    EXPECT_EQ(door.SetHostQuery("test.ask", nullptr, nullptr), 0);
    EXPECT_FALSE(taken);
    EXPECT_EQ(takings, 2);
    EXPECT_EQ(door.SetHostQuery("test.none", asked, &answer), -1);
    EXPECT_EQ(door.SetHostQuery(nullptr, asked, &answer), -1);
    // Nothing thrown inside the library reaches the host.
    EXPECT_EQ(door.SetHostQuery("test.throw", asked, &answer), -1);
    EXPECT_EQ(takings, 2);
}

} // namespace
