// Each case runs in a process of its own: the reader loads once per process.
#include "../common/ZelOwnProcess.h"
#include "DeviceDescTestSupport.h"
#include "devicedesc/DbuDdf.h"
#include "devicedesc/DdfTextIds.h"
#include "devicedesc/SvdDevice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace
{

// Asks for file names at index 0, 1, 2 and so on until DbuDdfGetIncludedFile returns false, so the
// list keeps the reader's own numbering; the cases compare the fileIndex values that other
// accessors return against positions in this list.
std::vector<std::string> FileTable()
{
    std::vector<std::string> names;
    // One buffer serves every call; push_back copies it, so each entry keeps its own name.
    std::string name;
    for (uint32_t i = 0; DbuDdfGetIncludedFile(i, name); ++i)
        names.push_back(name);
    return names;
}

// Gathers interrupt texts in index order until the accessor refuses an index, so comparing whole
// vectors checks both the order and the count of entries.
std::vector<std::string> Interrupts()
{
    std::vector<std::string> texts;
    std::string text;
    for (uint32_t i = 0; DbuDdfGetInterruptText(i, text); ++i)
        texts.push_back(text);
    return texts;
}

} // namespace

TEST(DdfReader, FileWithoutSectionsOrIncludesLeavesEveryListEmpty)
{
    // This must be the first statement of each case. When the program runs more than this case,
    // the macro reruns the program filtered to this case alone and returns, so the reader's
    // once-per-process state always starts empty.
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    WarningLog warnings;
    const std::string device = dir.Write("dev.ddf", "; nothing but a comment\nloose text\n");
    EXPECT_EQ(DbuDdfLoad(device, true), 0);
    EXPECT_TRUE(DbuDdfHasFiles());
    EXPECT_TRUE(DbuDdfIsFileGiven());
    EXPECT_TRUE(DbuDdfIsFileFound());
    EXPECT_EQ(DbuDdfDeviceFileName(), device);
    std::string value;
    int32_t fileIndex = -1;
    // The loose line has no '=', and the case expects it to store nothing: looking up the whole
    // line as a key under the empty section name fails.
    EXPECT_FALSE(DbuDdfLookup("", "loose text", value, fileIndex));
    DdfMemoryRange range;
    DdfProtectRange protect;
    DdfResetRecord reset;
    // DbuDdfGetSfr hands back a pointer to stored text rather than a string, which is why this is
    // a pointer; the case at 800 checks how long such a pointer stays usable.
    const std::string* sfr = nullptr;
    // Index 0 is refused by every indexed accessor, which is how these lists are shown to be
    // empty.
    EXPECT_FALSE(DbuDdfGetMemoryEntry(0, range, fileIndex));
    EXPECT_FALSE(DbuDdfGetProtectEntry(0, protect, fileIndex));
    EXPECT_FALSE(DbuDdfGetReset(0, reset));
    EXPECT_FALSE(DbuDdfGetSfr(0, sfr, fileIndex));
    EXPECT_TRUE(Interrupts().empty());
    EXPECT_FALSE(DbuDdfHasSfrFile());
    EXPECT_TRUE(warnings.Lines().empty());
}

// Shows why every case needs a process of its own: the second load is refused and changes nothing,
// so both the interrupts and the device file name still come from the first file.
TEST(DdfReader, LoadWorksOncePerProcess)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string first = dir.Write("a.ddf", "[InterruptList]\nInterrupt0 = A 0x40\n");
    const std::string second = dir.Write("b.ddf", "[InterruptList]\nInterrupt0 = B 0x44\n");
    EXPECT_EQ(DbuDdfLoad(first, true), 0);
    // -1 is the refusal; it leaves the state the first load built in place.
    EXPECT_EQ(DbuDdfLoad(second, true), -1);
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"A 0x40"});
    EXPECT_EQ(DbuDdfDeviceFileName(), first);
}

// Naming the device file and parsing it can be separate calls, and each is accepted once. The
// second name is refused and never replaces the first, because the interrupts still come from
// a.ddf.
TEST(DdfReader, SetDeviceFileAndParseEachWorkOnce)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("a.ddf", "[InterruptList]\nInterrupt0 = A 0x40\n");
    EXPECT_EQ(DbuDdfSetDeviceFile(device, true), 0);
    // b.ddf is written on the spot and left empty, since only the refusal matters here.
    EXPECT_EQ(DbuDdfSetDeviceFile(dir.Write("b.ddf", ""), true), -1);
    EXPECT_EQ(DbuDdfParse(true), 0);
    EXPECT_EQ(DbuDdfParse(true), -1);
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"A 0x40"});
}

TEST(DdfReader, SvdDeviceFileIsTakenInUnparsedAndBecomesTheSfrFile)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.svd", "[InterruptList]\nInterrupt0 = A 0x40\n");
    // The return value is not checked; the case looks only at what was recorded.
    DbuDdfLoad(device, true);
    // The .svd file is entered in the file table, but its lines are not read as sections, so its
    // interrupt line is never listed.
    EXPECT_EQ(FileTable(), std::vector<std::string>{device});
    EXPECT_TRUE(Interrupts().empty());
    EXPECT_TRUE(DbuDdfHasSfrFile());
    EXPECT_EQ(DbuDdfGetSfrFileName(), device);
}

// Include graph: a includes itself, b and c; b includes d and a; c includes b. Tracing it: reading
// a queues b and c and skips itself; b queues d and skips a; c finds b already known; then d is
// read. That gives a, b, c, d in both the table and the interrupt order, with no warning for the
// loops.
TEST(DdfReader, IncludesAreReadAfterTheirFileInDiscoveryOrderAndEachFileOnce)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device =
        dir.Write("a.ddf", "#include \"a.ddf\"\n#include \"b.ddf\"\n#include \"c.ddf\"\n"
                           "[InterruptList]\nInterrupt0 = A 0x40\n");
    dir.Write("b.ddf", "#include \"d.ddf\"\n#include \"a.ddf\"\n[InterruptList]\nInterrupt0 = B 0x44\n");
    dir.Write("c.ddf", "#include \"b.ddf\"\n[InterruptList]\nInterrupt0 = C 0x48\n");
    dir.Write("d.ddf", "[InterruptList]\nInterrupt0 = D 0x4C\n");
    WarningLog warnings;
    DbuDdfLoad(device, true);
    const std::filesystem::path base = dir.Path();
    // The device path stays exactly as given, while each include is its including file's directory
    // joined with the quoted name.
    EXPECT_EQ(FileTable(), (std::vector<std::string>{device, (base / "b.ddf").string(),
                                                     (base / "c.ddf").string(), (base / "d.ddf").string()}));
    EXPECT_EQ(Interrupts(), (std::vector<std::string>{"A 0x40", "B 0x44", "C 0x48", "D 0x4C"}));
    EXPECT_TRUE(warnings.Lines().empty());
}

// The device file is given relative to the working directory, and its self-include has to be
// recognised as that same file, so the table holds one entry and keeps the relative name as given.
TEST(DdfReader, RelativeDeviceFileAndItsSelfIncludeAreOneFile)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    dir.Write("a.ddf", "#include \"a.ddf\"\n[InterruptList]\nInterrupt0 = A 0x40\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    DbuDdfLoad("a.ddf", true);
    // The working directory is process-wide, so it is put back straight after the load. The
    // assertions that follow pass, which shows nothing later in the reader depends on it.
    std::filesystem::current_path(previous);
    EXPECT_EQ(FileTable(), std::vector<std::string>{"a.ddf"});
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"A 0x40"});
}

// Include forms: an unquoted name is ignored, so weak.sfr and its NEVER register never appear. The
// word weak before the quoted name marks w.sfr as weak. A comma in place of the blank still
// includes n.sfr, and a bare #include is ignored.
TEST(DdfReader, IncludeLineFormsAndWeakFiles)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device =
        dir.Write("dev.ddf", "#include weak.sfr\n"       // no quotes: ignored
                             "#include weak \"w.sfr\"\n" // weak
                             "#include,\"n.sfr\"\n"
                             "#include\n"
                             "[Sfr]\nsfr = \"OWN\", 0x1000, 4\nsfr = \"OWN.B\", 0x1000, 1\n");
    dir.Write("w.sfr", "[Sfr]\nsfr = \"W\", 0x2000, 4\nsfr = \"W.B\", 0x2000, 1\n");
    dir.Write("n.sfr", "[Sfr]\nsfr = \"N\", 0x3000, 4\n");
    dir.Write("weak.sfr", "[Sfr]\nsfr = \"NEVER\", 0x4000, 4\n");
    DbuDdfLoad(device, true);
    // The three files are dev.ddf (0), w.sfr (1) and n.sfr (2), in line order.
    ASSERT_EQ(FileTable().size(), 3u);

    const std::string* text = nullptr;
    int32_t fileIndex = -1;
    // Only the lines from files that are not weak are in the plain list: OWN from file 0 and N
    // from file 2. The dotted names OWN.B and W.B go to the dotted lists instead, so index 2 is
    // refused.
    ASSERT_TRUE(DbuDdfGetSfr(0, text, fileIndex));
    // The stored text is the value after "sfr =", with the blanks around it trimmed.
    EXPECT_EQ(*text, "\"OWN\", 0x1000, 4");
    EXPECT_EQ(fileIndex, 0);
    ASSERT_TRUE(DbuDdfGetSfr(1, text, fileIndex));
    EXPECT_EQ(*text, "\"N\", 0x3000, 4");
    EXPECT_EQ(fileIndex, 2);
    EXPECT_FALSE(DbuDdfGetSfr(2, text, fileIndex));
    ASSERT_TRUE(DbuDdfGetSfrDotted(0, text, fileIndex));
    EXPECT_EQ(*text, "\"OWN.B\", 0x1000, 1");

    std::string weak;
    // The weak accessor copies the text into a string; its fileIndex 1 is w.sfr.
    ASSERT_TRUE(DbuDdfGetWeakSfr(0, weak, fileIndex));
    EXPECT_EQ(weak, "\"W\", 0x2000, 4");
    EXPECT_EQ(fileIndex, 1);
    ASSERT_TRUE(DbuDdfGetWeakSfrDotted(0, weak, fileIndex));
    EXPECT_EQ(weak, "\"W.B\", 0x2000, 1");
    EXPECT_FALSE(DbuDdfGetWeakSfr(1, weak, fileIndex));
}

// The backslash in the include is read as a separator, and the name is joined with the directory
// of the including file (top), not with the working directory.
TEST(DdfReader, RelativeIncludeWithBackslashesIsJoinedWithTheIncludingDirectory)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("top/dev.ddf", "#include \"sub\\dev.sfr\"\n");
    dir.Write("top/sub/dev.sfr", "[InterruptList]\nInterrupt0 = S 0x40\n");
    DbuDdfLoad(device, true);
    ASSERT_EQ(FileTable().size(), 2u);
    EXPECT_EQ(FileTable()[1], (dir.Path() / "top" / "sub" / "dev.sfr").string());
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"S 0x40"});
}

namespace
{
// File-scope storage that the expander reads. The expander is a plain function pointer with no
// context, so the case must set this before the load.
std::string projectDir;
// Replaces a leading $PROJ_DIR$ with projectDir and returns true; any other text is left as it is
// and false returned. With projectDir "/tmp/p", "$PROJ_DIR$\cfg\extra.ddf" becomes
// "/tmp/p\cfg\extra.ddf".
bool ExpandProjectDir(std::string& text)
{
    const std::string variable = "$PROJ_DIR$";
    if (!text.starts_with(variable))
        return false;
    text = projectDir + text.substr(variable.size());
    return true;
}
} // namespace

// The include path begins with the host variable. The expanded path is used as it stands instead
// of being joined with dev.ddf's directory; two separate temporary directories make the two
// results differ.
TEST(DdfReader, IncludeBeginningWithAHostVariableIsExpandedNotJoined)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    TempDir project;
    projectDir = project.Path().string();
    const std::string device = dir.Write("dev.ddf", "#include \"$PROJ_DIR$\\cfg\\extra.ddf\"\n");
    const std::string extra = project.Write("cfg/extra.ddf", "[InterruptList]\nInterrupt0 = P 0x40\n");
    // The expander is registered before the load and stays registered for the rest of the process.
    DbuDdfSetArgVarExpander(&ExpandProjectDir);
    DbuDdfLoad(device, true);
    EXPECT_EQ(FileTable(), (std::vector<std::string>{device, extra}));
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"P 0x40"});
}

TEST(DdfReader, KeyLengthsDecideWhichKeysAreRangesInterruptsAndResets)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    // Worked limits: Memory keys are taken with a one- or two-character suffix of any kind
    // (Memory0, Memory12, MemoryXY), but not with a three-character suffix (Memory123) or a
    // shorter name (Memor). Protect and Reset keys take a suffix of up to two and up to three
    // characters, Interrupt keys up to three; a bare Protect, Interrupt or Reset counts.
    const std::string device = dir.Write("dev.ddf", "[Memory]\n"
                                                    "Memory0 = A ROM 0 F R\n"
                                                    "Memory12 = B ROM 10 1F R\n"
                                                    "MemoryXY = C ROM 20 2F R\n"
                                                    "Memory123 = D ROM 30 3F R\n"
                                                    "Memor = E ROM 40 4F R\n"
                                                    "Protect = Memory 0x100 4\n"
                                                    "Protect12 = Memory 0x200 4\n"
                                                    "Protect123 = Memory 0x300 4\n"
                                                    "[InterruptList]\n"
                                                    "Interrupt = I0 0x40\n"
                                                    "Interrupt999 = I1 0x44\n"
                                                    "Interrupt1000 = I2 0x48\n"
                                                    "[SfrReset]\n"
                                                    "Reset = R0 0x400 4 0x83\n"
                                                    "Reset999 = R1 0x404 4 0x84\n"
                                                    "Reset1000 = R2 0x408 4 0x85\n");
    WarningLog warnings;
    DbuDdfLoad(device, true);

    std::vector<std::string> memoryNames;
    DdfMemoryRange range;
    for (uint32_t i = 0; DbuDdfGetMemoryEntryRange(i, range); ++i)
        memoryNames.push_back(range.name);
    // A, B and C come from Memory0, Memory12 and MemoryXY.
    EXPECT_EQ(memoryNames, (std::vector<std::string>{"A", "B", "C"}));

    std::vector<uint32_t> protectStarts;
    DdfProtectRange protect;
    int32_t fileIndex = -1;
    for (uint32_t i = 0; DbuDdfGetProtectEntry(i, protect, fileIndex); ++i)
        protectStarts.push_back(protect.start);
    // Protect and Protect12 are taken; Protect123 is not.
    EXPECT_EQ(protectStarts, (std::vector<uint32_t>{0x100, 0x200}));

    // Interrupt999 is taken and Interrupt1000 is not, since a four-digit suffix is too long.
    EXPECT_EQ(Interrupts(), (std::vector<std::string>{"I0 0x40", "I1 0x44"}));

    std::vector<std::string> resetNames;
    DdfResetRecord reset;
    for (uint32_t i = 0; DbuDdfGetReset(i, reset); ++i)
        resetNames.push_back(reset.name);
    EXPECT_EQ(resetNames, (std::vector<std::string>{"R0", "R1"}));

    // What is not interpreted lands in the generic store.
    std::string value;
    EXPECT_TRUE(DbuDdfLookup("Memory", "Memory123", value, fileIndex));
    EXPECT_EQ(value, "D ROM 30 3F R");
    EXPECT_TRUE(DbuDdfLookup("Memory", "Memor", value, fileIndex));
    EXPECT_TRUE(DbuDdfLookup("Memory", "Protect123", value, fileIndex));
    EXPECT_TRUE(DbuDdfLookup("InterruptList", "Interrupt1000", value, fileIndex));
    EXPECT_TRUE(DbuDdfLookup("SfrReset", "Reset1000", value, fileIndex));
    // A key that was taken as a range is not also kept in the generic store.
    EXPECT_FALSE(DbuDdfLookup("Memory", "Memory0", value, fileIndex));
    EXPECT_TRUE(warnings.Lines().empty());
}

TEST(DdfReader, ReplacedSectionNamesAreHonoured)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[Memory]\nMemory0 = A ROM 0 F R\n"
                                                    "[Mem2]\nMemory0 = B ROM 0 F R\n"
                                                    "[Irq]\nInterrupt0 = X 0x40\n");
    // The section names are replaced before the load, so [Mem2] and [Irq] are read as ranges and
    // interrupts, and the lines under the default [Memory] name are no longer ranges.
    DbuDdfSetMemorySection("Mem2");
    DbuDdfSetInterruptSection("Irq");
    DbuDdfLoad(device, true);
    DdfMemoryRange range;
    ASSERT_TRUE(DbuDdfGetMemoryEntryRange(0, range));
    EXPECT_EQ(range.name, "B");
    EXPECT_FALSE(DbuDdfGetMemoryEntryRange(1, range));
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"X 0x40"});
}

// Memory0 has an unknown access letter and Memory1 has extra words; Protect0 lacks its length and
// Protect1 has an extra word. Each bad line is reported with its value and file and then skipped,
// so only Memory2 and Protect2 remain, both at index 0.
TEST(DdfReader, MalformedRangesAreReportedWithTheirFileAndSkipped)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[Memory]\n"
                                                    "Memory0 = Flash ROM 0x0 0xFFF X\n"
                                                    "Memory1 = Flash ROM 0x0 0xFFF R 7 8\n"
                                                    "Memory2 = Flash ROM 0x0 0xFFF R\n"
                                                    "Protect0 = Memory 0x400\n"
                                                    "Protect1 = Memory 0x400 4 more\n"
                                                    "Protect2 = Memory 0x400 4\n");
    WarningLog warnings;
    DbuDdfLoad(device, true);
    EXPECT_EQ(warnings.Lines().size(), 4u);
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kBadMemoryValue, "Flash ROM 0x0 0xFFF X", device)));
    EXPECT_TRUE(warnings.Contains(
        WarningLog::Expected(DdfText::kBadMemoryValue, "Flash ROM 0x0 0xFFF R 7 8", device)));
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kBadProtectValue, "Memory 0x400", device)));
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kBadProtectValue, "Memory 0x400 4 more", device)));

    DdfMemoryRange range;
    int32_t fileIndex = -1;
    ASSERT_TRUE(DbuDdfGetMemoryEntry(0, range, fileIndex));
    // The access letter R is stored as 1.
    EXPECT_EQ(range.access, 1u);
    EXPECT_FALSE(DbuDdfGetMemoryEntry(1, range, fileIndex));
    DdfProtectRange protect;
    ASSERT_TRUE(DbuDdfGetProtectEntry(0, protect, fileIndex));
    EXPECT_EQ(protect.zoneName, "Memory");
    EXPECT_EQ(protect.start, 0x400u);
    EXPECT_EQ(protect.length, 4u);
    EXPECT_FALSE(DbuDdfGetProtectEntry(1, protect, fileIndex));
    std::string line;
    // The raw value text of the same accepted protect entry is also available.
    ASSERT_TRUE(DbuDdfGetProtectLine(0, line, fileIndex));
    EXPECT_EQ(line, "Memory 0x400 4");
}

// The first reset line decides whether reset lines carry a name. Its first word here is a number,
// so every reset line is read without one, even Reset1, which begins with CR.
TEST(DdfReader, NamelessFirstResetLineMakesEveryResetLineNameless)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device =
        dir.Write("dev.ddf", "[SfrReset]\nReset0 = 0x400 4 0x83\nReset1 = CR 0x404 4\n");
    DbuDdfLoad(device, true);
    DdfResetRecord reset;
    ASSERT_TRUE(DbuDdfGetReset(0, reset));
    EXPECT_EQ(reset.name, "");
    EXPECT_EQ(reset.address, 0x400u);
    EXPECT_EQ(reset.size, 4u);
    EXPECT_EQ(reset.value, 0x83u);
    ASSERT_TRUE(DbuDdfGetReset(1, reset));
    EXPECT_EQ(reset.name, "");
}

// With a named first line, the second line's words are read as name, address, size and value.
TEST(DdfReader, NamedFirstResetLineMakesEveryResetLineNamed)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device =
        dir.Write("dev.ddf", "[SfrReset]\nReset0 = CR 0x400 4 0x83\nReset1 = SR 0x404 2 0x1\n");
    DbuDdfLoad(device, true);
    DdfResetRecord reset;
    ASSERT_TRUE(DbuDdfGetReset(1, reset));
    EXPECT_EQ(reset.name, "SR");
    EXPECT_EQ(reset.address, 0x404u);
    EXPECT_EQ(reset.size, 2u);
    EXPECT_EQ(reset.value, 0x1u);
}

// A first word beginning with lower-case x counts as a number: xtal makes the lines nameless, so
// the later CR line gets an empty name.
TEST(DdfReader, FirstResetWordBeginningWithLowerCaseXCountsAsANumber)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device =
        dir.Write("dev.ddf", "[SfrReset]\nReset0 = xtal 0x400 4\nReset1 = CR 0x404 4 0x1\n");
    DbuDdfLoad(device, true);
    DdfResetRecord reset;
    ASSERT_TRUE(DbuDdfGetReset(1, reset));
    EXPECT_EQ(reset.name, "");
}

// 65536 is 0x10000, and its low 16 bits are 0, so it returns entry 0. 65537 maps to index 1, which
// does not exist.
TEST(DdfReader, IndexedAccessorsOfInterruptsAndResetsUseTheLow16Bits)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write(
        "dev.ddf", "[InterruptList]\nInterrupt0 = WWDG 0x40\n[SfrReset]\nReset0 = CR 0x400 4 0x83\n");
    dir.Write("x.ddf", "");
    DbuDdfLoad(device, true);
    std::string text;
    int32_t fileIndex = -1;
    ASSERT_TRUE(DbuDdfGetInterrupt(65536, text, fileIndex));
    EXPECT_EQ(text, "WWDG 0x40");
    EXPECT_EQ(fileIndex, 0);
    DdfResetRecord reset;
    ASSERT_TRUE(DbuDdfGetReset(65536, reset));
    EXPECT_EQ(reset.name, "CR");
    EXPECT_FALSE(DbuDdfGetInterrupt(65537, text, fileIndex));
}

// The device file's own File = a.sfr is seen first, because includes are read after their file.
// more.ddf repeats a.sfr without a warning and names b.sfr, which is reported with both names and
// both files. Only a.sfr is read, as table entry 2 after dev.ddf and more.ddf.
TEST(DdfReader, FirstSfrIncludeIsKeptAndADifferentLaterOneReported)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "#include \"more.ddf\"\n[SfrInclude]\nFile = a.sfr\n");
    const std::string more = dir.Write("more.ddf", "[SfrInclude]\nFile = a.sfr\nFile = b.sfr\n");
    const std::string sfr = dir.Write("a.sfr", "[Sfr]\nsfr = \"CR\", 0x1000, 4\n");
    dir.Write("b.sfr", "[Sfr]\nsfr = \"NEVER\", 0x1000, 4\n");
    WarningLog warnings;
    DbuDdfLoad(device, true);
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kSecondSfrInclude, "a.sfr", device, "b.sfr", more)));
    EXPECT_TRUE(DbuDdfHasSfrFile());
    EXPECT_EQ(DbuDdfGetSfrFileName(), sfr);
    const std::string* text = nullptr;
    int32_t fileIndex = -1;
    ASSERT_TRUE(DbuDdfGetSfr(0, text, fileIndex));
    EXPECT_EQ(*text, "\"CR\", 0x1000, 4");
    EXPECT_EQ(fileIndex, 2);
    EXPECT_FALSE(DbuDdfGetSfr(1, text, fileIndex));
}

// A .svd SFR include is entered in the file table and becomes the SFR file name, but it is not
// parsed.
TEST(DdfReader, SvdSfrIncludeIsTakenInButNotParsed)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[SfrInclude]\nFile = chip.svd\n");
    const std::string svd = dir.Write("chip.svd", "<device/>");
    DbuDdfLoad(device, true);
    EXPECT_EQ(DbuDdfGetSfrFileName(), svd);
    EXPECT_TRUE(SvdIsSvdFileName(DbuDdfGetSfrFileName()));
    EXPECT_EQ(FileTable(), (std::vector<std::string>{device, svd}));
}

// A key met twice keeps its first value and that value's file. dev.ddf is read before its include,
// so Name stays "first" from file 0.
TEST(DdfReader, SameKeyTwiceKeepsTheFirstValueAndItsFile)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "#include \"b.ddf\"\n[Core]\nName = first\n");
    // Tabs and blanks around the key and the value are trimmed, while the blanks inside the value
    // are kept.
    dir.Write("b.ddf", "[Core]\nName = second\n\tSpaced\t=  value with blanks  \n");
    DbuDdfLoad(device, true);
    std::string value;
    int32_t fileIndex = -1;
    ASSERT_TRUE(DbuDdfLookup("Core", "Name", value, fileIndex));
    EXPECT_EQ(value, "first");
    EXPECT_EQ(fileIndex, 0);
    ASSERT_TRUE(DbuDdfLookup("Core", "Spaced", value, fileIndex));
    EXPECT_EQ(value, "value with blanks");
    EXPECT_EQ(fileIndex, 1);
}

TEST(DdfReader, HeaderWithoutClosingBracketEndsThatFileWithAWarning)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device =
        dir.Write("dev.ddf", "#include \"b.ddf\"\n[InterruptList]\nInterrupt0 = A 0x40\n"
                             "[Memory\nInterrupt1 = LOST 0x44\n");
    dir.Write("b.ddf", "[InterruptList]\nInterrupt0 = B 0x48\n");
    WarningLog warnings;
    DbuDdfLoad(device, true);
    EXPECT_EQ(Interrupts(), (std::vector<std::string>{"A 0x40", "B 0x48"}));
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kHeaderWithoutBracket, device, 4u)));
}

TEST(DdfReader, InvalidUtf8LineIsReportedAndSkippedInUtf8Mode)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[InterruptList]\nInterrupt0 = Gr\xc3\xbc\xc3\x9f 0x40\n"
                                                    "Interrupt1 = BAD\xc3\x28 0x44\n"
                                                    "Interrupt2 = OVERLONG\xc0\xaf 0x48\n"
                                                    "Interrupt3 = C 0x4C\n");
    WarningLog warnings;
    // The mode is set before the load and is process-wide.
    DbuDdfSetUtf8(true);
    EXPECT_TRUE(DbuDdfIsUtf8());
    DbuDdfLoad(device, true);
    EXPECT_EQ(Interrupts(), (std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f 0x40", "C 0x4C"}));
    ASSERT_EQ(warnings.Lines().size(), 2u);
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kInvalidUtf8Line, device, 3u)));
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kInvalidUtf8Line, device, 4u)));
}

// Without SetUtf8, the same bytes pass through unchanged, so the mode is off by default.
TEST(DdfReader, BytesArePassedThroughOutsideUtf8Mode)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[InterruptList]\nInterrupt0 = BAD\xc3\x28 0x44\n");
    DbuDdfLoad(device, true);
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"BAD\xc3\x28 0x44"});
}

TEST(DdfReader, CarriageReturnLineEndsAreRemoved)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    // A trailing \r is removed from each line, and the line that held only \r adds nothing.
    const std::string device = dir.Write("dev.ddf", "[InterruptList]\r\n\r\nInterrupt0 = A 0x40\r\n");
    DbuDdfLoad(device, true);
    EXPECT_EQ(Interrupts(), std::vector<std::string>{"A 0x40"});
}

// AnySfrs is asked without any load. It looks at the first line after [Sfr] that is not empty and
// not a comment. A CR-only line counts as a line there, so it answers false, yet a CRLF comment
// line is still skipped.
TEST(DdfReader, AnySfrsDecidesByTheFirstLineAfterTheSfrHeader)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* content;
        bool defines;
    };
    const Case cases[] = {
        {"[Sfr]\nsfr = \"CR\", 0x1000, 4\n", true},
        {"[Sfr]\n; comment\nsfr = \"CR\", 0x1000, 4\n", true},
        {"[Sfr]\n\nsfr = \"CR\", 0x1000, 4\n", true},        // empty line skipped
        {"[Sfr]\r\n\r\nsfr = \"CR\", 0x1000, 4\r\n", false}, // CR-only line is a line
        {"[Sfr]\r\n; comment\r\nsfr = \"CR\", 0x1000, 4\r\n", true},
        {"[Sfr]\n[Other]\nsfr = \"CR\", 0x1000, 4\n", false},
        {"[Sfr]\n", false},
        {"[Other]\nsfr = \"CR\", 0x1000, 4\n", false},
    };
    TempDir dir;
    // The case calls AnySfrs on the one handler instance directly.
    DbuDdfHandler& handler = DbuDdfHandler::Instance();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string file = dir.Write("f" + std::to_string(i) + ".ddf", cases[i].content);
        EXPECT_EQ(handler.AnySfrs(file), cases[i].defines) << cases[i].content;
    }
    // A file that cannot be opened gives false.
    EXPECT_FALSE(handler.AnySfrs((dir.Path() / "missing.ddf").string()));
    // This gives true although chip.svd was never written, while the missing .ddf above gave
    // false.
    EXPECT_TRUE(handler.AnySfrs("chip.svd"));
}

// A device file that has SFR lines becomes its own SFR file; no separate include is needed.
TEST(DdfReader, DeviceFileWithSfrLinesIsItsOwnSfrFile)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[Sfr]\nsfr = \"CR\", 0x1000, 4\n");
    DbuDdfLoad(device, true);
    EXPECT_TRUE(DbuDdfHasSfrFile());
    EXPECT_EQ(DbuDdfGetSfrFileName(), device);
}

// Four includes that cannot be opened: a missing .ddf, a missing .sfr, a directory and a FIFO.
// Each is reported once. The .sfr one uses the SFR message, and the others use the include
// message.
TEST(DdfReader, UnopenableFilesAreReportedByKindOnlyWhenReporting)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "#include \"gone.ddf\"\n#include \"gone.sfr\"\n"
                                                    "#include \"folder\"\n#include \"pipe.ddf\"\n");
    std::filesystem::create_directories(dir.Path() / "folder");
    // The case cannot go on without the FIFO; mode 0600 gives the owner read and write.
    ASSERT_EQ(mkfifo((dir.Path() / "pipe.ddf").c_str(), 0600), 0);
    WarningLog warnings;
    DbuDdfLoad(device, true);
    const std::string base = dir.Path().string();
    EXPECT_EQ(warnings.Lines().size(), 4u);
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kIncludeNotOpened, base + "/pipe.ddf", device)));
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kIncludeNotOpened, base + "/gone.ddf", device)));
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kSfrFileNotOpened, base + "/gone.sfr", device)));
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kIncludeNotOpened, base + "/folder", device)));

    // The log is cleared, so only what AddExtraFiles reports is counted: a missing extra file and
    // an empty name produce no warning.
    warnings.Clear();
    const std::string extras[] = {base + "/missing-extra.ddf", ""};
    DbuDdfAddExtraFiles(2, extras);
    EXPECT_TRUE(warnings.Lines().empty());
}

// A missing device file counts as given but not found. It is reported once at load, and
// DbuDdfCheckFound reports it again, bringing the count to two.
TEST(DdfReader, MissingDeviceFileIsReportedAndCheckFoundSaysSo)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = (dir.Path() / "missing.ddf").string();
    WarningLog warnings;
    DbuDdfLoad(device, true);
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kDeviceFileNotOpened, device)));
    EXPECT_TRUE(DbuDdfIsFileGiven());
    EXPECT_FALSE(DbuDdfIsFileFound());
    EXPECT_FALSE(DbuDdfHasFiles());
    EXPECT_EQ(DbuDdfDeviceFileName(), device);
    EXPECT_FALSE(DbuDdfCheckFound());
    EXPECT_EQ(warnings.Lines().size(), 2u);
}

// An empty name is accepted (0) and counts as not given. CheckFound then succeeds without
// reporting anything.
TEST(DdfReader, NoDeviceFileIsNeitherGivenNorReported)
{
    ZEL_IN_OWN_PROCESS();
    WarningLog warnings;
    EXPECT_EQ(DbuDdfLoad("", true), 0);
    EXPECT_FALSE(DbuDdfIsFileGiven());
    EXPECT_FALSE(DbuDdfHasFiles());
    EXPECT_TRUE(DbuDdfCheckFound());
    EXPECT_TRUE(warnings.Lines().empty());
}

// The extras are extra.ddf and the device file again. The device file is already in the table and
// is not added twice, so the table holds dev, extra and inner.
TEST(DdfReader, ExtraFilesAreWeakAndReadWithTheirIncludes)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[Sfr]\nsfr = \"OWN\", 0x1000, 4\n");
    const std::string extra =
        dir.Write("extra.ddf", "#include \"inner.ddf\"\n[Sfr]\nsfr = \"EXTRA\", 0x2000, 4\n");
    dir.Write("inner.ddf", "[Sfr]\nsfr = \"INNER\", 0x3000, 4\n");
    DbuDdfLoad(device, true);
    const std::string extras[] = {extra, device};
    EXPECT_EQ(DbuDdfAddExtraFiles(2, extras), 0);
    EXPECT_EQ(FileTable().size(), 3u);
    std::string text;
    int32_t fileIndex = -1;
    // extra.ddf is weak, so its EXTRA line is in the weak list.
    ASSERT_TRUE(DbuDdfGetWeakSfr(0, text, fileIndex));
    EXPECT_EQ(text, "\"EXTRA\", 0x2000, 4");
    const std::string* own = nullptr;
    ASSERT_TRUE(DbuDdfGetSfr(1, own, fileIndex));
    EXPECT_EQ(fileIndex, 2); // an include of an extra file is not weak itself
}

// The pointer to FIRST is taken before 5000 more lines arrive through an include of an extra file.
// It is read only afterwards, so growth of the store that moved it would show.
TEST(DdfReader, SfrTextHandedOutStaysValidWhileLaterFilesAddLines)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const std::string device = dir.Write("dev.ddf", "[Sfr]\nsfr = \"FIRST\", 0x1000, 4\n");
    std::string many = "[Sfr]\n";
    for (int i = 0; i < 5000; ++i)
        many += "sfr = \"R" + std::to_string(i) + "\", 0x2000, 4\n";
    const std::string extra = dir.Write("many.ddf", "#include \"more.ddf\"\n");
    dir.Write("more.ddf", many);
    DbuDdfLoad(device, true);
    const std::string* first = nullptr;
    int32_t fileIndex = -1;
    ASSERT_TRUE(DbuDdfGetSfr(0, first, fileIndex));
    DbuDdfAddExtraFiles(1, &extra);
    const std::string* last = nullptr;
    // Index 0 is FIRST and indexes 1 to 5000 are R0 to R4999, so 5000 is the last line.
    ASSERT_TRUE(DbuDdfGetSfr(5000, last, fileIndex));
    EXPECT_EQ(*last, "\"R4999\", 0x2000, 4");
    EXPECT_EQ(*first, "\"FIRST\", 0x1000, 4");
}

// A chain of kMaxFiles + 5 files, each weakly including the next. The expected warning names f100
// as refused by f99 at 100, so the table holds f0 to f99. The chain stops there, so there is one
// warning.
TEST(DdfReader, MoreFilesThanTheTableHoldsAreRefusedWithAWarning)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    const size_t chain = DbuDdfHandler::kMaxFiles + 5;
    for (size_t i = 0; i < chain; ++i)
        dir.Write("f" + std::to_string(i) + ".ddf", "#include weak \"f" + std::to_string(i + 1) +
                                                        ".ddf\"\n[InterruptList]\nInterrupt0 = I" +
                                                        std::to_string(i) + " 0x40\n");
    dir.Write("f" + std::to_string(chain) + ".ddf", "");
    WarningLog warnings;
    DbuDdfLoad((dir.Path() / "f0.ddf").string(), true);
    EXPECT_EQ(FileTable().size(), DbuDdfHandler::kMaxFiles);
    // Weak files still contribute their interrupts: one per file in the table.
    EXPECT_EQ(Interrupts().size(), DbuDdfHandler::kMaxFiles);
    ASSERT_EQ(warnings.Lines().size(), 1u);
    const std::string base = dir.Path().string();
    EXPECT_TRUE(warnings.Contains(
        WarningLog::Expected(DdfText::kFileTableFull, base + "/f100.ddf", base + "/f99.ddf", uint32_t{100})));
    // A buffer one entry short is refused with 0; one of exactly kMaxFiles is filled and returns
    // the count.
    std::vector<std::string> names(DbuDdfHandler::kMaxFiles - 1);
    EXPECT_EQ(DbuDdfGetIncludedFiles(static_cast<uint32_t>(names.size()), names.data()), 0u);
    names.resize(DbuDdfHandler::kMaxFiles);
    EXPECT_EQ(DbuDdfGetIncludedFiles(static_cast<uint32_t>(names.size()), names.data()),
              DbuDdfHandler::kMaxFiles);
    EXPECT_EQ(names[1], base + "/f1.ddf");
}

TEST(DdfReader, InterruptNamesOfAnyLengthAreKeptWhole)
{
    ZEL_IN_OWN_PROCESS();
    TempDir dir;
    // A name of 100000 characters checks that the text is not cut to any fixed buffer size.
    const std::string longName(100000, 'N');
    const std::string device = dir.Write("dev.ddf", "[InterruptList]\nInterrupt0 = " + longName + " 0x40\n");
    DbuDdfLoad(device, true);
    EXPECT_EQ(Interrupts(), std::vector<std::string>{longName + " 0x40"});
}
