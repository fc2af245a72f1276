/*
 * Checks the image model loaded from the test application's ELF against three outside references:
 * the nm symbol listing, the lines of the application's source that hold given text or "@marker"
 * tags, and words the program itself stores in its initial data. Each ImageModelTest test gets a
 * freshly loaded image from the fixture's SetUp, then queries symbols, types, statements, code
 * ranges and sections through it. BadImageTest instead writes byte files into the test temporary
 * folder and requires that Load either returns an image or fails with an error text, without
 * crashing.
 */
#include "ImageModelFixture.h"

#include "image/ImImage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{

TEST_F(ImageModelTest, EveryFunctionAndObjectOfTheListingHasItsAddressAndSize)
{
    auto listing = ReadSymbolListing();
    int checked = 0;
    for (const auto& [name, entry] : listing)
    {
        // nm marks local symbols in lower case, so upper-casing lets static functions and
        // variables be checked alongside global ones.
        char type = static_cast<char>(std::toupper(entry.type));
        // Entries without a size, such as linker-defined symbols, and types other than text, data,
        // bss and read-only data are left to the next test.
        if (!entry.hasSize || (type != 'T' && type != 'D' && type != 'B' && type != 'R'))
            continue;
        SCOPED_TRACE(name);
        ImSymbolId id = Find(name);
        // An id of 0 means the lookup failed; ASSERT returns from the whole test, so the
        // dereference below never sees a missing symbol.
        ASSERT_NE(id, 0u);
        const ImSymbol& symbol = *m_image->Symbol(id);
        // The listing gives Thumb functions with bit 0 set; the model's addresses are code
        // addresses.
        EXPECT_EQ(symbol.address, entry.address & ~uint64_t{1});
        EXPECT_EQ(symbol.size, entry.size);
        // Every sized D, B or R entry must appear as a C variable; only T entries are functions.
        EXPECT_EQ(symbol.kind, type == 'T' ? ImSymFunction : ImSymCVariable);
        EXPECT_TRUE(symbol.fromDebugInfo);
        ++checked;
    }
    // Requiring a minimum count makes an empty or unreadable listing fail instead of passing with
    // nothing checked.
    EXPECT_GE(checked, 20);
}

TEST_F(ImageModelTest, LinkerSymbolsWithoutDebugInformationAreAssemblerLabels)
{
    auto listing = ReadSymbolListing();
    for (const char* name : {"__data_start", "__bss_start", "_end"})
    {
        SCOPED_TRACE(name);
        // Checking the count first matters because listing[name] below would otherwise insert a
        // default entry with address 0.
        ASSERT_EQ(listing.count(name), 1u);
        const ImSymbol& symbol = Symbol(name);
        EXPECT_EQ(symbol.kind, ImSymAsmLabel);
        EXPECT_EQ(symbol.address, listing[name].address);
        EXPECT_FALSE(symbol.fromDebugInfo);
    }
    // The label _end matches the variable mask but not the function mask.
    EXPECT_EQ(m_image->Lookup("_end", ImSymFunction), 0u);
    EXPECT_NE(m_image->Lookup("_end", ImSymVariable), 0u);
}

// One global: the type name as the model prints it, its size in bytes and the kind its type
// resolves to.
struct GlobalCase
{
    const char* name;
    const char* typeName;
    uint32_t size;
    ImTypeKind kind;
};

TEST_F(ImageModelTest, GlobalsCarryTheirDeclaredTypes)
{
    // Sizes assume 4-byte pointers; g_array is 5 ints of 4 bytes, so 20. Typedefs keep their own
    // name but resolve to the underlying kind: u32_t to Integer, handler_t to Pointer.
    const GlobalCase cases[] = {
        {"g_char", "char", 1, ImTypeKind::Integer},
        {"g_short", "short int", 2, ImTypeKind::Integer},
        {"g_int", "int", 4, ImTypeKind::Integer},
        {"g_ull", "long long unsigned int", 8, ImTypeKind::Integer},
        {"g_float", "float", 4, ImTypeKind::Float},
        {"g_double", "double", 8, ImTypeKind::Float},
        {"g_int_ptr", "int *", 4, ImTypeKind::Pointer},
        {"g_colour", "enum colour", 1, ImTypeKind::Enum},
        {"g_array", "int [5]", 20, ImTypeKind::Array},
        {"g_u32", "u32_t", 4, ImTypeKind::Integer},
        {"g_record", "struct record", 40, ImTypeKind::Struct},
        {"g_record_ptr", "struct record *", 4, ImTypeKind::Pointer},
        {"g_handler", "handler_t", 4, ImTypeKind::Pointer},
    };
    const ImTypeTable& types = m_image->Types();
    for (const GlobalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImSymbol& symbol = Symbol(c.name);
        EXPECT_EQ(types.Name(symbol.type), c.typeName);
        EXPECT_EQ(types.SizeOf(symbol.type), c.size);
        // The symbol's own size must agree with its type's size.
        EXPECT_EQ(symbol.size, c.size);
        // Checked before the dereference on the next line.
        ASSERT_NE(types.Resolved(symbol.type), nullptr);
        EXPECT_EQ(types.Resolved(symbol.type)->kind, c.kind);
    }
}

// Offsets past the first two members come from words the program stores (k_offset_*), so padding
// is taken from the compiler rather than computed by the test.
TEST_F(ImageModelTest, StructureMembersLieAtTheOffsetsTheCompilerUsed)
{
    const ImTypeTable& types = m_image->Types();
    const ImType* record = types.Resolved(Symbol("g_record").type);
    ASSERT_NE(record, nullptr);
    // ReadWord reads 4 initial bytes at the symbol's address, so this is the size the compiler
    // gave the structure.
    EXPECT_EQ(record->size, ReadWord("k_record_size"));
    struct FieldCase
    {
        const char* name;
        uint32_t offset;
        const char* typeName;
    };
    // tag is a single char at 0, and count follows at 4 after padding to int alignment.
    const FieldCase fields[] = {
        {"tag", 0, "char"},
        {"count", 4, "int"},
        {"origin", ReadWord("k_offset_origin"), "struct point"},
        {"corners", ReadWord("k_offset_corners"), "struct point [2]"},
        {"stamp", ReadWord("k_offset_stamp"), "long long unsigned int"},
        {"next", ReadWord("k_offset_next"), "struct record *"},
    };
    // Members must come in declaration order, since the check below indexes the last one as 5.
    ASSERT_EQ(record->fields.size(), std::size(fields));
    for (size_t i = 0; i < std::size(fields); ++i)
    {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(record->fields[i].name, fields[i].name);
        EXPECT_EQ(record->fields[i].offset, fields[i].offset);
        EXPECT_EQ(types.Name(record->fields[i].type), fields[i].typeName);
    }
    // The structure refers to itself through its last member.
    EXPECT_EQ(types.Resolve(types.Resolved(record->fields[5].type)->target),
              types.Resolve(Symbol("g_record").type));
}

TEST_F(ImageModelTest, EnumerationsFunctionsAndTypedefsKeepTheirParts)
{
    const ImTypeTable& types = m_image->Types();
    const ImType* colour = types.Resolved(Symbol("g_colour").type);
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->enumerators.size(), 3u);
    EXPECT_EQ(colour->enumerators[2].name, "COLOUR_BLUE");
    // Enumerator values need not equal their position: the third enumerator carries 40.
    // Enumerators are also symbols of their own with a constant value.
    EXPECT_EQ(colour->enumerators[2].value, 40);
    EXPECT_EQ(Symbol("COLOUR_GREEN").kind, ImSymEnumConstant);
    EXPECT_EQ(Symbol("COLOUR_GREEN").constValue, 2);

    // Function types print as return type and parameter list; a pointer to one prints with "(*)".
    EXPECT_EQ(types.Name(Symbol("add").type), "int (int, char)");
    EXPECT_EQ(types.Name(Symbol("Reset_Handler").type), "void (void)");
    // Get is used instead of Resolved so the typedef node itself is seen rather than what it
    // stands for.
    const ImType* handler = types.Get(Symbol("g_handler").type);
    ASSERT_EQ(handler->kind, ImTypeKind::Typedef);
    EXPECT_EQ(types.Name(handler->target), "int (*)(int, char)");

    // Type names live in the symbol table too, each with its own kind: typedef, structure tag,
    // enumeration tag and base type name.
    EXPECT_EQ(Symbol("u32_t").kind, ImSymTypedef);
    EXPECT_EQ(Symbol("record").kind, ImSymStructUnionTag);
    EXPECT_EQ(Symbol("colour").kind, ImSymEnumTag);
    EXPECT_EQ(Symbol("int").kind, ImSymTypeName);
}

// AsClass returns nonzero when the type belongs to the class; classes overlap, so int is Data,
// Scalar and Integer at once, and an enum counts as both Integer and Enum.
TEST_F(ImageModelTest, TypeClassesAndScalarKindsFollowTheKernelsClassification)
{
    const ImTypeTable& types = m_image->Types();
    struct ClassCase
    {
        const char* variable;
        uint32_t typeClass;
        bool member;
    };
    const ClassCase cases[] = {
        {"g_int", ImClassData, true},         {"g_int", ImClassScalar, true},
        {"g_int", ImClassInteger, true},      {"g_int", ImClassPointer, false},
        {"g_colour", ImClassInteger, true},   {"g_colour", ImClassEnum, true},
        {"g_float", ImClassFloat, true},      {"g_float", ImClassInteger, false},
        {"g_int_ptr", ImClassPointer, true},  {"g_array", ImClassAggregate, true},
        {"g_array", ImClassArray, true},      {"g_array", ImClassScalar, false},
        {"g_record", ImClassStructure, true}, {"g_record", ImClassStruct, true},
        {"g_record", ImClassUnion, false},    {"add", ImClassFunction, true},
        {"add", ImClassData, false},          {"g_u32", ImClassInteger, true},
    };
    for (const ClassCase& c : cases)
    {
        // The class number is traced because the same variable appears in several cases.
        SCOPED_TRACE(std::string(c.variable) + " class " + std::to_string(c.typeClass));
        ImTypeId type = Symbol(c.variable).type;
        EXPECT_EQ(types.AsClass(type, c.typeClass) != 0, c.member);
    }
    struct ScalarCase
    {
        const char* variable;
        int32_t kind;
    };
    // Each scalar global maps to the given code, and a structure, having no scalar kind, gives 0.
    const ScalarCase scalars[] = {{"g_char", 1},    {"g_short", 4},    {"g_int", 6},
                                  {"g_ull", 7},     {"g_u32", 5},      {"g_float", 10},
                                  {"g_double", 11}, {"g_int_ptr", 12}, {"g_record", 0}};
    for (const ScalarCase& c : scalars)
    {
        SCOPED_TRACE(c.variable);
        EXPECT_EQ(types.ScalarKind(Symbol(c.variable).type), c.kind);
    }
}

TEST_F(ImageModelTest, FunctionsAndVariablesKnowWhereTheyAreDeclared)
{
    struct PositionCase
    {
        const char* name;
        const char* lineText;
    };
    const PositionCase cases[] = {
        {"add", "int add(int a, char b)"},
        {"scale", "static int scale(int value)"},
        {"g_record", "struct record g_record ="},
        {"g_colour", "enum colour g_colour"},
    };
    for (const PositionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImSymbol& symbol = Symbol(c.name);
        // LineContaining returns 0 when the text is missing, which no real position should match.
        EXPECT_EQ(symbol.position.line, LineContaining(c.lineText));
        EXPECT_GT(symbol.position.column, 0u);
        // The file is matched by substring since the recorded path may carry a folder.
        EXPECT_NE(symbol.position.file.find("imagemodel_target.c"), std::string::npos);
    }
    EXPECT_TRUE(Symbol("scale").isStatic);
    EXPECT_FALSE(Symbol("add").isStatic);
}

TEST_F(ImageModelTest, ParametersAndLocalsBelongToTheirFunction)
{
    ImSymbolId add = Find("add", ImSymFunction);
    // Parameters come back in declaration order.
    auto parameters = m_image->Parameters(add);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(m_image->Symbol(parameters[0])->name, "a");
    EXPECT_EQ(m_image->Symbol(parameters[1])->name, "b");
    EXPECT_EQ(m_image->Types().Name(m_image->Symbol(parameters[1])->type), "char");
    auto locals = m_image->Locals(add);
    ASSERT_EQ(locals.size(), 1u);
    // A local's qualified name is prefixed with its function and "::".
    EXPECT_EQ(m_image->Symbol(locals[0])->qualifiedName, "add::sum");
    EXPECT_TRUE(m_image->Symbol(locals[0])->location.present);

    // A local is found in its own function's scope only.
    EXPECT_EQ(m_image->Lookup("sum", ImSymCVariable, add), locals[0]);
    // Scope 0 is the global scope, so the local is invisible there, and equally from another
    // function.
    EXPECT_EQ(m_image->Lookup("sum", ImSymCVariable, 0), 0u);
    EXPECT_EQ(m_image->Lookup("sum", ImSymCVariable, Find("scale")), 0u);
    // All lists no locals: every C variable it returns has no owning function.
    for (ImSymbolId id : m_image->All(ImSymCVariable))
        EXPECT_EQ(m_image->Symbol(id)->function, 0u) << m_image->Symbol(id)->name;
}

TEST_F(ImageModelTest, LookupsByKindNameAndAddressAgree)
{
    auto listing = ReadSymbolListing();
    ImSymbolId add = Find("add");
    // AsKind returns the id when the symbol's kind falls within the mask and 0 otherwise; a
    // function matches both the function and the constant masks.
    EXPECT_EQ(m_image->AsKind(add, ImSymFunction), add);
    EXPECT_EQ(m_image->AsKind(add, ImSymConstant), add);
    EXPECT_EQ(m_image->AsKind(add, ImSymVariable), 0u);
    EXPECT_EQ(m_image->AsKind(add, ImSymAsmLabel), 0u);
    EXPECT_EQ(m_image->AsKind(Find("g_int"), ImSymVariable), Find("g_int"));

    // The listing's address has the Thumb bit set; the model keys code by the even address.
    auto atAdd = m_image->AtAddress(listing["add"].address & ~uint64_t{1});
    ASSERT_EQ(atAdd.size(), 1u);
    EXPECT_EQ(atAdd[0], add);
    // AtAddress finds only symbols that start exactly there, so an address inside add finds none.
    EXPECT_TRUE(m_image->AtAddress(listing["add"].address + 2).empty());

    // FunctionAt finds the function enclosing an address, and a data address has none.
    EXPECT_EQ(m_image->FunctionAt(listing["scale"].address + 4), Find("scale"));
    EXPECT_EQ(m_image->FunctionAt(listing["g_int"].address), 0u);

    auto functions = m_image->All(ImSymFunction);
    std::vector<std::string> names;
    for (ImSymbolId id : functions)
        names.push_back(m_image->Symbol(id)->name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Reset_Handler", "add", "scale"}));
    // ByName applies the kind mask, so a variable is not found under the function mask.
    EXPECT_EQ(m_image->ByName("g_int", ImSymCVariable).size(), 1u);
    EXPECT_TRUE(m_image->ByName("g_int", ImSymFunction).empty());
    EXPECT_TRUE(m_image->ByName("nothing_of_that_name", ImSymAny).empty());

    uint64_t scale = listing["scale"].address & ~uint64_t{1};
    // Six bytes into scale the answer is scale's start; with the last flag set, scale's own
    // address gives add's, and with both flags set it gives Reset_Handler's.
    EXPECT_EQ(m_image->NearestSymbolAddress(scale + 6, false, false), scale);
    EXPECT_EQ(m_image->NearestSymbolAddress(scale, false, true), listing["add"].address & ~uint64_t{1});
    EXPECT_EQ(m_image->NearestSymbolAddress(scale, true, true),
              listing["Reset_Handler"].address & ~uint64_t{1});
}

TEST_F(ImageModelTest, StatementsMapSourceLinesToCodeAndBack)
{
    auto listing = ReadSymbolListing();
    struct LineCase
    {
        const char* marker;
        const char* function;
    };
    const LineCase cases[] = {{"add_body", "add"}, {"scale_body", "scale"}, {"reset_first", "Reset_Handler"}};
    for (const LineCase& c : cases)
    {
        SCOPED_TRACE(c.marker);
        // MarkerLine looks for "@marker " with a trailing space, so one marker cannot match a
        // longer one; 0 means absent.
        uint32_t line = MarkerLine(c.marker);
        ASSERT_NE(line, 0u);
        auto statements = m_image->StatementsAtSource("imagemodel_target.c", line);
        ASSERT_FALSE(statements.empty());
        const ImStatement* statement = m_image->Statement(statements[0]);
        const NmEntry& function = listing[c.function];
        uint64_t start = function.address & ~uint64_t{1};
        EXPECT_GE(statement->start, start);
        // Equivalent to end <= start + size: the statement ends within its function.
        EXPECT_LT(statement->end, start + function.size + 1);
        EXPECT_EQ(statement->function, Find(c.function));
        EXPECT_TRUE(statement->isStepPoint);
        // The statement's code maps back to the same line.
        auto back = m_image->StatementsAt(statement->start);
        // Exactly one statement may begin at the start address, and it must be on the same line
        // and column.
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(m_image->Statement(back[0])->position.line, line);
        EXPECT_EQ(m_image->Statement(back[0])->position.column, statement->position.column);
    }
    // A file is matched by its whole trailing name, not a part of one.
    EXPECT_TRUE(m_image->StatementsAtSource("target.c", MarkerLine("add_body")).empty());
    // A line past the end of the file finds nothing rather than failing.
    EXPECT_TRUE(m_image->StatementsAtSource("imagemodel_target.c", 9999).empty());

    auto first = m_image->StatementsAtSource("imagemodel_target.c", MarkerLine("add_body"));
    // The next statement after the first at add_body lies on the following source line; 0 would
    // mean there is none.
    ImStatementId next = m_image->NextStatement(first[0]);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(m_image->Statement(next)->position.line, MarkerLine("add_body") + 1);

    auto files = m_image->SourceFiles();
    // Only the one application source file contributes line information.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("imagemodel_target.c"), std::string::npos);
}

TEST_F(ImageModelTest, CodeRangesCoverTheUnitAndListItsFunctions)
{
    const auto& ranges = m_image->CodeRanges();
    // A single compilation unit gives a single code range.
    ASSERT_EQ(ranges.size(), 1u);
    const ImSection* text = nullptr;
    // If several sections were named .text, the last one would be kept.
    for (const ImSection& section : m_image->Sections())
    {
        if (section.name == ".text")
            text = &section;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->exec);
    EXPECT_EQ(ranges[0].start, text->address);
    EXPECT_EQ(ranges[0].end, text->address + text->size);
    // The range lists the same three functions that All returns.
    EXPECT_EQ(ranges[0].functions.size(), 3u);
}

TEST_F(ImageModelTest, InitialSectionContentsAreReadable)
{
    int32_t value = 0;
    ASSERT_TRUE(m_image->ReadInitialBytes(Symbol("g_int").address, &value, 4));
    // g_int's initialiser, read from the section contents rather than from a running target.
    EXPECT_EQ(value, 123456);
    // The test expects no section to cover this address, so the read must fail.
    EXPECT_FALSE(m_image->ReadInitialBytes(0x10, &value, 4));
    auto listing = ReadSymbolListing();
    // The entry point is Reset_Handler's address with the Thumb bit cleared.
    EXPECT_EQ(m_image->EntryPoint(), listing["Reset_Handler"].address & ~uint64_t{1});
}

// ---------------------------------------------------------------------------------------------
// Files that are not images

class BadImageTest : public ::testing::Test
{
protected:
    // The stream closes when out goes out of scope at return, so the file is complete before the
    // caller loads it; reusing a name overwrites the earlier file.
    std::string WriteFile(const std::string& name, const std::vector<char>& bytes)
    {
        std::string path = ::testing::TempDir() + "imagemodel_" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Reads the whole ELF as raw bytes for the tests to cut or damage.
    static std::vector<char> RealImage()
    {
        std::ifstream in(ZEL_IMAGEMODEL_ELF, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(BadImageTest, MissingOrForeignFilesFailWithAClearText)
{
    std::string error;
    EXPECT_EQ(ImImage::Load("/nonexistent/app.elf", error), nullptr);
    // A failed open reports the path in quotes followed by the system's error text.
    EXPECT_EQ(error, "cannot open '/nonexistent/app.elf': No such file or directory");

    std::string text = WriteFile("text.elf", {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(ImImage::Load(text, error), nullptr);
    EXPECT_EQ(error, "'" + text + "' is not an ELF file");

    std::string empty = WriteFile("empty.elf", {});
    EXPECT_EQ(ImImage::Load(empty, error), nullptr);
    // An empty file only needs the same phrase; the exact wording is not checked.
    EXPECT_NE(error.find("is not an ELF file"), std::string::npos);
}

TEST_F(BadImageTest, TruncatedOrDamagedImagesFailWithoutCrashing)
{
    std::vector<char> image = RealImage();
    // Every fixed cut and the damage start at 0x1100 must lie inside the file.
    ASSERT_GT(image.size(), 0x1200u);
    // Every cut either loads what is left or fails with a text; none may crash or hang.
    for (size_t cut :
         {size_t{16}, size_t{52}, size_t{0x800}, size_t{0x1100}, image.size() / 2, image.size() - 100})
    {
        SCOPED_TRACE(cut);
        // Keeps only the first cut bytes of the image.
        std::vector<char> truncated(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        std::string error;
        auto loaded = ImImage::Load(WriteFile("cut.elf", truncated), error);
        // Either outcome passes; only a crash, a hang or a null result without text fails.
        EXPECT_TRUE(loaded != nullptr || !error.empty());
    }
    // Damaged bytes all over the debug information.
    for (size_t stride : {size_t{7}, size_t{13}, size_t{61}})
    {
        SCOPED_TRACE(stride);
        std::vector<char> damaged = image;
        // Each stride flips bits in a different spread of bytes, from 0x1100 to the end.
        for (size_t at = 0x1100; at < damaged.size(); at += stride)
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        std::string error;
        auto loaded = ImImage::Load(WriteFile("damaged.elf", damaged), error);
        EXPECT_TRUE(loaded != nullptr || !error.empty());
    }
    // The header cut in the middle is refused outright.
    std::string error;
    // With only 16 bytes left, Load must refuse the file; the cut loop above also accepted an
    // image at that size.
    std::vector<char> header(image.begin(), image.begin() + 16);
    EXPECT_EQ(ImImage::Load(WriteFile("header.elf", header), error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
