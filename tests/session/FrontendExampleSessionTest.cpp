// scripts/frontend-example run as its description and the protocol's document show, with a dialog
// of the driver opened from vesk's menu while the example serves the session: the example answers
// the dialog as a front end does, with the record the driver sent (as a person who cancels it),
// and the session goes on with the timeline as before. A Ctrl-C, and a session that vesk ends
// first, end the example with vesk's status once vesk ended its session in order; a Ctrl-C before
// vesk is started ends the example at once.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelSpawn.h"
#include "firmware/ZelFirmwarePaths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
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

// The example run as a job of its own, as a shell starts it, its output and error output read
// from one pipe.
class ExampleJob
{
public:
    explicit ExampleJob(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (ZelSpawn::StartReading(argv.data(), environ, true, pid_, output_) != 0)
            pid_ = 0;
    }
    ~ExampleJob()
    {
        if (output_ >= 0)
            close(output_);
        if (pid_ > 0 && !reaped_)
        {
            killpg(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ExampleJob(const ExampleJob&) = delete;
    ExampleJob& operator=(const ExampleJob&) = delete;

    pid_t Pid() const { return pid_; }

    // Whether the example has not ended yet.
    bool Running() const
    {
        siginfo_t ended{};
        return waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               ended.si_pid == 0;
    }

    // Reads its output to the end, telling `heard` all that came so far after each piece.
    std::string ReadToEnd(const std::function<void(const std::string&)>& heard = {})
    {
        std::string text;
        char buffer[4096];
        for (ssize_t got = 0; output_ >= 0 && (got = read(output_, buffer, sizeof buffer)) != 0;)
        {
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
            if (heard)
                heard(text);
        }
        return text;
    }

    // Its wait status, once it ended; -1 when it was never started.
    int Wait()
    {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
            reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
    bool reaped_ = false;
};

// The first child of `parent` whose command is `name`; 0 while it has none.
pid_t ChildNamed(pid_t parent, const std::string& name)
{
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    for (pid_t child = 0; children >> child;)
    {
        std::ifstream command("/proc/" + std::to_string(child) + "/comm");
        std::string text;
        if (std::getline(command, text) && text == name)
            return child;
    }
    return 0;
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
    ExampleJob example(FrontendExampleServing("serve 600s"));
    ASSERT_NE(example.Pid(), 0);
    bool interrupted = false;
    const std::string text = example.ReadToEnd(
        [&](const std::string& sofar)
        {
            // The example has the session's news: it is reading the channel while the target runs.
            if (!interrupted && sofar.find("session open: ") != std::string::npos)
            {
                interrupted = true;
                kill(example.Pid(), SIGINT);
            }
        });
    const int status = example.Wait();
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

// A Ctrl-C while the example still gets ready (protoc makes its modules; vesk is not started yet)
// reaches the example's whole job, as a terminal sends it: the example ends at once with the
// status for SIGINT, without a traceback, and vesk never runs.
TEST(FrontendExampleSession, ACtrlCBeforeVeskStartsEndsTheExampleAtOnce)
{
#ifndef ZEL_DEBIAN_PYTHON3
    GTEST_SKIP() << "no Debian python3 to run the example with";
#else
    ExampleJob example(FrontendExampleServing("serve 600s"));
    ASSERT_NE(example.Pid(), 0);
    // Ctrl-C once protoc runs; waited for with a bound only a hang reaches.
    bool interrupted = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         !interrupted && example.Running() && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        if (ChildNamed(example.Pid(), "protoc") != 0)
            interrupted = killpg(example.Pid(), SIGINT) == 0;
    if (!interrupted)
        killpg(example.Pid(), SIGKILL);
    const std::string text = example.ReadToEnd();
    const int status = example.Wait();
    SCOPED_TRACE(text);
    ASSERT_TRUE(interrupted) << "protoc never ran";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(text.find("Traceback"), std::string::npos);
    EXPECT_EQ(text.find("DbDriverInit"), std::string::npos) << "vesk ran";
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
