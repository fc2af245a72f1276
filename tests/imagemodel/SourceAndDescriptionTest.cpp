/*
 * Checks the image model's symbol and source queries against the built target image: addresses
 * named as symbol plus offset, code and data labels, assembler symbols given as register info
 * records, line-table statements and step points, and type names parsed against the image's types.
 * Expected addresses come from the symbol listing, so the cases follow the build rather than fixed
 * numbers. The last test needs no image: it cuts line and column ranges out of a temporary file of
 * its own.
 */
#include "ImageModelFixture.h"

#include "image/ImContext.h"
#include "image/ImExpression.h"
#include "image/ImSourceText.h"
#include "image/ImSparseMemory.h"

#include <fstream>

namespace
{

TEST_F(ImageModelTest, AddressesAreDescribedByTheSymbolThatHoldsThem)
{
    auto listing = ReadSymbolListing();
    const uint64_t add = listing["add"].address;
    const uint64_t record = listing["g_record"].address;
    // An address inside a symbol is named with a hex offset, so six bytes into add reads
    // "add+0x6". The address 0x10 is expected to give an empty string.
    const std::pair<uint64_t, std::string> cases[] = {
        {add, "add"},
        {add + 6, "add+0x6"},
        {listing["scale"].address, "scale"},
        {record + 4, "g_record+0x4"},
        {listing["g_int"].address, "g_int"},
        {0x10, ""},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(m_image->DescribeAddress(address), expected) << std::hex << address;
}

TEST_F(ImageModelTest, LabelsKnowWhetherTheyMarkCodeOrData)
{
    EXPECT_TRUE(Symbol("add").isCode);
    // A linker label such as __data_start counts as data, like the variable g_int.
    EXPECT_FALSE(Symbol("__data_start").isCode);
    EXPECT_FALSE(Symbol("g_int").isCode);
}

TEST_F(ImageModelTest, AssemblerSymbolsDescribeThemselvesInTheRegisterRecordForm)
{
    auto listing = ReadSymbolListing();
    // The record's first location is in zone 0, the Memory zone in the zone table.
    DkRegisterInfoRecord data = m_image->AsmInfoRecord(Find("__data_start"));
    EXPECT_STREQ(data.name, "__data_start");
    EXPECT_STREQ(data.secondText, ".data");
    EXPECT_EQ(data.firstLocation.zone, 0u);
    EXPECT_EQ(data.firstLocation.address, listing["__data_start"].address);
    EXPECT_EQ(data.flag0, 0);
    DkRegisterInfoRecord code = m_image->AsmInfoRecord(Find("add"));
    EXPECT_STREQ(code.secondText, ".text");
    // The second location is the symbol's last byte and number0 its size in bits: a 16-byte add
    // gives address + 15 and 128.
    EXPECT_EQ(code.secondLocation.address, listing["add"].address + listing["add"].size - 1);
    EXPECT_EQ(code.number0, listing["add"].size * 8);
    EXPECT_EQ(code.flag0, 1);
    // Handle 0 yields a record with a null name.
    EXPECT_EQ(m_image->AsmInfoRecord(0).name, nullptr);
}

TEST_F(ImageModelTest, StepPointsAndStatementEndsComeFromTheLineTable)
{
    auto statements = m_image->StatementsAtSource("imagemodel_target.c", MarkerLine("add_body"));
    ASSERT_FALSE(statements.empty());
    const ImStatement* statement = m_image->Statement(statements[0]);
    EXPECT_EQ(statement->endPosition.file, statement->position.file);
    EXPECT_EQ(statement->endPosition.line, statement->position.line);
    EXPECT_EQ(statement->endPosition.column, 0u);
    // An address inside the statement, not only its start, maps back to that one statement.
    auto points = m_image->StepPointsAt(statement->start + 1);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], statements[0]);
    EXPECT_TRUE(m_image->StepPointsAt(0x10).empty());
}

TEST_F(ImageModelTest, TypeNamesParseToTheImagesTypes)
{
    ImSparseMemory memory;
    ImRegisterSet registers(ImCoreProfile::CortexM, false);
    // Parsing reads only the image's types, so empty memory and a register set without the
    // floating-point registers are enough.
    ImContext context(m_image.get(), registers, memory);
    const ImTypeTable& types = m_image->Types();
    // Spellings are normalised ("unsigned" becomes "unsigned int"), while typedef names keep their
    // own name.
    const std::pair<const char*, const char*> cases[] = {
        {"unsigned int", "unsigned int"},
        {"unsigned", "unsigned int"},
        {"long long unsigned", "unsigned long long"},
        {"struct record *", "struct record *"},
        {"u32_t", "u32_t"},
        {"enum colour", "enum colour"},
        {"char **", "char **"},
        {"handler_t", "handler_t"},
    };
    for (const auto& [text, expected] : cases)
    {
        std::string error;
        ImTypeId type = ImExpression::ParseType(text, context, error);
        // ParseType returns 0 on failure and explains why in error; ASSERT stops the loop on the
        // first failure with that text.
        ASSERT_NE(type, 0u) << text << ": " << error;
        EXPECT_EQ(types.Name(type), expected) << text;
    }
    std::string scratch;
    // 40 bytes: tag and padding 4, count 4, origin 4, corners 8, padding to 24 for the 8-aligned
    // stamp, stamp 8, next 4, then padding to a multiple of 8.
    EXPECT_EQ(types.SizeOf(ImExpression::ParseType("struct record", context, scratch)), 40u);
    // Each failure returns 0 with exactly this message: a variable is not a type, an unknown
    // struct tag, a bad specifier mix, a trailing name, and empty text.
    const std::pair<const char*, const char*> failures[] = {
        {"g_int", "'g_int' is not a type"},
        {"struct nothing", "unknown type tag 'nothing'"},
        {"unsigned float", "syntax error: 'unsigned float' is not a type"},
        {"int x", "syntax error at 'x'"},
        {"", "syntax error: empty type"},
    };
    for (const auto& [text, expected] : failures)
    {
        std::string error;
        EXPECT_EQ(ImExpression::ParseType(text, context, error), 0u) << text;
        EXPECT_EQ(error, expected) << text;
    }
}

TEST(ImSourceText, RangesOfLinesAndColumnsComeOutOfTheFile)
{
    std::string path = ::testing::TempDir() + "imagemodel_source.c";
    {
        std::ofstream out(path, std::ios::binary);
        // The first line ends in CRLF, yet it is expected back as "int a;\n".
        out << "int a;\r\nint b = 2;\nreturn a + b;\n";
    }
    struct Case
    {
        int64_t firstLine, firstColumn, lastLine, lastColumn;
        const char* expected;
    };
    const Case cases[] = {
        {0, -1, 0, -1, "int a;\n"}, {0, -1, 2, -1, "int a;\nint b = 2;\nreturn a + b;\n"},
        {1, 4, 1, 8, "b = 2"},      {1, 4, 2, 5, "b = 2;\nreturn"},
        {2, 7, 2, 100, "a + b;"},   {2, -1, 9, -1, "return a + b;\n"},
    };
    for (const Case& c : cases)
    {
        auto text = ImSourceText::Get(path, c.firstLine, c.firstColumn, c.lastLine, c.lastColumn);
        ASSERT_TRUE(text.has_value()) << c.expected;
        EXPECT_EQ(*text, c.expected);
    }
    // A first line past the end, a range running backwards and a missing file all give no value.
    EXPECT_FALSE(ImSourceText::Get(path, 5, -1, 6, -1).has_value());
    EXPECT_FALSE(ImSourceText::Get(path, 2, -1, 1, -1).has_value());
    EXPECT_FALSE(ImSourceText::Get("/nonexistent/file.c", 0, -1, 0, -1).has_value());
}

} // namespace
