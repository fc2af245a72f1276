// The model's statements against the line tables as the cross toolchain decodes them, for the
// test firmware and the test program, each built without and with optimisation.
#include "ImageModelFixture.h"
#include "firmware/ZelFirmwarePaths.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

namespace
{

struct BuiltImage
{
    const char* label;
    const char* elf;
};

constexpr BuiltImage kImages[] = {
    {"firmware -O0", ZEL_FIRMWARE_O0_ELF},
    {"firmware -O1", ZEL_FIRMWARE_ELF},
    {"program -O0", ZEL_IMAGEMODEL_PROGRAM_O0_ELF},
    {"program -O1", ZEL_IMAGEMODEL_PROGRAM_O1_ELF},
    {"program -O1 DWARF 4", ZEL_IMAGEMODEL_PROGRAM_O1_DWARF4_ELF},
};

// One row of the decoded line table.
struct Row
{
    std::string file; // as the table names it
    uint32_t line = 0;
    uint64_t address = 0;
    bool isStatement = false;
    bool endsSequence = false;
};

struct PipeCloser
{
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// "main.c   48   0x80000d0   1   x": file, line ("-" ends a sequence), address, an optional
// view number and the statement mark.
std::vector<Row> DecodedLineTable(const std::string& elf)
{
    const std::string command = std::string(ZEL_ARM_OBJDUMP) + " --dwarf=decodedline " + elf;
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::vector<Row> rows;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
    {
        std::istringstream fields(buffer);
        std::vector<std::string> words;
        std::string word;
        while (fields >> word)
            words.push_back(word);
        if (words.size() < 3 || words[2].rfind("0x", 0) != 0)
            continue;
        Row row;
        row.file = words[0];
        row.endsSequence = words[1] == "-";
        if (!row.endsSequence)
            row.line = static_cast<uint32_t>(std::stoul(words[1]));
        row.address = std::stoull(words[2], nullptr, 16);
        row.isStatement = words.back() == "x";
        rows.push_back(row);
    }
    if (rows.empty())
        throw std::runtime_error("no line table rows from " + command);
    return rows;
}

std::unique_ptr<ImImage> LoadOrFail(const char* elf)
{
    std::string error;
    auto image = ImImage::Load(elf, error);
    if (image == nullptr)
        throw std::runtime_error(error);
    return image;
}

} // namespace

// A row that shares its address with the next one still places its line there: a breakpoint
// on the line lands at that address, as it does in other debuggers.
TEST(LineTable, EveryRowPlacesItsLineAtItsAddress)
{
    for (const BuiltImage& built : kImages)
    {
        SCOPED_TRACE(built.label);
        auto image = LoadOrFail(built.elf);
        for (const Row& row : DecodedLineTable(built.elf))
        {
            if (row.endsSequence)
                continue;
            bool placed = false;
            for (ImStatementId id : image->StatementsAtSource(row.file, row.line))
                placed = placed || image->Statement(id)->start == row.address;
            EXPECT_TRUE(placed) << row.file << ":" << row.line << " at 0x" << std::hex << row.address;
        }
    }
}

// Of the rows at one address, the code belongs to the last one, or, when the last does not begin
// a statement, to the last one before it that does; no other row has code there.
TEST(LineTable, EachAddressWithCodeBelongsToOneLine)
{
    for (const BuiltImage& built : kImages)
    {
        SCOPED_TRACE(built.label);
        auto image = LoadOrFail(built.elf);
        const std::vector<Row> rows = DecodedLineTable(built.elf);
        for (size_t first = 0; first < rows.size();)
        {
            size_t after = first + 1;
            while (after < rows.size() && !rows[after].endsSequence &&
                   rows[after].address == rows[first].address)
                ++after;
            if (rows[first].endsSequence || after == rows.size() ||
                rows[after].address <= rows[first].address)
            {
                first = after;
                continue;
            }
            size_t owner = after - 1;
            for (size_t candidate = owner; !rows[owner].isStatement && candidate-- > first;)
            {
                if (rows[candidate].isStatement)
                    owner = candidate;
            }
            const uint64_t address = rows[first].address;
            auto statements = image->StatementsAt(address);
            ASSERT_EQ(statements.size(), 1u) << "at 0x" << std::hex << address;
            const ImStatement* statement = image->Statement(statements[0]);
            EXPECT_EQ(statement->position.line, rows[owner].line) << "at 0x" << std::hex << address;
            EXPECT_EQ(statement->end, rows[after].address) << "at 0x" << std::hex << address;
            EXPECT_EQ(image->StepPointsAt(address).size(), rows[owner].isStatement ? 1u : 0u)
                << "at 0x" << std::hex << address;
            first = after;
        }
    }
}

// What another debugger answers for lines of the firmware built with optimisation whose rows all
// share their address with a following row: where a breakpoint on the line lands, and which
// line the code there belongs to.
TEST(LineTable, LinesWithoutCodeOfTheirOwnLandWhereTheNextLinesCodeStarts)
{
    auto image = LoadOrFail(ZEL_FIRMWARE_ELF);
    const std::string main = std::string(ZEL_FIRMWARE_SOURCE_DIR) + "/main.c";
    const std::string startup = std::string(ZEL_FIRMWARE_SOURCE_DIR) + "/startup.c";
    struct Case
    {
        std::string file;
        uint32_t line;
        uint32_t lineOfTheCode;
    };
    const Case cases[] = {
        // The call of ServeRequests, inlined: its first statement holds the code.
        {"main.c", LineContainingIn(main, "ServeRequests();"), LineContainingIn(main, "if (g_printRequest)")},
        {"main.c", LineContainingIn(main, "    for (;;)"), LineContainingIn(main, "LoopBody();")},
        // The closing brace of the empty loop body that waits for the FIFO.
        {"main.c", LineContainingIn(main, "while (ITM_PORT0_32 == 0)") + 2,
         LineContainingIn(main, "while (ITM_PORT0_32 == 0)")},
        // A function's opening brace and its first statement.
        {"main.c", LineContainingIn(main, "void SysTickHandler(void)") + 1,
         LineContainingIn(main, "g_tickCount++;")},
        {"startup.c", LineContainingIn(startup, "void* memcpy(") + 1,
         LineContainingIn(startup, "while (len--)")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file + ":" + std::to_string(c.line));
        ASSERT_NE(c.line, 0u);
        auto placed = image->StatementsAtSource(c.file, c.line);
        ASSERT_FALSE(placed.empty());
        const ImStatement* statement = image->Statement(placed.front());
        EXPECT_EQ(statement->end, statement->start); // no code of its own
        auto there = image->StatementsAt(statement->start);
        ASSERT_EQ(there.size(), 1u);
        EXPECT_EQ(image->Statement(there[0])->position.line, c.lineOfTheCode);
    }
}

// Stepping goes from code to code: a position without code of its own is never the next one.
TEST(LineTable, TheNextStatementAlwaysHasCode)
{
    for (const BuiltImage& built : kImages)
    {
        SCOPED_TRACE(built.label);
        auto image = LoadOrFail(built.elf);
        for (ImStatementId id = 1; id <= image->StatementCount(); ++id)
        {
            ImStatementId next = image->NextStatement(id);
            if (next != 0)
            {
                EXPECT_GT(image->Statement(next)->end, image->Statement(next)->start);
            }
        }
    }
}

// A source file is the file a path reaches, however the program and the user name it. A program
// whose sources are named relative to the folder the compiler ran in, or one compiled through a
// symbolic link to their folder, has its lines and functions at the files there (by the names it
// gives them). A full path finds a line, also one that climbs through "..", or one through a link
// to the source tree (in full or from the working folder), and so does the file's name alone; a
// full path of another folder does not, however it ends, nor does a copy of the file elsewhere. A
// name with part of its folder is the program's name's last part: the program compiled through a
// link names the link's folder. The files that hold none of the program's code are told from those
// that hold some elsewhere.
TEST(LineTable, ASourceFileIsTheFileAPathReachesHoweverEitherSideNamesIt)
{
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("linetable-files-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "copy");
    std::filesystem::create_directory_symlink(
        (std::filesystem::path(ZEL_FIRMWARE_SOURCE_DIR) / ".." / "..").lexically_normal(), folder / "L");
    std::filesystem::copy_file(std::string(ZEL_FIRMWARE_SOURCE_DIR) + "/main.c", folder / "copy" / "main.c");
    const std::string main = std::string(ZEL_FIRMWARE_SOURCE_DIR) + "/main.c";
    const std::string throughLink = (folder / "L" / "tests" / "firmware" / "main.c").string();
    const uint32_t line = LineContainingIn(main, "int32_t next = g_counter + 1;");
    ASSERT_NE(line, 0u);
    const struct
    {
        std::string file;
        bool found;
        bool byItsFolder = false; // found by the folder the program names
    } cases[] = {
        {main, true},
        {std::string(ZEL_FIRMWARE_SOURCE_DIR) + "/../firmware/./main.c", true},
        {"main.c", true},
        {"firmware/main.c", true, true},
        {throughLink, true},
        {std::filesystem::path(throughLink).lexically_relative(std::filesystem::current_path()).string(),
         true},
        {(folder / "L" / "tests" / "firmware" / ".." / "firmware" / "main.c").string(), true},
        {std::string(ZEL_FIRMWARE_LINKED_SOURCE_DIR) + "/main.c", true},
        {"/firmware/main.c", false},
        {"/elsewhere" + main, false},
        {"other/main.c", false},
        {(folder / "copy" / "main.c").string(), false},
    };
    const struct
    {
        const char* elf;
        std::string named; // the file as the program names it
        bool namesItsFolder = true;
    } programs[] = {
        {ZEL_FIRMWARE_ELF, main},
        {ZEL_FIRMWARE_RELATIVE_ELF, main},
        {ZEL_FIRMWARE_LINKED_ELF, std::string(ZEL_FIRMWARE_LINKED_SOURCE_DIR) + "/main.c", false},
    };
    for (const auto& program : programs)
    {
        SCOPED_TRACE(program.elf);
        auto image = LoadOrFail(program.elf);
        const ImSymbol* loopBody = image->Symbol(image->Lookup("LoopBody", ImSymFunction));
        ASSERT_NE(loopBody, nullptr);
        EXPECT_EQ(loopBody->position.file, program.named);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.file);
            const bool found = c.found && (program.namesItsFolder || !c.byItsFolder);
            const std::vector<ImStatementId> placed = image->StatementsAtSource(c.file, line);
            EXPECT_EQ(!placed.empty(), found);
            EXPECT_EQ(image->HasSourceFile(c.file), found);
            for (const ImStatementId id : placed)
                EXPECT_EQ(image->Statement(id)->position.file, program.named);
        }
        EXPECT_TRUE(image->StatementsAtSource(throughLink, 2).empty());
        EXPECT_FALSE(image->HasSourceFile("nosuchfile.c"));
    }
    std::filesystem::remove_all(folder);
}

// A program compiled in a folder reached through a symbolic link ("other/blink", which leads to
// "real/build") names its sources from there with "..": after the link, ".." is the folder the
// link's target lies in, so "other/blink/../src/main.c" is "real/src/main.c", and the program's
// name keeps its "..". That file is found by its own path (in full or from the working folder),
// by the program's name for it, by its name alone and with its folder; "other/src/main.c" is none
// of the program's files, whether nothing is there or a copy of the file.
TEST(LineTable, AProgramCompiledThroughALinkNamesTheFilesItsFoldersLinkReaches)
{
    const uint32_t line =
        LineContainingIn(std::string(ZEL_FIRMWARE_SOURCE_DIR) + "/main.c", "int32_t next = g_counter + 1;");
    ASSERT_NE(line, 0u);
    const struct
    {
        std::string root;
        bool decoy; // other/src holds a copy of main.c
    } layouts[] = {{ZEL_FIRMWARE_CLIMBING_ROOT, false}, {ZEL_FIRMWARE_CLIMBING_DECOY_ROOT, true}};
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.root);
        const std::filesystem::path root(layout.root);
        ASSERT_TRUE(std::filesystem::is_symlink(root / "other" / "blink"));
        ASSERT_EQ(std::filesystem::exists(root / "other" / "src" / "main.c"), layout.decoy);
        auto image = LoadOrFail((root / "real" / "build" / "zel_firmware_climbing.elf").c_str());
        const std::string named = (root / "other" / "blink" / ".." / "src" / "main.c").string();
        const ImSymbol* loopBody = image->Symbol(image->Lookup("LoopBody", ImSymFunction));
        ASSERT_NE(loopBody, nullptr);
        EXPECT_EQ(loopBody->position.file, named);
        const std::filesystem::path real = root / "real" / "src" / "main.c";
        const struct
        {
            std::string file;
            bool found;
        } cases[] = {
            {real.string(), true},
            {real.lexically_relative(std::filesystem::current_path()).string(), true},
            {named, true},
            {(root / "real" / "build" / ".." / "src" / "main.c").string(), true},
            {"main.c", true},
            {"src/main.c", true},
            {(root / "other" / "src" / "main.c").string(), false},
            {(root / "other" / "blink" / "src" / "main.c").string(), false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.file);
            const std::vector<ImStatementId> placed = image->StatementsAtSource(c.file, line);
            EXPECT_EQ(!placed.empty(), c.found);
            EXPECT_EQ(image->HasSourceFile(c.file), c.found);
            for (const ImStatementId id : placed)
                EXPECT_EQ(image->Statement(id)->position.file, named);
        }
    }
}
