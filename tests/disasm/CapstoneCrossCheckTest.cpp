// Cross-check of instruction length and control flow against an independent disassembler:
// every 16-bit Thumb encoding and a large deterministic sample of 32-bit Thumb and ARM words.
// Every disagreement must be one this table lists, with its reason.
#include "DecoderTestSupport.h"
#include "ReferenceFlow.h"

#include <capstone/capstone.h>

#include <map>
#include <sstream>

namespace
{

// An entry explains a disagreement when the entry's set matches, (word & mask) == value, at least
// one anyOf bit is set if anyOf is not 0, and the notAllOf bits are not all set if notAllOf is not
// 0. For example, the T16 BX row (mask 0xFF00, value 0x4700, anyOf 0x0007) takes 0x4701 but not
// 0x4700, and the ARM condition-0xF row takes 0xF4000000 but not 0xFE000000, whose bits 27-25 are
// all set.
struct KnownDifference
{
    const char* isa; // "T16", "T32" or "ARM"
    uint32_t mask;   // T32: first halfword in bits 15-0, second in bits 31-16
    uint32_t value;
    const char* reason;
    uint32_t anyOf = 0;    // when not 0, at least one of these bits must be set as well
    uint32_t notAllOf = 0; // when not 0, these bits must not all be set
};

// Check credits only the first entry that matches, so order matters: an entry placed after a
// broader one of the same set that covers all its words is never counted, and ExpectAllExplained
// then fails on its reason.
const KnownDifference kKnownDifferences[] = {
    {"T16", 0xF500, 0xB100,
     "CBZ/CBNZ are Thumb-2 compare-and-branch; the 16-bit tables hold the ARMv4T-v6 set, where "
     "0xB1-0xB3 are undefined and 0xB9-0xBB the SP adjustment row"},
    {"T16", 0xFF00, 0x4700,
     "BX/BLX with non-zero should-be-zero bits 2-0: the reference rejects the encoding; the "
     "decoder, like the core, ignores those bits",
     0x0007},
    {"T16", 0xFF00, 0xBF00,
     "IT and the hints (NOP, YIELD, WFE, WFI, SEV) are Thumb-2; the table row for 0xBF is POP "
     "with PC (bit 8 is the PC bit of POP)"},
    {"T32", 0x0000F800, 0x0000E800,
     "first halfword 0xE800-0xEFFF: Thumb-2 load/store multiple, dual and exclusive, table branch "
     "(TBB/TBH) and POP.W with PC; the decoder reads it as a lone BLX suffix"},
    {"T32", 0x0000F800, 0x0000F800,
     "first halfword 0xF800-0xFFFF: Thumb-2 single loads and stores (LDR.W PC, POP.W {PC}); "
     "the decoder reads it as a lone BL suffix"},
    {"T32", 0xC000F800, 0x8000F000,
     "Thumb-2 B.W, B<c>.W and the control instructions of the 0xF000/0x8000 space; only the "
     "BL/BLX prefix-suffix pair is a 32-bit branch to the decoder"},
    {"T32", 0x8F00F800, 0x0F00F000,
     "Thumb-2 data processing with an immediate and Rd = PC (unpredictable): the reference shows "
     "a write to the PC; the decoder sees a BL prefix without its suffix"},
    {"T32", 0xE800F800, 0xC000F000,
     "Thumb-2 BL/BLX with J1 = J2 = 0 (targets beyond 4 MB); the pair needs both bits set"},
    {"T32", 0xE800F800, 0xC800F000, "Thumb-2 BL/BLX with J1 = 0, J2 = 1 (targets beyond 4 MB)"},
    {"T32", 0xE800F800, 0xE000F000, "Thumb-2 BL/BLX with J1 = 1, J2 = 0 (targets beyond 4 MB)"},
    {"ARM", 0xF0000000, 0xF0000000,
     "condition 0xF outside BLX and the unconditional instructions: the tables decode the word "
     "with condition 15 (never executed); the reference rejects it or decodes later extensions",
     0, 0x0E000000},
    {"ARM", 0x0E000010, 0x06000010,
     "bits 27-25 = 011 with bit 4 set: media and bit-field instructions (Rd = PC, unpredictable) and "
     "undefined words; the media handler takes the ARMv6 set, everything else decodes as the "
     "table's load/store row"},
    {"ARM", 0x0FB00000, 0x03000000,
     "MOVW/MOVT (ARMv6T2) with Rd = PC; rows 0x30 and 0x34 are undefined in the tables"},
    {"ARM", 0x0DA00000, 0x01A00000,
     "MOV/MVN with non-zero should-be-zero Rn (bits 19-16): the reference rejects the encoding; "
     "the decoder ignores Rn",
     0x000F0000},
    {"ARM", 0x0FF000C0, 0x01200000,
     "BX/BXJ/BLX register with should-be-one bits 19-8 not all set: the reference rejects the "
     "encoding; the decoder ignores those bits",
     0, 0x000FFF00},
    {"ARM", 0x0E0000F0, 0x00000090,
     "multiply, swap and exclusive space (bits 27-25 = 000, bits 7-4 = 1001): Rd = PC is "
     "unpredictable and shown as a write to the PC by the reference; the rows the tables read as "
     "loads (0x05, 0x07, 0x11, 0x13, 0x15 and up) are undefined or later exclusives"},
    {"ARM", 0x0F900090, 0x01000080,
     "signed halfword multiplies (SMLA, SMLAW, SMULW, SMLAL, SMUL) with Rd = PC (unpredictable): "
     "the reference shows a write to the PC"},
    {"ARM", 0x0E000000, 0x0C000000,
     "coprocessor two-register transfers and loads into the PC (MRRC, VMOV to core registers; "
     "unpredictable): the reference shows a write to the PC"},
    {"ARM", 0x0F000010, 0x0E000010,
     "coprocessor transfers to the PC (MRC to APSR flags, VFP/NEON moves): no transfer of control "
     "to the decoder; the reference shows a write to the PC"},
    {"ARM", 0x0E10F0F0, 0x0000E0D0,
     "LDRD with Rt = R14, so that the PC is the second register (unpredictable): the reference "
     "takes some forms as loads of the PC and rejects others"},
    {"ARM", 0x0FB000F0, 0x01000000,
     "MRS with Rd = PC (unpredictable): the reference shows a write to the PC"},
    {"ARM", 0x0F9000F0, 0x01000050,
     "QADD, QSUB, QDADD, QDSUB with Rd = PC (unpredictable): the reference shows a write to the PC"},
};

// Wraps one Capstone handle in the given mode, with detail output on because Flow reads the
// groups, written registers and operands. One instruction buffer is allocated up front and
// refilled by every Flow call.
struct Reference
{
    explicit Reference(cs_mode mode)
    {
        EXPECT_EQ(cs_open(CS_ARCH_ARM, mode, &handle), CS_ERR_OK);
        cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
        insn = cs_malloc(handle);
    }
    ~Reference()
    {
        cs_free(insn, 1);
        cs_close(&handle);
    }

    // Decodes one instruction at the given address into the same InstructionFlow shape the decoder
    // produces. It marks a branch for jump, return or call groups or for any write to the PC,
    // decides a return from the instruction id and its operands, and sets a target only for direct
    // branches. An encoding Capstone rejects comes back with valid set to false and nothing else
    // filled.
    InstructionFlow Flow(const uint8_t* bytes, size_t size, uint32_t address)
    {
        InstructionFlow flow;
        const uint8_t* code = bytes;
        uint64_t at = address;
        // cs_disasm_iter advances the code pointer, size and address it is given, so local copies
        // keep the caller's values unchanged.
        if (!cs_disasm_iter(handle, &code, &size, &at, insn))
        {
            flow.valid = false;
            return flow;
        }
        flow.length = insn->size;
        const cs_detail* detail = insn->detail;
        bool jump = false;
        for (uint8_t i = 0; i < detail->groups_count; ++i)
        {
            // Returns count as jumps here, so a return is always a branch too.
            jump |= detail->groups[i] == CS_GRP_JUMP || detail->groups[i] == CS_GRP_RET;
            flow.call |= detail->groups[i] == CS_GRP_CALL;
        }
        bool writesPc = false;
        // The written-register list covers register writes that do not appear as explicit
        // operands.
        for (uint8_t i = 0; i < detail->regs_write_count; ++i)
            writesPc |= detail->regs_write[i] == ARM_REG_PC;
        const cs_arm& arm = detail->arm;
        bool pcInList = false;
        std::optional<uint32_t> immediate;
        for (uint8_t i = 0; i < arm.op_count; ++i)
        {
            const cs_arm_op& op = arm.operands[i];
            // A PC base with writeback (read and write) is no transfer of control.
            const bool writebackBase = i == 0 && arm.writeback && op.access == (CS_AC_READ | CS_AC_WRITE);
            // Besides marking the write, this records a PC destination (register list or Rd),
            // which the POP, LDM and LDR cases below need to call a load a return.
            if (op.type == ARM_OP_REG && op.reg == ARM_REG_PC && (op.access & CS_AC_WRITE) && !writebackBase)
                writesPc = pcInList = true;
            // Only the last immediate operand is kept; for the direct branches it is the target
            // address Capstone computed.
            if (op.type == ARM_OP_IMM)
                immediate = static_cast<uint32_t>(op.imm);
        }
        flow.branch = jump || flow.call || writesPc;
        const auto reg = [&](int i) {
            return i < arm.op_count && arm.operands[i].type == ARM_OP_REG ? arm.operands[i].reg
                                                                          : ARM_REG_INVALID;
        };
        switch (insn->id)
        {
        case ARM_INS_BX:
            // BX LR is a return; BX with any other register is a branch without being a return.
            flow.ret = reg(0) == ARM_REG_LR;
            break;
        case ARM_INS_POP:
            flow.ret = pcInList;
            break;
        case ARM_INS_LDM:
        case ARM_INS_LDMDA:
        case ARM_INS_LDMDB:
        case ARM_INS_LDMIB:
            // reg(0) is the base register, so LDMIA sp!, {r4, pc} is a return, while an LDM with
            // PC in the list from another base is only a branch.
            flow.ret = pcInList && reg(0) == ARM_REG_SP;
            break;
        case ARM_INS_MOV:
            // Only the plain two-operand MOV pc, lr counts; any form with more operands is a
            // branch that is not a return.
            flow.ret = reg(0) == ARM_REG_PC && reg(1) == ARM_REG_LR && arm.op_count == 2;
            break;
        case ARM_INS_LDR:
            // Requires an SP base with writeback, as in LDR pc, [sp], #4; a PC load from SP
            // without writeback stays a plain branch.
            flow.ret = pcInList && arm.op_count >= 2 && arm.operands[1].type == ARM_OP_MEM &&
                       arm.operands[1].mem.base == ARM_REG_SP && insn->detail->arm.writeback;
            break;
        default:
            break;
        }
        // BLX counts as direct only with an immediate operand, so BLX register leaves the target
        // unset.
        const bool direct = insn->id == ARM_INS_B || insn->id == ARM_INS_BL ||
                            (insn->id == ARM_INS_BLX && immediate) || insn->id == ARM_INS_CBZ ||
                            insn->id == ARM_INS_CBNZ;
        if (direct)
            flow.target = immediate;
        return flow;
    }

    // Opened in the constructor and closed in the destructor.
    csh handle = 0;
    cs_insn* insn = nullptr;
};

// Deterministic sample source.
struct SplitMix
{
    // The fixed seeds in the tests make every run draw the same sample, so a reported word can be
    // reproduced.
    uint64_t state;
    // This is the SplitMix64 step: a constant increment of the state followed by two
    // xor-shift-multiply rounds.
    uint32_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // Returns bits 47-16 of the 64-bit output.
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
    }
};

// When the reference rejects an encoding, nothing is compared except that the decoder must not
// treat it as a branch. Otherwise length, branch, call, return and target must all match.
bool Agree(const InstructionFlow& ours, const InstructionFlow& reference)
{
    if (!reference.valid)
        return !ours.branch; // an encoding the reference rejects must not look like a branch to us
    return ours.length == reference.length && ours.branch == reference.branch &&
           ours.call == reference.call && ours.ret == reference.ret && ours.target == reference.target;
}

// Check sorts every sample into agreeing, explained by a table entry, or unexplained.
// ExpectAllExplained then requires no unexplained word and at least one hit on every entry of the
// set, so it must run after all Check calls of that set.
class CrossCheck : public DecoderTest
{
protected:
    void Check(const char* isa, uint32_t word, const InstructionFlow& ours, const InstructionFlow& reference)
    {
        ++checked;
        if (Agree(ours, reference))
            return;
        for (const KnownDifference& known : kKnownDifferences)
            if (std::string(known.isa) == isa && (word & known.mask) == known.value &&
                (known.anyOf == 0 || (word & known.anyOf) != 0) &&
                (known.notAllOf == 0 || (word & known.notAllOf) != known.notAllOf))
            {
                // Entries are keyed by their address in the table; operator[] starts a new key at
                // 0.
                ++explained[&known];
                return;
            }
        // Only the first 40 unexplained words are kept for the failure message, but all of them
        // are counted.
        if (unexplained.size() < 40)
        {
            std::ostringstream line;
            line << isa << " 0x" << std::hex << word << ": ours " << ours.Describe() << ", reference "
                 << reference.Describe();
            unexplained.push_back(line.str());
        }
        ++unexplainedCount;
    }

    void ExpectAllExplained(const char* isa)
    {
        std::string list;
        for (const std::string& line : unexplained)
            list += line + "\n";
        EXPECT_EQ(unexplainedCount, 0) << list;
        // Every listed difference of this set still occurs, so the table never goes stale.
        for (const KnownDifference& known : kKnownDifferences)
        {
            if (std::string(known.isa) == isa)
            {
                // operator[] inserts 0 for an entry that was never hit, so an entry that no longer
                // matches anything fails here with its reason.
                EXPECT_GT(explained[&known], 0) << known.reason;
            }
        }
        // Guards against a loop that skipped every sample and so passed vacuously.
        EXPECT_GT(checked, 0);
    }

    int checked = 0;
    int unexplainedCount = 0;
    std::vector<std::string> unexplained;
    std::map<const KnownDifference*, int> explained;
};

} // namespace

TEST_F(CrossCheck, EverySixteenBitThumbEncodingAgreesOrIsAListedDifference)
{
    services.coreFlags = TestCore::ArmV6;
    Reference reference(CS_MODE_THUMB);
    for (uint32_t halfword = 0; halfword <= 0xFFFF; ++halfword)
    {
        TdFetchedInstruction probe;
        // Halfwords for which ThumbInstrClassify returns true are skipped and never compared as
        // 16-bit instructions.
        if (ThumbInstrClassify(probe, static_cast<uint16_t>(halfword), 0))
            continue;
        // Little-endian byte order, as Capstone reads it in this mode.
        const uint8_t bytes[2] = {static_cast<uint8_t>(halfword), static_cast<uint8_t>(halfword >> 8)};
        // An address in the middle of memory, so that branches backwards and forwards both fit.
        const uint32_t address = 0x00100000;
        // Passing size 2 keeps the reference from reading a second halfword.
        Check("T16", halfword, OurThumbFlow(bytes, address), reference.Flow(bytes, 2, address));
    }
    ExpectAllExplained("T16");
}

TEST_F(CrossCheck, ThirtyTwoBitThumbSampleAgreesOrIsAListedDifference)
{
    services.coreFlags = TestCore::ArmV6;
    Reference reference(CS_MODE_THUMB);
    SplitMix random{0x7468756D62ull};
    for (int i = 0; i < 150000; ++i)
    {
        // Half of the sample is BL/BLX pairs, the rest any 32-bit first halfword.
        const uint32_t r = random.Next();
        // Even iterations draw a first halfword from 0xE800 up to 0xFFFF: r % 0x1800 runs from 0
        // to 0x17FF, and 0xE800 + 0x17FF = 0xFFFF.
        uint16_t first = static_cast<uint16_t>(0xE800 + (r % 0x1800));
        uint16_t second = static_cast<uint16_t>(random.Next());
        if (i & 1)
        {
            // Odd iterations build a prefix of 0xF000-0xF7FF and a suffix of 0xE800 or 0xF800,
            // chosen by bit 11 of r, with random low 11 bits.
            first = static_cast<uint16_t>(0xF000 | (r & 0x7FF));
            second = static_cast<uint16_t>(((r >> 11) & 1 ? 0xF800 : 0xE800) | (second & 0x7FF));
        }
        const uint8_t bytes[4] = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                                  static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8)};
        // Halfword-aligned addresses from 0x00800000 up to 0x0081FFFE.
        const uint32_t address = 0x00800000 + ((random.Next() & 0xFFFF) << 1);
        // The word packs the first halfword into the low 16 bits, matching the T32 mask convention
        // of the table.
        Check("T32", first | uint32_t{second} << 16, OurThumbFlow(bytes, address),
              reference.Flow(bytes, 4, address));
    }
    ExpectAllExplained("T32");
}

TEST_F(CrossCheck, ArmSampleAgreesOrIsAListedDifference)
{
    services.coreFlags = TestCore::ArmV6;
    Reference reference(CS_MODE_ARM);
    SplitMix random{0x61726Dull};
    for (int i = 0; i < 200000; ++i)
    {
        // Shift binds tighter than ^, so two draws fill the upper and lower halves. In the quarter
        // with i & 3 == 1, bits 27-25 are forced to 101, giving B or BL with a random condition
        // and offset; in the quarter with i & 3 == 2, bits 15-12 are set, which makes Rd or Rt the
        // PC in many encodings.
        uint32_t word = random.Next() << 16 ^ random.Next();
        // A quarter of the sample is branches, a quarter loads and data processing into the PC.
        if ((i & 3) == 1)
            word = (word & 0xF1FFFFFF) | 0x0A000000;
        else if ((i & 3) == 2)
            word |= 0x0000F000;
        const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        // Word-aligned addresses from 0x02000000 up to 0x0203FFFC.
        const uint32_t address = 0x02000000 + ((random.Next() & 0xFFFF) << 2);
        Check("ARM", word, OurArmFlow(word, address), reference.Flow(bytes, 4, address));
    }
    ExpectAllExplained("ARM");
}
