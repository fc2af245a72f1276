// Each built deliverable, loaded the way the host loads it: by full path with dlopen.
#include "firmware/ZelFirmwarePaths.h"
#include "vesk/VeskSession.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{

// Joins the configured library folder, "lib", the name and ".so", so "talvik" becomes
// "<ZEL_LIBRARY_DIR>/libtalvik.so". Every load, export scan and child command line below goes
// through it, so the naming scheme is decided here alone.
std::string LibraryPath(const std::string& name)
{
    return std::string(ZEL_LIBRARY_DIR) + "/lib" + name + ".so";
}

// Each test gets a fresh VeskSession that has already loaded the parameter's library by its full
// path, so no session state carries from one test to the next.
class Deliverable : public testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        std::string error;
        // A failed load is fatal in SetUp, and gtest then skips the test body, so the bodies may
        // use the session without checking it; the loader's error text is shown with the failure.
        ASSERT_TRUE(session.Load(LibraryPath(GetParam()), error)) << error;
    }
    VeskSession session;
};

// The names a library file defines in its dynamic symbol table: what a loader can find in it.
std::set<std::string> ExportedNames(const std::string& path)
{
    std::set<std::string> names;
    // An unreadable file gives back an empty set, so the export test fails by comparison rather
    // than by a crash.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return names;
    // libelf refuses elf_begin until a version has been set.
    elf_version(EV_CURRENT);
    if (Elf* elf = elf_begin(fd, ELF_C_READ, nullptr))
    {
        // Walks every section, but only a dynamic symbol table yields names; the static table is
        // ignored because a loader never sees it.
        for (Elf_Scn* section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section))
        {
            GElf_Shdr header;
            Elf_Data* data = nullptr;
            // A zero entry size is skipped so that the count below never divides by zero.
            if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNSYM || header.sh_entsize == 0 ||
                !(data = elf_getdata(section, nullptr)))
                continue;
            // The count is the section size over the entry size, for example 0x180 bytes of
            // 24-byte entries gives 16. Index 0 is the reserved null symbol, so 15 are read;
            // sh_link names the string table that holds the names.
            for (size_t i = 1; i < header.sh_size / header.sh_entsize; ++i)
            {
                GElf_Sym symbol;
                // Only symbols defined in this file and not local are kept: imports (undefined)
                // and local names are not something a loader can find here.
                if (gelf_getsym(data, static_cast<int>(i), &symbol) && symbol.st_shndx != SHN_UNDEF &&
                    GELF_ST_BIND(symbol.st_info) != STB_LOCAL)
                    names.insert(elf_strptr(elf, header.sh_link, symbol.st_name));
            }
        }
        // The Elf handle still reads through the descriptor, so it is ended before the descriptor
        // is closed.
        elf_end(elf);
    }
    close(fd);
    return names;
}

// The host's three entry points and the framework stand-in's door, and nothing else: every other
// name, the driver's and the runtime's, stays inside.
TEST_P(Deliverable, ExportsOnlyTheHostEntryPointsAndTheFrameworksDoor)
{
    // The whole set is compared, so an extra export fails the test just as a missing one does.
    const std::set<std::string> exports = {"DriverApi_5", "UxStartGuiModule", "UxShutDownGuiModule",
                                           "UxGetHostDoor"};
    EXPECT_EQ(ExportedNames(LibraryPath(GetParam())), exports);
    // The names must also resolve through the loaded session, not only appear in the file's table.
    for (const std::string& name : exports)
        EXPECT_NE(session.Symbol(name.c_str()), nullptr) << name;
}

TEST_P(Deliverable, ConstantSlotsAnswerThroughTheLoadedTable)
{
    // The table the session took from the library when it loaded it.
    DkDriverFunctions* t = session.Table();
    auto api = reinterpret_cast<DkDriverApiFn>(session.Symbol("DriverApi_5"));
    // Calling the exported entry again must give the very pointer the session already holds.
    EXPECT_EQ(api(), t) << "every call returns the same table";
    EXPECT_EQ(t->DbVersionMajor(), 0);
    EXPECT_EQ(t->DbVersionMinor(), 8);
    // The same slot is asked twice: 0 answers 1 and a nonzero 5 answers 0.
    EXPECT_EQ(t->DbFlagNegate(0), 1);
    EXPECT_EQ(t->DbFlagNegate(5), 0);
    EXPECT_EQ(t->DbReserved9(), 1);
    EXPECT_EQ(t->DbReserved31(), 1);
    EXPECT_EQ(t->DbReserved10(), 0);
    EXPECT_EQ(t->DbReserved38(), 0);
    EXPECT_EQ(t->DbReserved11(), 0u);
    // These two slots return nothing; the test only requires that calling them returns.
    t->DbReserved12();
    t->DbReserved46();
    EXPECT_EQ(t->DbReserved39(), -1);
    EXPECT_EQ(t->DbReserved40(), -1);
    EXPECT_EQ(t->DbReserved41(), -1);
    EXPECT_EQ(t->DbReserved42(), -1);
    // Both words start at 7, so reading 2 and 0 afterwards shows that the slot wrote each word and
    // then returned the pointer it was given.
    DkTwoWords record{7, 7};
    EXPECT_EQ(t->DbReserved18(&record), &record);
    EXPECT_EQ(record.first, 2u);
    EXPECT_EQ(record.second, 0u);
    EXPECT_EQ(t->DbImageAccept("/x/app.out"), 0);
    // The alias slots hold the same function pointers as go and stop, not separate functions.
    EXPECT_EQ(t->DbTargetGoAlias, t->DbTargetGo);
    EXPECT_EQ(t->DbTargetStopAlias, t->DbTargetStop);
    EXPECT_EQ(t->DbTargetStop(), 0);
}

TEST_P(Deliverable, GuiModuleExportsAnswerOne)
{
    // Both exports are called as functions that take no arguments and return an int.
    auto start = reinterpret_cast<int (*)()>(session.Symbol("UxStartGuiModule"));
    auto shutDown = reinterpret_cast<int (*)()>(session.Symbol("UxShutDownGuiModule"));
    // A shutdown with no start before it still answers 1, so the module does not enforce an order
    // of calls.
    EXPECT_EQ(shutDown(), 1) << "without a start first";
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(shutDown(), 1);
}

TEST_P(Deliverable, StartUpEntriesRunWithTheKernelStandIn)
{
    // The options are parsed only after the driver has started up; a nonzero answer here stops the
    // test.
    ASSERT_EQ(session.DriverInit(), 0);
    // Options come both as separate words and in the "--name=value" form, and the two may be mixed
    // in one parse.
    EXPECT_EQ(session.OptionsParse({"--cpu", "Cortex-M4", "--fpu=vfpv4_sp", "--drv_interface", "swd"}), 0);
    EXPECT_NE(session.Kernel().Model().Callbacks(), nullptr) << "the driver registered its callback table";
}

TEST_P(Deliverable, RefusedOptionGivesTheFatalResultAndItsText)
{
    ASSERT_EQ(session.DriverInit(), 0);
    // Without a host mode the driver runs as in batch use: errors go to standard error.
    testing::internal::CaptureStderr();
    // The core option given twice, once with "=" and once as two words, is refused with -4.
    EXPECT_EQ(session.OptionsParse({"--cpu=Cortex-M3", "--cpu", "Cortex-M4"}), -4);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Option --cpu was given more than once."), std::string::npos)
        << "the language module beside the library supplies the text: " << shown;
    // The same session parses again after the refusal: a single core option now answers 10, not
    // the -4 of the refusal.
    EXPECT_EQ(session.OptionsParse({"--cpu", "Cortex-M3"}), 10);
}

TEST_P(Deliverable, EachProbeDriverReadsItsOwnOptions)
{
    ASSERT_EQ(session.DriverInit(), 0);
    // The other probe's options are none of this driver's business.
    const char* otherProbe = GetParam() == "talvik" ? "--jlink_speed" : "--stlink_reset_strategy";
    EXPECT_EQ(session.OptionsParse({"--cpu", "Cortex-M3", otherProbe, "1"}), 0);
    // Orbeck reads its own initial speed option, and a speed of 0 kHz is refused with -4 and a
    // text on standard error.
    if (GetParam() == "orbeck")
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(session.OptionsParse({"--cpu", "Cortex-M3", "--jlink_initial_speed", "0"}), -4);
        const std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_NE(shown.find("The initial interface speed 0 kHz is out of range"), std::string::npos)
            << shown;
        // Returns so that the reset-strategy checks, which only talvik reads, are never run for
        // orbeck.
        return;
    }
    // Talvik's reset strategy takes two numbers joined by a comma: "2,0" answers 0, while "1"
    // alone is refused with -4.
    EXPECT_EQ(session.OptionsParse({"--cpu", "Cortex-M3", "--stlink_reset_strategy", "2,0"}), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(session.OptionsParse({"--cpu", "Cortex-M3", "--stlink_reset_strategy", "1"}), -4);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("--stlink_reset_strategy needs two numbers"), std::string::npos) << shown;
}

// Runs every Deliverable test once for each library name; each name becomes the stem in
// LibraryPath.
INSTANTIATE_TEST_SUITE_P(Built, Deliverable, testing::Values("talvik", "orbeck"));

// ---- a host that ends without unloading the deliverable ----

struct ProcessRun
{
    // The exit code of a normal exit, 128 plus the signal number for a process a signal ended, and
    // -1 when the shell could not be started.
    int status;
    std::string output; // standard output and standard error together
};

// Runs a command through the shell and collects everything it prints, then turns the wait status
// into one number.
ProcessRun RunShell(const std::string& command)
{
    ProcessRun run{-1, {}};
    // Appending "2>&1" sends standard error into the same pipe, so sanitizer and abort reports end
    // up in the output.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 512> chunk{};
    // The output is read in pieces of at most 511 characters; a longer line arrives over several
    // reads and is joined back together.
    while (fgets(chunk.data(), chunk.size(), pipe))
        run.output += chunk.data();
    // pclose waits for the child to end and gives back its raw wait status.
    const int status = pclose(pipe);
    // A process ended by a signal (an abort on a double free) gets a status of its own.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Holds no state; it exists so that these tests can take a library name as their parameter.
class DeliverableLeftLoaded : public testing::TestWithParam<std::string>
{
};

TEST_P(DeliverableLeftLoaded, ProcessEndsCleanlyWhetherMainReturnsOrExitIsCalled)
{
    // The ending word goes to the exit probe program. The options are appended after the library
    // path, and the shown text must appear in the output; an empty text is found in any output.
    struct Case
    {
        const char* ending;
        const char* options;
        const char* shown;
    };
    // Each way of ending the process is tried both with and without a parse of driver options
    // beforehand.
    const Case cases[] = {
        {"return", "", ""},
        {"exit", "", ""},
        {"return", " --cpu Cortex-M4", "DbOptionsParse: 0"},
        {"exit", " --cpu Cortex-M4", "DbOptionsParse: 0"},
    };
    for (const Case& c : cases)
    {
        // The command is the probe program, then the ending word, then the library's full path,
        // then any driver options.
        const std::string command =
            std::string(ZEL_EXIT_PROBE) + " " + c.ending + " " + LibraryPath(GetParam()) + c.options;
        // Any failure below names the command that produced it.
        SCOPED_TRACE(command);
        const ProcessRun run = RunShell(command);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
        // Exit status 0 is not enough: a sanitizer report, a double free or a terminate message
        // anywhere in the output also fails the case.
        for (const char* fault : {"Sanitizer", "double free", "free():", "terminate"})
            EXPECT_EQ(run.output.find(fault), std::string::npos) << run.output;
    }
}

TEST_P(DeliverableLeftLoaded, LoadedByARelativePathItStillFindsItsTexts)
{
    const std::string libraryDir = ZEL_LIBRARY_DIR;
    // Splits the library folder at its last slash; a folder with no slash cannot be reached by a
    // relative path, so the test stops.
    const size_t slash = libraryDir.find_last_of('/');
    ASSERT_NE(slash, std::string::npos);
    // From the library folder's parent, the library is "<folder>/lib<name>.so".
    const std::string command = "cd '" + libraryDir.substr(0, slash) + "' && " + ZEL_EXIT_PROBE + " return " +
                                libraryDir.substr(slash + 1) + "/lib" + GetParam() +
                                ".so --cpu=Cortex-M3 --cpu Cortex-M4";
    // Any failure below names the command, including the folder it changed into.
    SCOPED_TRACE(command);
    const ProcessRun run = RunShell(command);
    EXPECT_EQ(run.status, 0) << run.output;
    // The -4 of a doubled core option shows the options were parsed, and the text that follows
    // shows the language module was still found next to a library named by a relative path.
    EXPECT_NE(run.output.find("DbOptionsParse: -4"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Option --cpu was given more than once."), std::string::npos)
        << "the language module beside the library supplies the text: " << run.output;
}

INSTANTIATE_TEST_SUITE_P(Built, DeliverableLeftLoaded, testing::Values("talvik", "orbeck"));

// ---- the vesk program ----

struct VeskRun
{
    // The exit code of a normal exit; -1 for a process a signal ended or a shell that could not be
    // started.
    int status;
    std::string output;
};

// Works like RunShell, with one addition: a nonempty environment is put before the program as "env
// NAME=VALUE", so it applies only to that child process.
VeskRun RunVesk(const std::string& arguments, const std::string& environment = {})
{
    // Standard error is merged into the pipe here as well, so the refusals vesk prints can be
    // matched.
    const std::string command = (environment.empty() ? "" : "env " + environment + " ") +
                                std::string(ZEL_VESK) + " " + arguments + " 2>&1";
    VeskRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), chunk.size(), pipe))
        run.output += chunk.data();
    const int status = pclose(pipe);
    // A process ended by a signal gets -1, which can never match the statuses 0 to 3 that the
    // cases expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Today the driver's session entries answer that they are not available yet: vesk runs the
// host's order as far as the driver goes, says where it stopped, and still ends the session.
TEST(Vesk, RunsTheSessionAsFarAsTheDriverGoesAndSaysWhereItStopped)
{
    // For each set of arguments: the exit status expected and texts that must each appear
    // somewhere in the output, in any order.
    struct Case
    {
        std::string arguments;
        int status;
        std::vector<std::string> shown;
    };
    // In these cases a full session ends with 0, a stop by the driver or its options with 1, a
    // library that cannot load with 2, and a careless driver with 3.
    const Case cases[] = {
        {"-c 'load " ZEL_FIRMWARE_ELF "' -c go " + LibraryPath("talvik") + " --cpu Cortex-M4",
         1,
         {"driver version 0.8", "DbDriverInit: 0", "DbOptionsParse: 0", "DbSetupComplete: 0",
          "The ST-LINK probe reported that the target did not answer.",
          "vesk: DbSessionStart failed with -4; the session ends", "DbDriverExit: 0"}},
        // With a board behind the probe the whole session runs.
        {"--board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF "' -c go -c 'sleep 100ms' -c stop " +
             LibraryPath("talvik") + " --cpu Cortex-M4",
         0,
         {"DbSessionStart: 0", "loaded ", "target running", "target halted: DbTargetGo answered 0 (stopped)",
          "DbDriverExit: 0"}},
        // The same board behind the J-Link probe that Orbeck drives.
        {"--board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF "' -c go -c 'sleep 100ms' -c stop " +
             LibraryPath("orbeck") + " --cpu Cortex-M4 --drv_communication USB0 --drv_interface SWD",
         0,
         {"DbSessionStart: 0", "loaded ", "target running", "target halted: DbTargetGo answered 0 (stopped)",
          "DbDriverExit: 0"}},
        {LibraryPath("orbeck") + " --c%s%npu=1 --c%s%npu 2",
         1,
         {"DbDriverInit: 0", "DbOptionsParse: -4", "Option --c%s%npu was given more than once."}},
        {LibraryPath("talvik") + " --drv_interface_speed 100001",
         1,
         {"DbOptionsParse: -4", "The interface speed 100001 is out of range"}},
        // Both speed options share one text for a speed that is not a number; it names the one given.
        {LibraryPath("orbeck") + " --jlink_initial_speed fast",
         1,
         {"DbOptionsParse: -4", "The speed given with --jlink_initial_speed is not a number of kHz."}},
        {LibraryPath("orbeck") + " --drv_interface_speed fast",
         1,
         {"DbOptionsParse: -4", "The speed given with --drv_interface_speed is not a number of kHz."}},
        {LibraryPath("missing"), 2, {"vesk: cannot load"}},
        {ZEL_CARELESS_DRIVER,
         3,
         {"DbOptionsParse: 0", "vesk: the library's entry table has no DbSetupComplete; the session ends",
          "vesk: the kernel stand-in saw 2 problem(s):",
          "vesk: kernel stand-in: the driver called Exec_Op364 (index 217), which the stand-in does not "
          "answer",
          "vesk: kernel stand-in: value handle 256 was never freed"}},
    };
    for (const Case& c : cases)
    {
        // Any failure below names the arguments of the case it came from.
        SCOPED_TRACE(c.arguments);
        const VeskRun run = RunVesk(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        // Each text is searched for on its own, so the order in which they were printed is not
        // checked.
        for (const std::string& text : c.shown)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
}

TEST(Vesk, HelpDescribesTheCommandLineTheScriptAndTheExitStatuses)
{
    const VeskRun run = RunVesk("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* text :
         {"usage: vesk [OPTIONS] LIBRARY [DRIVER-OPTIONS...]", "-f, --script FILE", "-c, --command TEXT",
          "--stop-limit LIMIT", "Script commands, one per line:", "  wait LIMIT",
          "  write ADDRESS VALUE [SIZE]", "Exit status:",
          "LIMIT is a whole number with its unit, as in 500ms or 5s,\n  from 1ms to 86400s (24 hours)."})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    // The front end's stall limit is checked apart from the list above, but in the same way.
    EXPECT_NE(run.output.find("--frontend-stall-limit LIMIT"), std::string::npos) << run.output;
}

// The example the help gives works as printed: run from the source tree's top folder with the
// build's folder where the example says build/sanitize.
TEST(Vesk, TheHelpsExampleWorksAsPrinted)
{
    // The example is taken from the help text itself, so the test follows any change to the
    // printed example.
    const std::string help = RunVesk("--help").output;
    const size_t start = help.find("Example");
    ASSERT_NE(start, std::string::npos) << help;
    std::string example;
    std::istringstream lines(help.substr(start));
    for (std::string line; std::getline(lines, line);)
    {
        // Skips lines until the first one that begins with two spaces, which passes over the
        // "Example" heading itself.
        if (example.empty() && line.rfind("  ", 0) != 0)
            continue;
        // A line ending in a backslash goes on to the next. The backslash is dropped and the lines
        // are joined with nothing between them; the next line's own indent keeps the words apart.
        const bool continued = !line.empty() && line.back() == '\\';
        example += continued ? line.substr(0, line.size() - 1) : line;
        // The first line without a backslash ends the example.
        if (!continued)
            break;
    }
    // Goes two folders up from the vesk program, for example "/b/out/bin/vesk" gives "/b/out";
    // this is the folder that stands in for build/sanitize.
    const std::string build = std::filesystem::path(ZEL_VESK).parent_path().parent_path().string();
    // Every occurrence is replaced, not only the first one.
    const std::string runnable = std::regex_replace(example, std::regex("build/sanitize"), build);
    // The example's paths are relative to the top of the source tree, so it runs from there.
    const std::string command = "cd " + std::string(ZEL_SOURCE_DIR) + " && " + runnable + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), chunk.size(), pipe))
        output += chunk.data();
    const int status = pclose(pipe);
    // The example must end by exiting normally with 0; ending by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    for (const char* text :
         {"DbSessionStart: 0", "at host breakpoint 1", "(Accumulate", "g_calls = ", "DbDriverExit: 0"})
        EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
}

// Given a library, the help lists the driver options as the library describes them.
TEST(Vesk, HelpListsTheDriverOptionsTheLibraryDescribes)
{
    // Shown texts must appear and absent texts must not, so each library lists only the options of
    // its own probe.
    struct Case
    {
        const char* library;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"talvik",
         {"--drv_interface JTAG|SWD|cJTAG|auto", "--drv_communication ", "--drv_catch_exceptions MASK",
          "--cpu CORE", "The ST-LINK probe's options:", "--stlink_reset_strategy STRATEGY,DELAY"},
         {"--jlink_"}},
        {"orbeck",
         {"--drv_interface JTAG|SWD|cJTAG|auto", "--drv_interface_speed",
          "The J-Link probe's options:", "--jlink_initial_speed KHZ"},
         {"--stlink_"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.library);
        // Giving a library after --help makes vesk load it and print the options the library
        // describes.
        const VeskRun run = RunVesk("--help " + LibraryPath(c.library));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Driver options of " + LibraryPath(c.library)), std::string::npos)
            << run.output;
        for (const std::string& text : c.shown)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        for (const std::string& text : c.absent)
            EXPECT_EQ(run.output.find(text), std::string::npos) << text;
        // A description whose text could not be loaded shows up as a LoadStr failure; none may
        // appear.
        EXPECT_EQ(run.output.find("failed: LoadStr"), std::string::npos) << "every description has its text";
    }
    // Asking for the help of a library that cannot be loaded gives status 2, the same as a failed
    // load.
    EXPECT_EQ(RunVesk("--help /nonexistent/libdriver.so").status, 2);
}

// Mistakes on vesk's own command line or in its script stop it before the library is loaded.
TEST(Vesk, BadUseAndScriptMistakesStopItBeforeAnythingRuns)
{
    // The process id in the name keeps runs that happen at the same time from sharing the file.
    const std::string script = testing::TempDir() + "vesk_bad_" + std::to_string(getpid()) + ".vsk";
    std::ofstream(script) << "# a session\nreset\nrun 3\n";
    struct Case
    {
        std::string arguments;
        std::string says;
    };
    // Each case gives the text it expects to find; all of them must end with status 2.
    const Case cases[] = {
        {"", "vesk: no driver library given"},
        {"--verbose " + LibraryPath("talvik"),
         "vesk: unknown option --verbose (vesk's options come before LIBRARY)"},
        {"-f /nonexistent/session.vsk " + LibraryPath("talvik"),
         "vesk: -f: cannot read script /nonexistent/session.vsk: No such file or directory"},
        {"-f " + script + " " + LibraryPath("talvik"), "vesk: " + script + ":3: unknown command 'run'"},
        // A folder is no script, though it opens like a file and reads as nothing.
        {"-f " + testing::TempDir() + " " + LibraryPath("talvik"),
         "vesk: -f: cannot read script " + testing::TempDir() + ": Is a directory"},
        {"-c 'read 0x2000000G 4' " + LibraryPath("talvik"), "vesk: -c 1: bad address '0x2000000G'"},
        {"-c go -c 'wait 5' " + LibraryPath("talvik"), "vesk: -c 2: bad time limit '5'"},
        {"--stop-limit soon " + LibraryPath("talvik"), "bad time limit 'soon'"},
        // A stop request given no time at all leaves the session without its end.
        {"--stop-limit 0ms " + LibraryPath("talvik"),
         "vesk: --stop-limit: bad time limit '0ms': give a whole number with its unit, as in 500ms or 5s, "
         "from 1ms to "
         "86400s (24 hours)"},
        {"--stop-limit=0s " + LibraryPath("orbeck"), "vesk: --stop-limit: bad time limit '0s'"},
        {"--stop-limit -1s " + LibraryPath("talvik"), "vesk: --stop-limit: bad time limit '-1s'"},
        {"--frontend 1 --frontend-stall-limit 5m " + LibraryPath("talvik"),
         "vesk: --frontend-stall-limit: bad time limit '5m'"},
        {"--frontend-stall-limit 5s " + LibraryPath("talvik"),
         "vesk: --frontend-stall-limit needs --frontend"},
        {"-c", "vesk: -c needs its TEXT, which is missing"},
        {"''", "vesk: the driver library's path is empty"},
        {"-c reset '' --cpu Cortex-M4", "vesk: the driver library's path is empty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const VeskRun run = RunVesk(c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // A DbDriverInit line would mean the library was started; none may appear, since mistakes
        // stop vesk before that.
        EXPECT_EQ(run.output.find("DbDriverInit"), std::string::npos) << run.output;
    }
    // The script is removed only after every case has run.
    std::remove(script.c_str());
}

// Every refusal of an option's value names the option as it was written, and a value left out is
// said as missing, never taken from the word that follows; the help gives each option's bounds
// beside it.
TEST(Vesk, AnOptionsRefusalNamesTheOptionAndAMissingValueIsSaidAsMissing)
{
    // The description of a time limit; it is shared by the refusals and by the help checks below.
    const std::string limit =
        "a whole number with its unit, as in 500ms or 5s, from 1ms to 86400s (24 hours)";
    struct Case
    {
        std::string arguments;
        std::string says;
    };
    const Case cases[] = {
        {"--frontend 1 --frontend-stall-limit 0s " + LibraryPath("talvik"),
         "vesk: --frontend-stall-limit: bad time limit '0s': give " + limit},
        {"--frontend 1 --frontend-stall-limit -c 'print 1' " + LibraryPath("talvik"),
         "vesk: --frontend-stall-limit needs its LIMIT, which is missing: " + limit},
        {"--frontend 1 --frontend-stall-limit",
         "vesk: --frontend-stall-limit needs its LIMIT, which is missing"},
        {"--stop-limit --board Cortex-M4 " + LibraryPath("talvik"),
         "vesk: --stop-limit needs its LIMIT, which is missing: " + limit},
        {"--board " + LibraryPath("talvik"),
         "vesk: --board: bad core '" + LibraryPath("talvik") + "': give Cortex-M3, Cortex-M4 or Cortex-M0+"},
        {"--board=M7 " + LibraryPath("talvik"),
         "vesk: --board: bad core 'M7': give Cortex-M3, Cortex-M4 or Cortex-M0+"},
        {"--frontend 70000 " + LibraryPath("talvik"),
         "vesk: --frontend: bad port '70000': give a port number from 1 to 65535"},
        {"--frontend --ide " + LibraryPath("talvik"),
         "vesk: --frontend needs its PORT, which is missing: a port number from 1 to 65535"},
        {"--script -c go " + LibraryPath("talvik"), "vesk: --script needs its FILE, which is missing"},
        {"--flash-board= " + LibraryPath("talvik"), "vesk: --flash-board: the board file's name is empty"},
        {"--var 'A B=x' " + LibraryPath("talvik"), "vesk: --var: bad variable 'A B=x'"},
        {"--var " + LibraryPath("talvik"), "vesk: --var: bad variable '" + LibraryPath("talvik") + "'"},
        {"--setting Key=1 " + LibraryPath("talvik"), "vesk: --setting: bad setting 'Key=1'"},
        {"--testing=yes " + LibraryPath("talvik"), "vesk: --testing takes no value"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const VeskRun run = RunVesk(c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        // rfind with position 0 matches only at the start, so the refusal must be the first thing
        // vesk prints.
        EXPECT_EQ(run.output.rfind(c.says, 0), 0u) << run.output;
        EXPECT_EQ(run.output.find("DbDriverInit"), std::string::npos) << run.output;
    }
    // The help with its lines joined: each option's text, up to the next option, holds its bounds.
    const std::string help =
        std::regex_replace(RunVesk("--help").output, std::regex("\\s+"), std::string(" "));
    const struct
    {
        const char* option;
        const char* next;
        std::string bounds;
    } described[] = {
        {"--stop-limit LIMIT", "--board CORE", "LIMIT: " + limit},
        {"--board CORE", "--flash-board FILE", "CORE: Cortex-M3, Cortex-M4 or Cortex-M0+"},
        {"--frontend PORT", "--frontend-stall-limit LIMIT", "PORT: a port number from 1 to 65535"},
        {"--frontend-stall-limit LIMIT", "--var NAME=VALUE", "LIMIT: " + limit},
    };
    for (const auto& d : described)
    {
        // The text of an option is the stretch from its name to the next option's name. When the
        // option is missing, the search from npos also gives npos and the assert fails.
        const size_t start = help.find(d.option);
        const size_t end = help.find(d.next, start);
        ASSERT_NE(end, std::string::npos) << d.option << "\n" << help;
        EXPECT_NE(help.substr(start, end - start).find(d.bounds), std::string::npos) << d.option << "\n"
                                                                                     << help;
    }
}

// Everything after LIBRARY goes to the driver, which passes over names it does not know: an option
// of vesk's there is refused, naming it, and nothing runs. The options the library describes still
// go to the driver.
TEST(Vesk, AnOptionOfVesksAfterTheLibraryIsRefusedAndNothingRuns)
{
    const std::string talvik = LibraryPath("talvik");
    struct Case
    {
        std::string arguments;
        std::string option;
    };
    // Each vesk option is put after the library, in both its short and long forms and with "=" as
    // well as a separate word.
    const Case cases[] = {
        {"--board Cortex-M4 " + talvik + " -c 'load " ZEL_FIRMWARE_ELF "' --cpu Cortex-M4", "-c"},
        {talvik + " --cpu Cortex-M4 -c go -c stop", "-c"},
        {talvik + " --cpu Cortex-M4 --command=go", "--command"},
        {talvik + " -f script.vsk", "-f"},
        {talvik + " --script script.vsk", "--script"},
        {talvik + " --cpu Cortex-M4 --stop-limit=5s", "--stop-limit"},
        {talvik + " --board Cortex-M4", "--board"},
        {talvik + " --flash-board board.xml", "--flash-board"},
        {talvik + " --testing", "--testing"},
        {talvik + " --ide", "--ide"},
        {"--testing " + talvik + " --trace", "--trace"},
        {talvik + " --frontend 5000", "--frontend"},
        {talvik + " --frontend-stall-limit 5s", "--frontend-stall-limit"},
        {talvik + " --var A=b", "--var"},
        {talvik + " --setting S/K=v", "--setting"},
        {talvik + " --help", "--help"},
        {talvik + " -h", "-h"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const VeskRun run = RunVesk(c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        // The refusal must be the first thing printed and end with a newline, and it names the
        // option exactly as it was written.
        EXPECT_EQ(
            run.output.rfind("vesk: " + c.option +
                                 " is an option of vesk's and goes before LIBRARY (what follows LIBRARY "
                                 "goes to the driver)\n",
                             0),
            0u)
            << run.output;
        EXPECT_EQ(run.output.find("DbDriverInit"), std::string::npos) << run.output;
    }
    // The other direction: every option a library describes, passed after that library, must reach
    // the driver.
    for (const char* library : {"talvik", "orbeck"})
    {
        SCOPED_TRACE(library);
        const std::string described = RunVesk("--help " + LibraryPath(library)).output;
        const size_t from = described.find("Driver options of ");
        ASSERT_NE(from, std::string::npos) << described;
        std::string options;
        // Matches names that begin with "--" and a letter and stand at the start of the text or
        // after whitespace, so dashes inside words are not taken.
        const std::regex name("(^|\\s)(--[A-Za-z][A-Za-z0-9_]*)");
        const std::string listed = described.substr(from);
        // Each name is given "=1", so all the described options go to the driver in a single run.
        for (auto found = std::sregex_iterator(listed.begin(), listed.end(), name);
             found != std::sregex_iterator(); ++found)
            options += " " + (*found)[2].str() + "=1";
        // More than 100 characters means many names were found, since " --cpu=1" alone is 8, so a
        // listing the regex did not match cannot pass unnoticed.
        ASSERT_GT(options.size(), 100u) << listed;
        const VeskRun run = RunVesk(LibraryPath(library) + options);
        // The exit status is not checked because values of 1 may be refused; the test requires
        // only that vesk did not claim any of the options and that the driver's parse ran.
        EXPECT_EQ(run.output.find("goes before LIBRARY"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("DbOptionsParse"), std::string::npos) << run.output;
    }
}

// A script or macro file that an editor began with the UTF-8 byte-order mark runs as written.
TEST(Vesk, AScriptOrMacroFileThatBeginsWithAByteOrderMarkRunsAsWritten)
{
    const std::string stem = testing::TempDir() + "vesk_mark_" + std::to_string(getpid());
    const std::string macro = stem + ".mac";
    const std::string script = stem + ".vsk";
    // The macro file begins with the mark and ends its lines with CR LF, as an editor might save
    // it.
    std::ofstream(macro) << "\xEF\xBB\xBF__driverType(\"stlink\");\r\n";
    // The script also begins with the mark; its second line runs the macro file, so the mark is
    // handled in both kinds of file.
    std::ofstream(script) << "\xEF\xBB\xBFprint 6 * 7\r\nmacro " << macro << "\r\n";
    const VeskRun run =
        RunVesk("--board Cortex-M4 -f " + script + " " + LibraryPath("talvik") + " --cpu Cortex-M4");
    EXPECT_EQ(run.status, 0) << run.output;
    // The arithmetic, the macro's call, the line naming the macro file and the driver's exit must
    // all appear.
    for (const std::string& text :
         {std::string("6 * 7 = 42"), std::string("__driverType: status 0, result 1"),
          "ran macro file " + macro, std::string("DbDriverExit: 0")})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    std::remove(macro.c_str());
    std::remove(script.c_str());
}

// A refusal shows the characters a reader cannot see as escapes: a byte-order mark anywhere but at
// the start of a script file (where it is taken out, once), one in a command's text, a zero-width
// space, a control character; a script in UTF-16 is named as such, none of its bytes printed. Nothing
// runs.
TEST(Vesk, ARefusalShowsWhatCannotBeSeenAsEscapesAndNamesAUtf16Script)
{
    const std::string stem = testing::TempDir() + "vesk_unseen_" + std::to_string(getpid());
    struct Case
    {
        const char* name;
        // Also empty when a test case gives no script at all.
        std::string script; // the script file's bytes; empty: none
        std::string command;
        std::string says;
    };
    // The byte-order mark in its UTF-8 bytes; it may never be printed raw.
    const std::string mark = "\xEF\xBB\xBF";
    // The UTF-16 texts are given an explicit length because they contain zero bytes. "print 1\n"
    // is 8 characters, which makes 16 bytes, plus 2 for the mark gives 18.
    const Case cases[] = {
        {"a mark at the start of a later line", "print 1\n" + mark + "print 2\n", "",
         ".vsk:2: unknown command '\\uFEFFprint' (vesk --help lists the commands)"},
        {"two marks at the start", mark + mark + "print 1\n", "", ".vsk:1: unknown command '\\uFEFFprint'"},
        {"a mark inside a line", "print 1\nre" + mark + "set\n", "",
         ".vsk:2: unknown command 're\\uFEFFset'"},
        {"a mark in a command's text", "", mark + "print 1", "vesk: -c 1: unknown command '\\uFEFFprint'"},
        {"a zero-width space", "", "print\xE2\x80\x8B 1", "vesk: -c 1: unknown command 'print\\u200B'"},
        {"a control character", "", "re\x01set", "vesk: -c 1: unknown command 're\\x01set'"},
        {"a byte that is no UTF-8", "", "re\xFFset", "vesk: -c 1: unknown command 're\\xFFset'"},
        {"UTF-16 with its mark, little-endian", std::string("\xFF\xFEp\0r\0i\0n\0t\0 \0\x31\0\n\0", 18), "",
         ": it is UTF-16 text (little-endian); vesk reads scripts in UTF-8"},
        {"UTF-16 with its mark, big-endian", std::string("\xFE\xFF\0p\0r\0i\0n\0t\0 \0\x31\0\n", 18), "",
         ": it is UTF-16 text (big-endian); vesk reads scripts in UTF-8"},
        {"UTF-16 without a mark", std::string("p\0r\0i\0n\0t\0 \0\x31\0\n\0", 16), "",
         ": it is UTF-16 text (little-endian); vesk reads scripts in UTF-8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string arguments;
        const std::string script = stem + ".vsk";
        // With no script bytes there is no -f, and the case tests only the command text.
        if (!c.script.empty())
        {
            // Written in binary mode so the bytes reach the file exactly as given.
            std::ofstream(script, std::ios::binary) << c.script;
            arguments = "-f " + script + " ";
        }
        if (!c.command.empty())
            arguments += "-c '" + c.command + "' ";
        const VeskRun run = RunVesk(arguments + LibraryPath("talvik"));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Neither a raw mark nor a zero byte may appear in the output: such characters must be
        // shown as escapes or not printed at all.
        EXPECT_EQ(run.output.find(mark), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\0'), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("DbDriverInit"), std::string::npos) << run.output;
        // Each case writes to the same file name, so it is removed before the next case begins.
        std::remove(script.c_str());
    }
    // A command refused as it runs shows its words the same way.
    const VeskRun run =
        RunVesk("--board Cortex-M4 -c 'print 1\xE2\x80\x8B' " + LibraryPath("talvik") + " --cpu Cortex-M4");
    // This command gets past the checks before the run and is refused while it runs, which gives
    // status 1 instead of 2.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("vesk: -c 1: cannot print 1\\u200B: syntax error at '\\u200B'\n"),
              std::string::npos)
        << run.output;
}

// A stop limit bounds the target's halt, which vesk learns of as the driver returns, never the
// driver's return itself: past the limit vesk says so and waits for the driver, and the session
// ends with its exit. Here a driver whose go returns half a second after the stop request.
TEST(Vesk, AStopLimitThatPassesStillLeavesTheDriverItsReturn)
{
    // The environment tells the recording driver to answer go late, so the stop outlasts the 100ms
    // limit.
    const VeskRun run =
        RunVesk("--stop-limit 100ms -c go -c 'wait 100ms' " + std::string(ZEL_RECORDING_DRIVER),
                "ZEL_RECORDING_DRIVER_ANSWERS=DbTargetGo=late");
    // The passed limit makes the session fail with 1, even though the driver still exits.
    EXPECT_EQ(run.status, 1) << run.output;
    for (const char* text :
         {"vesk: -c 2: the target did not halt within 100ms", "stopping the target before the session ends",
          "vesk: the target did not halt within 100ms of the stop request; vesk waits up to 120s for the "
          "driver to return",
          "DbDriverExit: 0"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    // vesk waits for the driver's return rather than leaving while the driver still runs.
    EXPECT_EQ(run.output.find("vesk leaves with the driver still running"), std::string::npos) << run.output;
}

// A stop limit shorter than any stop of a real session, by a stop command or at the session's end:
// the session still ends with the driver's exit, and fails only when the limit passed.
TEST(Vesk, AStopLimitShorterThanAStopStillEndsTheSessionWithTheDriversExit)
{
    // A limit of 1ms is shorter than any real stop, whether it comes from a stop command or at the
    // session's end.
    const std::string script =
        "--stop-limit 1ms --board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF "' -c go -c 'sleep 100ms' ";
    // Talvik is stopped by an explicit stop command; orbeck's target is stopped only when the
    // session ends.
    const std::string cases[] = {
        script + "-c stop " + LibraryPath("talvik") + " --cpu Cortex-M4",
        script + LibraryPath("orbeck") + " --cpu Cortex-M4 --drv_communication USB0 --drv_interface SWD",
    };
    for (const std::string& arguments : cases)
    {
        SCOPED_TRACE(arguments);
        const VeskRun run = RunVesk(arguments);
        SCOPED_TRACE(run.output);
        // Whether the limit passed depends on timing, so the status is checked against what was
        // said: 1 if the limit passed, otherwise 0.
        const bool passed = run.output.find("did not halt within 1ms") != std::string::npos;
        EXPECT_EQ(run.status, passed ? 1 : 0);
        // Whichever way the stop went, the driver's exit must always run.
        EXPECT_NE(run.output.find("DbDriverExit: 0"), std::string::npos);
        EXPECT_EQ(run.output.find("vesk leaves with the driver still running"), std::string::npos);
    }
}

} // namespace
