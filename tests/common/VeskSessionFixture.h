#pragma once
// A whole debug session for tests: a deliverable loaded by its path from the build's library
// folder (ZEL_LIBRARY_DIR) into the host's session runner, which runs the given command lines
// against the kernel stand-in. What the session printed, showed and logged comes back whole.
#include "kernel/KernelSim.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

struct VeskSessionOutcome
{
    int status = -1;
    std::string out;   // the runner's report, the target's terminal text among it
    std::string shown; // the runner's errors and the driver's messages
    std::string log;   // the host's log, as the driver wrote it
};

// The path of a deliverable the build made ("libtalvik.so", "liborbeck.so").
inline std::string VeskLibraryPath(const std::string& name)
{
    return std::string(ZEL_LIBRARY_DIR) + "/" + name;
}

// A stream that tells `seen` each text written to it, on the writing thread, before keeping it:
// a test acts on the board at a given point of a session (as the runner announces a command).
class VeskObservedStream : public std::ostream
{
public:
    explicit VeskObservedStream(std::function<void(const std::string&)> seen)
        : std::ostream(nullptr), buffer_(std::move(seen))
    {
        rdbuf(&buffer_);
    }
    std::string Text() const { return buffer_.text; }

private:
    struct Buffer : std::streambuf
    {
        explicit Buffer(std::function<void(const std::string&)> seen) : seen(std::move(seen)) {}
        int overflow(int c) override
        {
            if (c != traits_type::eof())
                xsputn(reinterpret_cast<const char*>(&c), 1);
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            const std::string piece(s, static_cast<size_t>(n));
            if (seen)
                seen(piece);
            text += piece;
            return n;
        }
        std::function<void(const std::string&)> seen;
        std::string text;
    };
    Buffer buffer_;
};

// Tells the test program's output each command a session starts, as the runner echoes it
// ("> wait 60s"), as it starts: a case the case runner ends for running past its time shows what
// it was waiting for. The runner writes its echoes from one thread; the lock keeps a line whole
// all the same.
class VeskCommandEchoes
{
public:
    void Heard(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_ += text;
        // The lines are taken from the front and dropped together: a command may print megabytes
        // at once.
        size_t start = 0;
        for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start))
        {
            if (pending_.compare(start, 2, "> ") == 0)
            {
                const std::string line = "vesk session: " + pending_.substr(start, end + 1 - start);
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fflush(stdout);
            }
            start = end + 1;
        }
        pending_.erase(0, start);
    }

private:
    std::mutex mutex_;
    std::string pending_;
};

// Runs `lines` as vesk's -c commands with the rest of `run` as given; a line that does not
// parse fails the test. `seen` hears every text the runner writes, as it writes it.
inline VeskSessionOutcome RunVeskSession(VeskRunOptions run, const std::vector<std::string>& lines,
                                         const std::function<void(const std::string&)>& seen = {})
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        VeskCommand command;
        bool empty = false;
        std::string error;
        EXPECT_TRUE(VeskParseLine(lines[i], "-c " + std::to_string(i + 1), command, empty, error)) << error;
        run.commands.push_back(command);
    }
    VeskCommandEchoes echoes;
    VeskObservedStream out(
        [&seen, &echoes](const std::string& text)
        {
            echoes.Heard(text);
            if (seen)
                seen(text);
        });
    VeskObservedStream err(seen);
    testing::internal::CaptureStderr();
    VeskRunner runner(out, err);
    VeskSessionOutcome outcome;
    outcome.status = runner.Run(run);
    if (KernelSim* kernel = KernelSim::Find())
        for (const KsLogLine& line : kernel->Model().LogLines())
            outcome.log += line.text + "\n";
    outcome.shown = testing::internal::GetCapturedStderr() + err.Text();
    outcome.out = out.Text();
    return outcome;
}

// A Talvik session on a simulated board behind the ST-LINK library's stand-in.
class TalvikBoardSession : public testing::Test
{
protected:
    void SetUp() override
    {
        board = std::make_unique<SimBoard>();
        StlinkSim_SetProbes({StlinkSimProbe{}});
        // The board waits in reset for the driver: a board with no program in flash never runs
        // one before the session downloads it.
        StlinkSim_AttachBoard(board.get());
    }
    void TearDown() override { StlinkSim_AttachBoard(nullptr); }

    static VeskRunOptions TalvikRun(std::vector<std::string> options = {"--cpu", "Cortex-M4"})
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath("libtalvik.so");
        run.driverOptions = std::move(options);
        return run;
    }

    VeskSessionOutcome Run(const std::vector<std::string>& lines,
                           std::vector<std::string> options = {"--cpu", "Cortex-M4"})
    {
        return RunVeskSession(TalvikRun(std::move(options)), lines);
    }

    std::unique_ptr<SimBoard> board;
};

inline bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Writes a macro file in the test's temporary folder; its path. The name is this process's own:
// shards of one program run at once and would write each other's files.
inline std::string VeskMacroFile(const std::string& name, const std::string& text)
{
    const std::string path = testing::TempDir() + "vesk-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path) << text;
    return path;
}

// The lines that a macro file's calls of one macro function printed, in their order.
inline std::vector<std::string> VeskMacroCallLines(const std::string& out, const std::string& function)
{
    std::vector<std::string> lines;
    const std::string start = function + ": status";
    for (size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1))
        lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

// "file:line" of the first line of `folder`/`file` that holds `text`; "" when none does.
inline std::string SourceLineOf(const std::string& folder, const std::string& file, const std::string& text)
{
    std::ifstream in(folder + "/" + file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(text) != std::string::npos)
            return file + ":" + std::to_string(number);
    return {};
}

// A copy of a firmware image in a folder of this process, so that the settings file a session
// keeps beside it is this test's alone.
inline std::string VeskPrivateCopyOf(const char* elf)
{
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("session-program-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / std::filesystem::path(elf).filename();
    std::filesystem::copy_file(elf, copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

// The cells of one line of a printed list window, each without the blanks around it.
inline std::vector<std::string> VeskWindowCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::istringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, '|'))
    {
        const size_t first = cell.find_first_not_of(' ');
        const size_t last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
    }
    return cells;
}

// The rows of a printed trace window that hold an instruction: their addresses, in order.
inline std::vector<uint32_t> VeskTraceAddresses(const std::string& windowText)
{
    std::vector<uint32_t> addresses;
    std::istringstream lines(windowText);
    std::string line;
    const std::regex address(R"(\b0x([0-9A-Fa-f]{8})\b)");
    while (std::getline(lines, line))
    {
        std::smatch match;
        if (std::regex_search(line, match, address))
            addresses.push_back(static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16)));
    }
    return addresses;
}

// What the vesk program printed (standard output and error together) and its exit status.
struct VeskProgramRun
{
    int status = -1;
    std::string output;
};

// How often `part` occurs in `text`, overlapping occurrences counted.
inline size_t VeskOccurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Runs a command line (the vesk program with its options) as a user runs it in a shell.
inline VeskProgramRun RunVeskProgram(const std::string& commandLine)
{
    VeskProgramRun run;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    VeskCommandEchoes echoes;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    {
        run.output.append(buffer, got);
        echoes.Heard(std::string(buffer, got));
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
