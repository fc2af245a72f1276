// A board whose flash holds nothing, as a user meets it from vesk's command line: `vesk --board`
// starts with its flash empty, and a flash loader's erase leaves it so. Run, a Cortex-M3 or M4
// core fetches its start from the erased vectors and locks up; a stop still halts it, and the
// session ends in order.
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
// flash. Both runs end in a stop on request.
TEST(ErasedFlashSession, AStopHaltsTheLockedUpCoreAndTheSessionEndsInOrder)
{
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
                " -c go -c 'sleep 500ms' -c stop -c 'load " ZEL_FIRMWARE_ELF "' -c 'flash erase' -c go" +
                " -c 'sleep 500ms' -c stop " + VeskLibraryPath(deliverable.library) + " --cpu " + core +
                deliverable.options);
            SCOPED_TRACE(run.output);
            EXPECT_EQ(run.status, 0);
            const std::vector<std::string> halts = VeskHaltLines(run.output);
            EXPECT_EQ(halts.size(), 2u);
            for (const std::string& halt : halts)
                EXPECT_NE(halt.find("stopped on request"), std::string::npos) << halt;
            const auto printed = [&](const std::string& part)
            { return run.output.find(part) != std::string::npos; };
            EXPECT_TRUE(printed("erased every pass (1) of " ZEL_FLASHLOADER_BOARD "\n"));
            EXPECT_FALSE(printed("did not halt"));
            EXPECT_TRUE(printed("DbDriverExit: 0\n"));
            EXPECT_FALSE(printed("AddressSanitizer")) << "a memory fault";
            EXPECT_FALSE(printed("runtime error:")) << "undefined behaviour";
        }
}

} // namespace
