/*
 * Turns an already decoded ARM word into assembler text for unconditional system instructions,
 * ARMv6 media instructions, generic coprocessor instructions and VFP instructions. Each Format
 * clears the record's text, writes the mnemonic, pads to the operand column and prints operands
 * read from bit fields of word_. It switches on the sub-kind that the matching Decode or
 * constructor chose. The helpers above hold field decodings shared between cases, and a condition
 * field of 14 is never printed.
 */
#include "disasm/TdArmDisAsmClasses.h"

#include "disasm/TdTextTables.h"
#include "disasm/TdTextWriter.h"
#include "disasm/TdWordBits.h"
#include "runtime/ResString.h"

namespace
{

using TdWordBits::Bit;
using TdWordBits::Bits;

// Addressing mode of a block transfer from the P (24) and U (23) bits.
const char* BlockMode(uint32_t word)
{
    // P (before) and U (increment) select the suffix; e.g. P=1, U=0 gives DB.
    const bool p = Bit(word, 24);
    const bool u = Bit(word, 23);
    return u ? (p ? "IB" : "IA") : (p ? "DB" : "DA");
}

std::string Unpredictable()
{
    return " ;" + LoadStr(TdDisasmText::Unpredictable);
}

const char* ShiftName(uint32_t type)
{
    static constexpr const char* names[4] = {"LSL", "LSR", "ASR", "ROR"};
    // Masking with 3 keeps any two-bit field inside the four names.
    return names[type & 3];
}

// ",ROR #n" of an extend (bits 11-10 times 8), nothing for 0.
void PutRotation(TdTextWriter& out, uint32_t word)
{
    // The field counts in steps of 8: a field of 2 prints ',ROR #16'.
    if (const uint32_t rotation = Bits(word, 11, 10) * 8)
        out.Printf(",ROR #%u", rotation);
}

// A VFP single register from a 4-bit field and its extra bit.
const char* VfpSingle(uint32_t word, unsigned fieldLow, unsigned extraBit)
{
    // The field supplies the upper bits and the extra bit the lowest, so field 3 with the extra
    // bit set names register 7.
    return VfpSingleName(
        static_cast<int>((Bits(word, fieldLow + 3, fieldLow) << 1) | (Bit(word, extraBit) ? 1 : 0)));
}

} // namespace

bool TdArmUnconditionalDisAsm::Format()
{
    std::string& text = record_->text;
    text.clear();
    TdTextWriter out(text);
    const uint32_t w = word_;
    // Unknown kinds leave the text empty and return false.
    switch (subKind_)
    {
    case TdUnconditionalKind::RFE:
        out.Put("RFE").Put(BlockMode(w)).PadTo(kOperandColumn);
        // Bits 19-16 are the base register; bit 21 adds '!' for write-back.
        out.Printf("%s%s", RegisterName(static_cast<int>(Bits(w, 19, 16))), Bit(w, 21) ? "!" : "");
        return true;
    case TdUnconditionalKind::SRS:
        out.Put("SRS").Put(BlockMode(w)).PadTo(kOperandColumn);
        out.Printf("#0x%02X%s", Bits(w, 4, 0), Bit(w, 21) ? "!" : "");
        return true;
    case TdUnconditionalKind::CPS:
    {
        // Bit 18 picks ID or IE, but it only reaches the mnemonic when bit 19 is set.
        const bool imod = Bit(w, 19);
        const char* effect = Bit(w, 18) ? "ID" : "IE";
        out.Put("CPS");
        if (imod)
            out.Put(effect);
        out.PadTo(kOperandColumn);
        std::string letters;
        if (Bit(w, 8))
            letters += 'a';
        if (Bit(w, 7))
            letters += 'i';
        if (Bit(w, 6))
            letters += 'f';
        // Changing the interrupt state with no a, i or f letter is reported through the
        // invalid-CPS text instead of operands.
        if (imod && letters.empty())
        {
            out.Put((ResFormat(TdDisasmText::InvalidCps) % effect).Str());
            return true;
        }
        out.Put(letters);
        // Bit 17 adds the mode number, with a comma before it only when a letter precedes it.
        if (Bit(w, 17))
        {
            if (!letters.empty())
                out.Put(",");
            out.Printf("#0x%02X ", Bits(w, 4, 0));
        }
        // Without bit 19, the only accepted shape is bit 17 set with bit 18 clear.
        if (!imod && (!Bit(w, 17) || Bit(w, 18)))
            out.Put(Unpredictable());
        return true;
    }
    case TdUnconditionalKind::SETEND:
        out.Put("SETEND").PadTo(kOperandColumn).Put(Bit(w, 9) ? "BE" : "LE");
        return true;
    case TdUnconditionalKind::PLD:
    {
        const uint32_t rn = Bits(w, 19, 16);
        const uint32_t rm = Bits(w, 3, 0);
        const char* sign = Bit(w, 23) ? "" : "-";
        const bool registerForm = Bit(w, 25);
        out.Put("PLD").PadTo(kOperandColumn).Printf("[%s, ", RegisterName(static_cast<int>(rn)));
        if (registerForm)
        {
            out.Printf("%s %s", Bit(w, 23) ? "+" : "-", RegisterName(static_cast<int>(rm)));
            const uint32_t amount = Bits(w, 11, 7);
            const uint32_t type = Bits(w, 6, 5);
            // Type 3 with amount 0 is RRX, any other zero amount except LSL means 32, and LSL #0
            // prints nothing; e.g. type 1 with amount 0 prints ', LSR #32'.
            if (type == 3 && amount == 0)
                out.Put(", RRX");
            else if (amount != 0 || type != 0)
                out.Printf(", %s #%u", ShiftName(type), amount == 0 ? 32 : amount);
            out.Put("]");
        }
        else
            out.Printf("#%s%u]%s", sign, Bits(w, 11, 0), "");
        // The note follows when the base is register 15, or when the offset is register 15 in the
        // register form.
        if (rn == 15 || (registerForm && rm == 15))
            out.Put(Unpredictable());
        return true;
    }
    default:
        return false;
    }
}

bool TdArmMediaDisAsm::Format()
{
    using namespace TdMediaKind;
    // MediaKindText indexes its table by kind, so kinds outside 0..Last are refused first.
    if (subKind_ < 0 || subKind_ > Last)
        return false;
    std::string& text = record_->text;
    text.clear();
    TdTextWriter out(text);
    const uint32_t w = word_;
    const auto reg = [w](unsigned high, unsigned low)
    { return RegisterName(static_cast<int>(Bits(w, high, low))); };

    out.Put(MediaKindText(subKind_));
    // These range tests rely on kinds numbered in mnemonic-table order: SMLAD..SMLSLD are the six
    // dual multiplies and SMMLA..SMMUL the three most-significant ones, each reading bit 5.
    if (subKind_ >= SMLAD && subKind_ <= SMLSLD && Bit(w, 5))
        out.Put("X");
    if (subKind_ >= SMMLA && subKind_ <= SMMUL && Bit(w, 5))
        out.Put("R");
    if (Bits(w, 31, 28) != 14)
        out.Put(ConditionName(static_cast<int>(Bits(w, 31, 28))));
    out.PadTo(kOperandColumn);

    // Kinds 0-35 are the parallel add and subtract forms.
    if (subKind_ <= 35 || subKind_ == SEL)
        out.Printf("%s,%s,%s", reg(15, 12), reg(19, 16), reg(3, 0));
    else if (subKind_ == PKHBT || subKind_ == PKHTB)
    {
        out.Printf("%s,%s,%s", reg(15, 12), reg(19, 16), reg(3, 0));
        // PKHBT drops a zero left shift; PKHTB always prints its right shift, reading 0 as 32.
        const uint32_t amount = Bits(w, 11, 7);
        if (subKind_ == PKHBT && amount != 0)
            out.Printf(",LSL #%u", amount);
        else if (subKind_ == PKHTB)
            out.Printf(",ASR #%u", amount == 0 ? 32 : amount);
    }
    else if (subKind_ == SXTAB16 || subKind_ == SXTAB || subKind_ == SXTAH || subKind_ == UXTAB16 ||
             subKind_ == UXTAB || subKind_ == UXTAH)
    {
        out.Printf("%s,%s,%s", reg(15, 12), reg(19, 16), reg(3, 0));
        PutRotation(out, w);
    }
    else if (subKind_ == SXTB16 || subKind_ == SXTB || subKind_ == SXTH || subKind_ == UXTB16 ||
             subKind_ == UXTB || subKind_ == UXTH)
    {
        out.Printf("%s,%s", reg(15, 12), reg(3, 0));
        PutRotation(out, w);
    }
    else if (subKind_ == REV || subKind_ == REV16 || subKind_ == REVSH)
        out.Printf("%s,%s", reg(15, 12), reg(3, 0));
    else if (subKind_ == SSAT || subKind_ == USAT)
    {
        // SSAT stores the position minus one, so a field of 7 prints #8; USAT prints the field as
        // is.
        const uint32_t saturation = Bits(w, 20, 16) + (subKind_ == SSAT ? 1 : 0);
        out.Printf("%s,#%u,%s", reg(15, 12), saturation, reg(3, 0));
        const uint32_t amount = Bits(w, 11, 7);
        if (Bit(w, 6))
            out.Printf(",ASR #%u", amount == 0 ? 32 : amount);
        else if (amount != 0)
            out.Printf(",LSL #%u", amount);
    }
    else if (subKind_ == SSAT16 || subKind_ == USAT16)
        out.Printf("%s,#%u,%s", reg(15, 12), Bits(w, 19, 16) + (subKind_ == SSAT16 ? 1 : 0), reg(3, 0));
    else if (subKind_ == SMLALD || subKind_ == SMLSLD)
        out.Printf("%s,%s,%s,%s", reg(15, 12), reg(19, 16), reg(3, 0), reg(11, 8));
    else
    {
        // Dual multiplies, most-significant multiplies and sums of differences: Rd is bits
        // 19-16 and the accumulating forms name the addend (bits 15-12) last.
        out.Printf("%s,%s,%s", reg(19, 16), reg(3, 0), reg(11, 8));
        // Only the accumulating forms carry an addend.
        if (subKind_ == SMLAD || subKind_ == SMLSD || subKind_ == SMMLA || subKind_ == SMMLS ||
            subKind_ == USADA8)
            out.Printf(",%s", reg(15, 12));
    }
    return true;
}

bool TdGenCopDisAsm::Format()
{
    using namespace TdCopKind;
    std::string& text = record_->text;
    text.clear();
    TdTextWriter out(text);
    const uint32_t w = word_;
    // Even kinds are plain forms, and only they print a condition, since the '2' forms are decoded
    // from a condition field of 15.
    const bool plain = (subKind_ % 2) == 0;
    out.Put(CopKindText(subKind_));
    if (plain && Bits(w, 31, 28) != 14)
        out.Put(ConditionName(static_cast<int>(Bits(w, 31, 28))));
    // Assumes LDC..STC2 are the last four kinds, as in the mnemonic table; bit 22 adds L.
    if ((subKind_ >= LDC && subKind_ <= STC2) && Bit(w, 22))
        out.Put("L");
    out.PadTo(kOperandColumn);
    const unsigned coprocessor = Bits(w, 11, 8);
    const int crd = static_cast<int>(Bits(w, 15, 12));
    const int crn = static_cast<int>(Bits(w, 19, 16));
    const int crm = static_cast<int>(Bits(w, 3, 0));
    switch (subKind_)
    {
    case CDP:
    case CDP2:
        out.Printf("p%u, %u, %s, %s, %s, %u", coprocessor, Bits(w, 23, 20), CopRegisterName(crd),
                   CopRegisterName(crn), CopRegisterName(crm), Bits(w, 7, 5));
        break;
    case MCR:
    case MCR2:
    case MRC:
    case MRC2:
        // Unlike CDP, the opcode here is 3 bits and bits 15-12 name an ARM register.
        out.Printf("p%u, %u, %s, %s, %s, %u", coprocessor, Bits(w, 23, 21), RegisterName(crd),
                   CopRegisterName(crn), CopRegisterName(crm), Bits(w, 7, 5));
        break;
    case MCRR:
    case MCRR2:
    case MRRC:
    case MRRC2:
        out.Printf("p%u, %u, %s, %s, %s", coprocessor, Bits(w, 7, 4), RegisterName(crd), RegisterName(crn),
                   CopRegisterName(crm));
        break;
    default:
    {
        // Bit 24 is pre-indexing with '!' for write-back, bit 21 alone is post-indexing, and with
        // neither the raw option prints in braces; offsets are in words, so 3 prints #12.
        out.Printf("p%u, %s, [%s", coprocessor, CopRegisterName(crd), RegisterName(crn));
        const char* sign = Bit(w, 23) ? "" : "-";
        if (Bit(w, 24))
            out.Printf(", #%s%u]%s", sign, Bits(w, 7, 0) * 4, Bit(w, 21) ? "!" : "");
        else if (Bit(w, 21))
            out.Printf("], #%s%u", sign, Bits(w, 7, 0) * 4);
        else
            out.Printf("], {%u}", Bits(w, 7, 0));
        break;
    }
    }
    return true;
}

bool TdVfpDisAsm::Format()
{
    using namespace TdVfpKind;
    std::string& text = record_->text;
    text.clear();
    TdTextWriter out(text);
    const uint32_t w = word_;
    const bool dbl = IsDouble();
    out.Put(VfpKindText(subKind_));
    const bool multiple =
        subKind_ == FSTMIA || subKind_ == FSTMDB || subKind_ == FLDMIA || subKind_ == FLDMDB;
    const bool arithmeticOrConversion = subKind_ <= FUITO || subKind_ == FST || subKind_ == FLD;
    // Multiple transfers take D or X, while other arithmetic, conversion and single transfer kinds
    // take D or S; the precision conversions take neither.
    if (multiple)
        out.Put(dbl ? "D" : "X");
    else if (arithmeticOrConversion && subKind_ != FCVTDS && subKind_ != FCVTSD)
        out.Put(dbl ? "D" : "S");
    if (Bits(w, 31, 28) != 14)
        out.Put(ConditionName(static_cast<int>(Bits(w, 31, 28))));
    out.PadTo(kOperandColumn);

    // Doubles use the 4-bit field alone, singles the field plus an extra bit (22, 7 or 5).
    const auto fd = [&]
    { return dbl ? VfpDoubleName(static_cast<int>(Bits(w, 15, 12))) : VfpSingle(w, 12, 22); };
    const auto fn = [&]
    { return dbl ? VfpDoubleName(static_cast<int>(Bits(w, 19, 16))) : VfpSingle(w, 16, 7); };
    const auto fm = [&] { return dbl ? VfpDoubleName(static_cast<int>(Bits(w, 3, 0))) : VfpSingle(w, 0, 5); };
    const auto rd = RegisterName(static_cast<int>(Bits(w, 15, 12)));
    const auto rn = RegisterName(static_cast<int>(Bits(w, 19, 16)));

    switch (subKind_)
    {
    case FST:
    case FLD:
        out.Printf("%s,[%s,#%s%u]", fd(), rn, Bit(w, 23) ? "" : "-", Bits(w, 7, 0) * 4);
        break;
    case FSTMIA:
    case FSTMDB:
    case FLDMIA:
    case FLDMDB:
    {
        const uint32_t count = Bits(w, 7, 0);
        // For singles, first is bits 15-12 times two plus bit 22, and count is in registers. For
        // doubles, count is in words, two per register, so D2 with count 6 ends at D4; a count of
        // 0 ends at first.
        const uint32_t first = dbl ? Bits(w, 15, 12) : ((Bits(w, 15, 12) << 1) | (Bit(w, 22) ? 1 : 0));
        const uint32_t last = dbl ? first + (count / 2 ? count / 2 - 1 : 0) : first + (count ? count - 1 : 0);
        const auto name = [dbl](uint32_t index)
        { return dbl ? VfpDoubleName(static_cast<int>(index)) : VfpSingleName(static_cast<int>(index)); };
        out.Printf("%s%s,{%s-%s}", rn, Bit(w, 21) ? "!" : "", name(first), name(last));
        break;
    }
    case FMSRR:
    case FMRRS:
        // The second single of the pair is the first number plus one, e.g. S6 and S7.
        out.Printf("%s,%s,{%s,%s}", rd, rn, VfpSingle(w, 0, 5),
                   VfpSingleName(static_cast<int>(((Bits(w, 3, 0) << 1) | (Bit(w, 5) ? 1 : 0)) + 1)));
        break;
    case FMDRR:
        out.Printf("%s,%s,%s", VfpDoubleName(static_cast<int>(Bits(w, 3, 0))), rd, rn);
        break;
    case FMRRD:
        out.Printf("%s,%s,%s", rd, rn, VfpDoubleName(static_cast<int>(Bits(w, 3, 0))));
        break;
    case FMSR:
        out.Printf("%s,%s", VfpSingle(w, 16, 7), rd);
        break;
    case FMRS:
        out.Printf("%s,%s", rd, VfpSingle(w, 16, 7));
        break;
    case FMDLR:
    case FMDHR:
        out.Printf("%s,%s", VfpDoubleName(static_cast<int>(Bits(w, 19, 16))), rd);
        break;
    case FMRDL:
    case FMRDH:
        out.Printf("%s,%s", rd, VfpDoubleName(static_cast<int>(Bits(w, 19, 16))));
        break;
    case FMXR:
    case FMRX:
    {
        const char* name = VfpSystemRegisterName(static_cast<int>(Bits(w, 19, 16)));
        // A field with no name falls back to a resource string.
        const std::string system = name ? name : LoadStr(TdDisasmText::UnknownVfpSystemRegister);
        if (subKind_ == FMXR)
            out.Printf("%s,%s", system.c_str(), rd);
        else
            out.Printf("%s,%s", rd, system.c_str());
        break;
    }
    case FMSTAT:
        break;
    case FCMPZ:
    case FCMPEZ:
        out.Printf("%s", fd());
        break;
    case FCVTDS:
        // The precision conversions fix each side's bank regardless of IsDouble.
        out.Printf("%s,%s", VfpDoubleName(static_cast<int>(Bits(w, 15, 12))), VfpSingle(w, 0, 5));
        break;
    case FCVTSD:
        out.Printf("%s,%s", VfpSingle(w, 12, 22), VfpDoubleName(static_cast<int>(Bits(w, 3, 0))));
        break;
    case FSITO:
    case FUITO:
        out.Printf("%s,%s", fd(), VfpSingle(w, 0, 5));
        break;
    case FTOSI:
    case FTOUI:
    case FTOSIZ:
    case FTOUIZ:
        out.Printf("%s,%s", VfpSingle(w, 12, 22), fm());
        break;
    default:
        // Kinds numbered from FABS on take one source, the rest two.
        if (subKind_ >= FABS)
            out.Printf("%s,%s", fd(), fm());
        else
            out.Printf("%s,%s,%s", fd(), fn(), fm());
        break;
    }
    return true;
}
