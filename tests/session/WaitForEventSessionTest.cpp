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
    struct Board
    {
        const char* core;
        const char* firmware;
    };
    const Board boards[] = {{"Cortex-M0+", ZEL_FIRMWARE_M0PLUS_WFE_ELF},
                            {"Cortex-M3", ZEL_FIRMWARE_WFE_ELF},
                            {"Cortex-M4", ZEL_FIRMWARE_WFE_ELF}};
    struct Deliverable
    {
        const char* library;
        const char* options;
    };
    const Deliverable deliverables[] = {{"libtalvik.so", " --drv_interface swd"},
                                        {"liborbeck.so", " --drv_communication USB0 --drv_interface SWD"}};
    const std::string wfeLine = SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "__asm volatile(\"wfe\")");
    ASSERT_FALSE(wfeLine.empty());
    for (const Deliverable& deliverable : deliverables)
        for (const Board& board : boards)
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

} // namespace
