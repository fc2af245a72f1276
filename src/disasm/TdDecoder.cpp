/*
 * Decodes one instruction in two stages: a table lookup picks an opcode row giving kind, operand
 * format and length, then that format's rule copies bit fields into the record and runs one extra
 * step. Thumb halfwords are routed by their high byte to the main, ALU, stack-adjust or ARMv6
 * table. ARM words go through the range table on bits 27-20 to a group; the special and
 * coprocessor groups add explicit bit tests, and the unconditional and media spaces are first
 * offered to group handlers. A handler that accepts fills the record itself and table decoding
 * stops there. Inconsistent tables end in ReportDisasmInternalError, which throws.
 */
#include "disasm/TdDecoder.h"

#include "disasm/TdDisasmServices.h"
#include "disasm/TdInstrGroupHandler.h"
#include "disasm/TdWordBits.h"

#include <array>

namespace
{

using TdWordBits::Bits;

// The record fields an operand format fills from instruction bits.
enum class Field : uint8_t
{
    // Each value names one record member; Store maps it to that member.
    Rd,
    Rs,
    Rb,
    Rn,
    Ro,
    Rm,
    Imm,
    Offset,
    BlLow,
    BlHigh,
    TransferBits,
    ShiftBits,
    RegList,
    SwiNumber
};

// One bit field of an operand format: bits high down to low of the word, shifted left by
// scaleShift before Store writes it.
struct FieldRule
{
    Field field;
    uint8_t high;
    uint8_t low;
    uint8_t scaleShift; // the field is shifted left by this (x2 = 1, x4 = 2, <<12 for BL prefix)
};

// Work a format needs beyond plain bit fields.
enum class Extra : uint8_t
{
    None,
    SBit,             // sBit = bit 20 in place
    HighRd,           // Thumb high-register forms: rd + 8 when bit 7 is set
    BxLink,           // Thumb BX with bit 7 set is BLX
    BlxSuffix,        // Thumb BLX suffix with bit 0 set is undefined
    HalfwordTransfer, // immediate (bit 22) or register offset, shiftBits = bits 6-5 in place
    Coprocessor,      // handler of the coprocessor named in bits 11-8
    Branch,           // condition 15 is BLX with the H bit
    MsrImmediate,     // 8-bit immediate rotated right by twice bits 11-8
    Bkpt,             // 16-bit immediate split over bits 19-8 and 3-0
    SwapByte,         // transferBits = bit 22 in place
    Exclusive,        // STREX also names Rm
    Invalid           // no instruction has this format
};

// How one operand format decodes: up to five field rules applied in order, then one extra step.
struct FormatRule
{
    // Number of leading entries of fields in use; the remaining entries stay value-initialised and
    // are never read.
    uint8_t fieldCount;
    std::array<FieldRule, 5> fields;
    Extra extra;
};

constexpr FieldRule Fd(Field field, uint8_t high, uint8_t low, uint8_t scaleShift = 0)
{
    return {field, high, low, scaleShift};
}

// Builds a format rule at compile time from a braced list of at most five field rules, keeping
// their order.
constexpr FormatRule Rule(std::initializer_list<FieldRule> fields, Extra extra = Extra::None)
{
    FormatRule rule{0, {}, extra};
    for (const FieldRule& field : fields)
        rule.fields[rule.fieldCount++] = field;
    return rule;
}

using enum Field;

// Operand fields by format number (index). Format 0 is the undefined instruction.
constexpr std::array<FormatRule, kFormatLast + 1> kFormatRules{{
    /* 0 */ Rule({}, Extra::Invalid),
    /* 1 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 5, 3), Fd(Imm, 10, 6)}),
    /* 2 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 5, 3), Fd(Rn, 8, 6)}),
    /* 3 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 5, 3), Fd(Offset, 8, 6)}),
    /* 4 */ Rule({Fd(Rd, 10, 8), Fd(Imm, 7, 0)}),
    /* 5 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 5, 3)}),
    /* 6 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 5, 3)}),
    /* 7 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 6, 3)}, Extra::HighRd),
    /* 8 */ Rule({Fd(Rs, 6, 3)}, Extra::BxLink),
    /* 9 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 6, 3)}, Extra::HighRd),
    /* 10 */ Rule({Fd(Rd, 10, 8), Fd(Offset, 7, 0, 2)}),
    /* 11 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Ro, 8, 6)}),
    /* 12 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Ro, 8, 6)}),
    /* 13 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Ro, 8, 6)}),
    /* 14 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Ro, 8, 6)}),
    /* 15 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Ro, 8, 6)}),
    /* 16 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Ro, 8, 6)}),
    /* 17 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Ro, 8, 6)}),
    /* 18 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Offset, 10, 6)}),
    /* 19 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Offset, 10, 6)}),
    /* 20 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Offset, 10, 6, 2)}),
    /* 21 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Offset, 10, 6, 2)}),
    /* 22 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Offset, 10, 6, 1)}),
    /* 23 */ Rule({Fd(Rd, 2, 0), Fd(Rb, 5, 3), Fd(Offset, 10, 6, 1)}),
    /* 24 */ Rule({Fd(Rd, 10, 8), Fd(Imm, 7, 0, 2)}),
    /* 25 */ Rule({Fd(Rd, 10, 8), Fd(Imm, 7, 0, 2)}),
    /* 26 */ Rule({Fd(Rd, 10, 8), Fd(Imm, 7, 0, 2)}),
    /* 27 */ Rule({Fd(Rd, 10, 8), Fd(Imm, 7, 0, 2)}),
    /* 28 */ Rule({Fd(Imm, 6, 0, 2)}),
    /* 29 */ Rule({Fd(RegList, 7, 0)}),
    /* 30 */ Rule({Fd(RegList, 7, 0)}),
    /* 31 */ Rule({Fd(RegList, 7, 0)}),
    /* 32 */ Rule({Fd(Rb, 10, 8), Fd(RegList, 7, 0)}),
    /* 33 */ Rule({Fd(Offset, 7, 0, 1)}),
    /* 34 */ Rule({Fd(SwiNumber, 7, 0)}),
    /* 35 */ Rule({Fd(Offset, 10, 0, 1)}),
    /* 36 */ Rule({Fd(BlHigh, 10, 0, 12)}),
    /* 37 */ Rule({Fd(BlLow, 10, 0, 1)}),
    /* 38 */ Rule({Fd(BlLow, 10, 0, 1)}, Extra::BlxSuffix),
    /* 39 */ Rule({Fd(Rd, 2, 0), Fd(Rs, 5, 3)}),
    /* 40 */ Rule({}),
    /* 41 */ Rule({Fd(Imm, 11, 0), Fd(Rd, 15, 12), Fd(Rn, 19, 16)}, Extra::SBit),
    /* 42 */ Rule({Fd(Imm, 11, 0), Fd(Rd, 15, 12), Fd(Rn, 19, 16)}, Extra::SBit),
    /* 43 */ Rule({Fd(Imm, 11, 0), Fd(Rn, 19, 16)}),
    /* 44 */ Rule({Fd(Imm, 11, 0), Fd(Rn, 19, 16)}),
    /* 45 */ Rule({Fd(Imm, 11, 0), Fd(Rd, 15, 12)}, Extra::SBit),
    /* 46 */ Rule({Fd(Imm, 11, 0), Fd(Rd, 15, 12)}, Extra::SBit),
    /* 47 */ Rule({Fd(Rd, 15, 12), Fd(Rm, 3, 0), Fd(Rn, 19, 16)}),
    /* 48 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rn, 15, 12), Fd(Rm, 3, 0)}),
    /* 49 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rm, 3, 0)}),
    /* 50 */ Rule({Fd(Rd, 15, 12), Fd(Rm, 3, 0)}),
    /* 51 */
    Rule({Fd(Offset, 11, 0), Fd(Rd, 15, 12), Fd(Rn, 19, 16), Fd(Rm, 3, 0), Fd(TransferBits, 25, 20)}),
    /* 52 */ Rule({Fd(Rd, 15, 12), Fd(Rn, 19, 16), Fd(TransferBits, 25, 20)}, Extra::HalfwordTransfer),
    /* 53 */ Rule({Fd(Rn, 19, 16), Fd(RegList, 15, 0), Fd(TransferBits, 24, 20)}),
    /* 54 */ Rule({}, Extra::Coprocessor),
    /* 55 */ Rule({Fd(Offset, 23, 0, 2)}, Extra::Branch),
    /* 56 */ Rule({Fd(Rm, 3, 0)}),
    /* 57 */ Rule({}, Extra::Coprocessor),
    /* 58 */ Rule({Fd(Rd, 15, 12)}),
    /* 59 */ Rule({Fd(Rd, 15, 12)}),
    /* 60 */ Rule({Fd(ShiftBits, 19, 16)}, Extra::MsrImmediate),
    /* 61 */ Rule({Fd(ShiftBits, 19, 16)}, Extra::MsrImmediate),
    /* 62 */ Rule({Fd(Rm, 3, 0), Fd(ShiftBits, 19, 16)}),
    /* 63 */ Rule({Fd(Rm, 3, 0), Fd(ShiftBits, 19, 16)}),
    /* 64 */ Rule({Fd(Imm, 23, 0), Fd(Rd, 15, 12), Fd(Rn, 19, 16)}),
    /* 65 */ Rule({}, Extra::Bkpt),
    /* 66 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rn, 15, 12), Fd(Rm, 3, 0)}, Extra::SBit),
    /* 67 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rn, 15, 12), Fd(Rm, 3, 0)}, Extra::SBit),
    /* 68 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rn, 15, 12), Fd(Rm, 3, 0)}, Extra::SBit),
    /* 69 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rn, 15, 12), Fd(Rm, 3, 0)}, Extra::SBit),
    /* 70 */ Rule({Fd(Rd, 15, 12), Fd(Rm, 3, 0), Fd(Rn, 19, 16)}, Extra::SwapByte),
    /* 71 */ Rule({Fd(Rd, 15, 12), Fd(Rm, 3, 0), Fd(Rn, 19, 16)}, Extra::SwapByte),
    /* 72 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rn, 15, 12), Fd(Rm, 3, 0)}, Extra::SBit),
    /* 73 */ Rule({Fd(Rd, 19, 16), Fd(Rs, 11, 8), Fd(Rn, 15, 12), Fd(Rm, 3, 0)}, Extra::SBit),
    /* 74 */ Rule({}, Extra::Invalid),
    /* 75 */ Rule({Fd(Rd, 15, 12), Fd(Rn, 19, 16)}, Extra::Exclusive),
}};

// Writes a shifted field into its record member, cut to that member's width; the register members
// are int16_t, transferBits and shiftBits eight bits, regList and swiNumber sixteen.
void Store(TdDecodedInstruction& out, Field field, uint32_t value)
{
    switch (field)
    {
    case Rd:
        out.rd = static_cast<int16_t>(value);
        break;
    case Rs:
        out.rs = static_cast<int16_t>(value);
        break;
    case Rb:
        out.rb = static_cast<int16_t>(value);
        break;
    case Rn:
        out.rn = static_cast<int16_t>(value);
        break;
    case Ro:
        out.ro = static_cast<int16_t>(value);
        break;
    case Rm:
        out.rm = static_cast<int16_t>(value);
        break;
    case Imm:
        out.imm = static_cast<int32_t>(value);
        break;
    case Offset:
        out.offset = static_cast<int32_t>(value);
        break;
    case BlLow:
        out.blLow = static_cast<int32_t>(value);
        break;
    case BlHigh:
        out.blHigh = static_cast<int32_t>(value);
        break;
    case TransferBits:
        out.transferBits = static_cast<uint8_t>(value);
        break;
    case ShiftBits:
        out.shiftBits = static_cast<uint8_t>(value);
        break;
    case RegList:
        out.regList = static_cast<uint16_t>(value);
        break;
    case SwiNumber:
        out.swiNumber = static_cast<uint16_t>(value);
        break;
    }
}

// Marks the record as the undefined instruction with condition 14, the value the Branch step also
// writes for BLX; every other field keeps what it held.
void SetUndefined(TdDecodedInstruction& out)
{
    out.kind = TdKind::UNDEFINED;
    out.format = kFormatUndefined;
    out.cond = 14;
}

// Runs after the plain fields, kind and condition are stored, because Branch reads cond, Exclusive
// reads kind and HighRd adds to the stored rd.
void ApplyExtra(Extra extra, uint32_t word, TdDecodedInstruction& out)
{
    switch (extra)
    {
    case Extra::None:
        break;
    case Extra::SBit:
        // Shifting right by 16 moves bit 20 to bit 4, so sBit is 0x10 or 0, never 1.
        out.sBit = static_cast<uint8_t>((word >> 16) & 0x10);
        break;
    case Extra::HighRd:
        // Bits 2-0 give the low three bits of rd and bit 7 the fourth, e.g. bits 2-0 = 5 with bit
        // 7 set gives rd 13; rs already spans bits 6-3.
        if (word & 0x80)
            out.rd = static_cast<int16_t>(out.rd + 8);
        break;
    case Extra::BxLink:
        // Bit 7 set turns the kind into BLX_REG; format and rs stay as decoded.
        if (word & 0x80)
            out.kind = TdKind::BLX_REG;
        break;
    case Extra::BlxSuffix:
        // Only kind, format and cond are reset, so blLow keeps the field already stored.
        if (word & 1)
            SetUndefined(out);
        break;
    case Extra::HalfwordTransfer:
        // Bits 6-5 stay in place, so shiftBits is one of 0, 0x20, 0x40 or 0x60.
        out.shiftBits = static_cast<uint8_t>(word & 0x60);
        // With bit 22 set the offset is an 8-bit immediate split over bits 11-8 and 3-0, e.g. 0x2
        // and 0x4 give 0x24 = 36; otherwise bits 3-0 name the offset register and offset stays 0.
        if (word & (1u << 22))
            out.offset = static_cast<int32_t>(Bits(word, 11, 8) * 16 + Bits(word, 3, 0));
        else
            out.rm = static_cast<int16_t>(Bits(word, 3, 0));
        break;
    case Extra::Coprocessor:
        // Only records the handler for the coprocessor number in bits 11-8; the record is not
        // offered to it here.
        out.handler = CoprocessorHandler(Bits(word, 11, 8));
        break;
    case Extra::Branch:
        // cond was stored from bits 31-28 before this step, so 15 here marks BLX, which is given
        // condition 14.
        if (out.cond == 15)
        {
            out.cond = 14;
            out.kind = TdKind::BLX_IMM;
            // Offset already holds bits 23-0 times 4, so the H bit adds one halfword: a field of 1
            // with H set gives offset 6.
            if (word & (1u << 24))
                out.offset += 2;
        }
        break;
    case Extra::MsrImmediate:
    {
        const uint32_t value = Bits(word, 7, 0);
        const unsigned rotate = 2 * Bits(word, 11, 8);
        // Rotates right by twice bits 11-8; a rotate of 0 is taken apart because shifting a 32-bit
        // value by 32 is undefined in C++. E.g. value 0xFF with bits 11-8 = 4 rotates by 8 to
        // 0xFF000000.
        out.imm = static_cast<int32_t>(rotate ? (value >> rotate) | (value << (32 - rotate)) : value);
        break;
    }
    case Extra::Bkpt:
        // Bits 19-8 are the high twelve bits and bits 3-0 the low four, e.g. 0x123 and 0x4 give
        // 0x1234.
        out.imm = static_cast<int32_t>(Bits(word, 19, 8) * 16 + Bits(word, 3, 0));
        break;
    case Extra::SwapByte:
        // Bit 22 shifted right by 16 lands on bit 6, so transferBits is 0x40 or 0.
        out.transferBits = static_cast<uint8_t>((word >> 16) & 0x40);
        break;
    case Extra::Exclusive:
        // Kind is already set from the row; only STREX reads rm from bits 3-0, any other kind of
        // this format leaves rm 0.
        if (out.kind == TdKind::STREX)
            out.rm = static_cast<int16_t>(Bits(word, 3, 0));
        break;
    case Extra::Invalid:
        break;
    }
}

// Picks the Thumb row by the high byte: 0x40-0x43 index the ALU table by bits 9-6, 0xB0 the
// stack-adjust table by bit 7, and on ARMv6 the bytes 0xB2, 0xB6 and 0xBA take the first row whose
// mask and value match. Any other byte, or a v6 byte with no matching row, indexes the main table.
const TdOpcodeRow& ThumbRow(uint32_t halfword)
{
    const uint32_t major = Bits(halfword, 15, 8);
    if (major >= 0x40 && major <= 0x43)
        return kThumbAluTable[Bits(halfword, 9, 6)];
    if (major == 0xB0)
        return kThumbStackAdjustTable[Bits(halfword, 7, 7)];
    if ((major == 0xB2 || major == 0xB6 || major == 0xBA) && HasArchV6())
    {
        for (const TdThumbV6Row& row : kThumbV6Table)
            if ((halfword & row.mask) == row.value)
                return row.row;
    }
    return kThumbMainTable[major];
}

// The special group's explicit bit tests, in order; null when none matches.
const TdOpcodeRow* SpecialRow(uint32_t word, TdDecodedInstruction& out)
{
    // z is bits 24-20 and t bits 7-4. The tests run in order and the first match wins, so with bit
    // 20 clear t = 0xD and 0xF give LDRD and STRD before the signed byte and halfword tables are
    // reached.
    const uint32_t z = Bits(word, 24, 20);
    const uint32_t t = Bits(word, 7, 4);
    const bool bit20 = (word & (1u << 20)) != 0;
    const bool bit7 = (word & 0x80) != 0;
    const bool bit6 = (word & 0x40) != 0;
    const bool bit5 = (word & 0x20) != 0;
    const bool bit4 = (word & 0x10) != 0;
    // Packs bit 5 as 1 and bit 6 as 2 for the signed multiplies; SMLAW and SMULW keep only bit 6.
    const uint8_t xy = static_cast<uint8_t>((bit5 ? 1 : 0) | (bit6 ? 2 : 0));

    if (!bit20 && t == 0xD)
        return &TdSpecialRow::LDRD;
    if (!bit20 && t == 0xF)
        return &TdSpecialRow::STRD;
    if (t == 0x9)
    {
        // Bits 24-21 = 0xC on ARMv6 is the exclusive pair, split by bit 20; every other t = 9 word
        // indexes the multiply/swap table by z.
        if (Bits(word, 24, 21) == 0xC && HasArchV6())
            return bit20 ? &TdSpecialRow::LDREX : &TdSpecialRow::STREX;
        return &kArmMultiplySwapTable[z];
    }
    if (t == 0xB)
        return &kArmHalfwordTable[z];
    if (t == 0xD)
        return &kArmSignedByteTable[z];
    if (t == 0xF)
        return &kArmSignedHalfwordTable[z];
    if (t == 0x1 && z == 0x12)
        return &TdSpecialRow::BX;
    if (t == 0x2 && z == 0x12 && HasArchV6())
        return &TdSpecialRow::BXJ;
    if (t == 0x3 && z == 0x12)
        return &TdSpecialRow::BLX;
    if (t == 0x5)
    {
        switch (z)
        {
        case 0x10:
            return &TdSpecialRow::QADD;
        case 0x14:
            return &TdSpecialRow::QDADD;
        case 0x12:
            return &TdSpecialRow::QSUB;
        case 0x16:
            return &TdSpecialRow::QDSUB;
        default:
            break;
        }
    }
    if (bit7 && z == 0x10)
    {
        out.xyBits = xy;
        return &TdSpecialRow::SMLA;
    }
    // SMLAW and SMULW share z = 0x12 and differ only in bit 5.
    if (bit7 && !bit5 && !bit4 && z == 0x12)
    {
        out.xyBits = bit6 ? 2 : 0;
        return &TdSpecialRow::SMLAW;
    }
    if (bit7 && !bit4 && z == 0x14)
    {
        out.xyBits = xy;
        return &TdSpecialRow::SMLAL;
    }
    if (bit7 && bit5 && !bit4 && z == 0x12)
    {
        out.xyBits = bit6 ? 2 : 0;
        return &TdSpecialRow::SMULW;
    }
    if (bit7 && !bit4 && z == 0x16)
    {
        out.xyBits = xy;
        return &TdSpecialRow::SMUL;
    }
    if (t == 0x1 && z == 0x16)
        return &TdSpecialRow::CLZ;
    // Bits 31-24 = 0xE1 require condition field 14 and bits 27-24 = 1 for BKPT.
    if (Bits(word, 31, 24) == 0xE1 && Bits(word, 23, 20) == 0x2 && t == 0x7)
        return &TdSpecialRow::BKPT;
    return nullptr;
}

// Offers the record to a group handler; true when the handler took the instruction.
bool OfferToHandler(TdInstrGroupHandler* handler, TdDecodedInstruction& out)
{
    if (!handler)
        return false;
    // The handler is set before Decode so it finds itself in the record; on refusal it is cleared
    // so table decoding does not keep a handler that declined.
    out.handler = handler;
    if (handler->Decode(out))
        return true;
    out.handler = nullptr;
    return false;
}

// The row for an ARM word, or null when a group handler took it.
const TdOpcodeRow* ArmRow(uint32_t word, TdDecodedInstruction& out)
{
    // Words with condition field 15 go to the unconditional handler first; if it refuses they fall
    // through to the tables like any other word.
    if (word >= 0xF0000000u && OfferToHandler(ArmUnconditionalInstrHandler(), out))
        return nullptr;
    const uint32_t major = Bits(word, 27, 20);
    // The range row for bits 27-20 selects the group; find_opcode_tab_arm throws when no row
    // covers them.
    const TdArmRangeRow& range = find_opcode_tab_arm(major);
    switch (range.group)
    {
    case TdArmGroup::Main:
        return &kArmMainTable[major];
    case TdArmGroup::Media:
        // Only media words with bit 4 set are offered to the media handler; the rest, and refused
        // ones, take the main table row.
        if ((word & 0x10) && OfferToHandler(ArmMediaInstrHandler(), out))
            return nullptr;
        return &kArmMainTable[major];
    case TdArmGroup::Coprocessor:
    {
        const bool bit20 = (word & (1u << 20)) != 0;
        const bool bit4 = (word & 0x10) != 0;
        // Bit 4 set gives MRC when bit 20 is set and MCR when clear; bit 4 clear takes the main
        // table row with bit 20 set and CDP with it clear.
        if (bit4)
            return bit20 ? &TdSpecialRow::MRC : &TdSpecialRow::MCR;
        return bit20 ? &kArmMainTable[major] : &TdSpecialRow::CDP;
    }
    case TdArmGroup::Special:
    {
        const TdOpcodeRow* row = SpecialRow(word, out);
        // Falls back to the main table when no explicit test matches.
        return row ? row : &kArmMainTable[major];
    }
    }
    // Reached only for a group value no case names; the report throws, so no row is returned.
    ReportDisasmInternalError(844, "decode_instruction_P01", "Can't find table",
                              static_cast<unsigned long>(range.group), 0);
}

} // namespace

// Binary search over kArmRangeTable, which must hold ascending, non-overlapping low-high ranges;
// e.g. with rows 0x00-0x0F and 0x20-0x2F, 0x25 finds the second row while 0x15 falls in the gap
// and ends in the report.
const TdArmRangeRow& find_opcode_tab_arm(unsigned bits27to20)
{
    int low = 0;
    int high = static_cast<int>(kArmRangeTable.size()) - 1;
    while (low <= high)
    {
        const int middle = (low + high) / 2;
        const TdArmRangeRow& row = kArmRangeTable[middle];
        if (bits27to20 >= row.low && bits27to20 <= row.high)
            return row;
        if (bits27to20 < row.low)
        {
            // Because high becomes middle rather than middle - 1, a single remaining row above the
            // value would be tested forever; this check ends the loop instead.
            if (high == middle && low == middle)
                break; // no row below: a gap in the table
            high = middle;
        }
        else
            low = middle + 1;
    }
    // ReportDisasmInternalError throws, so a missing entry never yields a row.
    ReportDisasmInternalError(267, "find_opcode_tab_arm - P01", "Can't find table entry", bits27to20, 0);
}

// Clears the record, chooses a row, then fills kind, format, condition and fields from the row and
// the format's rule; a null row means a group handler accepted the word and filled the record.
void decode_instruction_P01(int thumb, const TdFetchedInstruction& fetched, TdDecodedInstruction& out)
{
    out.Clear();
    // Only the low byte of thumb counts, e.g. 0x100 selects ARM.
    const bool isThumb = (thumb & 0xFF) != 0;
    // A Thumb instruction is the low halfword, so bits 31-28 read as 0 and cond stays 0 for Thumb
    // records.
    const uint32_t word = isThumb ? (fetched.word & 0xFFFF) : fetched.word;
    out.raw = word;

    const TdOpcodeRow* row = isThumb ? &ThumbRow(word) : ArmRow(word, out);
    if (!row)
        return; // a group handler filled the record

    // Length comes from the row even for the undefined row.
    out.length = row->length;
    if (row->kind == TdKind::UNDEFINED)
    {
        SetUndefined(out);
        return;
    }
    out.kind = row->kind;
    out.format = row->format;
    out.sBit = 0;
    out.cond = static_cast<int16_t>(Bits(word, 31, 28));

    // Formats outside 1 to kFormatLast and the invalid format have no field rules; the report
    // throws before the table is indexed.
    if (row->format < 1 || row->format > kFormatLast || row->format == kFormatInvalid)
        ReportDisasmInternalError(1519, "decode_instruction_P01", "Can't find format",
                                  static_cast<unsigned long>(row->format), 0);
    const FormatRule& rule = kFormatRules[row->format];
    for (uint8_t i = 0; i < rule.fieldCount; ++i)
    {
        const FieldRule& field = rule.fields[i];
        // Each field is cut out and scaled, e.g. format 10 with bits 7-0 = 0x10 shifted by 2
        // stores offset 64.
        Store(out, field.field, Bits(word, field.high, field.low) << field.scaleShift);
    }
    ApplyExtra(rule.extra, word, out);
}
