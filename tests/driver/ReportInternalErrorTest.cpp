/*
 * Checks that the internal error text shows the file name stripped of folders separated by either
 * slash or backslash. It also checks that reporting reaches the host log once as kind 3, then
 * throws a DbuErrorException of level 1.
 */
#include "driver/ReportInternalError.h"
#include "runtime/DbuMessages.h"

#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

namespace
{

TEST(ReportInternalError, TextNamesTheFileWithoutItsFolders)
{
    struct Case
    {
        const char* path;
        const char* shown;
    };
    // Only what follows the last separator of either kind is kept; a trailing separator leaves an
    // empty name.
    const Case cases[] = {
        {"p01", "p01"},
        {"/work/src/disasm/p01", "p01"},
        {"C:\\build\\src\\p01", "p01"},
        {"/mixed\\folders/p01.cpp", "p01.cpp"},
        {"ends/with/", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(
            FormatInternalError(c.path, 1234, "InstallArmMediaInstrHandler", "table full", 7, 4294967295ul),
            std::string("INTERNAL ERROR\n\nFile: ") + c.shown +
                ", Line 1234\nFunction: InstallArmMediaInstrHandler\nDiagnostic: table full\nP0: 7\n"
                "P1: 4294967295\n\nPlease contact Zel support for help");
    }
}

TEST(ReportInternalError, IsShownAsAFatalErrorAndRaisesLevelOne)
{
    std::vector<std::pair<int, std::string>> shown;
    // The writer lambda captures nothing, so it reaches the local vector through this static
    // pointer.
    static std::vector<std::pair<int, std::string>>* sink = nullptr;
    sink = &shown;
    // In testing use errors reach the host log; batch use would write standard error.
    UxSetUsingMode(UxUsingMode::Testing);
    SetHostLogWriter([](int kind, const std::string& text) { sink->emplace_back(kind, text); });
    try
    {
        ReportInternalError("p01", 5, "decode", "bad group", 0, 0);
        FAIL() << "returned";
    }
    catch (const DbuErrorException& error)
    {
        EXPECT_EQ(error.level, 1);
    }
    // Unhooked before the assertions, so a failing ASSERT cannot leave the writer pointing at a
    // destroyed vector.
    SetHostLogWriter(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, 3);
}

} // namespace
