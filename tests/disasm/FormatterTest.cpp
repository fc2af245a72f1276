// Instruction and data lines of the disassembly context.
#include "DecoderTestSupport.h"

#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdTextTables.h"
#include "runtime/ResString.h"

namespace
{

// The text of a line: mnemonic field padded to column 13, then the operands.
std::string Line(const std::string& mnemonic, const std::string& operands)
{
    std::string text = mnemonic;
    text.resize(13, ' ');
    return text + operands;
}

std::string WithComment(std::string text, const std::string& comment)
{
    if (text.size() < 37)
        text.resize(37, ' ');
    return text + " ; " + comment;
}

class FormatterTest : public DecoderTest
{
protected:
    std::string FormatArm(uint32_t address, uint32_t word)
    {
        services.PokeWord(address, word);
        context.InvalidateMemoryCache(); // as the trace engines do before each run
        uint64_t at = address;
        const std::string text = context.FormatInstructionAt(at, 0);
        EXPECT_EQ(at, address + 4u);
        return text;
    }
    std::string FormatThumb(uint32_t address, uint16_t halfword)
    {
        services.PokeHalfwords(address, {halfword});
        context.InvalidateMemoryCache();
        uint64_t at = address;
        return context.FormatInstructionAt(at, 1);
    }
    TdARMDisassemblerUtil context;
};

} // namespace

TEST_F(FormatterTest, ArmOperandFormats)
{
    services.coreFlags = TestCore::ArmV5TE;
    struct Case
    {
        uint32_t word;
        std::string text;
    };
    const Case cases[] = {
        {0xE0912103, Line("ADDS", "R2, R1, R3, LSL #2")},
        {0xE1A01332, Line("MOV", "R1, R2, LSR R3")},
        {0xE1A01062, Line("MOV", "R1, R2, RRX")},
        {0xE1A01022, Line("MOV", "R1, R2, LSR #32")},
        {0xE3A000FF, Line("MOV", "R0, #0xFF")},
        {0xE3510C01, Line("CMP", "R1, #0x100")},
        {0xE8BD8010, Line("LDMIA", "SP!, {R4,PC}")},
        {0xE92D4010, Line("STMDB", "SP!, {R4,LR}")},
        {0xE8D00003, Line("LDMIA", "R0, {R0,R1}^")},
        {0xE1D120B4, Line("LDRH", "R2, [R1, #+4]")},
        {0xE19120B3, Line("LDRH", "R2, [R1, + R3]")},
        {0xE15120D4, Line("LDRSB", "R2, [R1, #-4]")},
        {0xE0D120F2, Line("LDRSH", "R2, [R1], #+2")},
        {0xE4510001, Line("LDRB", "R0, [R1], #-1")},
        {0xE5B10004, Line("LDR", "R0, [R1, #+4]!")},
        {0xE7910102, Line("LDR", "R0, [R1, + R2, LSL #2]")},
        {0xE6B10002, Line("LDRT", "R0, [R1], + R2")},
        {0xE328F20F, Line("MSR", "CPSR_f, #0xF0000000")},
        {0xE169F001, Line("MSR", "SPSR_cf, R1")},
        {0xE10F1000, Line("MRS", "R1, CPSR")},
        {0x112FFF1E, Line("BXNE", "LR")},
        {0xE12FFF33, Line("BLX", "R3")},
        {0xE10123E4, Line("SMLATT", "R1, R4, R3, R2")},
        {0xE12003E0, Line("SMULWT", "R0, R0, R3")},
        {0xE0821293, Line("UMULL", "R1, R2, R3, R2")},
        {0xE0203291, Line("MLA", "R0, R1, R2, R3")},
        {0xE1412092, Line("SWPB", "R2, R2, [R1]")},
        {0xE1012053, Line("QADD", "R2, R3, R1")},
        {0xE16F1F12, Line("CLZ", "R1, R2")},
        {0xE1200070, Line("BKPT", "0x00")},
        {0xEF000011, Line("SWI", "0x000011")},
        {0xEE010F10, Line("MCR", LoadStr(TdDisasmText::CoprocessorInstruction))},
        {0xED912A00, Line("LDC", std::string(";").append(LoadStr(TdDisasmText::CoprocessorInstruction)))},
        {0xE1A00000, "NOP"},
        {0xE3000000, "??I?? "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatArm(0x1000, c.word), c.text) << std::hex << c.word;
}

TEST_F(FormatterTest, ThumbOperandFormats)
{
    services.coreFlags = TestCore::ArmV5TE;
    struct Case
    {
        uint16_t halfword;
        std::string text;
    };
    const Case cases[] = {
        {0x0899, Line("LSR", "R1, R3, #2")},
        {0x1888, Line("ADD", "R0, R1, R2")},
        {0x1E51, Line("SUB", "R1, R2, #1")},
        {0x1C11, Line("MOV", "R1, R2")},
        {0x2A7F, Line("CMP", "R2, #127")},
        {0x4348, Line("MUL", "R0, R1")},
        {0x4545, Line("CMP", "R5, R8")},
        {0x45C0, Line("CMP", "R8, R8")},
        {0x44C0, Line("ADD", "R8, R8")},
        {0x4770, Line("BX", "LR")},
        {0x5C8A, Line("LDRB", "R2, [R1, R2]")},
        {0x6848, Line("LDR", "R0, [R1, #4]")},
        {0x9A03, Line("LDR", "R2, [SP, #12]")},
        {0xA902, Line("ADD", "R1, SP, #8")},
        {0xB084, Line("SUB", "SP, SP, #16")},
        {0xB510, Line("PUSH", "{R4, LR}")},
        {0xBD00, Line("POP", "{PC}")},
        {0xB430, Line("PUSH", "{R4,R5}")},
        {0xC107, Line("STMIA", "R1!, {R0,R1,R2}")},
        {0xDF12, Line("SWI", "18")},
        {0x4600, "MOV"},
        {0x46C0, "NOP"},
        {0xDE00, "??I?? "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatThumb(0x2000, c.halfword), c.text) << std::hex << c.halfword;

    services.coreFlags = TestCore::ArmV6;
    EXPECT_EQ(FormatThumb(0x2000, 0x4600), "CPY");
    EXPECT_EQ(FormatThumb(0x2000, 0x4611), Line("CPY", "R1, R2"));
    EXPECT_EQ(FormatThumb(0x2000, 0xB672), Line("CPSID", "i"));
    EXPECT_EQ(FormatThumb(0x2000, 0xB658), Line("SETEND", "BE"));
    EXPECT_EQ(FormatThumb(0x2000, 0xBA51), Line("REV16", "R1,R2"));
}

TEST_F(FormatterTest, BranchTargetsPrintTheirLabelWithTheAddressAsComment)
{
    services.coreFlags = TestCore::ArmV5TE;
    services.AddFunction(0x109, "callee"); // a Thumb function
    services.AddFunction(0x1000, "self");
    services.PokeHalfwords(0x100, {0xF000, 0xF802, 0xF802, 0xE7FE});
    uint64_t at = 0x100;
    EXPECT_EQ(context.FormatInstructionAt(at, 1), "; pre BL/BLX");
    EXPECT_EQ(at, 0x102u);
    EXPECT_EQ(context.FormatInstructionAt(at, 1), WithComment(Line("BL", "callee"), "0x108"));
    // A suffix without its prefix just before it.
    EXPECT_EQ(context.FormatInstructionAt(at, 1),
              Line("BL", "LR, #0x000004 ; " + LoadStr(TdDisasmText::BlSuffixWithoutPrefix) + " ???"));
    EXPECT_EQ(context.FormatInstructionAt(at, 1), Line("B", "0x000106"));

    EXPECT_EQ(FormatArm(0x1000, 0xEAFFFFFE), WithComment(Line("B", "self"), "0x1000"));
    EXPECT_EQ(FormatArm(0x2000, 0xEAFFFFFE), Line("B", "0x002000"));
    EXPECT_EQ(FormatArm(0x3000, 0xFA000000), Line("BLX", "0x003008"));
}

TEST_F(FormatterTest, BlxNeedsArchitectureFive)
{
    services.coreFlags = TestCore::ArmV4T;
    EXPECT_EQ(FormatArm(0x1000, 0xE12FFF33), Line("BLX", LoadStr(TdDisasmText::BlxBeforeArchV5)));
    services.PokeHalfwords(0x100, {0xF000, 0xE802});
    uint64_t at = 0x100;
    context.FormatInstructionAt(at, 1);
    EXPECT_EQ(context.FormatInstructionAt(at, 1), Line("BLX", LoadStr(TdDisasmText::BlxBeforeArchV5)));
}

TEST_F(FormatterTest, PcRelativeLoadsShowTheLiteral)
{
    services.PokeWord(0x100C, 0xDEADBEEF);
    EXPECT_EQ(FormatArm(0x1000, 0xE59F0004),
              WithComment(Line("LDR", "R0, [PC, #+4]"), "[0x100C] =0xDEADBEEF"));
    services.PokeWord(0x2018, 0x12345678);
    services.AddFunction(0x12345678, "table");
    EXPECT_EQ(FormatThumb(0x2000, 0x4D05),
              WithComment(Line("LDR", "R5, [PC,#0x014]"), "[0x2018] =table (0x12345678)"));
    // A literal that cannot be read shows question marks, not stale bytes.
    services.failingBytes[{0, 0x3108}] = 2;
    EXPECT_EQ(FormatArm(0x3000, 0xE59F0100),
              WithComment(Line("LDR", "R0, [PC, #+256]"), "[0x3108] =????????"));
}

TEST_F(FormatterTest, ExceptionVectorsGetTheirLabelAsComment)
{
    EXPECT_EQ(FormatArm(8, 0xE1A00000), WithComment("NOP", "SWI   "));
    EXPECT_EQ(FormatArm(0, 0xEAFFFFFE), WithComment(Line("B", "0x000000"), "RESET "));
    EXPECT_EQ(FormatArm(20, 0xE1A00000), "NOP");
}

TEST_F(FormatterTest, GroupHandlersFormatTheirFamilies)
{
    services.coreFlags = TestCore::ArmV6;
    EXPECT_EQ(FormatArm(0x1000, 0xE6120F10), Line("SADD16", "R0,R2,R0"));
    EXPECT_EQ(FormatArm(0x1000, 0xE6FF2073), Line("UXTH", "R2,R3"));
    EXPECT_EQ(FormatArm(0x1000, 0xE6FF2473), Line("UXTH", "R2,R3,ROR #8"));
    EXPECT_EQ(FormatArm(0x1000, 0xE700F211), Line("SMUAD", "R0,R1,R2"));
    EXPECT_EQ(FormatArm(0x1000, 0xF1010200), Line("SETEND", "BE"));
    EXPECT_EQ(FormatArm(0x1000, 0xF10C0080), Line("CPSID", "i"));
    EXPECT_EQ(FormatArm(0x1000, 0xF10C0000),
              Line("CPSID", (ResFormat(TdDisasmText::InvalidCps) % "ID").Str()));
    services.coreFlags = TestCore::ArmV5TE;
    EXPECT_EQ(FormatArm(0x1000, 0xF5D1F004), Line("PLD", "[R1, #4]"));
}

TEST_F(FormatterTest, DataLinesFollowTheCodeModeOfBothHalfwords)
{
    services.classes[0x4000] = 9;
    services.classes[0x4002] = 9;
    services.classes[0x4004] = 9;
    services.PokeWord(0x4000, 0x11223344);
    services.PokeWord(0x4004, 0x55667788);
    std::string text;
    uint32_t value = 0;
    uint32_t count = 0;
    ASSERT_EQ(context.FormatData(DkLocation{0, 0, 0x4000}, text, value, count), 0);
    EXPECT_EQ(text, "DC32         0x11223344");
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(context.FormatData(DkLocation{0, 0, 0x4004}, text, value, count), 0);
    EXPECT_EQ(text, "DC32         0x11223344\nDC16         0x7788");
    EXPECT_EQ(count, 6u);

    text.clear();
    count = 0;
    ASSERT_EQ(context.FormatData(DkLocation{0, 0, 0x4001}, text, value, count), 0);
    EXPECT_EQ(text, "DC8          0x33");
    EXPECT_EQ(count, 1u);

    // Code is no data: nothing is written.
    services.classes[0x5000] = 2;
    text.clear();
    count = 0;
    EXPECT_EQ(context.FormatData(DkLocation{0, 0, 0x5000}, text, value, count), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(count, 0u);
}

TEST_F(FormatterTest, ThumbBoundariesFollowInstructionLengths)
{
    services.AddFunction(0x101, "start");
    services.PokeHalfwords(0x100, {0xF000, 0xF802, 0x4770, 0x2000});
    EXPECT_TRUE(context.IsThumbInstructionStart(0x100));
    EXPECT_TRUE(context.IsThumbBoundary(0x104));
    EXPECT_FALSE(context.IsThumbInstructionStart(0x102));
    EXPECT_FALSE(context.IsThumbBoundary(0x102));
    EXPECT_TRUE(context.IsThumbBoundary(0x106));
}

TEST(LabelAt, PrefersPlainNamesOverCompilerMadeOnes)
{
    FakeDisasmServices services;
    services.symbols.emplace(0x40, TdSymbolInfo{"??rT", TdSymbolInfo::Kind::AsmLabel, false});
    services.symbols.emplace(0x40, TdSymbolInfo{"main", TdSymbolInfo::Kind::Function, false});
    services.symbols.emplace(0x50, TdSymbolInfo{"??rA", TdSymbolInfo::Kind::AsmLabel, false});
    services.symbols.emplace(0x60, TdSymbolInfo{"counter", TdSymbolInfo::Kind::Other, false});
    EXPECT_STREQ(LabelAt(0x40, true), "main");
    EXPECT_STREQ(LabelAt(0x50, false), "??rA");
    EXPECT_EQ(LabelAt(0x60, false), nullptr);
    const int queries = services.symbolQueries;
    EXPECT_EQ(LabelAt(0x60, false), nullptr);
    EXPECT_EQ(services.symbolQueries, queries); // kept for the same address
    LabelAt(0x60, true);
    EXPECT_EQ(services.symbolQueries, queries + 1);
}
