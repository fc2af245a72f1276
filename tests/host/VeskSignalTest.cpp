// vesk as a process that a user interrupts: the first SIGINT or SIGTERM stops the target and ends
// the session in order (output sent to a file complete, the documented exit status); a second
// one leaves at once.
#include "firmware/ZelFirmwarePaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A vesk process whose standard output goes to a file and whose standard error comes back
// through a pipe, read line by line until a line holds the text waited for.
class VeskProcess
{
public:
    VeskProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
    {
        outPath_ = testing::TempDir() + "vesk_signal_" + std::to_string(getpid()) + ".out";
        // Everything the child needs is made before it is forked.
        std::vector<char*> argv{const_cast<char*>(ZEL_VESK)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // A variable given here replaces one of the same name this program holds (another case
        // may have set it): the child would see the first.
        const auto given = [&](const char* setting)
        {
            const std::string text(setting);
            const std::string name = text.substr(0, text.find('=') + 1);
            return std::any_of(environment.begin(), environment.end(),
                               [&](const std::string& other) { return other.rfind(name, 0) == 0; });
        };
        std::vector<char*> envp;
        for (char** setting = environ; *setting; ++setting)
            if (!given(*setting))
                envp.push_back(*setting);
        for (const std::string& setting : environment)
            envp.push_back(const_cast<char*>(setting.c_str()));
        envp.push_back(nullptr);
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors[2] = {-1, -1};
        EXPECT_EQ(pipe(errors), 0);
        pid_ = fork();
        if (pid_ == 0)
        {
            dup2(out, STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            close(errors[0]);
            execve(ZEL_VESK, argv.data(), envp.data());
            _exit(127);
        }
        close(out);
        close(errors[1]);
        errors_ = fdopen(errors[0], "r");
    }
    ~VeskProcess()
    {
        if (pid_ > 0 && status_ < 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (errors_)
            fclose(errors_);
        std::remove(outPath_.c_str());
    }
    VeskProcess(const VeskProcess&) = delete;
    VeskProcess& operator=(const VeskProcess&) = delete;

    // Reads standard error until a line holds `text` (true) or it ends (false).
    bool WaitForError(const std::string& text)
    {
        char line[1024];
        while (errors_ && fgets(line, sizeof line, errors_))
        {
            errorText_ += line;
            if (std::string(line).find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    // Reads the output file until it holds `text`, as long as the process lives.
    bool WaitForOutput(const std::string& text)
    {
        for (;;)
        {
            if (Output().find(text) != std::string::npos)
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
            {
                status_ = status;
                return Output().find(text) != std::string::npos;
            }
            usleep(10000); // polling a file another process writes: nothing to wait on
        }
    }
    void Signal(int number) { kill(pid_, number); }
    // The process has not ended yet.
    bool Running()
    {
        int status = 0;
        if (status_ < 0 && waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        return status_ < 0;
    }
    // The exit status (-1 when a signal killed it).
    int Wait()
    {
        if (status_ < 0)
            waitpid(pid_, &status_, 0);
        char line[1024];
        while (errors_ && fgets(line, sizeof line, errors_))
            errorText_ += line;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string Output() const
    {
        std::ifstream in(outPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const std::string& Errors() const { return errorText_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    FILE* errors_ = nullptr;
    std::string outPath_;
    std::string errorText_;
};

// Ctrl-C while the firmware runs: the target is stopped, the driver is told the session ends,
// and everything said so far reaches the file.
TEST(VeskSignals, TheFirstSignalStopsTheTargetAndEndsTheSessionInOrder)
{
    for (const int number : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(number);
        VeskProcess vesk({"--board", "Cortex-M4", "-c", "load " ZEL_FIRMWARE_ELF, "-c", "reset", "-c", "go",
                          "-c", "wait 120s", "-c", "print g_counter",
                          std::string(ZEL_LIBRARY_DIR) + "/libtalvik.so", "--cpu", "Cortex-M4"});
        ASSERT_TRUE(vesk.WaitForOutput("target running"));
        vesk.Signal(number);
        EXPECT_EQ(vesk.Wait(), 128 + number);
        const std::string out = vesk.Output();
        SCOPED_TRACE(out + vesk.Errors());
        EXPECT_TRUE(vesk.Errors().find(number == SIGINT ? "vesk: interrupted by SIGINT: the session ends"
                                                        : "vesk: interrupted by SIGTERM: the session ends") !=
                    std::string::npos);
        EXPECT_NE(vesk.Errors().find("-c 4: interrupted while waiting for the target to halt"),
                  std::string::npos);
        for (const char* text :
             {"stopping the target before the session ends", "stopped on request", "DbDriverExit: 0"})
            EXPECT_NE(out.find(text), std::string::npos) << text;
        EXPECT_EQ(out.find("> print g_counter"), std::string::npos) << "the script ended where it was";
    }
}

// Ctrl-C while an until waits for what never comes: the wait ends at once, and the session in order.
TEST(VeskSignals, TheFirstSignalEndsAnUntilWhereItWaits)
{
    VeskProcess vesk({"--board", "Cortex-M4", "-c", "load " ZEL_FIRMWARE_ELF, "-c", "reset", "-c", "go", "-c",
                      "until g_counter < -1000 3600s", "-c", "print g_counter",
                      std::string(ZEL_LIBRARY_DIR) + "/libtalvik.so", "--cpu", "Cortex-M4"});
    ASSERT_TRUE(vesk.WaitForOutput("target running"));
    vesk.Signal(SIGINT);
    EXPECT_EQ(vesk.Wait(), 128 + SIGINT);
    const std::string out = vesk.Output();
    SCOPED_TRACE(out + vesk.Errors());
    EXPECT_NE(vesk.Errors().find("-c 4: interrupted while waiting"), std::string::npos);
    for (const char* text : {"stopped on request", "DbDriverExit: 0"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    EXPECT_EQ(out.find("> print g_counter"), std::string::npos) << "the script ended where it was";
}

// Reads a file another process writes until it holds `text`, as long as `alive` says the
// writer lives.
bool WaitForFileText(const std::string& path, const std::string& text, const std::function<bool()>& alive)
{
    for (;;)
    {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos)
            return true;
        if (!alive())
            return false;
        usleep(10000); // polling a file another process writes: nothing to wait on
    }
}

// Ctrl-C while the driver runs a step the core never finishes: the driver is asked to stop, as
// for a go, the step ends there and so does the session, in order.
TEST(VeskSignals, TheFirstSignalAsksADriverInAStepThatDoesNotEndToStop)
{
    for (const int number : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(number);
        const std::string log = testing::TempDir() + "vesk_signal_step_" + std::to_string(getpid()) + ".log";
        std::remove(log.c_str());
        VeskProcess vesk(
            {"-c", "step 3", "-c", "registers", ZEL_RECORDING_DRIVER},
            {"ZEL_RECORDING_DRIVER_ANSWERS=DbTargetStep=stuck", "ZEL_RECORDING_DRIVER_LOG=" + log});
        ASSERT_TRUE(WaitForFileText(log, "DbTargetStep stuck", [&] { return vesk.Running(); }));
        vesk.Signal(number);
        EXPECT_EQ(vesk.Wait(), 128 + number);
        const std::string out = vesk.Output();
        SCOPED_TRACE(out + vesk.Errors());
        EXPECT_NE(vesk.Errors().find("-c 1: interrupted while stepping instruction 1"), std::string::npos);
        EXPECT_NE(out.find("DbDriverExit: 0"), std::string::npos);
        EXPECT_EQ(out.find("> registers"), std::string::npos) << "the script ended where it was";
        EXPECT_TRUE(WaitForFileText(log, "DbTargetStop", [] { return false; }));
        std::remove(log.c_str());
    }
}

// A second signal while the session still ends (here a target that never halts) leaves at once.
TEST(VeskSignals, ASecondSignalLeavesAtOnce)
{
    VeskProcess vesk({"--stop-limit", "120s", "-c", "go", "-c", "wait 120s", ZEL_RECORDING_DRIVER},
                     {"ZEL_RECORDING_DRIVER_ANSWERS=DbTargetGo=deaf"});
    ASSERT_TRUE(vesk.WaitForOutput("target running"));
    vesk.Signal(SIGINT);
    ASSERT_TRUE(vesk.WaitForError("vesk: interrupted by SIGINT"));
    ASSERT_TRUE(vesk.WaitForOutput("stopping the target before the session ends"));
    vesk.Signal(SIGINT);
    EXPECT_EQ(vesk.Wait(), 128 + SIGINT);
    EXPECT_EQ(vesk.Output().find("DbDriverExit"), std::string::npos) << vesk.Output();
}

} // namespace
