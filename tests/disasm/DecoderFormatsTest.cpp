// Operand fields of every format, the decoder's own examples, and the cleared record.
#include "DecoderTestSupport.h"

#include "disasm/TdOpcodeTables.h"

namespace
{

// Expected contents of one decoded record. Every field defaults to zero, so a case names only the
// fields its format should fill, and the loop checks that every other field is zero. Designated
// initializers must follow this declaration order.
struct Fields
{
    int16_t kind = 0;
    int16_t format = 0;
    int16_t rd = 0, rs = 0, rb = 0, rn = 0, ro = 0, rm = 0;
    int32_t imm = 0, offset = 0, blLow = 0, blHigh = 0;
    int16_t cond = -1; // -1: bits 31-28 of the word for ARM, 0 for Thumb
    // These hold masked bits as the decoder leaves them, not 0 or 1. For example, ADDS expects
    // sBit 0x10 and SWPB expects transferBits 0x40.
    uint8_t sBit = 0, transferBits = 0, shiftBits = 0;
    uint16_t regList = 0, swiNumber = 0;
    uint8_t xyBits = 0;
};

// One table row. It holds a trace label whose leading number is the expected format, the
// instruction set, the core flags to install, the word fed to the decoder, and the record expected
// back.
struct Case
{
    const char* what;
    bool thumb;
    // Stored into services.coreFlags before decoding. The same word can then be checked on both
    // sides of a core boundary: 0xE12FFF23 is BXJ on V6 but MSR format 62 on V5, and 0xE1912F9F is
    // LDREX on V6 but an LDR format 52 on V5.
    uint32_t core;
    // For Thumb cases only the low halfword is the instruction, and the loop expects raw to equal
    // word & 0xFFFF.
    uint32_t word;
    Fields expected;
};

using namespace TdKind;
// Short names for the fake's core flag sets. V4 is the default, and V5 and V6 appear only where a
// row changes with the core.
constexpr uint32_t V4 = TestCore::ArmV4T;
constexpr uint32_t V5 = TestCore::ArmV5TE;
constexpr uint32_t V6 = TestCore::ArmV6;

// Thumb formats 1-40 come first, then ARM formats 41-75, then undefined and declined rows. Branch
// offsets are kept shifted and unsigned: BNE 0xD1FA gives 0xFA << 1 = 0x1F4, Thumb B 0xE7FE gives
// 0x7FE << 1 = 0xFFC, and ARM B 0xEAFFFFFE gives 0xFFFFFE << 2 = 0x3FFFFF8. BL prefix 0xF7FF gives
// 0x7FF << 12 = 0x7FF000, and the suffix 0xF80A gives 0x0A << 1 = 0x14. A BLX suffix with bit 0
// set is UNDEFINED with cond 14 yet keeps blLow 2.
const Case kCases[] = {
    {"1 LSR r1, r3, #2", true, V4, 0x0899, {.kind = LSR, .format = 1, .rd = 1, .rs = 3, .imm = 2}},
    {"2 ADD r0, r1, r2", true, V4, 0x1888, {.kind = ADD, .format = 2, .rs = 1, .rn = 2}},
    {"3 SUB r1, r2, #1", true, V4, 0x1E51, {.kind = SUB, .format = 3, .rd = 1, .rs = 2, .offset = 1}},
    {"4 CMP r2, #0x7F", true, V4, 0x2A7F, {.kind = CMP, .format = 4, .rd = 2, .imm = 0x7F}},
    {"5 MUL r0, r1", true, V4, 0x4348, {.kind = MUL, .format = 5, .rs = 1}},
    {"6 TST r1, r2", true, V4, 0x4211, {.kind = TST, .format = 6, .rd = 1, .rs = 2}},
    {"7 MOV r8, r8", true, V4, 0x46C0, {.kind = MOV, .format = 7, .rd = 8, .rs = 8}},
    {"8 BX lr", true, V4, 0x4770, {.kind = BX, .format = 8, .rs = 14}},
    {"8 BLX lr", true, V4, 0x47F0, {.kind = BLX_REG, .format = 8, .rs = 14}},
    {"9 CMP r5, r8", true, V4, 0x4545, {.kind = CMP, .format = 9, .rd = 5, .rs = 8}},
    {"10 LDR r5, [pc, #20]", true, V4, 0x4D05, {.kind = LDR, .format = 10, .rd = 5, .offset = 20}},
    {"11 LDRB r2, [r1, r2]", true, V4, 0x5C8A, {.kind = LDRB, .format = 11, .rd = 2, .rb = 1, .ro = 2}},
    {"12 STRB r3, [r2, r1]", true, V4, 0x5453, {.kind = STRB, .format = 12, .rd = 3, .rb = 2, .ro = 1}},
    {"13 LDR r0, [r1, r2]", true, V4, 0x5888, {.kind = LDR, .format = 13, .rb = 1, .ro = 2}},
    {"14 STR r0, [r1, r0]", true, V4, 0x5008, {.kind = STR, .format = 14, .rb = 1}},
    {"15 LDSB r0, [r1, r0]", true, V4, 0x5608, {.kind = LDSB, .format = 15, .rb = 1}},
    {"16 STRH r0, [r1, r0]", true, V4, 0x5208, {.kind = STRH, .format = 16, .rb = 1}},
    {"17 LDRH r0, [r1, r0]", true, V4, 0x5A08, {.kind = LDRH, .format = 17, .rb = 1}},
    {"17 LDSH r0, [r1, r0]", true, V4, 0x5E08, {.kind = LDSH, .format = 17, .rb = 1}},
    {"18 STRB r0, [r1, #1]", true, V4, 0x7048, {.kind = STRB, .format = 18, .rb = 1, .offset = 1}},
    {"19 LDRB r0, [r1, #1]", true, V4, 0x7848, {.kind = LDRB, .format = 19, .rb = 1, .offset = 1}},
    {"20 STR r0, [r1, #4]", true, V4, 0x6048, {.kind = STR, .format = 20, .rb = 1, .offset = 4}},
    {"21 LDR r0, [r1, #4]", true, V4, 0x6848, {.kind = LDR, .format = 21, .rb = 1, .offset = 4}},
    {"22 LDRH r0, [r1, #2]", true, V4, 0x8848, {.kind = LDRH, .format = 22, .rb = 1, .offset = 2}},
    {"23 STRH r0, [r1, #2]", true, V4, 0x8048, {.kind = STRH, .format = 23, .rb = 1, .offset = 2}},
    {"24 LDR r2, [sp, #12]", true, V4, 0x9A03, {.kind = LDR, .format = 24, .rd = 2, .imm = 12}},
    {"25 STR r2, [sp, #12]", true, V4, 0x9203, {.kind = STR, .format = 25, .rd = 2, .imm = 12}},
    {"26 ADD r1, pc, #8", true, V4, 0xA102, {.kind = ADD, .format = 26, .rd = 1, .imm = 8}},
    {"27 ADD r1, sp, #8", true, V4, 0xA902, {.kind = ADD, .format = 27, .rd = 1, .imm = 8}},
    {"28 SUB sp, #16", true, V4, 0xB084, {.kind = SUB, .format = 28, .imm = 16}},
    {"28 row 0xB9", true, V4, 0xB904, {.kind = ADD, .format = 28, .imm = 16}},
    {"29 PUSH {r4, r5}", true, V4, 0xB430, {.kind = PUSH, .format = 29, .regList = 0x30}},
    {"30 PUSH {r4, lr}", true, V4, 0xB510, {.kind = PUSH, .format = 30, .regList = 0x10}},
    {"31 POP {r4, r5, pc}", true, V4, 0xBD30, {.kind = POP, .format = 31, .regList = 0x30}},
    {"32 STMIA r1!, {r0-r2}", true, V4, 0xC107, {.kind = STMIA, .format = 32, .rb = 1, .regList = 7}},
    {"33 BNE", true, V4, 0xD1FA, {.kind = BNE, .format = 33, .offset = 0x1F4}},
    {"34 SWI 0x12", true, V4, 0xDF12, {.kind = SWI, .format = 34, .swiNumber = 0x12}},
    {"35 B", true, V4, 0xE7FE, {.kind = B, .format = 35, .offset = 0xFFC}},
    {"36 BL prefix", true, V4, 0xF7FF, {.kind = BL_PREFIX, .format = 36, .blHigh = 0x7FF000}},
    {"37 BL suffix", true, V4, 0xF80A, {.kind = BL_SUFFIX, .format = 37, .blLow = 0x14}},
    {"38 BLX suffix", true, V4, 0xE80A, {.kind = BLX_SUFFIX, .format = 38, .blLow = 0x14}},
    {"38 BLX suffix with bit 0", true, V4, 0xE801, {.kind = UNDEFINED, .format = 0, .blLow = 2, .cond = 14}},
    {"39 SXTH r1, r2", true, V6, 0xB211, {.kind = SXTH, .format = 39, .rd = 1, .rs = 2}},
    {"39 REV r0, r0", true, V6, 0xBA00, {.kind = REV, .format = 39}},
    {"40 SETEND BE", true, V6, 0xB658, {.kind = SETEND, .format = 40}},
    {"40 CPSID i", true, V6, 0xB672, {.kind = CPS, .format = 40}},

    {"41 ADDS r2, r1, r3",
     false,
     V4,
     0xE0912003,
     {.kind = ADD, .format = 41, .rd = 2, .rn = 1, .imm = 3, .sBit = 0x10}},
    {"42 ADD r1, r2, #1", false, V4, 0xE2821001, {.kind = ADD, .format = 42, .rd = 1, .rn = 2, .imm = 1}},
    {"43 CMP r1, r2", false, V4, 0xE1510002, {.kind = CMP, .format = 43, .rn = 1, .imm = 2}},
    {"44 CMP r1, #1", false, V4, 0xE3510001, {.kind = CMP, .format = 44, .rn = 1, .imm = 1}},
    {"45 MOV r0, r0", false, V4, 0xE1A00000, {.kind = MOV, .format = 45}},
    {"45 MOVS r1, pc", false, V4, 0xE1B0100F, {.kind = MOV, .format = 45, .rd = 1, .imm = 15, .sBit = 0x10}},
    {"46 MOV r0, #0xFF", false, V4, 0xE3A000FF, {.kind = MOV, .format = 46, .imm = 0xFF}},
    {"47 QADD r2, r3, r1", false, V4, 0xE1012053, {.kind = QADD, .format = 47, .rd = 2, .rn = 1, .rm = 3}},
    {"47 QDADD", false, V4, 0xE1412053, {.kind = QDADD, .format = 47, .rd = 2, .rn = 1, .rm = 3}},
    {"47 QSUB", false, V4, 0xE1212053, {.kind = QSUB, .format = 47, .rd = 2, .rn = 1, .rm = 3}},
    {"47 QDSUB", false, V4, 0xE1612053, {.kind = QDSUB, .format = 47, .rd = 2, .rn = 1, .rm = 3}},
    {"48 SMLATT",
     false,
     V4,
     0xE10123E4,
     {.kind = SMLA, .format = 48, .rd = 1, .rs = 3, .rn = 2, .rm = 4, .xyBits = 3}},
    {"48 SMLAWT",
     false,
     V4,
     0xE12123C4,
     {.kind = SMLAW, .format = 48, .rd = 1, .rs = 3, .rn = 2, .rm = 4, .xyBits = 2}},
    {"49 SMULTT", false, V4, 0xE16003E4, {.kind = SMUL, .format = 49, .rs = 3, .rm = 4, .xyBits = 3}},
    {"49 SMULWT", false, V4, 0xE12003E0, {.kind = SMULW, .format = 49, .rs = 3, .xyBits = 2}},
    {"50 CLZ r1, r2", false, V4, 0xE16F1F12, {.kind = CLZ, .format = 50, .rd = 1, .rm = 2}},
    {"51 LDR r2, [r1, #4]",
     false,
     V4,
     0xE5912004,
     {.kind = LDR, .format = 51, .rd = 2, .rn = 1, .rm = 4, .offset = 4, .transferBits = 0x19}},
    {"52 LDRH r2, [r1, #4]",
     false,
     V4,
     0xE1D120B4,
     {.kind = LDR, .format = 52, .rd = 2, .rn = 1, .offset = 4, .transferBits = 0x1D, .shiftBits = 0x20}},
    {"52 LDRH r2, [r1, r3]",
     false,
     V4,
     0xE19120B3,
     {.kind = LDR, .format = 52, .rd = 2, .rn = 1, .rm = 3, .transferBits = 0x19, .shiftBits = 0x20}},
    {"52 LDRD r2, [r1, #8]",
     false,
     V4,
     0xE1C120D8,
     {.kind = LDRD, .format = 52, .rd = 2, .rn = 1, .offset = 8, .transferBits = 0x1C, .shiftBits = 0x40}},
    {"52 STRD r2, [r1, r3]",
     false,
     V4,
     0xE18120F3,
     {.kind = STRD, .format = 52, .rd = 2, .rn = 1, .rm = 3, .transferBits = 0x18, .shiftBits = 0x60}},
    {"53 POP {r4, pc}",
     false,
     V4,
     0xE8BD8010,
     {.kind = LDM, .format = 53, .rn = 13, .transferBits = 0x0B, .regList = 0x8010}},
    {"54 LDC", false, V4, 0xED912A00, {.kind = LDC, .format = 54}},
    {"55 B self", false, V4, 0xEAFFFFFE, {.kind = B, .format = 55, .offset = 0x3FFFFF8}},
    {"55 BL", false, V4, 0xEB000001, {.kind = BL, .format = 55, .offset = 4}},
    {"55 BLX H=0", false, V4, 0xFA000000, {.kind = BLX_IMM, .format = 55, .cond = 14}},
    {"55 BLX H=1", false, V4, 0xFB000000, {.kind = BLX_IMM, .format = 55, .offset = 2, .cond = 14}},
    {"56 BX lr", false, V4, 0xE12FFF1E, {.kind = BX, .format = 56, .rm = 14}},
    {"56 BLX r3", false, V4, 0xE12FFF33, {.kind = BLX_REG, .format = 56, .rm = 3}},
    {"56 BXJ r3", false, V6, 0xE12FFF23, {.kind = BXJ, .format = 56, .rm = 3}},
    {"56 BXJ before v6 is MSR",
     false,
     V5,
     0xE12FFF23,
     {.kind = MSR, .format = 62, .rm = 3, .shiftBits = 0xF}},
    {"57 MCR", false, V4, 0xEE010F10, {.kind = MCR, .format = 57}},
    {"57 MRC", false, V4, 0xEE110F10, {.kind = MRC, .format = 57}},
    {"57 CDP", false, V4, 0xEE000000, {.kind = CDP, .format = 57}},
    {"57 CDP bit 20", false, V4, 0xEE100000, {.kind = CDP, .format = 57}},
    {"57 MCRR", false, V4, 0xEC410F10, {.kind = MCRR, .format = 57}},
    {"58 MRS r1, CPSR", false, V4, 0xE10F1000, {.kind = MRS, .format = 58, .rd = 1}},
    {"59 MRS r1, SPSR", false, V4, 0xE14F1000, {.kind = MRS, .format = 59, .rd = 1}},
    {"60 MSR CPSR_f, #0xF0000000",
     false,
     V4,
     0xE328F20F,
     {.kind = MSR, .format = 60, .imm = static_cast<int32_t>(0xF0000000u), .shiftBits = 8}},
    {"61 MSR SPSR_fc, #0xFF",
     false,
     V4,
     0xE369F0FF,
     {.kind = MSR, .format = 61, .imm = 0xFF, .shiftBits = 9}},
    {"62 MSR CPSR_fc, r1", false, V4, 0xE129F001, {.kind = MSR, .format = 62, .rm = 1, .shiftBits = 9}},
    {"63 MSR SPSR_fc, r1", false, V4, 0xE169F001, {.kind = MSR, .format = 63, .rm = 1, .shiftBits = 9}},
    {"64 SWI", false, V4, 0xEF123456, {.kind = SWI, .format = 64, .rd = 3, .rn = 2, .imm = 0x123456}},
    {"65 BKPT 0", false, V4, 0xE1200070, {.kind = BKPT, .format = 65}},
    {"65 BKPT 0x1233", false, V4, 0xE1212373, {.kind = BKPT, .format = 65, .imm = 0x1233}},
    {"66 MUL r0, r1, r2", false, V4, 0xE0000291, {.kind = MUL, .format = 66, .rs = 2, .rm = 1}},
    {"67 MULS", false, V4, 0xE0100291, {.kind = MUL, .format = 67, .rs = 2, .rm = 1, .sBit = 0x10}},
    {"68 UMULL", false, V4, 0xE0821293, {.kind = UMULL, .format = 68, .rd = 2, .rs = 2, .rn = 1, .rm = 3}},
    {"68 UMAAL", false, V4, 0xE0421293, {.kind = UMAAL, .format = 68, .rd = 2, .rs = 2, .rn = 1, .rm = 3}},
    {"68 SMLALTB",
     false,
     V4,
     0xE14123C4,
     {.kind = SMLAL_XY, .format = 68, .rd = 1, .rs = 3, .rn = 2, .rm = 4, .xyBits = 2}},
    {"69 UMULLS",
     false,
     V4,
     0xE0921293,
     {.kind = UMULL, .format = 69, .rd = 2, .rs = 2, .rn = 1, .rm = 3, .sBit = 0x10}},
    {"70 SWP", false, V4, 0xE1012092, {.kind = SWP, .format = 70, .rd = 2, .rn = 1, .rm = 2}},
    {"71 SWPB",
     false,
     V4,
     0xE1412092,
     {.kind = SWP, .format = 71, .rd = 2, .rn = 1, .rm = 2, .transferBits = 0x40}},
    {"72 MLA", false, V4, 0xE0203291, {.kind = MLA, .format = 72, .rs = 2, .rn = 3, .rm = 1}},
    {"73 MLAS", false, V4, 0xE0303291, {.kind = MLA, .format = 73, .rs = 2, .rn = 3, .rm = 1, .sBit = 0x10}},
    {"75 LDREX", false, V6, 0xE1912F9F, {.kind = LDREX, .format = 75, .rd = 2, .rn = 1}},
    {"75 STREX", false, V6, 0xE1812F93, {.kind = STREX, .format = 75, .rd = 2, .rn = 1, .rm = 3}},
    {"75 LDREX before v6 is a load",
     false,
     V5,
     0xE1912F9F,
     {.kind = LDR, .format = 52, .rd = 2, .rn = 1, .rm = 15, .transferBits = 0x19}},
    {"undefined ARM row", false, V4, 0xE3000000, {.kind = UNDEFINED, .format = 0, .cond = 14}},
    {"PLD declined before v5TE",
     false,
     V4,
     0xF5D1F000,
     {.kind = LDR, .format = 51, .rd = 15, .rn = 1, .transferBits = 0x1D}},
};

} // namespace

// Each case first decodes into a record that already holds another instruction's fields and
// sentinel values, then decodes the case's word into that same record and compares every field. A
// format that leaves a field it does not own untouched therefore fails against the zero default in
// Fields.
TEST_F(DecoderTest, EveryOperandFormatFillsItsFieldsAndClearsTheOthers)
{
    for (const Case& c : kCases)
    {
        // Failures name the case's label, so a mismatch in a single table entry can be found.
        SCOPED_TRACE(c.what);
        // Set before both decodes, so the fake's CoreFlags() reports this case's core to the
        // decoder throughout.
        services.coreFlags = c.core;
        // Decode into a record full of another instruction's fields first.
        TdFetchedInstruction fetched;
        TdDecodedInstruction decoded;
        // A fixed ARM word is decoded first so that kind, format, cond, length and raw hold a
        // different instruction's values before the case is decoded.
        fetched.word = 0xE7FFFFFF;
        decode_instruction_P01(0, fetched, decoded);
        // Nonzero sentinels in every operand field. Any field the second decode does not write
        // stays 9, 0x5555, 0x77 or 3 and fails its zero expectation.
        decoded.rd = decoded.rs = decoded.rb = decoded.rn = decoded.ro = decoded.rm = 9;
        decoded.imm = decoded.offset = decoded.blLow = decoded.blHigh = 0x5555;
        decoded.regList = decoded.swiNumber = 0x77;
        decoded.xyBits = decoded.transferBits = decoded.shiftBits = decoded.sBit = 0x3;
        fetched.word = c.word;
        // The thumb argument is passed as 1 or 0; only its low byte counts, as a later test shows.
        decode_instruction_P01(c.thumb ? 1 : 0, fetched, decoded);

        const Fields& e = c.expected;
        EXPECT_EQ(decoded.kind, e.kind);
        EXPECT_EQ(decoded.format, e.format);
        EXPECT_EQ(decoded.rd, e.rd);
        EXPECT_EQ(decoded.rs, e.rs);
        EXPECT_EQ(decoded.rb, e.rb);
        EXPECT_EQ(decoded.rn, e.rn);
        EXPECT_EQ(decoded.ro, e.ro);
        EXPECT_EQ(decoded.rm, e.rm);
        EXPECT_EQ(decoded.imm, e.imm);
        EXPECT_EQ(decoded.offset, e.offset);
        EXPECT_EQ(decoded.blLow, e.blLow);
        EXPECT_EQ(decoded.blHigh, e.blHigh);
        // An expected cond of -1 is resolved here. For ARM it is the top nibble of the word, so
        // 0xE0912003 >> 28 = 14, and for Thumb it is 0. An explicit value overrides it: ARM BLX
        // 0xFA000000 expects 14 rather than its top nibble 15.
        EXPECT_EQ(decoded.cond, e.cond >= 0 ? e.cond : (c.thumb ? 0 : static_cast<int16_t>(c.word >> 28)));
        EXPECT_EQ(decoded.sBit, e.sBit);
        EXPECT_EQ(decoded.transferBits, e.transferBits);
        EXPECT_EQ(decoded.shiftBits, e.shiftBits);
        EXPECT_EQ(decoded.regList, e.regList);
        EXPECT_EQ(decoded.swiNumber, e.swiNumber);
        EXPECT_EQ(decoded.xyBits, e.xyBits);
        // The length comes from the instruction set alone: 2 bytes for Thumb and 4 for ARM.
        EXPECT_EQ(decoded.length, c.thumb ? 2 : 4);
        EXPECT_EQ(decoded.raw, c.thumb ? (c.word & 0xFFFF) : c.word);
        // No handler is attached after any of these decodes, including the V6 rows.
        EXPECT_EQ(decoded.handler, nullptr);
    }
}

// A Thumb decode reads only the low halfword of the fetched word. Here that is the BL prefix, so
// the suffix in the high half leaves blLow at 0 and raw at 0xF7FF.
TEST_F(DecoderTest, ThumbIsDecodedFromTheFirstHalfwordOnly)
{
    const TdDecodedInstruction decoded = Decode(true, 0xF80AF7FF); // BL prefix 0xF7FF, suffix 0xF80A
    EXPECT_EQ(decoded.kind, TdKind::BL_PREFIX);
    EXPECT_EQ(decoded.blHigh, 0x7FF000);
    EXPECT_EQ(decoded.blLow, 0);
    EXPECT_EQ(decoded.raw, 0xF7FFu);
}

// The same word 0x4770 is ARM AND with thumb 0 but Thumb BX lr with thumb 1. Passing 0x100 and
// 0x101 shows that bits above the low byte do not select the instruction set.
TEST_F(DecoderTest, OnlyTheLowByteOfTheThumbFlagCounts)
{
    EXPECT_EQ(Decode(false, 0x4770).kind, TdKind::AND); // as ARM: AND r0, r0, r0 ...
    TdFetchedInstruction fetched;
    fetched.word = 0x4770;
    TdDecodedInstruction decoded;
    decode_instruction_P01(0x100, fetched, decoded); // low byte 0: ARM
    // A length of 4 shows that 0x100 took the ARM path.
    EXPECT_EQ(decoded.length, 4);
    decode_instruction_P01(0x101, fetched, decoded);
    EXPECT_EQ(decoded.kind, TdKind::BX);
}

TEST_F(DecoderTest, SuffixAfterPrefixInTheSameRecordCarriesNoStaleHighPart)
{
    // A BL suffix decoded into the record that held its prefix: the branch-target arithmetic
    // adds blHigh and blLow, so a leftover blHigh would send the trace to a wrong address.
    TdFetchedInstruction fetched;
    TdDecodedInstruction decoded;
    fetched.word = 0xF7FF;
    // The prefix is decoded first and asserted, so the check below runs only if blHigh really held
    // a nonzero value.
    decode_instruction_P01(1, fetched, decoded);
    ASSERT_EQ(decoded.blHigh, 0x7FF000);
    fetched.word = 0xF80A;
    decode_instruction_P01(1, fetched, decoded);
    // The suffix must write zero to blHigh rather than leave the prefix's 0x7FF000 in place.
    EXPECT_EQ(decoded.blHigh, 0);
    EXPECT_EQ(decoded.blLow, 0x14);

    // An ARM branch after a halfword transfer with an immediate offset.
    fetched.word = 0xE1D120B4;
    decode_instruction_P01(0, fetched, decoded);
    // The immediate form fills offset with 4, which is the precondition for the next check.
    ASSERT_EQ(decoded.offset, 4);
    fetched.word = 0xE19120B3; // register offset: names rm, not offset
    decode_instruction_P01(0, fetched, decoded);
    // The register-offset form must clear offset and report the register in rm instead.
    EXPECT_EQ(decoded.offset, 0);
    EXPECT_EQ(decoded.rm, 3);
}
