/*
 * Builds the decoder's constant mnemonic and opcode tables. Each table starts as a list of ranges
 * of equal rows. Expand turns the list into one row per opcode, leaving every opcode that no range
 * covers UNDEFINED. StoreLoadPairs then fills load/store blocks opcode by opcode, giving even
 * opcodes the store kind and odd ones the load kind. The constinit tables are computed at compile
 * time, so other static initialisers can read them in any order. A row built from a range carries
 * that range's low and high opcode; every other row carries its own opcode in both.
 */
#include "disasm/TdOpcodeTables.h"

using namespace TdKind;

namespace
{

// Copies at most 15 characters of each text, so index 15 of every entry stays zero and each
// mnemonic is NUL-terminated.
constexpr std::array<std::array<char, 16>, Count> MakeMnemonics(const char* const (&texts)[Count])
{
    std::array<std::array<char, 16>, Count> table{};
    for (int kind = 0; kind < Count; ++kind)
        for (int i = 0; i < 15 && texts[kind][i] != '\0'; ++i)
            table[kind][i] = texts[kind][i];
    return table;
}

// Exactly Count texts, one per TdKind value in order: index 44 is "STR" for TdKind::STR, and slot
// 21, BL_PREFIX, holds "; pre BL/BLX" rather than a mnemonic.
constexpr const char* kMnemonicTexts[Count] = {
    "ADC",   "ADD",          "AND",    "ASR",    "B",    "BCC",   "BCS",   "BEQ",   "BGE",   "BGT",
    "BHI",   "BLE",          "BLS",    "BLT",    "BMI",  "BNE",   "BPL",   "BVC",   "BVS",   "BIC",
    "BL",    "; pre BL/BLX", "BX",     "CMN",    "CMP",  "EOR",   "LDMIA", "LDR",   "LDRB",  "LDRH",
    "LDSB",  "LDSH",         "LSL",    "LSR",    "MOV",  "MUL",   "MVN",   "NEG",   "ORR",   "POP",
    "PUSH",  "ROR",          "SBC",    "STMIA",  "STR",  "STRB",  "STRH",  "SUB",   "SWI",   "TST",
    "BL",    "CDP",          "LDC",    "LDM",    "MCR",  "MLA",   "MRC",   "MRS",   "MSR",   "RSB",
    "RSC",   "SMLAL",        "SMULL",  "STC",    "STM",  "SWP",   "TEQ",   "UMLAL", "UMULL", "BLX",
    "BLX",   "BLX",          "QADD",   "QDADD",  "QSUB", "QDSUB", "SMUL",  "SMULW", "SMLA",  "SMLAW",
    "SMLAL", "CLZ",          "LDRD",   "STRD",   "PLD",  "MCRR",  "MRRC",  "BKPT",  "UMAAL", "SXTH",
    "SXTB",  "UXTH",         "UXTB",   "SETEND", "CPS",  "REV",   "REV16", "REVSH", "STREX", "LDREX",
    "BXJ",   "??I?? ",       "??U?? ",
};

// A range of equal rows as the instruction set groups them.
struct RowRange
{
    // Bounds are inclusive, so {0x48, 0x4F, LDR, 10} covers eight opcodes.
    uint16_t low;
    uint16_t high;
    int16_t kind;
    int16_t format;
};

template <size_t N, size_t M>
constexpr std::array<TdOpcodeRow, N> Expand(const RowRange (&ranges)[M], uint8_t length)
{
    // The first pass gives each opcode its own UNDEFINED row, with low and high both equal to the
    // opcode. The second pass overwrites only the covered opcodes. Thumb example: 0x4B lies in
    // {0x48, 0x4F, LDR, 10} and gets kind LDR, format 10, length 2, low 0x48 and high 0x4F. 0x40
    // lies in no range and stays UNDEFINED with low = high = 0x40.
    std::array<TdOpcodeRow, N> table{};
    for (size_t i = 0; i < N; ++i)
        table[i] = {UNDEFINED, kFormatUndefined, length, static_cast<uint16_t>(i), static_cast<uint16_t>(i)};
    // Ranges are applied in list order, so where two overlap the later one wins.
    for (const RowRange& range : ranges)
        for (unsigned opcode = range.low; opcode <= range.high; ++opcode)
            table[opcode] = {range.kind, range.format, length, range.low, range.high};
    return table;
}

// Store on even, load on odd opcodes.
template <size_t N>
constexpr void StoreLoadPairs(std::array<TdOpcodeRow, N>& table, unsigned low, unsigned high, int16_t store,
                              int16_t load, int16_t format)
{
    // Keeps the length already in the row and makes each row stand only for its own opcode. In the
    // ARM main table, indexed by bits 27-20, bit 0 of the index is bit 20, so 0x58 becomes STR and
    // 0x59 becomes LDR, both format 51.
    for (unsigned opcode = low; opcode <= high; ++opcode)
        table[opcode] = {(opcode & 1) ? load : store, format, table[opcode].length,
                         static_cast<uint16_t>(opcode), static_cast<uint16_t>(opcode)};
}

// Indexed by bits 15-8 of the halfword. Gaps such as 0x40-0x43, 0xB0-0xB3 and 0xDE stay UNDEFINED
// in the expanded table.
constexpr RowRange kThumbMainRanges[] = {
    {0x00, 0x07, LSL, 1},        {0x08, 0x0F, LSR, 1},         {0x10, 0x17, ASR, 1},
    {0x18, 0x19, ADD, 2},        {0x1A, 0x1B, SUB, 2},         {0x1C, 0x1D, ADD, 3},
    {0x1E, 0x1F, SUB, 3},        {0x20, 0x27, MOV, 4},         {0x28, 0x2F, CMP, 4},
    {0x30, 0x37, ADD, 4},        {0x38, 0x3F, SUB, 4},         {0x44, 0x44, ADD, 7},
    {0x45, 0x45, CMP, 9},        {0x46, 0x46, MOV, 7},         {0x47, 0x47, BX, 8},
    {0x48, 0x4F, LDR, 10},       {0x50, 0x51, STR, 14},        {0x52, 0x53, STRH, 16},
    {0x54, 0x55, STRB, 12},      {0x56, 0x57, LDSB, 15},       {0x58, 0x59, LDR, 13},
    {0x5A, 0x5B, LDRH, 17},      {0x5C, 0x5D, LDRB, 11},       {0x5E, 0x5F, LDSH, 17},
    {0x60, 0x67, STR, 20},       {0x68, 0x6F, LDR, 21},        {0x70, 0x77, STRB, 18},
    {0x78, 0x7F, LDRB, 19},      {0x80, 0x87, STRH, 23},       {0x88, 0x8F, LDRH, 22},
    {0x90, 0x97, STR, 25},       {0x98, 0x9F, LDR, 24},        {0xA0, 0xA7, ADD, 26},
    {0xA8, 0xAF, ADD, 27},       {0xB4, 0xB4, PUSH, 29},       {0xB5, 0xB5, PUSH, 30},
    {0xB6, 0xB6, PUSH, 29},      {0xB7, 0xB7, PUSH, 30},       {0xB8, 0xBB, ADD, 28},
    {0xBC, 0xBC, POP, 29},       {0xBD, 0xBD, POP, 31},        {0xBE, 0xBE, POP, 29},
    {0xBF, 0xBF, POP, 31},       {0xC0, 0xC7, STMIA, 32},      {0xC8, 0xCF, LDMIA, 32},
    {0xD0, 0xD0, BEQ, 33},       {0xD1, 0xD1, BNE, 33},        {0xD2, 0xD2, BCS, 33},
    {0xD3, 0xD3, BCC, 33},       {0xD4, 0xD4, BMI, 33},        {0xD5, 0xD5, BPL, 33},
    {0xD6, 0xD6, BVS, 33},       {0xD7, 0xD7, BVC, 33},        {0xD8, 0xD8, BHI, 33},
    {0xD9, 0xD9, BLS, 33},       {0xDA, 0xDA, BGE, 33},        {0xDB, 0xDB, BLT, 33},
    {0xDC, 0xDC, BGT, 33},       {0xDD, 0xDD, BLE, 33},        {0xDF, 0xDF, SWI, 34},
    {0xE0, 0xE7, B, 35},         {0xE8, 0xEF, BLX_SUFFIX, 38}, {0xF0, 0xF7, BL_PREFIX, 36},
    {0xF8, 0xFF, BL_SUFFIX, 37},
};

// One opcode per range, indexed by bits 9-6; every row has length 2.
constexpr RowRange kThumbAluRanges[] = {
    {0, 0, AND, 5},   {1, 1, EOR, 5},   {2, 2, LSL, 5},   {3, 3, LSR, 5},
    {4, 4, ASR, 5},   {5, 5, ADC, 5},   {6, 6, SBC, 5},   {7, 7, ROR, 5},
    {8, 8, TST, 6},   {9, 9, NEG, 5},   {10, 10, CMP, 6}, {11, 11, CMN, 6},
    {12, 12, ORR, 5}, {13, 13, MUL, 5}, {14, 14, BIC, 5}, {15, 15, MVN, 5},
};

constexpr RowRange kThumbStackAdjustRanges[] = {{0, 0, ADD, 28}, {1, 1, SUB, 28}};

// Leaves out the store/load blocks, which MakeArmMain adds afterwards; after that, only 0x30 and
// 0x34 remain UNDEFINED in the 256 rows.
constexpr RowRange kArmMainRanges[] = {
    {0x00, 0x01, AND, 41},  {0x02, 0x03, EOR, 41},  {0x04, 0x05, SUB, 41}, {0x06, 0x07, RSB, 41},
    {0x08, 0x09, ADD, 41},  {0x0A, 0x0B, ADC, 41},  {0x0C, 0x0D, SBC, 41}, {0x0E, 0x0F, RSC, 41},
    {0x10, 0x10, MRS, 58},  {0x11, 0x11, TST, 43},  {0x12, 0x12, MSR, 62}, {0x13, 0x13, TEQ, 43},
    {0x14, 0x14, MRS, 59},  {0x15, 0x15, CMP, 43},  {0x16, 0x16, MSR, 63}, {0x17, 0x17, CMN, 43},
    {0x18, 0x19, ORR, 41},  {0x1A, 0x1B, MOV, 45},  {0x1C, 0x1D, BIC, 41}, {0x1E, 0x1F, MVN, 45},
    {0x20, 0x21, AND, 42},  {0x22, 0x23, EOR, 42},  {0x24, 0x25, SUB, 42}, {0x26, 0x27, RSB, 42},
    {0x28, 0x29, ADD, 42},  {0x2A, 0x2B, ADC, 42},  {0x2C, 0x2D, SBC, 42}, {0x2E, 0x2F, RSC, 42},
    {0x31, 0x31, TST, 44},  {0x32, 0x32, MSR, 60},  {0x33, 0x33, TEQ, 44}, {0x35, 0x35, CMP, 44},
    {0x36, 0x36, MSR, 61},  {0x37, 0x37, CMN, 44},  {0x38, 0x39, ORR, 42}, {0x3A, 0x3B, MOV, 46},
    {0x3C, 0x3D, BIC, 42},  {0x3E, 0x3F, MVN, 46},  {0xA0, 0xAF, B, 55},   {0xB0, 0xBF, BL, 55},
    {0xC4, 0xC4, MCRR, 57}, {0xC5, 0xC5, MRRC, 57}, {0xE0, 0xEF, CDP, 57}, {0xF0, 0xFF, SWI, 64},
};

constexpr std::array<TdOpcodeRow, 256> MakeArmMain()
{
    auto table = Expand<256>(kArmMainRanges, 4);
    StoreLoadPairs(table, 0x40, 0x7F, STR, LDR, 51);
    StoreLoadPairs(table, 0x80, 0x9F, STM, LDM, 53);
    // 0xC4 and 0xC5 are skipped so that the MCRR and MRRC rows set by the ranges survive.
    StoreLoadPairs(table, 0xC0, 0xC3, STC, LDC, 54);
    StoreLoadPairs(table, 0xC6, 0xDF, STC, LDC, 54);
    return table;
}

// Opcodes 0x00-0x15 are listed one by one; 0x16-0x1F are filled by StoreLoadPairs in
// MakeMultiplySwap.
constexpr RowRange kArmMultiplySwapRanges[] = {
    {0x00, 0x00, MUL, 66},   {0x01, 0x01, MUL, 67},   {0x02, 0x02, MLA, 72},   {0x03, 0x03, MLA, 73},
    {0x04, 0x04, UMAAL, 68}, {0x05, 0x05, LDR, 52},   {0x06, 0x06, STR, 52},   {0x07, 0x07, LDR, 52},
    {0x08, 0x08, UMULL, 68}, {0x09, 0x09, UMULL, 69}, {0x0A, 0x0A, UMLAL, 68}, {0x0B, 0x0B, UMLAL, 69},
    {0x0C, 0x0C, SMULL, 68}, {0x0D, 0x0D, SMULL, 69}, {0x0E, 0x0E, SMLAL, 68}, {0x0F, 0x0F, SMLAL, 69},
    {0x10, 0x10, SWP, 70},   {0x11, 0x11, LDR, 52},   {0x12, 0x12, STR, 52},   {0x13, 0x13, LDR, 52},
    {0x14, 0x14, SWP, 71},   {0x15, 0x15, LDR, 52},
};

constexpr std::array<TdOpcodeRow, 32> MakeMultiplySwap()
{
    auto table = Expand<32>(kArmMultiplySwapRanges, 4);
    StoreLoadPairs(table, 0x16, 0x1F, STR, LDR, 52);
    return table;
}

constexpr std::array<TdOpcodeRow, 32> MakeTransfers()
{
    // Expand needs at least one range because a zero-length array is not allowed. This one yields
    // the same row the first pass already gives opcode 0. Every row then comes from
    // StoreLoadPairs: STR on even opcodes, LDR on odd, format 52.
    constexpr RowRange none[] = {{0, 0, UNDEFINED, kFormatUndefined}};
    auto table = Expand<32>(none, 4);
    StoreLoadPairs(table, 0x00, 0x1F, STR, LDR, 52);
    return table;
}

constexpr TdOpcodeRow Single(int16_t kind, int16_t format)
{
    // Length 4 with low = high = 0: these rows are picked by name, not by opcode.
    return {kind, format, 4, 0, 0};
}

} // namespace

const std::array<std::array<char, 16>, Count> kMnemonics = MakeMnemonics(kMnemonicTexts);

const char* MnemonicOf(int kind)
{
    if (kind < 0 || kind >= Count)
        kind = UNKNOWN;
    return kMnemonics[kind].data();
}

// constinit requires compile-time evaluation, so a range reaching past a table's size stops the
// build instead of writing out of bounds.
constinit const std::array<TdOpcodeRow, 256> kThumbMainTable = Expand<256>(kThumbMainRanges, 2);
constinit const std::array<TdOpcodeRow, 16> kThumbAluTable = Expand<16>(kThumbAluRanges, 2);
constinit const std::array<TdOpcodeRow, 2> kThumbStackAdjustTable = Expand<2>(kThumbStackAdjustRanges, 2);
constinit const std::array<TdOpcodeRow, 256> kArmMainTable = MakeArmMain();
constinit const std::array<TdOpcodeRow, 32> kArmMultiplySwapTable = MakeMultiplySwap();
// The three transfer tables hold identical rows, each built by its own MakeTransfers call.
constinit const std::array<TdOpcodeRow, 32> kArmHalfwordTable = MakeTransfers();
constinit const std::array<TdOpcodeRow, 32> kArmSignedByteTable = MakeTransfers();
constinit const std::array<TdOpcodeRow, 32> kArmSignedHalfwordTable = MakeTransfers();

// A halfword fits a row when its bits under mask equal value: 0xB21A & 0xFFC0 = 0xB200, so it is
// SXTH. The rows have length 2 and zero low and high because they stand for no opcode range.
constinit const std::array<TdThumbV6Row, 9> kThumbV6Table{{
    {0xFFC0, 0xB200, {SXTH, 39, 2, 0, 0}},
    {0xFFC0, 0xB240, {SXTB, 39, 2, 0, 0}},
    {0xFFC0, 0xB280, {UXTH, 39, 2, 0, 0}},
    {0xFFC0, 0xB2C0, {UXTB, 39, 2, 0, 0}},
    {0xFFF0, 0xB650, {SETEND, 40, 2, 0, 0}},
    {0xFFE0, 0xB660, {CPS, 40, 2, 0, 0}},
    {0xFFC0, 0xBA00, {REV, 39, 2, 0, 0}},
    {0xFFC0, 0xBA40, {REV16, 39, 2, 0, 0}},
    {0xFFC0, 0xBAC0, {REVSH, 39, 2, 0, 0}},
}};

namespace TdSpecialRow
{
// Inside this namespace an unqualified BX would name the constant being declared, so kinds that
// share a row's name are written TdKind::BX and so on. BLX and SMLAL use the differently named
// kinds BLX_REG and SMLAL_XY.
constinit const TdOpcodeRow BX = Single(TdKind::BX, 56), BXJ = Single(TdKind::BXJ, 56),
                            BLX = Single(BLX_REG, 56), QADD = Single(TdKind::QADD, 47),
                            QDADD = Single(TdKind::QDADD, 47), QSUB = Single(TdKind::QSUB, 47),
                            QDSUB = Single(TdKind::QDSUB, 47), SMLA = Single(TdKind::SMLA, 48),
                            SMLAW = Single(TdKind::SMLAW, 48), SMLAL = Single(SMLAL_XY, 68),
                            SMULW = Single(TdKind::SMULW, 49), SMUL = Single(TdKind::SMUL, 49),
                            CLZ = Single(TdKind::CLZ, 50), LDRD = Single(TdKind::LDRD, 52),
                            STRD = Single(TdKind::STRD, 52), STREX = Single(TdKind::STREX, 75),
                            LDREX = Single(TdKind::LDREX, 75), BKPT = Single(TdKind::BKPT, 65),
                            CDP = Single(TdKind::CDP, 57), MCR = Single(TdKind::MCR, 57),
                            MRC = Single(TdKind::MRC, 57);
} // namespace TdSpecialRow
