// How the trace decoders read control flow from our decoded records.
#include "ReferenceFlow.h"

#include "disasm/TdBranchTarget.h"
#include "disasm/TdDecoder.h"

namespace
{

InstructionFlow ThumbSingle(const TdDecodedInstruction& d, uint32_t address)
{
    InstructionFlow flow;
    flow.length = 2;
    switch (d.format)
    {
    case 33:
    case 35:
        flow.branch = true;
        flow.target = DirectBranchTarget(d, address);
        break;
    case 8: // BX / BLX register
        flow.branch = true;
        flow.call = d.kind == TdKind::BLX_REG;
        flow.ret = d.kind == TdKind::BX && d.rs == 14;
        break;
    case 31: // POP with PC
        flow.branch = flow.ret = true;
        break;
    case 7: // high-register ADD / MOV into PC
        flow.branch = d.rd == 15;
        flow.ret = d.rd == 15 && d.kind == TdKind::MOV && d.rs == 14;
        break;
    default:
        break;
    }
    return flow;
}

} // namespace

InstructionFlow OurThumbFlow(const uint8_t* bytes, uint32_t address)
{
    const auto first = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    TdFetchedInstruction fetched;
    TdDecodedInstruction decoded;
    if (!ThumbInstrClassify(fetched, first, address))
    {
        decode_instruction_P01(1, fetched, decoded);
        return ThumbSingle(decoded, address);
    }
    // A 32-bit instruction: the decoder knows the BL and BLX pairs, each half on its own.
    InstructionFlow flow;
    flow.length = 4;
    decode_instruction_P01(1, fetched, decoded);
    TdFetchedInstruction second;
    second.word = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    TdDecodedInstruction suffix;
    decode_instruction_P01(1, second, suffix);
    if (const auto target = ThumbLongBranchTarget(decoded, address, suffix))
    {
        flow.branch = flow.call = true;
        flow.target = target;
    }
    return flow;
}

InstructionFlow OurArmFlow(uint32_t word, uint32_t address)
{
    TdFetchedInstruction fetched;
    fetched.word = word;
    TdDecodedInstruction d;
    decode_instruction_P01(0, fetched, d);
    InstructionFlow flow;
    flow.length = 4;
    if (d.handler)
        return flow; // group-handler instructions never write the PC
    const bool load = (d.transferBits & 1) != 0;
    switch (d.format)
    {
    case 55:
        flow.branch = true;
        flow.call = d.kind == TdKind::BL || d.kind == TdKind::BLX_IMM;
        flow.target = DirectBranchTarget(d, address);
        break;
    case 56:
        flow.branch = true;
        flow.call = d.kind == TdKind::BLX_REG;
        flow.ret = d.kind == TdKind::BX && d.rm == 14;
        break;
    case 53:
        flow.branch = load && (d.regList & 0x8000);
        flow.ret = flow.branch && d.rn == 13;
        break;
    case 51:
        flow.branch = load && d.rd == 15;
        // A word load of the PC from the stack with writeback is a return (LDR PC, [SP], #4 is
        // the one-register POP); post-indexed with W set is the user-mode LDRT.
        flow.ret = flow.branch && d.rn == 13 && !(d.transferBits & 0x04) &&
                   ((d.transferBits & 0x10) != 0) == ((d.transferBits & 0x02) != 0);
        break;
    case 52: // halfword and signed loads into the PC
        flow.branch = d.kind == TdKind::LDR && load && d.rd == 15;
        break;
    case 41:
    case 42:
    case 45:
    case 46:
        flow.branch = d.rd == 15;
        flow.ret = flow.branch && d.format == 45 && d.kind == TdKind::MOV && d.imm == 14;
        break;
    default:
        break;
    }
    return flow;
}
