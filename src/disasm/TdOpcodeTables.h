#pragma once
// The decoder's static tables: mnemonics, the Thumb and ARM opcode tables and the sub-tables of
// the ARM special group. Rows are written as ranges of equal rows, exactly as the instruction
// sets group them; the per-opcode tables the decoder indexes are expanded from them at compile
// time.
#include <array>
#include <cstdint>
#include <span>

// Instruction kinds: indexes into the mnemonic table.
namespace TdKind
{
constexpr int16_t ADC = 0, ADD = 1, AND = 2, ASR = 3, B = 4, BCC = 5, BCS = 6, BEQ = 7, BGE = 8, BGT = 9,
                  BHI = 10, BLE = 11, BLS = 12, BLT = 13, BMI = 14, BNE = 15, BPL = 16, BVC = 17, BVS = 18,
                  BIC = 19, BL_SUFFIX = 20, BL_PREFIX = 21, BX = 22, CMN = 23, CMP = 24, EOR = 25, LDMIA = 26,
                  LDR = 27, LDRB = 28, LDRH = 29, LDSB = 30, LDSH = 31, LSL = 32, LSR = 33, MOV = 34,
                  MUL = 35, MVN = 36, NEG = 37, ORR = 38, POP = 39, PUSH = 40, ROR = 41, SBC = 42, STMIA = 43,
                  STR = 44, STRB = 45, STRH = 46, SUB = 47, SWI = 48, TST = 49, BL = 50, CDP = 51, LDC = 52,
                  LDM = 53, MCR = 54, MLA = 55, MRC = 56, MRS = 57, MSR = 58, RSB = 59, RSC = 60, SMLAL = 61,
                  SMULL = 62, STC = 63, STM = 64, SWP = 65, TEQ = 66, UMLAL = 67, UMULL = 68, BLX_SUFFIX = 69,
                  BLX_IMM = 70, BLX_REG = 71, QADD = 72, QDADD = 73, QSUB = 74, QDSUB = 75, SMUL = 76,
                  SMULW = 77, SMLA = 78, SMLAW = 79, SMLAL_XY = 80, CLZ = 81, LDRD = 82, STRD = 83, PLD = 84,
                  MCRR = 85, MRRC = 86, BKPT = 87, UMAAL = 88, SXTH = 89, SXTB = 90, UXTH = 91, UXTB = 92,
                  SETEND = 93, CPS = 94, REV = 95, REV16 = 96, REVSH = 97, STREX = 98, LDREX = 99, BXJ = 100,
                  UNDEFINED = 101, UNKNOWN = 102;
constexpr int Count = 103;
} // namespace TdKind

// The mnemonic of each kind, 16 characters NUL-padded.
extern const std::array<std::array<char, 16>, TdKind::Count> kMnemonics;
const char* MnemonicOf(int kind);

// One row of an opcode table.
struct TdOpcodeRow
{
    int16_t kind;
    int16_t format;
    uint8_t length;
    uint16_t low;  // lowest major-opcode value the row stands for
    uint16_t high; // highest
};

constexpr int16_t kFormatUndefined = 0;
constexpr int16_t kFormatLast = 75;
constexpr int16_t kFormatInvalid = 74; // no instruction has it

// Groups of the ARM range table, searched on bits 27-20.
enum class TdArmGroup : uint8_t
{
    Special,
    Main,
    Media,
    Coprocessor
};

struct TdArmRangeRow
{
    uint16_t low;
    uint16_t high;
    TdArmGroup group;
};

inline constexpr std::array<TdArmRangeRow, 6> kArmRangeTable{{
    {0x00, 0x1F, TdArmGroup::Special},
    {0x20, 0x5F, TdArmGroup::Main},
    {0x60, 0x78, TdArmGroup::Media},
    {0x79, 0xDF, TdArmGroup::Main},
    {0xE0, 0xEF, TdArmGroup::Coprocessor},
    {0xF0, 0xFF, TdArmGroup::Main},
}};

// The expanded tables the decoder indexes.
extern const std::array<TdOpcodeRow, 256> kThumbMainTable;        // bits 15-8
extern const std::array<TdOpcodeRow, 16> kThumbAluTable;          // bits 9-6
extern const std::array<TdOpcodeRow, 2> kThumbStackAdjustTable;   // bit 7
extern const std::array<TdOpcodeRow, 256> kArmMainTable;          // bits 27-20
extern const std::array<TdOpcodeRow, 32> kArmMultiplySwapTable;   // bits 24-20, T = 1001
extern const std::array<TdOpcodeRow, 32> kArmHalfwordTable;       // T = 1011
extern const std::array<TdOpcodeRow, 32> kArmSignedByteTable;     // T = 1101
extern const std::array<TdOpcodeRow, 32> kArmSignedHalfwordTable; // T = 1111

// ARMv6 additions to the Thumb set, compared on the leading bits given by `mask`.
struct TdThumbV6Row
{
    uint16_t mask;
    uint16_t value;
    TdOpcodeRow row;
};
extern const std::array<TdThumbV6Row, 9> kThumbV6Table;

// Rows of the special group that no sub-table holds.
namespace TdSpecialRow
{
extern const TdOpcodeRow BX, BXJ, BLX, QADD, QDADD, QSUB, QDSUB, SMLA, SMLAW, SMLAL, SMULW, SMUL, CLZ, LDRD,
    STRD, STREX, LDREX, BKPT, CDP, MCR, MRC;
}
