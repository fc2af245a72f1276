// Runs a GoogleTest program's cases in one process and names every case that failed, ran past
// its time or ended the process. A process per case pays the program's start-up for every case,
// which under the sanitizers is most of a short case's time; run whole, a program pays it once.
// What a process per case gives for free is kept: a case that ends the process (a crash, a
// sanitizer's report) or runs past its time is named, and the program runs again for the cases
// it had not reached, so that no case hides behind another.
//
// Usage: zel_case_runner [--shard <index>/<count>] <seconds per case> <program> [arguments...]
// With --shard the runner runs only every count-th of the program's cases, from the index-th
// (counted from 0) on, so that a long program's cases can be spread over several entries that
// run side by side. A filter the program is given (--gtest_filter among the arguments, or
// GTEST_FILTER) holds for every run: a run again leaves out the cases done from it.
// The output of a case that passed is cut to its result line; a case that failed, ended the
// process or ran past its time shows all it printed, and so does whatever ran outside the cases.
// Exit status 0 when every case passed and every run of the program ended well, 1 otherwise.
#include "ZelSpawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

// GoogleTest's progress lines: a marker of 13 characters, then the case's name.
constexpr const char* kRunMarker = "[ RUN      ] ";
constexpr const char* kPassedMarker = "[       OK ] ";
constexpr const char* kFailedMarker = "[  FAILED  ] ";
constexpr const char* kSkippedMarker = "[  SKIPPED ] ";
constexpr size_t kMarkerLength = 13;

bool StartsWith(const std::string& line, const char* marker)
{
    return line.compare(0, kMarkerLength, marker) == 0;
}

// "Suite.Case (12 ms)" or "Suite/Param.Case/0, where GetParam() = 3 (0 ms)": "Suite.Case".
std::string CaseNamed(const std::string& line)
{
    const std::string rest = line.substr(kMarkerLength);
    return rest.substr(0, rest.find_first_of(" ,"));
}

std::string Describe(int status)
{
    if (WIFSIGNALED(status))
        return std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// What one run of the program showed.
struct Run
{
    std::set<std::string> started;
    std::set<std::string> failed;
    std::string unfinished; // the case that was running when the program ended or was stopped
    std::string lastLine;   // the last line that case printed: what it was doing
    bool stopped = false;   // a case, or the program outside its cases, ran past its time
    bool reported = false;  // the program wrote its report: it ran every case it was given
    int status = 0;
};

class Runner
{
public:
    Runner(int secondsPerCase, std::vector<std::string> command)
        : limit_(std::chrono::seconds(secondsPerCase)), command_(std::move(command))
    {
    }

    // Keeps the runs to every count-th case of the program's list, from the index-th on.
    bool Shard(size_t index, size_t count)
    {
        std::vector<std::string> all;
        if (!ListCases(all))
            return false;
        sharded_ = true;
        for (size_t position = index; position < all.size(); position += count)
            selected_.insert(all[position]);
        return true;
    }

    // Runs the program, and again without the cases already run after each that ended it.
    int RunAll()
    {
        char folderTemplate[] = "/tmp/zel-cases-XXXXXX";
        const char* folder = mkdtemp(folderTemplate);
        if (!folder)
        {
            std::fprintf(stdout, "zel_case_runner: cannot make a folder for the report: %s\n",
                         std::strerror(errno));
            return 1;
        }
        report_ = std::string(folder) + "/report.json";
        std::set<std::string> done;
        std::vector<std::string> ended;   // ended the process, with how
        std::vector<std::string> overran; // ran past their time
        std::set<std::string> failed;
        std::string trouble; // how a run ended badly outside any case
        int runs = 0;
        for (;;)
        {
            if (sharded_ && std::includes(done.begin(), done.end(), selected_.begin(), selected_.end()))
                break;
            ++runs;
            const Run run = Once(done);
            done.insert(run.started.begin(), run.started.end());
            failed.insert(run.failed.begin(), run.failed.end());
            if (run.reported && run.status == 0)
                break;
            if (run.reported)
            {
                if (run.failed.empty())
                    trouble = "the program ended with " + Describe(run.status) + " after its cases ran";
                break;
            }
            if (run.unfinished.empty())
            {
                trouble =
                    run.stopped
                        ? "the program ran past " + std::to_string(limit_.count()) + " s outside its cases"
                        : "the program ended with " + Describe(run.status) + " outside its cases";
                break;
            }
            // What the case printed last tells what it waited for (a session's tests print each
            // command as it starts).
            const std::string at = run.lastLine.empty() ? "" : " (its last line: " + run.lastLine + ")";
            if (run.stopped)
                overran.push_back(run.unfinished + at);
            else
                ended.push_back(run.unfinished + ": " + Describe(run.status) + at);
            std::fprintf(
                stdout, "zel_case_runner: %s %s%s; running the cases not yet run\n", run.unfinished.c_str(),
                run.stopped ? ("ran past its time of " + std::to_string(limit_.count()) + " s").c_str()
                            : "ended the process",
                at.c_str());
            std::fflush(stdout);
        }
        std::filesystem::remove_all(folder);

        for (const std::string& name : failed)
            std::fprintf(stdout, "zel_case_runner: failed: %s\n", name.c_str());
        for (const std::string& what : ended)
            std::fprintf(stdout, "zel_case_runner: ended the process: %s\n", what.c_str());
        for (const std::string& name : overran)
            std::fprintf(stdout, "zel_case_runner: ran past %lld s: %s\n",
                         static_cast<long long>(limit_.count()), name.c_str());
        if (!trouble.empty())
            std::fprintf(stdout, "zel_case_runner: %s\n", trouble.c_str());
        const bool passed = failed.empty() && ended.empty() && overran.empty() && trouble.empty();
        std::fprintf(stdout, "zel_case_runner: %zu cases in %d run%s of %s, %.1f s of CPU: %s\n", done.size(),
                     runs, runs == 1 ? "" : "s", command_[0].c_str(), cpuSeconds_,
                     passed ? "passed" : "FAILED");
        return passed ? 0 : 1;
    }

private:
    // One run of the program over every case not in `done`.
    Run Once(const std::set<std::string>& done)
    {
        Run run;
        std::filesystem::remove(report_);
        std::vector<std::string> arguments = command_;
        arguments.push_back("--gtest_output=json:" + report_);
        if (sharded_)
        {
            std::string filter = "--gtest_filter=";
            for (const std::string& name : selected_)
                if (!done.count(name))
                    filter += name + ":";
            filter.pop_back();
            arguments.push_back(filter);
        }
        else if (!done.empty())
            arguments.push_back("--gtest_filter=" + WithoutDone(done));
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        // A group of its own, so that a case that runs past its time is stopped with every
        // process it started (a case that runs in a process of its own starts one).
        pid_t child = 0;
        int output = -1;
        const int spawned = ZelSpawn::StartReading(argv.data(), environ, true, child, output);
        if (spawned != 0)
        {
            std::fprintf(stdout, "zel_case_runner: cannot run %s: %s\n", argv[0], std::strerror(spawned));
            run.status = 127 << 8;
            return run;
        }

        Follow(output, child, run);
        close(output);
        rusage usage{};
        while (wait4(child, &run.status, 0, &usage) < 0 && errno == EINTR)
        {
        }
        cpuSeconds_ += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        Flush();
        run.reported = std::filesystem::exists(report_);
        return run;
    }

    // The filter the program was given (its last --gtest_filter, else GTEST_FILTER, else every
    // case), less the cases in `done`: a filter of the runner's own replaces the given one.
    std::string WithoutDone(const std::set<std::string>& done) const
    {
        constexpr const char* kFilterFlag = "--gtest_filter=";
        std::string given;
        if (const char* fromEnvironment = std::getenv("GTEST_FILTER"))
            given = fromEnvironment;
        for (size_t i = 1; i < command_.size(); ++i)
            if (command_[i].rfind(kFilterFlag, 0) == 0)
                given = command_[i].substr(std::strlen(kFilterFlag));
        // GoogleTest takes what comes before the first '-' as the cases to run (every case when
        // nothing does) and the rest as the cases to leave out.
        const size_t dash = given.find('-');
        std::string filter = given.substr(0, dash) + "-";
        if (dash != std::string::npos && dash + 1 < given.size())
            filter += given.substr(dash + 1) + ":";
        for (const std::string& name : done)
            filter += name + ":";
        filter.pop_back();
        return filter;
    }

    // Reads the program's output to its end, keeps the case that runs and stops the program's
    // group when a case, or the time outside the cases, passes the limit.
    void Follow(int fd, pid_t group, Run& run)
    {
        std::string pending;
        Clock::time_point since = Clock::now();
        for (;;)
        {
            pollfd watched{fd, POLLIN, 0};
            const int ready = poll(&watched, 1, 500);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0)
            {
                char chunk[8192];
                const ssize_t got = read(fd, chunk, sizeof chunk);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                pending.append(chunk, static_cast<size_t>(got));
                size_t end = 0;
                while ((end = pending.find('\n')) != std::string::npos)
                {
                    Line(pending.substr(0, end), run, since);
                    pending.erase(0, end + 1);
                }
            }
            if (!run.stopped && Clock::now() - since > limit_)
            {
                run.stopped = true;
                kill(-group, SIGKILL);
            }
        }
        if (!pending.empty())
            Line(pending, run, since);
    }

    void Line(const std::string& line, Run& run, Clock::time_point& since)
    {
        if (StartsWith(line, kRunMarker))
        {
            Flush();
            run.unfinished = CaseNamed(line);
            run.lastLine.clear();
            run.started.insert(run.unfinished);
            since = Clock::now();
            inCase_ = true;
            caseLines_ = line + "\n";
            return;
        }
        const bool passed = StartsWith(line, kPassedMarker) || StartsWith(line, kSkippedMarker);
        const bool failed = StartsWith(line, kFailedMarker);
        if (inCase_ && (passed || failed) && CaseNamed(line) == run.unfinished)
        {
            if (failed)
            {
                run.failed.insert(run.unfinished);
                std::fputs(caseLines_.c_str(), stdout);
            }
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
            caseLines_.clear();
            inCase_ = false;
            run.unfinished.clear();
            since = Clock::now();
            return;
        }
        if (inCase_)
        {
            caseLines_ += line + "\n";
            if (!line.empty())
                run.lastLine = line;
        }
        else
        {
            // The summary names the failed cases once more ("Suite.Case"), after a line that
            // counts them.
            if (failed && CaseNamed(line).find('.') != std::string::npos)
                run.failed.insert(CaseNamed(line));
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        }
    }

    // The program's cases as "Suite.Case", in the order the program lists them.
    bool ListCases(std::vector<std::string>& cases)
    {
        std::string command;
        for (const std::string& argument : command_)
            command += "'" + argument + "' ";
        command += "--gtest_list_tests 2>&1";
        FILE* listing = popen(command.c_str(), "r");
        if (!listing)
        {
            std::fprintf(stdout, "zel_case_runner: cannot list the cases of %s\n", command_[0].c_str());
            return false;
        }
        // "Suite." (perhaps with "  # TypeParam = ..."), then "  Case" (perhaps with
        // "  # GetParam() = ...") for each of its cases.
        std::string suite;
        std::string output;
        char line[4096];
        while (std::fgets(line, sizeof line, listing))
        {
            std::string text(line);
            output += text;
            text = text.substr(0, text.find_first_of("#\n"));
            text.erase(text.find_last_not_of(' ') + 1);
            if (text.empty())
                continue;
            if (text[0] != ' ')
                suite = text;
            else if (!suite.empty())
                cases.push_back(suite + text.substr(text.find_first_not_of(' ')));
        }
        const int status = pclose(listing);
        if (status != 0)
        {
            std::fprintf(stdout, "%szel_case_runner: listing the cases of %s ended with %s\n", output.c_str(),
                         command_[0].c_str(), Describe(status).c_str());
            return false;
        }
        return true;
    }

    static double Seconds(const timeval& time)
    {
        return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
    }

    // Shows all a case printed when it did not come to its end.
    void Flush()
    {
        if (inCase_)
            std::fputs(caseLines_.c_str(), stdout);
        std::fflush(stdout);
        caseLines_.clear();
        inCase_ = false;
    }

    std::chrono::seconds limit_;
    std::vector<std::string> command_;
    bool sharded_ = false;
    std::set<std::string> selected_; // with --shard: the cases this runner runs
    std::string report_;
    bool inCase_ = false;
    std::string caseLines_;
    double cpuSeconds_ = 0; // of the program's runs, with the processes they waited for
};

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: zel_case_runner [--shard <index>/<count>] <seconds per case> <program> "
                        "[arguments...]\n";
    size_t shardIndex = 0;
    size_t shardCount = 1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--shard") == 0)
    {
        if (std::sscanf(argv[2], "%zu/%zu", &shardIndex, &shardCount) != 2 || shardCount == 0 ||
            shardIndex >= shardCount)
        {
            std::fputs(usage, stderr);
            return 2;
        }
        first = 3;
    }
    if (argc < first + 2 || std::atoi(argv[first]) <= 0)
    {
        std::fputs(usage, stderr);
        return 2;
    }
    Runner runner(std::atoi(argv[first]), std::vector<std::string>(argv + first + 1, argv + argc));
    if (shardCount > 1 && !runner.Shard(shardIndex, shardCount))
        return 1;
    return runner.RunAll();
}
