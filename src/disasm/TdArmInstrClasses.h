#pragma once
// Instruction classes of the three ARM families decoded outside the opcode tables: the
// unconditional space (condition 0xF), the ARMv6 media space and the coprocessor space (with
// the VFP coprocessors 10 and 11). Each decodes one word into a sub-kind of its own.
#include "disasm/TdDecodedInstruction.h"

#include <cstdint>

// Raised by the coprocessor and VFP classes for a word they cannot decode.
class UndefinedInstruction
{
public:
    explicit UndefinedInstruction(const TdDecodedInstruction& record) : record(&record) {}
    const TdDecodedInstruction* record;
};

class TdGenericARMInstr
{
public:
    virtual ~TdGenericARMInstr() = default;
};

class TdAInstr : public TdGenericARMInstr
{
public:
    virtual bool Decode(TdDecodedInstruction& record);

protected:
    uint32_t word_ = 0;
};

class TdArmInstr : public TdAInstr
{
public:
    bool Decode(TdDecodedInstruction& record) override;

protected:
    TdDecodedInstruction* record_ = nullptr;
};

namespace TdUnconditionalKind
{
constexpr int None = -1, RFE = 0, SRS = 1, CPS = 2, SETEND = 3, PLD = 4;
}

class TdArmUnconditionalInstr : public TdArmInstr
{
public:
    bool Decode(TdDecodedInstruction& record) override;
    int SubKind() const { return subKind_; }

protected:
    int subKind_ = TdUnconditionalKind::None;
};

namespace TdMediaKind
{
constexpr int None = -1, PKHBT = 36, PKHTB = 37, SEL = 38, SXTAB16 = 39, SXTB16 = 40, REV = 41, REV16 = 42,
              SSAT = 43, SSAT16 = 44, SXTAB = 45, SXTAH = 46, SXTB = 47, SXTH = 48, UXTAB16 = 49, UXTB16 = 50,
              REVSH = 51, USAT = 52, USAT16 = 53, UXTAB = 54, UXTAH = 55, UXTB = 56, UXTH = 57, SMLAD = 58,
              SMLSD = 59, SMUAD = 60, SMUSD = 61, SMLALD = 62, SMLSLD = 63, SMMLA = 64, SMMLS = 65,
              SMMUL = 66, USAD8 = 67, USADA8 = 68, Last = 68;
}
// The text of a media sub-kind, "????" for any other value.
const char* MediaKindText(int subKind);

class TdArmMediaInstr : public TdArmInstr
{
public:
    bool Decode(TdDecodedInstruction& record) override;
    int SubKind() const { return subKind_; }

protected:
    int subKind_ = TdMediaKind::None;
};

namespace TdCopKind
{
constexpr int CDP = 0, CDP2 = 1, MCR = 2, MCR2 = 3, MCRR = 4, MCRR2 = 5, MRC = 6, MRC2 = 7, MRRC = 8,
              MRRC2 = 9, LDC = 10, LDC2 = 11, STC = 12, STC2 = 13;
}
const char* CopKindText(int subKind);

// Decodes in its constructor; raises UndefinedInstruction for a word outside the family.
class TdGenCopInstr : public TdAInstr
{
public:
    explicit TdGenCopInstr(TdDecodedInstruction& record);
    bool Decode(TdDecodedInstruction&) override { return false; }
    int SubKind() const { return subKind_; }

protected:
    int subKind_ = -1;
    TdDecodedInstruction* record_;
};

namespace TdVfpKind
{
constexpr int FMAC = 0, FMSC = 1, FMUL = 2, FADD = 3, FDIV = 8, FNMAC = 16, FNMSC = 17, FNMUL = 18, FSUB = 19,
              FABS = 256, FCMP = 257, FCMPE = 258, FCMPZ = 259, FCMPEZ = 260, FCPY = 261, FCVTDS = 262,
              FCVTSD = 263, FNEG = 264, FSITO = 265, FSQRT = 266, FTOSI = 267, FTOUI = 268, FTOSIZ = 269,
              FTOUIZ = 270, FUITO = 271, FST = 272, FSTMIA = 273, FSTMDB = 274, FLD = 275, FLDMIA = 276,
              FLDMDB = 277, FMSR = 278, FMRS = 279, FMSRR = 280, FMRRS = 281, FMDRR = 282, FMRRD = 283,
              FMDLR = 284, FMDHR = 285, FMRDL = 286, FMRDH = 287, FMXR = 288, FMRX = 289, FMSTAT = 290;
}
const char* VfpKindText(int subKind);

class TdVfpInstr : public TdAInstr
{
public:
    explicit TdVfpInstr(TdDecodedInstruction& record);
    bool Decode(TdDecodedInstruction&) override { return false; }
    int SubKind() const { return subKind_; }
    bool IsDouble() const { return (word_ & 0x100) != 0; }

protected:
    int subKind_ = -1;
    TdDecodedInstruction* record_;
};
