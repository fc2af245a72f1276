// scripts/frontend-example run as its description and the protocol's document show, with a dialog
// of the driver opened from vesk's menu while the example serves the session: the example answers
// the dialog as a front end does, with the record the driver sent (as a person who cancels it),
// and the session goes on with the timeline as before. A Ctrl-C, and a session that vesk ends
// first, end the example with vesk's status once vesk ended its session in order; a Ctrl-C before
// vesk is started (while Python starts, while protoc runs) ends the example at once.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelSpawn.h"
#include "firmware/ZelFirmwarePaths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
                         "' -c reset -c 'logs on event' -c 'menu 56868' -c go -c 'serve 600s' -c stop " +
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
// waiting for more of them than the session gives: vesk's `serve` ends it, or a signal does. Started
// as a user starts it, by its path: its first line starts Debian's interpreter.
std::vector<std::string> FrontendExampleServing(const std::string& serve)
{
    return {ZEL_FRONTEND_EXAMPLE,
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

// How the example's job starts.
enum class ExampleStart
{
    Plainly,
    // With a Ctrl-C that came before its first instruction, held back as the example's first line
    // holds back one that comes while Python starts: pending until the example takes it.
    WithACtrlCHeldBack,
};

// The example run as a job of its own, as a shell starts it, its output and error output read
// from one pipe; with the environment given (this process's when none is).
class ExampleJob
{
public:
    explicit ExampleJob(std::vector<std::string> arguments, ExampleStart start = ExampleStart::Plainly,
                        std::vector<std::string> environment = {})
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        char* const* const env = environment.empty() ? environ : envp.data();
        if (start == ExampleStart::Plainly)
        {
            if (ZelSpawn::StartReading(argv.data(), env, true, pid_, output_) != 0)
                pid_ = 0;
            return;
        }
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0)
        {
            // Only calls safe between fork and exec.
            setpgid(0, 0);
            dup2(pipeEnds[1], STDOUT_FILENO);
            dup2(pipeEnds[1], STDERR_FILENO);
            sigset_t ctrlC;
            sigemptyset(&ctrlC);
            sigaddset(&ctrlC, SIGINT);
            sigprocmask(SIG_BLOCK, &ctrlC, nullptr);
            kill(getpid(), SIGINT);
            execve(argv[0], argv.data(), env);
            _exit(127);
        }
        close(pipeEnds[1]);
        if (pid_ < 0)
        {
            pid_ = 0;
            close(pipeEnds[0]);
            return;
        }
        output_ = pipeEnds[0];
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

// The first child of `parent` whose command is `name` and that is stopped; 0 while it has none.
pid_t StoppedChildNamed(pid_t parent, const std::string& name)
{
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    for (pid_t child = 0; children >> child;)
    {
        // "pid (command) state ...".
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t open = text.find('(');
        const size_t close = text.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close + 2 < text.size() &&
            text.substr(open + 1, close - open - 1) == name && text[close + 2] == 'T')
            return child;
    }
    return 0;
}

// A protoc that stops itself as it starts, until the test lets it go on: while it is stopped the
// test knows for sure that protoc runs. Let go on, it does the real protoc's work, or is ended by
// SIGINT, as one reached by the Ctrl-C as it was being started is. The example finds it first on
// the PATH of the environment this gives.
class HeldProtoc
{
public:
    explicit HeldProtoc(bool endedByCtrlC)
        : folder_(std::filesystem::temp_directory_path() /
                  ("frontend-example-protoc-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        const std::filesystem::path program = folder_ / "protoc";
        std::ofstream(program) << "#!/bin/sh\nkill -STOP $$\n"
                               << (endedByCtrlC ? "kill -INT $$\n" : "exec '" ZEL_PROTOC "' \"$@\"\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    ~HeldProtoc() { std::filesystem::remove_all(folder_); }
    HeldProtoc(const HeldProtoc&) = delete;
    HeldProtoc& operator=(const HeldProtoc&) = delete;

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable)
            if (std::string(*variable).rfind("PATH=", 0) != 0)
                environment.emplace_back(*variable);
        const char* path = getenv("PATH");
        environment.push_back("PATH=" + folder_.string() + ":" + (path ? path : "/usr/bin:/bin"));
        return environment;
    }

private:
    std::filesystem::path folder_;
};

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
// reaches the example's whole job, as a terminal sends it: the example ends at once (once protoc is
// done: the Ctrl-C does not reach protoc, in a process group of its own, but for one that came as
// protoc was being started) with the status for SIGINT, without a traceback, and vesk never runs.
TEST(FrontendExampleSession, ACtrlCBeforeVeskStartsEndsTheExampleAtOnce)
{
#ifndef ZEL_DEBIAN_PYTHON3
    GTEST_SKIP() << "no Debian python3 to run the example with";
#else
    struct Case
    {
        const char* protoc;
        bool endedByCtrlC;
    };
    for (const Case& held : {Case{"protoc does its work", false}, Case{"protoc is ended too", true}})
    {
        SCOPED_TRACE(held.protoc);
        const HeldProtoc protoc(held.endedByCtrlC);
        // Were vesk to run, it would end its session a second after it opened.
        ExampleJob example(FrontendExampleServing("serve 1s"), ExampleStart::Plainly, protoc.Environment());
        ASSERT_NE(example.Pid(), 0);
        // Ctrl-C while protoc runs, held still; waited for with a bound only a hang reaches.
        pid_t running = 0;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
             !running && example.Running() && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            running = StoppedChildNamed(example.Pid(), "protoc");
        const bool interrupted = running != 0 && killpg(example.Pid(), SIGINT) == 0;
        if (running)
            kill(running, SIGCONT);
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
    }
#endif
}

// A Ctrl-C that comes while Python itself starts, before the example's first line has run: the
// example's first line holds it back until the example is ready for it, and the example then ends
// at once with the status for SIGINT, without a traceback, and vesk never runs.
TEST(FrontendExampleSession, ACtrlCWhilePythonStartsEndsTheExampleAtOnceWithoutATraceback)
{
#ifndef ZEL_DEBIAN_PYTHON3
    GTEST_SKIP() << "no Debian python3 to run the example with";
#else
    // Were vesk to run, it would end its session a second after it opened.
    ExampleJob example(FrontendExampleServing("serve 1s"), ExampleStart::WithACtrlCHeldBack);
    ASSERT_NE(example.Pid(), 0);
    const std::string text = example.ReadToEnd();
    const int status = example.Wait();
    SCOPED_TRACE(text);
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
