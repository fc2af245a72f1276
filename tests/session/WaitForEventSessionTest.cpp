// A program whose idle loop waits in WFE, as a user meets it from vesk's command line on every
// board and through either probe: WFE is a hint that waits for an event or an interrupt, so the
// program runs on (SysTick's handler wakes it), and a step over the WFE halts right after it.
// Neither faults.
#include "../common/VeskSessionFixture.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{

// Each board with the test firmware's variant that idles in WFE, through either deliverable.
struct WfeBoard
{
    const char* core;
    const char* firmware;
};
constexpr WfeBoard kWfeBoards[] = {{"Cortex-M0+", ZEL_FIRMWARE_M0PLUS_WFE_ELF},
                                   {"Cortex-M3", ZEL_FIRMWARE_WFE_ELF},
                                   {"Cortex-M4", ZEL_FIRMWARE_WFE_ELF}};
struct WfeDeliverable
{
    const char* library;
    const char* options;
};
constexpr WfeDeliverable kWfeDeliverables[] = {
    {"libtalvik.so", " --drv_interface swd"},
    {"liborbeck.so", " --drv_communication USB0 --drv_interface SWD"}};

// The PC of a `target halted` or `stepped` line; 0 when the line has none.
uint32_t PrintedPc(const std::string& line)
{
    std::smatch match;
    return std::regex_search(line, match, std::regex(R"(PC 0x([0-9A-Fa-f]{8}))"))
               ? static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16))
               : 0;
}

TEST(WaitForEventSession, AProgramIdlingInWfeRunsOnAndAStepOverTheWfeHaltsAfterIt)
{
    const std::string wfeLine = SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "__asm volatile(\"wfe\")");
    ASSERT_FALSE(wfeLine.empty());
    for (const WfeDeliverable& deliverable : kWfeDeliverables)
        for (const WfeBoard& board : kWfeBoards)
        {
            SCOPED_TRACE(std::string(deliverable.library) + " on " + board.core);
            // A fault would end in the HardFault handler, where SysTick no longer counts: the
            // breakpoint there ends the `until` at once.
            const VeskProgramRun run = RunVeskProgram(
                std::string(ZEL_VESK_PROGRAM) + " --board " + board.core + " -c 'load " + board.firmware +
                "' -c reset -c 'break HardFaultHandler' -c go -c 'until g_tickCount >= 100 60s' -c stop" +
                " -c 'ubreak " + wfeLine + "' -c go -c 'wait 60s' -c 'step 1' -c 'read 0xE000ED28 4' " +
                VeskLibraryPath(deliverable.library) + " --cpu " + board.core + deliverable.options);
            SCOPED_TRACE(run.output);
            EXPECT_EQ(run.status, 0);
            const std::vector<std::string> halts = VeskHaltLines(run.output);
            ASSERT_EQ(halts.size(), 2u);
            EXPECT_NE(halts[0].find("stopped on request"), std::string::npos) << halts[0];
            EXPECT_NE(halts[1].find(wfeLine), std::string::npos) << "at the WFE: " << halts[1];
            const std::string step = CommandSection(run.output, "step 1");
            EXPECT_NE(step.find("stepped 1 instruction(s): PC 0x"), std::string::npos) << step;
            EXPECT_EQ(PrintedPc(step), PrintedPc(halts[1]) + 2) << "the step halts right after the WFE";
            for (const std::string& report : {halts[0], halts[1], step})
                EXPECT_EQ(report.find("HardFault"), std::string::npos) << report;
            EXPECT_NE(run.output.find("0xE000ED28: 00 00 00 00\n"), std::string::npos) << "CFSR clear";
            EXPECT_NE(run.output.find("DbDriverExit: 0\n"), std::string::npos);
        }
}

// The bytes a `read ADDRESS 4` printed, as the word they make; false when it printed none.
bool PrintedWord(const std::string& output, const std::string& address, uint32_t& word)
{
    std::smatch match;
    if (!std::regex_search(
            output, match,
            std::regex(address + R"(: ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})\n)")))
        return false;
    word = 0;
    for (int byte = 4; byte >= 1; --byte)
        word = (word << 8) | static_cast<uint32_t>(std::stoul(match[byte].str(), nullptr, 16));
    return true;
}

// A program asleep in WFE that nothing can wake (PRIMASK set, SEVONPEND clear) keeps its time as
// a real core does: SysTick counts on and its exception stands pending while the core sleeps on.
TEST(WaitForEventSession, SysTickPendsWhileTheCoreSleepsInAWfeNothingEnds)
{
    constexpr uint32_t kSSleep = 1u << 18;
    constexpr uint32_t kPendStSet = 1u << 26;
    for (const WfeDeliverable& deliverable : kWfeDeliverables)
        for (const WfeBoard& board : kWfeBoards)
        {
            SCOPED_TRACE(std::string(deliverable.library) + " on " + board.core);
            // Stopped in the main loop or SysTick's handler, the core goes on to its WFE with
            // PRIMASK set, well before SysTick's next wrap, a whole period (1,000 cycles) away
            // with nothing pending.
            const std::string script =
                " -c 'load " + std::string(board.firmware) +
                "' -c reset -c go -c 'until g_tickCount >= 5 60s' -c stop"
                " -c 'write PRIMASK 1' -c 'write 0xE000E018 0' -c 'write 0xE000ED04 0x02000000'"
                " -c go"
                " -c 'until (*(unsigned int *)0xE000ED04 & 0x04000000) != 0 60s'"
                " -c 'read 0xE000EDF0 4' -c stop -c 'read 0xE000ED04 4'"
                " -c 'read 0xE000ED28 4' ";
            const VeskProgramRun run = RunVeskProgram(
                std::string(ZEL_VESK_PROGRAM) + " --board " + board.core + script +
                VeskLibraryPath(deliverable.library) + " --cpu " + board.core + deliverable.options);
            SCOPED_TRACE(run.output);
            EXPECT_EQ(run.status, 0);
            EXPECT_NE(CommandSection(run.output, "until (*").find(": holds"), std::string::npos)
                << "SysTick pending";
            uint32_t dhcsr = 0;
            ASSERT_TRUE(PrintedWord(run.output, "0xE000EDF0", dhcsr));
            EXPECT_NE(dhcsr & kSSleep, 0u) << "still asleep";
            uint32_t icsr = 0;
            ASSERT_TRUE(PrintedWord(run.output, "0xE000ED04", icsr));
            EXPECT_NE(icsr & kPendStSet, 0u) << "still pending, not taken";
            EXPECT_NE(run.output.find("0xE000ED28: 00 00 00 00\n"), std::string::npos) << "CFSR clear";
            EXPECT_NE(run.output.find("DbDriverExit: 0\n"), std::string::npos);
        }
}

} // namespace
