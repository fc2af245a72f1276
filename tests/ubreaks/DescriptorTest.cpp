// Descriptors: their stored forms, the portable form of source locations, and validation.
#include "UbreaksSupport.h"

#include "breakpoints/DbpDescriptors.h"
#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxIndexedArgVarExpander.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace
{

// Tests the stored forms of descriptors: each kind is written to a UxPerOStream and read back into
// a default instance, the items of one form are read one by one to fix their order, and damaged
// texts must fail the read. Source locations are stored relative to PROJ_DIR or TOOLKIT_DIR, which
// the tests set through UxIndexedArgVarExpander and remove at their end, and they are resolved
// back on read, also through a project folder that is a symbolic link. Locations that are not file
// positions pass unchanged, and validation rejects a default descriptor.
class Descriptors : public UserBreakTest
{
};

// Writes, reads back into a default descriptor, and compares field by field.
template <typename D> void ExpectRoundTrip(const D& written)
{
    // The reader takes the writer's own text, so the form read is exactly the form written.
    UxPerOStream out;
    ASSERT_TRUE(written.Write(out));
    UxPerIStream in(out.Text());
    D read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_TRUE(in.AtEnd()) << "every item written is read back";
    // On a mismatch, the stored text is printed to show which item went wrong.
    EXPECT_TRUE(read == written) << out.Text();
}

// Sets every shared location and condition field to a non-default value, so a field that Write or
// Read drops shows up as a mismatch.
template <typename D> void FillLocEtc(D& d)
{
    d.location = "0x08000200";
    d.condition = "g_counter > 3";
    d.conditionType = false;
    d.skipCount = 7;
    d.action = "g_calls = 0";
    d.taskSpecific = true;
    d.taskId = 42;
}

TEST_F(Descriptors, EveryDescriptorRoundTripsThroughItsStoredForm)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocOnlyDescriptor locOnly;
    locOnly.location = "main";
    ExpectRoundTrip(locOnly);

    Dbp::LocEtcWithSizeDescriptor withSize;
    FillLocEtc(withSize);
    ExpectRoundTrip(withSize);
    Dbp::LocEtcWithoutSizeDescriptor withoutSize;
    FillLocEtc(withoutSize);
    ExpectRoundTrip(withoutSize);

    Dbp::DataLocEtcWithSizeDescriptor data;
    FillLocEtc(data);
    data.access = 2;
    ExpectRoundTrip(data);
    Dbp::DataLocEtcWithoutSizeDescriptor dataNoSize;
    FillLocEtc(dataNoSize);
    // A negative access has to come back as well.
    dataNoSize.access = -1;
    ExpectRoundTrip(dataNoSize);

    TdCodeKindBpDescriptor codeKind;
    FillLocEtc(codeKind);
    codeKind.kind = 2;
    ExpectRoundTrip(codeKind);

    Dbp::DataImmDescriptor imm;
    imm.location = "g_watched";
    imm.access = 1;
    imm.value = "0x55";
    ExpectRoundTrip(imm);

    Dbp::LogDescriptor log;
    log.location = "Accumulate";
    log.condition = "g_calls == 2";
    log.conditionType = false;
    // Quotes, a colon and a newline check that the stored form keeps text with separator-like
    // characters intact.
    log.message = "with: \"quotes\", colons: and\nnew lines";
    log.messageIsArguments = true;
    log.taskSpecific = true;
    // The largest 32-bit task id must come back whole.
    log.taskId = 0xFFFFFFFF;
    ExpectRoundTrip(log);

    Dbp::DataLogDescriptor dataLog;
    dataLog.location = "g_array";
    dataLog.access = 1;
    ExpectRoundTrip(dataLog);
}

TEST_F(Descriptors, ItemsGoOnTheStreamInTheirOrder)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithSizeDescriptor d;
    FillLocEtc(d);
    UxPerOStream out;
    ASSERT_TRUE(d.Write(out));
    UxPerIStream in(out.Text());
    std::string location, condition, action;
    bool taskSpecific = false, conditionType = true;
    uint32_t taskId = 0, skipCount = 0;
    // Each item has to read back in this order and leave the stream at its end, so a Write that
    // reorders, drops or adds an item fails here.
    ASSERT_TRUE(in.Read(location) && in.Read(taskSpecific) && in.Read(taskId) && in.Read(conditionType) &&
                in.Read(condition) && in.Read(skipCount) && in.Read(action));
    EXPECT_EQ(location, "0x08000200");
    EXPECT_TRUE(taskSpecific);
    EXPECT_EQ(taskId, 42u);
    EXPECT_FALSE(conditionType);
    EXPECT_EQ(condition, "g_counter > 3");
    EXPECT_EQ(skipCount, 7u);
    EXPECT_EQ(action, "g_calls = 0");
    EXPECT_TRUE(in.AtEnd());
}

// A stored form from an older or damaged file: the read fails, and what was read stays.
TEST_F(Descriptors, ADamagedStoredFormFailsTheRead)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::DataLocEtcWithSizeDescriptor d;
    FillLocEtc(d);
    d.access = 1;
    UxPerOStream out;
    ASSERT_TRUE(d.Write(out));
    const std::string whole = out.Text();

    struct Case
    {
        const char* what;
        std::string text;
    };
    // The cases take the last 'i' in the text to be the access item's marker, as their labels say:
    // cutting there drops the access, and replacing it with 'u' makes that item another kind.
    const Case cases[] = {
        {"cut off before the access", whole.substr(0, whole.rfind('i'))},
        {"cut off inside an item", whole.substr(0, whole.size() - 1)},
        {"an item of another kind", std::string(whole).replace(whole.rfind('i'), 1, "u")},
        {"a form without the data fields (an older code descriptor)",
         []
         {
             Dbp::LocOnlyDescriptor older;
             older.location = "main";
             UxPerOStream o;
             older.Write(o);
             return o.Text();
         }()},
        {"not a stored form", "garbage"},
        {"empty", ""},
    };
    for (const Case& c : cases)
    {
        UxPerIStream in(c.text);
        Dbp::DataLocEtcWithSizeDescriptor read;
        EXPECT_FALSE(read.Read(in)) << c.what;
        EXPECT_TRUE(in.Failed()) << c.what;
    }

    // The same cut as the first case, read once more to see the fields that stay.
    UxPerIStream cut(whole.substr(0, whole.rfind('i')));
    Dbp::DataLocEtcWithSizeDescriptor partial;
    EXPECT_FALSE(partial.Read(cut));
    EXPECT_EQ(partial.condition, "g_counter > 3") << "the items read before the failure stay";
    // The access is never read, so it keeps its default 0.
    EXPECT_EQ(partial.access, 0);
}

TEST_F(Descriptors, SourceLocationsAreStoredRelativeToTheProjectAndFollowIt)
{
    ZEL_IN_OWN_PROCESS();
    UxIndexedArgVarExpander::Set("project", "PROJ_DIR", "/work/old/project");
    Dbp::LocOnlyDescriptor d;
    d.location = "/work/old/project/src/main.c:12";
    UxPerOStream out;
    ASSERT_TRUE(d.Write(out));
    UxPerIStream stored(out.Text());
    std::string text;
    ASSERT_TRUE(stored.Read(text));
    // The project folder part is replaced by the $PROJ_DIR$ placeholder in the stored text.
    EXPECT_EQ(text, "$PROJ_DIR$/src/main.c:12");

    // Moving the variable before the read moves the location: the placeholder expands to the new
    // folder.
    UxIndexedArgVarExpander::Set("project", "PROJ_DIR", "/home/new/place");
    UxPerIStream in(out.Text());
    Dbp::LocOnlyDescriptor read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.location, "/home/new/place/src/main.c:12");
    UxIndexedArgVarExpander::Remove("project", "PROJ_DIR");
}

// A file named without its folder is found by its name: it is stored and read back as named,
// never placed in the folder the test happens to run in.
TEST_F(Descriptors, ASourceFileNamedWithoutItsFolderIsReadBackAsNamed)
{
    ZEL_IN_OWN_PROCESS();
    UxIndexedArgVarExpander::Set("project", "PROJ_DIR", "/work/old/project");
    Dbp::LocOnlyDescriptor d;
    d.location = "main.c:12";
    UxPerOStream out;
    ASSERT_TRUE(d.Write(out));
    UxPerIStream in(out.Text());
    Dbp::LocOnlyDescriptor read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.location, "main.c:12");
    // The resolved path is normalized: "src/.." cancels out and leaves main.c directly in the
    // project folder.
    EXPECT_EQ(Dbp::ResolvePortableLocation("$PROJ_DIR$/src/../main.c:12"), "/work/old/project/main.c:12");
    UxIndexedArgVarExpander::Remove("project", "PROJ_DIR");
}

// Where the project folder is a symbolic link ("other/blink", leading to "real/build"), ".."
// from it is the folder the link's target lies in: a stored "$PROJ_DIR$/../src/main.c" is read
// back as the file "real/src/main.c". A file is stored relative to the project folder only where
// that form reads back as the same file, so each file comes back as itself: the program's
// "real/src/main.c" and the copy of it in "other/src" alike.
TEST_F(Descriptors, AProjectFolderThatIsALinkStoresAndReadsBackTheFilesThePathsReach)
{
    ZEL_IN_OWN_PROCESS();
    const std::string root = ZEL_FIRMWARE_CLIMBING_DECOY_ROOT;
    UxIndexedArgVarExpander::Set("project", "PROJ_DIR", root + "/other/blink");
    // Keeps the text up to the first ':' after the last '/': "/a/b/main.c:84" gives "/a/b/main.c",
    // and a colon in a folder name is not cut.
    const auto fileOf = [](const std::string& location)
    { return location.substr(0, location.find(':', location.find_last_of('/'))); };
    const std::string resolved = Dbp::ResolvePortableLocation("$PROJ_DIR$/../src/main.c:84");
    std::error_code failure;
    // equivalent compares files rather than spellings, since the resolved path may run through the
    // link; errors land in failure instead of throwing.
    EXPECT_TRUE(std::filesystem::equivalent(fileOf(resolved), root + "/real/src/main.c", failure))
        << resolved;
    for (const std::string& file : {root + "/real/src/main.c", root + "/other/src/main.c"})
    {
        // Each file must come back as itself, whichever form MakeLocationPortable chose for it.
        const std::string stored = Dbp::MakeLocationPortable(file + ":84");
        const std::string readBack = Dbp::ResolvePortableLocation(stored);
        EXPECT_TRUE(std::filesystem::equivalent(fileOf(readBack), file, failure))
            << file << " stored as " << stored << ", read back as " << readBack;
    }
    UxIndexedArgVarExpander::Remove("project", "PROJ_DIR");
}

TEST_F(Descriptors, TheCloserOfProjectAndToolkitDirectoryWins)
{
    ZEL_IN_OWN_PROCESS();
    UxIndexedArgVarExpander::Set("project", "PROJ_DIR", "/opt/p/app");
    UxIndexedArgVarExpander::Set("project", "TOOLKIT_DIR", "/opt/tools");
    // startup.c lies under TOOLKIT_DIR, so it is stored against that directory.
    EXPECT_EQ(Dbp::MakeLocationPortable("/opt/tools/lib/startup.c:3"), "$TOOLKIT_DIR$/lib/startup.c:3");
    // A column after the line passes through unchanged.
    EXPECT_EQ(Dbp::MakeLocationPortable("/opt/p/app/main.c:3:5"), "$PROJ_DIR$/main.c:3:5");
    EXPECT_EQ(Dbp::MakeLocationPortable("/opt/p/x.c:4"), "$PROJ_DIR$/../x.c:4") << "one step up beats two";
}

TEST_F(Descriptors, LocationsThatAreNotSourcePositionsAreStoredAsTyped)
{
    ZEL_IN_OWN_PROCESS();
    UxIndexedArgVarExpander::Set("project", "PROJ_DIR", "/opt/p");
    // An address, a symbol, an expression, an unbalanced parenthesis and an empty text: none is a
    // source position, so neither direction changes it.
    for (const char* typed : {"0x08000100", "main", "g_array[3]", "(", ""})
    {
        EXPECT_EQ(Dbp::MakeLocationPortable(typed), typed);
        EXPECT_EQ(Dbp::ResolvePortableLocation(typed), typed);
    }
    EXPECT_EQ(Dbp::ResolvePortableLocation("$NOT_SET$/a.c:3"), "$NOT_SET$/a.c:3")
        << "a variable nothing expands leaves the text alone";
}

TEST_F(Descriptors, ADefaultDescriptorIsNotValid)
{
    ZEL_IN_OWN_PROCESS();
    std::string error;
    // A default LogDescriptor fails with the resource 26063 text, which names the empty location.
    EXPECT_FALSE(Dbp::LogDescriptor().Validate(error));
    EXPECT_EQ(error, LoadStr(26063));
    EXPECT_NE(error.find("location is empty"), std::string::npos);
    Dbp::DataImmDescriptor filled;
    filled.location = "g_watched";
    // Cleared first, so the empty error afterwards shows that a passing Validate writes no
    // message.
    error.clear();
    EXPECT_TRUE(filled.Validate(error));
    EXPECT_EQ(error, "");
}

} // namespace
