// The opcode tables row by row, through the decoder.
#include "DecoderTestSupport.h"

#include "disasm/TdOpcodeTables.h"

#include <string>

namespace
{

// An inclusive range [low, high] of major opcode values that decode to one mnemonic and format. A
// null mnemonic makes ExpectRow expect an UNDEFINED record instead.
struct RangeRow
{
    unsigned low;
    unsigned high;
    const char* mnemonic; // nullptr: undefined
    // The value expected in decoded.format; undefined rows give 0 and it is not compared for them.
    int format;
};

// Thumb rows by bits 15-8, as the instruction set lays them out (0x40-0x43 and 0xB0 are the
// ALU and stack-adjustment tables, checked on their own).
constexpr RangeRow kThumbRows[] = {
    {0x00, 0x07, "LSL", 1},    {0x08, 0x0F, "LSR", 1},           {0x10, 0x17, "ASR", 1},
    {0x18, 0x19, "ADD", 2},    {0x1A, 0x1B, "SUB", 2},           {0x1C, 0x1D, "ADD", 3},
    {0x1E, 0x1F, "SUB", 3},    {0x20, 0x27, "MOV", 4},           {0x28, 0x2F, "CMP", 4},
    {0x30, 0x37, "ADD", 4},    {0x38, 0x3F, "SUB", 4},           {0x44, 0x44, "ADD", 7},
    {0x45, 0x45, "CMP", 9},    {0x46, 0x46, "MOV", 7},           {0x47, 0x47, "BX", 8},
    {0x48, 0x4F, "LDR", 10},   {0x50, 0x51, "STR", 14},          {0x52, 0x53, "STRH", 16},
    {0x54, 0x55, "STRB", 12},  {0x56, 0x57, "LDSB", 15},         {0x58, 0x59, "LDR", 13},
    {0x5A, 0x5B, "LDRH", 17},  {0x5C, 0x5D, "LDRB", 11},         {0x5E, 0x5F, "LDSH", 17},
    {0x60, 0x67, "STR", 20},   {0x68, 0x6F, "LDR", 21},          {0x70, 0x77, "STRB", 18},
    {0x78, 0x7F, "LDRB", 19},  {0x80, 0x87, "STRH", 23},         {0x88, 0x8F, "LDRH", 22},
    {0x90, 0x97, "STR", 25},   {0x98, 0x9F, "LDR", 24},          {0xA0, 0xA7, "ADD", 26},
    {0xA8, 0xAF, "ADD", 27},   {0xB1, 0xB3, nullptr, 0},         {0xB4, 0xB4, "PUSH", 29},
    {0xB5, 0xB5, "PUSH", 30},  {0xB6, 0xB6, "PUSH", 29},         {0xB7, 0xB7, "PUSH", 30},
    {0xB8, 0xBB, "ADD", 28},   {0xBC, 0xBC, "POP", 29},          {0xBD, 0xBD, "POP", 31},
    {0xBE, 0xBE, "POP", 29},   {0xBF, 0xBF, "POP", 31},          {0xC0, 0xC7, "STMIA", 32},
    {0xC8, 0xCF, "LDMIA", 32}, {0xD0, 0xD0, "BEQ", 33},          {0xD1, 0xD1, "BNE", 33},
    {0xD2, 0xD2, "BCS", 33},   {0xD3, 0xD3, "BCC", 33},          {0xD4, 0xD4, "BMI", 33},
    {0xD5, 0xD5, "BPL", 33},   {0xD6, 0xD6, "BVS", 33},          {0xD7, 0xD7, "BVC", 33},
    {0xD8, 0xD8, "BHI", 33},   {0xD9, 0xD9, "BLS", 33},          {0xDA, 0xDA, "BGE", 33},
    {0xDB, 0xDB, "BLT", 33},   {0xDC, 0xDC, "BGT", 33},          {0xDD, 0xDD, "BLE", 33},
    {0xDE, 0xDE, nullptr, 0},  {0xDF, 0xDF, "SWI", 34},          {0xE0, 0xE7, "B", 35},
    {0xE8, 0xEF, "BLX", 38},   {0xF0, 0xF7, "; pre BL/BLX", 36}, {0xF8, 0xFF, "BL", 37},
};

// ARM rows by bits 27-20 for words whose bits 7-4 are 0 (no special-group test matches).
constexpr RangeRow kArmRows[] = {
    {0x00, 0x01, "AND", 41},  {0x02, 0x03, "EOR", 41}, {0x04, 0x05, "SUB", 41},  {0x06, 0x07, "RSB", 41},
    {0x08, 0x09, "ADD", 41},  {0x0A, 0x0B, "ADC", 41}, {0x0C, 0x0D, "SBC", 41},  {0x0E, 0x0F, "RSC", 41},
    {0x10, 0x10, "MRS", 58},  {0x11, 0x11, "TST", 43}, {0x12, 0x12, "MSR", 62},  {0x13, 0x13, "TEQ", 43},
    {0x14, 0x14, "MRS", 59},  {0x15, 0x15, "CMP", 43}, {0x16, 0x16, "MSR", 63},  {0x17, 0x17, "CMN", 43},
    {0x18, 0x19, "ORR", 41},  {0x1A, 0x1B, "MOV", 45}, {0x1C, 0x1D, "BIC", 41},  {0x1E, 0x1F, "MVN", 45},
    {0x20, 0x21, "AND", 42},  {0x22, 0x23, "EOR", 42}, {0x24, 0x25, "SUB", 42},  {0x26, 0x27, "RSB", 42},
    {0x28, 0x29, "ADD", 42},  {0x2A, 0x2B, "ADC", 42}, {0x2C, 0x2D, "SBC", 42},  {0x2E, 0x2F, "RSC", 42},
    {0x30, 0x30, nullptr, 0}, {0x31, 0x31, "TST", 44}, {0x32, 0x32, "MSR", 60},  {0x33, 0x33, "TEQ", 44},
    {0x34, 0x34, nullptr, 0}, {0x35, 0x35, "CMP", 44}, {0x36, 0x36, "MSR", 61},  {0x37, 0x37, "CMN", 44},
    {0x38, 0x39, "ORR", 42},  {0x3A, 0x3B, "MOV", 46}, {0x3C, 0x3D, "BIC", 42},  {0x3E, 0x3F, "MVN", 46},
    {0xA0, 0xAF, "B", 55},    {0xB0, 0xBF, "BL", 55},  {0xC4, 0xC4, "MCRR", 57}, {0xC5, 0xC5, "MRRC", 57},
    {0xE0, 0xEF, "CDP", 57},  {0xF0, 0xFF, "SWI", 64},
};

// Converts the kind's table entry to std::string so that EXPECT_EQ compares text rather than
// pointers.
std::string Mnemonic(const TdDecodedInstruction& decoded)
{
    return MnemonicOf(decoded.kind);
}

// Undefined rows are checked by kind UNDEFINED, format 0 and cond 14, then return without
// comparing text. Defined rows are checked by mnemonic text and format. The word is used only to
// label failures in hex.
void ExpectRow(const TdDecodedInstruction& decoded, const char* mnemonic, int format, uint32_t word)
{
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << word);
    if (!mnemonic)
    {
        EXPECT_EQ(decoded.kind, TdKind::UNDEFINED);
        EXPECT_EQ(decoded.format, 0);
        EXPECT_EQ(decoded.cond, 14);
        return;
    }
    EXPECT_EQ(Mnemonic(decoded), mnemonic);
    EXPECT_EQ(decoded.format, format);
}

} // namespace

// Each major value is placed in bits 15-8 with a zero low byte, so every row is decoded with zero
// operands. Majors not listed in kThumbRows (0x40-0x43 and 0xB0) are left to the tests that
// follow.
TEST_F(DecoderTest, ThumbMainTableDecodesEveryMajorOpcodeAsItsRow)
{
    services.coreFlags = TestCore::ArmV4T;
    for (const RangeRow& row : kThumbRows)
        for (unsigned major = row.low; major <= row.high; ++major)
        {
            const TdDecodedInstruction decoded = Decode(true, major << 8);
            ExpectRow(decoded, row.mnemonic, row.format, major << 8);
            EXPECT_EQ(decoded.length, 2);
        }
}

// The op is placed in bits 9-6 of 0x4000, and the low bits 0x0A give rs 1 from bits 5-3 and rd 2
// from bits 2-0. For example, op 13 gives 0x434A, which is MUL format 5. Only TST, CMP and CMN
// (ops 8, 10 and 11) expect format 6.
TEST_F(DecoderTest, ThumbAluTableDecodesBits9To6)
{
    constexpr const char* mnemonics[16] = {"AND", "EOR", "LSL", "LSR", "ASR", "ADC", "SBC", "ROR",
                                           "TST", "NEG", "CMP", "CMN", "ORR", "MUL", "BIC", "MVN"};
    for (unsigned op = 0; op < 16; ++op)
    {
        const uint32_t halfword = 0x4000 | op << 6 | 0x0A; // rs 1, rd 2
        const TdDecodedInstruction decoded = Decode(true, halfword);
        const int format = (op == 8 || op == 10 || op == 11) ? 6 : 5;
        ExpectRow(decoded, mnemonics[op], format, halfword);
        EXPECT_EQ(decoded.rd, 2);
        EXPECT_EQ(decoded.rs, 1);
    }
}

// Bit 7 of 0xB0xx selects SUB over ADD. The low seven bits are counted in words, so 0xB084 gives 4
// × 4 = 16.
TEST_F(DecoderTest, ThumbStackAdjustmentTakesItsSignFromBit7)
{
    EXPECT_EQ(Decode(true, 0xB004).kind, TdKind::ADD);
    EXPECT_EQ(Decode(true, 0xB084).kind, TdKind::SUB);
    EXPECT_EQ(Decode(true, 0xB084).imm, 16);
    EXPECT_EQ(Decode(true, 0xB084).format, 28);
}

// Every halfword is decoded on a V6 core and then on a V5TE core, resetting coreFlags before each
// decode. Rows whose olderMnemonic is null expect UNDEFINED on the older core.
TEST_F(DecoderTest, ThumbArmV6RowsApplyOnlyOnArmV6Cores)
{
    struct Case
    {
        uint16_t halfword;
        const char* v6Mnemonic;
        int v6Format;
        const char* olderMnemonic; // the main row for bits 15-8
        int olderFormat;
    };
    const Case cases[] = {
        {0xB211, "SXTH", 39, nullptr, 0},
        {0xB251, "SXTB", 39, nullptr, 0},
        {0xB291, "UXTH", 39, nullptr, 0},
        {0xB2D1, "UXTB", 39, nullptr, 0},
        {0xB658, "SETEND", 40, "PUSH", 29},
        {0xB672, "CPS", 40, "PUSH", 29},
        {0xBA00, "REV", 39, "ADD", 28},
        {0xBA51, "REV16", 39, "ADD", 28},
        {0xBAD1, "REVSH", 39, "ADD", 28},
        // Halfwords of those bytes that match no ARMv6 row take the main row on every core.
        {0xBA80, "ADD", 28, "ADD", 28},
        {0xB640, "PUSH", 29, "PUSH", 29},
    };
    for (const Case& c : cases)
    {
        services.coreFlags = TestCore::ArmV6;
        ExpectRow(Decode(true, c.halfword), c.v6Mnemonic, c.v6Format, c.halfword);
        services.coreFlags = TestCore::ArmV5TE;
        ExpectRow(Decode(true, c.halfword), c.olderMnemonic, c.olderFormat, c.halfword);
    }
}

// Major values go into bits 27-20 under condition 0xE with bits 7-4 clear. The ranges not in
// kArmRows are generated here: bit 20 (major & 1) picks load over store for 0x40-0x7F, 0x80-0x9F
// and 0xC0-0xDF. In the last range 0xC4 and 0xC5 are skipped because kArmRows already expects MCRR
// and MRRC there.
TEST_F(DecoderTest, ArmMainTableDecodesEveryMajorOpcodeAsItsRow)
{
    services.coreFlags = TestCore::ArmV6;
    const auto check = [](unsigned major, const char* mnemonic, int format)
    {
        const uint32_t word = 0xE0000000u | major << 20;
        const TdDecodedInstruction decoded = Decode(false, word);
        ExpectRow(decoded, mnemonic, format, word);
        EXPECT_EQ(decoded.length, 4);
    };
    for (const RangeRow& row : kArmRows)
        for (unsigned major = row.low; major <= row.high; ++major)
            check(major, row.mnemonic, row.format);
    for (unsigned major = 0x40; major <= 0x7F; ++major)
        check(major, (major & 1) ? "LDR" : "STR", 51);
    for (unsigned major = 0x80; major <= 0x9F; ++major)
        check(major, (major & 1) ? "LDM" : "STM", 53);
    for (unsigned major = 0xC0; major <= 0xDF; ++major)
        if (major != 0xC4 && major != 0xC5)
            check(major, (major & 1) ? "LDC" : "STC", 54);
}

// Every key from 0 to 255 must land in a row whose inclusive range contains it. The row's group
// must match the bands coded here: up to 0x1F Special, 0x60-0x78 Media, 0xE0-0xEF Coprocessor, and
// anything else Main. No lookup may report an internal error.
TEST_F(DecoderTest, ArmRangeTableFindsEveryKeyInItsGroup)
{
    for (unsigned key = 0; key < 256; ++key)
    {
        const TdArmRangeRow& row = find_opcode_tab_arm(key);
        EXPECT_LE(row.low, key);
        EXPECT_GE(row.high, key);
        const TdArmGroup expected = key <= 0x1F                  ? TdArmGroup::Special
                                    : key >= 0x60 && key <= 0x78 ? TdArmGroup::Media
                                    : key >= 0xE0 && key <= 0xEF ? TdArmGroup::Coprocessor
                                                                 : TdArmGroup::Main;
        EXPECT_EQ(row.group, expected) << key;
    }
    EXPECT_TRUE(services.internalErrors.empty());
}

// z runs over bits 24-20 (0 to 31), and four bit 7-4 patterns are tried for each. Pattern 1001
// uses the multiply table for z below 0x16, so z 0x10 is SWP format 70 and z 0x14 is SWP format
// 71. From 0x16 up it decodes as a halfword load or store. Bit 20 (z & 1) picks load.
TEST_F(DecoderTest, SpecialGroupSubTablesDecodeEveryRow)
{
    services.coreFlags = TestCore::ArmV4T;
    struct MultiplyRow
    {
        const char* mnemonic;
        int format;
    };
    const MultiplyRow multiply[0x16] = {
        {"MUL", 66},   {"MUL", 67},   {"MLA", 72},   {"MLA", 73},   {"UMAAL", 68}, {"LDR", 52},
        {"STR", 52},   {"LDR", 52},   {"UMULL", 68}, {"UMULL", 69}, {"UMLAL", 68}, {"UMLAL", 69},
        {"SMULL", 68}, {"SMULL", 69}, {"SMLAL", 68}, {"SMLAL", 69}, {"SWP", 70},   {"LDR", 52},
        {"STR", 52},   {"LDR", 52},   {"SWP", 71},   {"LDR", 52},
    };
    for (unsigned z = 0; z < 32; ++z)
    {
        const uint32_t base = 0xE0000000u | z << 20;
        const bool load = (z & 1) != 0;
        // T = 1001: multiply and swap.
        if (z < 0x16)
            ExpectRow(Decode(false, base | 0x90), multiply[z].mnemonic, multiply[z].format, base | 0x90);
        else
            ExpectRow(Decode(false, base | 0x90), load ? "LDR" : "STR", 52, base | 0x90);
        // T = 1011: halfword. T = 1101 and 1111 with bit 20 clear are LDRD and STRD.
        ExpectRow(Decode(false, base | 0xB0), load ? "LDR" : "STR", 52, base | 0xB0);
        // With bit 20 clear, pattern 1101 is LDRD and 1111 is STRD. With bit 20 set, both decode
        // as LDR.
        ExpectRow(Decode(false, base | 0xD0), load ? "LDR" : "LDRD", 52, base | 0xD0);
        ExpectRow(Decode(false, base | 0xF0), load ? "LDR" : "STRD", 52, base | 0xF0);
    }
}

// Indices past 102, such as 500, give the same text as index 102.
TEST_F(DecoderTest, MnemonicTableHoldsSixteenCharacterEntries)
{
    EXPECT_STREQ(MnemonicOf(0), "ADC");
    EXPECT_STREQ(MnemonicOf(21), "; pre BL/BLX");
    EXPECT_STREQ(MnemonicOf(100), "BXJ");
    EXPECT_STREQ(MnemonicOf(101), "??I?? ");
    EXPECT_STREQ(MnemonicOf(102), "??U?? ");
    EXPECT_STREQ(MnemonicOf(500), "??U?? ");
    // Every entry is 16 bytes with byte 15 zero, so each name is at most 15 characters and always
    // terminated.
    for (const auto& entry : kMnemonics)
        EXPECT_EQ(entry[15], '\0');
}
