/*
 * Exercises ImExpression from parsing through evaluation and formatting against the test image. It
 * covers variables of each kind, member, index and pointer operators, bit-fields, C arithmetic,
 * comparisons, casts, sizeof, the conditional operator, assignment, radix formats and error
 * messages. The fixture loads the image's initial memory, points PC at Reset_Handler and builds a
 * context over m_registers and m_memory. Each test therefore starts from the image's initial data
 * unless it writes memory itself. Each table of Case rows runs through Check with the fixture's
 * Evaluate, which returns either the formatted text or "error: " followed by the message.
 */
#include "ImageModelFixture.h"

#include "image/ImContext.h"
#include "image/ImExpression.h"
#include "image/ImSparseMemory.h"
#include "image/ImZoneTable.h"

#include <cstdio>

namespace
{

// The image's initial memory, an M-profile core's registers and a context over them.
class ExpressionTest : public ImageModelTest
{
protected:
    void SetUp() override
    {
        ImageModelTest::SetUp();
        m_memory.LoadImage(*m_image);
        m_listing = ReadSymbolListing();
        // PC is written before the context exists, so from its first query the context has a
        // readable execution location inside Reset_Handler.
        SetRegister("PC", static_cast<uint32_t>(m_listing["Reset_Handler"].address));
        m_context = std::make_unique<ImContext>(m_image.get(), m_registers, m_memory);
    }

    void SetRegister(const char* name, uint32_t value)
    {
        m_memory.Put32(ImZoneRegisters, m_registers.Find(name)->address, value);
    }

    // Formats the value as 0x followed by at least eight uppercase hex digits, the same text the
    // Natural format gives for 32-bit pointers, so expected strings can be built from listing
    // addresses.
    std::string Hex(uint64_t value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
        return text;
    }

    // The value's text, or "error: <text>" when parsing, evaluating or reading fails.
    std::string Evaluate(const std::string& text, ImFormat format = ImFormat::Natural)
    {
        std::string error;
        auto expression = ImExpression::Parse(text, m_image.get(), error);
        if (expression == nullptr)
            return "error: " + error;
        ImValue value;
        if (!expression->Evaluate(*m_context, value, error))
            return "error: " + error;
        std::string out;
        if (!m_context->Format(value, format, out, error))
            return "error: " + error;
        return out;
    }

    ImSparseMemory m_memory;
    ImRegisterSet m_registers{ImCoreProfile::CortexM, true};
    std::unique_ptr<ImContext> m_context;
    std::map<std::string, NmEntry> m_listing;
};

struct Case
{
    std::string expression;
    std::string expected;
};

// The test argument is unused; each row's expression is passed to evaluate and compared, and the
// expression text is attached to any failure.
void Check(ExpressionTest& test, const std::vector<Case>& cases,
           const std::function<std::string(const std::string&)>& evaluate)
{
    (void)test;
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

TEST_F(ExpressionTest, VariablesOfEveryKindReadFromTargetMemory)
{
    // Natural format prints chars as number plus quoted character, enums by enumerator name,
    // arrays and structures in braces, and pointers in hex. A function name prints as its address
    // with bit 0 cleared plus its name in angle brackets.
    const std::vector<Case> cases = {
        {"g_char", "65 'A'"},
        {"g_short", "-1234"},
        {"g_int", "123456"},
        {"g_ull", "1234605616436508552"},
        {"g_float", "1.5"},
        {"g_double", "-2.25"},
        {"g_colour", "COLOUR_BLUE"},
        {"g_u32", "7"},
        {"g_array", "{10, 20, 30, 40, 50}"},
        {"g_record.origin", "{x = 4, y = -5}"},
        {"g_int_ptr", Hex(m_listing["g_int"].address)},
        {"g_handler", Hex(m_listing["add"].address | 1)}, // a Thumb function pointer keeps its bit 0
        {"add", Hex(m_listing["add"].address & ~uint64_t{1}) + " <add>"},
        {"COLOUR_GREEN", "COLOUR_GREEN"},
        // A label reads as a word: g_char, a padding byte and g_short.
        {"__data_start", std::to_string(0xFB2E0041u)},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
}

TEST_F(ExpressionTest, MemberIndexAndPointerOperatorsReachNestedData)
{
    // Element addresses step by four bytes, so &g_array[1] is array + 4. Pointer subtraction
    // counts elements, giving 3 - 1 = 2, not a byte difference of 8. &g_record.corners[1] is the
    // structure address plus the corners offset read from the image plus 4.
    const uint64_t array = m_listing["g_array"].address;
    const std::vector<Case> cases = {
        {"g_array[2]", "30"},
        {"g_array[0] + g_array[4]", "60"},
        {"*g_int_ptr", "123456"},
        {"*(g_array + 4)", "50"},
        {"&g_array[1]", Hex(array + 4)},
        {"&g_array[3] - &g_array[1]", "2"},
        {"&g_array[1] < &g_array[3]", "1"},
        {"g_int_ptr == &g_int", "1"},
        {"g_record.tag", "82 'R'"},
        {"g_record.origin.y", "-5"},
        {"g_record.corners[1].x", "8"},
        {"g_record.stamp", "99"},
        {"g_record_ptr->count", "3"},
        {"g_record_ptr->next->next->corners[0].y", "7"},
        {"(*g_record_ptr).origin.x", "4"},
        {"&g_record.corners[1]", Hex(m_listing["g_record"].address + ReadWord("k_offset_corners") + 4)},
        {"((struct record *)&g_record)->count", "3"},
        {"*(int *)" + Hex(m_listing["g_int"].address), "123456"},
        {"g_array[1] + g_record.count", "23"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
}

TEST_F(ExpressionTest, BitFieldsReadOutOfTheirStructure)
{
    // level is a signed field, so its bits read back as -3. mode * 2 + level is 5 * 2 - 3 = 7. A
    // bit-field has no address of its own, so & on it fails.
    const std::vector<Case> cases = {
        {"g_flags.ready", "1"},
        {"g_flags.mode", "5"},
        {"g_flags.level", "-3"},
        {"g_flags.after", "119 'w'"},
        {"g_flags.mode * 2 + g_flags.level", "7"},
        {"g_flags", "{ready = 1, mode = 5, level = -3, after = 119 'w'}"},
        {"&g_flags.mode", "error: cannot take the address of a value that is not in memory"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
    // The layout checks tie the readings above to the type: mode spans 3 bits from bit 1, level
    // starts at bit 4, and after is an ordinary member (bit size 0) at byte offset 1.
    const ImType* flags = m_image->Types().Resolved(Symbol("g_flags").type);
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->fields.size(), 4u);
    EXPECT_EQ(flags->fields[1].bitSize, 3u);
    EXPECT_EQ(flags->fields[1].bitOffset, 1u);
    EXPECT_EQ(flags->fields[2].bitOffset, 4u);
    EXPECT_EQ(flags->fields[3].bitSize, 0u);
    EXPECT_EQ(flags->fields[3].offset, 1u);
}

TEST_F(ExpressionTest, OlderDebugInformationReadsTheSame)
{
    std::string error;
    // The same program built with DWARF 4 debug information is loaded into its own memory and
    // context. Each expression must format exactly as the fixture's image formats it, and line
    // lookup must still find add_body.
    auto older = ImImage::Load(ZEL_IMAGEMODEL_DWARF4_ELF, error);
    ASSERT_NE(older, nullptr) << error;
    ImSparseMemory memory;
    memory.LoadImage(*older);
    ImContext context(older.get(), m_registers, memory);
    const std::vector<std::string> expressions = {
        "g_flags",   "g_record", "g_array", "g_colour", "g_record_ptr->next->corners[1].y",
        "g_handler", "g_ull",
    };
    for (const std::string& text : expressions)
    {
        auto expression = ImExpression::Parse(text, older.get(), error);
        ASSERT_NE(expression, nullptr) << error;
        ImValue value;
        ASSERT_TRUE(expression->Evaluate(context, value, error)) << text << ": " << error;
        std::string out;
        ASSERT_TRUE(context.Format(value, ImFormat::Natural, out, error)) << error;
        EXPECT_EQ(out, Evaluate(text)) << text;
    }
    auto statements = older->StatementsAtSource("imagemodel_target.c", MarkerLine("add_body"));
    EXPECT_FALSE(statements.empty());
}

TEST_F(ExpressionTest, ArithmeticFollowsCOnA32BitTarget)
{
    // Integer arithmetic uses 32-bit int and unsigned int. 0xFFFFFFFF + 1 wraps to 0 and
    // 2147483647 + 1 wraps to INT_MIN. 1 << 40 gives 0, 5u - 6 wraps to 4294967295, and 4294967296
    // only fits in a wider type. A leading 0 means octal, so 010 is 8. g_float (1.5) * 2 is 3, and
    // -2.25 + 1.5 is -0.75.
    const std::vector<Case> cases = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"-7 % 3", "-1"},
        {"7.0 / 2", "3.5"},
        {"1.5e1", "15"},
        {"1 << 4", "16"},
        {"-16 >> 2", "-4"},
        {"1 << 40", "0"},
        {"0xF0 & 0x3C", "48"},
        {"0xF0 | 0x0F", "255"},
        {"0xFF ^ 0x0F", "240"},
        {"~0", "-1"},
        {"-(-5)", "5"},
        {"+3", "3"},
        {"'a' + 1", "98"},
        {"'\\n'", "10"},
        {"0xFFFFFFFF", "4294967295"},
        {"0xFFFFFFFF + 1", "0"},
        {"2147483647 + 1", "-2147483648"},
        {"4294967296", "4294967296"},
        {"010", "8"},
        {"5u - 6", "4294967295"},
        {"g_ull + 1", "1234605616436508553"},
        {"g_float * 2", "3"},
        {"g_double + g_float", "-0.75"},
        {"COLOUR_GREEN * 10", "20"},
        {"g_short * 2", "-2468"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
}

TEST_F(ExpressionTest, ComparisonAndLogicalOperatorsGiveZeroOrOne)
{
    // -1 < 0u is false because -1 converts to unsigned before the comparison. The short-circuit
    // rows prove the right side is skipped: an unknown name or a division by zero there raises no
    // error.
    const std::vector<Case> cases = {
        {"3 < 4", "1"},
        {"4 <= 4", "1"},
        {"5 > 6", "0"},
        {"5 >= 6", "0"},
        {"2 == 2", "1"},
        {"2 != 2", "0"},
        {"!0", "1"},
        {"!5", "0"},
        {"1 && 0", "0"},
        {"1 && 2", "1"},
        {"0 || 0", "0"},
        {"0 || 3", "1"},
        {"-1 < 0u", "0"},
        {"-1 < 0", "1"},
        {"1.5 > 1", "1"},
        {"g_colour == COLOUR_BLUE", "1"},
        // The right side is not evaluated when the left decides.
        {"0 && (1 / 0)", "0"},
        {"1 || (1 / 0)", "1"},
        {"0 && nothing", "0"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
}

TEST_F(ExpressionTest, CastsConvertToBaseAndPointerTypes)
{
    // Narrowing keeps the low bits: 300 - 256 is 44 (','), and 70000 - 65536 is 4464. The low byte
    // of 123456 (0x1E240) is 0x40, '@'. g_short -1234 as u32_t is 2^32 - 1234 = 4294966062.
    // Floating values out of range clamp to the target's limits, and (_Bool) prints true or false.
    const std::vector<Case> cases = {
        {"(unsigned char)300", "44 ','"},
        {"(short)70000", "4464"},
        {"(int)3.7", "3"},
        {"(int)-3.7", "-3"},
        {"(float)1 / 3", "0.333333343"},
        {"(double)1 / 3", "0.33333333333333331"},
        {"(unsigned int)-1", "4294967295"},
        {"(unsigned)-1", "4294967295"},
        {"(u32_t)g_short", "4294966062"},
        {"(char)g_int", "64 '@'"},
        {"(long long)g_int * 100000", "12345600000"},
        {"(unsigned long long)-1", "18446744073709551615"},
        {"(_Bool)7", "true"},
        {"(int)1e30", "2147483647"}, // saturated, never undefined
        {"(int)-1e30", "-2147483648"},
        {"(unsigned char)-5.0", "0 '\\x00'"},
        {"(long long)1e300", "9223372036854775807"},
        {"(int *)0x100", "0x00000100"},
        {"(enum colour)2", "COLOUR_GREEN"},
        {"(const volatile int)5", "5"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
}

TEST_F(ExpressionTest, ProblemsAreReportedAsTheUserWouldReadThem)
{
    // Parse errors quote the offending token or name what was expected at the end. Evaluation
    // errors name the operator, member or type involved, and memory errors give the zone and
    // address. A 300-deep parenthesis nest exceeds the parser's depth limit.
    const std::vector<Case> cases = {
        {"foo", "error: unknown symbol 'foo'"},
        {"g_int + foo * 2", "error: unknown symbol 'foo'"},
        {"", "error: syntax error: empty expression"},
        {"1 +", "error: syntax error at end of expression"},
        {"(1 + 2", "error: syntax error at end of expression, expected ')'"},
        {"g_int g_int", "error: syntax error at 'g_int'"},
        {"3 $ 4", "error: syntax error at '$'"},
        {"g_record.", "error: syntax error at end of expression, expected a member name"},
        {"g_array[1", "error: syntax error at end of expression, expected ']'"},
        {"0x", "error: syntax error at '0x'"},
        {"09", "error: syntax error at '09'"},
        {"99999999999999999999", "error: integer constant '99999999999999999999' is too large"},
        {"'ab'", "error: syntax error at 'ab'"},
        {"int", "error: syntax error at 'int'"},
        {"1 / 0", "error: division by zero"},
        {"5 % (2 - 2)", "error: division by zero"},
        {"1.0 / 0", "error: division by zero"},
        {"g_record.missing", "error: no member named 'missing' in 'struct record'"},
        {"g_int.x", "error: member 'x' requested of 'int', which is not a structure or union"},
        {"g_int_ptr->x", "error: member 'x' requested of 'int', which is not a structure or union"},
        {"*g_int", "error: operand of '*' is not a pointer but 'int'"},
        {"g_int[0]", "error: operand of '[]' is not a pointer but 'int'"},
        {"&5", "error: cannot take the address of a value that is not in memory"},
        {"&PC", "error: cannot take the address of a register"},
        {"g_record + 1", "error: invalid operand of type 'struct record' to '+'"},
        {"g_int_ptr + g_int_ptr", "error: invalid operands to '+': two pointers"},
        {"1.5 % 2", "error: invalid operands to '%': floating value"},
        {"~1.5", "error: invalid operand of type 'double' to '~'"},
        {"(struct nothing *)0", "error: unknown type tag 'nothing'"},
        {"(struct record)g_record", "error: cannot cast to 'struct record'"},
        {"u32_t", "error: 'u32_t' names a type, not a value"},
        {"*(void *)g_int_ptr", "error: cannot dereference 'void *'"},
        {"*(int *)0x10", "error: cannot read memory at Memory:0x00000010"},
        {std::string(300, '(') + "1" + std::string(300, ')'), "error: expression nests too deeply"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
}

// sizeof gives an int and reads nothing of its operand; the conditional operator evaluates only
// the operand its condition picks, and that operand, as it is, is the result.
TEST_F(ExpressionTest, SizeofAndTheConditionalOperator)
{
    // sizeof follows C promotion, so g_char + g_char has size 4, while void and a function have
    // size 1. Per the leading comment, a conditional gives its chosen operand unconverted, so
    // sizeof of a g_char pick is 1. That result can be a place in memory, which is why & and
    // .count work on it.
    const std::vector<Case> cases = {
        {"sizeof(int)", "4"},
        {"sizeof(char)", "1"},
        {"sizeof(unsigned long long)", "8"},
        {"sizeof(struct record)", "40"},
        {"sizeof(u32_t *)", "4"},
        {"sizeof g_record", "40"},
        {"sizeof(g_array)", "20"},
        {"sizeof g_array / sizeof g_array[0]", "5"},
        {"sizeof g_record.corners", "8"},
        {"sizeof *g_record_ptr", "40"},
        {"sizeof g_int + 2", "6"},
        {"-sizeof(int)", "-4"},
        {"sizeof(g_ull + 1)", "8"},
        {"sizeof(g_char + g_char)", "4"},
        {"sizeof(void)", "1"},
        {"sizeof add", "1"},
        // Not evaluated: no division, no memory read.
        {"sizeof(1 / 0)", "4"},
        {"sizeof *(int *)0x10", "4"},
        {"sizeof(g_flags.mode)", "4"},
        {"g_int > 0 ? 1 : 2", "1"},
        {"g_int < 0 ? 1 : 2", "2"},
        {"1 ? 2 : 3 ? 4 : 5", "2"},
        {"0 ? 2 : 0 ? 4 : 5", "5"},
        {"(0 ? 2 : 3) + 1", "4"},
        {"0 ? 1 : 2.5", "2.5"},
        {"1 ? g_char : g_int", "65 'A'"},
        {"1 ? 7 : 1 / 0", "7"},
        {"0 ? *(int *)0x10 : g_int", "123456"},
        {"(g_int ? g_record : g_record).count", "3"},
        {"g_array[g_int ? 1 : 2]", "20"},
        {"sizeof(g_int ? g_char : g_int)", "1"},
        {"g_record_ptr ? g_record_ptr->count : -1", "3"},
        {"&(1 ? g_int : g_bss)", Hex(m_listing["g_int"].address)},
        {"sizeof", "error: syntax error at end of expression"},
        {"sizeof(struct nothing)", "error: unknown type tag 'nothing'"},
        {"1 ? 2", "error: syntax error at end of expression, expected ':'"},
        {"1 ? : 2", "error: syntax error at ':'"},
        {"1 : 2", "error: syntax error at ':'"},
        {"g_record ? 1 : 2", "error: invalid operand of type 'struct record' to '?:'"},
        {"*(int *)0x10 ? 1 : 2", "error: cannot read memory at Memory:0x00000010"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });
}

// An assignment writes the value, converted to the target's type, where the target lies, and
// reads as the target afterwards; it binds right to left and below the conditional operator.
// Comparisons keep their meaning, and inside sizeof nothing is written.
TEST_F(ExpressionTest, AssignmentsWriteWhereTheirTargetLies)
{
    // The rows share memory and run in order, so each reading depends on the writes before it.
    // g_int_ptr is pointed at g_array[2] (array + 8), and *g_int_ptr then reads 30. 70000 stored
    // in a short reads back 4464. The sizeof row writes nothing, so g_array[0] stays 5.
    const uint64_t array = m_listing["g_array"].address;
    const std::vector<Case> cases = {
        {"g_array[1] = 77", "77"},
        {"g_array[1]", "77"},
        {"g_array[1] == 77", "1"},
        {"g_int_ptr = &g_array[2]", Hex(array + 8)},
        {"*g_int_ptr", "30"},
        {"g_array[3] = g_array[4] = 9", "9"},
        {"g_array[3] + g_array[4]", "18"},
        {"g_short = 70000", "4464"},
        {"g_array[0] = 1 ? 5 : 6", "5"},
        {"sizeof(g_array[0] = 1)", "4"},
        {"g_array[0]", "5"},
        {"3 = 4", "error: the left side of '=' is not a place in the target"},
        {"g_array[0] =", "error: syntax error at end of expression"},
    };
    Check(*this, cases, [this](const std::string& text) { return Evaluate(text); });

    // The place an assignment writes, as written; none for what assigns nothing at its top.
    const std::pair<const char*, const char*> targets[] = {
        {"g_array[1] = 77", "g_array[1]"},
        {"  *g_int_ptr  =9", "*g_int_ptr"},
        {"g_array[3] = g_array[4] = 9", "g_array[3]"},
        {"g_array[1] == 77", ""},
        {"(g_array[0] = 1)", "g_array[0]"},
        {"sizeof(g_array[0] = 1)", ""},
    };
    // AssignedTarget returns the left side of a top-level assignment with surrounding spaces and
    // outer parentheses removed. It is empty when the top operator is not =, as for == or sizeof.
    for (const auto& [text, target] : targets)
    {
        std::string error;
        const auto expression = ImExpression::Parse(text, m_image.get(), error);
        ASSERT_TRUE(expression) << text << ": " << error;
        EXPECT_EQ(expression->AssignedTarget(), target) << text;
    }
}

TEST_F(ExpressionTest, FormatsShowIntegersInEachRadix)
{
    struct FormatCase
    {
        std::string expression;
        ImFormat format;
        std::string expected;
    };
    // Radix formats show the value's own width and bits: -1234 in 16 bits is 64302, 0xFB2E. 65 is
    // 0b01000001 and 0101 in octal. g_float 1.5 shows its IEEE bit pattern. Structure members each
    // keep their own width, so -5 is 0xFFFB.
    const std::vector<FormatCase> cases = {
        {"g_short", ImFormat::Hex, "0xFB2E"},
        {"g_short", ImFormat::Unsigned, "64302"},
        {"g_short", ImFormat::Decimal, "-1234"},
        {"g_char", ImFormat::Binary, "0b01000001"},
        {"g_char", ImFormat::Octal, "0101"},
        {"g_int", ImFormat::Char, "'@'"},
        {"g_float", ImFormat::Hex, "0x3FC00000"},
        {"g_colour", ImFormat::Decimal, "40"},
        {"g_record.origin", ImFormat::Hex, "{x = 0x0004, y = 0xFFFB}"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(Evaluate(c.expression, c.format), c.expected) << c.expression;
}

TEST_F(ExpressionTest, ParsedExpressionsEvaluateAgainAgainstCurrentMemory)
{
    std::string error;
    auto expression = ImExpression::Parse("g_array[1] * 2", m_image.get(), error);
    ASSERT_NE(expression, nullptr) << error;
    EXPECT_EQ(expression->Text(), "g_array[1] * 2");
    ImValue value;
    int64_t number = 0;
    ASSERT_TRUE(expression->Evaluate(*m_context, value, error)) << error;
    ASSERT_TRUE(m_context->ToInteger(value, number, error));
    EXPECT_EQ(number, 40);
    // The parsed expression holds no values, so after g_array[1] is changed to 1000 the same
    // object evaluates to 2000 instead of 40.
    m_memory.Put32(ImZoneMemory, m_listing["g_array"].address + 4, 1000);
    ASSERT_TRUE(expression->Evaluate(*m_context, value, error)) << error;
    ASSERT_TRUE(m_context->ToInteger(value, number, error));
    EXPECT_EQ(number, 2000);
}

} // namespace
