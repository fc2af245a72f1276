// Types and names of the test program and the test firmware, without and with optimisation:
// qualifiers in type names, members of anonymous structures and unions, statics of a function,
// sizeof and the conditional operator. Read from the image and its initial data.
#include "ImageModelFixture.h"
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImContext.h"
#include "image/ImExpression.h"
#include "image/ImSparseMemory.h"
#include "image/ImZoneTable.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Each test runs over both builds of a program, so unoptimised and optimised debug information
// must give the same answers.
constexpr const char* kPrograms[] = {ZEL_IMAGEMODEL_PROGRAM_O0_ELF, ZEL_IMAGEMODEL_PROGRAM_O1_ELF};
constexpr const char* kFirmwares[] = {ZEL_FIRMWARE_O0_ELF, ZEL_FIRMWARE_ELF};

// An image with its initial data in memory and no PC: file-scope symbols only.
class LoadedImage
{
public:
    // Loads the ELF, puts its initial data into a sparse memory, and builds a context over the
    // image, registers and memory. The Cortex-M register set is never filled, so only file-scope
    // symbols evaluate, and a failed load throws with the loader's text.
    explicit LoadedImage(const char* elf)
    {
        std::string error;
        m_image = ImImage::Load(elf, error);
        if (m_image == nullptr)
            throw std::runtime_error(error);
        m_memory.LoadImage(*m_image);
        // The context is made last, once memory holds the image; being declared last, it is also
        // destroyed first.
        m_context = std::make_unique<ImContext>(m_image.get(), m_registers, m_memory);
    }

    // Parses, evaluates and formats in the natural format. The first step that fails ends the
    // chain, and its text comes back prefixed with "error: ", which is how the expectations spell
    // failures.
    std::string Evaluate(const std::string& text) const
    {
        std::string error;
        auto expression = ImExpression::Parse(text, m_image.get(), error);
        ImValue value;
        std::string out;
        if (expression == nullptr || !expression->Evaluate(*m_context, value, error) ||
            !m_context->Format(value, ImFormat::Natural, out, error))
            return "error: " + error;
        return out;
    }

    std::string TypeOf(const std::string& variable) const
    {
        // Looks the name up as a C variable and names the type of that symbol, qualifiers
        // included.
        return m_image->Types().Name(m_image->Symbol(m_image->Lookup(variable, ImSymCVariable))->type);
    }

    ImImage& Image() const { return *m_image; }
    ImContext& Context() const { return *m_context; }

private:
    std::unique_ptr<ImImage> m_image;
    ImSparseMemory m_memory;
    ImRegisterSet m_registers{ImCoreProfile::CortexM, false};
    std::unique_ptr<ImContext> m_context;
};

// Zero-pads to eight upper-case hex digits after 0x, so Hex8(0x40) gives "0x00000040", the form
// the expectations use for printed addresses.
std::string Hex8(uint64_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

TEST(ProgramTypes, ConstAndVolatileStayInTypeNames)
{
    struct Case
    {
        const char* variable;
        const char* type;
    };
    // Names keep const and volatile where C puts them. "const char * const" is a constant pointer
    // to constant char, and in the vector table the const qualifies each element's function
    // pointer.
    const Case programCases[] = {
        {"g_status", "const volatile uint32_t"},
        {"g_packet", "volatile struct packet"},
        {"g_limit", "const int"},
        {"g_name", "const char * const"},
        {"g_sink", "volatile uint32_t"},
        {"g_vectors", "void (* const[2])(void)"},
    };
    // These names are checked only against the firmware builds.
    const Case firmwareCases[] = {
        {"g_greeting", "const char [13]"},
        {"g_counter", "volatile int32_t"},
        {"g_sample", "volatile struct Sample"},
        {"g_vectors", "void (* const[16])(void)"},
    };
    for (const char* elf : kPrograms)
    {
        SCOPED_TRACE(elf);
        LoadedImage loaded(elf);
        for (const Case& c : programCases)
            EXPECT_EQ(loaded.TypeOf(c.variable), c.type) << c.variable;
        // Members keep their own qualifiers; a member's type without a tag shows its shape.
        ImTypeTable& types = loaded.Image().Types();
        const ImTypeId packet =
            loaded.Image().Symbol(loaded.Image().Lookup("g_packet", ImSymCVariable))->type;
        ImField field;
        // ASSERT stops the test before field is used if the member is not found.
        ASSERT_TRUE(types.FindField(packet, "status", field));
        EXPECT_EQ(types.Name(field.type), "const volatile uint32_t *");
        ASSERT_TRUE(types.FindField(packet, "named", field));
        // A member whose structure has no tag prints as "struct {...}" rather than listing its
        // members.
        EXPECT_EQ(types.Name(field.type), "struct {...}");
        // The member prints as a character type, so 3 is followed by its escaped character.
        EXPECT_EQ(loaded.Evaluate("g_packet.named.second"), "3 '\\x03'");

        // Qualifiers change no class, size or kind: the value still reads as what it is.
        const ImTypeId status =
            loaded.Image().Symbol(loaded.Image().Lookup("g_status", ImSymCVariable))->type;
        // AsClass handing back the very id it was given shows the qualified type already counts as
        // an integer.
        EXPECT_EQ(types.AsClass(status, ImClassInteger), status);
        EXPECT_EQ(types.ScalarKind(status), 5);
        EXPECT_EQ(types.SizeOf(status), 4u);
        // g_status reads 5 and g_limit 10 from the initial data, so the sum is 15 even though both
        // are const and one is volatile.
        EXPECT_EQ(loaded.Evaluate("g_status + g_limit"), "15");

        // Type names parse with their qualifiers too.
        struct Parsed
        {
            const char* text;
            const char* name;
        };
        // Qualifiers come out in one order whatever the text says: const before volatile, and both
        // before the base type. "unsigned const char" becomes "const unsigned char", while a const
        // after the star stays there, since it qualifies the pointer.
        const Parsed parsed[] = {
            {"const volatile uint32_t", "const volatile uint32_t"},
            {"volatile const uint32_t *", "const volatile uint32_t *"},
            {"char * const", "char * const"},
            {"const struct pair", "const struct pair"},
            {"unsigned const char", "const unsigned char"},
        };
        for (const Parsed& p : parsed)
        {
            std::string error;
            // The parser's error text is appended, so a failed parse shows why.
            EXPECT_EQ(types.Name(ImExpression::ParseType(p.text, loaded.Context(), error)), p.name)
                << p.text << error;
        }
    }
    for (const char* elf : kFirmwares)
    {
        SCOPED_TRACE(elf);
        LoadedImage loaded(elf);
        for (const Case& c : firmwareCases)
            EXPECT_EQ(loaded.TypeOf(c.variable), c.type) << c.variable;
    }
}

TEST(ProgramTypes, MembersOfAnonymousStructuresAndUnionsAreReachedThroughTheirParent)
{
    for (const char* elf : kPrograms)
    {
        SCOPED_TRACE(elf);
        LoadedImage loaded(elf);
        const uint64_t packet =
            loaded.Image().Symbol(loaded.Image().Lookup("g_packet", ImSymCVariable))->address;
        const uint64_t status =
            loaded.Image().Symbol(loaded.Image().Lookup("g_status", ImSymCVariable))->address;
        struct Case
        {
            std::string expression;
            std::string value;
        };
        // word reads 0x12345678, and low and high read 0x5678 and 0x1234 at offsets 4 and 6. So
        // low + high * 65536 = 22136 + 305397760 = 305419896 compares true. The whole structure
        // prints the anonymous union and structure as bare braces, and status as g_status's
        // address.
        const Case cases[] = {
            {"g_packet.word", "305419896"},
            {"g_packet.low", "22136"},
            {"g_packet.high", "4660"},
            {"g_packet.low + g_packet.high * 65536 == g_packet.word", "1"},
            {"*g_packet.status", "5"},
            {"&g_packet.low", Hex8(packet + 4)},
            {"&g_packet.high", Hex8(packet + 6)},
            {"g_packet",
             "{kind = 1 '\\x01', {word = 305419896, {low = 22136, high = 4660}}, named = {first = 2 "
             "'\\x02', second = 3 '\\x03'}, status = " +
                 Hex8(status) + "}"},
            {"g_packet.nothing", "error: no member named 'nothing' in 'volatile struct packet'"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(loaded.Evaluate(c.expression), c.value) << c.expression;
    }
}

// A function's static keeps the name the program gives it; the number the compiler appends in
// the ELF symbol table ("calls.0") shows nowhere. Where the compiler inlined the function, the
// static lies in the function's abstract instance: read with the out-of-line copy where there is
// one, else only as the name of its address (no code is the function's own).
TEST(ProgramTypes, StaticsOfAFunctionGoByTheirOwnName)
{
    struct Case
    {
        const char* function;
        const char* variable;
        bool outOfLine;
    };
    const Case cases[] = {
        {"Count", "calls", true},   // never inlined
        {"Tally", "tallied", true}, // inlined into main, and kept whole
        {"Note", "seen", false},    // only inlined
    };
    for (const char* elf : kPrograms)
    {
        SCOPED_TRACE(elf);
        LoadedImage loaded(elf);
        const ImImage& image = loaded.Image();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.variable);
            const std::string name = c.variable;
            const std::string qualified = std::string(c.function) + "::" + name;
            // Lookup gives 0 where there is no out-of-line function, which is what Note expects.
            const ImSymbolId function = image.Lookup(c.function, ImSymFunction);
            EXPECT_EQ(function != 0, c.outOfLine);
            const ImSymbol* found = nullptr;
            // Walks ids from 1 until Symbol returns null, keeping the last symbol whose qualified
            // name is function::variable.
            for (ImSymbolId id = 1; image.Symbol(id) != nullptr; ++id)
                if (image.Symbol(id)->qualifiedName == qualified)
                    found = image.Symbol(id);
            ASSERT_NE(found, nullptr);
            ASSERT_TRUE(found->hasAddress);
            if (c.outOfLine)
            {
                // Only with an out-of-line function can the plain name be looked up in that
                // function's scope, and there it must find the same symbol.
                EXPECT_EQ(image.Symbol(image.Lookup(name, ImSymCVariable, function)), found);
            }
            EXPECT_EQ(image.DescribeAddress(found->address), name);
            // An address inside the static is named by its offset, so two bytes in gives the name
            // plus "+0x2".
            EXPECT_EQ(image.DescribeAddress(found->address + 2), name + "+0x2");
            std::vector<std::string> there;
            for (ImSymbolId id : image.AtAddress(found->address))
                there.push_back(image.Symbol(id)->name);
            // Exactly one symbol at the address has the plain name. None has a name that starts
            // with it followed by a dot, since rfind at position 0 tests for a prefix.
            EXPECT_EQ(std::count(there.begin(), there.end(), name), 1);
            for (const std::string& other : there)
                EXPECT_NE(other.rfind(name + ".", 0), 0u)
                    << "the ELF copy's numbered name shows nowhere: " << other;
            // Outside its function the name means nothing.
            EXPECT_EQ(image.Lookup(name, ImSymAny), 0u);
            // Without a function scope, neither the lookup nor an expression finds the static.
            EXPECT_EQ(loaded.Evaluate(name), "error: unknown symbol '" + name + "'");
        }
    }
}

TEST(ProgramTypes, SizeofAndTheConditionalOperatorFollowC)
{
    struct Case
    {
        const char* expression;
        const char* value;
    };
    // A pointer takes 4 bytes on this target, and g_vectors has two entries, so 8 / 4 = 2. g_limit
    // is 10, so the first conditional yields g_limit. kind is 1, nonzero, so the second yields
    // low, 22136.
    const Case cases[] = {
        {"sizeof(g_packet)", "16"},
        {"sizeof g_packet.named", "2"},
        {"sizeof(struct packet *)", "4"},
        {"sizeof(g_vectors) / sizeof g_vectors[0]", "2"},
        {"sizeof(const volatile uint32_t)", "4"},
        {"g_limit > 5 ? g_limit : 0", "10"},
        {"g_packet.kind ? g_packet.low : g_packet.high", "22136"},
        {"sizeof(g_packet.kind ? g_packet.kind : g_packet.word)", "1"},
    };
    for (const char* elf : kPrograms)
    {
        SCOPED_TRACE(elf);
        LoadedImage loaded(elf);
        // Every expression is checked against each build.
        for (const Case& c : cases)
            EXPECT_EQ(loaded.Evaluate(c.expression), c.value) << c.expression;
    }
}
