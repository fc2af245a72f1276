// User breakpoints in whole Talvik sessions: libtalvik.so loaded by the host's session runner,
// the firmware running on the simulated board. A conditional breakpoint with a skip count, the
// three placement kinds, the project's stored breakpoints from one session to the next (with a
// breakpoint stored by an older version), and a breakpoint copied through its text form.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "breakpoints/DbpDescriptors.h"
#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxPersistentStorage.h"
#include "target/SimImage.h"
#include "vesk/VeskRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{

using Outcome = VeskSessionOutcome;

// The text the first match of the pattern's group captured, or "" when nothing matches.
std::string Captured(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

constexpr const char* kUserStop =
    "target halted: DbTargetGo answered 2 (stopped for the user), user breakpoint ";

// The firmware's main loop calls LoopBody once per pass: a place the firmware passes again and
// again, inside main.
std::string LoopLine()
{
    return SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "LoopBody();");
}

class UserBreakpointSession : public TalvikBoardSession
{
protected:
    // One session with the project's settings as they stand; they are kept for the next one.
    Outcome Run(const std::vector<std::string>& lines)
    {
        VeskRunOptions run = TalvikRun();
        run.projectSettings = &settings;
        return RunVeskSession(std::move(run), lines);
    }

    // The project's stored breakpoints, as an earlier session (or an older version) left them.
    void StoreBreakpoints(const std::vector<std::string>& records)
    {
        UxPersistentStorage& project = UxPersistentStorage::Open("Project");
        for (size_t i = 0; i < records.size(); ++i)
            project.Store("Breakpoints2", "Bp" + std::to_string(i), records[i]);
        project.Store("Breakpoints2", "Count", static_cast<uint32_t>(records.size()));
        settings = project.ToText();
        UxPersistentStorage::Close("Project");
    }
    static std::string Record(const std::string& category, const Dbp::BpDescriptor& descriptor)
    {
        UxPerOStream stream;
        stream.Write(true);
        stream.Write(category);
        descriptor.Write(stream);
        return stream.Text();
    }
    static std::string CodeRecord(const std::string& location, uint32_t kind)
    {
        TdCodeKindBpDescriptor descriptor;
        descriptor.location = location;
        descriptor.kind = kind;
        return Record("EMUL_CODE", descriptor);
    }
    // The categories of the breakpoints stored now, in order.
    std::vector<std::string> StoredCategories()
    {
        UxPersistentStorage& project = UxPersistentStorage::Open("Project");
        EXPECT_TRUE(project.ReplaceFromText(settings));
        std::vector<std::string> categories;
        uint32_t count = 0;
        project.Load("Breakpoints2", "Count", count);
        for (uint32_t i = 0; i < count; ++i)
        {
            std::string record;
            project.Load("Breakpoints2", "Bp" + std::to_string(i), record);
            UxPerIStream stream(record);
            bool enabled = false;
            std::string category;
            stream.Read(enabled);
            stream.Read(category);
            categories.push_back(category);
        }
        UxPersistentStorage::Close("Project");
        return categories;
    }

    std::string settings;
};

// The condition holds from the pass on which the counter reaches 0; the skip count lets two such
// passes go on, so the target stays stopped on the third with the counter at 2. The condition
// reads the firmware's variable while the go is still under way.
TEST_F(UserBreakpointSession, AConditionalBreakpointLetsTheFirmwarePassTwiceAndStopsItTheThirdTime)
{
    ZEL_IN_OWN_PROCESS();
    const std::string line = LoopLine();
    ASSERT_FALSE(line.empty());
    const std::string macro = testing::TempDir() + "setcode.mac";
    std::ofstream(macro) << "__setCodeBreak(\"" << line << "\", 2, \"g_counter >= 0\", \"TRUE\", \"\");\n";
    const Outcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "macro " + macro, "go", "wait 20s", "print g_counter"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    const std::string id = Captured(run.out, "__setCodeBreak: status 0, result ([1-9][0-9]*)");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(Has(run.out, kUserStop + id + ", PC")) << "the stop names the breakpoint";
    EXPECT_TRUE(Has(run.out, "(main") && Has(run.out, " at " + line)) << "the stop is in main, at the line";
    EXPECT_TRUE(Has(run.out, "g_counter = 2"));
    EXPECT_TRUE(StoredCategories().empty()) << "a setup macro's breakpoint is not stored";
}

// Any method, a comparator and a breakpoint instruction: each stops the firmware at main.
TEST_F(UserBreakpointSession, EveryKindOfCodeBreakpointStopsTheFirmwareAtMain)
{
    ZEL_IN_OWN_PROCESS();
    const std::optional<uint32_t> main = SimImage::FromElf(ZEL_FIRMWARE_ELF).Symbol("main");
    ASSERT_TRUE(main.has_value());
    char pc[32];
    std::snprintf(pc, sizeof pc, "PC 0x%08X (main", *main & ~1u);
    for (uint32_t kind : {0u, 1u, 2u})
    {
        SCOPED_TRACE(kind);
        StoreBreakpoints({CodeRecord("main", kind)});
        const Outcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "go", "wait 20s"});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(Has(run.out, kUserStop));
        EXPECT_TRUE(Has(run.out, pc));
    }
}

// A breakpoint stored by an older version (a standard code breakpoint) comes back as an ARM code
// breakpoint; the session's own breakpoint and the migrated one are stored at its end, and both
// stop the firmware in the next session. A copy made through the text form stops it too.
TEST_F(UserBreakpointSession, BreakpointsSurviveTheSessionMigratedAndCopiedThroughText)
{
    ZEL_IN_OWN_PROCESS();
    const std::string line = LoopLine();
    ASSERT_FALSE(line.empty());
    // A stored source position names its file in full, as the line table gave it.
    Dbp::LocEtcWithSizeDescriptor old;
    old.location = ZEL_FIRMWARE_SOURCE_DIR "/" + line;
    StoreBreakpoints({Record("STD_CODE2", old)});

    const Outcome first = Run({"load " ZEL_FIRMWARE_ELF, "reset", "ubreak Accumulate", "go", "wait 20s"});
    SCOPED_TRACE(first.out + first.shown);
    EXPECT_EQ(first.status, 0);
    const std::string set = Captured(first.out, "user breakpoint ([0-9]+) at Accumulate");
    const std::string migrated = Captured(first.out, "user breakpoint ([0-9]+), PC [^\n]* at " + line);
    EXPECT_FALSE(set.empty());
    EXPECT_FALSE(migrated.empty()) << "the migrated breakpoint stops the firmware in the loop first";
    EXPECT_FALSE(Has(first.shown, "STD_CODE2"));
    EXPECT_EQ(StoredCategories(), (std::vector<std::string>{"EMUL_CODE", "EMUL_CODE"}));

    // The next session loads both in the stored order: the loop line, then Accumulate.
    const Outcome second = Run({"load " ZEL_FIRMWARE_ELF, "reset", "go", "wait 20s", "go", "wait 20s"});
    SCOPED_TRACE(second.out + second.shown);
    EXPECT_EQ(second.status, 0);
    const std::string loop = Captured(second.out, "user breakpoint ([0-9]+), PC [^\n]* at " + line);
    const std::string accumulate =
        Captured(second.out, "user breakpoint ([0-9]+), PC [^\n]*\\(Accumulate\\)");
    ASSERT_FALSE(loop.empty());
    ASSERT_FALSE(accumulate.empty());

    // A copy through the text form stops the firmware where its original does.
    const Outcome third =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "ucopy " + accumulate, "go", "wait 20s", "go", "wait 20s"});
    SCOPED_TRACE(third.out + third.shown);
    EXPECT_EQ(third.status, 0);
    const std::string copy =
        Captured(third.out, "user breakpoint " + accumulate + " copied through its text form as ([0-9]+)");
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy, accumulate);
    EXPECT_TRUE(Has(third.out, kUserStop + accumulate + " " + copy + ", PC")) << "both hit at once";
    EXPECT_EQ(StoredCategories().size(), 3u) << "the copy is stored with the others";
}

} // namespace
