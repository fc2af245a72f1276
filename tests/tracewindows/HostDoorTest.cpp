// What the host program reaches of the trace windows through the framework's door: listing,
// opening, printing, finding in and saving them, the way vesk's trace commands do.
#include "TraceWindowsTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "norfra/UxHostDoor.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using namespace TraceWindowsTest;

class HostDoorTest : public TraceWindowsFixture
{
protected:
    // Closes the "Debug" storage that AsTestRun writes its dialog answers into, before the
    // fixture's own teardown runs.
    void TearDown() override
    {
        UxPersistentStorage::Close("Debug");
        TraceWindowsFixture::TearDown();
    }

    // Copies the text the door handed out, gives it back through FreeText, and turns a null
    // pointer into "<null>" so tests can compare it with an ordinary string.
    std::string Take(char* text)
    {
        std::string copy = text ? text : "<null>";
        door.FreeText(text);
        return copy;
    }
    // Runs a window's dialog command as an automated test run, with the answers given.
    int32_t AsTestRun(const char* window, const char* label,
                      const std::vector<std::pair<const char*, std::string>>& answers)
    {
        // Each answer goes under "Debug"/"VeskOpal" ahead of the invocation, where the dialog run
        // in Testing mode reads it instead of asking.
        for (const auto& [key, value] : answers)
            door.StoreSetting("Debug", "VeskOpal", key, value.c_str());
        // The caller's mode is saved and put back after the command, so a run leaves the process
        // in the mode it started in.
        const int32_t mode = door.GetUsingMode();
        door.SetUsingMode(static_cast<int32_t>(UxUsingMode::Testing));
        const int32_t result = door.InvokeListWindowMenu(window, label);
        door.SetUsingMode(mode);
        // Pumping the queue lets the updates the command posted reach the windows before the test
        // reads their text.
        door.PumpUiQueue();
        return result;
    }

    const UxHostDoor& door = *UxGetHostDoor();
};

TEST_F(HostDoorTest, TheHostOpensPrintsFindsInAndSavesTheTraceWindows)
{
    ZEL_IN_OWN_PROCESS();
    // With no provider installed, no windows are listed and opening one fails with -1.
    EXPECT_EQ(Take(door.ListWindowNames()), "");
    EXPECT_EQ(door.OpenListWindow("Driver-Trace"), -1);
    TestProvider& provider = InstallPrimary();
    // One "name\tid\n" line per window, in name order.
    EXPECT_EQ(Take(door.ListWindowNames()),
              "Driver-Trace\t37428\nFind-In-Trace\t37424\nFunction-Trace\t37429\n")
        << "each with the window id of its type";
    ASSERT_EQ(door.OpenListWindow("Driver-Trace"), 0);
    // An empty window offers neither find nor save.
    EXPECT_EQ(AsTestRun("Driver-Trace", "Find...", {{"TraceFindDialog:What", "ins"}}), -1);
    EXPECT_EQ(AsTestRun("Driver-Trace", "Save...", {}), -1);

    provider.SetShowSource(false);
    Feed(provider, {CodeRun(100, 0x1010, 3, false)}, 3);
    EXPECT_EQ(Take(door.ListWindowText("Driver-Trace")), "Trace\n"
                                                         "  Time | Trace      | Instruction\n"
                                                         "  100  | ins 0x1010 |\n"
                                                         "  101  | ins 0x1012 |\n"
                                                         "  102  | ins 0x1014 |\n");
    // The function trace window was never opened, so the door returns a null text.
    EXPECT_EQ(Take(door.ListWindowText("Function-Trace")), "<null>");

    // A non-text search over the address range 0x1012 to 0x1100 keeps the rows at 0x1012 and
    // 0x1014, so the range's start is inclusive.
    ASSERT_EQ(AsTestRun("Driver-Trace", "Find...",
                        {{"TraceFindDialog:What", ""},
                         {"TraceFindDialog:textSearch", "0"},
                         {"TraceFindDialog:useRange", "1"},
                         {"TraceFindDialog:rangeStart", std::to_string(0x1012)},
                         {"TraceFindDialog:rangeEnd", std::to_string(0x1100)}}),
              0);
    EXPECT_EQ(Take(door.ListWindowText("Find-In-Trace")), "Find in Trace\n"
                                                          "  Time | Trace      | Instruction\n"
                                                          "  101  | ins 0x1012 |\n"
                                                          "  102  | ins 0x1014 |\n");

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zel-door-trace-" + std::to_string(::getpid()) + ".txt");
    // The saved file holds one tab-joined line per row, with no title or header line.
    ASSERT_EQ(AsTestRun("Driver-Trace", "Save...", {{"FileSaveDialog:Path", path.string()}}), 0);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "100\tins 0x1010\n101\tins 0x1012\n102\tins 0x1014\n");
    std::filesystem::remove(path);
    // The mode of use is given back.
    EXPECT_EQ(UxGetUsingMode(), UxUsingMode::Batch);

    // A label the menu lacks gives -1, closing twice gives -1 the second time, and a command on a
    // closed window gives -1.
    EXPECT_EQ(door.InvokeListWindowMenu("Driver-Trace", "No such entry"), -1);
    EXPECT_EQ(door.CloseListWindow("Driver-Trace"), 0);
    EXPECT_EQ(door.CloseListWindow("Driver-Trace"), -1);
    EXPECT_EQ(door.InvokeListWindowMenu("Driver-Trace", "Save..."), -1);
}

} // namespace
