// Board, device and dictionary files: what they describe, and the messages of files that are
// wrong.
#include "FlashTestSupport.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashDescriptionFiles.h"
#include "flash/FlashDictionary.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Builds a device file that already holds the three items the reader demands (exe, flash_base and
// page), so each case adds only the items it checks. Its flash_base of 0x1000 is why the layouts
// below start at 0x1000, and the loader path is relative to the file's folder.
std::string DeviceText(const std::string& items)
{
    return "<flash_device><exe>loader.elf</exe><flash_base>0x1000</flash_base><page>256</page>" + items +
           "</flash_device>";
}

// Wraps pass and ignore items in the board's root element; an empty argument gives a board with no
// passes.
std::string BoardText(const std::string& passes)
{
    return "<flash_board>" + passes + "</flash_board>";
}

// Runs the body and returns the text of the DkFlash::Error it throws, so a case can compare whole
// messages. It returns "(no error)" when nothing is thrown, which never equals an expected
// message, so a file that is read when it should be refused fails the comparison. Other exception
// types are not caught and reach the test framework.
template <typename Body> std::string FlashErrorOf(Body body)
{
    try
    {
        body();
    }
    catch (const DkFlash::Error& error)
    {
        // Every refusal in these tests carries code -1; a different code fails here even when the
        // text matches.
        EXPECT_EQ(error.code, -1);
        return error.text;
    }
    return "(no error)";
}

// ParseBlockText reads one item's "count size" text: the count is decimal and the size
// hexadecimal, with or without 0x. For example, "4 400" at 0x1000 gives blocks at 0x1000, 0x1400,
// 0x1800 and 0x1C00, each 0x400 bytes, and sets next to 0x2000. A count of 0 gives one gap of that
// size, so "0 400" yields a single gap block and next 0x1400.
TEST(FlashBlockText, CountsInDecimalAndSizesInHexadecimal)
{
    struct Case
    {
        const char* text;
        FlashBlockText verdict;
        std::vector<FlashBlock> blocks;
        uint64_t next;
        // Cases that set this to 1 << 32 start exactly at the end of the 32-bit address space,
        // where any further item, block or gap, is refused.
        uint64_t address = 0x1000;
    };
    const Case cases[] = {
        {"4 400",
         FlashBlockText::Taken,
         {{false, 0x1000, 0x400}, {false, 0x1400, 0x400}, {false, 0x1800, 0x400}, {false, 0x1C00, 0x400}},
         0x2000},
        {"2 0x800", FlashBlockText::Taken, {{false, 0x1000, 0x800}, {false, 0x1800, 0x800}}, 0x2000},
        {"0 400", FlashBlockText::Taken, {{true, 0x1000, 0x400}}, 0x1400},
        {"  1\t10  ", FlashBlockText::Taken, {{false, 0x1000, 0x10}}, 0x1010},
        {"4", FlashBlockText::Unreadable, {}, 0},
        {"four 400", FlashBlockText::Unreadable, {}, 0},
        {"4 40g", FlashBlockText::Unreadable, {}, 0},
        {"4 400 1", FlashBlockText::Unreadable, {}, 0},
        {"1 0", FlashBlockText::Unreadable, {}, 0},
        // Past the end of the 32-bit address space.
        {"1 FFFFF001", FlashBlockText::PastAddressSpace, {}, 0},
        {"4294967295 2", FlashBlockText::PastAddressSpace, {}, 0},
        {"0 FFFFF001", FlashBlockText::PastAddressSpace, {}, 0},
        // Up to its very end, a layout fits; what follows would begin past it.
        {"1 FFFFF000", FlashBlockText::Taken, {{false, 0x1000, 0xFFFFF000}}, uint64_t{1} << 32},
        {"1 1", FlashBlockText::PastAddressSpace, {}, 0, uint64_t{1} << 32},
        {"0 1", FlashBlockText::PastAddressSpace, {}, 0, uint64_t{1} << 32},
        // Blocks that fit the address space but are more than any flash has.
        {"4294967295 1", FlashBlockText::TooManyBlocks, {}, 0, 0},
        {"1048577 1", FlashBlockText::TooManyBlocks, {}, 0},
    };
    // Every case starts from empty outputs, so what is checked is only what one call appended.
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.text);
        std::vector<FlashBlock> blocks;
        std::vector<FlashLayoutEntry> layout;
        uint64_t next = 0;
        // The call appends to blocks and layout and writes next; the case's start address is
        // passed separately from next.
        ASSERT_EQ(ParseBlockText(test.address, test.text, blocks, layout, next), test.verdict);
        // A refused item must leave both outputs untouched, which the two checks below require for
        // every verdict other than Taken.
        if (test.verdict != FlashBlockText::Taken)
        {
            EXPECT_TRUE(blocks.empty());
            EXPECT_TRUE(layout.empty());
            continue;
        }
        ASSERT_EQ(blocks.size(), test.blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ(blocks[i].gap, test.blocks[i].gap);
            EXPECT_EQ(blocks[i].start, test.blocks[i].start);
            EXPECT_EQ(blocks[i].size, test.blocks[i].size);
        }
        // One layout entry stands for the whole item whatever its count, while blocks holds one
        // entry per block or gap.
        ASSERT_EQ(layout.size(), 1u);
        EXPECT_EQ(next, test.next);
    }
    // The most blocks a device may have are taken; the blocks of earlier items count.
    std::vector<FlashBlock> blocks;
    std::vector<FlashLayoutEntry> layout;
    uint64_t next = 0;
    // From address 0, one less than the limit of blocks of one byte each; next then holds the
    // address right after them.
    EXPECT_EQ(ParseBlockText(0, std::to_string(kMostFlashBlocks - 1) + " 1", blocks, layout, next),
              FlashBlockText::Taken);
    // next is both the start address read and the out value written; this call brings the total to
    // exactly the limit, which is still taken.
    EXPECT_EQ(ParseBlockText(next, "1 1", blocks, layout, next), FlashBlockText::Taken);
    EXPECT_EQ(blocks.size(), kMostFlashBlocks);
    // A gap is a block entry too, so even "0 1" is refused once the limit is reached.
    EXPECT_EQ(ParseBlockText(next, "0 1", blocks, layout, next), FlashBlockText::TooManyBlocks);
}

// Traced from 0x1000: "4 400" fills blocks 0 to 3 up to 0x2000; the gap of 0x200 is block 4 at
// 0x2000; "0 100" is a second gap, block 5 at 0x2200; "1 1000" is block 6 at 0x2300. The four
// items give four layout entries, the <gap> item among them with a count of 0.
TEST(FlashDeviceFile, ReadsTheLayoutFromTheFlashBaseAndTheOptionalItems)
{
    FlashTempFolder folder;
    const std::string path = folder.Write(
        "dev.flash", DeviceText("<block>4 400</block><gap>200</gap><block>0 100</block><block>1 1000</block>"
                                "<args>--fast\n  \n  --verify  </args><macro>sub\\setup.mac</macro>"
                                "<filler>0</filler><checks>0</checks><aggregate>1</aggregate>"));
    FlashDevice device;
    FlashPassLayout layout;
    // The macro path and the executable are resolved against the device file's folder, with the
    // backslash taken as a folder separator; the argument text is split at line breaks, each line
    // trimmed and blank lines dropped.
    ReadDeviceFile(path, device, layout);
    EXPECT_EQ(device.executable, (folder.Path() / "loader.elf").string());
    EXPECT_EQ(device.macroFile, (folder.Path() / "sub/setup.mac").string());
    EXPECT_EQ(device.arguments, (std::vector<std::string>{"--fast", "--verify"}));
    EXPECT_EQ(device.flashBase, 0x1000u);
    EXPECT_EQ(device.pageSize, 256u);
    EXPECT_EQ(device.filler, 0);
    EXPECT_FALSE(device.checks);
    EXPECT_TRUE(device.aggregate);
    // With no <online> item the value stays 0, which the next test also checks.
    EXPECT_EQ(device.online, 0);
    ASSERT_EQ(device.blocks.size(), 7u);
    EXPECT_EQ(device.blocks[3].start, 0x1C00u);
    EXPECT_TRUE(device.blocks[4].gap);
    EXPECT_EQ(device.blocks[4].start, 0x2000u);
    EXPECT_EQ(device.blocks[4].size, 0x200u);
    EXPECT_TRUE(device.blocks[5].gap);
    EXPECT_EQ(device.blocks[5].start, 0x2200u);
    EXPECT_EQ(device.blocks[6].start, 0x2300u);
    EXPECT_EQ(device.blocks[6].size, 0x1000u);
    ASSERT_EQ(layout.layout.size(), 4u);
    EXPECT_EQ(layout.layout[0].count, 4u);
    EXPECT_EQ(layout.layout[0].size, 0x400u);
    EXPECT_EQ(layout.layout[1].count, 0u);
    EXPECT_EQ(layout.flashBase, 0x1000u);
    EXPECT_EQ(layout.pageSize, 256u);
}

// The file's value is not kept as written: absent gives 0, "1" gives 1, "0" gives 2, and any other
// value is refused with the value, the item name and the path.
TEST(FlashDeviceFile, OnlineIsTwoForZeroOneForOneAndAnythingElseIsABadValue)
{
    FlashTempFolder folder;
    struct Case
    {
        const char* items;
        int32_t online;
    };
    const Case cases[] = {
        {"", 0}, {"<online>1</online>", 1}, {"<online>0</online>", 2}, {"<online>3</online>", -1}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.items);
        const std::string path = folder.Write("online.flash", DeviceText(test.items));
        FlashDevice device;
        FlashPassLayout layout;
        // A negative expectation marks the case that must be refused; the others must read without
        // throwing.
        if (test.online >= 0)
        {
            ReadDeviceFile(path, device, layout);
            EXPECT_EQ(device.online, test.online);
        }
        else
            EXPECT_EQ(FlashErrorOf([&] { ReadDeviceFile(path, device, layout); }),
                      (ResFormat(DkFlashText::kBadValue) % "3" % "online" % path).Str());
    }
}

// Each message takes the item-specific arguments first and the file's path last, which is the
// order the loop below feeds them to ResFormat.
TEST(FlashDeviceFile, AWrongFileIsRefusedWithItsMessage)
{
    FlashTempFolder folder;
    struct Case
    {
        const char* name;
        std::string text;
        uint32_t id;
        std::vector<std::string> arguments; // beside the path, which comes last
    };
    const Case cases[] = {
        {"notxml.flash", "this is no XML", DkFlashText::kXmlNotLoaded, {}},
        {"board.flash", BoardText(""), DkFlashText::kWrongRoot, {}},
        {"noexe.flash",
         "<flash_device><flash_base>0</flash_base><page>4</page></flash_device>",
         DkFlashText::kItemMissing,
         {"exe"}},
        {"nobase.flash",
         "<flash_device><exe>x</exe><page>4</page></flash_device>",
         DkFlashText::kItemMissing,
         {"flash_base"}},
        {"nopage.flash",
         "<flash_device><exe>x</exe><flash_base>0</flash_base></flash_device>",
         DkFlashText::kItemMissing,
         {"page"}},
        {"badbase.flash",
         "<flash_device><exe>x</exe><flash_base>0x1z</flash_base><page>4</page></flash_device>",
         DkFlashText::kBadValue,
         {"0x1z", "flash_base"}},
        {"badblock.flash", DeviceText("<block>4 xyz</block>"), DkFlashText::kBadValue, {"4 xyz", "block"}},
        {"badgap.flash", DeviceText("<gap>-1</gap>"), DkFlashText::kBadValue, {"-1", "gap"}},
        {"badfiller.flash", DeviceText("<filler>256</filler>"), DkFlashText::kBadValue, {"256", "filler"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string path = folder.Write(test.name, test.text);
        // The expected text is assembled from the same resource id and arguments, so these cases
        // check which message is chosen and its arguments, not its wording.
        ResFormat expected(test.id);
        for (const std::string& argument : test.arguments)
            expected % argument;
        expected % path;
        FlashDevice device;
        FlashPassLayout layout;
        EXPECT_EQ(FlashErrorOf([&] { ReadDeviceFile(path, device, layout); }), expected.Str());
    }
}

// A layout no flash can have (blocks past the end of the address space, or more of them than any
// flash has, however the items add up) is refused as the file is read, before its blocks are
// made one by one, naming the file, the item and why.
TEST(FlashDeviceFile, ALayoutNoFlashCanHaveIsRefusedNamingTheFileAndWhy)
{
    // The cause is passed as a fourth argument of kBadValueBecause, after the value, the item and
    // the path. For past-the-end cases it names the address where the refused item begins, as at
    // least eight hexadecimal digits.
    FlashTempFolder folder;
    const std::string tooMany = (ResFormat(DkFlashText::kTooManyBlocks) % kMostFlashBlocks).Str();
    const auto past = [](const char* at) { return (ResFormat(DkFlashText::kPastAddressSpace) % at).Str(); };
    struct Case
    {
        const char* name;
        const char* base;
        std::string items;
        const char* value;
        const char* item;
        std::string cause;
    };
    // Tracing the starts: 0x08000000 plus 128 blocks of 0x800 is 0x08040000, and 0x08000000 plus
    // 0x800 is 0x08000800. 0xFFFF0000 plus 0x10000 is 0x100000000, printed with nine digits
    // because it lies past the 32-bit space. From 0, 4294967295 blocks of one byte end inside the
    // space, so that case is refused only for their number. In manyitems, 1048576 blocks are taken
    // and the gap after them is refused, while ParseBlockText refuses 1048577, so together the
    // cases expect a limit of 1048576 entries.
    const Case cases[] = {
        {"billions.flash", "0x00000000", "<block>4294967295 0x1</block>", "4294967295 0x1", "block", tooMany},
        {"manyitems.flash", "0x00000000", "<block>1048576 0x10</block><gap>10</gap>", "10", "gap", tooMany},
        {"pastend.flash", "0x1000", "<block>4294967295 0x1</block>", "4294967295 0x1", "block",
         past("00001000")},
        {"pastendlater.flash", "0x08000000", "<block>128 0x800</block><block>65536 0x10000</block>",
         "65536 0x10000", "block", past("08040000")},
        {"gappastend.flash", "0x08000000", "<block>1 0x800</block><gap>FFFFFFFF</gap>", "FFFFFFFF", "gap",
         past("08000800")},
        // Items after one that ends at the very end of the address space would begin past it, not
        // at 0 again.
        {"foldover.flash", "0xFFFF0000", "<block>1 0x10000</block><block>4 0x10000</block>", "4 0x10000",
         "block", past("100000000")},
        {"gapfoldover.flash", "0xFFFF0000", "<block>1 0x10000</block><gap>10</gap>", "10", "gap",
         past("100000000")},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string path = folder.Write(
            test.name, std::string("<flash_device><exe>loader.elf</exe><flash_base>") + test.base +
                           "</flash_base><page>256</page>" + test.items + "</flash_device>");
        FlashDevice device;
        FlashPassLayout layout;
        EXPECT_EQ(
            FlashErrorOf([&] { ReadDeviceFile(path, device, layout); }),
            (ResFormat(DkFlashText::kBadValueBecause) % test.value % test.item % path % test.cause).Str());
    }
    // Blocks up to the very end of the address space are a layout a flash can have.
    const std::string whole = folder.Write(
        "whole.flash", "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base><page>256</page>"
                       "<block>65536 0x10000</block></flash_device>");
    FlashDevice device;
    FlashPassLayout layout;
    // 65536 blocks of 0x10000 from 0 end exactly at 1 << 32, so the last block starts at
    // 0xFFFF0000 and nothing is refused.
    ReadDeviceFile(whole, device, layout);
    EXPECT_EQ(device.blocks.size(), 65536u);
    EXPECT_EQ(device.blocks.back().start, 0xFFFF0000u);
}

// The loader path is resolved against the board's folder unless it is absolute. A range is read as
// a name and two hexadecimal bounds, with or without 0x. Ignore ranges are kept in the order they
// appear, each with its name and bounds.
TEST(FlashBoardFile, PassesTakeTheirKindFromTheLoadersExtension)
{
    FlashTempFolder folder;
    const std::string path = folder.Write(
        "kinds.board",
        BoardText(
            "<pass><loader>dev.flash</loader><range>CODE 8000000 0x0803FFFF</range></pass>"
            "<pass><loader>/opt/loaders/prog.out</loader><rel_offset>0x100</rel_offset>"
            "<args> -v \n\n-x</args><flash_base>0x20000</flash_base></pass>"
            "<pass><loader>DEV.FLASH</loader><rel_offset>16</rel_offset><abs_offset>0x200</abs_offset></pass>"
            "<pass><loader>sub\\other.flash</loader></pass>"
            "<ignore>DATA 0 FF</ignore><ignore>CODE 100 1FF</ignore>"));
    FlashBoard board;
    board.Load(path);
    const std::vector<FlashPass>& passes = board.Passes();
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(board.Layouts().size(), 4u);
    // Kind 1 is given to a loader ending in ".flash" and kind 0 to other extensions such as
    // ".out".
    EXPECT_EQ(passes[0].kind, 1);
    EXPECT_EQ(passes[0].loaderPath, (folder.Path() / "dev.flash").string());
    EXPECT_TRUE(passes[0].hasRange);
    EXPECT_EQ(passes[0].rangeName, "CODE");
    EXPECT_EQ(passes[0].rangeStart, 0x08000000u);
    EXPECT_EQ(passes[0].rangeEnd, 0x0803FFFFu);
    EXPECT_FALSE(passes[0].hasOffset);
    // Without an offset item the pass still reports its offset as relative.
    EXPECT_TRUE(passes[0].offsetIsRelative);

    EXPECT_EQ(passes[1].kind, 0);
    EXPECT_EQ(passes[1].loaderPath, "/opt/loaders/prog.out");
    EXPECT_TRUE(passes[1].hasOffset);
    EXPECT_TRUE(passes[1].offsetIsRelative);
    EXPECT_EQ(passes[1].offset, 0x100u);
    // Pass arguments are split at line breaks, trimmed and stripped of blank lines, the same way
    // as the device's.
    EXPECT_EQ(passes[1].loaderArguments, (std::vector<std::string>{"-v", "-x"}));
    EXPECT_TRUE(passes[1].hasFlashBase);
    EXPECT_EQ(passes[1].flashBase, 0x20000u);

    // Extensions are compared exactly; the absolute offset wins.
    EXPECT_EQ(passes[2].kind, 0);
    EXPECT_FALSE(passes[2].offsetIsRelative);
    EXPECT_EQ(passes[2].offset, 0x200u);

    // A backslash from a file separates folders.
    EXPECT_EQ(passes[3].loaderPath, (folder.Path() / "sub/other.flash").string());

    // Ignore ranges are kept outside the passes.
    ASSERT_EQ(board.IgnoreRanges().size(), 2u);
    EXPECT_EQ(board.IgnoreRanges()[1].name, "CODE");
    EXPECT_EQ(board.IgnoreRanges()[1].start, 0x100u);
    EXPECT_EQ(board.IgnoreRanges()[1].end, 0x1FFu);
}

// The prefix picks the base: plain digits are decimal, 0x hexadecimal, a leading 0 octal and 0%
// binary, so "0%101" is 5. "-1" wraps to all 64 bits set, reading stops at the first character
// that is not a digit ("12abc" gives 12), and text with no digits gives 0 rather than a refusal.
TEST(FlashBoardFile, OffsetsReadAsTheirPrefixSays)
{
    struct Case
    {
        const char* text;
        uint64_t offset;
    };
    const Case cases[] = {{"10", 10},           {"0x10", 16},  {"010", 8}, {"0%101", 5},
                          {"-1", ~uint64_t{0}}, {"12abc", 12}, {"abc", 0}};
    FlashTempFolder folder;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.text);
        const std::string path =
            folder.Write("offset.board", BoardText(std::string("<pass><loader>a.out</loader><abs_offset>") +
                                                   test.text + "</abs_offset></pass>"));
        FlashBoard board;
        board.Load(path);
        ASSERT_EQ(board.Passes().size(), 1u);
        EXPECT_EQ(board.Passes()[0].offset, test.offset);
    }
}

// Loading the same good board twice must give two passes, not four, so Load replaces rather than
// appends. A board that fails part-way leaves the earlier passes and layouts in place.
TEST(FlashBoardFile, LoadingAgainReplacesThePassesAndAFailedLoadKeepsThem)
{
    FlashTempFolder folder;
    const std::string good = folder.Write("good.board", BoardText("<pass><loader>a.flash</loader></pass>"
                                                                  "<pass><loader>b.out</loader></pass>"));
    FlashBoard board;
    board.Load(good);
    board.Load(good);
    EXPECT_EQ(board.Passes().size(), 2u);
    EXPECT_EQ(board.Layouts().size(), 2u);

    const std::string bad = folder.Write("bad.board", BoardText("<pass><loader>c.flash</loader></pass>"
                                                                "<pass><loader>d.xml</loader></pass>"));
    // A loader ending in ".xml" is refused naming the loader's resolved path, not the board's
    // path.
    EXPECT_EQ(FlashErrorOf([&] { board.Load(bad); }),
              (ResFormat(DkFlashText::kXmlLoader) % (folder.Path() / "d.xml").string()).Str());
    ASSERT_EQ(board.Passes().size(), 2u);
    EXPECT_EQ(board.Passes()[0].loaderPath, (folder.Path() / "a.flash").string());

    // The reader itself appends, as its callers may rely on; what it read before a failure stays.
    std::vector<FlashPass> passes;
    std::vector<IgnoreRange> ignoreRanges;
    std::vector<FlashPassLayout> layouts;
    // The reader appends to the vectors it is given.
    ReadBoardFile(good, passes, ignoreRanges, layouts);
    EXPECT_ANY_THROW(ReadBoardFile(bad, passes, ignoreRanges, layouts));
    // Two from the good board plus c.flash, read before d.xml was refused: three in all.
    EXPECT_EQ(passes.size(), 3u);
}

// Each refused board must leave the board without passes.
TEST(FlashBoardFile, AWrongBoardIsRefusedWithItsMessage)
{
    FlashTempFolder folder;
    struct Case
    {
        const char* name;
        std::string text;
        uint32_t id;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"notxml.board", "<flash_board><pass>", DkFlashText::kXmlNotLoaded, {}},
        {"device.board", DeviceText(""), DkFlashText::kWrongRoot, {}},
        {"noloader.board",
         BoardText("<pass><range>CODE 0 FF</range></pass>"),
         DkFlashText::kItemMissing,
         {"loader"}},
        {"badrange.board",
         BoardText("<pass><loader>a.out</loader><range>CODE 0</range></pass>"),
         DkFlashText::kBadValue,
         {"CODE 0", "range"}},
        {"badignore.board",
         BoardText("<ignore>CODE x 1</ignore>"),
         DkFlashText::kBadValue,
         {"CODE x 1", "ignore"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string path = folder.Write(test.name, test.text);
        ResFormat expected(test.id);
        for (const std::string& argument : test.arguments)
            expected % argument;
        expected % path;
        FlashBoard board;
        EXPECT_EQ(FlashErrorOf([&] { board.Load(path); }), expected.Str());
        EXPECT_TRUE(board.Passes().empty());
    }
    FlashBoard board;
    // An unknown $...$ variable in the board's own path is refused before any file is opened, and
    // the message names the path as written, with no path added after it.
    EXPECT_EQ(FlashErrorOf([&] { board.Load("$NO_SUCH_VARIABLE$/x.board"); }),
              (ResFormat(DkFlashText::kArgVarsNotExpanded) % "$NO_SUCH_VARIABLE$/x.board").Str());
}

// Two passes that reach one flash block of their device would each erase it before programming:
// the later wipes the earlier's bytes there. Such a board is refused as it is read; ranges of one
// kind that overlap are the placement check's, and a pass whose flash the board cannot tell (an
// offset moves its records) is left alone.
TEST(FlashBoardFile, PassesThatReachOneFlashBlockAreRefusedAsTheBoardIsRead)
{
    // items.flash traced from 0x1000: a block 0x1000-0x1FFF, a gap 0x2000-0x20FF, blocks at
    // 0x2100, 0x2200 and 0x2300 of 0x100 each, and a block 0x2400-0x2FFF. ingap.flash has gaps
    // 0x1000-0x1FFF and 0x2100-0x23FF and blocks 0x2000-0x20FF and 0x2400-0x24FF; large.flash has
    // 0x1000-0x1FFF and 0x2000-0x2FFF.
    FlashTempFolder folder;
    // Blocks of 0x400 bytes from 0x1000 to 0x2000.
    folder.Write("dev.flash", DeviceText("<block>4 0x400</block>"));
    // From 0x1000: a block of 0x1000 bytes, a gap of 0x100, three blocks of 0x100 and a block of
    // 0xC00 bytes.
    folder.Write(
        "items.flash",
        DeviceText("<block>1 0x1000</block><gap>100</gap><block>3 0x100</block><block>1 0xC00</block>"));
    folder.Write("large.flash", DeviceText("<block>2 0x1000</block>"));
    // A block where items.flash has its gap, and one inside its last block.
    folder.Write("ingap.flash",
                 DeviceText("<gap>1000</gap><block>1 0x100</block><gap>300</gap><block>1 0x100</block>"));
    // Builds one pass with a range and optional extra items, over dev.flash unless another device
    // is named.
    const auto pass =
        [](const std::string& range, const std::string& more = "", const std::string& device = "dev.flash")
    { return "<pass><loader>" + device + "</loader><range>" + range + "</range>" + more + "</pass>"; };
    struct Case
    {
        const char* name;
        std::string passes;
        std::string refused; // empty: the board is read
    };
    // A worked case: with blocks of 0x400, CODE 1000-11FF and CODE 1200-1FFF never overlap, yet
    // both reach the block 0x1000-0x13FF, so the board is refused. In the case of devices of other
    // block sizes, the block named is the earlier pass's (items.flash's 0x1000-0x1FFF), not
    // dev.flash's 0x1000-0x13FF. Where three ranges of one kind chain, only the pair that shares a
    // block without overlapping counts: 1000-11FF and 1300-13FF both reach 0x1000-0x13FF.
    const Case cases[] = {
        {"ranges that meet inside a block", pass("CODE 1000 11FF") + pass("CODE 1200 1FFF"),
         "Passes 1 and 2 of %1% both reach the flash block 0x00001000 - 0x000013FF"},
        {"ranges of other kinds over one block", pass("CODE 1000 13FF") + pass("DATA 1000 13FF"),
         "Passes 1 and 2 of %1% both reach the flash block 0x00001000 - 0x000013FF"},
        {"a third pass reaching the first's last block",
         pass("CODE 1000 17FF") + pass("CODE 1C00 1FFF") + pass("CODE 1800 18FF") + pass("DATA 1700 1700"),
         "Passes 1 and 4 of %1% both reach the flash block 0x00001400 - 0x000017FF"},
        {"ranges that end where a block does", pass("CODE 1000 13FF") + pass("CODE 1400 1FFF"), ""},
        {"ranges of one kind that overlap", pass("CODE 1000 17FF") + pass("CODE 1400 1FFF"), ""},
        {"a pass with an offset",
         pass("CODE 1000 11FF") + pass("CODE 1200 1FFF", "<rel_offset>0x800</rel_offset>"), ""},
        // Over a layout of several items: the first block both reach, each pass through its own.
        {"ranges that meet in a later item's block",
         pass("CODE 2100 2380", "", "items.flash") + pass("DATA 2381 2FFF", "", "items.flash"),
         "Passes 1 and 2 of %1% both reach the flash block 0x00002300 - 0x000023FF"},
        {"ranges apart across a gap",
         pass("CODE 1000 20FF", "", "items.flash") + pass("DATA 2100 21FF", "", "items.flash") +
             pass("DATA 2200 2FFF", "", "items.flash"),
         ""},
        {"devices of other block sizes over one flash",
         pass("CODE 1000 12FF", "", "items.flash") + pass("DATA 1300 13FF"),
         "Passes 1 and 2 of %1% both reach the flash block 0x00001000 - 0x00001FFF"},
        // A pass repeated is compared as its first: the pair named is the first that shares a block.
        {"a pass repeated before the one that shares its block",
         pass("CODE 1000 11FF") + pass("DATA 1800 1BFF") + pass("DATA 1800 1BFF") + pass("CODE 1A00 1FFF"),
         "Passes 2 and 4 of %1% both reach the flash block 0x00001800 - 0x00001BFF"},
        {"the later device's small block inside the earlier one's large block",
         pass("CODE 2000 2FFF", "", "large.flash") + pass("DATA 2400 24FF", "", "items.flash"),
         "Passes 1 and 2 of %1% both reach the flash block 0x00002000 - 0x00002FFF"},
        {"a later range of one kind inside the earlier one's large block",
         pass("CODE 2000 20FF", "", "large.flash") + pass("CODE 2100 21FF", "", "items.flash"),
         "Passes 1 and 2 of %1% both reach the flash block 0x00002000 - 0x00002FFF"},
        // Devices over one address space share flash only where both have it.
        {"a device's block in another device's gap",
         pass("CODE 1000 2FFF", "", "items.flash") + pass("DATA 2000 20FF", "", "ingap.flash"), ""},
        {"a device's block in another device's flash past its gap",
         pass("DATA 2000 20FF", "", "ingap.flash") + pass("CODE 1000 2FFF", "", "items.flash") +
             pass("DATA 1000 3FFF", "", "ingap.flash"),
         "Passes 2 and 3 of %1% both reach the flash block 0x00002400 - 0x00002FFF"},
        // Ranges that overlap one between them may still share a block between themselves.
        {"ranges of one kind apart, each overlapping a third",
         pass("CODE 1000 11FF") + pass("CODE 1100 1AFF") + pass("CODE 1300 13FF"),
         "Passes 1 and 3 of %1% both reach the flash block 0x00001000 - 0x000013FF"},
        {"ranges of one kind, each overlapping the one after it",
         pass("CODE 1000 11FF") + pass("CODE 1100 1AFF") + pass("CODE 1A00 1BFF"), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("board.board", BoardText(c.passes));
        FlashBoard board;
        // The path is written before the case starts, so it is known when the expected text's %1%
        // is filled in.
        const std::string error = FlashErrorOf([&] { board.Load(path); });
        if (c.refused.empty())
            EXPECT_EQ(error, "(no error)");
        else
            EXPECT_EQ(error.find(std::regex_replace(c.refused, std::regex("%1%"), path)), 0u) << error;
    }
}

// A board may name a device of the most blocks any flash has in many passes: the passes are
// compared by the ranges their blocks take, never block by block, so the board is read at once.
TEST(FlashBoardFile, ManyPassesOverADeviceOfTheMostBlocksAreComparedByTheirRanges)
{
    // A device of the most blocks allowed, 0x1000 bytes each from 0, covers the whole 32-bit
    // address space.
    FlashTempFolder folder;
    folder.Write("huge.flash", "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base><page>256</page>"
                               "<block>" +
                                   std::to_string(kMostFlashBlocks) + " 0x1000</block></flash_device>");
    constexpr int kPasses = 32;
    // All passes cover the whole address space. The first is always CODE and the rest are of
    // laterKind, so "CODE" makes them all of one kind and "DATA" sets the first apart from the
    // others.
    const auto board = [&folder](const std::string& name, const char* laterKind)
    {
        std::string passes;
        for (int i = 0; i < kPasses; ++i)
            passes += std::string("<pass><loader>huge.flash</loader><range>") +
                      (i == 0 ? "CODE" : laterKind) + " 0x00000000 0xFFFFFFFF</range></pass>";
        return folder.Write(name, BoardText(passes));
    };
    FlashBoard same;
    same.Load(board("same.board", "CODE"));
    EXPECT_EQ(same.Passes().size(), size_t{kPasses}) << "ranges of one kind are left to the placement check";
    const std::string other = board("other.board", "DATA");
    FlashBoard shared;
    // Pass 1 is the only CODE pass and pass 2 the first DATA one; both reach the first block,
    // 0x00000000 - 0x00000FFF, so that pair is named.
    EXPECT_EQ(FlashErrorOf([&] { shared.Load(other); }),
              (ResFormat(DkFlashText::kPassesShareBlock) % 1 % 2 % other % "00000000" % "00000FFF").Str());
}

// Passes over ranges of their own are each compared with every other, by their runs of blocks in
// address order: a board of thousands is read, and where passes share a block, the pair named is
// the first: the earliest pass that shares a block with one before it, with the first of those.
TEST(FlashBoardFile, AmongManyPassesOfTheirOwnRangesTheFirstPairThatSharesABlockIsNamed)
{
    // Each pass reaches 16 blocks of 0x1000; it ends at offset 0xF7FF of its 64 KiB, inside the
    // block at offset 0xF000, so the bytes 0xF800-0xFFFF are outside the range but still in a
    // block it reaches.
    FlashTempFolder folder;
    folder.Write("huge.flash", "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base><page>256</page>"
                               "<block>" +
                                   std::to_string(kMostFlashBlocks) + " 0x1000</block></flash_device>");
    const auto pass = [](const char* kind, uint64_t start, uint64_t end)
    {
        std::ostringstream text;
        text << "<pass><loader>huge.flash</loader><range>" << kind << std::hex << " 0x" << start << " 0x"
             << end << "</range></pass>";
        return text.str();
    };
    // 4096 passes, one every 64 KiB from 0, each leaving the last 2 KiB of its last block free.
    std::string own;
    // Pass i + 1 starts at i * 0x10000; for example, pass 162 covers 0xA10000-0xA1F7FF.
    for (uint64_t i = 0; i < 4096; ++i)
        own += pass("CODE", i * 0x10000, i * 0x10000 + 0xF7FF);
    struct Case
    {
        const char* name;
        std::string more;
        std::string refused; // empty: the board is read
    };
    // Extra passes are numbered from 4097. The DATA range 0xA1F000-0xA20FFF reaches the last block
    // of pass 162, so the pair is 162 and 4097, although pass 4098 also meets pass 1. 0xFF0F800
    // lies in the free end of pass 4081 (0xFF0 is 4080): it is of the same kind but does not
    // overlap, so it still shares that pass's block 0x0FF0F000-0x0FF0FFFF.
    const Case cases[] = {
        {"passes of their own ranges alone", "", ""},
        {"a range of their kind inside one of them", pass("CODE", 0xA00800, 0xA00800), ""},
        {"a range of another kind in two of them, then one in the first",
         pass("DATA", 0xA1F000, 0xA20FFF) + pass("DATA", 0x800, 0x800),
         "Passes 162 and 4097 of %1% both reach the flash block 0x00A1F000 - 0x00A1FFFF"},
        {"a range of their kind in the free end of one, then another kind in the first",
         pass("CODE", 0xFF0F800, 0xFF0F8FF) + pass("DATA", 0x800, 0x800),
         "Passes 4081 and 4097 of %1% both reach the flash block 0x0FF0F000 - 0x0FF0FFFF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("board.board", BoardText(own + c.more));
        FlashBoard board;
        const std::string error = FlashErrorOf([&] { board.Load(path); });
        if (c.refused.empty())
        {
            EXPECT_EQ(error, "(no error)");
            // A read board keeps every pass: the 4096 plus the one extra pass, when there is one.
            EXPECT_EQ(board.Passes().size(), size_t{4096} + (c.more.empty() ? 0 : 1));
        }
        else
            EXPECT_EQ(error.find(std::regex_replace(c.refused, std::regex("%1%"), path)), 0u) << error;
    }
}

// The fixture board names one pass whose loader is a device file. That file describes 128 blocks
// from 0x08000000 ending at 0x08040000, and names an executable beside the fixtures.
TEST(FlashBoardFile, TheFixtureDescribesTheBoardsFlash)
{
    FlashBoard board;
    board.Load(ZEL_FLASH_FIXTURES "/SimBoard.board");
    ASSERT_EQ(board.Passes().size(), 1u);
    FlashDevice device;
    FlashPassLayout layout;
    ReadDeviceFile(board.Passes()[0].loaderPath, device, layout);
    EXPECT_EQ(device.flashBase, 0x08000000u);
    EXPECT_EQ(device.pageSize, 2048u);
    ASSERT_EQ(device.blocks.size(), 128u);
    // The end of the last block is its start plus its size, so this checks where the flash ends,
    // not the block count.
    EXPECT_EQ(device.blocks.back().start + device.blocks.back().size, 0x08040000u);
    EXPECT_EQ(device.executable, ZEL_FLASH_FIXTURES "/loader/SimBoardLoader.elf");
}

// Dictionaries are looked for under TOOLKIT_DIR/config/flashloader, subfolders included, and each
// path is resolved against its own dictionary's folder. K1 is defined twice: the test expects
// a.flashdict's definition and a logged duplicate naming b.flashdict. Entries with no path (K2) or
// a path that cannot be expanded (K3) are logged and cannot be looked up.
TEST(FlashDictionaryFiles, KeysMapToDeviceFilesAndTheFirstDefinitionWins)
{
    FlashTempFolder folder;
    UxIndexedArgVarExpander::Set("flashtest", "TOOLKIT_DIR", folder.Path().string());
    const std::string first =
        folder.Write("config/flashloader/a.flashdict",
                     "<loaders><loader><key>K1</key><path>one.flash</path></loader>"
                     "<loader><key>K2</key></loader>"
                     "<loader><key>K3</key><path>$NOPE$/x.flash</path></loader></loaders>");
    const std::string second =
        folder.Write("config/flashloader/sub/b.flashdict",
                     "<loaders><loader><key>K1</key><path>two.flash</path></loader>"
                     "<loader><key>K4</key><path>four.flash</path></loader></loaders>");
    folder.Write("config/flashloader/c.flashdict", "not xml");
    folder.Write("config/flashloader/d.flashdict", "<flash_board/>");

    // Capture starts before the dictionary is made, so messages logged while it is built or during
    // the first lookup are both caught.
    testing::internal::CaptureStderr();
    FlashDictionary dictionary;
    std::string path;
    EXPECT_TRUE(dictionary.Lookup("K1", path));
    const std::string logged = testing::internal::GetCapturedStderr();
    // The variable is removed right after the first lookup, yet the lookups below still succeed,
    // so they rely only on what the dictionary already read.
    UxIndexedArgVarExpander::Remove("flashtest", "TOOLKIT_DIR");
    EXPECT_EQ(path, (folder.Path() / "config/flashloader/one.flash").string());
    EXPECT_TRUE(dictionary.Lookup("K4", path));
    EXPECT_EQ(path, (folder.Path() / "config/flashloader/sub/four.flash").string());
    // A failed lookup returns false; these checks rely only on the result, not on path.
    EXPECT_FALSE(dictionary.Lookup("K2", path));
    EXPECT_FALSE(dictionary.Lookup("K3", path));
    EXPECT_NE(logged.find((ResFormat(DkFlashText::kDuplicateKey) % "K1" % second).Str()), std::string::npos);
    EXPECT_NE(logged.find((ResFormat(DkFlashText::kDictEntryIncomplete) % first).Str()), std::string::npos);
    EXPECT_NE(logged.find((ResFormat(DkFlashText::kDictPathNotExpanded) % "$NOPE$/x.flash" % first).Str()),
              std::string::npos);
}

// The key's path resolves to the fixtures folder once TOOLKIT_DIR points there; the variable is
// removed before the checks, so a failure cannot leave it set for other tests.
TEST(FlashDictionaryFiles, TheFixtureDictionaryNamesTheBoardsDevice)
{
    UxIndexedArgVarExpander::Set("flashtest", "TOOLKIT_DIR", ZEL_FLASH_FIXTURES);
    FlashDictionary dictionary;
    std::string path;
    const bool found = dictionary.Lookup("SimBoard256K", path);
    UxIndexedArgVarExpander::Remove("flashtest", "TOOLKIT_DIR");
    EXPECT_TRUE(found);
    EXPECT_EQ(path, ZEL_FLASH_FIXTURES "/SimBoardFlash.flash");
}

} // namespace
