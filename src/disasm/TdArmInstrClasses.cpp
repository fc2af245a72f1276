/*
 * Chooses the sub-kind of a raw ARM word for the unconditional, media, coprocessor and VFP groups,
 * and supplies the mnemonic text of each kind. The two Decode methods store the record and word
 * through TdArmInstr::Decode, set the length to 4 and match the word against bit-mask tables,
 * gated on the architecture checks. The coprocessor and VFP constructors decode at construction
 * and throw UndefinedInstruction when the word fits no kind. The Format methods then switch on the
 * stored kind, and the media and coprocessor text tables are indexed by kind, so their order must
 * follow the kind numbering.
 */
#include "disasm/TdArmInstrClasses.h"

#include "disasm/TdDisasmServices.h"
#include "disasm/TdWordBits.h"

#include <array>

namespace
{

using TdWordBits::Bits;

// A word matches when both masked compares hold.
struct MaskRule
{
    // A zero mask and value, as in the PLD rule, make that compare always hold.
    uint32_t mask1, value1, mask2, value2;
    int subKind;
    bool needsV6; // else it needs architecture 5 with the E extension
};

// Rules are tried in order, and the first rule whose architecture check and both compares pass
// wins.
constexpr std::array<MaskRule, 5> kUnconditionalRules{{
    {0x0E500000, 0x00000000, 0x01F10020, 0x01000000, TdUnconditionalKind::CPS, true},
    {0x0E500000, 0x00000000, 0x01FF00F0, 0x01010000, TdUnconditionalKind::SETEND, true},
    {0x0E500000, 0x08100000, 0x00000F00, 0x00000A00, TdUnconditionalKind::RFE, true},
    {0x0E500000, 0x08400000, 0x000F0F00, 0x000D0500, TdUnconditionalKind::SRS, true},
    {0x0D70F000, 0x0550F000, 0x00000000, 0x00000000, TdUnconditionalKind::PLD, false},
}};

// Entry k must be the mnemonic of kind k; the first 36 are six groups in the order
// kParallelOperation yields.
constexpr const char* kMediaTexts[TdMediaKind::Last + 1] = {
    "SADD16",  "SADD8",  "SADDSUBX",  "SSUB16",  "SSUB8",   "SSUBADDX",  "QADD16",  "QADD8",  "QADDSUBX",
    "QSUB16",  "QSUB8",  "QSUBADDX",  "SHADD16", "SHADD8",  "SHADDSUBX", "SHSUB16", "SHSUB8", "SHSUBADDX",
    "UADD16",  "UADD8",  "UADDSUBX",  "USUB16",  "USUB8",   "USUBADDX",  "UHADD16", "UHADD8", "UHADDSUBX",
    "UHSUB16", "UHSUB8", "UHSUBADDX", "UQADD16", "UQADD8",  "UQADDSUBX", "UQSUB16", "UQSUB8", "UQSUBADDX",
    "PKHBT",   "PKHTB",  "SEL",       "SXTAB16", "SXTB16",  "REV",       "REV16",   "SSAT",   "SSAT16",
    "SXTAB",   "SXTAH",  "SXTB",      "SXTH",    "UXTAB16", "UXTB16",    "REVSH",   "USAT",   "USAT16",
    "UXTAB",   "UXTAH",  "UXTB",      "UXTH",    "SMLAD",   "SMLSD",     "SMUAD",   "SMUSD",  "SMLALD",
    "SMLSLD",  "SMMLA",  "SMMLS",     "SMMUL",   "USAD8",   "USADA8",
};

// Parallel add and subtract: the group's first sub-kind by op (bits 22-20), -1 for none.
constexpr std::array<int, 8> kParallelGroupBase{-1, 0, 6, 12, -1, 18, 30, 24};
// ... and the offset within the group by t (bits 7-4), -1 for none.
constexpr std::array<int, 16> kParallelOperation{-1, 0, -1, 2, -1, 5, -1, 3, -1, 1, -1, -1, -1, -1, -1, 4};

// Packing, extension, reversal and saturation by op and t; the second kind is taken when
// bits 19-16 are all ones (the extend form without an addend).
struct MediaOpRow
{
    uint8_t op;
    uint8_t t;
    int kind;
    int kindRn15;
};
// Rows are searched by exact (op, t); PKHBT and PKHTB each take two t values that differ only in
// bit 7.
constexpr std::array<MediaOpRow, 16> kPackExtendRows{{
    {0, 0x1, TdMediaKind::PKHBT, TdMediaKind::PKHBT},
    {0, 0x9, TdMediaKind::PKHBT, TdMediaKind::PKHBT},
    {0, 0x5, TdMediaKind::PKHTB, TdMediaKind::PKHTB},
    {0, 0xD, TdMediaKind::PKHTB, TdMediaKind::PKHTB},
    {0, 0x7, TdMediaKind::SXTAB16, TdMediaKind::SXTB16},
    {0, 0xB, TdMediaKind::SEL, TdMediaKind::SEL},
    {2, 0x3, TdMediaKind::SSAT16, TdMediaKind::SSAT16},
    {2, 0x7, TdMediaKind::SXTAB, TdMediaKind::SXTB},
    {3, 0x3, TdMediaKind::REV, TdMediaKind::REV},
    {3, 0x7, TdMediaKind::SXTAH, TdMediaKind::SXTH},
    {3, 0xB, TdMediaKind::REV16, TdMediaKind::REV16},
    {4, 0x7, TdMediaKind::UXTAB16, TdMediaKind::UXTB16},
    {6, 0x3, TdMediaKind::USAT16, TdMediaKind::USAT16},
    {6, 0x7, TdMediaKind::UXTAB, TdMediaKind::UXTB},
    {7, 0x7, TdMediaKind::UXTAH, TdMediaKind::UXTH},
    {7, 0xB, TdMediaKind::REVSH, TdMediaKind::REVSH},
}};

// Multiplies by word AND 0x007000D0; the second kind when bits 15-12 are all ones.
struct MediaMaskRow
{
    uint32_t value;
    int kind;
    int kindRd15;
};
// Compared with word & 0x007000D0, i.e. bits 22-20, 7-6 and 4; the first equal row wins.
constexpr std::array<MediaMaskRow, 6> kMultiplyRows{{
    {0x000010, TdMediaKind::SMLAD, TdMediaKind::SMUAD},
    {0x000050, TdMediaKind::SMLSD, TdMediaKind::SMUSD},
    {0x400010, TdMediaKind::SMLALD, TdMediaKind::SMLALD},
    {0x400050, TdMediaKind::SMLSLD, TdMediaKind::SMLSLD},
    {0x500010, TdMediaKind::SMMLA, TdMediaKind::SMMUL},
    {0x5000D0, TdMediaKind::SMMLS, TdMediaKind::SMMLS},
}};

int MediaSubKind(uint32_t word)
{
    const uint32_t family = Bits(word, 27, 23);
    const uint32_t op = Bits(word, 22, 20);
    const uint32_t t = Bits(word, 7, 4);
    const bool rn15 = Bits(word, 19, 16) == 0xF;
    const bool rd15 = Bits(word, 15, 12) == 0xF;
    switch (family)
    {
    case 0x0C:
        // E.g. op 5 (base 18) with t 7 (offset 3) gives kind 21, USUB16.
        if (kParallelGroupBase[op] >= 0 && kParallelOperation[t] >= 0)
            return kParallelGroupBase[op] + kParallelOperation[t];
        return TdMediaKind::None;
    case 0x0D:
        // Bits 23 and 21 set with bits 5-4 equal to 01 is a word saturate, tested before the rows;
        // bit 22 picks USAT.
        if ((word & 0x00A00030) == 0x00A00010)
            return (word & (1u << 22)) ? TdMediaKind::USAT : TdMediaKind::SSAT;
        for (const MediaOpRow& row : kPackExtendRows)
            if (row.op == op && row.t == t)
                return rn15 ? row.kindRn15 : row.kind;
        return TdMediaKind::None;
    case 0x0E:
        for (const MediaMaskRow& row : kMultiplyRows)
            if ((word & 0x007000D0) == row.value)
                return rd15 ? row.kindRd15 : row.kind;
        return TdMediaKind::None;
    case 0x0F:
        // There is no further check: a 15 in bits 15-12 gives USAD8, and anything else gives
        // USADA8.
        return rd15 ? TdMediaKind::USAD8 : TdMediaKind::USADA8;
    default:
        return TdMediaKind::None;
    }
}

// Plain forms sit at even indices with their '2' forms right after, so adding 1 selects the
// second.
constexpr const char* kCopTexts[] = {"CDP",  "CDP2", "MCR",   "MCR2", "MCRR", "MCRR2", "MRC",
                                     "MRC2", "MRRC", "MRRC2", "LDC",  "LDC2", "STC",   "STC2"};

// VFP register transfers and data processing.
constexpr int kVfpUndefined = -1;
struct VfpRow
{
    uint32_t value;
    int single;
    int dbl;
};
using namespace TdVfpKind;
// Keyed by word & 0x00500B10: bit 20 is the direction, and bit 8 separates the single pair from
// the double.
constexpr std::array<VfpRow, 4> kVfpTwoRegisterRows{{{0x00400A10, FMSRR, FMSRR},
                                                     {0x00500A10, FMRRS, FMRRS},
                                                     {0x00400B10, FMDRR, FMDRR},
                                                     {0x00500B10, FMRRD, FMRRD}}};
// Keyed by bits 24, 23, 21 and 20; single transfers take two rows because bit 23 is the offset
// sign.
constexpr std::array<VfpRow, 6> kVfpLoadStoreRows{{{0x01000000, FST, FST},
                                                   {0x01800000, FST, FST},
                                                   {0x01100000, FLD, FLD},
                                                   {0x01900000, FLD, FLD},
                                                   {0x01200000, FSTMDB, FSTMDB},
                                                   {0x01300000, FLDMDB, FLDMDB}}};
// Keyed by bits 23, 21, 20, 6 and 4; kVfpUndefined marks a transfer with no single-precision form.
constexpr std::array<VfpRow, 15> kVfpDataRows{{
    {0x000000, FMAC, FMAC},
    {0x000010, FMSR, FMDLR},
    {0x000040, FNMAC, FNMAC},
    {0x100000, FMSC, FMSC},
    {0x100010, FMRS, FMRDL},
    {0x100040, FNMSC, FNMSC},
    {0x200000, FMUL, FMUL},
    {0x200010, kVfpUndefined, FMDHR},
    {0x200040, FNMUL, FNMUL},
    {0x300000, FADD, FADD},
    {0x300010, kVfpUndefined, FMRDH},
    {0x300040, FSUB, FSUB},
    {0x800000, FDIV, FDIV},
    {0xA00010, FMXR, FMXR},
    {0xB00010, FMRX, FMRX},
}};
// Keyed by bits 19-16 and 7; bit 8 chooses FCVTDS or FCVTSD.
constexpr std::array<VfpRow, 15> kVfpExtensionRows{{
    {0x00000, FCPY, FCPY},
    {0x00080, FABS, FABS},
    {0x10000, FNEG, FNEG},
    {0x10080, FSQRT, FSQRT},
    {0x40000, FCMP, FCMP},
    {0x40080, FCMPE, FCMPE},
    {0x50000, FCMPZ, FCMPZ},
    {0x50080, FCMPEZ, FCMPEZ},
    {0x70080, FCVTDS, FCVTSD},
    {0x80000, FUITO, FUITO},
    {0x80080, FSITO, FSITO},
    {0xC0000, FTOUI, FTOUI},
    {0xC0080, FTOUIZ, FTOUIZ},
    {0xD0000, FTOSI, FTOSI},
    {0xD0080, FTOSIZ, FTOSIZ},
}};

template <size_t N> int FindVfp(const std::array<VfpRow, N>& rows, uint32_t key, bool dbl)
{
    for (const VfpRow& row : rows)
        if (row.value == key)
            return dbl ? row.dbl : row.single;
    return kVfpUndefined;
}

int VfpSubKind(uint32_t word)
{
    // Bit 8 separates coprocessor 11 (double) from 10 (single).
    const bool dbl = (word & 0x100) != 0;
    switch (Bits(word, 27, 24))
    {
    case 0xC:
    {
        const uint32_t op = Bits(word, 23, 20);
        if (op == 0x4 || op == 0x5)
            return FindVfp(kVfpTwoRegisterRows, word & 0x00500B10, dbl);
        if (op >= 0x8)
            return (op & 1) ? FLDMIA : FSTMIA;
        return kVfpUndefined;
    }
    case 0xD:
        return FindVfp(kVfpLoadStoreRows, word & 0x01B00000, dbl);
    case 0xE:
    {
        const uint32_t key = word & 0x00B00050;
        // FMSTAT needs its exact encoding, ignoring the condition field; other words with this key
        // fall through to the data rows as FMRX.
        if (key == 0xB00010 && (word & 0x0FFFFFFF) == 0x0EF1FA10)
            return FMSTAT;
        if (key == 0xB00040)
            return FindVfp(kVfpExtensionRows, word & 0x000F0080, dbl);
        return FindVfp(kVfpDataRows, key, dbl);
    }
    default:
        return kVfpUndefined;
    }
}

struct VfpText
{
    int kind;
    const char* text;
};
constexpr VfpText kVfpTexts[] = {
    {FMAC, "FMAC"},     {FMSC, "FMSC"},     {FMUL, "FMUL"},     {FADD, "FADD"},     {FDIV, "FDIV"},
    {FNMAC, "FNMAC"},   {FNMSC, "FNMSC"},   {FNMUL, "FNMUL"},   {FSUB, "FSUB"},     {FABS, "FABS"},
    {FCMP, "FCMP"},     {FCMPE, "FCMPE"},   {FCMPZ, "FCMPZ"},   {FCMPEZ, "FCMPEZ"}, {FCPY, "FCPY"},
    {FCVTDS, "FCVTDS"}, {FCVTSD, "FCVTSD"}, {FNEG, "FNEG"},     {FSITO, "FSITO"},   {FSQRT, "FSQRT"},
    {FTOSI, "FTOSI"},   {FTOUI, "FTOUI"},   {FTOSIZ, "FTOSIZ"}, {FTOUIZ, "FTOUIZ"}, {FUITO, "FUITO"},
    {FST, "FST"},       {FSTMIA, "FSTMIA"}, {FSTMDB, "FSTMDB"}, {FLD, "FLD"},       {FLDMIA, "FLDMIA"},
    {FLDMDB, "FLDMDB"}, {FMSR, "FMSR"},     {FMRS, "FMRS"},     {FMSRR, "FMSRR"},   {FMRRS, "FMRRS"},
    {FMDRR, "FMDRR"},   {FMRRD, "FMRRD"},   {FMDLR, "FMDLR"},   {FMDHR, "FMDHR"},   {FMRDL, "FMRDL"},
    {FMRDH, "FMRDH"},   {FMXR, "FMXR"},     {FMRX, "FMRX"},     {FMSTAT, "FMSTAT"},
};

} // namespace

const char* MediaKindText(int subKind)
{
    return subKind >= 0 && subKind <= TdMediaKind::Last ? kMediaTexts[subKind] : "????";
}

const char* CopKindText(int subKind)
{
    return subKind >= 0 && subKind <= TdCopKind::STC2 ? kCopTexts[subKind] : "???";
}

const char* VfpKindText(int subKind)
{
    for (const VfpText& entry : kVfpTexts)
        if (entry.kind == subKind)
            return entry.text;
    return "???";
}

bool TdAInstr::Decode(TdDecodedInstruction&)
{
    // The base decodes nothing and always fails.
    return false;
}

bool TdArmInstr::Decode(TdDecodedInstruction& record)
{
    // Stores the record and word for the derived Decode and Format methods; derived classes call
    // this first and return their own result.
    record_ = &record;
    word_ = record.raw;
    return false;
}

bool TdArmUnconditionalInstr::Decode(TdDecodedInstruction& record)
{
    TdArmInstr::Decode(record);
    // Reset first so a failed decode leaves None, not a kind from an earlier word.
    subKind_ = TdUnconditionalKind::None;
    record.length = 4;
    const bool v6 = HasArchV6();
    const bool v5te = HasArchV5TE();
    for (const MaskRule& rule : kUnconditionalRules)
    {
        // Rules without needsV6 require ARMv5 with the E extension.
        if (rule.needsV6 ? !v6 : !v5te)
            continue;
        if ((word_ & rule.mask1) == rule.value1 && (word_ & rule.mask2) == rule.value2)
        {
            subKind_ = rule.subKind;
            return true;
        }
    }
    return false;
}

bool TdArmMediaInstr::Decode(TdDecodedInstruction& record)
{
    TdArmInstr::Decode(record);
    subKind_ = TdMediaKind::None;
    record.length = 4;
    // The condition is recorded even when the architecture check below fails.
    record.cond = static_cast<int16_t>(Bits(word_, 31, 28));
    if (!HasArchV6())
        return false;
    subKind_ = MediaSubKind(word_);
    return subKind_ != TdMediaKind::None;
}

TdGenCopInstr::TdGenCopInstr(TdDecodedInstruction& record) : record_(&record)
{
    word_ = record.raw;
    // A condition field of 15 on ARMv5 selects the '2' forms, each one kind above its plain form.
    const bool twoForm = Bits(word_, 31, 28) == 0xF && HasArchV5();
    const int two = twoForm ? 1 : 0;
    const bool load = (word_ & (1u << 20)) != 0;
    const uint32_t major = Bits(word_, 27, 24);
    // Bits 27-21 equal to 0x62 are the double-register transfers: ARMv6 allows both forms, ARMv5TE
    // only the plain one.
    if (Bits(word_, 27, 21) == 0x62)
    {
        if (HasArchV6())
            subKind_ = (load ? TdCopKind::MRRC : TdCopKind::MCRR) + two;
        else if (HasArchV5TE() && !twoForm)
            subKind_ = load ? TdCopKind::MRRC : TdCopKind::MCRR;
    }
    if (subKind_ >= 0)
        return;
    if (major == 0xC || major == 0xD)
        subKind_ = (load ? TdCopKind::LDC : TdCopKind::STC) + two;
    else if (major == 0xE)
    {
        // Bit 4 clear is CDP; when set, it is a register transfer whose direction is bit 20.
        if (!(word_ & 0x10))
            subKind_ = TdCopKind::CDP + two;
        else
            subKind_ = (load ? TdCopKind::MRC : TdCopKind::MCR) + two;
    }
    else
        throw UndefinedInstruction(record);
}

TdVfpInstr::TdVfpInstr(TdDecodedInstruction& record) : record_(&record)
{
    word_ = record.raw;
    const uint32_t coprocessor = Bits(word_, 11, 8);
    // Only coprocessors 10 and 11 are VFP; other numbers throw, as do words VfpSubKind cannot
    // place.
    if (coprocessor != 10 && coprocessor != 11)
        throw UndefinedInstruction(record);
    subKind_ = VfpSubKind(word_);
    if (subKind_ == kVfpUndefined)
        throw UndefinedInstruction(record);
}
