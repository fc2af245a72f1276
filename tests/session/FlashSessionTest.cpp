// The flash loader's data side in whole Talvik sessions on the simulated Cortex-M4 board: the
// fixture's board file describes the board's own flash, and the planner's self test runs inside
// the library, writing its trace file into the project folder the session names.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "flash/FlashSelfTest.h"
#include "target/SimBoardConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace
{

class FlashSession : public TalvikBoardSession
{
protected:
    void SetUp() override
    {
        TalvikBoardSession::SetUp();
        project = std::filesystem::temp_directory_path() / ("zel_flash_session_" + std::to_string(getpid()));
        std::filesystem::remove_all(project);
        std::filesystem::create_directories(project);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(project, ignored);
        TalvikBoardSession::TearDown();
    }

    VeskSessionOutcome Run(const std::vector<std::string>& lines,
                           const std::function<void(const std::string&)>& seen = {},
                           const std::atomic<int>* interruption = nullptr)
    {
        VeskRunOptions run = TalvikRun();
        run.variables = {{"PROJ_DIR", project.string()}};
        run.interruption = interruption;
        return RunVeskSession(std::move(run), lines, seen);
    }

    std::filesystem::path project;
};

uint64_t HexNumber(const std::string& text)
{
    return std::stoull(text, nullptr, 16);
}

TEST_F(FlashSession, TheFixturesBoardDescribesTheBoardsFlashAndTheSelfTestPasses)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run =
        Run({"flash board " ZEL_FLASH_FIXTURES "/SimBoard.board", "flash selftest 0"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    const SimBoardConfig board;
    std::smatch flash;
    ASSERT_TRUE(std::regex_search(
        run.out, flash,
        std::regex(
            "flash base 0x([0-9A-F]+), page size ([0-9]+) bytes, 0x([0-9A-F]+) bytes of flash in ([0-9]+) "
            "blocks")));
    EXPECT_EQ(HexNumber(flash[1]), board.flashBase);
    EXPECT_EQ(std::stoul(flash[2]), board.flashPageSize);
    EXPECT_EQ(HexNumber(flash[3]), board.flashSize);
    EXPECT_EQ(std::stoul(flash[4]), board.flashSize / board.flashPageSize);
    std::smatch blocks;
    ASSERT_TRUE(std::regex_search(
        run.out, blocks,
        std::regex("blocks 0x([0-9A-F]+) - 0x([0-9A-F]+): ([0-9]+) of 0x([0-9A-F]+) bytes")));
    EXPECT_EQ(HexNumber(blocks[1]), board.flashBase);
    EXPECT_EQ(HexNumber(blocks[2]), board.flashBase + board.flashSize - 1);
    EXPECT_EQ(HexNumber(blocks[4]), board.flashPageSize);

    const std::string passed = "Passed " + std::to_string(kSelfTestSweepPlans) + ", failed 0 tests.\n";
    EXPECT_NE(run.out.find(passed), std::string::npos);
    const std::filesystem::path trace = project / "flash42.trace";
    EXPECT_NE(run.out.find("trace written to " + trace.string()), std::string::npos);
    std::ifstream file(trace);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string end = passed + "Flash loading pass finished\n";
    ASSERT_GT(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

// Ctrl-C while the self test plans (the most random devices it takes, which would take many
// minutes): it stops before its next plan, says so and how far it got, its trace says so too, and
// the session ends in order.
TEST_F(FlashSession, ASignalWhileTheSelfTestPlansAbortsItAndTheSessionEndsInOrder)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path trace = project / "flash42.trace";
    std::atomic<int> interruption{0};
    std::atomic<bool> ended{false};
    std::thread signaller;
    // The signal comes once the test has begun: it starts its trace file in the project folder,
    // written beside its name until it is closed (a file another part of the program writes:
    // nothing to wait on but its existence).
    const auto seen = [&](const std::string& text)
    {
        if (text == "flash selftest 1000")
            signaller = std::thread(
                [&]
                {
                    while (!ended && std::filesystem::is_empty(project))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    interruption = SIGINT;
                });
    };
    const VeskSessionOutcome run = Run({"flash selftest 1000", "print 1"}, seen, &interruption);
    ended = true;
    if (signaller.joinable())
        signaller.join();
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    std::smatch aborted;
    ASSERT_TRUE(std::regex_search(
        run.shown, aborted,
        std::regex("-c 1: The flash loader's self test was aborted by the user after ([0-9]+) plans, all "
                   "passed.\ntrace written to " +
                   trace.string() + "\n")));
    EXPECT_LT(std::stoull(aborted[1]), kSelfTestSweepPlans + 1000u * 1000u);
    EXPECT_FALSE(Has(run.out, "Passed "));
    EXPECT_TRUE(Has(run.shown, "vesk: interrupted by SIGINT: the session ends"));
    EXPECT_FALSE(Has(run.out, "> print 1"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    std::ifstream file(trace);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string end =
        "Aborted by the user.\n==========================================================\n"
        "Passed " +
        aborted[1].str() + ", failed 0 tests.\nFlash loading pass finished\n";
    ASSERT_GT(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST_F(FlashSession, ABoardFileThatIsNoXmlFailsWithItsMessage)
{
    const std::filesystem::path bad = project / "bad.board";
    std::ofstream(bad) << "no XML here";
    const VeskSessionOutcome run = Run({"flash board " + bad.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.shown.find("Cannot load the XML file " + bad.string()), std::string::npos) << run.shown;
    EXPECT_EQ(run.out.find("pass 1"), std::string::npos);
}

// A device file whose layout no flash can have is refused by `flash board` as the file is read,
// before its blocks are made one by one, with the file, the item and why: billions of blocks
// from address 0, blocks past the end of the address space (also those that would follow blocks
// ending at its very end), and more blocks than any flash has over two items.
TEST_F(FlashSession, ADeviceFileWithALayoutNoFlashCanHaveIsRefusedNamingTheFile)
{
    const std::string tooMany =
        "the device would have more than 1048576 flash blocks, more than any flash has";
    struct Case
    {
        const char* name;
        const char* base;
        const char* items;
        const char* value;
        std::string cause;
    };
    const Case cases[] = {
        {"billions", "0x00000000", "<block>4294967295 0x1</block>", "4294967295 0x1", tooMany},
        {"pastend", "0x08000000", "<block>128 0x800</block><block>65536 0x10000</block>", "65536 0x10000",
         "the layout would run past the end of the 32-bit address space (this item begins at 0x08040000)"},
        {"twoitems", "0x00000000", "<block>1048576 0x10</block><block>1 0x10</block>", "1 0x10", tooMany},
        {"foldover", "0xFFFF0000", "<block>1 0x10000</block><block>4 0x10000</block>", "4 0x10000",
         "the layout would run past the end of the 32-bit address space (this item begins at 0x100000000)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::filesystem::path device = project / (std::string(c.name) + ".flash");
        std::ofstream(device) << "<flash_device><exe>loader.elf</exe><flash_base>" << c.base
                              << "</flash_base><page>256</page>" << c.items << "</flash_device>";
        const std::filesystem::path board = project / (std::string(c.name) + ".board");
        std::ofstream(board) << "<flash_board><pass><loader>" << device.filename().string()
                             << "</loader></pass></flash_board>";
        const VeskSessionOutcome run = Run({"flash board " + board.string()});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.shown.find("-c 1: Bad value \"" + std::string(c.value) + "\" of \"block\" in " +
                                 device.string() + ": " + c.cause),
                  std::string::npos);
        EXPECT_EQ(run.out.find("pass 1"), std::string::npos);
    }
}

// A board whose passes all name one device of the most blocks a flash may have is read and
// described, however many passes it has: each pass over the whole address space (a repeated pass
// is compared once), or each over a 64 KiB range of its own (every pass is compared, by its runs of
// blocks in address order), the device read once for all of them and described once, with the
// first pass that names it; the others refer to that pass.
TEST_F(FlashSession, ABoardOfManyPassesNamingADeviceOfTheMostBlocksIsDescribed)
{
    std::ofstream(project / "huge.flash") << "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base>"
                                             "<page>256</page><block>1048576 0x1000</block></flash_device>";
    struct Case
    {
        const char* name;
        uint32_t passes;
        // Each pass's range is this many bytes from the end of the one before; 0: all over the
        // whole address space.
        uint64_t range;
    };
    const Case cases[] = {
        {"every pass over the whole address space", 8, 0},
        {"each pass over 64 KiB of its own", 65535, 0x10000},
    };
    const std::string device =
        "  loader program " + (project / "loader.elf").string() +
        "\n  flash base 0x00000000, page size 256 bytes, 0x100000000 bytes of flash in "
        "1048576 blocks, filler 0xFF\n  blocks 0x00000000 - 0xFFFFFFFF: 1048576 of "
        "0x1000 bytes\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::filesystem::path board = project / "huge.board";
        // A pass's range as the board gives it (" " between its ends) or as it is described (" - ").
        const auto range = [&c](uint64_t pass, const char* between)
        {
            const uint64_t start = c.range * pass;
            const uint64_t end = c.range == 0 ? 0xFFFFFFFF : start + c.range - 1;
            std::ostringstream text;
            text << "CODE 0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(8) << start
                 << between << "0x" << std::setw(8) << end;
            return text.str();
        };
        {
            std::ofstream text(board);
            text << "<flash_board>";
            for (uint64_t i = 0; i < c.passes; ++i)
                text << "<pass><loader>huge.flash</loader><range>" << range(i, " ") << "</range></pass>";
            text << "</flash_board>";
        }
        const VeskSessionOutcome run = Run({"flash board " + board.string()});
        SCOPED_TRACE(run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("board " + board.string() + ": " + std::to_string(c.passes) + " pass(es)\n"),
                  std::string::npos);
        const auto passText = [&](uint64_t pass)
        {
            return "pass " + std::to_string(pass + 1) + ": fragment-style, device file " +
                   (project / "huge.flash").string() + "\n  range " + range(pass, " - ") + "\n";
        };
        EXPECT_TRUE(Has(run.out, passText(0) + device));
        EXPECT_TRUE(Has(run.out, passText(c.passes - 1) + "  the device as described for pass 1\n"));
        size_t described = 0;
        for (size_t at = run.out.find(device); at != std::string::npos; at = run.out.find(device, at + 1))
            ++described;
        EXPECT_EQ(described, 1u);
    }
}

} // namespace
