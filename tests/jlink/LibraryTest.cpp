// Loading the J-Link library: by full path only, every function of the table bound, its version
// checked; a library that is missing, lacks a function or is too old ends the connect with a
// clear message and leaves nothing to disconnect.
#include "JLinkFixture.h"

#include "jlink/JLinkFunctions.h"
#include "jlink/JLinkTexts.h"
#include "runtime/ResString.h"
#include "win/WinModule.h"

#include <gtest/gtest.h>

namespace
{

class JLinkLoad : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        StartBoard();
        UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0"});
        ParseDriverOptions({});
    }
};

TEST_F(JLinkLoad, TheStandInExportsEveryFunctionOfTheTable)
{
    const std::string path = std::string(kJLinkLibraryDir) + "/" + JLinkLibrary::kLibraryFile;
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    for (std::string_view name : kJLinkFunctionNames)
        EXPECT_NE(GetProcAddress(module, std::string(name).c_str()), nullptr) << name;
    FreeLibrary(module);
}

TEST_F(JLinkLoad, BindsFromTheConfiguredDirectory)
{
    JLinkLibrary library;
    EXPECT_EQ(library.Load(kJLinkLibraryDir), JLinkLibrary::LoadResult::Ok);
    EXPECT_TRUE(library.IsBound());
    EXPECT_EQ(library.Path(), std::string(kJLinkLibraryDir) + "/libjlinkarm.so");
    EXPECT_EQ(library.Call(&JLinkFunctions::GetDLLVersion), 79805u);
}

TEST_F(JLinkLoad, ARelativeDirectoryIsNeverSearched)
{
    JLinkLibrary library;
    EXPECT_EQ(library.Load("lib"), JLinkLibrary::LoadResult::NotFound);
    EXPECT_FALSE(library.IsBound());
}

TEST_F(JLinkLoad, BadLibrariesEndTheConnectWithTheirMessage)
{
    const struct
    {
        const char* name;
        std::string directory;
        uint32_t version;
        std::string expected;
    } cases[] = {
        {"missing", "/nonexistent/jlink", 79805,
         (ResFormat(JLinkText::LibraryNotLoaded) % "/nonexistent/jlink/libjlinkarm.so").Str()},
        {"lacking", ZEL_JLINK_LACKING_LIBRARY_DIR, 79805,
         (ResFormat(JLinkText::LibraryLacksFunction) %
          (std::string(ZEL_JLINK_LACKING_LIBRARY_DIR) + "/libjlinkarm.so") % "JLINKARM_GetBPInfoEx")
             .Str()},
        {"too old", kJLinkLibraryDir, 35000, (ResFormat(JLinkText::LibraryTooOld) % "3.50" % "4.00").Str()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TdJLinkDriver fresh;
        fresh.SetLibraryDirectory(c.directory);
        JLinkSim_SetVersion(c.version);
        EXPECT_EQ(ErrorOf([&] { fresh.Connect(); }), c.expected);
        EXPECT_FALSE(fresh.Library().IsBound());
        EXPECT_FALSE(fresh.IsConnected());
        EXPECT_EQ(fresh.Disconnect(), 0);
        EXPECT_FALSE(JLinkSim_Status().open);
    }
}

TEST_F(JLinkLoad, NothingIsCalledBeforeTheLibraryIsBound)
{
    const std::string shown = ErrorOf([&] { driver.IsHalted(); });
    EXPECT_NE(shown.find("libjlinkarm.so"), std::string::npos) << shown;
    EXPECT_EQ(JLinkSim_CallCount(), 0u);
}

TEST(JLinkLibraryVersion, TextsOfVersionNumbers)
{
    EXPECT_EQ(JLinkVersionText(49803), "4.98c");
    EXPECT_EQ(JLinkVersionText(49800), "4.98");
    EXPECT_EQ(JLinkVersionText(79805), "7.98e");
    EXPECT_EQ(JLinkVersionLetter(1), "a");
    EXPECT_EQ(JLinkVersionLetter(26), "z");
    EXPECT_EQ(JLinkVersionLetter(0), "");
}

} // namespace
