// The instruction line and the data lines of the disassembly context.
#include "disasm/TdARMDisassemblerUtil.h"

#include "disasm/TdBranchTarget.h"
#include "disasm/TdDecoder.h"
#include "disasm/TdInstrGroupHandler.h"
#include "disasm/TdTextTables.h"
#include "disasm/TdTextWriter.h"
#include "runtime/ResString.h"

#include <algorithm>

namespace
{

// Annotations longer than this are cut before they are added to the line's comment.
constexpr size_t kAnnotationLimit = 200;

// Transfer bits of formats 51 and 52 (bits 25-20 of the word).
[[maybe_unused]] constexpr uint8_t kLoad = 0x01;
// Masks over transferBits: the 0x04 bit is the byte bit for format 51 and the immediate-offset bit
// for format 52.
constexpr uint8_t kWriteback = 0x02, kByteOrImmediate = 0x04, kUp = 0x08, kPreIndex = 0x10,
                  kRegisterOffset = 0x20;
// Transfer bits of format 53 (bits 24-20).
constexpr uint8_t kBlockUserBank = 0x04, kBlockUp = 0x08, kBlockPreIndex = 0x10;

const char* Reg(int index)
{
    return RegisterName(index);
}

const char* BlockMode(bool preIndex, bool up)
{
    // Up with pre-index gives IB, up alone IA, down with pre-index DB, down alone DA.
    return up ? (preIndex ? "IB" : "IA") : (preIndex ? "DB" : "DA");
}

uint32_t RotatedImmediate(uint32_t field)
{
    // The 8-bit value is rotated right by twice the 4-bit field: field 0x4FF gives rotate 8, and
    // 0xFF rotated right by 8 is 0xFF000000.
    const uint32_t value = field & 0xFF;
    const unsigned rotate = 2 * ((field >> 8) & 0xF);
    // Rotate 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    return rotate ? (value >> rotate) | (value << (32 - rotate)) : value;
}

bool IsArmKindWithCoprocessorTwo(int kind)
{
    // For these kinds, condition 15 is printed as a "2" suffix instead of a condition name.
    return kind == TdKind::CDP || kind == TdKind::MCR || kind == TdKind::MRC || kind == TdKind::LDC ||
           kind == TdKind::STC;
}

// ", LSL #n" and its sisters for an immediate shift; `fieldLsl0` prints nothing for LSL #0.
void PutImmediateShift(TdTextWriter& out, uint32_t type, uint32_t amount)
{
    // An amount of 0 stands for 32 with LSR and ASR, and for RRX with ROR: type 1 with amount 0
    // prints ", LSR #32".
    switch (type & 3)
    {
    case 0:
        if (amount)
            out.Printf(", LSL #%u", amount);
        break;
    case 1:
        out.Printf(", LSR #%u", amount ? amount : 32);
        break;
    case 2:
        out.Printf(", ASR #%u", amount ? amount : 32);
        break;
    default:
        if (amount)
            out.Printf(", ROR #%u", amount);
        else
            out.Put(", RRX");
        break;
    }
}

void PutRegisterList(TdTextWriter& out, uint32_t list, int count)
{
    bool first = true;
    // Lowest register first, separated by commas without spaces; `count` limits the bits scanned,
    // so list 0x0B prints registers 0, 1 and 3.
    for (int reg = 0; reg < count; ++reg)
        if (list & (1u << reg))
        {
            if (!first)
                out.Put(",");
            out.Put(Reg(reg));
            first = false;
        }
}

} // namespace

const char* LabelAt(uint32_t address, bool reread)
{
    // The statics form a one-entry cache, so repeated calls for one address skip the symbol
    // lookup. The returned pointer points into lastName, which a call for another address, or with
    // reread, rewrites.
    static uint32_t lastAddress = 0;
    static bool haveLast = false;
    static std::string lastName;
    static bool lastFound = false;
    if (reread || !haveLast || address != lastAddress)
    {
        const auto symbols = DisasmServices().GetSymbolsAtLocation(DkLocation{0, 0, address});
        lastFound = false;
        lastName.clear();
        std::string fallback;
        bool haveFallback = false;
        for (const TdSymbolInfo& symbol : symbols)
        {
            // Only functions and assembler labels count; all other symbols are skipped.
            if (symbol.kind != TdSymbolInfo::Kind::Function && symbol.kind != TdSymbolInfo::Kind::AsmLabel)
                continue;
            // Compiler-made names such as "??rT" only stand in when nothing else is there.
            if (symbol.name.find('?') != std::string::npos)
            {
                // The first name containing '?' is kept as a fallback, and a later plain name
                // still wins over it.
                if (!haveFallback)
                {
                    fallback = symbol.name;
                    haveFallback = true;
                }
                continue;
            }
            // The first plain name wins and ends the search.
            lastName = symbol.name;
            lastFound = true;
            break;
        }
        if (!lastFound && haveFallback)
        {
            lastName = fallback;
            lastFound = true;
        }
        lastAddress = address;
        haveLast = true;
    }
    return lastFound ? lastName.c_str() : nullptr;
}

void TdARMDisassemblerUtil::AppendLiteral(std::string& annotation, uint32_t literalAddress, unsigned size,
                                          bool wrapped)
{
    char buffer[320];
    // Without a label the address appears alone: literal address 0x1000 gives "[0x1000]".
    if (const char* label = LabelAt(literalAddress, false))
        std::snprintf(buffer, sizeof buffer, "[%s (0x%X)]", label, literalAddress);
    else
        std::snprintf(buffer, sizeof buffer, "[0x%X]", literalAddress);
    annotation += buffer;
    int16_t status = 0;
    // Callers set `wrapped` when the literal address overflowed 32 bits; such an address is never
    // read.
    const uint32_t value = wrapped ? 0 : ReadTargetValue(literalAddress, size, &status);
    if (wrapped || status != 0)
    {
        annotation += " =????????";
        return;
    }
    // The loaded value is labelled too when a symbol sits at that address, as with a pointer
    // constant.
    if (const char* label = LabelAt(value, false))
        std::snprintf(buffer, sizeof buffer, " =%s (0x%X)", label, value);
    else
        std::snprintf(buffer, sizeof buffer, " =0x%X", value);
    annotation += buffer;
}

// Builds the operand field from the decoder's format number and adds comment text to `annotation`.
// Formats 0 and 36, and formats not listed, give an empty string, so no operand column is printed.
std::string TdARMDisassemblerUtil::FormatOperands(TdDecodedInstruction& d, uint32_t address,
                                                  std::string& annotation)
{
    std::string text;
    TdTextWriter out(text);
    char buffer[320];
    // A branch target: its label with the address as annotation, else the address.
    const auto putTarget = [&](uint32_t target, bool tryOtherState)
    {
        // With tryOtherState, a target without a label is tried again with bit 0 flipped.
        const char* label = LabelAt(target, false);
        if (!label && tryOtherState)
            label = LabelAt(target ^ 1, false);
        // A labelled target shows the label as the operand and the raw address in the annotation.
        if (label)
        {
            out.Put(label);
            std::snprintf(buffer, sizeof buffer, "0x%X", target);
            annotation += buffer;
        }
        else
            out.Printf("0x%06X", target);
    };
    const auto putAddressAnnotation = [&](uint32_t target)
    {
        if (const char* label = LabelAt(target, false))
            std::snprintf(buffer, sizeof buffer, "%s (0x%X)", label, target);
        else
            std::snprintf(buffer, sizeof buffer, "0x%X", target);
        annotation += buffer;
    };

    switch (d.format)
    {
    case 0:
    case 36:
        break;
    case 1:
        out.Printf("%s, %s, #%d", Reg(d.rd), Reg(d.rs), d.imm);
        break;
    case 2:
        out.Printf("%s, %s, %s", Reg(d.rd), Reg(d.rs), Reg(d.rn));
        break;
    case 3:
        out.Printf("%s, %s", Reg(d.rd), Reg(d.rs));
        // FormatInstruction prints ADD with offset 0 as MOV, so the #0 is dropped here.
        if (!(d.kind == TdKind::ADD && d.offset == 0))
            out.Printf(", #%d", d.offset);
        break;
    case 4:
        out.Printf("%s, #%d", Reg(d.rd), d.imm);
        break;
    case 5:
    case 6:
        out.Printf("%s, %s", Reg(d.rd), Reg(d.rs));
        break;
    case 7:
    case 9:
        // Formats 7 and 9 print no operands when both registers are 0.
        if (d.rd != 0 || d.rs != 0)
            out.Printf("%s, %s", Reg(d.rd), Reg(d.rs));
        break;
    case 8:
        out.Put(Reg(d.rs));
        break;
    case 10:
        out.Printf("%s, [PC,#0x%03X]", Reg(d.rd), static_cast<unsigned>(d.offset));
        // The literal is at the word-aligned sum plus 4: instruction 0x102 with offset 0x10 gives
        // (0x112 & ~3) + 4 = 0x114.
        AppendLiteral(annotation, ((address + static_cast<uint32_t>(d.offset)) & ~3u) + 4, 4, false);
        break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        out.Printf("%s, [%s, %s]", Reg(d.rd), Reg(d.rb), Reg(d.ro));
        break;
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        out.Printf("%s, [%s, #%d]", Reg(d.rd), Reg(d.rb), d.offset);
        break;
    case 24:
    case 25:
        out.Printf("%s, [SP, #%d]", Reg(d.rd), d.imm);
        break;
    case 26:
        out.Printf("%s, PC, #%d", Reg(d.rd), d.imm);
        // The same aligned PC-relative address as format 10, shown as the address the register
        // receives.
        putAddressAnnotation(((address + static_cast<uint32_t>(d.imm)) & ~3u) + 4);
        break;
    case 27:
        out.Printf("%s, SP, #%d", Reg(d.rd), d.imm);
        break;
    case 28:
        out.Printf("SP, SP, #%d", d.imm);
        break;
    case 29:
    case 30:
    case 31:
        out.Put("{");
        PutRegisterList(out, d.regList, 8);
        // Format 29 prints only the low list; 30 adds LR and 31 adds PC, with a separator only
        // when a low register was listed.
        if (d.format != 29)
        {
            if (d.regList & 0xFF)
                out.Put(", ");
            out.Put(d.format == 30 ? "LR" : "PC");
        }
        out.Put("}");
        break;
    case 32:
        out.Printf("%s!, {", Reg(d.rb));
        PutRegisterList(out, d.regList, 8);
        out.Put("}");
        break;
    case 33:
    case 35:
        // These branch formats look the label up at the exact target only, without the bit-0
        // retry.
        putTarget(*DirectBranchTarget(d, address), false);
        break;
    case 34:
        out.Printf("%d", d.swiNumber);
        break;
    case 37:
    case 38:
    {
        // A suffix pairs with the prefix FormatInstruction remembered only when it is the very
        // next halfword, for example a prefix at 0x100 and a suffix at 0x102.
        const bool pair = hasPendingPrefix_ && pendingPrefixAddress_ + 2 == address;
        if (d.format == 38 && !HasArchV5())
        {
            out.Put(LoadStr(TdDisasmText::BlxBeforeArchV5));
            break;
        }
        // An unpaired suffix prints its raw low offset and a marker instead of a target.
        if (!pair)
        {
            out.Printf("LR, #0x%06X ; %s ???", static_cast<unsigned>(d.blLow),
                       LoadStr(TdDisasmText::BlSuffixWithoutPrefix).c_str());
            break;
        }
        // Only format 37 tries the label again with bit 0 flipped; format 38 has already passed
        // the v5 check above.
        putTarget(*ThumbLongBranchTarget(pendingPrefix_, pendingPrefixAddress_, d), d.format == 37);
        break;
    }
    case 39:
        out.Printf("%s,%s", Reg(d.rd), Reg(d.rs));
        break;
    case 40:
        if (d.kind == TdKind::SETEND)
            out.Put((d.raw & 0x8) ? "BE" : "LE");
        else if (d.kind == TdKind::CPS)
            out.Printf("%s%s%s", (d.raw & 4) ? "a" : "", (d.raw & 2) ? "i" : "", (d.raw & 1) ? "f" : "");
        else
            out.Put("???");
        break;
    case 41:
    case 43:
    case 45:
    {
        // Formats 41, 43 and 45 share a shifted register operand: 43 leaves out rd and 45 leaves
        // out rn.
        if (d.format != 43)
            out.Printf("%s, ", Reg(d.rd));
        if (d.format != 45)
            out.Printf("%s, ", Reg(d.rn));
        const auto field = static_cast<uint32_t>(d.imm);
        // Field 0xA2: register 2; bits 6-4 are 2, so bit 4 is clear (immediate shift) with type 1
        // and amount (bits 11-7) 1, printing ", LSR #1". With bit 4 set, bits 11-8 name the shift
        // register instead.
        out.Put(Reg(static_cast<int>(field & 0xF)));
        const uint32_t shift = (field >> 4) & 7;
        const uint32_t amount = (field >> 7) & 0x1F;
        const char* shiftRegister = Reg(static_cast<int>((field >> 8) & 0xF));
        if (shift & 1)
            out.Printf(", %s %s",
                       (shift >> 1) == 0   ? "LSL"
                       : (shift >> 1) == 1 ? "LSR"
                       : (shift >> 1) == 2 ? "ASR"
                                           : "ROR",
                       shiftRegister);
        else
            PutImmediateShift(out, shift >> 1, amount);
        break;
    }
    case 42:
    case 44:
    case 46:
    {
        if (d.format != 44)
            out.Printf("%s, ", Reg(d.rd));
        if (d.format != 46)
            out.Printf("%s, ", Reg(d.rn));
        // When rn is 15 the annotation shows address + 8 + value, the PC-relative result; format
        // 46 prints no rn and is skipped.
        const uint32_t value = RotatedImmediate(static_cast<uint32_t>(d.imm));
        out.Printf("#0x%X", value);
        if (d.format != 46 && d.rn == 15)
            putAddressAnnotation(address + 8 + value);
        break;
    }
    case 47:
        out.Printf("%s, %s, %s", Reg(d.rd), Reg(d.rm), Reg(d.rn));
        break;
    case 48:
        out.Printf("%s, %s, %s, %s", Reg(d.rd), Reg(d.rm), Reg(d.rs), Reg(d.rn));
        break;
    case 49:
        out.Printf("%s, %s, %s", Reg(d.rd), Reg(d.rm), Reg(d.rs));
        break;
    case 50:
        out.Printf("%s, %s", Reg(d.rd), Reg(d.rm));
        break;
    case 51:
    {
        if (d.kind != TdKind::PLD)
            out.Printf("%s, ", Reg(d.rd));
        const bool pre = d.transferBits & kPreIndex;
        const bool up = d.transferBits & kUp;
        const bool writeback = d.transferBits & kWriteback;
        const auto offset = static_cast<uint32_t>(d.offset);
        if (!(d.transferBits & kRegisterOffset))
        {
            if (!pre)
                out.Printf("[%s], #%c%u", Reg(d.rn), up ? '+' : '-', offset);
            else
            {
                out.Printf("[%s, #%c%u]", Reg(d.rn), up ? '+' : '-', offset);
                if (writeback)
                    out.Put("!");
                else if (d.rn == 15)
                {
                    // PC reads as address + 8, and the 64-bit sum marks an underflow as wrapped:
                    // address 0x4 with down offset 0x10 gives 0xC - 0x10, which is above
                    // 0xFFFFFFFF.
                    const uint64_t literal =
                        up ? uint64_t{address} + 8 + offset : uint64_t{address} + 8 - offset;
                    // A byte transfer reads a 1-byte literal, a word transfer 4 bytes.
                    AppendLiteral(annotation, static_cast<uint32_t>(literal),
                                  (d.transferBits & kByteOrImmediate) ? 1 : 4, literal > 0xFFFFFFFFu);
                }
            }
            break;
        }
        out.Printf(pre ? "[%s," : "[%s],", Reg(d.rn));
        out.Printf(" %c %s", up ? '+' : '-', Reg(d.rm));
        // A register offset shows a shift only when bits 11-4 of the offset field are nonzero; the
        // type comes from bits 6-5 and the amount from bits 11-7.
        if ((offset >> 4) & 0xFF)
            PutImmediateShift(out, (offset >> 5) & 3, (offset >> 7) & 0x1F);
        if (pre)
            out.Put(writeback ? "]!" : "]");
        break;
    }
    case 52:
    {
        const bool pre = d.transferBits & kPreIndex;
        const bool up = d.transferBits & kUp;
        const bool immediate = d.transferBits & kByteOrImmediate;
        const bool writeback = d.transferBits & kWriteback;
        const char sign = up ? '+' : '-';
        out.Put(Reg(d.rd));
        // The four combinations of pre-index and immediate choose the addressing form.
        if (!pre && immediate)
            out.Printf(", [%s], #%c%d", Reg(d.rn), sign, d.offset);
        else if (pre && !immediate)
            out.Printf(", [%s, %c %s]", Reg(d.rn), sign, Reg(d.rm));
        else if (pre)
        {
            out.Printf(", [%s, #%c%d]", Reg(d.rn), sign, d.offset);
            if (d.rn == 15 && !writeback)
            {
                const auto offset = static_cast<uint32_t>(d.offset);
                const uint64_t literal = up ? uint64_t{address} + 8 + offset : uint64_t{address} + 8 - offset;
                // The literal is 1 byte when shiftBits is 0x40, which FormatInstruction prints as
                // SB, and 2 bytes otherwise.
                AppendLiteral(annotation, static_cast<uint32_t>(literal), d.shiftBits == 0x40 ? 1 : 2,
                              literal > 0xFFFFFFFFu);
            }
        }
        else
            out.Printf(", [%s], %c %s", Reg(d.rn), sign, Reg(d.rm));
        if (writeback)
            out.Put("!");
        break;
    }
    case 53:
        // Format 53 prints the base, '!' on writeback, a 16-register list, and '^' when the
        // user-bank bit is set.
        out.Printf("%s%s {", Reg(d.rn), (d.transferBits & kWriteback) ? "!," : ",");
        PutRegisterList(out, d.regList, 16);
        out.Put((d.transferBits & kBlockUserBank) ? "}^" : "}");
        break;
    case 54:
        out.Printf(";%s", LoadStr(TdDisasmText::CoprocessorInstruction).c_str());
        break;
    case 57:
        out.Put(LoadStr(TdDisasmText::CoprocessorInstruction));
        break;
    case 55:
        putTarget(*DirectBranchTarget(d, address), true);
        break;
    case 56:
        if (d.kind == TdKind::BLX_REG && !HasArchV5())
            out.Put(LoadStr(TdDisasmText::BlxBeforeArchV5));
        else
            out.Put(Reg(d.rm));
        break;
    case 58:
    case 59:
        out.Printf(d.format == 58 ? "%s, CPSR" : "%s, SPSR", Reg(d.rd));
        break;
    case 60:
    case 61:
    case 62:
    case 63:
    {
        // Formats 60 and 62 name CPSR, 61 and 63 SPSR; 60 and 61 take an immediate, 62 and 63 a
        // register. Bits 0-3 of shiftBits add the c, x, s and f letters in that order.
        out.Put((d.format == 60 || d.format == 62) ? "CPSR_" : "SPSR_");
        static constexpr const char* fields[4] = {"c", "x", "s", "f"};
        for (int bit = 0; bit < 4; ++bit)
            if (d.shiftBits & (1 << bit))
                out.Put(fields[bit]);
        if (d.format <= 61)
            out.Printf(", #0x%X", static_cast<uint32_t>(d.imm));
        else
            out.Printf(", %s", Reg(d.rm));
        break;
    }
    case 64:
        // Formats 64 and 65 print a label at the immediate when there is one, else the immediate
        // in hex.
        if (const char* label = LabelAt(static_cast<uint32_t>(d.imm), false))
            out.Put(label);
        else
            out.Printf("0x%06X", static_cast<uint32_t>(d.imm));
        break;
    case 65:
        if (const char* label = LabelAt(static_cast<uint32_t>(d.imm), false))
            out.Put(label);
        else
            out.Printf("0x%02X", static_cast<uint32_t>(d.imm));
        break;
    case 66:
    case 67:
        out.Printf("%s, %s, %s", Reg(d.rd), Reg(d.rm), Reg(d.rs));
        break;
    case 68:
    case 69:
        out.Printf("%s, %s, %s, %s", Reg(d.rn), Reg(d.rd), Reg(d.rm), Reg(d.rs));
        break;
    case 70:
    case 71:
        out.Printf("%s, %s, [%s]", Reg(d.rd), Reg(d.rm), Reg(d.rn));
        break;
    case 72:
    case 73:
        out.Printf("%s, %s, %s, %s", Reg(d.rd), Reg(d.rm), Reg(d.rs), Reg(d.rn));
        break;
    case 75:
        // STREX takes a status register as well; other kinds of this format print two operands.
        if (d.kind == TdKind::STREX)
            out.Printf("%s,%s,[%s]", Reg(d.rd), Reg(d.rm), Reg(d.rn));
        else
            out.Printf("%s,[%s]", Reg(d.rd), Reg(d.rn));
        break;
    default:
        break;
    }
    return text;
}

const std::string& TdARMDisassemblerUtil::FormatInstruction(uint64_t& address, int thumb,
                                                            const TdFetchedInstruction& fetched)
{
    // Only the low byte of `thumb` decides the state, but the whole value still goes to the
    // decoder.
    const bool isThumb = (thumb & 0xFF) != 0;
    // Bit 0 of the address is dropped, so 0x1001 is formatted as 0x1000.
    const auto instructionAddress = static_cast<uint32_t>(address & ~uint64_t{1});
    TdDecodedInstruction decoded;
    decode_instruction_P01(thumb, fetched, decoded);
    text_.clear();
    TdTextWriter out(text_);
    std::string annotation;

    // The text comes from one of three sources: an invalid decode, a group handler that formats
    // its own text, or the mnemonic, suffix and operand path below.
    if (decoded.format == kFormatInvalid)
        text_ = "?????";
    else if (decoded.handler && decoded.handler->Disassemble(decoded))
        text_ = decoded.text;
    else
    {
        // 1. Mnemonic, with the readable names of a few special forms.
        const bool v6 = HasArchV6();
        std::string mnemonic = MnemonicOf(decoded.kind);
        bool noOperands = false;
        // Aliases: format 3 ADD with offset 0 becomes MOV; format 7 MOV with rd and rs both 8
        // becomes NOP, and other format 7 MOVs become CPY from v6. Format 45 MOV with rd 0, imm 0
        // and condition 14 becomes NOP, and from v6 it becomes CPY when bits 11-4 of imm are zero
        // and bits 27-20 of the raw word are 0x1A.
        if (decoded.format == 3 && decoded.kind == TdKind::ADD && decoded.offset == 0)
            mnemonic = "MOV";
        else if (decoded.format == 7 && decoded.kind == TdKind::MOV && decoded.rd == 8 && decoded.rs == 8)
        {
            mnemonic = "NOP";
            noOperands = true;
        }
        else if (decoded.format == 7 && decoded.kind == TdKind::MOV && v6)
            mnemonic = "CPY";
        else if (decoded.format == 45 && decoded.kind == TdKind::MOV && decoded.rd == 0 && decoded.imm == 0 &&
                 decoded.cond == 14)
        {
            mnemonic = "NOP";
            noOperands = true;
        }
        else if (decoded.format == 45 && decoded.kind == TdKind::MOV && v6 && (decoded.imm & 0xFF0) == 0 &&
                 ((decoded.raw >> 20) & 0xFF) == 0x1A)
            mnemonic = "CPY";
        out.Put(mnemonic);

        // 2. Suffixes.
        if (!isThumb && decoded.kind != TdKind::UNDEFINED)
        {
            if (decoded.kind == TdKind::PLD)
                ;
            else if (decoded.cond == 15 && IsArmKindWithCoprocessorTwo(decoded.kind))
                out.Put("2");
            else if (decoded.cond != 14)
                out.Put(ConditionName(decoded.cond));
            if (decoded.sBit)
                out.Put("S");
            if (decoded.format == 51 && decoded.kind != TdKind::PLD)
            {
                if (decoded.transferBits & kByteOrImmediate)
                    out.Put("B");
                // A post-indexed transfer with the writeback bit set takes the T suffix.
                if (!(decoded.transferBits & kPreIndex) && (decoded.transferBits & kWriteback))
                    out.Put("T");
            }
            if (decoded.format == 52 && decoded.kind != TdKind::LDRD && decoded.kind != TdKind::STRD)
                out.Put(decoded.shiftBits == 0x20   ? "H"
                        : decoded.shiftBits == 0x40 ? "SB"
                        : decoded.shiftBits == 0x60 ? "SH"
                                                    : "");
            if (decoded.format == 53)
                out.Put(BlockMode(decoded.transferBits & kBlockPreIndex, decoded.transferBits & kBlockUp));
            if (decoded.format == 71)
                out.Put("B");
            // Bit 0 of xyBits gives the first letter and bit 1 the second: xyBits 2 gives "BT".
            if (decoded.kind == TdKind::SMLA || decoded.kind == TdKind::SMLAL_XY ||
                decoded.kind == TdKind::SMUL)
                out.Put((decoded.xyBits & 1) ? "T" : "B").Put((decoded.xyBits & 2) ? "T" : "B");
            if (decoded.kind == TdKind::SMLAW || decoded.kind == TdKind::SMULW)
                out.Put((decoded.xyBits & 2) ? "T" : "B");
        }
        if (isThumb && decoded.kind == TdKind::CPS)
            out.Put((decoded.raw & 0x10) ? "ID" : "IE");

        // 3. Operands from column 13.
        if (!noOperands)
        {
            // Operands start at kOperandColumn; an empty operand string adds no padding.
            const std::string operands = FormatOperands(decoded, instructionAddress, annotation);
            if (!operands.empty())
                out.PadTo(kOperandColumn).Put(operands);
        }
    }

    // 4. The comment: exception vector label and annotation.
    const char* vector = ExceptionVectorLabel(instructionAddress);
    // A comment is written only when there is a vector label or an annotation, and the annotation
    // is cut to kAnnotationLimit characters first.
    if (!annotation.empty() || vector)
    {
        if (annotation.size() > kAnnotationLimit)
            annotation.resize(kAnnotationLimit);
        out.PadTo(kCommentColumn).Put(" ; ").Put(vector ? vector : "").Put(annotation);
    }

    // A prefix waits for its suffix on the next line.
    if (isThumb && decoded.format == 36)
    {
        pendingPrefix_ = decoded;
        pendingPrefixAddress_ = instructionAddress;
        hasPendingPrefix_ = true;
    }
    else
        hasPendingPrefix_ = false;

    // The address moves on from the even address by the decoded length, or by the fetched length
    // when the decoder gave 0.
    address = instructionAddress + (decoded.length ? decoded.length : fetched.length);
    return text_;
}

const std::string& TdARMDisassemblerUtil::FormatInstructionAt(uint64_t& address, int thumb)
{
    TdFetchedInstruction fetched;
    uint8_t bytes[4];
    // The fetch runs at the even address; its status is not passed on, and the fetched record is
    // formatted either way.
    FetchInstruction(fetched, bytes, static_cast<uint32_t>(address & ~uint64_t{1}), (thumb & 0xFF) != 0);
    return FormatInstruction(address, thumb, fetched);
}

int16_t TdARMDisassemblerUtil::FormatData(const DkLocation& location, std::string& text, uint32_t& value,
                                          uint32_t& count)
{
    const auto address = static_cast<uint32_t>(location.address);
    TdTextWriter out(text);
    int16_t status = 0;
    // At an odd address one byte becomes a DC8 line, and count is set to 1 rather than added to.
    if (address & 1)
    {
        value = ReadTargetValue(address, 1, &status);
        if (status != 0)
            return status;
        out.Printf("DC8          0x%02X", value);
        count = 1;
        return 0;
    }
    // Modes are looked up here and at address + 2; a location that is not data writes nothing and
    // answers 0.
    const int mode = GetCodeMode(location);
    const int nextMode = GetCodeMode(DkLocation{location.zone, 0, location.address + 2});
    if (mode != TdCodeMode::Data)
        return 0;
    // A newline goes before the line only when text already holds something, so successive calls
    // build up several lines.
    const char* separator = text.empty() ? "" : "\n";
    // Two data halfwords in a row give a 4-byte DC32, otherwise a 2-byte DC16; count grows across
    // calls.
    if (nextMode == TdCodeMode::Data)
    {
        value = ReadTargetValue(address, 4, &status);
        if (status != 0)
            return status;
        out.Printf("%sDC32         0x%08X", separator, value);
        count += 4;
        return 0;
    }
    value = ReadTargetValue(address, 2, &status);
    if (status != 0)
        return status;
    out.Printf("%sDC16         0x%04X", separator, value);
    count += 2;
    return 0;
}

bool TdARMDisassemblerUtil::IsThumbInstructionStart(uint32_t address)
{
    // Addresses 0 and 1 have no halfword before them, so they count as starts.
    if (address <= 1)
        return true;
    int16_t status = 0;
    const uint16_t previous = ReadHalfword(address - 2, &status);
    TdFetchedInstruction probe;
    // When the halfword before is not the first half of a 32-bit encoding, this address starts an
    // instruction. Otherwise a symbol at the address or at address + 1 is taken as proof.
    if (status == 0 && !ThumbInstrClassify(probe, previous, address - 2))
        return true;
    return !DisasmServices().GetSymbolsAtLocation(DkLocation{0, 0, address}).empty() ||
           !DisasmServices().GetSymbolsAtLocation(DkLocation{0, 0, address + 1}).empty();
}

bool TdARMDisassemblerUtil::IsThumbBoundary(uint32_t address)
{
    address &= ~1u;
    // The search goes back at most 126 bytes (63 halfwords) for a known start, then walks forward
    // by instruction lengths; the address is a boundary only when the walk lands on it exactly.
    const uint32_t lowest = address > 126 ? address - 126 : 0;
    // When no start is found, the walk begins at the lowest address searched.
    uint32_t start = lowest;
    // The upper bound ends the loop if subtracting 2 wraps below 0.
    for (uint32_t candidate = address; candidate >= lowest && candidate <= address; candidate -= 2)
    {
        if (IsThumbInstructionStart(candidate))
        {
            start = candidate;
            break;
        }
        if (candidate < 2)
            break;
    }
    uint32_t walk = start;
    while (walk < address)
    {
        int16_t status = 0;
        const uint16_t halfword = ReadHalfword(walk, &status);
        TdFetchedInstruction probe;
        // With a 32-bit instruction at 0x100 and a 16-bit one at 0x104, the walk goes 0x100,
        // 0x104, 0x106, so 0x104 is a boundary and 0x102 is not.
        walk += ThumbInstrClassify(probe, halfword, walk) ? 4 : 2;
    }
    return walk == address;
}
