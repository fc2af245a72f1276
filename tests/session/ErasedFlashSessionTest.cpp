// A board whose flash holds nothing, as a user meets it from vesk's command line: `vesk --board`
// starts with its flash empty, and a flash loader's erase leaves it so. Run, a Cortex-M3 or M4
// core fetches its start from the erased vectors and locks up; a stop still halts it, a step
// halts it again at the lockup address, and the session ends in order.
#include "../common/VeskSessionFixture.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The empty board first; then, through the flash loader, a program loaded and the whole flash
// erased, which the driver's reset after the loader leaves at the program's start in erased
// flash. Each run goes on until the core reports its lockup (S_LOCKUP in the DHCSR) and ends in a
// stop on request.
TEST(ErasedFlashSession, AStopHaltsTheLockedUpCoreAndTheSessionEndsInOrder)
{
    const std::string lockedUp = " -c 'until (*(unsigned int *)0xE000EDF0 & 0x80000) != 0 60s'";
    struct Deliverable
    {
        const char* library;
        const char* options;
    };
    const Deliverable deliverables[] = {{"libtalvik.so", ""},
                                        {"liborbeck.so", " --drv_communication USB0 --drv_interface SWD"}};
    for (const Deliverable& deliverable : deliverables)
        for (const std::string core : {"Cortex-M3", "Cortex-M4"})
        {
            SCOPED_TRACE(std::string(deliverable.library) + " on " + core);
            const VeskProgramRun run = RunVeskProgram(
                std::string(ZEL_VESK_PROGRAM) + " --board " + core + " --flash-board " ZEL_FLASHLOADER_BOARD +
                " -c go" + lockedUp +
                " -c stop -c 'step 1' -c 'load " ZEL_FIRMWARE_ELF "' -c 'flash erase' -c go" + lockedUp +
                " -c stop " + VeskLibraryPath(deliverable.library) + " --cpu " + core + deliverable.options);
            SCOPED_TRACE(run.output);
            EXPECT_EQ(run.status, 0);
            const std::vector<std::string> halts = VeskHaltLines(run.output);
            EXPECT_EQ(halts.size(), 2u);
            for (const std::string& halt : halts)
                EXPECT_NE(halt.find("stopped on request"), std::string::npos) << halt;
            const auto printed = [&](const std::string& part)
            { return run.output.find(part) != std::string::npos; };
            EXPECT_TRUE(printed("stepped 1 instruction(s): PC 0xFFFFFFFE\n")) << "the step halts in lockup";
            EXPECT_TRUE(printed("erased every pass (1) of " ZEL_FLASHLOADER_BOARD "\n"));
            EXPECT_FALSE(printed("did not halt"));
            EXPECT_TRUE(printed("DbDriverExit: 0\n"));
            EXPECT_FALSE(printed("AddressSanitizer")) << "a memory fault";
            EXPECT_FALSE(printed("runtime error:")) << "undefined behaviour";
        }
}

// A step is what a newcomer tries first on the empty board, whose core locked up as it left reset:
// the step halts the core at once at the lockup address, through either probe, on every core,
// also after a reset.
TEST(ErasedFlashSession, AStepOfTheLockedUpCoreHaltsAtTheLockupAddress)
{
    struct Case
    {
        const char* library;
        const char* core;
        const char* options;
    };
    const Case cases[] = {{"libtalvik.so", "Cortex-M4", ""},
                          {"libtalvik.so", "Cortex-M0+", ""},
                          {"liborbeck.so", "Cortex-M0+", " --drv_communication USB0 --drv_interface SWD"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.library) + " on " + c.core);
        const VeskProgramRun run = RunVeskProgram(
            std::string(ZEL_VESK_PROGRAM) + " --board " + c.core + " -c 'step 1' -c reset -c 'step 2' " +
            VeskLibraryPath(c.library) + " --cpu " + c.core + c.options);
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.status, 0);
        for (const char* text : {"stepped 1 instruction(s): PC 0xFFFFFFFE\n",
                                 "stepped 2 instruction(s): PC 0xFFFFFFFE\n", "DbDriverExit: 0\n"})
            EXPECT_NE(run.output.find(text), std::string::npos) << text;
    }
}

} // namespace
