// scripts/frontend-example run as its description and the protocol's document show, with a dialog
// of the driver opened from vesk's menu while the example serves the session: the example answers
// the dialog as a front end does, with the record the driver sent (as a person who cancels it),
// and the session goes on with the timeline as before. A Ctrl-C, and a session that vesk ends
// first, end the example with vesk's status once vesk ended its session in order.
#include "../common/VeskSessionFixture.h"
#include "firmware/ZelFirmwarePaths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

TEST(FrontendExampleSession, TheExampleAnswersTheDriversDialogWithItsRecord)
{
#ifndef ZEL_DEBIAN_PYTHON3
    GTEST_SKIP() << "no Debian python3 to run the example with";
#else
    // The SWO configuration dialog opens before the target runs: the example, waiting for the
    // event log's records, is still there to answer it.
    const std::string commandLine =
        std::string(ZEL_DEBIAN_PYTHON3) + " " ZEL_FRONTEND_EXAMPLE " --channel eventLog.0 --records 20 -- " +
        ZEL_VESK_PROGRAM " --board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF
                         "' -c reset -c 'logs on event' -c 'menu 56868' -c go -c 'serve 120s' -c stop " +
        VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd";
    const VeskProgramRun run = RunVeskProgram(commandLine);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(
                  "dialog com.zel.ide.debugger.driver.arm.ui.swoConfiguration.open: DlgDataSwoConfig ["),
              std::string::npos);
    EXPECT_NE(
        run.output.find("dialog com.zel.ide.debugger.driver.arm.ui.swoConfiguration.open: answered Cancel"),
        std::string::npos);
    // The driver took the answer's first argument as the record, all 25 values of it.
    EXPECT_EQ(run.output.find("fields in incoming RPC data"), std::string::npos);
    EXPECT_NE(
        run.output.find("Blocking message returned: return_value { string_value: \"false\" } args { values "
                        "{ string_value: "),
        std::string::npos);
    EXPECT_NE(run.output.find("ran menu command 56868"), std::string::npos);
    EXPECT_NE(run.output.find("eventLog.0: "), std::string::npos) << "the example read the channel";
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
#endif
}

#ifdef ZEL_DEBIAN_PYTHON3
namespace
{

// The example serving a Talvik session on the Cortex-M4 board whose firmware writes events,
// waiting for more of them than the session gives: vesk's `serve` ends it, or a signal does.
std::vector<std::string> FrontendExampleServing(const std::string& serve)
{
    return {ZEL_DEBIAN_PYTHON3,
            ZEL_FRONTEND_EXAMPLE,
            "--channel",
            "eventLog.0",
            "--records",
            "100000000",
            "--",
            ZEL_VESK_PROGRAM,
            "--board",
            "Cortex-M4",
            "-c",
            "load " ZEL_FIRMWARE_ELF,
            "-c",
            "reset",
            "-c",
            "logs on event",
            "-c",
            "go",
            "-c",
            serve,
            "-c",
            "stop",
            VeskLibraryPath("libtalvik.so"),
            "--cpu",
            "Cortex-M4",
            "--drv_interface",
            "swd"};
}

} // namespace
#endif

// A Ctrl-C at the example reaches vesk through it, once: vesk stops the target and ends the
// session in order, and the example ends with vesk's status for SIGINT, without a traceback.
TEST(FrontendExampleSession, ACtrlCEndsTheSessionInOrderAndTheExampleWithVesksStatus)
{
#ifndef ZEL_DEBIAN_PYTHON3
    GTEST_SKIP() << "no Debian python3 to run the example with";
#else
    std::vector<std::string> arguments = FrontendExampleServing("serve 600s");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t example = 0;
    const int spawned = posix_spawn(&example, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    ASSERT_EQ(spawned, 0);
    std::string text;
    bool interrupted = false;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(output[0], buffer, sizeof buffer)) != 0;)
    {
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        // The example has the session's news: it is reading the channel while the target runs.
        if (!interrupted && text.find("session open: ") != std::string::npos)
        {
            interrupted = true;
            kill(example, SIGINT);
        }
    }
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(example, &status, 0), example);
    SCOPED_TRACE(text);
    ASSERT_TRUE(interrupted);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // vesk was told once: a second signal would have made it leave at once, before its driver's
    // exit. (Its line saying so may be cut by what other threads print meanwhile.)
    EXPECT_NE(text.find("interrupted by "), std::string::npos);
    EXPECT_NE(text.find("DbDriverExit: 0"), std::string::npos);
    EXPECT_EQ(text.find("Traceback"), std::string::npos);
#endif
}

// vesk's `serve` ends before the example read what it waits for: the session ends in order, and
// the example says why it ended without a traceback, with a status that is not success.
TEST(FrontendExampleSession, ASessionThatVeskEndsFirstEndsTheExampleWithoutATraceback)
{
#ifndef ZEL_DEBIAN_PYTHON3
    GTEST_SKIP() << "no Debian python3 to run the example with";
#else
    std::string commandLine;
    for (const std::string& argument : FrontendExampleServing("serve 1s"))
        commandLine += "'" + argument + "' ";
    const VeskProgramRun run = RunVeskProgram(commandLine);
    SCOPED_TRACE(run.output);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("front end: the host closed the connection"), std::string::npos);
    EXPECT_NE(run.output.find("DbDriverExit: 0"), std::string::npos);
    EXPECT_EQ(run.output.find("Traceback"), std::string::npos);
#endif
}
