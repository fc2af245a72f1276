/*
 * Tests ImContext and ImModel. ImContext turns the program counter, the frame registers and target
 * memory into an execution location, a current function and statement, symbol values limited to
 * the current scope, and register reads and writes. ImModel ties an image, a core's register set
 * and memory together. The ContextTest fixture loads the image's initial memory, reads the symbol
 * listing and builds a context over m_registers and m_memory. SetRegister writes straight into the
 * register zone, and since the context reads through those objects, each later write shows in the
 * next query. Evaluate runs the whole parse, evaluate and format path and turns any failure into
 * an "error: " string.
 */
#include "ImageModelFixture.h"

#include "image/ImContext.h"
#include "image/ImExpression.h"
#include "image/ImModel.h"
#include "image/ImSparseMemory.h"
#include "image/ImZoneTable.h"

namespace
{

class ContextTest : public ImageModelTest
{
protected:
    void SetUp() override
    {
        ImageModelTest::SetUp();
        // Memory must hold the image's initial contents before any test reads globals such as
        // g_array or g_int through the context.
        m_memory.LoadImage(*m_image);
        m_listing = ReadSymbolListing();
        // The context is built after the load, but registers set later by SetRegister are still
        // seen by it: the tests below write PC after this point and the execution location
        // follows.
        m_context = std::make_unique<ImContext>(m_image.get(), m_registers, m_memory);
    }

    void SetRegister(const char* name, uint32_t value)
    {
        // Registers live in the ImZoneRegisters zone at the address the register set gives each
        // name, so setting one is a plain 32-bit store there.
        m_memory.Put32(ImZoneRegisters, m_registers.Find(name)->address, value);
    }

    // Returns the start address of the first statement the image records for the source line that
    // carries the marker. It throws rather than returning a default, so a missing marker fails the
    // test loudly instead of pointing PC at zero.
    uint64_t StatementStart(const char* marker)
    {
        auto statements = m_image->StatementsAtSource("imagemodel_target.c", MarkerLine(marker));
        if (statements.empty())
            throw std::runtime_error(std::string("no statement at ") + marker);
        return m_image->Statement(statements[0])->start;
    }

    // Both parse and evaluate failures share one branch, because a null expression short-circuits
    // before Evaluate is called. The message is whatever the failing step left in error.
    std::string Evaluate(const std::string& text)
    {
        std::string error;
        auto expression = ImExpression::Parse(text, m_image.get(), error);
        ImValue value;
        if (expression == nullptr || !expression->Evaluate(*m_context, value, error))
            return "error: " + error;
        std::string out;
        if (!m_context->Format(value, ImFormat::Natural, out, error))
            return "error: " + error;
        return out;
    }

    ImSparseMemory m_memory;
    ImRegisterSet m_registers{ImCoreProfile::CortexM, true};
    std::unique_ptr<ImContext> m_context;
    std::map<std::string, NmEntry> m_listing;
};

TEST_F(ContextTest, ExecutionLocationFunctionAndStatementFollowThePc)
{
    // Bit 0 is set as a Thumb PC would have it. The checks below show ExecLocation strips it, so
    // the address equals the statement start, and Function and Statement resolve from that
    // stripped address.
    SetRegister("PC", static_cast<uint32_t>(StatementStart("scale_body") | 1));
    auto pc = m_context->ExecLocation();
    ASSERT_TRUE(pc.has_value());
    EXPECT_EQ(pc->zone, ImZoneMemory);
    EXPECT_EQ(pc->address, StatementStart("scale_body")); // without the Thumb bit
    EXPECT_EQ(m_context->Function(), Find("scale"));
    const ImStatement* statement = m_image->Statement(m_context->Statement());
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->position.line, MarkerLine("scale_body"));

    // SetExecLocation moves the location to add's entry, and Function follows at once. A location
    // in the register zone is refused, because an execution location must be in memory.
    ASSERT_TRUE(m_context->SetExecLocation(DkLocation{ImZoneMemory, 0, m_listing["add"].address}));
    EXPECT_EQ(m_context->Function(), Find("add"));
    EXPECT_FALSE(m_context->SetExecLocation(DkLocation{ImZoneRegisters, 0, 4}));
}

// No register was written in this fixture, so reading PC fails. Every PC-derived query then
// reports nothing: no location, zero for function and statement, and no frame base.
TEST_F(ContextTest, WithoutReadableRegistersThereIsNoExecutionLocation)
{
    EXPECT_FALSE(m_context->ExecLocation().has_value());
    EXPECT_EQ(m_context->Function(), 0u);
    EXPECT_EQ(m_context->Statement(), 0u);
    EXPECT_FALSE(m_context->FrameBase().has_value());
    // The error names the register-zone address the context tried and failed to read, not a
    // symbol-level message.
    EXPECT_EQ(Evaluate("PC"), "error: cannot read memory at Register:0x000001EC");
}

TEST_F(ContextTest, LocalsAndParametersLiveInTheFrameOfTheirFunction)
{
    // In the body of add the compiler keeps a at r7+4, b at r7+3 and sum at r7+12
    // ("str r0, [r7, #4]", "strb r3, [r7, #3]", "str r3, [r7, #12]").
    constexpr uint32_t kFrame = 0x20000F00;
    // With PC in add's body, a, b and sum resolve as add's locals relative to R7, so each value
    // below is placed at kFrame plus the offset given in the comment above.
    SetRegister("PC", static_cast<uint32_t>(StatementStart("add_body")));
    SetRegister("R7", kFrame);
    SetRegister("MSP", kFrame);
    m_memory.Put32(ImZoneMemory, kFrame + 4, 41);
    const uint8_t b = 5;
    // b occupies one byte at r7+3, so it is written as a single byte instead of through Put32,
    // which would also cover the next three bytes.
    m_memory.Write(DkLocation{ImZoneMemory, 0, kFrame + 3}, &b, 1);
    m_memory.Put32(ImZoneMemory, kFrame + 12, 0xDEAD);

    // Worked values: a is 41 and b is 5, so a + b is 46, and b prints as a char with an escape.
    // 0xDEAD reads back as 57005. &a is 0x20000F00 + 4 and &sum is + 12 (0x0C). 41 * g_array[1]
    // (20) is 820.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a", "41"},          {"b", "5 '\\x05'"},     {"a + b", "46"},           {"sum", "57005"},
        {"&a", "0x20000F04"}, {"&sum", "0x20000F0C"}, {"a * g_array[1]", "820"}, // locals and globals side by
                                                                                 // side
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(Evaluate(expression), expected) << expression;

    DkLocation where{};
    // LookupSymbol resolves "sum" in the scope of the current PC, and SymbolLocation then places
    // it in the current frame.
    ASSERT_TRUE(m_context->SymbolLocation(m_context->LookupSymbol("sum", ImSymCVariable), where));
    EXPECT_EQ(where.address, kFrame + 12);

    // Elsewhere, add's locals are not in scope.
    SetRegister("PC", static_cast<uint32_t>(StatementStart("scale_body")));
    EXPECT_EQ(Evaluate("sum"), "error: unknown symbol 'sum'");
    // The symbol is fetched straight from the image with add as its scope, since a context lookup
    // would no longer find it. Even so, SymbolLocation fails because PC is now in scale, not in
    // add's frame.
    EXPECT_FALSE(m_context->SymbolLocation(m_image->Lookup("sum", ImSymCVariable, Find("add")), where));
}

TEST_F(ContextTest, RegistersAndTheirFieldsReadAndWriteThroughTheBackend)
{
    // 0x01000003 sets bit 24 (the Thumb bit, read back as EPSR.T = 1) and an IPSR value of 3 in
    // the low bits.
    SetRegister("xPSR", 0x01000003);
    SetRegister("R0", 0x12345678);
    uint64_t value = 0;
    ASSERT_TRUE(m_context->ReadRegister("EPSR.T", value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(m_context->ReadRegister("IPSR", value));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(m_context->ReadRegister("R99", value));

    // Writing a field keeps the other bits of its register.
    ASSERT_TRUE(m_context->WriteRegister("EPSR.T", 0));
    ASSERT_TRUE(m_context->ReadRegister("xPSR", value));
    EXPECT_EQ(value, 0x00000003u);
    ASSERT_TRUE(m_context->WriteRegister("APSR.N", 1));
    ASSERT_TRUE(m_context->ReadRegister("xPSR", value));
    EXPECT_EQ(value, 0x80000003u);

    // 0x12345678 is 305419896, so adding 1 gives 305419897. Shifting right by 16 gives 0x1234,
    // which is 4660. The lowercase r0 shows register names match regardless of case.
    EXPECT_EQ(Evaluate("R0 + 1"), "305419897");
    EXPECT_EQ(Evaluate("r0 >> 16"), "4660");
}

TEST_F(ContextTest, AssignmentsConvertAndWriteTargetMemory)
{
    struct AssignCase
    {
        const char* target;
        const char* source;
        const char* expected;
    };
    // Each source value is converted to its target's type before the write. 0x141 stored in a char
    // keeps the low byte 0x41, so g_char reads 65 'A'. g_int, already -5 from the first row, goes
    // into g_double as -5. g_array[0] is 10, so g_array[3] becomes 11. The rows run in order and
    // later ones read what earlier ones wrote.
    const AssignCase cases[] = {
        {"g_int", "-5", "-5"},
        {"g_char", "0x141", "65 'A'"},
        {"g_float", "2.75", "2.75"},
        {"g_double", "g_int", "-5"},
        {"g_array[3]", "g_array[0] + 1", "11"},
        {"g_record_ptr->origin.x", "300", "300"},
        {"g_colour", "COLOUR_RED", "COLOUR_RED"},
    };
    for (const AssignCase& c : cases)
    {
        SCOPED_TRACE(c.target);
        std::string error;
        auto target = ImExpression::Parse(c.target, m_image.get(), error);
        auto source = ImExpression::Parse(c.source, m_image.get(), error);
        ASSERT_NE(target, nullptr);
        ASSERT_NE(source, nullptr);
        ImValue targetValue;
        ImValue sourceValue;
        ASSERT_TRUE(target->Evaluate(*m_context, targetValue, error)) << error;
        ASSERT_TRUE(source->Evaluate(*m_context, sourceValue, error)) << error;
        ASSERT_TRUE(m_context->Assign(targetValue, sourceValue, error)) << error;
        EXPECT_EQ(Evaluate(c.target), c.expected);
    }
    std::string error;
    // A value built from an integer has no place in the target, so Assign refuses it as a target
    // whatever the source is.
    ImValue immediate = ImValue::FromInteger(m_image->Types().Int(), 1, 4);
    EXPECT_FALSE(m_context->Assign(immediate, immediate, error));
    EXPECT_EQ(error, "cannot assign to an immediate value");
}

TEST_F(ContextTest, ValuesConvertToIntegersLocationsAndCompare)
{
    std::string error;
    ImValue array;
    // ToLocation yields an array's own address, but for a pointer it yields the address stored in
    // it, which is why g_int_ptr lands on g_int.
    ASSERT_TRUE(m_context->SymbolValue(Find("g_array"), array, error)) << error;
    DkLocation at{};
    ASSERT_TRUE(m_context->ToLocation(array, at, error));
    EXPECT_EQ(at.address, m_listing["g_array"].address);
    ImValue pointer;
    ASSERT_TRUE(m_context->SymbolValue(Find("g_int_ptr"), pointer, error));
    ASSERT_TRUE(m_context->ToLocation(pointer, at, error));
    EXPECT_EQ(at.address, m_listing["g_int"].address);
    ImValue record;
    ASSERT_TRUE(m_context->SymbolValue(Find("g_record"), record, error));
    // A structure converts to neither a location nor an integer; the ToInteger error quotes its
    // type name.
    EXPECT_FALSE(m_context->ToLocation(record, at, error));
    int64_t number = 0;
    EXPECT_FALSE(m_context->ToInteger(record, number, error));
    EXPECT_EQ(error, "value of type 'struct record' is not a number");

    ImValue same = ImValue::FromInteger(m_image->Types().Int(), 123456, 4);
    ImValue other = ImValue::FromInteger(m_image->Types().Int(), 7, 4);
    ImValue variable;
    ASSERT_TRUE(m_context->SymbolValue(Find("g_int"), variable, error));
    // Equal compares by value: g_int's initial value 123456 matches an immediate of the same
    // number, although only one side is in memory.
    EXPECT_TRUE(m_context->Equal(variable, same));
    EXPECT_FALSE(m_context->Equal(variable, other));

    // u32_t is a typedef, so it resolves to a symbol but has no value.
    EXPECT_FALSE(m_context->SymbolValue(Find("u32_t"), variable, error));
    EXPECT_EQ(error, "'u32_t' names a type, not a value");
}

// With a null image the context still reads registers and memory but knows no symbols or
// functions. The ClassicArm register set supplies PC and CPSR.
TEST(ContextWithoutImage, RegistersAndMemoryStillEvaluate)
{
    ImSparseMemory memory;
    ImRegisterSet registers(ImCoreProfile::ClassicArm, false);
    memory.Put32(ImZoneRegisters, registers.Find("PC")->address, 0x1000);
    memory.Put32(ImZoneMemory, 0x1004, 0xCAFE);
    ImContext context(nullptr, registers, memory);
    std::string error;
    auto expression = ImExpression::Parse("*(unsigned int *)(PC + 4) == 0xCAFE && CPSR == 0", nullptr, error);
    ASSERT_NE(expression, nullptr) << error;
    ImValue value;
    // The left operand holds, since memory at PC + 4 (0x1004) is 0xCAFE, so && goes on to read
    // CPSR. CPSR was never written, so evaluation fails on that register read. After CPSR is
    // stored as 0, both sides are true and the result is 1.
    EXPECT_FALSE(expression->Evaluate(context, value, error));
    EXPECT_EQ(error, "cannot read memory at Register:0x000000A4");
    memory.Put32(ImZoneRegisters, registers.Find("CPSR")->address, 0);
    ASSERT_TRUE(expression->Evaluate(context, value, error)) << error;
    int64_t result = 0;
    ASSERT_TRUE(context.ToInteger(value, result, error));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(context.Function(), 0u);
    expression = ImExpression::Parse("g_int", nullptr, error);
    ASSERT_NE(expression, nullptr);
    EXPECT_FALSE(expression->Evaluate(context, value, error));
    EXPECT_EQ(error, "unknown symbol 'g_int'");
}

} // namespace

namespace
{

// A model starts with no image. A successful load is shared with its context, a failed load leaves
// the previous image in place for both, and UnloadImage clears it so symbol lookups return zero.
TEST(ImModel, AFailedLoadKeepsTheImageLoadedBefore)
{
    ImSparseMemory memory;
    ImModel model(ImCoreProfile::CortexM, true, memory);
    EXPECT_EQ(model.Image(), nullptr);
    EXPECT_EQ(model.Context().Image(), nullptr);

    std::string error;
    ASSERT_TRUE(model.LoadImage(ZEL_IMAGEMODEL_ELF, error)) << error;
    ImImage* loaded = model.Image();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(model.Context().Image(), loaded);
    EXPECT_NE(model.Context().LookupSymbol("g_int", ImSymCVariable), 0u);

    EXPECT_FALSE(model.LoadImage("/nonexistent/app.elf", error));
    EXPECT_EQ(error, "cannot open '/nonexistent/app.elf': No such file or directory");
    EXPECT_EQ(model.Image(), loaded);
    EXPECT_EQ(model.Context().Image(), loaded);

    // Switching core replaces the register set, and the context reports the model's own set
    // instead of a copy, while the loaded image is kept.
    model.SetCore(ImCoreProfile::ClassicArm, false);
    EXPECT_NE(model.Registers().Find("CPSR"), nullptr);
    EXPECT_EQ(&model.Context().Registers(), &model.Registers());
    EXPECT_EQ(model.Image(), loaded);

    model.UnloadImage();
    EXPECT_EQ(model.Image(), nullptr);
    EXPECT_EQ(model.Context().LookupSymbol("g_int", ImSymCVariable), 0u);
}

} // namespace
