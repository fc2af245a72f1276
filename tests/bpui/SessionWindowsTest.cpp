// The breakpoint windows in a whole session: vesk loads libtalvik.so by its path, downloads the
// test firmware to the simulated board behind the ST-LINK library's stand-in, sets a breakpoint
// of its own and opens and prints both windows through the library's door.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

class SessionWindows : public TalvikBoardSession
{
protected:
    using Outcome = VeskSessionOutcome;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(SessionWindows, VeskOpensAndPrintsBothBreakpointWindows)
{
    ZEL_IN_OWN_PROCESS();
    const Outcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "breakpoints print physical",
                             "break Accumulate", "breakpoints close physical", "breakpoints print physical",
                             "breakpoints open user", "breakpoints print user", "go", "wait 60s",
                             "breakpoints print physical", "breakpoints close user"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    // Before the break the table is empty: the title and the header only; after it, one code
    // breakpoint with its one owner, which stays placed while the target stopped on it.
    EXPECT_EQ(Count(run.out, "Physical Breakpoints"), 3u);
    EXPECT_EQ(Count(run.out, "[Code"), 2u);
    const size_t row = run.out.find("[Code");
    ASSERT_NE(row, std::string::npos);
    const std::string line = run.out.substr(run.out.rfind('\n', row) + 1, run.out.find('\n', row) - row);
    EXPECT_NE(line.find("1 |"), std::string::npos) << line;
    // The user window: its title and columns; user breakpoints reach it once the session
    // creates the categories.
    EXPECT_NE(run.out.find("Breakpoints\n"), std::string::npos);
    EXPECT_NE(run.out.find("Description"), std::string::npos);
    EXPECT_NE(run.out.find("DbDriverExit: 0"), std::string::npos);
}

// In the native IDE a user makes breakpoints from the user window's menu: the data kind's page
// browses for its location in the picker (a dialog of its own, inside the page's), the code
// kind's page takes what is typed into it; the firmware then stops at the data breakpoint.
TEST_F(SessionWindows, BreakpointsMadeFromTheUserWindowTakeWhatIsTypedAndPickedInTheirPages)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions options = TalvikRun();
    options.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
    const Outcome run = RunVeskSession(
        std::move(options),
        {"load " ZEL_FIRMWARE_ELF, "reset", "window open Breakpoints", "dialog 56133=click ok",
         "dialog 11533=on 11539=g_calls ok", "window menu Breakpoints Data",
         "dialog 11520=LoopBody 56136=on 56134=on 11529=1 ok", "window menu Breakpoints \"ARM code\"",
         "window print Breakpoints", "go", "wait 60s"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(
        Has(run.out, "dialog: 5120 [ok]\ndialog: IDD_DBU_BREAKPOINT_DIALOG [ok]\nran Data of Breakpoints"))
        << "the picker closes first, then the page's dialog";
    EXPECT_TRUE(Has(run.out, "[x]  | Data @ g_calls size 4 [Read/Write]"));
    EXPECT_TRUE(Has(run.out, "[x]  | ARM code @ LoopBody skip 1 (1 left) (hardware)"));
    EXPECT_TRUE(Has(run.out, "(watchpoint on g_calls, read or write access)"));
}

// The code kind's page picks a source line in the picker, whose browse button asks the person at
// the host's file dialog for the file. The breakpoint keeps the file the dialog gave, in full
// (stored in the project's terms, however far up from the project folder that climbs), and
// through an edit of the breakpoint too: the program's own file stops the firmware on that line,
// in this session and the next, whether the project folder holds the sources or lies beside them,
// whether the file is picked through a symbolic link or the program was compiled through one;
// another file of that name elsewhere is not taken for it (its line does not stop the firmware,
// which meets the host breakpoint after it first).
TEST_F(SessionWindows, APickedSourceFileKeepsItsFolderAndOnlyThatFilesLineStopsTheFirmware)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path elsewhere =
        std::filesystem::path(testing::TempDir()) / ("session-elsewhere-" + std::to_string(getpid()));
    std::filesystem::create_directories(elsewhere);
    std::filesystem::copy_file(ZEL_FIRMWARE_SOURCE_DIR "/main.c", elsewhere / "main.c",
                               std::filesystem::copy_options::overwrite_existing);
    // A symbolic link to the source tree: the file it reaches is the program's own.
    const std::filesystem::path link = elsewhere / "L";
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(
        (std::filesystem::path(ZEL_FIRMWARE_SOURCE_DIR) / ".." / "..").lexically_normal(), link);
    // The project stores a file in the project folder's terms, however far from it the file lies.
    auto inProject = [](const std::filesystem::path& file)
    {
        return "$PROJ_DIR$/" +
               file.lexically_normal()
                   .lexically_relative(std::filesystem::path(ZEL_FIRMWARE_SOURCE_DIR).lexically_normal())
                   .generic_string();
    };
    const std::string throughLink = (link / "tests" / "firmware" / "main.c").string();
    const struct
    {
        std::string file;
        std::string project;
        std::string stored;
        std::string firstStop;
        const char* elf = ZEL_FIRMWARE_ELF;
    } cases[] = {
        // The firmware's source folder is the project's: its files are named in the project's
        // terms.
        {ZEL_FIRMWARE_SOURCE_DIR "/main.c", ZEL_FIRMWARE_SOURCE_DIR, "$PROJ_DIR$/main.c:84:5",
         "(LoopBody+0x2) at main.c:84"},
        {(elsewhere / "main.c").string(), ZEL_FIRMWARE_SOURCE_DIR, inProject(elsewhere / "main.c") + ":84:5",
         "(Accumulate) at main.c:"},
        // A project folder beside the sources.
        {ZEL_FIRMWARE_SOURCE_DIR "/main.c", ZEL_FIRMWARE_SOURCE_DIR "/../bpui",
         "$PROJ_DIR$/../firmware/main.c:84:5", "(LoopBody+0x2) at main.c:84"},
        // The program's file reached through a link keeps the link in its name, and a program
        // compiled through a link to its sources has the file picked by its own path.
        {throughLink, ZEL_FIRMWARE_SOURCE_DIR, inProject(throughLink) + ":84:5",
         "(LoopBody+0x2) at main.c:84"},
        {ZEL_FIRMWARE_SOURCE_DIR "/main.c", ZEL_FIRMWARE_SOURCE_DIR, "$PROJ_DIR$/main.c:84:5",
         "(LoopBody+0x2) at main.c:84", ZEL_FIRMWARE_LINKED_ELF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file + " in the project " + c.project + " of " + c.elf);
        std::string project;
        auto ide = [&project, &c]
        {
            VeskRunOptions options = TalvikRun();
            options.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
            options.projectSettings = &project;
            options.variables = {{"PROJ_DIR", c.project}};
            return options;
        };
        const Outcome run = RunVeskSession(
            ide(),
            {std::string("load ") + c.elf, "reset", "window open Breakpoints", "dialog 11522=click ok",
             "dialog 11537=on 11546=click 11548=84 11550=5 ok", "dialog 1152=" + c.file + " ok",
             "window menu Breakpoints \"ARM code\"", "ulist", "window select Breakpoints 0", "dialog ok",
             "window menu Breakpoints Edit...", "ulist", "break Accumulate", "go", "wait 60s"});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(
            Has(run.out,
                "dialog: FileOpenDialog [ok]\ndialog: 5120 [ok]\ndialog: IDD_DBU_BREAKPOINT_DIALOG [ok]"));
        EXPECT_EQ(Count(run.out, "ARM code @ " + c.file + ":84.5 (auto)"), 2u) << "made, and edited";
        EXPECT_TRUE(Has(run.out, c.firstStop));
        EXPECT_TRUE(Has(project, "s" + std::to_string(c.stored.size()) + ":" + c.stored)) << project;

        const Outcome next = RunVeskSession(
            ide(), {"ulist", std::string("load ") + c.elf, "reset", "break Accumulate", "go", "wait 60s"});
        SCOPED_TRACE(next.out + next.shown);
        EXPECT_EQ(next.status, 0);
        EXPECT_TRUE(Has(next.out, "ARM code @ " + c.file + ":84.5 (auto)")) << "the next session has it";
        EXPECT_TRUE(Has(next.out, c.firstStop)) << "and it stops the firmware as before";
    }
}

// A source line typed with the file's name alone is the kernel's to find by that name: it is
// shown and stored so, and in the next session it still stops the firmware on that line.
TEST_F(SessionWindows, ASourceLineTypedWithTheFilesNameAloneStopsTheFirmwareInTheNextSessionToo)
{
    ZEL_IN_OWN_PROCESS();
    std::string project;
    auto ide = [&project]
    {
        VeskRunOptions options = TalvikRun();
        options.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
        options.projectSettings = &project;
        return options;
    };
    const Outcome first =
        RunVeskSession(ide(), {"load " ZEL_FIRMWARE_ELF, "reset", "window open Breakpoints",
                               "dialog 11520=main.c:84 ok", "window menu Breakpoints \"ARM code\"", "ulist"});
    SCOPED_TRACE(first.out + first.shown);
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(Has(first.out, "ARM code @ main.c:84.0 (auto)"));

    const Outcome next =
        RunVeskSession(ide(), {"load " ZEL_FIRMWARE_ELF, "reset", "ulist", "go", "wait 60s"});
    SCOPED_TRACE(next.out + next.shown);
    EXPECT_EQ(next.status, 0);
    EXPECT_TRUE(Has(next.out, "ARM code @ main.c:84.0 (auto)"));
    EXPECT_TRUE(Has(next.out, "(LoopBody+0x2) at main.c:84")) << "the stored breakpoint stops the firmware";
}

// Editing the source moves the editor's mark of a source breakpoint: the user window shows it
// where the mark went when it is opened again, and the project stores it there, so that the next
// session has it on the moved line.
TEST_F(SessionWindows, ASourceBreakpointMovesWithTheLinesEditedAboveItAndIsStoredThere)
{
    ZEL_IN_OWN_PROCESS();
    std::string project;
    auto ide = [&project]
    {
        VeskRunOptions options = TalvikRun();
        options.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
        options.projectSettings = &project;
        return options;
    };
    const Outcome first = RunVeskSession(
        ide(), {"load " ZEL_FIRMWARE_ELF, "reset", "window open Breakpoints", "dialog 11520=main.c:85 ok",
                "window menu Breakpoints \"ARM code\"", "ubreak Accumulate", "source insert main.c 10 3",
                "source delete main.c 86 2", "source insert other.c 1 40", "window close Breakpoints",
                "window open Breakpoints", "window print Breakpoints"});
    SCOPED_TRACE(first.out + first.shown);
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(Has(first.out, "inserted 3 lines before main.c:10 (1 breakpoint mark in the file)"));
    EXPECT_TRUE(Has(first.out, "deleted 2 lines from main.c:86 (1 breakpoint mark in the file)"));
    EXPECT_TRUE(Has(first.out, "main.c:86.0 (auto)"))
        << "85, 3 lines inserted above, 2 of them deleted again";
    EXPECT_TRUE(Has(first.out, "ARM code @ Accumulate (auto)"));

    const Outcome second = RunVeskSession(ide(), {"ulist"});
    SCOPED_TRACE(second.out + second.shown);
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(Has(second.out, "main.c:86.0 (auto)"));
    EXPECT_FALSE(Has(second.out, "main.c:85"));

    VeskCommand command;
    bool empty = false;
    std::string error;
    for (const char* bad : {"source insert main.c 0 1", "source move main.c 3 1", "source insert main.c 3"})
        EXPECT_FALSE(VeskParseLine(bad, "-c 1", command, empty, error)) << bad;
}

TEST_F(SessionWindows, AnUnknownBreakpointWindowOrOperationStopsTheScriptBeforeItRuns)
{
    for (const char* line : {"breakpoints print both", "breakpoints save user", "breakpoints print"})
    {
        VeskCommand command;
        bool empty = false;
        std::string error;
        EXPECT_FALSE(VeskParseLine(line, "-c 1", command, empty, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

} // namespace
